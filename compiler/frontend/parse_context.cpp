/*
 * Holds the parse state of each thread and turns positions in the parsed text back into positions
 * in the source as written. A parse starts with reset; the parsed text and the written source are
 * set after it, because reset clears both. Lexicon actions then choose the input stream, and the
 * normalize flag follows from that choice. SubstitutionMap works on plain offsets, and
 * to_written_source applies it to the iterators a report uses.
 */
#include "compiler/frontend/parse_context.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include <boost/variant/get.hpp>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "foundation/attribute_text.h"
#include "foundation/exception.h"
#include "foundation/options.h"

namespace tir::compiler {

thread_local ThreadLocalGrammarContext gr_ctx;

namespace {

// The label goes into the exception text in brackets, so the message tells which setting was asked
// for without a Blackboard.
const Blackboard& required_blackboard(const char* what) {
  const Blackboard* board = gr_ctx.blackboard;
  if (board == nullptr) {
    throw tir::FatalException("The parse context of this thread has no compiler blackboard [" +
                              std::string(what) + "]");
  }
  return *board;
}

bool is_normalizing_stream(tir::text_stream_type type) {
  return type == tir::normalized_literal_stream || type == tir::normalized_stem_stream ||
         type == tir::component_stream || type == tir::head_stream;
}

}  // namespace

void ThreadLocalGrammarContext::reset(ast::Position begin, Blackboard* board,
                                      const std::shared_ptr<tir::IOptions>& /*options*/) {
  set_blackboard(board);
  text_begin = begin;
  parsed_text_data = nullptr;
  parsed_text_size = 0;
  // These pointers belong to the previous parse; kept, they would pair the new text with another
  // text's map.
  set_written_source(nullptr, nullptr);
  input_stream_type = tir::unknown_stream;
  normalize_entry = false;
}

void ThreadLocalGrammarContext::set_blackboard(Blackboard* board) {
  blackboard = board;
  // Reporters file into the current target; keep it in step with the Blackboard.
  set_current_diagnostics_target(board != nullptr ? &board->diagnostics : nullptr);
}

void ThreadLocalGrammarContext::set_input_stream_type(tir::text_stream_type type) {
  input_stream_type = type;
  // Derived together with the stream so that the two agree: component_stream gives true,
  // literal_stream and unknown_stream give false.
  normalize_entry = is_normalizing_stream(type);
}

ThreadLocalGrammarContext& get_ctx() { return gr_ctx; }

ThreadLocalGrammarContext* get_ctx_ptr() { return &gr_ctx; }

const std::string& get_current_parser_filename() {
  // Static, so the reference returned without a Blackboard stays valid after the call.
  static const std::string not_set = "finename_notset";
  return gr_ctx.blackboard != nullptr ? gr_ctx.blackboard->source_filename() : not_set;
}

tir::text_stream_type get_current_parser_input_stream_type() { return gr_ctx.input_stream_type; }

bool get_parser_normalize_entry() { return gr_ctx.normalize_entry; }

bool get_parser_strict() { return required_blackboard("strict").strict(); }

bool use_raw_lexicon_entries() {
  return required_blackboard("raw_lexicon_entries").raw_lexicon_entries;
}

Diagnostics& get_parser_diagnostics() { return gr_ctx.diagnostics; }

parser::ErrorHandlerImpl& get_error_handler() { return gr_ctx.error_handler; }

bool reset_lexicon_input_fn() {
  // A lexicon that names no input would otherwise keep the stream of the one before it, since
  // set_global_lexicon_input_stream_type changes nothing in that case.
  gr_ctx.set_input_stream_type(tir::literal_stream);
  return true;
}

bool set_global_lexicon_input_stream_type(
    const std::vector<std::pair<std::string, std::string>>& options) {
  const std::string& name = tir::get_attribute(options, "input");
  if (name.empty()) {
    return true;
  }
  const tir::text_stream_type type = tir::get_stream_type(name);
  // Stored before the check, so an unknown name leaves the context on unknown_stream with
  // normalizing off, not on the earlier stream.
  gr_ctx.set_input_stream_type(type);
  if (type == tir::unknown_stream) {
    compiler_error(
        "Invalid lexicon input type, [ literal, stem, normalized_literal, normalized_stem, "
        "component, head ]",
        -1, 0, "", 0);
    return false;
  }
  return true;
}

namespace unit_test {

std::shared_ptr<Blackboard> set_context(const std::string& text, const std::string& file_name) {
  auto options = std::make_shared<tir::Options>();
  options->add("strict", "true");
  auto board = std::make_shared<Blackboard>(options);
  // The context keeps a raw pointer and an iterator into the text; the returned shared_ptr is what
  // owns the Blackboard.
  gr_ctx.reset(ast::Position(text.begin()), board.get(), nullptr);
  gr_ctx.set_parsed_text(text);
  board->set_source_filename(file_name);
  return board;
}

}  // namespace unit_test

// Example: a 4-byte reference at offset 10 replaced by 7 bytes is recorded at 9 and 16, giving
// begin 10, end 17 (exclusive), written_begin 10 and shift_after 14 - 17 = -3.
SubstitutionMap::SubstitutionMap(const Locations& locations) {
  // After the first pair (0, 0), one pair before and one after each value: the offsets of the
  // byte before the value and of its last byte (both wrap round for a value at offset 0), then
  // the running shift.
  values_.reserve(locations.size() / 2);
  std::int64_t shift = 0;
  for (std::size_t i = 1; i + 1 < locations.size(); i += 2) {
    Value value;
    value.begin = static_cast<std::size_t>(locations[i].first + 1);
    value.end = static_cast<std::size_t>(locations[i + 1].first + 1);
    // Must use the shift from before this value, so it is computed ahead of the update below.
    value.written_begin = static_cast<std::size_t>(static_cast<std::int64_t>(value.begin) + shift);
    if (const int* after = boost::get<int>(&locations[i + 1].second)) shift = *after;
    value.shift_after = shift;
    values_.push_back(value);
  }
}

std::size_t SubstitutionMap::written_offset(std::size_t offset) const {
  // Finds the first value starting after the offset, so the one before it is the last to start at
  // or before it. This needs values_ in ascending order of begin.
  auto after =
      std::upper_bound(values_.begin(), values_.end(), offset,
                       [](std::size_t at, const Value& value) { return at < value.begin; });
  if (after == values_.begin()) return offset;
  const Value& value = *(after - 1);
  // With the example values 10 to 17 and shift -3, offset 12 maps to 10 and offset 17 to 14.
  if (offset < value.end) return value.written_begin;
  return static_cast<std::size_t>(static_cast<std::int64_t>(offset) + value.shift_after);
}

namespace {

// Whether `at` points into the text this thread is parsing.
bool in_parsed_text(std::string::const_iterator at) {
  if (gr_ctx.parsed_text_data == nullptr) return false;
  const char* byte = &*at;
  const std::less<const char*> before;
  // The end is included, so a position just past the last byte still counts as inside the text.
  return !before(byte, gr_ctx.parsed_text_data) &&
         !before(gr_ctx.parsed_text_data + gr_ctx.parsed_text_size, byte);
}

}  // namespace

bool to_written_source(std::string::const_iterator& first, std::string::const_iterator& position) {
  const ThreadLocalGrammarContext& ctx = gr_ctx;
  if (ctx.substitution == nullptr || ctx.written_text == nullptr || !in_parsed_text(position)) {
    return false;
  }
  const auto written_at = [&ctx](std::string::const_iterator at) {
    const auto offset = static_cast<std::size_t>(&*at - ctx.parsed_text_data);
    // Clamped so that the iterator built from it never passes the end of the written text.
    const std::size_t mapped =
        std::min(ctx.substitution->written_offset(offset), ctx.written_text->size());
    return ctx.written_text->cbegin() + static_cast<std::ptrdiff_t>(mapped);
  };
  // Both iterators must end up in the written text to be comparable, so a start from elsewhere
  // becomes its beginning.
  first = in_parsed_text(first) ? written_at(first) : ctx.written_text->cbegin();
  position = written_at(position);
  return true;
}

std::string::const_iterator parsed_text_start(std::string::const_iterator first,
                                              std::string::const_iterator last) {
  // An empty range has no byte whose address could be taken.
  if (first == last || gr_ctx.parsed_text_data == nullptr) return first;
  // Pointers into different texts only compare through std::less.
  const char* at = &*first;
  const char* begin = gr_ctx.parsed_text_data;
  const std::less<const char*> before;
  if (before(at, begin) || !before(at, begin + gr_ctx.parsed_text_size)) return first;
  // Steps back by the distance already covered: a range starting 40 bytes into the parsed text
  // moves back 40.
  return first - (at - begin);
}

}  // namespace tir::compiler

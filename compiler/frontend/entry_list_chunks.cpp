#include "compiler/frontend/entry_list_chunks.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/domain_parser.h"
#include "compiler/frontend/fresh_memory.h"
#include "compiler/frontend/lexicon_phase_log.h"
#include "foundation/options.h"

namespace tir::compiler {

namespace {

// Below this much of the list a thread is not worth starting: the grammar a worker builds costs
// about as much.
constexpr std::size_t default_min_piece_bytes = std::size_t{256} << 10;

// The list is cut into pieces of about this size, many per thread: a worker's entries wait in one
// small vector that every piece of the worker reuses, where a vector per large piece would be
// fresh memory each time, and a thread slowed by the machine holds up little.
constexpr std::size_t piece_bytes = std::size_t{64} << 10;
constexpr std::size_t max_pieces = std::size_t{1} << 16;

std::atomic<std::size_t> forced_pieces{0};
std::atomic<std::size_t> forced_min_bytes{0};
std::atomic<std::size_t> lists_in_pieces{0};

bool is_skipped_byte(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// What the worker threads need of the parsing thread's context to parse as it would.
struct ContextCopy {
  ast::Position text_begin;
  Blackboard* blackboard = nullptr;
  const char* parsed_text_data = nullptr;
  std::size_t parsed_text_size = 0;
  const std::string* written_text = nullptr;
  const SubstitutionMap* substitution = nullptr;
  tir::text_stream_type input_stream_type = tir::unknown_stream;
  std::string source_filename;
  std::uint64_t warning_mask = 0;
  bool strict = false;
};

// A piece's entries go straight to their place in the list's vector, from `slot` on; it has
// room for as many as the piece can hold, and `count` says how many it holds.
struct Piece {
  GrammarIterator begin;
  GrammarIterator end;  // past the comma that ends it, or past the list's "}"
  GrammarIterator stop;
  std::size_t slot = 0;
  std::size_t room = 0;
  std::size_t count = 0;
  bool clean = false;
};

// One worker: its own grammar and context, reports kept to itself. A piece is clean when it
// parsed to its end without a report; anything else leaves it unclean.
void parse_pieces(const ContextCopy& copy, std::vector<Piece>& pieces,
                  std::vector<ast::node::LexiconEntry>& list, std::atomic<std::size_t>& next) {
  auto& context = get_ctx();
  context.reset(copy.text_begin, copy.blackboard);
  context.parsed_text_data = copy.parsed_text_data;
  context.parsed_text_size = copy.parsed_text_size;
  context.set_written_source(copy.written_text, copy.substitution);
  context.set_input_stream_type(copy.input_stream_type);
  DiagnosticsTarget reports;
  reports.source_filename = copy.source_filename;
  reports.warning_mask = copy.warning_mask;
  reports.strict = copy.strict;
  {
    const DiagnosticsScope scope(reports);
    try {
      const DomainParser<GrammarIterator> parser;
      const Skipper<GrammarIterator> skipper;
      std::vector<ast::node::LexiconEntry> entries;
      for (std::size_t index = next++; index < pieces.size(); index = next++) {
        Piece& piece = pieces[index];
        entries.clear();
        entries.reserve(piece.room);
        GrammarIterator at = piece.begin;
        const bool matched =
            qi::phrase_parse(at, piece.end, parser.qr_lexicon_entries, skipper, entries);
        piece.stop = at;
        piece.clean = matched && reports.sinks.sinks.empty() && entries.size() <= piece.room;
        if (!piece.clean) break;
        piece.count = entries.size();
        std::move(entries.begin(), entries.end(),
                  list.begin() + static_cast<std::ptrdiff_t>(piece.slot));
      }
    } catch (...) {
      // Reported or not, the whole parse on the calling thread says what went wrong.
    }
  }
  context.set_written_source(nullptr, nullptr);
  context.set_blackboard(nullptr);
}

}  // namespace

int get_concurrency_number(const IOptions& options) {
  const std::string value = options.get("threads", "auto");
  const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (value == "auto") return hardware;
  const long long number = std::strtoll(value.c_str(), nullptr, 10);
  const int threads = static_cast<int>(static_cast<std::uint32_t>(number));
  return threads == 0 ? hardware : threads;
}

EntryListCuts find_entry_list_cuts(std::string_view list, std::size_t pieces) {
  EntryListCuts result;
  const std::size_t size = list.size();
  const std::size_t steps = std::max<std::size_t>(pieces, 1);
  std::size_t step = 1;
  // The grammar skips blanks and comments before an entry and before its second text only.
  bool skipping = true;
  long depth = 0;
  // Entries with any text so far; an empty one ("a,,b") is no entry to the grammar.
  std::size_t entries = 0;
  bool has_text = false;
  const auto unclosed = [&result] {
    result.cuts.clear();
    result.entries.clear();
    return result;
  };
  std::size_t at = 0;
  while (at < size) {
    const char c = list[at];
    if (skipping) {
      if (is_skipped_byte(c)) {
        ++at;
        continue;
      }
      if (c == '/' && at + 1 < size && (list[at + 1] == '*' || list[at + 1] == '/')) {
        // A comment without its end is no comment to the grammar: that list goes whole.
        if (list[at + 1] == '*') {
          const std::size_t close = list.find("*/", at + 2);
          if (close == std::string_view::npos) return unclosed();
          at = close + 2;
        } else {
          const std::size_t end = list.find_first_of("\r\n", at + 2);
          if (end == std::string_view::npos) return unclosed();
          at = end + 1;
          if (list[end] == '\r' && at < size && list[at] == '\n') ++at;
        }
        continue;
      }
      skipping = false;
      has_text = has_text || (c != ',' && c != '}');
    }
    switch (c) {
      case '\\': {
        if (at + 1 == size || list[at + 1] != 'Q') {
          at += 2;
          break;
        }
        // A literal text holds commas and brackets as they are, up to its "\E" on its line.
        const std::size_t close = list.find("\\E", at + 2);
        if (close == std::string_view::npos) return unclosed();
        if (list.substr(at + 2, close - at - 2).find_first_of("\r\n") != std::string_view::npos)
          return unclosed();
        at = close + 2;
        break;
      }
      case '[':
      case '{': {
        // A range is taken literally up to its "]", a group's count up to its "}".
        const std::size_t close = list.find(c == '[' ? ']' : '}', at + 1);
        if (close == std::string_view::npos) return unclosed();
        at = close + 1;
        break;
      }
      case '(':
        ++depth;
        ++at;
        break;
      case ')':
        if (--depth < 0) return unclosed();
        ++at;
        break;
      case ':':
        skipping = depth == 0;
        ++at;
        break;
      case ',':
        if (depth == 0) {
          skipping = true;
          entries += has_text ? 1 : 0;
          has_text = false;
          if (step < steps && at >= size * step / steps) {
            result.cuts.push_back(at);
            result.entries.push_back(entries);
            while (step < steps && at >= size * step / steps) ++step;
          }
        }
        ++at;
        break;
      case '}':
        if (depth != 0) return unclosed();
        result.closed = true;
        result.end = at;
        result.entries.push_back(entries + (has_text ? 1 : 0));
        return result;
      default:
        ++at;
        break;
    }
  }
  return unclosed();
}

bool parse_entry_list_in_pieces(GrammarIterator& first, const GrammarIterator& last,
                                std::vector<ast::node::LexiconEntry>& entries) {
  auto& context = get_ctx();
  DiagnosticsTarget* const target = current_diagnostics_target();
  if (context.blackboard == nullptr || target == nullptr || first == last) return false;
  const std::size_t forced = forced_pieces.load();
  const std::size_t min_bytes = forced != 0 ? forced_min_bytes.load() : default_min_piece_bytes;
  std::size_t threads = forced;
  if (forced == 0) {
    if (!context.blackboard->options) return false;
    threads =
        static_cast<std::size_t>(std::max(1, get_concurrency_number(*context.blackboard->options)));
  }
  const std::string_view text(&*first.base(), static_cast<std::size_t>(last.base() - first.base()));
  // A thread for every `min_bytes` of the list at most.
  const std::size_t helpers =
      std::min(threads, text.size() / std::max<std::size_t>(min_bytes, 1));
  const std::size_t pieces = forced != 0 ? helpers : std::min(max_pieces, text.size() / piece_bytes);
  if (helpers < 2 || pieces < 2) return false;
  LexiconPhaseLog phases("entry list cut scan");
  const EntryListCuts cuts = find_entry_list_cuts(text, pieces);
  if (!cuts.closed || cuts.cuts.empty()) return false;

  // Pieces begin where the iterator stands after the comma before them, so that their
  // positions count lines from the start of the text.
  std::vector<Piece> parts(cuts.cuts.size() + 1);
  std::size_t slot = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].slot = slot;
    parts[i].room = cuts.entries[i] - (i == 0 ? 0 : cuts.entries[i - 1]);
    slot += parts[i].room;
  }
  phases.next("entry list walk to the cuts");
  GrammarIterator at = first;
  std::size_t offset = 0;
  const auto advance_to = [&](std::size_t to) {
    for (; offset < to; ++offset) ++at;
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].begin = at;
    advance_to((i + 1 < parts.size() ? cuts.cuts[i] : cuts.end) + 1);
    parts[i].end = at;
  }

  ContextCopy copy;
  copy.text_begin = context.text_begin;
  copy.blackboard = context.blackboard;
  copy.parsed_text_data = context.parsed_text_data;
  copy.parsed_text_size = context.parsed_text_size;
  copy.written_text = context.written_text;
  copy.substitution = context.substitution;
  copy.input_stream_type = context.input_stream_type;
  copy.source_filename = target->source_filename;
  copy.warning_mask = target->warning_mask;
  copy.strict = target->strict;

  // Made in full before any piece parses, so the list is never copied as it grows; it holds
  // no more entries than the whole parse would make.
  phases.next("entry list made");
  std::vector<ast::node::LexiconEntry> list;
  list.reserve(slot);
  map_for_writing(list.data(), slot * sizeof(ast::node::LexiconEntry));
  list.resize(slot);
  phases.next("entry list pieces parsed");
  std::atomic<std::size_t> next{0};
  {
    const std::size_t workers =
        std::min({parts.size(), helpers,
                  static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()))});
    std::vector<std::future<void>> tasks;
    tasks.reserve(workers);
    try {
      for (std::size_t i = 0; i < workers; ++i) {
        tasks.push_back(std::async(std::launch::async, parse_pieces, std::cref(copy),
                                   std::ref(parts), std::ref(list), std::ref(next)));
      }
    } catch (const std::exception&) {
      // No thread to be had: the pieces already started finish; the rest stay unclean.
    }
    for (auto& task : tasks) task.wait();
  }

  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Piece& piece = parts[i];
    const auto expected = i + 1 < parts.size() ? piece.end.base() : piece.end.base() - 1;
    if (!piece.clean || piece.stop.base() != expected) return false;
  }
  phases.next("entry list pieces joined");
  // Empty entries ("a,,b") leave gaps behind a piece's entries; the rest close them up.
  std::size_t kept = 0;
  for (const Piece& piece : parts) {
    const auto from = list.begin() + static_cast<std::ptrdiff_t>(piece.slot);
    if (piece.slot != kept) {
      std::move(from, from + static_cast<std::ptrdiff_t>(piece.count),
                list.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    kept += piece.count;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
  if (entries.empty()) {
    entries.swap(list);
  } else {
    std::move(list.begin(), list.end(), std::back_inserter(entries));
  }
  first = parts.back().stop;
  ++lists_in_pieces;
  return true;
}

namespace unit_test {

void set_entry_list_pieces(std::size_t pieces, std::size_t min_bytes) {
  forced_pieces = pieces;
  forced_min_bytes = min_bytes;
}

std::size_t entry_lists_in_pieces() { return lists_in_pieces.load(); }

}  // namespace unit_test

}  // namespace tir::compiler

// Pieces of rule-language sources as the front end reads them before and while it parses:
// multi-word rule tokens, lexicon entries (rewriting and every input stream), and the
// parse-error report (excerpt, pointer line, columns with tab stops) at every position of a
// text. The reports go to a result document that must always be writable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/entry_rewriting.h"
#include "compiler/frontend/error_messages.h"
#include "compiler/frontend/lexicon_entry.h"
#include "compiler/frontend/lexicon_input.h"
#include "compiler/frontend/multi_token.h"
#include "document/text_streams.h"

namespace {

namespace compiler = tir::compiler;

void split_tokens(const std::string& text) {
  const auto split = compiler::detail::split_multi_token_text(text);
  // A refused text stays whole, and the error points inside it.
  if (!split.error.empty() && (split.pieces.size() != 1 || split.error_offset > text.size())) {
    __builtin_trap();
  }
  compiler::detail::plan_multi_token(text, std::nullopt);
  compiler::detail::plan_multi_token(std::nullopt, text);
}

void normalise_entry(const std::string& text) {
  compiler::is_raw_lexicon_entry(text);
  std::string rewritten = text;
  compiler::parser::action::replace_special_entries(rewritten, 3);
  compiler::parser::action::is_multicharacter_token(text);
  for (const auto& [name, type] : tir::stream_types()) {
    const auto entry = compiler::input_stream::normalize_lexicon_entry(text, type);
    if (entry.warn && entry.normalized) {
      compiler::compiler_warning(
          compiler::input_stream::different_normalization_message(text, *entry.normalized), 1, 0,
          compiler::input_stream::normalized_entry_warning_code);
    }
    if (!entry.error.empty()) compiler::compiler_error(entry.error, 1, 0, name, 0);
  }
}

void report_at_every_position(const std::string& text) {
  compiler::Diagnostics table;
  table.add("entry", "a lexicon entry");
  int line = 1;
  // A parser reads bytes and may stop at any of them, inside a UTF-8 sequence too.
  for (auto where = text.cbegin();; ++where) {
    compiler::report_parse_error(table, "entry", where == text.cbegin() ? "entry" : "",
                                 text.cbegin(), text.cend(), where, line);
    if (where == text.cend()) break;
    if (*where == '\n') ++line;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each report of a position copies an excerpt: keep the walk over positions short.
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  compiler::DiagnosticsTarget target;
  target.source_filename = "fuzz.vex";
  target.warning_mask = ~std::uint64_t{0};
  compiler::DiagnosticsScope scope(target);
  split_tokens(text);
  normalise_entry(text);
  report_at_every_position(text);
  // The result document is written whatever the reports hold.
  compiler::results::to_string();
  compiler::results::ApiErrorInfo::reset();
  return 0;
}

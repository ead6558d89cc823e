// The form a lexicon entry must take to match the text stream its lexicon reads: normalised
// streams hold lower-case text without accents, component and head streams lower-case text.
// These are the text steps of the two entry passes over a parsed source; they report nothing
// themselves but hand back what the caller must file (a warning, or an error for bad text).
// Pure functions over read-only tables; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/text_streams.h"

namespace tir::compiler {
class Blackboard;
}  // namespace tir::compiler

namespace tir::compiler::ast::node {
struct Root;
struct Lexicon;
}  // namespace tir::compiler::ast::node

namespace tir::compiler::input_stream {

// Warning code of a lexicon entry that normalising changed beyond case and accents.
constexpr int normalized_entry_warning_code = 128;

bool to_normalize_casing(const tir::text_stream_type& type);
bool to_lower_casing(const tir::text_stream_type& type);

// The stream a lexicon reads, from its option pairs: the first "input" value, bare or in
// double quotes. A missing, empty or unknown value gives unknown_stream.
tir::text_stream_type lexicon_stream_type(
    const std::vector<std::pair<std::string, std::string>>& options);

// What one entry becomes in its lexicon's stream.
struct EntryNormalization {
  // Engaged when the entry must be recorded in a new form, even when that form equals the text;
  // disengaged for raw entries, streams that keep entries as written, and bad text.
  std::optional<std::string> normalized;
  // Normalising removed a dash written between blanks (or the first dash or underscore stood
  // between blanks): the caller warns with different_normalization_message.
  bool warn = false;
  // Non-empty when the text could not be read (malformed UTF-8); the entry stays as written.
  std::string error;
};

EntryNormalization normalize_lexicon_entry(const std::string& text,
                                           const tir::text_stream_type& type);

// The warning text for an entry whose normalised form lost a spaced dash; filed at the entry's
// line, column 0, with normalized_entry_warning_code.
std::string different_normalization_message(const std::string& entry,
                                            const std::string& normalized);

// The two passes over the entries of one lexicon whose stream is `type`. `Entries` is a
// sequence of entries with the texts `text` and `normalized` (an optional). The first records
// each entry's form and hands `warn(entry, normalized)` every entry whose spaced dash went and
// `fail(entry, message)` every entry that could not be read; the second copies the recorded
// forms over the texts. Streams that keep entries as written are left alone by both, and the
// second changes nothing the first has not recorded.
template <typename Entries, typename Warn, typename Fail>
void record_lexicon_entry_forms(const tir::text_stream_type& type, Entries& entries, Warn&& warn,
                                Fail&& fail) {
  if (!to_normalize_casing(type) && !to_lower_casing(type)) return;
  for (auto& entry : entries) {
    auto result = normalize_lexicon_entry(entry.text, type);
    if (!result.error.empty()) {
      fail(std::as_const(entry), result.error);
      continue;
    }
    if (!result.normalized) continue;  // raw
    if (result.warn) warn(std::as_const(entry), *result.normalized);
    entry.normalized = std::move(result.normalized);
  }
}

template <typename Entries>
void apply_lexicon_entry_forms(const tir::text_stream_type& type, Entries& entries) {
  if (!to_normalize_casing(type) && !to_lower_casing(type)) return;
  for (auto& entry : entries) {
    if (entry.normalized) entry.text = *entry.normalized;
  }
}

// Files the warning for an entry whose normalised form lost a spaced dash, under the current
// source file at `line`, column 0, code 128 (dropped when the warning mask excludes it).
void compiler_warning_different_normalization(const std::string& entry,
                                              const std::string& normalized, int line);

// The first pass over a parsed source: every lexicon, at the top or inside namespaces and
// priority groups, records on its entries the form of its stream and files the warnings (and an
// error per entry that is not valid UTF-8) with the diagnostics target that is current.
class InputStreamVistor {
 public:
  void enter(ast::node::Lexicon& lexicon);

 private:
  tir::text_stream_type stream_type_ = tir::unknown_stream;
};

// The second pass: copies each recorded form over its entry's text.
class ApplyNormalization {
 public:
  void enter(ast::node::Lexicon& lexicon);
};

// The two passes of a build over one parsed source, with the reports filed under the
// Blackboard's current source file (the thread's previous target is back afterwards). Although
// the tree comes in read-only, as the builder holds it, the entries are changed in place: the
// build owns the tree and nothing else reads it meanwhile.
void visit(Blackboard& blackboard, const ast::node::Root& root);
void apply(Blackboard& blackboard, const ast::node::Root& root);

}  // namespace tir::compiler::input_stream

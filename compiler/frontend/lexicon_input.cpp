/*
 * Brings lexicon entries into the form of the text stream their lexicon reads, in two passes over
 * the parsed tree. The first, started by visit, records a form on each entry that needs one and
 * files warnings and errors; the second, started by apply, copies the recorded forms over the
 * texts. Both work out the stream from the lexicon's options, and visit must run before apply for
 * anything to change.
 */
#include "compiler/frontend/lexicon_input.h"

#include <exception>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/lexicon_entry.h"
#include "foundation/attribute_text.h"
#include "foundation/unicode.h"

namespace tir::compiler::input_stream {

bool to_normalize_casing(const tir::text_stream_type& type) {
  return type == tir::normalized_literal_stream || type == tir::normalized_stem_stream;
}

bool to_lower_casing(const tir::text_stream_type& type) {
  return type == tir::component_stream || type == tir::head_stream;
}

tir::text_stream_type lexicon_stream_type(
    const std::vector<std::pair<std::string, std::string>>& options) {
  const std::string& value = tir::get_attribute(options, "input");
  // A bare pair of quotes would otherwise be looked up as a name of two quote bytes.
  if (value.empty() || value == "\"\"") return tir::unknown_stream;
  return tir::get_stream_type(value);
}

EntryNormalization normalize_lexicon_entry(const std::string& text,
                                           const tir::text_stream_type& type) {
  EntryNormalization result;
  // An empty result means "leave the entry as written": the recording pass skips entries without a
  // form.
  if (!to_normalize_casing(type) && !to_lower_casing(type)) return result;
  if (is_raw_lexicon_entry(text)) return result;
  // Entries come from source files; a malformed byte sequence must reach the author as a
  // report, not end the build.
  try {
    if (to_normalize_casing(type)) {
      // A status of exactly 1 asks for the warning; the new form is kept whatever the status.
      // Plain lower-casing below does not warn.
      int status = 0;
      result.normalized = tir::string::cleanup_normalized_entry(text, status);
      result.warn = status == 1;
    } else {
      result.normalized = tir::string::lowercase_word(text);
    }
  } catch (const std::exception& error) {
    // An error is handed back without a form or a warning, so the entry keeps its text when the
    // second pass runs.
    result.normalized.reset();
    result.warn = false;
    // The text itself stays out of the message: it would carry the bad bytes into the result.
    result.error = std::string("lexicon entry is not valid UTF-8: ") + error.what();
  }
  return result;
}

std::string different_normalization_message(const std::string& entry,
                                            const std::string& normalized) {
  return "lexicon entry '" + entry + "' has been normalized to '" + normalized + "'";
}

namespace {

int entry_line(const ast::node::LexiconEntry& entry) {
  // The position stored in the entry's location serves as the line number of its reports.
  return static_cast<int>(entry.location.position());
}

}  // namespace

void compiler_warning_different_normalization(const std::string& entry,
                                              const std::string& normalized, int line) {
  compiler_warning(different_normalization_message(entry, normalized), line, 0,
                   normalized_entry_warning_code);
}

void InputStreamVistor::enter(ast::node::Lexicon& lexicon) {
  // Set anew for each lexicon, since neighbours may read different streams.
  stream_type_ = lexicon_stream_type(lexicon.options);
  // The warning can still quote the entry as the author wrote it, because this pass fills
  // `normalized` and leaves `text` alone.
  record_lexicon_entry_forms(
      stream_type_, lexicon.entries,
      [](const ast::node::LexiconEntry& entry, const std::string& normalized) {
        compiler_warning_different_normalization(entry.text, normalized, entry_line(entry));
      },
      [](const ast::node::LexiconEntry& entry, const std::string& message) {
        compiler_error(message, entry_line(entry), 0, "", 0);
      });
}

void ApplyNormalization::enter(ast::node::Lexicon& lexicon) {
  // Needs no state from the first pass but the forms on the entries; an entry without one keeps
  // its text.
  apply_lexicon_entry_forms(lexicon_stream_type(lexicon.options), lexicon.entries);
}

void visit(Blackboard& blackboard, const ast::node::Root& root) {
  // The scope must be open before the walk starts, because the reports go to whichever diagnostics
  // target is current.
  DiagnosticsScope scope(blackboard.diagnostics);
  InputStreamVistor client;
  // The visitor takes a mutable tree and the pass writes to the entries, so the root passed in
  // must not be an object defined const.
  ast::Visitor<InputStreamVistor>{client}(const_cast<ast::node::Root&>(root));
}

void apply(Blackboard& blackboard, const ast::node::Root& root) {
  DiagnosticsScope scope(blackboard.diagnostics);
  ApplyNormalization client;
  ast::Visitor<ApplyNormalization>{client}(const_cast<ast::node::Root&>(root));
}

}  // namespace tir::compiler::input_stream

/*
 * Applies checks to matched source text that the character productions leave open, such as
 * reserved names, letter case and brace pairing, and hands escapes on for decoding. The checks
 * copy the bytes of a range and take the line for a report from its start iterator. A false result
 * makes the calling production fail, but some problems are reported while the result stays true,
 * so the answer alone does not tell whether an error was raised. A parse context without a
 * Blackboard is treated like no context at all.
 */
#include "compiler/frontend/statement_actions.h"

#include <cctype>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/error_messages.h"
#include "compiler/frontend/parse_context.h"
#include "document/fstring_checks.h"
#include "foundation/exception.h"
#include "foundation/unicode.h"

namespace tir::compiler {

namespace {

int line_of(const parser::SourceRange& range) {
  return static_cast<int>(boost::spirit::get_line(range.begin()));
}

// Goes through the base iterators, so copying the text does not count lines for each byte.
std::string text_of(const parser::SourceRange& range) {
  return std::string(range.begin().base(), range.end().base());
}

const char* const no_capture_section =
    "Invalid fstring, no capture section in value, missing '{...}' section to be resolved. ";
const char* const missing_variable = "Invalid fstring, missing variable ex: f\"{capture}.\"";

}  // namespace

bool invalid_statement(const parser::SourceRange& range, std::string message) {
  // Only the report is dropped here; the result is still false, so the production fails as it
  // would have with a message.
  if (results::has_errors()) return false;
  const std::string text = text_of(range);
  // Without a line end the search gives npos and substr keeps the whole text.
  const std::string context = text.substr(0, text.find_first_of("\r\n"));
  const int line = line_of(range);
  int column = 0;
  // The column needs the start of the parsed text, which only a parse context that was reset
  // for this parse (it then has a Blackboard) knows.
  const ThreadLocalGrammarContext* ctx = get_ctx_ptr();
  if (ctx != nullptr && ctx->blackboard != nullptr) {
    column = get_location(ctx->text_begin.base(), range.begin().base(), line).second;
  }
  compiler_error(std::move(message), line, column, context, 0);
  return false;
}

namespace parser::action {

const std::set<std::string>& statement_keywords() {
  // Built on the first call and shared by later ones, so callers may keep the reference.
  static const std::set<std::string> keywords{"lexicon", "namespace", "define", "rule"};
  return keywords;
}

const std::set<std::string>& internal_functions() {
  static const std::set<std::string> functions{
      "vex::anaphora",     "vex::filter",      "vex::delete",
      "vex::push_att",     "vex::inherit",     "vex::set_document_date",
      "vex::resolve_date", "vex::set_memento", "vex::has_memento",
      "vex::set_metadata", "vex::rewrite"};
  return functions;
}

bool check_concept_names(const SourceRange& range) {
  const std::string name = text_of(range);
  const int line = line_of(range);
  if (statement_keywords().count(name) != 0) {
    compiler_error("Invalid concept name: [" + name + "] cannot use keywords as concept names.",
                   line, 0, "", 0);
    return false;
  }
  // The size is in bytes, so "a" is refused while a single letter that takes two bytes in UTF-8
  // passes.
  if (name.size() == 1) {
    compiler_error("Invalid concept name: [" + name + "] concept names should be bigger than 1.",
                   line, 0, "", 0);
    return false;
  }
  // compare stops at the end of a shorter name, so a name of two to four bytes is simply unequal
  // and needs no length check first.
  if (name.compare(0, 5, "vex::") == 0) {
    if (internal_functions().count(name) != 0) return true;
    compiler_error(
        "Unknown internal function. Possibilities are [vex::filter,vex::push_att,vex::anaphora]",
        line, 0, "", 0);
    return false;
  }
  if (name.compare(0, 2, "::") == 0) {
    // The uri stays in the tree either way; the report alone marks the build as failed.
    const ThreadLocalGrammarContext* ctx = get_ctx_ptr();
    if (ctx == nullptr || ctx->blackboard == nullptr) {
      compiler_error(
          "The option disable_plugin_calls is set to False or context not set., "
          "cannot use this uri [" +
              name + "]",
          line, 0, "", 0);
    } else if (ctx->blackboard->disable_plugin_calls) {
      compiler_error(
          "The option disable_plugin_calls is set to False, cannot use this uri [" + name + "]",
          line, 0, "", 0);
    }
  }
  return true;
}

bool check_attribute_key_names(const SourceRange& range) {
  // Without a Blackboard there is no strict build to enforce.
  const ThreadLocalGrammarContext* ctx = get_ctx_ptr();
  if (ctx == nullptr || ctx->blackboard == nullptr || !ctx->blackboard->strict()) return true;
  const std::string key = text_of(range);
  for (const char c : key) {
    // Digits and hyphens fail as well as capitals, so "key1" is reported. The cast matters because
    // islower is undefined for a negative char, which a byte above 0x7F can be.
    if (c != '_' && std::islower(static_cast<unsigned char>(c)) == 0) {
      compiler_error("Invalid strict syntax attribute key name: [" + key +
                         "] attribute key should be in lowercase.",
                     line_of(range), 0, "", 0);
      // One report per key is enough, however many of its bytes are refused.
      break;
    }
  }
  return true;
}

// Walks the text once, byte by byte. `inside` is true between a single '{' and its '}', while
// `found` and `closed` record that at least one variable was opened and one was closed. Doubled
// braces are stepped over as a pair and change none of the three. Only text that gets through the
// walk reaches check_fstring_pattern.
template <typename Range>
bool check_formated_attributes_template(Range range) {
  const std::string text(range.begin().base(), range.end().base());
  if (text.empty()) return invalid_statement(range, no_capture_section);
  bool inside = false;
  bool found = false;
  bool closed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool last = i + 1 == text.size();
    if (c == '{') {
      // No byte follows to tell an escape from an opening brace, so the check fails here without a
      // message of its own.
      if (last) return false;
      if (text[i + 1] == '{') {
        i += 2;
        continue;
      }
      if (inside) {
        return invalid_statement(
            range, "Open '{' inside variable is not allowed and needs to be escaped as '{{' . ");
      }
      // The head runs to the next separator anywhere later, not just inside these braces.
      const std::size_t separator = text.find_first_of(".([", i + 1);
      // In f"{capture.text}" the brace is at 2 and the dot at 10, so the head is the 7 bytes from
      // 3, "capture". With no separator left, the head is the whole rest of the text.
      const std::string head = text.substr(
          i + 1, separator == std::string::npos ? std::string::npos : separator - i - 1);
      if (fstring_keywords().count(head) == 0) {
        // The first variable that fails gets the list of valid names; a later one gets the
        // missing-variable message.
        return invalid_statement(
            range, found ? missing_variable
                         : "Valid variables in fstring are (capture, rule, self, this) ");
      }
      found = true;
      inside = true;
      // Steps over the brace and the byte after it, which is already known not to be a second '{'.
      i += 2;
    } else if (c == '}') {
      if (last) return false;
      // This test comes before the one on `inside`, so a doubled brace never closes a variable: in
      // f"{capture.x}}" the pair is skipped, `inside` stays true and the check after the loop
      // refuses the text.
      if (text[i + 1] == '}') {
        i += 2;
        continue;
      }
      if (!inside) {
        return invalid_statement(
            range, "Invalid fstring, missing '}' bracket of needs to be escaped as '}}'. ");
      }
      closed = true;
      inside = false;
      ++i;
    } else {
      ++i;
    }
  }
  if (!found) return invalid_statement(range, no_capture_section);
  if (!closed || inside) return invalid_statement(range, missing_variable);
  // Results -2 and -1 stand for refused keywords and 0 for no variable; other values are accepted.
  const std::int32_t variables = check_fstring_pattern(text);
  if (variables == -2) return invalid_statement(range, "Invalid fstring, invalid keywords:");
  if (variables == -1) return invalid_statement(range, "Invalid fstring, has invalid keyword:");
  if (variables == 0) return invalid_statement(range, "Invalid fstring, No variables found: ");
  return true;
}

// The template body is visible only in this source file, so SourceRange is the one range type
// other sources can link against.
template bool check_formated_attributes_template<SourceRange>(SourceRange range);

bool check_formated_attributes_fn(const SourceRange& range) {
  return check_formated_attributes_template(range);
}

std::string cleanup_entry(std::string& text, int line, int column) {
  // Taken before the cleaning, because `text` is handed over to be changed while the decoder also
  // needs the text as it was written.
  const std::string written = text;
  string::unicode::ErrorCode dropped;  // a dropped escape is not worth a report here
  clean_escapes_or_end_parse(text, entry_escapes(), dropped, written, line, column);
  return text;
}

std::string on_decorator(std::string& text, int line, int column) {
  return cleanup_entry(text, line, column);
}

}  // namespace parser::action
}  // namespace tir::compiler

// Checks the rule-language grammars run on group names, attribute keys, formatted attribute
// values (f-strings) and decorator lines, and the report of a statement the source grammar cannot
// read. Each reports its own problems through the compiler reporters; the grammar only acts on
// the answer or on the text handed back.
//
// These run on the parsing thread and read its parse context (the Blackboard, its strictness and
// plug-in switch, the start of the parsed text); they need a current DiagnosticsTarget.
#pragma once

#include <set>
#include <string>

#include "compiler/frontend/parser_actions.h"

namespace tir::compiler {

// Reports `message` with the first line of the range as context, at the range's line and column,
// unless an error has already been reported in this compile. Always false, so the production
// that calls it fails.
bool invalid_statement(const parser::SourceRange& range, std::string message);

namespace parser::action {

const std::set<std::string>& statement_keywords();  // lexicon, namespace, define, rule
const std::set<std::string>& internal_functions();  // the rule functions built into the engine

// Group names: keywords, one-byte names and unknown "vex::" functions are refused. A plug-in uri
// ("::...") is reported while plug-in calls are off (or no Blackboard is set) but still accepted,
// so the tree keeps it.
bool check_concept_names(const SourceRange& range);
// In strict mode a key holding anything but '_' and lower-case letters is reported. Always true.
bool check_attribute_key_names(const SourceRange& range);

// The whole f-string as written (leading 'f' and quotes included): its braces must pair up into
// known variables, and check_fstring_pattern must find at least one, none refused.
template <typename Range>
bool check_formated_attributes_template(Range range);
bool check_formated_attributes_fn(const SourceRange& range);

// Escapes decoded (keeping those of entry_escapes), dropped ones ignored, the text trimmed; the
// cleaned text is also returned. An escape the decoder cannot read (cut short, naming no
// character) is reported at (`line`, `column`) and ends the parse with ParseException.
std::string cleanup_entry(std::string& text, int line = -1, int column = 0);
std::string on_decorator(std::string& text, int line = -1, int column = 0);

}  // namespace parser::action
}  // namespace tir::compiler

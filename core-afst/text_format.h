// Text notations that push pieces of a network into a Builder: formatted strings (one-sided,
// every arc's upper label "eps") and arc lines (raw "lower:upper" lines, or "regex:" pattern
// lines with groups, alternatives and closures). Texts are UTF-8; malformed UTF-8 raises
// utfcpp's exceptions, and nothing pushed before a failure is undone.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-afst/builder.h"
#include "foundation/utf8.h"

namespace tir::afst {

// (lower symbol, upper symbol) per arc. Structure travels as pairs whose upper symbol is
// "format" and whose lower symbol is "(", "|" or ")" with its closure modifier.
using symbol_pairs = std::vector<std::pair<std::string, std::string>>;

// Escape set of the arc-line format: . * \ + ? ( ) [ ] { } , | $ (not the colon).
const std::set<char>& fst_line_escapes();

// Formatted strings: "\c" is the character c, "." any character ("??"), "(", "|" and ")" with
// an optional modifier (*, +, ?, {n}, {n,m}) make groups, "[text]" one label. Throws
// std::runtime_error "missing braket ]" or "missing } braket]" for an unclosed [ or {.
// The string forms stop at the text's first NUL byte.
void add_formatted_string(Builder* builder, const char* text);
void add_formatted_string(Builder* builder, const std::string& text);
void add_formatted_string(std::shared_ptr<Builder>& builder, const char* text);
void add_formatted_string(std::shared_ptr<Builder>& builder, const std::string& text);

// The lower labels add_formatted_string would push for a text without groups, in order. False
// when the text opens, separates or closes a group: only a Builder's groups can take it. Throws
// as add_formatted_string does.
bool formatted_string_labels(const std::string& text, std::vector<std::string>& labels);

// Results of push_arcs_line.
constexpr int kArcLineEmpty = 1;
constexpr int kArcLinePushed = 0;
constexpr int kArcLineUnknownFormat = -2;
constexpr int kArcLineUnbalanced = -3;

// Pushes one arc line. Returns kArcLineEmpty for an empty line, kArcLinePushed on success,
// kArcLineUnbalanced (after a message on standard error, nothing pushed) when its groups do
// not balance, and kArcLineUnknownFormat when a structure pair has an unknown lower symbol (the
// pairs before it stay pushed).
int push_arcs_line(Builder& builder, const std::string& line);

// Pairs of a raw line: one symbol per character on each side; "[#end...]" on the lower side
// and any "[text]" on the upper side are one symbol; a line without upper side copies its
// input ("in"), a shorter side is filled with "eps".
symbol_pairs parseline_raw(const std::string& line, const std::set<char>& escapes,
                           tir::string::unicode::ErrorCode& report);

// Pairs of a pattern line (the text after "regex:"). Unbalanced groups (a ")" without "(", a
// "(" left open) and a closure "{" without "}" give an empty list, set report.code and add
// the problem to report.message; they are also written to standard error.
symbol_pairs parseline(const std::string& pattern, const std::set<char>& escapes,
                       tir::string::unicode::ErrorCode& report);
symbol_pairs parseline(std::string_view pattern, const std::set<char>& escapes,
                       tir::string::unicode::ErrorCode& report);

// Appends the line's lower and upper text, split at the first colon that is neither escaped nor
// inside brackets, or the whole line when there is none.
void split_up_down(std::vector<std::string>& out, const std::string& line, const char* unused,
                   const std::set<char>& escapes);

// Reads the closure modifier after the ")" at close_paren; after_paren points just after it.
// On success `out` holds the bytes from the ")" through the modifier, after_paren moves past
// the modifier and the result is true; otherwise `out` is ")" and after_paren is unchanged.
bool get_closure_string(std::string::iterator& close_paren, std::string::iterator& after_paren,
                        const std::string::iterator& end, std::string& out);

}  // namespace tir::afst

// Rewriting of lexicon entries before they leave the parser: the blank between an optional
// group and its neighbour word moves inside the group (so "new (york)?" matches "new" alone),
// and the any-token marks "<>" and "(.)*" become "(.)+". Pure text functions on the parsing
// thread; positions count bytes, and the byte at the text's length reads as NUL, never beyond.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tir::compiler::parser::action {

// What is_multicharacter_token finds of a part that is a group with its suffix.
struct GroupShape {
  bool ok = true;             // the outermost group closes exactly at the end of the part
  bool alternatives = false;  // a "|" was seen
  unsigned length = 0;        // the most characters in one alternative (bytes; [..] counts one)
  unsigned groups = 0;        // the number of "(" seen
};

// Rewrites `entry` in place; entries between three double quotes at both ends stay as written.
// The only report is the warning (code 16) for a "(.)*" part, filed at `line`.
void replace_special_entries(std::string& entry, std::uint64_t line);

// The parts of an entry: words, groups with their suffix, and empty parts between two blanks.
std::vector<std::string> split_lexicon_entry(const std::string& text);

// From the "(" at `position`: past the group and its suffix, or to `end` when it never closes.
void process_group(const std::string& text, std::size_t& position, std::size_t end);
// From the ")" at `position`: past it and a suffix "*", "+", "?" or "{...}" (end + 1 when the
// "{" is never closed).
void process_capture(const std::string& text, std::size_t& position, std::size_t end);
// (start, end) of the suffix after the ")" at `k`; (k, k) when there is no ")" at k, and an end
// of 0 when a "{" is never closed.
std::pair<std::size_t, std::size_t> get_closure(const std::string& part, std::size_t k);
GroupShape is_multicharacter_token(const std::string& part);
// "<>" parts and "(.)*" parts (with the code-16 warning) become "(.)+"; every "<>" inside other
// parts too.
void replace_any_token_entries(std::vector<std::string>& parts, std::uint64_t line);
bool has_optional_closure(const std::string& text, std::size_t k);
std::size_t add_outer_brackets(const std::string& text);

}  // namespace tir::compiler::parser::action

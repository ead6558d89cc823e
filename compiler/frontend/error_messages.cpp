/*
 * Turns a failed grammar expectation into three filed reports: the message with its line and
 * column, an excerpt of the text around the failure, and a pointer line under it. The message is
 * looked up in the given table, by the expected tag first and then by the rule name, with a
 * composed text when neither is registered. Columns are counted in the source as written, while
 * the excerpt is cut from the text being parsed.
 */
#include "compiler/frontend/error_messages.h"

#include <iostream>

#include "compiler/frontend/diagnostics.h"

namespace tir::compiler {

namespace {

constexpr int excerpt_code_points = 9;

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// UTF-8 continuation bytes have the bit form 10xxxxxx: 0xA9 & 0xC0 is 0x80 and passes, while the
// lead byte 0xC3 gives 0xC0 and does not.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One character back or forward: a UTF-8 sequence, or a single byte where the text is not
// valid UTF-8 (sources are bytes; the diagnostics store repairs what the excerpt holds).
void step_back(std::string::const_iterator& at, std::string::const_iterator first) {
  // The first decrement is unconditional, so the caller must make sure that `at` is past `first`.
  int stepped = 0;
  do {
    --at;
  } while (at != first && is_continuation(*at) && ++stepped < 3);
}

void step_forward(std::string::const_iterator& at, std::string::const_iterator last) {
  // One byte is taken unconditionally, so `at` must not be `last`; up to three continuation bytes
  // follow, which covers the longest UTF-8 sequence of four.
  int stepped = 0;
  ++at;
  while (at != last && is_continuation(*at) && ++stepped < 4) ++at;
}

}  // namespace

void Diagnostics::add(const char* name, const char* message) { table_.emplace(name, message); }

const char* Diagnostics::operator[](const char* name) const {
  const auto found = table_.find(name);
  // The pointer leads into the map's own string; later additions do not move it, because map nodes
  // stay in place.
  return found == table_.end() ? nullptr : found->second.c_str();
}

bool check_entry(const std::map<std::string, std::string>& table, const char* name,
                 const char* message) {
  const auto found = table.find(name);
  if (found == table.end() || found->second == message) {
    return true;
  }
  std::cerr << "grammar error: [" << name
            << "] already in the error messages with another message: [" << message << "] and ["
            << found->second << "]";
  return false;
}

std::string indent_line(int width, std::string text) {
  // A negative width is clamped before the cast, which would otherwise make it huge. Width 4 gives
  // room 5, so "12" gets three blanks in front.
  const auto room = static_cast<std::size_t>(width < 0 ? 0 : width) + 1;
  if (text.size() >= room) {
    return text;
  }
  return std::string(room - text.size(), ' ') + text;
}

int column_at(std::string::const_iterator text_start, std::string::const_iterator position) {
  // Both iterators must move before the line start is searched, so that the scan runs within one
  // text. They are copies; the caller's stay put.
  to_written_source(text_start, position);
  auto line_start = position;
  while (line_start != text_start && !is_line_break(*(line_start - 1))) {
    --line_start;
  }
  int column = 1;
  for (auto it = line_start; it != position; ++it) {
    // A tab jumps to the next stop: from column 3 it gives 3 + 4 - 2 = 5, and from column 5 it
    // gives 9.
    column = *it == '\t' ? column + 4 - ((column - 1) % 4) : column + 1;
  }
  return column;
}

std::pair<int, int> get_location(std::string::const_iterator text_start,
                                 std::string::const_iterator position, int line) {
  return {line, column_at(text_start, position)};
}

void report_parse_error(const Diagnostics& table, const std::string& rule_name,
                        const std::string& tag, std::string::const_iterator first,
                        std::string::const_iterator last, std::string::const_iterator where,
                        int line) {
  report_parse_error(table, rule_name, tag, first, last, where, line, first);
}

void report_parse_error(const Diagnostics& table, const std::string& rule_name,
                        const std::string& tag, std::string::const_iterator first,
                        std::string::const_iterator last, std::string::const_iterator where,
                        int line, std::string::const_iterator line_floor) {
  std::string message;
  // The tag goes first because it names the exact expectation that failed, while the rule name
  // covers the whole production.
  if (const char* text = table[tag.c_str()]) {
    message = text;
  } else if (const char* rule_text = table[rule_name.c_str()]) {
    message = rule_text;
  } else {
    message = "Invalid syntax: expected " + tag + " in " + rule_name;
  }

  auto excerpt_start = where;
  for (int i = 0; i < excerpt_code_points && excerpt_start != first; ++i) {
    step_back(excerpt_start, first);
  }
  auto excerpt_end = where;
  for (int i = 0; i < excerpt_code_points && excerpt_end != last; ++i) {
    // Read before the step, since afterwards `excerpt_end` is past the character. The break itself
    // stays in the excerpt and ends it.
    const bool line_break = is_line_break(*excerpt_end);
    step_forward(excerpt_end, last);
    if (line_break) break;
  }
  const int column = column_at(line_floor, where);

  std::string excerpt = "... ";
  // Breaks and tabs become one blank each, byte for byte, which keeps the excerpt on one line and
  // the pointer's length valid.
  for (auto it = excerpt_start; it != excerpt_end; ++it) {
    excerpt.push_back(*it == '\n' || *it == '\t' || *it == '\r' ? ' ' : *it);
  }
  excerpt += " ...";
  // The 4 stands for the leading "... ". With three bytes before `where` there are seven dashes,
  // and the caret is the eighth character.
  std::string pointer(4 + static_cast<std::size_t>(where - excerpt_start), '-');
  pointer.push_back('^');

  compiler_error(std::move(message), line, column, "", 0);
  compiler_error_marker(std::move(excerpt), -1, column);
  compiler_error_marker(std::move(pointer), -1, column);
}

}  // namespace tir::compiler

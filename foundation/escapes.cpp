// The escape parser of source texts and the standard escape sets (declared in foundation/utf8.h).
#include <cstdio>
#include <iostream>
#include <sstream>

#include "foundation/exception.h"
#include "foundation/utf8.h"

namespace tir::string::unicode {

// With this set no backslash is kept as an escape: apart from the numeric forms, each escaped
// character is reported and returned bare.
const std::set<char>& no_escapes() {
  static const std::set<char> set;
  return set;
}

// A function-local static is built on the first call, so static initialisers in other files can
// use it. The two sets below are each built from the one before, so a character added here reaches
// them as well.
const std::set<char>& meta_escapes() {
  static const std::set<char> set{'.', '*', '\\', '+', '?', ':', '(', ')',
                                  '[', ']', '{',  '}', ',', '|', '$'};
  return set;
}

const std::set<char>& meta_quote_escapes() {
  static const std::set<char> set = [] {
    std::set<char> s = meta_escapes();
    s.insert('\'');
    s.insert('"');
    return s;
  }();
  return set;
}

const std::set<char>& meta_quote_equal_escapes() {
  static const std::set<char> set = [] {
    std::set<char> s = meta_quote_escapes();
    s.insert('=');
    return s;
  }();
  return set;
}

namespace {

// Plain comparisons are independent of the locale and accept a negative char, which is simply not
// a digit.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads exactly `digits` hexadecimal digits at pos and moves past them.
template <typename Iterator>
unsigned read_hex_escape(Iterator& pos, Iterator end, int digits, char letter) {
  // Room for the longest form, eight digits, and the terminator.
  char text[9];
  // Works on a copy, so pos stays at the first digit when the escape is cut short and the
  // exception leaves.
  Iterator it = pos;
  for (int i = 0; i < digits; ++i, ++it) {
    if (it == end || !is_hex_digit(*it)) {
      throw tir::Exception("Invalid unicode escape sequence. \\\\" + std::string(1, letter) +
                           " requires " + std::to_string(digits) + " digits\n context:");
    }
    text[i] = *it;
  }
  text[digits] = '\0';
  // std::stoi on purpose: eight digits above 7FFFFFFF fail as std::out_of_range("stoi").
  const unsigned value = static_cast<unsigned>(std::stoi(std::string(text, digits), nullptr, 16));
  // Exactly the required digits are consumed: after "\x" the text "413" yields 0x41, and the "3"
  // remains as ordinary text.
  pos = it;
  return value;
}

// For an escaped "q" the text is "Invalid escaped character [0x71(q)]"; above 0x7E only the number
// is shown.
void report_invalid_escape(unsigned e, ErrorCode* report) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", e);
  std::string text = "Invalid escaped character [0x";
  text += hex;
  if (e <= 0x7E) {
    // The character goes in as it is, even a control character or NUL.
    text += '(';
    text += static_cast<char>(e);
    text += ')';
  }
  text += ']';
  if (report != nullptr) {
    report->code = 1;
    // Appends, so a report reused over a whole text, as decode does, gathers the messages of all
    // its bad escapes.
    report->message += text;
  } else {
    std::cerr << text;
  }
}

}  // namespace

// Returns one code point and moves pos past what it used. Numeric escapes are tried before the
// set, so putting 'u', 'x' or 'U' in the set has no effect. A bad escape is not fatal: it is
// reported and its character returned without the backslash.
template <typename Iterator>
unsigned next_parse_error_code_tpl(Iterator& pos, Iterator end, const std::set<char>& escapes,
                                   ErrorCode* report) {
  const unsigned c = next(pos, end);
  if (c != '\\') return c;
  const Iterator after_backslash = pos;
  const unsigned e = next(pos, end);
  switch (e) {
    case 'u':
      return read_hex_escape(pos, end, 4, 'u');
    case 'x':
      return read_hex_escape(pos, end, 2, 'x');
    case 'U':
      return read_hex_escape(pos, end, 8, 'U');
    default:
      break;
  }
  // Only ASCII characters are tested: a wider code point must not match a set member merely
  // because its low byte does.
  if (e < 0x80 && escapes.count(static_cast<char>(e)) != 0) {
    // Steps back so that the escaped character is still unread: for an escaped dot this call
    // returns the backslash and the caller reads the dot next. That read should not parse escapes
    // again, because an escaped backslash would then look like the start of a new escape.
    pos = after_backslash;
    return '\\';
  }
  report_invalid_escape(e, report);
  return e;
}

// The template's body is in this source file, so other files can link only against the iterator
// types instantiated here; a further type needs its own line.
template unsigned next_parse_error_code_tpl<const char*>(const char*&, const char*,
                                                         const std::set<char>&, ErrorCode*);
template unsigned next_parse_error_code_tpl<std::string::iterator>(std::string::iterator&,
                                                                   std::string::iterator,
                                                                   const std::set<char>&,
                                                                   ErrorCode*);
template unsigned next_parse_error_code_tpl<std::string::const_iterator>(
    std::string::const_iterator&, std::string::const_iterator, const std::set<char>&, ErrorCode*);

unsigned next_parse_error_code(const char*& pos, const char* end, const std::set<char>& escapes,
                               ErrorCode* report) {
  return next_parse_error_code_tpl(pos, end, escapes, report);
}

unsigned next_parse_error_code(std::string::iterator& pos, std::string::iterator end,
                               const std::set<char>& escapes, ErrorCode* report) {
  return next_parse_error_code_tpl(pos, end, escapes, report);
}

unsigned next_parse_error_code(std::string::const_iterator& pos, std::string::const_iterator end,
                               const std::set<char>& escapes, ErrorCode* report) {
  return next_parse_error_code_tpl(pos, end, escapes, report);
}

namespace {

template <typename Iterator>
unsigned next_parse_to_stderr(Iterator& pos, Iterator end, const std::set<char>& escapes) {
  // A local report lets the code point be returned normally while the message goes to standard
  // error afterwards. An exception from a numeric escape passes straight through, and nothing is
  // printed.
  ErrorCode report;
  const unsigned cp = next_parse_error_code_tpl(pos, end, escapes, &report);
  if (report.code != 0) std::cerr << report.message;
  return cp;
}

}  // namespace

unsigned next_parse(const char*& pos, const char* end, const std::set<char>& escapes) {
  return next_parse_to_stderr(pos, end, escapes);
}

unsigned next_parse(std::string::iterator& pos, std::string::iterator end,
                    const std::set<char>& escapes) {
  return next_parse_to_stderr(pos, end, escapes);
}

unsigned next_parse(std::string::const_iterator& pos, std::string::const_iterator end,
                    const std::set<char>& escapes) {
  return next_parse_to_stderr(pos, end, escapes);
}

namespace detail {

// Numeric escapes become UTF-8, while escapes from the set stay as written. After a backslash the
// next character is copied with plain next, so with the backslash in the set an escaped backslash
// comes out as two and the second opens no new escape.
std::string decode(const char* first, const char* last, const std::set<char>& escapes,
                   ErrorCode* report) {
  std::string result;
  result.reserve(static_cast<size_t>(last - first));
  const char* pos = first;
  while (pos != last) {
    const unsigned cp = next_parse_error_code_tpl(pos, last, escapes, report);
    append_utf8(result, cp);
    // A backslash, kept or produced by a numeric escape, protects the character after it.
    if (cp == '\\') append_utf8(result, next(pos, last));
  }
  return result;
}

}  // namespace detail
}  // namespace tir::string::unicode

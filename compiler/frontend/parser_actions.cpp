/*
 * Validates and rewrites the text that grammar productions matched: repetition counts, POS names,
 * character classes and the escapes inside rule and lexicon entries. The three entry clean-ups
 * share one order: look for a NUL in the entry as parsed, resolve its escapes in place, then look
 * for a NUL again in the result. A problem is reported first; after that the function either hands
 * back a fallback value, lets the parse go on, or throws ParseException. Lines come from the
 * matched range itself, while columns also need the text start held by get_ctx(), so that context
 * must be in place before these run.
 */
#include "compiler/frontend/parser_actions.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <utf8/checked.h>
#include <boost/lexical_cast.hpp>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/entry_rewriting.h"
#include "compiler/frontend/error_messages.h"
#include "compiler/frontend/parse_context.h"
#include "document/pos_table.h"
#include "foundation/exception.h"
#include "foundation/string_utils.h"
#include "foundation/unicode.h"
#include "foundation/utf8.h"

namespace tir::compiler::parser {

namespace {

// Passed as the last argument of compiler_warning by the two cleanup_location functions; the other
// warnings here pass 0 in that place.
constexpr long dropped_escape_warning = 64;
// Stands in for a rejected character class, so the caller still receives a well-formed class text
// after the error.
const char* const none_class = "[:none:]";

int line_of(const SourceRange& range) {
  return static_cast<int>(boost::spirit::get_line(range.begin()));
}

// Copies the bytes between the underlying string iterators, so the result is the source as
// written, before any escape is decoded.
std::string text_of(const SourceRange& range) {
  return std::string(range.begin().base(), range.end().base());
}

// Trims every byte from 0x00 to 0x0D as well as the space, so a NUL at either end goes too. The
// cast matters: with a signed char, the bytes of a multi-byte UTF-8 character would be negative,
// pass the <= 0x0D test and be cut off.
bool is_trimmed_byte(char b) {
  const auto byte = static_cast<unsigned char>(b);
  return byte <= 0x0D || byte == 0x20;
}

// Moves both ends inwards and copies what lies between. The second loop stops at `first`, so a
// text of blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && is_trimmed_byte(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && is_trimmed_byte(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Counts are checked as signed 32-bit decimals; anything else cannot be a repetition count, and a
// conversion error must not leave the parse as an exception.
std::optional<std::int32_t> as_int32(const std::string& part) {
  try {
    // lexical_cast must consume the whole text: "12a", " 3", the empty string and 2147483648 all
    // throw and so become nullopt.
    return boost::lexical_cast<std::int32_t>(part);
  } catch (const boost::bad_lexical_cast&) {
    return std::nullopt;
  }
}

[[noreturn]] void refuse_count(const std::string& text, int line, int column) {
  compiler_error("Invalid closure value: not a 32-bit integer. [" + text + "]", line, column, "",
                 0);
  throw ParseException();
}

// Converts one bound but quotes the whole count in the error. An empty part is refused like any
// other non-number, so a caller that allows an open bound has to test for it first.
std::int32_t closure_bound(const std::string& part, const std::string& text, int line) {
  const auto bound = as_int32(part);
  if (!bound) refuse_count(text, line, 0);
  return *bound;
}

// Takes the base set by value, so the extra characters go into a copy and the shared set behind
// entry_escapes() stays unchanged.
std::set<char> with(std::set<char> set, const char* extra) {
  for (; *extra != '\0'; ++extra) set.insert(*extra);
  return set;
}

}  // namespace

std::string failed_escape_message(const char* what) {
  try {
    // Rethrowing the active exception lets its type choose the message below. With no exception
    // being handled, a bare throw would end the program through std::terminate.
    throw;
  } catch (const tir::Exception& e) {
    // The decoder's text ends in a line break and a label for context the caller adds itself.
    const std::string text = e.what();
    return text.substr(0, text.find('\n'));
  } catch (const std::out_of_range&) {
    return "Invalid unicode escape sequence. \\U above 7FFFFFFF";
  } catch (const utf8::invalid_code_point& e) {
    char hex[16];
    // A 32-bit value prints as at most eight hexadecimal digits, so sixteen bytes leave room for
    // the terminator.
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(e.code_point()));
    return std::string("Invalid unicode escape sequence. [0x") + hex +
           "] names no Unicode character";
  } catch (const utf8::not_enough_room&) {
    return std::string("Invalid escape sequence, the ") + what + " ends with a backslash";
  }
}

namespace {

// `column` is called only for the report: counting a column walks back to the line start, which
// for every entry of a long line would make the parse quadratic in the line's length.
template <typename Column>
void clean_or_end_parse(std::string& value, const std::set<char>& escapes,
                        string::unicode::ErrorCode& report, const std::string& shown, int line,
                        Column column) {
  try {
    // Catching everything here is no blanket conversion to ParseException: failed_escape_message
    // throws an exception it does not recognise on again, before anything is reported.
    string::clean_and_trim(value, escapes, &report);
  } catch (...) {
    compiler_error(failed_escape_message("text") + " in '" + shown + "'", line, column(), "", 0);
    throw ParseException();
  }
}

int column_of(const SourceRange& range) {
  return get_location(get_ctx().text_begin.base(), range.begin().base(), line_of(range)).second;
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// True when `digits` hexadecimal digits stand at `at` and all are zero.
bool zero_escape_digits(const std::string& text, std::size_t at, std::size_t digits) {
  // `at` must not exceed text.size(), or the unsigned subtraction would wrap to a huge number. The
  // caller guarantees this by checking that a character follows the backslash before it passes at
  // + 2.
  if (text.size() - at < digits) return false;
  bool zero = true;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (!is_hex_digit(text[i])) return false;
    zero = zero && text[i] == '0';
  }
  return zero;
}

// Where in an entry as written a NUL comes from: a raw NUL byte or a numeric escape of zero.
// Literal text between "\Q" and "\E" holds no escapes. npos when none is found there (the NUL
// came out of an escape that an escape made).
std::size_t written_nul_offset(const std::string& written) {
  for (std::size_t at = 0; at < written.size(); ++at) {
    if (written[at] == '\0') return at;
    // A backslash that ends the text escapes nothing; skipping it here also keeps the read of the
    // next byte in range.
    if (written[at] != '\\' || at + 1 == written.size()) continue;
    switch (written[at + 1]) {
      case 'u':
        if (zero_escape_digits(written, at + 2, 4)) return at;
        break;
      case 'x':
        if (zero_escape_digits(written, at + 2, 2)) return at;
        break;
      case 'U':
        if (zero_escape_digits(written, at + 2, 8)) return at;
        break;
      case 'Q': {
        const std::size_t end = written.find("\\E", at + 2);
        const std::size_t nul = written.find('\0', at + 2);
        // With no "\E", `end` is npos and the quoted text runs to the end of the entry, so the
        // comparison holds for a NUL found anywhere in it.
        if (nul != std::string::npos && nul < end) return nul;
        if (end == std::string::npos) return std::string::npos;
        // Leaves `at` on the backslash of "\E"; the two increments that follow step over both of
        // its characters.
        at = end;
        break;
      }
      default:
        break;
    }
    ++at;  // the escaped character
  }
  return std::string::npos;
}

// A NUL would end the entry wherever its pattern is later read as a C string (the networks'
// pattern reader is one), so the entry would lose its tail without a word: refused where the
// NUL stands. `value` is the entry as the grammar made it (\u escapes and ranges already
// decoded); the other escapes are decoded here as the clean-up will decode them.
void refuse_nul_or_end_parse(const SourceRange& range, const std::string& value,
                             const std::set<char>& escapes) {
  bool nul = value.find('\0') != std::string::npos;
  if (!nul) {
    // This decoding is only a probe on the side: `value` stays as it is and the collected report
    // is dropped, since the clean-up that follows decodes again and reports dropped escapes
    // itself.
    string::unicode::ErrorCode ignored;
    try {
      nul = string::unicode::detail::decode(value.data(), value.data() + value.size(), escapes,
                                            &ignored)
                .find('\0') != std::string::npos;
    } catch (...) {
      // An escape the decoder cannot read: the clean-up reports it.
    }
  }
  if (!nul) return;
  const std::string written = text_of(range);
  const std::size_t offset = written_nul_offset(written);
  SourcePosition at = range.begin();
  // Advancing the position iterator, not a plain offset, also counts the line breaks passed, so an
  // entry that spans lines is reported on the line where the NUL stands. Without a known offset
  // the report points at the start of the entry.
  if (offset != std::string::npos) std::advance(at, static_cast<std::ptrdiff_t>(offset));
  const int line = static_cast<int>(boost::spirit::get_line(at));
  compiler_error(
      "A literal, stem or lexicon entry cannot hold the NUL character (U+0000): it would end the "
      "entry there",
      line, get_location(get_ctx().text_begin.base(), at.base(), line).second, "", 0);
  throw ParseException();
}

// The clean-up's second pass can make a NUL out of an escape that its first pass made.
void refuse_nul_after_cleanup(const SourceRange& range, const std::string& value) {
  // The NUL is already known to be in `value`, so the callee never gets to its decoding step and
  // the empty escape set has no effect.
  if (value.find('\0') != std::string::npos) refuse_nul_or_end_parse(range, value, {});
}

}  // namespace

void clean_escapes_or_end_parse(std::string& value, const std::set<char>& escapes,
                                string::unicode::ErrorCode& report, const std::string& shown,
                                int line, int column) {
  // Wraps a column the caller already has in a callable, the form the shared template expects.
  clean_or_end_parse(value, escapes, report, shown, line, [column] { return column; });
}

void check_lexicon_carriage_return(const SourceRange& range, const std::string& entry) {
  // An entry shorter than two bytes is not examined. For longer ones each line feed or tab gives
  // its own report, all at the line where the entry begins.
  if (entry.size() < 2) return;
  const int line = line_of(range);
  for (const char c : entry) {
    if (c == '\n') {
      compiler_error("Lexicon entry has carriage returns, did you forgot the ','? ", line, 0, "",
                     0);
    } else if (c == '\t') {
      compiler_warning("Lexicon entry has some tabs in the entry, replace them with spaces.", line,
                       0, 0);
    }
  }
}

namespace action {

const std::set<char>& entry_escapes() {
  static const std::set<char> set{'.', '*', '\\', '+', '?', ':', '(', ')',
                                  '[', ']', '{',  '}', ',', '|', '$'};
  return set;
}

const std::set<char>& token_entry_escapes() {
  static const std::set<char> set = with(entry_escapes(), "'\"=");
  return set;
}

const std::set<char>& canonical_escapes() {
  static const std::set<char> set = with(entry_escapes(), "'\"");
  return set;
}

const std::set<std::string>& possible_character_properties() {
  static const std::set<std::string> set{"title", "digit", "xdigit", "lower",
                                         "upper", "alpha", "alnum"};
  return set;
}

bool is_valid_pos(const std::string& name) { return language::pos_table::has(name.c_str()); }

bool is_valid_pos_iter(const SourceRange& range) {
  const std::string name = text_of(range);
  if (is_valid_pos(name)) return true;
  std::vector<std::string> tags;
  tags.reserve(language::pos_table::data().size());
  for (const auto& entry : language::pos_table::data()) tags.push_back(entry.first);
  // Sorting a copy of the names keeps the list in the message independent of the order in which
  // the table yields them.
  std::sort(tags.begin(), tags.end());
  std::string message = "Invalid POS : [" + name + "] List of valid POS's:[";
  for (const auto& tag : tags) message += tag + ",";
  message += "]";
  compiler_error(std::move(message), line_of(range), 0, "", 0);
  return false;
}

// Outside strict mode every name passes, and an empty name passes in either mode; the emptiness
// test also guards the read of name[0].
bool is_valid_property(const std::string& name) {
  return !(get_parser_strict() && !name.empty() &&
           std::isupper(static_cast<unsigned char>(name[0])));
}

// Two-part example: "3,2" gives left 3 and right 2, and since 3 > 2 the error is reported and
// ParseException thrown, while "2,2" passes because equal bounds are allowed. No parts at all, or
// more than two, is a wrong shape and answers false without throwing.
bool check_range(const std::vector<std::string>& parts, const std::string& text,
                 const SourceRange& range, bool zero_allowed) {
  const int line = line_of(range);
  if (parts.size() == 1) {
    closure_bound(parts[0], text, line);
    return true;
  }
  if (parts.size() != 2) {
    compiler_error("Invalid iterator type or range.", line, 0, "", 0);
    return false;
  }
  const std::int32_t left = closure_bound(parts[0], text, line);
  if (!zero_allowed && left < 1) {
    compiler_error("Invalid closure value: left must be > 0. [" + text + "]", line, 0, "", 0);
    throw ParseException();
  }
  if (zero_allowed && left < 0) {
    compiler_error("Invalid closure value: left must be >= 0. [" + text + "]", line, 0, "", 0);
    throw ParseException();
  }
  // An empty right part, as in "2,", means no upper bound. It has to be accepted before the
  // comparison, because closure_bound would refuse the empty text.
  if (parts[1].empty()) return true;
  if (left > closure_bound(parts[1], text, line)) {
    compiler_error("Invalid closure value: left is bigger than the right value. [" + text + "]",
                   line, 0, "", 0);
    throw ParseException();
  }
  return true;
}

namespace {

// The count between `prefix` bytes and the last byte, split at "," with empty parts kept.
std::vector<std::string> count_parts(const std::string& text, std::size_t prefix) {
  if (text.size() <= prefix + 1) return {};
  return string::split_vector(text.substr(prefix, text.size() - prefix - 1), ',', false);
}

}  // namespace

bool check_length_closure_value_location(const SourceRange& range) {
  const std::string text = trimmed(text_of(range));
  // Seven is the length of "length(", so "length(2,8)" leaves "2,8" for the split. Zero is not
  // allowed here: a left bound of 0 in a pair is refused.
  return check_range(count_parts(text, 7), text, range, false);
}

bool check_closure_value_location(const SourceRange& range) {
  const std::string text = trimmed(text_of(range));
  if (text == "+" || text == "*" || text == "?") return true;
  // The answer is dropped on purpose of the contract: a wrong shape is reported and the production
  // still matches. A bound that check_range refuses still leaves this function as ParseException.
  check_range(count_parts(text, 1), text, range, true);
  return true;
}

bool check_repetition_count(const SourceRange& range) {
  const std::string count = text_of(range);
  // Each part must be an integer by itself, so the empty part after the comma in "2," is refused
  // here, unlike in check_range. The order of the two bounds is not compared.
  for (const auto& part : string::split_vector(count, ',', false)) {
    if (!as_int32(part)) {
      // The count stands right after its "{".
      refuse_count("{" + count + "}", line_of(range), column_of(range) - 1);
    }
  }
  return true;
}

std::string check_closure_value(std::string& closure) {
  closure = trimmed(closure);
  return closure;
}

std::string quote_literal_text(const std::string& text) {
  std::string quoted;
  // Twice the length covers the worst case, where every character needs a backslash. For example
  // "a.b" becomes "a\.b"; bytes of multi-byte characters are not in the set and pass unchanged.
  quoted.reserve(text.size() * 2);
  for (const char c : text) {
    if (entry_escapes().count(c) != 0) quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted;
}

std::string hex_to_string(const std::string& digits) {
  std::istringstream in(digits);
  std::uint32_t cp = 0;
  in >> std::hex >> cp;
  // A surrogate is no character. The escape stays as written, so that the clean-up of the entry
  // that holds it, which knows where the entry stands, reports it.
  if (cp >= 0xD800 && cp <= 0xDFFF) return "\\u" + digits;
  // For example "00E9" reads as 0xE9 and becomes the two UTF-8 bytes C3 A9.
  return string::from_uint(static_cast<unsigned>(cp));
}

std::string check_character_class(const std::string& text) {
  if (text.size() > 5 && text.compare(0, 15, "[:range(:range(") == 0) {
    compiler_error("Deprecated character class format, use square bracket, ex [A-Za-z#]", 0, 0, "",
                   0);
    return none_class;
  }
  if (text.size() > 5) {
    // Drops "[:" and ":]": the 14 bytes of "[:range(a-z):]" leave the 10 of "range(a-z)". The
    // pointers below then skip the six bytes of "range(" and the closing bracket, which leaves
    // "a-z" to decode.
    const std::string inner = text.substr(2, text.size() - 4);
    if (inner.size() >= 7 && inner.compare(0, 6, "range(") == 0 && inner.back() == ')') {
      const char* first = inner.data() + 6;
      const char* last = inner.data() + inner.size() - 1;
      string::unicode::ErrorCode report;
      std::string body;
      try {
        body = string::unicode::detail::decode(first, last, entry_escapes(), &report);
      } catch (...) {
        // A failed decode is turned into a non-zero code so that it takes the same rejection path
        // as a range whose decoding merely reported a problem. Only a code of 0 yields the "[:#"
        // form.
        report.code = 1;
        report.message += failed_escape_message("range");
      }
      if (report.code == 0) return "[:#" + body + "#:]";
      compiler_error("Invalid character class format." + report.message, 0, 0, "", 0);
      return none_class;
    }
    // The name must match a listed property exactly, case included, and the class is then returned
    // with its brackets. Texts of five bytes or fewer skip this test and end in the error below.
    if (possible_character_properties().count(inner) != 0) return text;
  }
  std::string message = "Invalid character property" + text + "\n";
  for (const auto& name : possible_character_properties()) message += name + ",";
  message += " or range ex: 'range(a-zA-Z0123)'";
  compiler_error(std::move(message), 0, 0, "", 0);
  return none_class;
}

bool cleanup_location_token_entry(const SourceRange& range, std::string& value) {
  const std::string written = text_of(range);
  const int line = line_of(range);
  string::unicode::ErrorCode report;
  refuse_nul_or_end_parse(range, value, token_entry_escapes());
  // The column is handed over as a lambda, so it is counted only if an escape fails; an entry that
  // cleans up without a report never pays for the walk back to the line start.
  clean_or_end_parse(value, token_entry_escapes(), report, trimmed(written), line,
                     [&range] { return column_of(range); });
  refuse_nul_after_cleanup(range, value);
  if (report.code != 0) {
    compiler_warning(report.message + " in '" + trimmed(written) + "'", line, column_of(range),
                     dropped_escape_warning);
  }
  return true;
}

bool cleanup_location_lexicon_entry(const SourceRange& range, std::string& value) {
  const std::string written = text_of(range);
  const int line = line_of(range);
  string::unicode::ErrorCode report;
  refuse_nul_or_end_parse(range, value, canonical_escapes());
  // Unlike the token clean-up, this one reports at column 0 and does not keep a backslash before
  // "=", which is missing from canonical_escapes.
  clean_escapes_or_end_parse(value, canonical_escapes(), report, trimmed(written), line, 0);
  refuse_nul_after_cleanup(range, value);
  if (report.code != 0) {
    compiler_warning(report.message + " in '" + trimmed(written) + "'", line, 0,
                     dropped_escape_warning);
  }
  return true;
}

bool check_lexicon_entry(const SourceRange& range, std::string& value) {
  if (range.empty()) return true;
  // Saved before the clean-up changes `value`, so the messages can quote the entry as the grammar
  // delivered it.
  const std::string as_parsed = value;
  const int line = line_of(range);
  string::unicode::ErrorCode report;
  refuse_nul_or_end_parse(range, value, entry_escapes());
  clean_escapes_or_end_parse(value, entry_escapes(), report, trimmed(as_parsed), line, 0);
  refuse_nul_after_cleanup(range, value);
  // Runs after the escapes are resolved and before the carriage-return check, so that check sees
  // the rewritten text. The rewriting also takes place when a dropped escape is about to be warned
  // about.
  if (!use_raw_lexicon_entries()) replace_special_entries(value, static_cast<std::uint64_t>(line));
  if (report.code != 0) {
    compiler_warning(report.message + " in '" + trimmed(as_parsed) + "'", line, 0, 0);
    return true;
  }
  check_lexicon_carriage_return(range, value);
  return true;
}

std::string check_pos(const std::string& name) {
  if (is_valid_pos(name)) return name;
  std::string message = "Invalid POS : " + name + "\nlist of valid POS's\n";
  for (const auto& entry : language::pos_table::data()) message += "  " + entry.first + "\n";
  // Only the name is passed in, with no source range, so the error carries -1 in place of a line.
  compiler_error(std::move(message), -1, 0, "", 0);
  return {};
}

}  // namespace action
}  // namespace tir::compiler::parser

// The rule-based splitter's character classes and small walks over UTF-8 text, for its own
// files. ASCII is answered from a table so that the scan asks ICU only beyond it (the unit tests
// compare the table with ICU). The walks decode with utfcpp and throw its errors.
#pragma once

#include <unicode/uchar.h>

#include <cstddef>
#include <cstdint>

#include "foundation/string_utils.h"
#include "foundation/utf8.h"

namespace tir::splitter_detail {

enum AsciiBit : std::uint16_t {
  kWhite = 1,  // tir::string::is_whitespace
  kSpace = 2,  // u_isspace
  kPunct = 4,  // u_ispunct
  kUpper = 8,
  kLower = 16,
  kDigit = 32,
  kAlpha = 64,
  kAlnum = 128,
};

struct AsciiTable {
  std::uint16_t bits[128];
};

constexpr AsciiTable make_ascii_table() {
  AsciiTable t{};
  for (int c = 0; c < 128; ++c) {
    std::uint16_t bits = 0;
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20)) bits |= kWhite | kSpace;
    if (c >= 'A' && c <= 'Z') bits |= kUpper | kAlpha | kAlnum;
    if (c >= 'a' && c <= 'z') bits |= kLower | kAlpha | kAlnum;
    if (c >= '0' && c <= '9') bits |= kDigit | kAlnum;
    for (const char* p = "!\"#%&'()*,-./:;?@[\\]_{}"; *p != '\0'; ++p) {
      if (*p == c) bits |= kPunct;
    }
    t.bits[c] = bits;
  }
  return t;
}

inline constexpr AsciiTable kAscii = make_ascii_table();

inline bool ascii_has(unsigned c, std::uint16_t bit) { return (kAscii.bits[c] & bit) != 0; }

inline bool is_white(unsigned c) {
  return c < 0x80 ? ascii_has(c, kWhite) : string::is_whitespace(c);
}

// ASCII from the table, the rest from ICU's test.
template <std::uint16_t Bit, UBool (*IcuTest)(UChar32)>
inline bool in_class(unsigned c) {
  return c < 0x80 ? ascii_has(c, Bit) : IcuTest(static_cast<UChar32>(c)) != 0;
}

inline bool is_icu_space(unsigned c) { return in_class<kSpace, u_isspace>(c); }
inline bool is_punct(unsigned c) { return in_class<kPunct, u_ispunct>(c); }
inline bool is_upper(unsigned c) { return in_class<kUpper, u_isupper>(c); }
inline bool is_lower(unsigned c) { return in_class<kLower, u_islower>(c); }
inline bool is_digit(unsigned c) { return in_class<kDigit, u_isdigit>(c); }
inline bool is_alpha(unsigned c) { return in_class<kAlpha, u_isalpha>(c); }
inline bool is_alnum(unsigned c) { return in_class<kAlnum, u_isalnum>(c); }

// A single byte that is white space by itself (a byte of a multi-byte sequence never is).
inline bool ascii_white_byte(char b) {
  const auto u = static_cast<unsigned char>(b);
  return u < 0x80 && ascii_has(u, kWhite);
}

inline bool is_line_break(unsigned c) { return c == '\n' || c == '\r'; }
inline bool is_blank(unsigned c) { return c == ' ' || c == '\t'; }
// The same tests on a byte, which may be part of a multi-byte sequence.
inline bool is_line_break_byte(char b) { return b == '\n' || b == '\r'; }
inline bool is_blank_byte(char b) { return b == ' ' || b == '\t'; }
// Just past the line break that starts at p, which is a line feed or carriage return before
// `end`: a carriage return and line feed are one break, as each alone is.
inline const char* past_line_break(const char* p, const char* end) {
  return p[0] == '\r' && p + 1 < end && p[1] == '\n' ? p + 2 : p + 1;
}

inline bool is_opening_quote(unsigned c) {
  return c == '"' || c == '\'' || c == 0x2018 || c == 0x201C || c == 0x00AB;
}

inline unsigned decode(const char* p, const char* end) { return string::unicode::next(p, end); }

// Start of the code point before p, never before `begin`.
inline const char* back_one(const char* p, const char* begin) {
  if (p <= begin) return begin;
  --p;
  while (p > begin && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
  return p;
}

// The first position from p whose code point fails `keep`, or end.
template <typename Predicate>
const char* skip_while(const char* p, const char* end, Predicate keep) {
  while (p < end) {
    const char* at = p;
    if (!keep(string::unicode::next(p, end))) return at;
  }
  return end;
}

// The first code point after p that is not white space; `line_feed` tells whether a line feed
// was passed on the way.
const char* next_non_white(const char* p, const char* end, bool& line_feed);

// Whether [first, last) holds '@' or '/'.
bool has_internet_sym_between(const char* first, const char* last);

// Code points in [from, to) (bytes that begin one).
std::ptrdiff_t code_points(const char* from, const char* to);

// Code points of [from, to) without its trailing white space; 0 for a line of white space.
std::ptrdiff_t trimmed_line_length(const char* from, const char* to);

}  // namespace tir::splitter_detail

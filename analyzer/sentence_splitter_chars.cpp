// The splitter's character tests, public and private.
#include "analyzer/sentence_splitter_chars.h"

#include <cstdint>
#include <cstring>

#include "analyzer/sentence_splitter.h"

namespace tir {

namespace splitter_detail {

const char* next_non_white(const char* p, const char* end, bool& line_feed) {
  line_feed = false;
  while (p < end) {
    const char* at = p;
    const unsigned c = string::unicode::next(p, end);
    if (!is_white(c)) return at;
    if (c == '\n') line_feed = true;
  }
  return end;
}

bool has_internet_sym_between(const char* first, const char* last) {
  for (const char* p = first; p < last; ++p) {
    if (*p == '@' || *p == '/') return true;
  }
  return false;
}

std::ptrdiff_t code_points(const char* from, const char* to) {
  if (to <= from) return 0;
  // Every byte but a continuation byte (10xxxxxx) begins a code point. Eight bytes at a time: a
  // byte's bit 6, shifted onto its bit 7, clears the high bit of each byte that is no
  // continuation. The marks, moved down to one a byte, are summed into the top byte by one
  // multiplication: a count of set bits is a library call on targets without the instruction
  // (the default x86-64 one), and this runs for every line the splitter measures.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  std::ptrdiff_t count = to - from;
  const char* p = from;
  for (; to - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t marks = (word & ~(word << 1) & kHighBits) >> 7;
    count -= static_cast<std::ptrdiff_t>((marks * kOnes) >> 56);
  }
  for (; p < to; ++p) {
    if ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) --count;
  }
  return count;
}

std::ptrdiff_t trimmed_line_length(const char* from, const char* to) {
  while (to > from && ascii_white_byte(to[-1])) --to;
  if (skip_while(from, to, is_white) == to) return 0;
  return code_points(from, to);
}

}  // namespace splitter_detail

using namespace splitter_detail;

bool has_internet_sym(unsigned int c) { return c == '@' || c == '/'; }
bool has_dots(unsigned int c) { return c == '.'; }
bool abbrev_end(unsigned int c) { return c == '.' || c == '@' || c == '/' || is_alnum(c); }
bool abbrev_allowed_abbrev(unsigned int c) {
  return is_lower(c) || is_upper(c) || is_digit(c) || c == '-' || c == '.' || c == '/' ||
         c == ':' || c == '@';
}
bool abbrev_begin(unsigned int c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }
bool is_ellipsis(unsigned int c) { return c == 0x2026; }
bool is_bullet_point(unsigned int c) { return c == '*' || c == '+' || c == '-'; }
bool is_closing_mark(unsigned int c) {
  return c == ')' || c == ']' || c == '}' || c == '"' || c == '\'' || c == 0x2019 || c == 0x201D ||
         c == 0x00BB;
}
bool end_of_sentence(unsigned int c) { return c == '!' || c == '.' || c == '?' || c == 0x2026; }
bool end_of_sentence_QE(unsigned int c) { return c == '!' || c == '?'; }
bool end_of_sentence_crfl(unsigned int c, bool flag) { return c == '.' && flag; }
bool token_delimiter(unsigned int c) {
  return is_icu_space(c) || is_punct(c) || c == '!' || c == 0x00A1 || c == 0x00BF;
}
bool header_end(unsigned int c) {
  if (c == ')') return true;
  if (is_icu_space(c)) return false;
  return !is_punct(c);
}

}  // namespace tir

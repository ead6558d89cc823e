// The splitter's cut decisions: after end marks, inside runs with full stops, at the end of a
// header line, and the optional sentence-end rules.
#include "analyzer/sentence_splitter_cuts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "analyzer/sentence_splitter.h"
#include "analyzer/sentence_splitter_chars.h"

namespace tir {

namespace splitter_detail {

const char* in_abbrev_condition(const char* cursor, const char* word_start, const char* run_end,
                                const char* next, const char* end, bool line_feed,
                                const bool* internet_in_run) {
  const unsigned b = string::unicode::prev_char(run_end);
  const unsigned c = next == end ? 0 : decode(next, end);
  if (c == ':' && b == '.') return end;
  if (b == '.' && line_feed) return run_end;
  if (is_digit(b) || b == 0x00B0) return end;
  if (string::is_quote(c)) return end;
  if (end_of_sentence(b)) {
    const bool white_before = is_white(string::unicode::prev_char(next));
    return white_before && string::sentence_begin(c) ? run_end : end;
  }
  const unsigned f = cursor == end ? 0 : decode(cursor, end);
  if (!is_upper(f)) return c == 0x00A1 || c == 0x00BF ? run_end : end;
  const bool internet =
      internet_in_run != nullptr ? *internet_in_run : has_internet_sym_between(word_start, run_end);
  if (internet) return end;
  if (std::memchr(cursor, '.', static_cast<std::size_t>(run_end - cursor)) != nullptr) return end;
  return cursor - 1;  // the full stop itself begins the next sentence
}

// ---- the optional rules -----------------------------------------------------------------------

OptionalRules::OptionalRules(const SentenceEndRules& end_rules)
    : rules(end_rules), mark_rules_(rules.lower_case || rules.closing_marks || rules.brackets) {}

bool OptionalRules::cut_after_end_mark(Cursor& cursor, const char* after, Before before) const {
  if (!mark_rules_) return false;
  const char* const end = cursor.end;
  const char* q = after;
  if (rules.closing_marks) q = skip_while(q, end, is_closing_mark);
  // After an abbreviation only closing marks tell that its full stop ends the sentence too.
  if (q == after && before == Before::abbreviation) return false;
  if (q == end || !is_white(decode(q, end))) return false;
  bool line_feed = false;
  const char* next = next_non_white(q, end, line_feed);
  if (next == end) return false;
  const unsigned c = decode(next, end);
  // A quoted exclamation goes on in lower case ("Welcome!" to him): only a bare end mark
  // ends before one.
  bool begins = rules.lower_case && before == Before::word && q == after && is_lower(c);
  if (rules.brackets && (c == '(' || c == '[')) {
    const char* inside = next + 1;
    const unsigned d = inside == end ? 0 : decode(inside, end);
    begins = begins || is_upper(d) || is_opening_quote(d);
  }
  if (q != after) {
    begins = begins || string::sentence_begin(c) || is_opening_quote(c) || c == '(' || c == '[';
  }
  if (!begins) return false;
  cursor.cut = cursor.pos = q;
  return true;
}

// Just past the last line feed or carriage return before `to`, or `begin`. Eight bytes at a
// time while none of them is either: this runs at every line break of a text under the layout
// rule, over the whole line before it.
static const char* start_of_line(const char* begin, const char* to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const char* p = to;
  while (p - begin >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p - 8, sizeof word);
    // A byte of either is a zero byte of one of these, which sets its high bit below.
    const std::uint64_t lf = word ^ (kOnes * '\n');
    const std::uint64_t cr = word ^ (kOnes * '\r');
    if ((((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighBits) break;
    p -= 8;
  }
  while (p > begin && !is_line_break_byte(p[-1])) --p;
  return p;
}

// The first word of the next line (from `next`) would have fitted on the line within its
// paragraph's width, with a tenth of the width to spare for ragged wrapping.
bool OptionalRules::line_ended_by_writer(Cursor& cursor, const char* line_break, const char* next) {
  const char* const begin = cursor.begin;
  const char* const end = cursor.end;
  if (next == end) return false;
  const char* line = nullptr;
  std::ptrdiff_t length = 0;
  if (!cursor.measured_line(line_break, line, length)) {
    line = start_of_line(begin, line_break);
    length = trimmed_line_length(line, line_break);
  }
  if (length == 0) return false;
  // The next line's first word: its ASCII bytes are a code point each, and only from its first
  // other byte on is it decoded.
  const char* ascii_end = next;
  while (ascii_end < end && static_cast<unsigned char>(*ascii_end) < 0x80 &&
         !ascii_has(static_cast<unsigned char>(*ascii_end), kSpace)) {
    ++ascii_end;
  }
  std::ptrdiff_t word = ascii_end - next;
  if (ascii_end < end && static_cast<unsigned char>(*ascii_end) >= 0x80) {
    const char* word_end = skip_while(ascii_end, end, [](unsigned c) { return !is_icu_space(c); });
    word += code_points(ascii_end, word_end);
  }
  return (length + 1 + word) * 10 <= cursor.paragraph_width(line) * 9;
}

// A line of text ends right before it and was not ended by its writer.
bool OptionalRules::continues_wrapped_line(Cursor& cursor, const char* line_begin) {
  const char* const begin = cursor.begin;
  const char* p = line_begin;
  while (p > begin && is_blank_byte(p[-1])) --p;
  if (p == begin || p[-1] != '\n') return false;
  const char* line_break = p - 1;
  if (line_break > begin && line_break[-1] == '\r') --line_break;
  if (line_break == begin || is_line_break_byte(line_break[-1])) return false;
  return !line_ended_by_writer(cursor, line_break, line_begin);
}

bool OptionalRules::is_initialism(const char* from, const char* to) {
  int letters = 0;
  const char* p = from;
  while (p < to) {
    if (!is_alpha(string::unicode::next(p, to)) || p == to || *p != '.') return false;
    ++p;
    ++letters;
  }
  return letters >= 2;
}

// The word runs up to its first code point that is no letter.
bool OptionalRules::is_sentence_starter(const char* next, const char* end) const {
  if (next == end || rules.sentence_starters == nullptr) return false;
  const char* word_end = skip_while(next, end, is_alpha);
  const std::string_view word(next, static_cast<std::size_t>(word_end - next));
  const std::vector<std::string>& starters = *rules.sentence_starters;
  return std::binary_search(starters.begin(), starters.end(), word,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

// The full stop ends the run [word_start, current) of a plain word: at least two bytes before
// it, a letter or digit right before it, no other full stop in it and no address.
bool OptionalRules::plain_word_before_full_stop(const Cursor& cursor, bool internet) {
  const char* const word = cursor.word_start;
  const char* const full_stop = cursor.current;
  if (internet || full_stop - word < 2) return false;
  if (std::memchr(word, '.', static_cast<std::size_t>(full_stop - word)) != nullptr) return false;
  return is_alnum(string::unicode::prev_char(full_stop));
}

}  // namespace splitter_detail

using namespace splitter_detail;

bool has_crlf_until_next_sentence_condition(const char* from, const char* to) {
  while (from < to) {
    const unsigned c = string::unicode::next(from, to);
    if (!is_white(c)) return false;
    if (c == '\n') return true;
  }
  return false;
}

const char* sentence_begin_condition(const char* end_mark, const char* cursor, const char* next,
                                     const char* end, bool line_feed) {
  const unsigned b = decode(end_mark, end);
  if (cursor == end) return end;
  const unsigned c = next == end ? 0 : decode(next, end);
  if (end_of_sentence_QE(b)) {
    return string::sentence_begin(c) || end_of_sentence_QE(c) ? next : end;
  }
  if (end_of_sentence_crfl(b, line_feed)) return next;
  if (string::is_quote(c)) return end;
  if (b == '.' && cursor == next && is_upper(c)) return end;
  if (!is_white(string::unicode::prev_char(next))) return end;
  return string::sentence_begin(c) ? next : end;
}

const char* in_abbrev_sentence_begin_condition(const char* cursor, const char* word_start,
                                               const char* run_end, const char* next,
                                               const char* end, bool line_feed) {
  return in_abbrev_condition(cursor, word_start, run_end, next, end, line_feed, nullptr);
}

std::pair<bool, const char*> find_end_of_header(const char* from, const char* end) {
  const char* p = from;
  int read = 0;
  while (p < end) {
    const char* at = p;
    const unsigned c = string::unicode::next(p, end);
    ++read;
    if (is_line_break(c)) return {true, at};
    if (c == '.' && read > 6 && p < end) {
      const char* after = p;
      const unsigned following = string::unicode::next(after, end);
      if (following == ' ' || is_line_break(following)) return {true, p};
    }
    if (read >= 101) return {false, end};
  }
  return {true, end};
}

}  // namespace tir

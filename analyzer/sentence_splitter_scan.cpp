// The scan of the rule-based splitter, tir::Analyzer::text_to_annotations_v2: it reads code point
// by code point, and each end mark, line break or other mark it meets decides whether to cut
// there.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "analyzer/analyzer.h"
#include "analyzer/sentence_splitter.h"
#include "analyzer/sentence_splitter_chars.h"
#include "analyzer/sentence_splitter_cursor.h"
#include "analyzer/sentence_splitter_cuts.h"
#include "document/blackboard.h"
#include "tokens/regex_memo.h"

namespace tir {
namespace splitter_detail {
namespace {

bool is_ascii_digit(char b) { return b >= '0' && b <= '9'; }

// Whether each byte is an ASCII letter or digit, by the byte's value: the scan passes most of a
// text's bytes through this test, and a look-up costs less than the range tests.
constexpr std::array<bool, 256> kAsciiAlnumBytes = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[static_cast<std::size_t>(b)] =
        (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  }
  return table;
}();

bool is_ascii_alnum_byte(char b) { return kAsciiAlnumBytes[static_cast<unsigned char>(b)]; }

// The end of the run of `least` to `most` ASCII digits that begins at p and is no longer; null
// when there is none.
const char* digits_after(const char* p, const char* end, int least, int most) {
  int n = 0;
  while (p < end && is_ascii_digit(*p) && n <= most) {
    ++p;
    ++n;
  }
  return n >= least && n <= most ? p : nullptr;
}

// The start of the run of `least` to `most` ASCII digits that ends right before p and is no
// longer; null when there is none.
const char* digits_before(const char* p, const char* begin, int least, int most) {
  int n = 0;
  while (p > begin && is_ascii_digit(p[-1]) && n <= most) {
    --p;
    ++n;
  }
  return n >= least && n <= most ? p : nullptr;
}

// The stamp of a mail header around the colon at `colon` that separates hours and minutes: a date
// of digits and slashes, blanks, the time and maybe "AM" or "PM" ("04/26/2001 07:17 AM",
// "04/25/01 12:42:55"). Returns its begin and end, or nulls.
std::pair<const char*, const char*> mail_stamp(const char* colon, const char* begin,
                                               const char* end) {
  const std::pair<const char*, const char*> none{nullptr, nullptr};
  const char* hours = digits_before(colon, begin, 1, 2);
  if (hours == nullptr || hours == begin || !is_blank_byte(hours[-1])) return none;
  const char* gap = hours;
  while (gap > begin && is_blank_byte(gap[-1])) --gap;
  const char* year = digits_before(gap, begin, 2, 4);
  if (year == nullptr || year - begin < 2 || year[-1] != '/') return none;
  const char* month = digits_before(year - 1, begin, 1, 2);
  if (month == nullptr || month - begin < 2 || month[-1] != '/') return none;
  const char* day = digits_before(month - 1, begin, 1, 2);
  if (day == nullptr || (day != begin && !ascii_white_byte(day[-1]))) return none;
  const char* q = digits_after(colon + 1, end, 2, 2);
  if (q == nullptr) return none;
  if (q < end && *q == ':') {
    q = digits_after(q + 1, end, 2, 2);
    if (q == nullptr) return none;
  }
  const char* r = q;
  while (r < end && is_blank_byte(*r)) ++r;
  if (r != q && end - r >= 2 && (r[0] == 'A' || r[0] == 'P' || r[0] == 'a' || r[0] == 'p') &&
      (r[1] == 'M' || r[1] == 'm') && (end - r == 2 || !is_alnum(decode(r + 2, end)))) {
    q = r + 2;
  }
  return {day, q};
}

// One run of the splitter over one text.
class RuleSplitter {
 public:
  RuleSplitter(Blackboard& bb, const char* text, std::size_t length, int line_breaks,
               bool resolve_hyphen, const SentenceEndRules& rules);

  void run();

 private:
  // What the scan does after a handler: look at the cut, go on without looking, or stop.
  enum class Flow { next, skip_cut, leave };

  // The longest run of bytes without white space that goes on without a cut.
  static constexpr std::ptrdiff_t kLongestRun = 2048;

  Flow handle(unsigned c);
  void pass_letters_and_digits();
  Flow line_break();
  Flow full_stop();
  Flow question();
  Flow closing_parenthesis();
  Flow backtick();
  Flow hash();
  Flow colon();
  Flow other(unsigned c);
  bool mail_header_stamp();
  void closing_formula();
  void cut_after_address(const char* at, const char* from);
  void long_run();
  void field_line_start();
  bool join_hyphenated_word();
  void make_sentence(const char* at);
  void append_span(const char* begin, const char* end, std::uint64_t kind);
  // Whether the whole word matches the expression; the answers for short words are kept per
  // thread (tokens/regex_memo.h).
  bool is_abbreviation(const char* first, const char* last) const;
  bool is_header_prefix(const char* first, const char* last) const;

  Blackboard& bb_;
  Cursor cursor_;
  int lines_ = 0;  // line breaks counted towards the "sentyziser" limit
  bool field_line_ = false;
  bool code_block_ = false;
  bool address_in_word_ = false;        // the word being read holds '@' or "://"
  const char* hyphen_break_ = nullptr;  // the line feed that ends the line of the last joined word
  const int line_breaks_;
  const bool resolve_hyphen_;
  const OptionalRules optional_;
  const SentenceEndRules& rules_ = optional_.rules;
  const Regex* abbreviations_;
  const Regex& header_;
  const std::ptrdiff_t field_limit_;
  const std::ptrdiff_t value_limit_;
};

RuleSplitter::RuleSplitter(Blackboard& bb, const char* text, std::size_t length, int line_breaks,
                           bool resolve_hyphen, const SentenceEndRules& rules)
    : bb_(bb),
      cursor_(text, length),
      line_breaks_(line_breaks),
      resolve_hyphen_(resolve_hyphen),
      optional_(rules),
      abbreviations_(bb.abbreviations.empty() ? nullptr : &bb.abbreviations),
      header_(header_prefix_pattern()),
      field_limit_(max_field_size()),
      value_limit_(max_value_size()) {}

bool RuleSplitter::is_abbreviation(const char* first, const char* last) const {
  thread_local RegexMemo<bool> answers;
  return answers.answer(*abbreviations_,
                        std::string_view(first, static_cast<std::size_t>(last - first)),
                        [&] { return abbreviations_->regex_match(first, last); });
}

bool RuleSplitter::is_header_prefix(const char* first, const char* last) const {
  thread_local RegexMemo<bool> answers;
  return answers.answer(header_, std::string_view(first, static_cast<std::size_t>(last - first)),
                        [&] { return header_.regex_match(first, last); });
}

void RuleSplitter::run() {
  Cursor& c = cursor_;
  c.sentence_start = skip_while(c.begin, c.end, is_white);
  c.pos = c.word_start = c.line_start = c.begin;
  while (c.pos < c.end) {
    if (c.cut == nullptr) pass_letters_and_digits();
    if (c.pos == c.end) break;
    const Flow flow = handle(c.read());
    if (flow == Flow::leave) break;
    if (flow == Flow::skip_cut) continue;
    if (c.cut != nullptr) {
      if (c.pos >= c.end) break;
      make_sentence(c.cut);
    }
  }
  c.finish(bb_);
}

void RuleSplitter::pass_letters_and_digits() {
  // An ASCII letter or digit decides nothing (see other()) until a run without white space
  // reaches the length at which it is cut: the bytes before that one are passed in a loop.
  Cursor& c = cursor_;
  const char* const stop =
      c.end - c.sentence_start > kLongestRun ? c.sentence_start + kLongestRun : c.end;
  const char* p = c.pos;
  while (p < stop && is_ascii_alnum_byte(*p)) ++p;
  if (p != c.pos) {
    c.current = p - 1;
    c.pos = p;
  }
}

RuleSplitter::Flow RuleSplitter::handle(unsigned c) {
  if (c < 0x80) {
    switch (c) {
      case '\n':
      case '\r': {
        cursor_.word_start = cursor_.pos;
        const bool after_address = std::exchange(address_in_word_, false);
        const Flow flow = line_break();
        if (after_address && flow == Flow::next) cut_after_address(cursor_.current, cursor_.pos);
        return flow;
      }
      case '.':
        return full_stop();
      case ')':
        return closing_parenthesis();
      case '?':
      case '!':
        return question();
      case '`':
        return backtick();
      case '#':
        return hash();
      case ':':
        return colon();
      default:
        break;
    }
  } else if (c == 0x00BF || c == 0x00A1) {
    return question();
  }
  if (is_white(c)) {
    cursor_.word_start = cursor_.pos;
    if (std::exchange(address_in_word_, false)) cut_after_address(cursor_.current, cursor_.pos);
    if (cursor_.pos - cursor_.sentence_start > 1024) long_run();
    return Flow::next;
  }
  return other(c);
}

void RuleSplitter::make_sentence(const char* at) {
  cursor_.make_sentence(bb_, at);
  lines_ = 0;
  field_line_ = false;
}

void RuleSplitter::append_span(const char* begin, const char* end, std::uint64_t kind) {
  bb_.sections.push_back(TokenSpan{static_cast<std::uint32_t>(begin - cursor_.begin),
                                   static_cast<std::uint32_t>(end - cursor_.begin), kind});
}

RuleSplitter::Flow RuleSplitter::line_break() {
  Cursor& c = cursor_;
  if (resolve_hyphen_ && join_hyphenated_word()) return Flow::skip_cut;
  const char* previous_line = c.line_start;
  const char* q = past_line_break(c.current, c.end);
  int further_breaks = 0;
  while (q < c.end && is_line_break_byte(*q)) {
    ++further_breaks;
    q = past_line_break(q, c.end);
  }
  c.pos = c.word_start = c.line_start = q;
  const bool counted_out = rules_.line_layout ? field_line_ : lines_ >= line_breaks_;
  if (code_block_ || further_breaks > 0 || counted_out) {
    c.cut = c.current;
    return Flow::next;
  }
  c.pos = skip_while(c.pos, c.end, is_icu_space);
  if (c.pos != c.end && is_bullet_point(static_cast<unsigned char>(*c.pos)) && c.pos + 1 < c.end &&
      c.pos[1] != c.pos[0]) {
    c.cut = c.current;
    return Flow::next;
  }
  if (rules_.line_layout) {
    // A line that ended inside a word was wrapped, however short it looks once joined.
    if (c.current != hyphen_break_ && optional_.line_ended_by_writer(c, c.current, c.pos)) {
      c.cut = c.current;
    }
    return Flow::next;
  }
  // A line with nothing before its break (the text's first) is not counted.
  if (c.current > previous_line) ++lines_;
  return Flow::next;
}

bool RuleSplitter::join_hyphenated_word() {
  Cursor& c = cursor_;
  const char* h = c.white_run_start();
  if (h == c.begin) return false;
  const char* const after_hyphen = h + 1;
  if (*h != '-') {
    // U+2010 HYPHEN, as typesetters (and manual pages) break a word at the line end.
    if (h - c.begin < 2 || std::memcmp(h - 2, "\xE2\x80\x90", 3) != 0) return false;
    h -= 2;
  }
  // Only a word broken at the line end joins: a hyphen after a blank, a digit or another
  // hyphen is a dash of its own. A first part that a cut already gave to a sentence (a header
  // line ends at its line break) stays there: its bytes are tokenized already.
  if (h < c.sentence_start || !is_alpha(decode(back_one(h, c.begin), c.end))) return false;

  const char* q = after_hyphen;
  unsigned x = string::unicode::next(q, c.end);
  for (int read = 1; is_blank(x) && read < 7; ++read) {
    if (q >= c.end) return false;
    x = string::unicode::next(q, c.end);
  }
  if (x == '\r' && q < c.end && *q == '\n') ++q;
  if (q >= c.end) return false;
  const char* candidate_at = q;
  unsigned candidate = string::unicode::next(q, c.end);
  const bool empty_lines = is_line_break(candidate);
  if (empty_lines) {
    // The word may go on after empty lines, three at most.
    q = past_line_break(candidate_at, c.end);
    for (int breaks = 1; q < c.end && is_line_break_byte(*q); ++breaks) {
      if (breaks > 2) return false;
      q = past_line_break(q, c.end);
    }
    if (q >= c.end) return false;
    candidate_at = q;
    candidate = string::unicode::next(q, c.end);
  }
  // An indented line goes on with its first word (manual pages indent their text).
  while (is_blank(candidate) && q < c.end) {
    candidate_at = q;
    candidate = string::unicode::next(q, c.end);
  }
  if (candidate < 'a' || candidate > 'z') return false;

  const char* piece_end = candidate_at;
  while (piece_end < c.end) {
    if (!is_alpha(string::unicode::next(piece_end, c.end))) break;
  }
  // The joined word ends its line, as the first part did, so that the lines keep about their
  // lengths (what the line-layout rule measures) and their count. A piece that ends in a line
  // break of its own keeps that one.
  const bool line_break = !empty_lines && !is_line_break_byte(piece_end[-1]);
  const std::ptrdiff_t break_at = piece_end - 1 - c.begin;
  c.join(h, candidate_at, piece_end, line_break);
  if (line_break) hyphen_break_ = c.begin + break_at;
  return true;
}

void RuleSplitter::long_run() {
  Cursor& c = cursor_;
  const char* line = c.current;
  while (line > c.sentence_start && !is_line_break_byte(line[-1])) --line;
  if (c.pos - line >= 1024) {
    const char* q = c.non_space_run_end(c.pos);
    if (q != c.end) c.pos = q;
    c.cut = c.pos;
  } else {
    c.cut = line;
  }
}

RuleSplitter::Flow RuleSplitter::other(unsigned code_point) {
  Cursor& c = cursor_;
  if (is_punct(code_point) || code_point == ';') {
    if (code_point == '@') address_in_word_ = true;
    if (code_point == ',' && rules_.mail_headers) closing_formula();
    if (code_point == 0x2026) {
      bool line_feed = false;
      const char* next = next_non_white(c.pos, c.end, line_feed);
      if (sentence_begin_condition(c.current, c.pos, next, c.end, line_feed) != c.end) {
        c.cut = c.pos;
      }
    }
    c.word_start = c.pos;
  } else if (c.pos - c.sentence_start > kLongestRun) {
    const char* q = c.non_space_run_end(c.pos);
    if (q != c.end) c.pos = q;
    c.cut = c.pos;
  }
  return Flow::next;
}

RuleSplitter::Flow RuleSplitter::question() {
  Cursor& c = cursor_;
  while (c.pos < c.end) {
    const char* at = c.pos;
    if (!end_of_sentence(string::unicode::next(c.pos, c.end))) {
      c.pos = at;
      break;
    }
    c.current = at;
  }
  bool line_feed = false;
  const char* next = next_non_white(c.pos, c.end, line_feed);
  if (sentence_begin_condition(c.current, c.pos, next, c.end, line_feed) != c.end) {
    c.cut = c.pos;
  } else {
    optional_.cut_after_end_mark(c, c.pos, Before::word);
  }
  c.word_start = c.pos;
  return Flow::next;
}

RuleSplitter::Flow RuleSplitter::full_stop() {
  Cursor& c = cursor_;
  bool internet = false;
  c.word_start = c.abbreviation_run_start(internet);
  c.line_start = skip_while(c.line_start, c.end, abbrev_begin);
  const char* word = c.word_start;
  const char* run_end = skip_while(c.pos, c.end, abbrev_end);
  if (run_end - word <= 1) {
    bool line_feed = false;
    const char* next = next_non_white(c.pos, c.end, line_feed);
    if (in_abbrev_condition(c.pos, word, run_end, next, c.end, line_feed, nullptr) != c.end) {
      c.cut = c.pos;
    } else if (c.current != c.begin) {
      // A full stop after a bracket, a quote or an emoticon.
      optional_.cut_after_end_mark(c, c.pos, Before::word);
    }
    c.word_start = c.pos;
    return Flow::next;
  }
  const bool abbreviation = abbreviations_ != nullptr && is_abbreviation(word, run_end);
  // In laid-out text a number that a wrapped line brings to the line start heads nothing.
  if (word == c.line_start && is_header_prefix(word, run_end) &&
      !(rules_.line_layout && optional_.continues_wrapped_line(c, word))) {
    append_span(word, run_end, abbreviation ? 3 : 2);
    c.cut = word;
    c.pos = c.word_start = run_end;
  } else if (abbreviation) {
    append_span(word, run_end, 1);
    c.pos = run_end;
    if (rules_.closing_marks && run_end != c.end && is_closing_mark(decode(run_end, c.end))) {
      optional_.cut_after_end_mark(c, run_end, Before::abbreviation);
    }
    c.word_start = c.pos;
  } else {
    internet = internet || has_internet_sym_between(c.pos, run_end);
    address_in_word_ = address_in_word_ || internet;
    bool line_feed = false;
    const char* next = next_non_white(run_end, c.end, line_feed);
    const char* at = in_abbrev_condition(c.pos, word, run_end, next, c.end, line_feed, &internet);
    if (at == run_end && rules_.initials && optional_.is_initialism(word, run_end) &&
        !optional_.is_sentence_starter(next, c.end)) {
      at = c.end;
    }
    if (at != c.end) {
      c.cut = at;
      c.pos = run_end;
    } else {
      const bool plain = run_end == c.pos && optional_.plain_word_before_full_stop(c, internet);
      c.pos = run_end;
      if (string::unicode::prev_char(run_end) == '.') {
        optional_.cut_after_end_mark(c, run_end, plain ? Before::word : Before::abbreviation);
      }
    }
    c.word_start = c.pos;
  }
  return Flow::next;
}

RuleSplitter::Flow RuleSplitter::closing_parenthesis() {
  Cursor& c = cursor_;
  if (c.pos == c.end) return Flow::leave;
  const char* after = c.pos;
  const unsigned next = string::unicode::next(after, c.end);
  if (next == '\r' && after < c.end && *after == '\n') ++after;
  if (is_line_break(next) && after < c.end && is_upper(decode(after, c.end))) {
    c.cut = c.pos;
    return Flow::skip_cut;
  }
  if (c.word_start < c.end && is_line_break_byte(*c.word_start)) {
    c.word_start = skip_while(c.word_start, c.end, abbrev_begin);
  }
  if (c.word_start == c.sentence_start && is_header_prefix(c.word_start, c.pos)) {
    const auto header = find_end_of_header(c.word_start, c.end);
    if (header.first && rules_.line_layout && header.second != c.end &&
        is_line_break_byte(*header.second) &&
        !optional_.line_ended_by_writer(c, header.second,
                                        skip_while(header.second, c.end, is_icu_space))) {
      // A list item wrapped over more lines, not a heading: the scan goes on inside it.
      append_span(c.word_start, c.pos, 2);
    } else if (header.first) {
      append_span(c.word_start, c.pos, 2);
      c.word_start = c.pos = header.second;
      c.cut = header.second;
    }
  }
  return Flow::next;
}

RuleSplitter::Flow RuleSplitter::backtick() {
  Cursor& c = cursor_;
  if (c.end - c.pos > 2 && c.pos[0] == '`' && c.pos[1] == '`') {
    code_block_ = !code_block_;
    c.pos += 2;
    return Flow::next;
  }
  return other('`');
}

RuleSplitter::Flow RuleSplitter::hash() {
  Cursor& c = cursor_;
  if (c.current != c.sentence_start) return Flow::next;
  const char* run_end = c.non_space_run_end(c.current);
  // The indentation before the hash, at most three blanks for a heading.
  const char* indent = c.begin;
  if (c.current != c.begin) {
    indent = back_one(c.current, c.begin);
    if (is_blank_byte(*indent)) {
      while (indent > c.begin && is_blank_byte(indent[-1])) --indent;
    }
  }
  if (c.current - indent <= 3 && is_header_prefix(c.current, run_end)) {
    c.pos = run_end;
    const auto header = find_end_of_header(run_end, c.end);
    if (header.first) {
      append_span(c.word_start, run_end, 2);
      c.pos = header.second;
      c.cut = header.second;
    }
  }
  return Flow::next;
}

RuleSplitter::Flow RuleSplitter::colon() {
  Cursor& c = cursor_;
  if (rules_.mail_headers && mail_header_stamp()) return Flow::next;
  if (c.end - c.pos > 1 && c.pos[0] == '/' && c.pos[1] == '/') address_in_word_ = true;
  field_line_start();
  if (c.pos - c.sentence_start > field_limit_) return Flow::skip_cut;
  if (c.pos == c.end) return Flow::leave;
  if (*c.pos == '/') return Flow::next;
  const char* value = c.pos;
  while (value < c.end && is_blank_byte(*value)) ++value;
  if (value == c.end || is_line_break_byte(*value)) return Flow::next;
  // Only a line feed closer than the value limit can make the value short enough.
  const char* search_end = c.end - value > value_limit_ + 1 ? value + value_limit_ + 1 : c.end;
  const void* line_feed = std::memchr(value, '\n', static_cast<std::size_t>(search_end - value));
  if (line_feed == nullptr) return Flow::next;
  const char* next_line = static_cast<const char*>(line_feed) + 1;
  // The value's length with one byte for its line break, a carriage return and line feed too.
  const std::ptrdiff_t value_bytes = next_line - value - (next_line[-2] == '\r' ? 1 : 0);
  if (next_line == c.end || value_bytes >= value_limit_) return Flow::next;
  const char* first = next_line;
  while (first < c.end && is_blank_byte(*first)) ++first;
  if (first == c.end) return Flow::next;
  bool field_follows = is_upper(decode(first, c.end));
  if (!field_follows) {
    for (const char* p = next_line; p < c.end; ++p) {
      if (*p == ':') {
        field_follows = true;
        break;
      }
      if (*p == '\n') break;
    }
  }
  if (field_follows) {
    lines_ = line_breaks_;
    field_line_ = true;
  }
  return Flow::next;
}

// Copied mail runs the lines of its headers together: "Kay Mann 04/26/2001 07:17 AM Will you".
// The stamp is a sentence of its own: after the sender's name or address ("Griffith@ENRON", a
// word inside the sentence that opens in a capital, or one that holds '@', closed by a letter,
// digit, '>' or quote) and before
// a word; a stamp inside a sentence ("sent on 04/26/2001 07:17 AM") ends it only.
bool RuleSplitter::mail_header_stamp() {
  Cursor& c = cursor_;
  const auto stamp = mail_stamp(c.current, c.begin, c.end);
  if (stamp.first == nullptr || stamp.first < c.sentence_start) return false;
  const char* gap = stamp.first;
  while (gap > c.sentence_start && ascii_white_byte(gap[-1])) --gap;
  if (gap > c.sentence_start && gap < stamp.first) {
    const char* word = gap;
    while (word > c.sentence_start && !ascii_white_byte(word[-1])) --word;
    const char last = gap[-1];
    const bool closed = static_cast<unsigned char>(last) >= 0x80 ||
                        is_alnum(static_cast<unsigned char>(last)) || last == '>' || last == '"';
    // (A capitalised word that opens the sentence may be a preposition: "On 04/26/2001 ...".)
    const bool sender = (word > c.sentence_start && is_upper(decode(word, gap))) ||
                        std::memchr(word, '@', static_cast<std::size_t>(gap - word)) != nullptr;
    if (closed && sender) make_sentence(gap);
  }
  c.pos = c.word_start = stamp.second;
  if (stamp.second != c.end && ascii_white_byte(*stamp.second)) {
    bool line_feed = false;
    const char* next = next_non_white(stamp.second, c.end, line_feed);
    if (next != c.end && is_alnum(decode(next, c.end))) c.cut = stamp.second;
  }
  return true;
}

// "Best regards, Ann Smith": the closing formula of a letter ends its sentence before the
// signature. The formula is the whole sentence so far, one to three words, the last one of the
// language's closing words.
void RuleSplitter::closing_formula() {
  Cursor& c = cursor_;
  if (c.cut != nullptr || c.current - c.sentence_start > 40 || rules_.closing_formulas == nullptr ||
      rules_.closing_formulas->empty()) {
    return;
  }
  int words = 0;
  const char* last = c.sentence_start;
  bool in_word = false;
  for (const char* p = c.sentence_start; p < c.current; ++p) {
    const char b = *p;
    if (is_blank_byte(b)) {
      in_word = false;
    } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
      if (!in_word) {
        ++words;
        last = p;
      }
      in_word = true;
    } else {
      return;
    }
  }
  if (words == 0 || words > 3 || !in_word) return;
  std::string word(last, c.current);
  for (char& b : word) b = static_cast<char>(b | 0x20);
  if (!std::binary_search(rules_.closing_formulas->begin(), rules_.closing_formulas->end(), word)) {
    return;
  }
  bool line_feed = false;
  const char* next = next_non_white(c.pos, c.end, line_feed);
  if (next != c.end && next != c.pos && is_upper(decode(next, c.end))) c.cut = c.pos;
}

// A web or mail address ends a sentence before a capital letter or another address: the header
// and signature lines of copied mail ("Email: ann@example.org Groups: ...", "Kevin@example.com
// Our address is"). The changelog trailer's address before its date ("<ann@example.org>  Sat,
// 04 Jun 2022") does not.
void RuleSplitter::cut_after_address(const char* at, const char* from) {
  Cursor& c = cursor_;
  if (!rules_.mail_headers || c.cut != nullptr) return;
  bool line_feed = false;
  const char* next = next_non_white(from, c.end, line_feed);
  if (next == c.end) return;
  const auto starts = [&](const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return static_cast<std::size_t>(c.end - next) >= n && std::memcmp(next, prefix, n) == 0;
  };
  if (!is_upper(decode(next, c.end)) && !starts("http://") && !starts("https://") &&
      !starts("www.")) {
    return;
  }
  const char* word_end = next;
  while (word_end < c.end && !ascii_white_byte(*word_end)) ++word_end;
  const char* after = word_end;
  while (after < c.end && is_blank_byte(*after)) ++after;
  if (word_end[-1] == ',' && after != word_end && after < c.end && is_ascii_digit(*after)) return;
  c.cut = at;
}

// A short "Name: value" line after a line break starts a sentence of its own.
void RuleSplitter::field_line_start() {
  Cursor& c = cursor_;
  if (c.last_start == nullptr || c.pos >= c.end || !ascii_white_byte(*c.pos)) return;
  // q is the nearest line break before the colon (the sentence start when there is none); only
  // one within 29 bytes of the cursor can pass, so the walk goes no further back.
  const char* lowest = c.pos - c.sentence_start > 29 ? c.pos - 29 : c.sentence_start;
  const char* q = nullptr;
  for (const char* p = c.current; p > lowest;) {
    --p;
    if (is_line_break_byte(*p)) {
      q = p;
      break;
    }
  }
  if (q == nullptr) {
    if (lowest != c.sentence_start) return;
    q = c.sentence_start;
  }
  if (q == c.last_start || c.pos - q > 29) return;
  const char* r = q + 1;
  while (r < c.end && is_blank_byte(*r)) ++r;
  if (r != c.end && is_upper(decode(r, c.end))) make_sentence(q + 1);
}

}  // namespace
}  // namespace splitter_detail

void Analyzer::text_to_annotations_v2(Blackboard& bb, const char* text, unsigned long length) {
  check_text_length(length);
  std::string scratch;
  const LineBreakMode mode =
      read_line_break_mode(setting(bb, splitter_keys::sentyziser, "3", scratch));
  const bool resolve_hyphen = !options || options->get_bool(splitter_keys::resolve_hyphen, true);
  if (length == 0) return;
  SentenceEndRules rules =
      read_sentence_end_rules(setting(bb, splitter_keys::sentence_ends, "", scratch));
  if (mode.layout != LineBreakMode::Layout::as_configured) {
    rules.line_layout = mode.layout == LineBreakMode::Layout::on;
  }
  if (rules.initials) {
    rules.sentence_starters =
        shared_word_list(setting(bb, splitter_keys::sentence_starters, "", scratch));
  }
  if (rules.mail_headers) {
    rules.closing_formulas =
        shared_word_list(setting(bb, splitter_keys::closing_formulas, "", scratch));
  }
  splitter_detail::RuleSplitter(bb, text, length, mode.line_breaks, resolve_hyphen, rules).run();
}

}  // namespace tir

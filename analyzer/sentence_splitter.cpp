#include "analyzer/sentence_splitter.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/tokenizer.h"
#include "document/blackboard.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/string_utils.h"
#include "foundation/utf8.h"

namespace tir {

namespace {

// The ICU classes of the ASCII range, so that the scan asks ICU only about characters beyond it
// (the unit tests compare them with ICU).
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

constexpr AsciiTable kAscii = make_ascii_table();

inline bool ascii_has(unsigned c, std::uint16_t bit) { return (kAscii.bits[c] & bit) != 0; }

inline bool is_white(unsigned c) {
  return c < 0x80 ? ascii_has(c, kWhite) : string::is_whitespace(c);
}
inline bool is_icu_space(unsigned c) {
  return c < 0x80 ? ascii_has(c, kSpace) : u_isspace(static_cast<UChar32>(c)) != 0;
}
inline bool is_punct(unsigned c) {
  return c < 0x80 ? ascii_has(c, kPunct) : u_ispunct(static_cast<UChar32>(c)) != 0;
}
inline bool is_upper(unsigned c) {
  return c < 0x80 ? ascii_has(c, kUpper) : u_isupper(static_cast<UChar32>(c)) != 0;
}
inline bool is_lower(unsigned c) {
  return c < 0x80 ? ascii_has(c, kLower) : u_islower(static_cast<UChar32>(c)) != 0;
}
inline bool is_digit(unsigned c) {
  return c < 0x80 ? ascii_has(c, kDigit) : u_isdigit(static_cast<UChar32>(c)) != 0;
}
inline bool is_alpha(unsigned c) {
  return c < 0x80 ? ascii_has(c, kAlpha) : u_isalpha(static_cast<UChar32>(c)) != 0;
}
inline bool is_alnum(unsigned c) {
  return c < 0x80 ? ascii_has(c, kAlnum) : u_isalnum(static_cast<UChar32>(c)) != 0;
}

// A single byte that is white space by itself (a byte of a multi-byte sequence never is).
inline bool ascii_white_byte(char b) {
  const auto u = static_cast<unsigned char>(b);
  return u < 0x80 && ascii_has(u, kWhite);
}

inline bool is_line_break(unsigned c) { return c == '\n' || c == '\r'; }
inline bool is_blank(unsigned c) { return c == ' ' || c == '\t'; }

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

// The cut decision after a full stop inside a run; `internet_in_run` (when known) says whether
// [word_start, run_end) holds '@' or '/'.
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

// Read when the library loads, so the values are those of the process's start.
[[maybe_unused]] const bool limits_read_at_load = (max_field_size(), max_value_size(), true);

// A run of white space found by an earlier advance: [from, to) is white, `to` is not (or the end).
struct WhiteRun {
  const char* from = nullptr;
  const char* to = nullptr;
};

// Where hyphen joining moved bytes of the splitter's copy: each piece [copy_begin, copy_end) of
// the copy holds the caller's bytes from `original` on; every other byte is where it was. Pieces
// are kept in text order and do not overlap.
class MovedPieces {
 public:
  bool empty() const { return pieces_.empty(); }

  // The caller's position of the byte at copy position x.
  std::ptrdiff_t original(std::ptrdiff_t x) const {
    const Piece* piece = find(x);
    return piece != nullptr ? piece->original + (x - piece->copy_begin) : x;
  }

  // The bytes [from, from + length) were copied to `to` (before them); a piece that reached
  // into the overwritten bytes ends where they begin.
  void move(std::ptrdiff_t to, std::ptrdiff_t from, std::ptrdiff_t length) {
    const std::ptrdiff_t source = original(from);
    while (!pieces_.empty() && pieces_.back().copy_end > to) {
      if (pieces_.back().copy_begin >= to) {
        pieces_.pop_back();
      } else {
        pieces_.back().copy_end = to;
      }
    }
    pieces_.push_back(Piece{to, to + length, source});
  }

  // Whether some piece lies in [begin, end).
  bool touches(std::ptrdiff_t begin, std::ptrdiff_t end) const {
    const auto after = std::lower_bound(
        pieces_.begin(), pieces_.end(), end,
        [](const Piece& piece, std::ptrdiff_t at) { return piece.copy_begin < at; });
    return after != pieces_.begin() && std::prev(after)->copy_end > begin;
  }

 private:
  struct Piece {
    std::ptrdiff_t copy_begin;
    std::ptrdiff_t copy_end;
    std::ptrdiff_t original;
  };

  const Piece* find(std::ptrdiff_t x) const {
    const auto after = std::upper_bound(
        pieces_.begin(), pieces_.end(), x,
        [](std::ptrdiff_t at, const Piece& piece) { return at < piece.copy_begin; });
    if (after == pieces_.begin()) return nullptr;
    const Piece& piece = *std::prev(after);
    return x < piece.copy_end ? &piece : nullptr;
  }

  std::vector<Piece> pieces_;
};

// Gives the annotations of a sentence tokenized from the copy the caller's offsets: a begin is
// where its first byte came from, an end just after where its last byte came from, so that a
// joined word spans the hyphen and line break it was made across.
void restore_offsets(Sentence* sentence, const MovedPieces& moved) {
  const auto begin_of = [&](std::int32_t x) {
    return static_cast<std::int32_t>(moved.original(x));
  };
  const auto end_of = [&](std::int32_t x) {
    return x > 0 ? static_cast<std::int32_t>(moved.original(x - 1) + 1) : x;
  };
  const std::int32_t begin = begin_of(sentence->begin);
  sentence->end = end_of(sentence->end);
  sentence->begin = begin;
  for (Annotation* a = sentence->annotations.front(); a != nullptr; a = a->next) {
    if (a->begin < a->end) {
      a->begin = begin_of(a->begin);
      a->end = end_of(a->end);
    } else {
      a->begin = a->end = end_of(a->end);
    }
  }
}

// create_sentence_obj; with `known`, an advance that starts inside the run remembered there
// (many cuts inside one stretch of blank lines, say) ends at once, and a new run is remembered.
void create_sentence(Blackboard& bb, const char*& start, const char*& cut, const char* text_start,
                     const char* text_end, WhiteRun* known, const MovedPieces* moved = nullptr) {
  const char* stop = cut;
  if (cut != text_end && ascii_white_byte(*cut)) {
    // Below `start` the sentence would be empty anyway.
    while (stop > text_start && stop > start && ascii_white_byte(stop[-1])) --stop;
  }
  const auto begin = static_cast<std::int32_t>(start - text_start);
  const auto end = static_cast<std::int32_t>(stop - text_start);
  if (begin < end) {
    auto* sentence = new Sentence(begin, end);
    bb.annotations->push_back(sentence);
    tokenize(bb, text_start + begin, text_start + end);
    if (sentence->annotations.empty()) {
      delete bb.annotations->unlink(sentence);
    } else {
      if (moved != nullptr && moved->touches(begin, end)) restore_offsets(sentence, *moved);
      bb.sentences.emplace_back(static_cast<unsigned int>(sentence->begin), SentenceInfo(sentence));
    }
  }
  if (known != nullptr && known->from != nullptr && known->from <= cut && cut <= known->to) {
    cut = known->to;
  } else {
    const char* from = cut;
    cut = skip_while(cut, text_end, is_white);
    if (known != nullptr) *known = WhiteRun{from, cut};
  }
  start = cut;
}

enum class Flow { next, skip_cut, leave };

// One run of the rule-based splitter over one text. Works on the caller's bytes until a hyphen
// join first has to rewrite some, then on a private copy (every position moves along with it).
class RuleSplitter {
 public:
  RuleSplitter(Blackboard& bb, const char* text, unsigned long length, int line_breaks,
               bool resolve_hyphen, const SentenceEndRules& rules)
      : bb_(bb),
        T(text),
        E(text + length),
        n_(line_breaks),
        resolve_hyphen_(resolve_hyphen),
        rules_(rules),
        starters_(rules_.sentence_starters.begin(), rules_.sentence_starters.end()),
        mark_rules_(rules_.lower_case || rules_.closing_marks || rules_.brackets),
        abbreviations_(bb.abbreviations.empty() ? nullptr : &bb.abbreviations),
        header_(header_prefix_pattern()),
        field_limit_(max_field_size()),
        value_limit_(max_value_size()) {}

  void run() {
    S = skip_while(T, E, is_white);
    P = W = L = T;
    while (P < E) {
      K = P;
      const unsigned c = string::unicode::next(P, E);
      const Flow flow = handle(c);
      if (flow == Flow::leave) break;
      if (flow == Flow::skip_cut) continue;
      if (cut_ != nullptr) {
        if (P >= E) break;
        make_sentence(cut_);
      }
    }
    if (S != E) {
      const char* end = E;
      create_sentence(bb_, S, end, T, E, &white_after_cut_, &moved_);
    }
  }

 private:
  Flow handle(unsigned c) {
    if (c < 0x80) {
      switch (c) {
        case '\n':
        case '\r':
          W = P;
          return line_break();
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
      W = P;
      if (P - S > 1024) long_run();
      return Flow::next;
    }
    return other(c);
  }

  void make_sentence(const char* at) {
    const char* cut = at;
    create_sentence(bb_, S, cut, T, E, &white_after_cut_, &moved_);
    last_start_ = S;
    cut_ = nullptr;
    W = P;
    lines_ = 0;
    field_line_ = false;
  }

  void append_span(const char* begin, const char* end, std::uint64_t kind) {
    bb_.sections.push_back(TokenSpan{static_cast<std::uint32_t>(begin - T),
                                     static_cast<std::uint32_t>(end - T), kind});
  }

  // The end of the run of non-space code points that p lies in. A run without white space is cut
  // every 2048 bytes, and each cut asks for the same end: the run is walked once.
  const char* skip_non_space(const char* p) {
    if (run_from_ != nullptr && run_from_ <= p && p <= run_end_) return run_end_;
    run_from_ = p;
    run_end_ = skip_while(p, E, [](unsigned c) { return !is_icu_space(c); });
    return run_end_;
  }

  Flow line_break() {
    if (resolve_hyphen_ && join_hyphenated_word()) return Flow::skip_cut;
    const char* line_start = L;
    const char* q = P;
    int further_line_feeds = 0;
    while (q < E && (*q == '\n' || *q == '\r')) {
      if (*q == '\n') ++further_line_feeds;
      ++q;
    }
    P = W = L = q;
    const bool counted_out = rules_.line_layout ? field_line_ : lines_ >= n_;
    if (code_block_ || further_line_feeds > 0 || counted_out) {
      cut_ = K;
      return Flow::next;
    }
    P = skip_while(P, E, is_icu_space);
    if (P != E && is_bullet_point(static_cast<unsigned char>(*P)) && P + 1 < E && P[1] != P[0]) {
      cut_ = K;
      return Flow::next;
    }
    if (rules_.line_layout) {
      if (line_ended_by_writer(K, P)) cut_ = K;
      return Flow::next;
    }
    if (q - line_start > 1) ++lines_;
    return Flow::next;
  }

  // Whether the line that ends at `line_break` was ended by its writer rather than wrapped: the
  // first word of the next line (from `next`) would have fitted on it within its paragraph's
  // width, with a tenth of the width to spare for ragged wrapping.
  bool line_ended_by_writer(const char* line_break, const char* next) {
    if (next == E) return false;
    const char* line_start = line_break;
    while (line_start > T && !is_line_break(static_cast<unsigned char>(line_start[-1]))) {
      --line_start;
    }
    const std::ptrdiff_t length = trimmed_line_length(line_start, line_break);
    if (length == 0) return false;
    const char* word_end = skip_while(next, E, [](unsigned c) { return !is_icu_space(c); });
    const std::ptrdiff_t word = code_points(next, word_end);
    return (length + 1 + word) * 10 <= paragraph_width(line_start) * 9;
  }

  // Whether the line that `line_begin` (past its indentation) begins continues a wrapped line:
  // a line of text ends right before it and was not ended by its writer.
  bool continues_wrapped_line(const char* line_begin) {
    const char* p = line_begin;
    while (p > T && is_blank(static_cast<unsigned char>(p[-1]))) --p;
    if (p == T || p[-1] != '\n') return false;
    const char* line_break = p - 1;
    if (line_break > T && line_break[-1] == '\r') --line_break;
    if (line_break == T || is_line_break(static_cast<unsigned char>(line_break[-1]))) return false;
    return !line_ended_by_writer(line_break, line_begin);
  }

  // The widest line, in code points, of the paragraph that goes on from `line_start` to the
  // next line of nothing but white space; a paragraph is measured once.
  std::ptrdiff_t paragraph_width(const char* line_start) {
    const std::ptrdiff_t at = line_start - T;
    if (at >= paragraph_begin_ && at < paragraph_end_) return paragraph_width_;
    // Narrower paragraphs (an address, a signature) are lines set one by one, not wrapped.
    constexpr std::ptrdiff_t kNarrowestWrap = 40;
    std::ptrdiff_t width = kNarrowestWrap;
    const char* p = line_start;
    while (p < E) {
      const void* found = std::memchr(p, '\n', static_cast<std::size_t>(E - p));
      const char* line_end = found != nullptr ? static_cast<const char*>(found) : E;
      const std::ptrdiff_t length = trimmed_line_length(p, line_end);
      if (length == 0) break;
      width = std::max(width, length);
      p = line_end == E ? E : line_end + 1;
    }
    paragraph_begin_ = at;
    paragraph_end_ = std::max(p - T, at + 1);
    paragraph_width_ = width;
    return width;
  }

  // Code points of [from, to) without its trailing white space; 0 for a line of white space.
  static std::ptrdiff_t trimmed_line_length(const char* from, const char* to) {
    while (to > from && ascii_white_byte(to[-1])) --to;
    if (skip_while(from, to, is_white) == to) return 0;
    return code_points(from, to);
  }

  static std::ptrdiff_t code_points(const char* from, const char* to) {
    std::ptrdiff_t count = 0;
    for (const char* p = from; p < to; ++p) {
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++count;
    }
    return count;
  }

  // The start of the white run that ends at K (K included), remembered from the previous line
  // break so that long runs of blank lines are walked once.
  const char* hyphen_candidate() {
    const char* h = K;
    while (h > T && ascii_white_byte(*h)) {
      if (h == white_walk_from_) {
        h = white_walk_result_;
        break;
      }
      --h;
    }
    white_walk_from_ = K;
    white_walk_result_ = h;
    return h;
  }

  bool join_hyphenated_word() {
    const char* h = hyphen_candidate();
    if (h == T || *h != '-') return false;
    // Only a word broken at the line end joins: a hyphen after a blank, a digit or another
    // hyphen is a dash of its own.
    if (!is_alpha(decode(back_one(h, T), E))) return false;

    const char* q = h + 1;
    unsigned x = string::unicode::next(q, E);
    for (int read = 1; is_blank(x) && read < 7; ++read) {
      if (q >= E) return false;
      x = string::unicode::next(q, E);
    }
    if (q >= E) return false;
    const char* candidate_at = q;
    unsigned candidate = string::unicode::next(q, E);
    if (is_line_break(candidate)) {
      int line_feeds = 1;
      while (q < E) {
        const char* at = q;
        const unsigned y = string::unicode::next(q, E);
        candidate_at = at;
        candidate = y;
        if (y == '\n') {
          if (line_feeds > 2) return false;
          ++line_feeds;
        } else if (y != '\r') {
          break;
        }
      }
    }
    if (candidate < 'a' || candidate > 'z') return false;

    const char* piece_end = candidate_at;
    while (piece_end < E) {
      if (!is_alpha(string::unicode::next(piece_end, E))) break;
    }
    const std::ptrdiff_t to = h - T;
    const std::ptrdiff_t from = candidate_at - T;
    const std::ptrdiff_t stop = piece_end - T;
    char* bytes = writable();
    std::memmove(bytes + to, bytes + from, static_cast<std::size_t>(stop - from));
    std::memset(bytes + to + (stop - from), ' ', static_cast<std::size_t>(from - to));
    moved_.move(to, from, stop - from);
    P = T + to;
    // Bytes after h changed: walks remembered over them no longer hold.
    white_walk_from_ = nullptr;
    word_walk_from_ = nullptr;
    run_from_ = run_end_ = nullptr;
    white_after_cut_ = WhiteRun{};
    return true;
  }

  void long_run() {
    const char* line_start = K;
    while (line_start > S && line_start[-1] != '\n' && line_start[-1] != '\r') --line_start;
    if (P - line_start >= 1024) {
      const char* q = skip_non_space(P);
      if (q != E) P = q;
      cut_ = P;
    } else {
      cut_ = line_start;
    }
  }

  Flow other(unsigned c) {
    if (is_punct(c) || c == ';') {
      if (c == 0x2026) {
        bool line_feed = false;
        const char* next = next_non_white(P, E, line_feed);
        if (sentence_begin_condition(K, P, next, E, line_feed) != E) cut_ = P;
      }
      W = P;
    } else if (P - S > 2048) {
      const char* q = skip_non_space(P);
      if (q != E) P = q;
      cut_ = P;
    }
    return Flow::next;
  }

  Flow question() {
    while (P < E) {
      const char* at = P;
      if (!end_of_sentence(string::unicode::next(P, E))) {
        P = at;
        break;
      }
      K = at;
    }
    bool line_feed = false;
    const char* next = next_non_white(P, E, line_feed);
    if (sentence_begin_condition(K, P, next, E, line_feed) != E) {
      cut_ = P;
    } else {
      rule_cut(P, Before::word);
    }
    W = P;
    return Flow::next;
  }

  // What stands before an end mark, for the optional rules.
  enum class Before { word, abbreviation };

  // The optional rules' cut after the end mark (or run of marks) that ends at `after`; sets
  // cut_ and moves P past closing marks that join the sentence. Returns whether it cut.
  bool rule_cut(const char* after, Before before) {
    if (!mark_rules_) return false;
    const char* q = after;
    if (rules_.closing_marks) q = skip_while(q, E, is_closing_mark);
    // After an abbreviation only closing marks tell that its full stop ends the sentence too.
    if (q == after && before == Before::abbreviation) return false;
    if (q == E || !is_white(decode(q, E))) return false;
    bool line_feed = false;
    const char* next = next_non_white(q, E, line_feed);
    if (next == E) return false;
    const unsigned c = decode(next, E);
    // A quoted exclamation goes on in lower case ("Welcome!" to him): only a bare end mark
    // ends before one.
    bool begins = rules_.lower_case && before == Before::word && q == after && is_lower(c);
    if (rules_.brackets && (c == '(' || c == '[')) {
      const char* inside = next + 1;
      const unsigned d = inside == E ? 0 : decode(inside, E);
      begins = begins || is_upper(d) || is_opening_quote(d);
    }
    if (q != after) {
      begins = begins || string::sentence_begin(c) || is_opening_quote(c) || c == '(' || c == '[';
    }
    if (!begins) return false;
    cut_ = P = q;
    return true;
  }

  // Whether [from, to) is two or more letters, each followed by a full stop ("U.S.", "J.M.").
  bool is_initialism(const char* from, const char* to) const {
    int letters = 0;
    const char* p = from;
    while (p < to) {
      if (!is_alpha(string::unicode::next(p, to)) || p == to || *p != '.') return false;
      ++p;
      ++letters;
    }
    return letters >= 2;
  }

  // Whether the word at `next` (up to its first code point that is no letter) is one of the
  // language's sentence starters.
  bool is_sentence_starter(const char* next) const {
    if (next == E || starters_.empty()) return false;
    const char* end = skip_while(next, E, is_alpha);
    const std::string_view word(next, static_cast<std::size_t>(end - next));
    return std::binary_search(starters_.begin(), starters_.end(), word);
  }

  // A full stop at K that ends the run [W, P) of a plain word: at least two bytes before it, a
  // letter or digit right before it, no other full stop in it and no address.
  bool plain_word_before_full_stop(bool internet) const {
    if (internet || K - W < 2) return false;
    if (std::memchr(W, '.', static_cast<std::size_t>(K - W)) != nullptr) return false;
    return is_alnum(string::unicode::prev_char(K));
  }

  // The start of the run of abbreviation characters that ends with the full stop at K, and
  // whether the run holds '@' or '/'. A run already walked from an earlier full stop is not
  // walked again.
  const char* word_start(bool& internet) {
    internet = false;
    const char* w = K;
    while (w != T) {
      if (w == word_walk_from_) {
        internet = internet || word_walk_internet_;
        w = word_walk_result_;
        break;
      }
      const char* before = back_one(w, T);
      if (before == T) {
        // The first code point of the text joins the run untested.
        internet = internet || has_internet_sym(decode(T, E));
        w = T;
        break;
      }
      const unsigned c = decode(before, E);
      if (!abbrev_allowed_abbrev(c)) break;
      internet = internet || has_internet_sym(c);
      w = before;
    }
    word_walk_from_ = K;
    word_walk_result_ = w;
    word_walk_internet_ = internet;
    return w;
  }

  Flow full_stop() {
    bool internet = false;
    W = word_start(internet);
    L = skip_while(L, E, abbrev_begin);
    const char* R = skip_while(P, E, abbrev_end);
    if (R - W <= 1) {
      bool line_feed = false;
      const char* next = next_non_white(P, E, line_feed);
      if (in_abbrev_condition(P, W, R, next, E, line_feed, nullptr) != E) {
        cut_ = P;
      } else if (K != T) {
        // A full stop after a bracket, a quote or an emoticon.
        rule_cut(P, Before::word);
      }
      W = P;
      return Flow::next;
    }
    const bool abbreviation = abbreviations_ != nullptr && abbreviations_->regex_match(W, R);
    // In laid-out text a number that a wrapped line brings to the line start heads nothing.
    if (W == L && header_.regex_match(W, R) && !(rules_.line_layout && continues_wrapped_line(W))) {
      append_span(W, R, abbreviation ? 3 : 2);
      cut_ = W;
      P = W = R;
    } else if (abbreviation) {
      append_span(W, R, 1);
      P = R;
      if (rules_.closing_marks && R != E && is_closing_mark(decode(R, E))) {
        rule_cut(R, Before::abbreviation);
      }
      W = P;
    } else {
      internet = internet || has_internet_sym_between(P, R);
      bool line_feed = false;
      const char* next = next_non_white(R, E, line_feed);
      const char* at = in_abbrev_condition(P, W, R, next, E, line_feed, &internet);
      if (at == R && rules_.initials && is_initialism(W, R) && !is_sentence_starter(next)) {
        at = E;
      }
      if (at != E) {
        cut_ = at;
        P = R;
      } else {
        const bool plain = R == P && plain_word_before_full_stop(internet);
        P = R;
        if (string::unicode::prev_char(R) == '.') {
          rule_cut(R, plain ? Before::word : Before::abbreviation);
        }
      }
      W = P;
    }
    return Flow::next;
  }

  Flow closing_parenthesis() {
    if (P == E) return Flow::leave;
    const char* after = P;
    const unsigned c = string::unicode::next(after, E);
    if (is_line_break(c) && after < E && is_upper(decode(after, E))) {
      cut_ = P;
      return Flow::skip_cut;
    }
    if (W < E && (*W == '\n' || *W == '\r')) W = skip_while(W, E, abbrev_begin);
    if (W == S && header_.regex_match(W, P)) {
      const auto header = find_end_of_header(W, E);
      if (header.first && rules_.line_layout && header.second != E &&
          is_line_break(static_cast<unsigned char>(*header.second)) &&
          !line_ended_by_writer(header.second, skip_while(header.second, E, is_icu_space))) {
        // A list item wrapped over more lines, not a heading: the scan goes on inside it.
        append_span(W, P, 2);
      } else if (header.first) {
        append_span(W, P, 2);
        W = P = header.second;
        cut_ = header.second;
      }
    }
    return Flow::next;
  }

  Flow backtick() {
    if (E - P > 2 && P[0] == '`' && P[1] == '`') {
      code_block_ = !code_block_;
      P += 2;
      return Flow::next;
    }
    return other('`');
  }

  Flow hash() {
    if (K != S) return Flow::next;
    const char* H = skip_non_space(K);
    const char* B = T;
    if (K != T) {
      B = back_one(K, T);
      if (is_blank(static_cast<unsigned char>(*B))) {
        while (B > T && is_blank(static_cast<unsigned char>(B[-1]))) --B;
      }
    }
    if (K - B <= 3 && header_.regex_match(K, H)) {
      P = H;
      const auto header = find_end_of_header(H, E);
      if (header.first) {
        append_span(W, H, 2);
        P = header.second;
        cut_ = header.second;
      }
    }
    return Flow::next;
  }

  Flow colon() {
    field_line_start();
    if (P - S > field_limit_) return Flow::skip_cut;
    if (P == E) return Flow::leave;
    if (*P == '/') return Flow::next;
    const char* V = P;
    while (V < E && is_blank(static_cast<unsigned char>(*V))) ++V;
    if (V == E || *V == '\n') return Flow::next;
    // Only a line feed closer than the value limit can make the value short enough.
    const char* search_end = E - V > value_limit_ ? V + value_limit_ : E;
    const void* line_feed = std::memchr(V, '\n', static_cast<std::size_t>(search_end - V));
    if (line_feed == nullptr) return Flow::next;
    const char* N = static_cast<const char*>(line_feed) + 1;
    if (N == E || N - V >= value_limit_) return Flow::next;
    const char* F = N;
    while (F < E && is_blank(static_cast<unsigned char>(*F))) ++F;
    if (F == E) return Flow::next;
    bool field_follows = is_upper(decode(F, E));
    if (!field_follows) {
      for (const char* p = N; p < E; ++p) {
        if (*p == ':') {
          field_follows = true;
          break;
        }
        if (*p == '\n') break;
      }
    }
    if (field_follows) {
      lines_ = n_;
      field_line_ = true;
    }
    return Flow::next;
  }

  // A short "Name: value" line after a line break starts a sentence of its own.
  void field_line_start() {
    if (last_start_ == nullptr || P >= E || !ascii_white_byte(*P)) return;
    // q is the nearest line break before the colon (S when there is none); only one within 29
    // bytes of P can pass, so the walk goes no further back.
    const char* lowest = P - S > 29 ? P - 29 : S;
    const char* q = nullptr;
    for (const char* p = K; p > lowest;) {
      --p;
      if (*p == '\n' || *p == '\r') {
        q = p;
        break;
      }
    }
    if (q == nullptr) {
      if (lowest != S) return;
      q = S;
    }
    if (q == last_start_ || P - q > 29) return;
    const char* r = q + 1;
    while (r < E && is_blank(static_cast<unsigned char>(*r))) ++r;
    if (r != E && is_upper(decode(r, E))) make_sentence(q + 1);
  }

  char* writable() {
    if (copy_.empty()) {
      copy_.assign(T, E);
      const char* base = copy_.data();
      const auto move = [this, base](const char*& p) {
        if (p != nullptr) p = base + (p - T);
      };
      for (const char** p : {&P, &K, &S, &W, &L, &cut_, &last_start_}) move(*p);
      E = base + (E - T);
      T = base;
    }
    return copy_.data();
  }

  Blackboard& bb_;
  const char* T;
  const char* E;
  const char* P = nullptr;
  const char* K = nullptr;
  const char* S = nullptr;
  const char* W = nullptr;
  const char* L = nullptr;
  const char* cut_ = nullptr;
  const char* last_start_ = nullptr;
  int lines_ = 0;
  bool field_line_ = false;
  // The paragraph last measured for the line layout rule, as offsets from T (T moves when a
  // hyphen join copies the text).
  std::ptrdiff_t paragraph_begin_ = 0;
  std::ptrdiff_t paragraph_end_ = 0;
  std::ptrdiff_t paragraph_width_ = 0;
  bool code_block_ = false;
  const int n_;
  const bool resolve_hyphen_;
  const SentenceEndRules rules_;
  std::vector<std::string_view> starters_;  // sorted, into rules_.sentence_starters
  const bool mark_rules_;                   // some rule that acts after end marks is on
  const Regex* abbreviations_;
  const Regex& header_;
  const std::ptrdiff_t field_limit_;
  const std::ptrdiff_t value_limit_;
  std::string copy_;
  const char* white_walk_from_ = nullptr;
  const char* white_walk_result_ = nullptr;
  const char* word_walk_from_ = nullptr;
  const char* word_walk_result_ = nullptr;
  bool word_walk_internet_ = false;
  WhiteRun white_after_cut_;
  const char* run_from_ = nullptr;
  const char* run_end_ = nullptr;
  MovedPieces moved_;
};

}  // namespace

int max_field_size() {
  static const int size = system::get_environment_int("VEXLAN_MAX_FIELD_SIZE", 60);
  return size;
}

int max_value_size() {
  static const int size = system::get_environment_int("VEXLAN_MAX_VALUE_SIZE", 80);
  return size;
}

int sentyziser_line_breaks(const std::string& setting) {
  if (setting.empty()) return 3;
  const std::string::size_type comma = setting.find(',');
  const char* p = setting.data();
  const char* end = p + (comma == std::string::npos ? setting.size() : comma);
  // std::stoi's reading, without the locale: leading C white space, a sign, decimal digits.
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  unsigned long long value = 0;  // unsigned: a second sign is not a number
  const auto [stop, error] = std::from_chars(p, end, value);
  if (stop == p) throw std::invalid_argument("stoi");
  const unsigned long long limit = negative ? 1ULL + INT_MAX : INT_MAX;
  if (error == std::errc::result_out_of_range || value > limit) throw std::out_of_range("stoi");
  return negative ? static_cast<int>(-static_cast<long long>(value)) : static_cast<int>(value);
}

SentenceEndRules read_sentence_end_rules(const std::string& setting) {
  static const std::pair<const char*, bool SentenceEndRules::*> kRules[] = {
      {"lower_case", &SentenceEndRules::lower_case},
      {"closing_marks", &SentenceEndRules::closing_marks},
      {"brackets", &SentenceEndRules::brackets},
      {"line_layout", &SentenceEndRules::line_layout},
      {"initials", &SentenceEndRules::initials},
  };
  SentenceEndRules rules;
  for (const std::string& item : string::split_vector(setting, ',', true)) {
    const auto first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::string name = item.substr(first, item.find_last_not_of(" \t") + 1 - first);
    const auto* rule = std::find_if(std::begin(kRules), std::end(kRules),
                                    [&name](const auto& entry) { return name == entry.first; });
    if (rule == std::end(kRules)) {
      std::ostringstream message;
      message << "Unknown sentence end rule: [" << name << "]";
      throw Exception(message);
    }
    rules.*(rule->second) = true;
  }
  return rules;
}

std::vector<std::string> read_sentence_starters(const std::string& setting) {
  std::vector<std::string> words = string::split_vector(setting, " ,\t\n", true);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::string get_header_prefix() {
  return std::string("(:?") + header_prefix_pattern_nr + "|" + header_prefix_pattern_letters + "|" +
         "[XIVxiv]{1,5}[.)]" + "|" + "#{1,6}" + ")";
}

const Regex& header_prefix_pattern() {
  static const Regex pattern = vex_regex(get_header_prefix());
  return pattern;
}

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

void create_sentence_obj(Blackboard& bb, const char*& start, const char*& cut,
                         const char* text_start, const char* text_end) {
  create_sentence(bb, start, cut, text_start, text_end, nullptr);
}

void Analyzer::text_to_annotations_v2(Blackboard& bb, const char* text, unsigned long length) {
  check_text_length(length);
  const int line_breaks = sentyziser_line_breaks(get_sentyziser_option(bb));
  const bool resolve_hyphen = !options || options->get_bool(splitter_keys::resolve_hyphen, true);
  if (length == 0) return;
  SentenceEndRules rules = read_sentence_end_rules(get_sentence_ends_option(bb));
  if (rules.initials) {
    rules.sentence_starters = read_sentence_starters(get_sentence_starters_option(bb));
  }
  RuleSplitter(bb, text, length, line_breaks, resolve_hyphen, rules).run();
}

}  // namespace tir

/*
 * Turns cut positions into tokenized sentences on the blackboard and remembers what the scan has
 * already measured. The cursor reads the caller's text until the first join of a split word; from
 * then on it points into its own copy of the same length, and a sorted list of moved pieces maps
 * offsets in the copy back to the caller's. A sentence is tokenized from the text the cursor then
 * points into, and its offsets are translated if a moved piece overlaps it. Walks and line
 * measurements are kept between calls to spare rescans, so a join has to drop those it makes
 * stale.
 */
#include "analyzer/sentence_splitter_cursor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "analyzer/sentence_splitter.h"
#include "analyzer/sentence_splitter_chars.h"
#include "document/blackboard.h"
#include "tokens/tokenizer.h"

namespace tir {
namespace splitter_detail {

// ---- MovedPieces ------------------------------------------------------------------------------

std::ptrdiff_t MovedPieces::original(std::ptrdiff_t x) const {
  const Piece* piece = find(x);
  return piece != nullptr ? piece->original + (x - piece->copy_begin) : x;
}

void MovedPieces::move(std::ptrdiff_t to, std::ptrdiff_t from, std::ptrdiff_t length) {
  // Must be read before the pieces are trimmed: `from` may lie in a piece that an earlier join
  // moved, and the new piece has to record the caller's offset, not the copy's.
  const std::ptrdiff_t source = original(from);
  // Keeps the pieces sorted and disjoint, which both binary searches rely on. With a piece [10,
  // 20), a move to 15 shortens it to [10, 15); a move to 10 or less removes it.
  while (!pieces_.empty() && pieces_.back().copy_end > to) {
    if (pieces_.back().copy_begin >= to) {
      pieces_.pop_back();
    } else {
      pieces_.back().copy_end = to;
    }
  }
  pieces_.push_back(Piece{to, to + length, source});
}

bool MovedPieces::touches(std::ptrdiff_t begin, std::ptrdiff_t end) const {
  const auto after =
      std::lower_bound(pieces_.begin(), pieces_.end(), end,
                       [](const Piece& piece, std::ptrdiff_t at) { return piece.copy_begin < at; });
  // The last piece that begins before `end` is enough to look at: the pieces are disjoint, so the
  // ones before it end earlier still.
  return after != pieces_.begin() && std::prev(after)->copy_end > begin;
}

const MovedPieces::Piece* MovedPieces::find(std::ptrdiff_t x) const {
  const auto after =
      std::upper_bound(pieces_.begin(), pieces_.end(), x,
                       [](std::ptrdiff_t at, const Piece& piece) { return at < piece.copy_begin; });
  if (after == pieces_.begin()) return nullptr;
  const Piece& piece = *std::prev(after);
  return x < piece.copy_end ? &piece : nullptr;
}

// ---- sentences --------------------------------------------------------------------------------

namespace {

// Gives the annotations of a sentence tokenized from the copy the caller's offsets: a begin is
// where its first byte came from, an end just after where its last byte came from, so that a
// joined word spans the hyphen and line break it was made across.
void restore_offsets(Sentence* sentence, const MovedPieces& moved) {
  const auto begin_of = [&](std::int32_t x) {
    return static_cast<std::int32_t>(moved.original(x));
  };
  const auto end_of = [&](std::int32_t x) {
    // Maps the last byte and adds one, because the offset after a moved piece is not part of it.
    // For "exam-\nple" joined to "example", the piece [4, 7) came from 6: end 7 becomes
    // original(6) + 1 = 9, while original(7) would stay 7, inside "ple".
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

}  // namespace

void create_sentence(Blackboard& bb, const char*& start, const char*& cut, const char* text_start,
                     const char* text_end, WhiteRun* known, const MovedPieces* moved) {
  const char* stop = cut;
  // Only a cut that itself stands on ASCII white space is trimmed back; the test for the end comes
  // first because there is no byte to read there.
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
      destroy(bb.annotations->unlink(sentence));
    } else {
      // The offsets are restored before the sentence is indexed, as the index is keyed by its
      // begin in the caller's text.
      if (moved != nullptr && moved->touches(begin, end)) restore_offsets(sentence, *moved);
      bb.sentences.emplace_back(static_cast<unsigned int>(sentence->begin), SentenceInfo(sentence));
    }
  }
  // Successive cuts may fall in one stretch of white space; a cut inside the remembered run, its
  // end included, jumps straight to that end.
  if (known != nullptr && known->from != nullptr && known->from <= cut && cut <= known->to) {
    cut = known->to;
  } else {
    const char* from = cut;
    cut = skip_while(cut, text_end, is_white);
    if (known != nullptr) *known = WhiteRun{from, cut};
  }
  start = cut;
}

// ---- Cursor -----------------------------------------------------------------------------------

namespace {

// abbrev_allowed_abbrev of an ASCII character: a letter, a digit or one of - . / : @.
bool ascii_abbreviation_char(unsigned c) {
  return ascii_has(c, kAlnum) || c == '-' || c == '.' || c == '/' || c == ':' || c == '@';
}

}  // namespace

void Cursor::make_sentence(Blackboard& bb, const char* at) {
  const char* after = at;
  create_sentence(bb, sentence_start, after, begin, end, &white_after_cut_, &moved_);
  last_start = sentence_start;
  cut = nullptr;
  word_start = pos;
}

void Cursor::finish(Blackboard& bb) {
  if (sentence_start == end) return;
  const char* after = end;
  create_sentence(bb, sentence_start, after, begin, end, &white_after_cut_, &moved_);
}

const char* Cursor::non_space_run_end(const char* p) {
  // Any position in the remembered run has the same end. The end itself counts too, since the run
  // starting there is empty.
  if (run_from_ != nullptr && run_from_ <= p && p <= run_end_) return run_end_;
  run_from_ = p;
  run_end_ = skip_while(p, end, [](unsigned c) { return !is_icu_space(c); });
  return run_end_;
}

// Walks back from `current` to the nearest byte that is not ASCII white space, or to the text's
// first byte. On reaching the start of the previous walk it takes over that result, so a long
// blank stretch is not walked again at each step.
const char* Cursor::white_run_start() {
  const char* h = current;
  while (h > begin && ascii_white_byte(*h)) {
    if (h == white_walk_from_) {
      h = white_walk_result_;
      break;
    }
    --h;
  }
  white_walk_from_ = current;
  white_walk_result_ = h;
  return h;
}

const char* Cursor::abbreviation_run_start(bool& internet) {
  internet = false;
  const char* w = current;
  while (w != begin) {
    if (w == word_walk_from_) {
      internet = internet || word_walk_internet_;
      w = word_walk_result_;
      break;
    }
    // An ASCII byte is a code point of its own, tested from the table; the rest is decoded.
    const auto last = static_cast<unsigned char>(w[-1]);
    const bool ascii = last < 0x80;
    const char* before = ascii ? w - 1 : back_one(w, begin);
    if (before == begin) {
      // The first code point of the text joins the run untested.
      internet = internet || has_internet_sym(decode(begin, end));
      w = begin;
      break;
    }
    const unsigned c = ascii ? last : decode(before, end);
    if (!(ascii ? ascii_abbreviation_char(c) : abbrev_allowed_abbrev(c))) break;
    internet = internet || has_internet_sym(c);
    w = before;
  }
  word_walk_from_ = current;
  word_walk_result_ = w;
  // Kept along with the start, since a later walk that stops at this point does not see the '@' or
  // '/' further back.
  word_walk_internet_ = internet;
  return w;
}

std::ptrdiff_t Cursor::paragraph_width(const char* line) {
  const std::ptrdiff_t at = line - begin;
  // The width is measured from the first line asked about down to the next blank line, and answers
  // for every line in that range.
  if (at >= paragraph_begin_ && at < paragraph_end_) return paragraph_width_;
  // Narrower paragraphs (an address, a signature) are lines set one by one, not wrapped.
  constexpr std::ptrdiff_t kNarrowestWrap = 40;
  std::ptrdiff_t width = kNarrowestWrap;
  line_count_ = next_line_ = 0;
  const char* p = line;
  while (p < end) {
    const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* line_end = found != nullptr ? static_cast<const char*>(found) : end;
    const std::ptrdiff_t length = trimmed_line_length(p, line_end);
    if (line_end != end && line_count_ < lines_.size()) {
      const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(line_end - p));
      // A line with a carriage return other than the one just before its line feed is really
      // several lines, so it is not recorded, though it still counts towards the width.
      if (cr == nullptr || cr == line_end - 1) {
        lines_[line_count_++] = MeasuredLine{p - begin, line_end - begin, length};
      }
    }
    if (length == 0) break;
    width = std::max(width, length);
    p = line_end == end ? end : line_end + 1;
  }
  paragraph_begin_ = at;
  // At least one offset long, so that a blank line asked about again is answered from the stored
  // range.
  paragraph_end_ = std::max(p - begin, at + 1);
  paragraph_width_ = width;
  return width;
}

// Finds the recorded line that ends at `line_break`. In "ab\r\n" the break is the return at 2,
// looked up by its line feed at 3; asking at 3 gives false. On false, `line` and `length` are left
// untouched.
bool Cursor::measured_line(const char* line_break, const char*& line, std::ptrdiff_t& length) {
  std::ptrdiff_t line_feed = line_break - begin;
  if (*line_break == '\r') {
    // A carriage return and line feed end the line at the return.
    if (line_break + 1 == end || line_break[1] != '\n') return false;
    ++line_feed;
  } else if (*line_break != '\n' || (line_break != begin && line_break[-1] == '\r')) {
    return false;
  }
  // The breaks come in text order: the line is mostly the one after the line found last.
  std::size_t i = 0;
  // Resumes after the last hit only if that lies before the wanted break; otherwise the search
  // starts from the first line.
  if (next_line_ > 0 && next_line_ <= line_count_ && lines_[next_line_ - 1].line_feed < line_feed) {
    i = next_line_;
  }
  while (i < line_count_ && lines_[i].line_feed < line_feed) ++i;
  if (i >= line_count_ || lines_[i].line_feed != line_feed) return false;
  next_line_ = i + 1;
  line = begin + lines_[i].begin;
  length = lines_[i].length;
  return true;
}

void Cursor::join(const char* to, const char* from, const char* stop, bool line_break) {
  // Taken as offsets first: writable() may move `begin` to the copy, while `to`, `from` and `stop`
  // keep pointing into the old text.
  const std::ptrdiff_t target = to - begin;
  const std::ptrdiff_t source = from - begin;
  const std::ptrdiff_t length = stop - from;
  char* bytes = writable();
  std::memmove(bytes + target, bytes + source, static_cast<std::size_t>(length));
  // Blanks fill the bytes the move freed, so the text keeps its length and everything from `stop`
  // on its offset. With `line_break` the last of them becomes a line feed, which needs `to` to lie
  // before `from`.
  std::memset(bytes + target + length, ' ', static_cast<std::size_t>(source - target));
  if (line_break) bytes[source + length - 1] = '\n';
  moved_.move(target, source, length);
  pos = begin + target;
  // These hold pointers into the text before the copy, or results for bytes that have just
  // changed. The paragraph's range and width are offsets and counts, and stay.
  white_walk_from_ = nullptr;
  word_walk_from_ = nullptr;
  run_from_ = run_end_ = nullptr;
  white_after_cut_ = WhiteRun{};
  line_count_ = next_line_ = 0;
}

char* Cursor::writable() {
  if (copy_.empty()) {
    copy_.assign(begin, end);
    const char* base = copy_.data();
    const auto move = [this, base](const char*& p) {
      if (p != nullptr) p = base + (p - begin);
    };
    // Each pointer is rebased by its distance from the old `begin`, so `begin` itself must change
    // last. Null pointers stay null.
    for (const char** p :
         {&pos, &current, &sentence_start, &word_start, &line_start, &cut, &last_start}) {
      move(*p);
    }
    end = base + (end - begin);
    begin = base;
  }
  return copy_.data();
}

}  // namespace splitter_detail

void create_sentence_obj(Blackboard& bb, const char*& start, const char*& cut,
                         const char* text_start, const char* text_end) {
  // No white run is passed in, so the white space after the cut is walked afresh on each call.
  splitter_detail::create_sentence(bb, start, cut, text_start, text_end, nullptr);
}

}  // namespace tir

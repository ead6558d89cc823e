// Where the rule-based scan stands in its text, and the walks it remembers. Positions point into
// the caller's text until a hyphen join first rewrites some bytes, then into the cursor's own
// copy; the cursor moves every position it owns along with the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/utf8.h"

namespace tir {

class Blackboard;

namespace splitter_detail {

// Where hyphen joining moved bytes of the splitter's copy: each piece [copy_begin, copy_end) of
// the copy holds the caller's bytes from `original` on; every other byte is where it was. Pieces
// are kept in text order and do not overlap.
class MovedPieces {
 public:
  bool empty() const { return pieces_.empty(); }

  // The caller's position of the byte at copy position x.
  std::ptrdiff_t original(std::ptrdiff_t x) const;

  // The bytes [from, from + length) were copied to `to` (before them); a piece that reached
  // into the overwritten bytes ends where they begin.
  void move(std::ptrdiff_t to, std::ptrdiff_t from, std::ptrdiff_t length);

  // Whether some piece lies in [begin, end).
  bool touches(std::ptrdiff_t begin, std::ptrdiff_t end) const;

 private:
  struct Piece {
    std::ptrdiff_t copy_begin;
    std::ptrdiff_t copy_end;
    std::ptrdiff_t original;
  };

  const Piece* find(std::ptrdiff_t x) const;

  std::vector<Piece> pieces_;
};

// A run of white space found by an earlier advance: [from, to) is white, `to` is not (or the end).
struct WhiteRun {
  const char* from = nullptr;
  const char* to = nullptr;
};

// create_sentence_obj; with `known`, an advance that starts inside the run remembered there
// (many cuts inside one stretch of blank lines, say) ends at once, and a new run is remembered.
// With `moved`, a sentence over moved bytes gets the caller's offsets.
void create_sentence(Blackboard& bb, const char*& start, const char*& cut, const char* text_start,
                     const char* text_end, WhiteRun* known, const MovedPieces* moved = nullptr);

class Cursor {
 public:
  Cursor(const char* text, std::size_t length) : begin(text), end(text + length) {}
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Reads the code point at `pos`, which `current` then points at.
  unsigned read() {
    current = pos;
    return string::unicode::next(pos, end);
  }

  // Makes the sentence [sentence_start, at) and starts the next one past the white space after
  // `at`; the cut is done with.
  void make_sentence(Blackboard& bb, const char* at);
  // Makes the last sentence, from sentence_start to the end.
  void finish(Blackboard& bb);

  // The end of the run of non-space code points that p lies in. A run without white space is cut
  // every 2048 bytes, and each cut asks for the same end: the run is walked once.
  const char* non_space_run_end(const char* p);
  // The start of the white run that ends at `current` (included), remembered from the previous
  // line break so that long runs of blank lines are walked once.
  const char* white_run_start();
  // The start of the run of abbreviation characters that ends with the full stop at `current`,
  // and whether the run holds '@' or '/'. A run already walked from an earlier full stop is not
  // walked again.
  const char* abbreviation_run_start(bool& internet);
  // The widest line, in code points, of the paragraph that goes on from `line` to the next line
  // of nothing but white space; a paragraph is measured once.
  std::ptrdiff_t paragraph_width(const char* line);
  // The line that ends at the line break `line_break` (its start and its length without trailing
  // white space, in code points) as the last measure of a paragraph found it: the line rule asks
  // for it at every line break, and the paragraph's lines were all measured once already. False
  // when that measure did not reach the line, or the line holds a carriage return before its end
  // (the paragraph's lines end at line feeds only).
  bool measured_line(const char* line_break, const char*& line, std::ptrdiff_t& length);

  // Moves [from, stop) to `to` (before it) and blanks the bytes it leaves behind: a word joined
  // across a hyphen and line break. With `line_break` the last blanked byte becomes a line feed,
  // so that the line still ends, after the joined word. The walks remembered over these bytes are
  // forgotten.
  void join(const char* to, const char* from, const char* stop, bool line_break);

  const char* begin;  // the text, the caller's or the copy
  const char* end;
  const char* pos = nullptr;             // the next code point to read
  const char* current = nullptr;         // the code point read last
  const char* sentence_start = nullptr;  // where the next sentence begins
  // Just past the last white space or end mark; for a full stop, the start of its word.
  const char* word_start = nullptr;
  const char* line_start = nullptr;  // past the last line break
  const char* cut = nullptr;         // where the scan decided to cut, null for none yet
  const char* last_start = nullptr;  // the start of the last sentence made by a cut

 private:
  char* writable();

  std::string copy_;
  MovedPieces moved_;
  WhiteRun white_after_cut_;
  const char* white_walk_from_ = nullptr;
  const char* white_walk_result_ = nullptr;
  const char* word_walk_from_ = nullptr;
  const char* word_walk_result_ = nullptr;
  bool word_walk_internet_ = false;
  const char* run_from_ = nullptr;
  const char* run_end_ = nullptr;
  // The paragraph last measured, as offsets from `begin` (which moves when the text is copied).
  std::ptrdiff_t paragraph_begin_ = 0;
  std::ptrdiff_t paragraph_end_ = 0;
  std::ptrdiff_t paragraph_width_ = 0;
  // Its lines that end in a line feed and hold no other carriage return than one right before it,
  // in text order, as offsets: the first lines of a long paragraph (the rest is measured anew).
  // Forgotten when a hyphen join rewrites bytes.
  struct MeasuredLine {
    std::ptrdiff_t begin;
    std::ptrdiff_t line_feed;
    std::ptrdiff_t length;
  };
  std::array<MeasuredLine, 32> lines_;
  std::size_t line_count_ = 0;
  std::size_t next_line_ = 0;  // the one after the line found last
};

}  // namespace splitter_detail
}  // namespace tir

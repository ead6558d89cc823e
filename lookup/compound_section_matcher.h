// Cuts a word into consecutive sections of a compound network: the section walk, the
// depth-first search that chains sections from the beginning of the word to its end, and the
// record of every complete cut (a candidate). A search keeps all its state in the memento the
// caller passes, so searches over one network may run on several threads at once. Every search
// is bounded (levels, passes, candidates; limits below): no word or network makes it run long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>
#include <utf8/checked.h>

#include "core-afst/afst.h"
#include "foundation/inline_logger.h"
#include "lookup/network_walk.h"

namespace tir::afst {

// Limits of one search. A search that reaches one of them ends as the depth limit ends it:
// the candidates recorded so far stay, and the memento says it was cut short.
// Walk passes (see kArcMatcherMaxPasses) summed over all levels of one search.
constexpr long kSectionSearchMaxPasses = 200000;
// Complete cuts recorded at most.
constexpr std::size_t kSectionSearchMaxCandidates = 1000;
// The deepest level any search reaches, whatever max_components says; it also bounds the
// recursion of the search.
constexpr int kSectionSearchMaxLevel = 64;
// Sections one walk reports at most (a position of a real lexicon has a few dozen).
constexpr std::size_t kSectionWalkMaxSections = 256;

// One section: as found by the walk (offsets relative to the walk's start), or as an entry of
// a cut (offsets relative to the beginning of the word).
struct EndOffsetResultPartV2 {
  EndOffsetResultPartV2() = default;
  EndOffsetResultPartV2(std::int64_t start_offset, std::int64_t end_offset, std::string output)
      : start(start_offset), end(end_offset), text(std::move(output)) {}

  // The text before its first '+' (all of it when it has none), and the rest from that '+'
  // (empty without one). Computed from `text` on every call, so that a copied part never
  // holds views into another part's text.
  std::string_view literal() const;
  std::string_view tag() const;

  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string text;
  // 100 for a section read at its position, 50 for one read after a link character.
  std::uint16_t weight = 100;
};

using SectionPath = std::vector<EndOffsetResultPartV2>;

// The state of one search, owned by the caller.
struct ResultsMementoV2 {
  SectionPath path;                     // the sections of the current branch, in word order
  std::vector<SectionPath> candidates;  // every complete cut, in the order found
  long passes = 0;                      // walk passes spent so far
  bool truncated = false;               // a limit above ended the search
};

// Turns every result of a section walk into a part with start 0, the bytes consumed from the
// walk's start as end, and the path's outputs (each but "eps") as text. It takes at most
// kSectionWalkMaxSections sections per walk and then ends the walk: only a network with a
// cycle of non-consuming arcs gives that many, each longer than the one before.
class EndOffsetResultCollectorV2 {
 public:
  explicit EndOffsetResultCollectorV2(SectionPath& results)
      : results_(&results), limit_(results.size() + kSectionWalkMaxSections) {}

  template <class Stack, class Iterator>
  bool add(const Stack& stack, const std::string& output, const Iterator& begin,
           const Iterator& end) {
    if (results_->size() >= limit_) return false;
    std::string text;
    append_path_outputs(text, stack, output);
    results_->emplace_back(0, static_cast<std::int64_t>(end.base() - begin.base()),
                           std::move(text));
    return results_->size() < limit_;
  }

 private:
  SectionPath* results_;
  std::size_t limit_;
};

// A position in UTF-8 text as the section walk steps it: decoding validates (utfcpp's errors),
// with an ASCII fast path.
struct Utf8Cursor {
  const char* pos = nullptr;
  const char* end = nullptr;

  unsigned operator*() const {
    const char* p = pos;
    return tir::string::unicode::next(p, end);
  }
  Utf8Cursor& operator++() {
    tir::string::unicode::next(pos, end);
    return *this;
  }
  const char* base() const { return pos; }
  bool operator==(const Utf8Cursor& other) const { return pos == other.pos; }
  bool operator!=(const Utf8Cursor& other) const { return pos != other.pos; }
};

// The text ends with "+gen" or "+def".
bool has_invalid_tags(const std::string& text);
// The text from its first '+' begins with "+Prefix" / "+Affix" (false without '+').
bool has_prefix_tag(const std::string& text);
bool has_affix_tag(const std::string& text);
// A decimal digit of any script, or '_'.
bool skip_characters(unsigned code_point);
// A cut whose last section ends with "Num-Std" holds only sections ending with "Num-Std" or
// "Conj-Coord"; any other cut is valid.
bool is_valid_compound(const ResultsMementoV2& memento, const EndOffsetResultPartV2& last);

// The walk of one level: every section of `network` that begins at `from` (each prefix of
// [from, to) that reaches a final state), appended to `out` in the order found, at most
// kSectionWalkMaxSections. Returns the passes spent. The AFst form reads label texts from the
// wrapper's tables.
long match_sections(const fst::StdVectorFst& network, const char* from, const char* to,
                    SectionPath& out);
long match_sections(const AFst& network, const char* from, const char* to, SectionPath& out);

// The search steps between sections: NoSkipper goes straight on; NumSkipper steps over runs of
// digits and underscores, recording a digit run as a number section.
struct NoSkipper {};
struct NumSkipper {};

namespace detail {
// The search over [word_begin, word_end) from `current` at level `depth`; `afst` may be null
// (labels then come from the network's symbol tables).
bool match_section_level(ResultsMementoV2& memento, const fst::StdVectorFst& network,
                         const AFst* afst, const char* current, const char* word_begin,
                         const char* word_end, int depth, int max_components, bool skip_numbers);
}  // namespace detail

// One level of the search as a function object. Returns false when a limit ended the whole
// search, true otherwise; on true the memento's path is as it was on entry.
template <class Iterator, class Logger, class Skipper>
struct MatchSectionV2 {
  bool operator()(ResultsMementoV2& memento, const fst::StdVectorFst& network, Iterator current,
                  Iterator word_begin, Iterator word_end, int depth) const {
    return detail::match_section_level(memento, network, nullptr, current.base(), word_begin.base(),
                                       word_end.base(), depth, max_components,
                                       std::is_same_v<Skipper, NumSkipper>);
  }
  bool operator()(ResultsMementoV2& memento, const AFst& network, Iterator current,
                  Iterator word_begin, Iterator word_end, int depth) const {
    return detail::match_section_level(memento, *network.network, &network, current.base(),
                                       word_begin.base(), word_end.base(), depth, max_components,
                                       std::is_same_v<Skipper, NumSkipper>);
  }

  // The deepest level at which a section may still be matched (levels count from 0).
  std::int32_t max_components = 12;
};

namespace utf8_iterator {

using iterator = ::utf8::iterator<const char*>;

// Runs the search over the whole word [word_begin, word_end) from `current` (normally the
// beginning) at level 0; afterwards memento.candidates holds the cuts. The callers use the
// candidates whatever the result says.
bool match_section(ResultsMementoV2& memento, const fst::StdVectorFst& network, iterator current,
                   iterator word_begin, iterator word_end, int max_components);
bool match_section(ResultsMementoV2& memento, const AFst& network, iterator current,
                   iterator word_begin, iterator word_end, int max_components);
// The same, stepping over digit and underscore runs between sections.
bool match_section_skip_numbers(ResultsMementoV2& memento, const fst::StdVectorFst& network,
                                iterator current, iterator word_begin, iterator word_end,
                                int max_components);
bool match_section_skip_numbers(ResultsMementoV2& memento, const AFst& network, iterator current,
                                iterator word_begin, iterator word_end, int max_components);

}  // namespace utf8_iterator

}  // namespace tir::afst

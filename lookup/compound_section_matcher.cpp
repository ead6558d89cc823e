// The compound section search: one walk per level, sections ordered longest first, and a
// depth-first chain of sections until the word is used up.
#include "lookup/compound_section_matcher.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "foundation/string_utils.h"
#include "lookup/lookup_interface.h"

namespace tir::afst {

namespace {

using tir::string::ends_with;

// The end policy accepts a result at any position, so one walk gives the sections that are
// prefixes of the remaining text, not only those that use it up.
template <class Traits>
using SectionWalker =
    BaseMatcher<ArcMatcher<fst::StdArc, Utf8Cursor, std::string, AlwasyTrueEndPolicy,
                           EndOffsetResultCollectorV2, Traits>>;

// Only the first '+' counts: "x+Noun+Prefix" does not begin with "+Prefix". The tag may go on
// after the match, and a text too short for it compares unequal.
bool tag_begins_with(const std::string& text, std::string_view tag) {
  const auto plus = text.find('+');
  return plus != std::string::npos && text.compare(plus, tag.size(), tag) == 0;
}

// Restricted to ASCII so that stepping over the character by one byte lands on a code point
// boundary.
bool is_link_character(const char* position, const char* end) {
  if (position == end) return false;
  const auto byte = static_cast<unsigned char>(*position);
  return byte < 0x80 && link_characters().find(static_cast<char>(byte)) != std::string::npos;
}

// Position of the first '#', or the length of a text without one.
std::size_t first_hash(const std::string& text) {
  const auto hash = text.find('#');
  return hash == std::string::npos ? text.size() : hash;
}

struct Search {
  ResultsMementoV2& memento;
  const fst::StdVectorFst& network;
  // Null when the search runs on a plain network; it selects the match_sections overload in walk.
  const AFst* afst;
  const char* word_begin;
  const char* word_end;
  int max_components;
  bool skip_numbers;

  void walk(const char* from, SectionPath& out) {
    const auto before = out.size();
    const long passes = afst != nullptr ? match_sections(*afst, from, word_end, out)
                                        : match_sections(network, from, word_end, out);
    // A walk costs at least one pass, so each level uses up some of the budget even if the walk
    // reports none.
    memento.passes += std::max(1L, passes);
    // A full walk only marks the result as cut short; the search goes on with the sections it has.
    if (out.size() - before >= kSectionWalkMaxSections) memento.truncated = true;
  }

  // Ends the whole search: the caller's levels return false without touching the path.
  bool stop(bool limit) {
    if (limit) memento.truncated = true;
    // The path is emptied here, so a caller that sees false must return at once: a pop_back after
    // it would act on an empty vector.
    memento.path.clear();
    return false;
  }

  // Records the current path as a cut; false when the candidate limit is reached.
  bool record() {
    // The cut that reaches the limit is itself kept; false only tells the caller to end the
    // search.
    memento.candidates.push_back(memento.path);
    return memento.candidates.size() < kSectionSearchMaxCandidates;
  }

  std::int64_t offset(const char* position) const { return position - word_begin; }

  bool level(const char* current, int depth);
  bool continue_with_numbers(const char* next, int depth);
};

// Tries the sections at `current` depth first, pushing each onto the path, going deeper and
// popping it again. On true the path is as it was on entry; false means the whole search is over.
bool Search::level(const char* current, int depth) {
  if (memento.passes >= kSectionSearchMaxPasses) return stop(true);
  // Exceeding the depth ends the whole search, not just this branch, and does not set `truncated`.
  // With max_components 12, levels 0 to 12 run and entering level 13 stops. Level 0 runs whatever
  // the value.
  if (depth > 0 && depth > max_components) return stop(false);
  if (depth > kSectionSearchMaxLevel) return stop(true);

  SectionPath sections;
  walk(current, sections);
  if (depth == 0) {
    // Applies to the first section only; at deeper levels such sections stay in the search.
    sections.erase(std::remove_if(sections.begin(), sections.end(),
                                  [](const EndOffsetResultPartV2& part) {
                                    return has_invalid_tags(part.text);
                                  }),
                   sections.end());
  } else if (is_link_character(current, word_end)) {
    // An index, because the second walk may reallocate the vector and invalidate iterators.
    const auto direct = sections.size();
    walk(current + 1, sections);
    for (auto it = sections.begin() + static_cast<std::ptrdiff_t>(direct); it != sections.end();
         ++it) {
      // The second walk measured from behind the link character. Shifting by one makes the offsets
      // relative to `current`: a four-byte section becomes start 1, end 5, with the link character
      // outside it, and weight 100 becomes 50.
      it->start = 1;
      it->end += 1;
      it->weight = static_cast<std::uint16_t>(it->weight / 2);
    }
  }
  // A dead end, not a failure: the caller goes on with its next section.
  if (sections.empty()) return true;

  for (auto it = sections.begin(); it != sections.end();) {
    if (has_prefix_tag(it->text)) {
      // Prefix sections may stand only at levels 0 and 1. There they keep their place in the cut
      // but lose their text, as affix sections do at any level.
      if (depth >= 2) {
        it = sections.erase(it);
        continue;
      }
      it->text.clear();
    } else if (has_affix_tag(it->text)) {
      it->text.clear();
    }
    ++it;
  }

  // Stable: sections that compare equal keep the order in which the walk found them.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const EndOffsetResultPartV2& a, const EndOffsetResultPartV2& b) {
                     // Longest first; for equal ends the later first '#' wins, so "abc" (3) comes
                     // before "ab#c" (2). Sections with cleared text give 0 and come last among
                     // equals.
                     if (a.end != b.end) return a.end > b.end;
                     return first_hash(a.text) > first_hash(b.text);
                   });

  unsigned threshold = 0;
  for (auto& section : sections) {
    // An empty section would recurse at the same position without progress. Once a section of
    // weight 100 has been tried, the shorter ones of weight 50 are skipped; a 50 tried first does
    // not block a later 100.
    if (section.end == 0 || section.weight < threshold) continue;
    threshold = section.weight;
    const char* next = current + section.end;
    // Offsets become relative to the word: a section 0 to 5 found at byte 4 is stored as 4 to 9.
    // The text can be moved out because it is not read again here.
    memento.path.emplace_back(section.start + offset(current), offset(next),
                              std::move(section.text));
    if (next == word_end) {
      // An invalid cut is passed over and the search continues; only a full candidate list stops
      // it.
      if (is_valid_compound(memento, memento.path.back()) && !record()) return stop(true);
      memento.path.pop_back();
      continue;
    }
    if (skip_numbers && skip_characters(tir::string::unicode::next_char(next, word_end))) {
      // No pop_back follows, since continue_with_numbers also removes the entry pushed above.
      if (!continue_with_numbers(next, depth)) return false;
      continue;
    }
    if (!level(next, depth + 1)) return false;
    memento.path.pop_back();
  }
  return true;
}

// The cut goes on after a run of digits and underscores that begins at `next`; the entry of
// the section before the run is the path's last.
bool Search::continue_with_numbers(const char* next, int depth) {
  const char* run_end = next;
  while (run_end != word_end) {
    const char* after = run_end;
    // `run_end` advances only after the code point is accepted, so it stops in front of the first
    // character outside the run.
    if (!skip_characters(tir::string::unicode::next(after, word_end))) break;
    run_end = after;
  }
  // The first character alone decides: "12_" becomes a section "12_+Num", while "_12" adds no
  // section.
  const bool underscores = *next == '_';
  std::size_t appended = 1;
  if (!underscores) {
    memento.path.emplace_back(offset(next), offset(run_end), std::string(next, run_end) + "+Num");
    ++appended;
  }
  if (run_end == word_end) {
    if (!record()) return stop(true);
  } else {
    // The preceding section is stretched over the run, so the bytes of the run still belong to an
    // entry of the cut.
    if (underscores) memento.path.back().end = offset(run_end);
    // A number takes no level of its own.
    if (!level(run_end, depth + 1)) return false;
  }
  // Drops the number entry, if there is one, and the section before it.
  memento.path.resize(memento.path.size() - appended);
  return true;
}

}  // namespace

// The view points into `text` and is valid only while that string is unchanged. Without '+', find
// gives npos and substr returns everything.
std::string_view EndOffsetResultPartV2::literal() const {
  const std::string_view view(text);
  return view.substr(0, view.find('+'));
}

std::string_view EndOffsetResultPartV2::tag() const {
  const std::string_view view(text);
  const auto plus = view.find('+');
  return plus == std::string_view::npos ? std::string_view() : view.substr(plus);
}

bool has_invalid_tags(const std::string& text) {
  return ends_with(text, "+gen") || ends_with(text, "+def");
}

bool has_prefix_tag(const std::string& text) { return tag_begins_with(text, "+Prefix"); }

bool has_affix_tag(const std::string& text) { return tag_begins_with(text, "+Affix"); }

bool skip_characters(unsigned code_point) {
  return code_point == '_' || u_isdigit(static_cast<UChar32>(code_point));
}

bool is_valid_compound(const ResultsMementoV2& memento, const EndOffsetResultPartV2& last) {
  if (!ends_with(last.text, "Num-Std")) return true;
  // The path already includes `last`. Entries with cleared text or ending in "+Num" match neither
  // ending, so they make a cut that ends in "Num-Std" invalid.
  return std::all_of(memento.path.begin(), memento.path.end(),
                     [](const EndOffsetResultPartV2& part) {
                       return ends_with(part.text, "Num-Std") || ends_with(part.text, "Conj-Coord");
                     });
}

long match_sections(const fst::StdVectorFst& network, const char* from, const char* to,
                    SectionPath& out) {
  EndOffsetResultCollectorV2 collector(out);
  SectionWalker<DefauldSymbolTraits> walker(network, collector);
  return walker.match(Utf8Cursor{from, to}, Utf8Cursor{to, to});
}

// Dereferences the wrapper's network pointer, which must not be null.
long match_sections(const AFst& network, const char* from, const char* to, SectionPath& out) {
  EndOffsetResultCollectorV2 collector(out);
  SectionWalker<AFstSymbolTraits> walker(*network.network, AFstSymbolTraits(network), collector);
  return walker.match(Utf8Cursor{from, to}, Utf8Cursor{to, to});
}

namespace detail {

bool match_section_level(ResultsMementoV2& memento, const fst::StdVectorFst& network,
                         const AFst* afst, const char* current, const char* word_begin,
                         const char* word_end, int depth, int max_components, bool skip_numbers) {
  // The Search only borrows its arguments; passes, candidates and path accumulate in the memento,
  // so a reused memento starts with its earlier counts already spent.
  Search search{memento, network, afst, word_begin, word_end, max_components, skip_numbers};
  return search.level(current, depth);
}

}  // namespace detail

namespace utf8_iterator {

namespace {

template <class Network>
bool run(ResultsMementoV2& memento, const Network& network, iterator current, iterator word_begin,
         iterator word_end, int max_components, bool skip_numbers) {
  const fst::StdVectorFst* fst_network;
  const AFst* afst = nullptr;
  if constexpr (std::is_same_v<Network, AFst>) {
    fst_network = network.network.get();
    afst = &network;
  } else {
    fst_network = &network;
  }
  // Offsets count from `word_begin`, not from `current`, so a search started inside the word still
  // yields positions in the whole word.
  return detail::match_section_level(memento, *fst_network, afst, current.base(), word_begin.base(),
                                     word_end.base(), 0, max_components, skip_numbers);
}

}  // namespace

bool match_section(ResultsMementoV2& memento, const fst::StdVectorFst& network, iterator current,
                   iterator word_begin, iterator word_end, int max_components) {
  return run(memento, network, current, word_begin, word_end, max_components, false);
}

bool match_section(ResultsMementoV2& memento, const AFst& network, iterator current,
                   iterator word_begin, iterator word_end, int max_components) {
  return run(memento, network, current, word_begin, word_end, max_components, false);
}

bool match_section_skip_numbers(ResultsMementoV2& memento, const fst::StdVectorFst& network,
                                iterator current, iterator word_begin, iterator word_end,
                                int max_components) {
  return run(memento, network, current, word_begin, word_end, max_components, true);
}

bool match_section_skip_numbers(ResultsMementoV2& memento, const AFst& network, iterator current,
                                iterator word_begin, iterator word_end, int max_components) {
  return run(memento, network, current, word_begin, word_end, max_components, true);
}

}  // namespace utf8_iterator

}  // namespace tir::afst

// The lexicon walks over a network's WalkIndex: the whole-word walk of WordLookup::up(word), the
// tag lookup and language identification, and the text walk of WordLookup::up(begin, end,
// end_on_space). They give the results of AFSTArcMatcher and of ArcMatcher with SpaceEndPolicy and
// EndOffsetResultCollector over AFstSymbolTraits, in the same order, with the same limits and the
// same errors, but a step decodes no label text and copies no string: the arcs of the input
// character are found by binary search, the arcs with conventions of their own are merged in by
// their place in the state, and the arcs passed over are counted as the plain walks count them.
// Outputs are held as label slots and turned into text only for a result. Walks only read the
// network.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core-afst/afst.h"
#include "core-afst/walk_index.h"
#include "lookup/network_walk.h"

namespace tir::afst {

namespace indexed {

// The output slot of the start entry, which adds nothing.
constexpr std::uint32_t kNoOutput = 0xFFFFFFFFu;

// One position of a walk: the state's arcs still to try and where the walk stands in the text.
struct Entry {
  const IndexedArc* keyed = nullptr;
  const IndexedArc* keyed_end = nullptr;
  const IndexedArc* special = nullptr;
  const IndexedArc* special_end = nullptr;
  std::int32_t state = -1;
  std::uint32_t output = kNoOutput;
  std::uint32_t tried = 0;  // arcs of the state the plain walk has passed so far
  std::uint32_t arc_count = 0;
  const char* position = nullptr;
  const char* after = nullptr;  // past the character at `position`, once decoded
  std::uint32_t ch = 0;
  bool opened = false;
};

using Stack = boost::container::small_vector<Entry, kStackReserve>;

inline Entry make_entry(const WalkIndex& index, std::int32_t state, const char* position,
                        std::uint32_t output) {
  Entry entry;
  entry.state = state;
  entry.output = output;
  entry.position = position;
  if (index.has_state(state)) {
    const auto arcs = index.state(state);
    entry.arc_count = arcs.arc_count;
    entry.keyed = arcs.keyed;
    entry.keyed_end = arcs.keyed + arcs.keyed_count;
    entry.special = arcs.special;
    entry.special_end = arcs.special + arcs.special_count;
  }
  return entry;
}

// Decodes the character under the entry (unless the text ends there) and narrows its literal
// arcs to those of that character. Raises the UTF-8 library's errors on malformed text, as the
// plain walks do when they first try an arc at that position.
inline void open(Entry& entry, const WalkIndex& index, const char* end) {
  entry.opened = true;
  const bool any_arcs = entry.keyed != entry.keyed_end || entry.special != entry.special_end;
  if (!any_arcs || entry.position == end) {
    entry.keyed_end = entry.keyed;
    return;
  }
  const char* next = entry.position;
  entry.ch = tir::string::unicode::next(next, end);
  entry.after = next;
  if (entry.keyed == entry.keyed_end) return;
  const auto arcs = index.state(entry.state);
  const std::uint32_t* keys_end = arcs.keys + arcs.keyed_count;
  // Most states hold a few literals, where a scan beats the branches of a binary search.
  constexpr std::uint32_t kScanLimit = 8;
  const std::uint32_t* low = arcs.keys;
  if (arcs.keyed_count <= kScanLimit) {
    while (low != keys_end && *low < entry.ch) ++low;
  } else {
    low = std::lower_bound(arcs.keys, keys_end, entry.ch);
  }
  const std::uint32_t* high = low;
  while (high != keys_end && *high == entry.ch) ++high;
  entry.keyed = arcs.keyed + (low - arcs.keys);
  entry.keyed_end = arcs.keyed + (high - arcs.keys);
}

// The next arc of the entry in the network's order, or null when none is left.
inline const IndexedArc* take_next(Entry& entry) {
  const bool has_keyed = entry.keyed != entry.keyed_end;
  const bool has_special = entry.special != entry.special_end;
  if (has_keyed && (!has_special || entry.keyed->position < entry.special->position)) {
    return entry.keyed++;
  }
  if (has_special) return entry.special++;
  return nullptr;
}

// Passes the plain walk makes before it reaches `arc` (that arc's own pass included), or before
// it leaves the entry (the pass that pops it included) when `arc` is null.
inline long passes_to(const Entry& entry, const IndexedArc* arc) {
  const std::uint32_t until = arc != nullptr ? arc->position : entry.arc_count;
  return static_cast<long>(until - entry.tried) + 1;
}

// Opens the entry when first met and takes its next arc in the network's order (null once none
// is left); `passes` receives what the plain walk spends to get there.
inline const IndexedArc* step(Entry& entry, const WalkIndex& index, const char* end, long& passes) {
  if (!entry.opened) open(entry, index, end);
  const IndexedArc* arc = take_next(entry);
  passes = passes_to(entry, arc);
  if (arc != nullptr) entry.tried = arc->position + 1;
  return arc;
}

// Whether a special arc's label takes character `ch` (the walk is not at the end of the text).
inline bool special_consumes(const InputLabel& label, std::uint32_t ch, bool literal_allowed) {
  if (literal_allowed && label.first == ch) return true;
  if (label.kind == InputKind::any) return ch != 0x20;
  if (label.kind == InputKind::char_class) {
    return tir::string::check_character_class(static_cast<int>(ch), label.text);
  }
  return false;
}

// Raises what the plain walks raise when they try a label whose text does not decode.
[[noreturn]] void raise_malformed(const InputLabel& label);
// Raises what the whole-word walk raises for a label id beyond the AFst tables.
[[noreturn]] void raise_outside_tables(std::int64_t id);

// Builds the text of a whole-word result as build_result_text does, from output slots.
void word_result_text(std::string& text, const WalkIndex& index, const Stack& stack,
                      std::uint32_t last, const char* begin, const char* end);

}  // namespace indexed

// The whole-word walk over [begin, end) (AFSTArcMatcher's results, in its order) into
// `collector`, which receives finished texts through add(const std::string&). Returns the work
// units the plain walk would have spent.
template <class Collector>
long walk_word(const AFst& afst, const char* begin, const char* end, Collector& collector) {
  using namespace indexed;
  const WalkIndex& index = afst.walk_index();
  const std::int32_t start = afst.network->Start();
  if (start == fst::kNoStateId) return 0;
  Stack stack;
  std::string text;
  long work = 0;
  auto push = [&](std::int32_t target, const char* position, std::uint32_t output) {
    if (stack.size() >= kAfstMaxDepth) return;
    stack.push_back(make_entry(index, target, position, output));
  };
  auto record = [&](std::uint32_t output) {
    work += static_cast<long>(stack.size());
    word_result_text(text, index, stack, output, begin, end);
    collector.add(text);
  };
  auto checked_output = [&](const IndexedArc& arc) {
    const OutputLabel& output = index.output(arc.output);
    if (output.outside_tables) raise_outside_tables(output.id);
    return arc.output;
  };
  stack.push_back(make_entry(index, start, begin, kNoOutput));
  while (!stack.empty()) {
    Entry& top = stack.back();
    long passes = 0;
    const IndexedArc* arc = step(top, index, end, passes);
    if (work + passes > kAfstMaxPasses) {
      // Where the plain walk stops: one unit past the bound, or past what results brought.
      work = std::max(work + 1, kAfstMaxPasses + 1);
      break;
    }
    work += passes;
    if (arc == nullptr) {
      stack.pop_back();
      continue;
    }
    const char* position = top.position;
    const bool at_end = position == end;
    const std::int32_t target = arc->target;
    const InputLabel& label = index.input(arc->input);
    if (label.outside_tables) raise_outside_tables(label.id);
    if (label.kind == InputKind::literal) {
      // A keyed arc: its character is the one under the entry.
      const std::uint32_t output = checked_output(*arc);
      const char* next = top.after;
      if (next == end && index.is_final(target)) record(output);
      push(target, next, output);
    } else if (label.kind == InputKind::malformed) {
      raise_malformed(label);
    } else if (label.kind == InputKind::epsilon) {
      const std::uint32_t output = checked_output(*arc);
      if (at_end && index.is_final(target)) record(output);
      push(target, position, output);
    } else if (!at_end && special_consumes(label, top.ch, true)) {
      const std::uint32_t output = checked_output(*arc);
      const char* next = top.after;
      if (next == end && index.is_final(target)) record(output);
      push(target, next, output);
    } else if (label.kind == InputKind::marker || label.kind == InputKind::end_marker) {
      const std::uint32_t output = checked_output(*arc);
      if (!index.is_final(target)) {
        push(target, position, output);
      } else if (at_end && label.kind == InputKind::end_marker) {
        record(output);
        push(target, position, output);
      }
    }
  }
  return work;
}

// The text walk of the domain lexicons: every entry that matches from `begin` and stops at
// `end` or before a space, as (byte length, output text) in the order found, at most
// kEndOffsetMaxResults. Returns the passes the plain walk would have made.
long walk_text(const AFst& afst, const char* begin, const char* end,
               std::vector<std::pair<int, std::string>>& results);

// The text walk taken up again where it entered `state` at `position` of [begin, end), having
// output `prefix` and spent `passes` on the way: its further results (lengths from `begin`,
// texts after `prefix`) are appended to `results`, and `passes` counts on. False when the whole
// walk stops there, the results being full or the passes spent.
bool walk_text_from(const AFst& afst, std::int32_t state, const char* begin, const char* position,
                    const char* end, const std::string& prefix, long& passes,
                    std::vector<std::pair<int, std::string>>& results);

// What the text walk over a word does up to the place after the space that follows it, in the
// order it does it, each with the passes spent when it happens: a result before the space, a
// result that ends after the space (kept when the text that follows begins with a space or
// ends), and an entry of a state after the space, whose walk over the following text
// walk_text_from takes up (`text` the outputs so far). With the results of the following
// texts' walks put in place of the entries, and the walk stopped where the results fill or the
// passes run out, they give walk_text's results over the word, the space and any text after.
struct TextWalkEvent {
  enum Kind : std::uint8_t { result, result_if_ends, entry };
  Kind kind;
  long passes;
  std::int32_t state;
  std::string text;
};
// The events of the walk over [begin, end), where the last byte is the space after the word.
// Returns the passes spent by the walk without the entries after the space.
long walk_text_events(const AFst& afst, const char* begin, const char* end,
                      std::vector<TextWalkEvent>& events);

}  // namespace tir::afst

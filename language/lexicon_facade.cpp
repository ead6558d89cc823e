#include "language/lexicon_facade.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core-afst/network_reader.h"
#include "core-afst/serialization.h"
#include "core-afst/walk_index.h"
#include "foundation/attribute_text.h"
#include "foundation/exception.h"
#include "foundation/unicode.h"
#include "lookup/indexed_walk.h"
#include "lookup/network_walk.h"
#include "lookup/word_lookup.h"

namespace tir::core {

namespace {

[[noreturn]] void throw_unreadable() { throw Exception("Could not read data from stream."); }

}  // namespace

LexiconFacade::LexiconFacade(std::shared_ptr<Network> network, const std::string& /*name*/,
                             std::string attribute_text)
    : network(std::move(network)) {
  init(std::move(attribute_text));
}

LexiconFacade::LexiconFacade(std::shared_ptr<sqlite3> database, const std::string& name) {
  // The walks read every label through the tables' texts: refuse a row whose labels they lack.
  auto row =
      afst::serialization::get_fsm_attr(std::move(database), name, afst::LabelRule::in_tables);
  if (!row.second) throw_unreadable();
  network = std::move(row.second);
  init(std::move(row.first));
}

LexiconFacade::~LexiconFacade() = default;

void LexiconFacade::init(std::string attribute_text) {
  if (!network) throw_unreadable();
  lookup = std::make_shared<afst::WordLookup>(network, nullptr);
  index_start();
  index_paths();
  index_words();
  attributes = string2attributes(attribute_text);
  for (const auto& [key, value] : attributes) {
    if (key == "input") {
      input_stream = stream_types().at(value);
      break;
    }
  }
}

// The text walk takes a keyed arc only on its own character, an epsilon arc without reading one,
// a final state gives a result only before a space or the end, and arcs that are never taken
// do nothing: over networks made of those alone the first two steps tell exactly which two-byte
// beginnings can lead to a result. Anything else (a class, a marker, a label that raises, a
// final state before the first character) leaves the texts concerned to the walk.
void LexiconFacade::index_start() {
  const afst::WalkIndex& index = lookup->afst->walk_index();
  const auto start = static_cast<std::int32_t>(network->Start());
  if (!index.has_state(start)) return;
  // States marked with the stamp of the closure being gathered; a budget keeps a network of
  // many long epsilon chains from making the load quadratic (the filter then stays off).
  std::vector<std::uint32_t> stamps(static_cast<std::size_t>(network->NumStates()), 0);
  std::uint32_t stamp = 0;
  long budget = 1L << 24;
  std::vector<std::int32_t> closure;
  std::vector<std::int32_t> pending;
  // The states the walk may stand in at one place of the text after entering `from`; false
  // when one of them has an arc of another kind or the budget is spent.
  const auto gather = [&](std::int32_t from) {
    ++stamp;
    closure.clear();
    pending.assign(1, from);
    while (!pending.empty()) {
      const std::int32_t s = pending.back();
      pending.pop_back();
      if (!index.has_state(s) || stamps[static_cast<std::size_t>(s)] == stamp) continue;
      stamps[static_cast<std::size_t>(s)] = stamp;
      closure.push_back(s);
      const auto arcs = index.state(s);
      for (std::uint32_t i = 0; i < arcs.special_count; ++i) {
        if (--budget < 0) return false;
        const afst::IndexedArc& arc = arcs.special[i];
        const afst::InputKind kind = index.input(arc.input).kind;
        if (kind == afst::InputKind::epsilon) {
          pending.push_back(arc.target);
        } else if (kind != afst::InputKind::never) {
          return false;
        }
      }
    }
    return true;
  };
  const auto set = [](auto& bits, unsigned bit) {
    bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  };
  if (!gather(start)) return;
  for (const std::int32_t s : closure) {
    if (index.is_final(s)) return;
  }
  // The first step's keyed arcs, gathered before `closure` is reused for their targets.
  std::vector<std::pair<std::uint32_t, std::int32_t>> firsts;
  for (const std::int32_t s : closure) {
    const auto arcs = index.state(s);
    for (std::uint32_t i = 0; i < arcs.keyed_count; ++i) {
      if (arcs.keys[i] < 128) firsts.emplace_back(arcs.keys[i], arcs.keyed[i].target);
    }
  }
  for (const auto& [c1, target] : firsts) {
    set(start_first_, c1);
    if (!gather(target)) {
      if (budget < 0) return;
      set(start_end_, c1);
      for (unsigned c2 = 0; c2 < 128; ++c2) set(start_pairs_, c1 * 128u + c2);
      continue;
    }
    for (const std::int32_t s : closure) {
      if (index.is_final(s)) {
        set(start_end_, c1);
        set(start_pairs_, c1 * 128u + ' ');
      }
      const auto arcs = index.state(s);
      for (std::uint32_t k = 0; k < arcs.keyed_count; ++k) {
        if (arcs.keys[k] < 128) set(start_pairs_, c1 * 128u + arcs.keys[k]);
      }
    }
  }
  start_known_ = true;
}

void LexiconFacade::index_paths() {
  const afst::WalkIndex& index = lookup->afst->walk_index();
  const auto states = static_cast<std::int32_t>(network->NumStates());
  plain_states_.assign(static_cast<std::size_t>(states), 0);
  // A state that ends an entry: no arc the walk could take leaves it.
  const auto dead_end = [&index](std::int32_t s) {
    if (!index.has_state(s)) return false;
    const auto arcs = index.state(s);
    return arcs.keyed_count == 0 && arcs.special_count == 0;
  };
  for (std::int32_t s = 0; s < states; ++s) {
    if (!index.has_state(s)) continue;
    const auto arcs = index.state(s);
    bool plain = true;
    for (std::uint32_t i = 0; plain && i < arcs.keyed_count; ++i) {
      plain = (i == 0 || arcs.keys[i] != arcs.keys[i - 1]) &&
              index.input(arcs.keyed[i].input).short_text;
    }
    // The compiler puts an entry's output on an epsilon into a dead end, and sorted labels put
    // such arcs before the characters: the walk ends those entries there before it goes on, so
    // the results keep their order without the stack.
    std::uint32_t first_keyed = arcs.arc_count;
    for (std::uint32_t i = 0; i < arcs.keyed_count; ++i) {
      first_keyed = std::min(first_keyed, arcs.keyed[i].position);
    }
    for (std::uint32_t i = 0; plain && i < arcs.special_count; ++i) {
      const afst::IndexedArc& arc = arcs.special[i];
      plain = index.input(arc.input).kind == afst::InputKind::epsilon && dead_end(arc.target) &&
              arc.position < first_keyed;
    }
    plain_states_[static_cast<std::size_t>(s)] = plain ? 1 : 0;
  }
  const auto start = static_cast<std::int32_t>(network->Start());
  if (index.has_state(start) && start < states && plain_states_[static_cast<std::size_t>(start)]) {
    path_index_ = &index;
    const auto arcs = index.state(start);
    // Keys are sorted and distinct: the ASCII ones come first, at places below 128.
    for (std::uint32_t i = 0; i < arcs.keyed_count && arcs.keys[i] < 128; ++i) {
      start_steps_[arcs.keys[i]] = static_cast<std::uint8_t>(i + 1);
    }
  }
}

// A walk reads no further than the first space of its text and the character after it, but
// for arcs taken from the place after that space: the results of a walk over a stream are
// those of the walk over its first word and one space, with the walks from the states it
// enters after the space (entries holding spaces) taken up over the rest of the stream, which
// the table holds. The words are gathered by following every arc that takes a known ASCII
// character other than the space or none (keyed arcs, literal markers, epsilons and markers),
// and each that may end an entry or reach a space is walked here as the pass would walk it.
// An arc that takes characters of a class or any character, a label that raises, a cycle, or
// more words, bytes or work than the bounds (in proportion to the network) leaves the lexicon
// without the table: its texts are walked.
void LexiconFacade::index_words() {
  const afst::WalkIndex& index = lookup->afst->walk_index();
  const auto states = static_cast<std::int32_t>(network->NumStates());
  const auto start = static_cast<std::int32_t>(network->Start());
  if (!index.has_state(start)) return;
  std::size_t arc_total = 0;
  for (std::int32_t s = 0; s < states; ++s) {
    if (!index.has_state(s)) continue;
    const auto arcs = index.state(s);
    arc_total += arcs.arc_count;
    for (std::uint32_t i = 0; i < arcs.keyed_count; ++i) {
      if (index.input(arcs.keyed[i].input).outside_tables) return;
    }
    for (std::uint32_t i = 0; i < arcs.special_count; ++i) {
      const afst::InputLabel& label = index.input(arcs.special[i].input);
      if (label.outside_tables || label.first == ' ') return;
      switch (label.kind) {
        case afst::InputKind::never:
        case afst::InputKind::epsilon:
        case afst::InputKind::marker:
        case afst::InputKind::end_marker:
          break;
        default:
          return;
      }
    }
  }
  // Bounds in proportion to the network: the paths followed, the bytes kept (each word, its
  // two table slots, each distinct answer and each kept walk event) and the passes of the
  // walks. Words share few distinct answers (a large list of names has one output), so an
  // answer is kept once and counted once. A walk passes, at each step, the arcs of its state
  // before the one it takes: a word list of many first letters passes about a hundred arcs a
  // word (10^6 names of four languages: 170, with 1.2 states and arcs a word), so the passes are
  // bounded at 256 per state and arc.
  const std::size_t size = static_cast<std::size_t>(states) + arc_total;
  constexpr std::size_t max_words = std::size_t{1} << 20;
  constexpr std::size_t max_length = 1024;
  constexpr std::size_t max_depth = 2 * max_length;
  // Two table slots and at most two bytes of the filter.
  constexpr std::size_t word_cost = 2 * sizeof(WordSlot) + 2;
  constexpr std::size_t result_cost = sizeof(Results::value_type);
  long steps = 1L << 23;
  const std::size_t max_bytes = (std::size_t{1} << 20) + 64 * size;
  const long max_passes =
      (1L << 22) + 256 * static_cast<long>(std::min(size, std::size_t{1} << 30));
  std::size_t bytes = 0;

  // Depth first along the paths, one frame per state on the path: the state, the next of its
  // ways on (each keyed arc, then each special arc without and with its character) and the
  // length of the word when it was entered. The word is shared by the frames.
  struct Frame {
    std::int32_t state;
    std::uint32_t next;
    std::uint32_t length;
  };
  std::vector<Frame> frames;
  std::string word;
  // The distinct words found, packed one after the other (word k is word_ends[k - 1] up to
  // word_ends[k]), and an open-addressed set of their numbers + 1: a string node per word
  // would cost more than the word.
  std::string found;
  std::vector<std::uint32_t> word_ends;
  std::vector<std::uint32_t> word_set(1024, 0);
  const auto word_at = [&](std::size_t k) {
    const std::uint32_t begin = k == 0 ? 0 : word_ends[k - 1];
    return std::string_view(found).substr(begin, word_ends[k] - begin);
  };
  const auto hash_of = [](std::string_view text) {
    std::uint64_t hash = kWordHashSeed;
    for (const char byte : text) hash = (hash ^ static_cast<unsigned char>(byte)) * kWordHashFactor;
    return hash;
  };
  // Adds the word as it stands; false when it was there.
  const auto add_word = [&]() {
    std::size_t mask = word_set.size() - 1;
    std::size_t i = hash_of(word) & mask;
    for (; word_set[i] != 0; i = (i + 1) & mask) {
      if (word_at(word_set[i] - 1) == word) return false;
    }
    found += word;
    word_ends.push_back(static_cast<std::uint32_t>(found.size()));
    word_set[i] = static_cast<std::uint32_t>(word_ends.size());
    if (2 * word_ends.size() > word_set.size()) {
      std::vector<std::uint32_t> grown(2 * word_set.size(), 0);
      mask = grown.size() - 1;
      for (const std::uint32_t number : word_set) {
        if (number == 0) continue;
        std::size_t at = hash_of(word_at(number - 1)) & mask;
        while (grown[at] != 0) at = (at + 1) & mask;
        grown[at] = number;
      }
      word_set.swap(grown);
    }
    return true;
  };
  const auto takes_space = [](const afst::WalkIndex::StateArcs& arcs) {
    const std::uint32_t* const end = arcs.keys + arcs.keyed_count;
    const std::uint32_t* const key = std::lower_bound(arcs.keys, end, std::uint32_t{' '});
    return key != end && *key == ' ';
  };
  // Enters `state` with the word as it stands; false past a bound.
  const auto enter = [&](std::int32_t state) {
    if (frames.size() >= max_depth || word.size() > max_length) return false;
    if (!word.empty() && (index.is_final(state) || takes_space(index.state(state))) && add_word()) {
      bytes += word.size() + word_cost;
      if (word_ends.size() > max_words || bytes > max_bytes ||
          found.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
      }
    }
    frames.push_back({state, 0, static_cast<std::uint32_t>(word.size())});
    return true;
  };
  if (!enter(start)) return;
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const auto arcs = index.state(frame.state);
    const std::uint32_t ways = arcs.keyed_count + 2 * arcs.special_count;
    if (frame.next == ways) {
      frames.pop_back();
      continue;
    }
    if (--steps < 0) return;
    const std::uint32_t way = frame.next++;
    word.resize(frame.length);
    std::int32_t target = -1;
    if (way < arcs.keyed_count) {
      const std::uint32_t key = arcs.keys[way];
      if (key == 0 || key == ' ' || key >= 128) continue;
      target = arcs.keyed[way].target;
      word.push_back(static_cast<char>(key));
    } else {
      // A marker is followed both with and without its character, as the walk may take it
      // either way.
      const afst::IndexedArc& arc = arcs.special[(way - arcs.keyed_count) / 2];
      const afst::InputLabel& label = index.input(arc.input);
      if (label.kind == afst::InputKind::never) continue;
      target = arc.target;
      if ((way - arcs.keyed_count) % 2 == 1) {
        if (label.kind == afst::InputKind::epsilon || !label.short_text || label.first == 0 ||
            label.first >= 128) {
          continue;
        }
        word.push_back(static_cast<char>(label.first));
      }
    }
    if (index.has_state(target) && !enter(target)) return;
  }
  std::vector<Frame>().swap(frames);
  std::vector<std::uint32_t>().swap(word_set);

  // Answers are kept once each, found again through a hash of their lengths and texts.
  const auto answer_hash = [&hash_of](const Results& results) {
    std::uint64_t hash = kWordHashSeed;
    for (const auto& [length, text] : results) {
      hash = (hash ^ static_cast<std::uint32_t>(length)) * kWordHashFactor;
      hash = (hash ^ hash_of(text)) * kWordHashFactor;
    }
    return static_cast<std::size_t>(hash);
  };
  std::unordered_multimap<std::size_t, std::uint32_t> answer_places;
  std::vector<std::uint32_t> kept;
  std::vector<std::uint32_t> codes;
  std::vector<Results> answers;
  std::vector<std::uint32_t> walk_begins;
  std::vector<afst::TextWalkEvent> word_events;
  std::vector<afst::TextWalkEvent> events;
  Results results;
  std::string text;
  long passes = 0;
  try {
    for (std::size_t k = 0; k < word_ends.size(); ++k) {
      const std::string_view each = word_at(k);
      text.assign(each).push_back(' ');
      passes +=
          afst::walk_text_events(*lookup->afst, text.data(), text.data() + text.size(), events);
      if (passes > max_passes) return;
      if (events.empty()) continue;
      const bool walked = std::any_of(events.begin(), events.end(), [](const auto& event) {
        return event.kind != afst::TextWalkEvent::result;
      });
      kept.push_back(static_cast<std::uint32_t>(k));
      if (!walked) {
        results.clear();
        for (auto& event : events) {
          results.emplace_back(static_cast<int>(each.size()), std::move(event.text));
        }
        const std::size_t hash = answer_hash(results);
        std::uint32_t place = 0;
        const auto same_hash = answer_places.equal_range(hash);
        for (auto at = same_hash.first; at != same_hash.second; ++at) {
          if (answers[at->second] == results) {
            place = at->second + 1;
            break;
          }
        }
        if (place == 0) {
          for (const auto& result : results) bytes += result.second.size() + result_cost;
          bytes += sizeof(Results) + sizeof(*answer_places.begin()) + 2 * sizeof(void*);
          answers.push_back(results);
          place = static_cast<std::uint32_t>(answers.size());
          answer_places.emplace(hash, place - 1);
        }
        codes.push_back(place);
      } else {
        codes.push_back(kWalkedWord | static_cast<std::uint32_t>(walk_begins.size()));
        walk_begins.push_back(static_cast<std::uint32_t>(word_events.size()));
        for (auto& event : events) {
          bytes += event.text.size() + sizeof(afst::TextWalkEvent);
          word_events.push_back(std::move(event));
        }
      }
      if (bytes > max_bytes || word_events.size() >= kWalkedWord) return;
    }
  } catch (const std::exception&) {
    return;
  }
  walk_begins.push_back(static_cast<std::uint32_t>(word_events.size()));
  std::size_t slot_count = 2;
  while (slot_count < 2 * kept.size() + 2) slot_count *= 2;
  std::vector<WordSlot> slots(slot_count);
  std::string blob;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::string_view each = word_at(kept[k]);
    const std::uint64_t hash = hash_of(each);
    std::uint64_t i = hash & (slot_count - 1);
    while (slots[i].answer != 0) i = (i + 1) & (slot_count - 1);
    slots[i] =
        WordSlot{static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(blob.size()),
                 static_cast<std::uint32_t>(each.size()), codes[k]};
    blob += each;
  }
  // Past this many slots (1 MiB) the table's probes mostly miss the caches.
  constexpr std::size_t filter_from_slots = std::size_t{1} << 16;
  std::vector<std::uint64_t> filter;
  if (slot_count > filter_from_slots) {
    std::size_t blocks = 1;
    while (blocks * 8 < kept.size()) blocks *= 2;
    filter.assign(blocks, 0);
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const std::uint64_t mixed = filter_mix(hash_of(word_at(kept[k])));
      filter[mixed & (blocks - 1)] |= filter_bits(mixed);
    }
    filter_mask_ = blocks - 1;
  }
  word_filter_ = std::move(filter);
  word_slots_ = std::move(slots);
  word_mask_ = slot_count - 1;
  word_bytes_ = std::move(blob);
  word_answers_ = std::move(answers);
  walk_begins_ = std::move(walk_begins);
  word_events_ = std::move(word_events);
}

namespace {

bool ends_here(const char* position, const char* end) {
  if (position == end) return true;
  const char* at = position;
  return tir::string::unicode::next(at, end) == 0x20;
}

}  // namespace

// The text walk while it stays in plain states, step for step: at most one arc takes the next
// character, its output joins those of the path so far, and a final state before a space or
// the end gives a result; before that, each epsilon of the state into a dead end gives one when
// it is final. The walk's bounds hold as it counts them: each step passes the arcs before the
// one taken, leaving a dead end is one more, and the results stop at the collector's size.
// Errors come where the walk raises them: a character is decoded only when the state has arcs,
// the one after it only at a final state. A path that enters any other state is walked again
// by the general walk, whose results are then the answer.
void LexiconFacade::walk_path(const char* first, const char* last,
                              std::vector<std::pair<int, std::string>>& results) const {
  if (first > last) throw std::out_of_range("Invalid utf-8 iterator position");
  const afst::WalkIndex& index = *path_index_;
  auto state = static_cast<std::int32_t>(network->Start());
  const char* position = first;
  long passes = 0;
  std::string text;
  const auto append_output = [&index](std::string& to, std::uint32_t slot) {
    const afst::OutputLabel& output = index.output(slot);
    if (output.kind != afst::OutputKind::nothing) to.append(output.text);
  };
  while (index.has_state(state)) {
    if (static_cast<std::size_t>(state) >= plain_states_.size() ||
        plain_states_[static_cast<std::size_t>(state)] == 0) {
      results.clear();
      afst::walk_text(*lookup->afst, first, last, results);
      return;
    }
    const auto arcs = index.state(state);
    if (arcs.keyed_count == 0 && arcs.special_count == 0) break;
    const char* next = position;
    std::uint32_t ch = 0;
    if (position != last) ch = tir::string::unicode::next(next, last);
    std::uint32_t tried = 0;
    for (std::uint32_t i = 0; i < arcs.special_count; ++i) {
      const afst::IndexedArc& closing = arcs.special[i];
      long needed = static_cast<long>(closing.position - tried) + 1;
      if (passes + needed > afst::kArcMatcherMaxPasses) return;
      passes += needed;
      tried = closing.position + 1;
      if (index.is_final(closing.target) && ends_here(position, last)) {
        if (results.size() >= afst::kEndOffsetMaxResults) return;
        results.emplace_back(static_cast<int>(position - first), text);
        append_output(results.back().second, closing.output);
      }
      needed = static_cast<long>(index.state(closing.target).arc_count) + 1;
      if (passes + needed > afst::kArcMatcherMaxPasses) return;
      passes += needed;
    }
    if (arcs.keyed_count == 0 || position == last) break;
    std::uint32_t place = 0;
    if (position == first && ch < 128) {
      if (start_steps_[ch] == 0) break;
      place = start_steps_[ch] - 1u;
    } else {
      const std::uint32_t* const keys_end = arcs.keys + arcs.keyed_count;
      const std::uint32_t* const key = std::lower_bound(arcs.keys, keys_end, ch);
      if (key == keys_end || *key != ch) break;
      place = static_cast<std::uint32_t>(key - arcs.keys);
    }
    const afst::IndexedArc& arc = arcs.keyed[place];
    const long needed = static_cast<long>(arc.position - tried) + 1;
    if (passes + needed > afst::kArcMatcherMaxPasses) break;
    passes += needed;
    append_output(text, arc.output);
    if (index.is_final(arc.target) && ends_here(next, last)) {
      if (results.size() >= afst::kEndOffsetMaxResults) break;
      results.emplace_back(static_cast<int>(next - first), text);
    }
    state = arc.target;
    position = next;
  }
}

std::vector<std::string> LexiconFacade::up(const std::string& word) const {
  return lookup->lookup(word);
}

// The walk of the text's first word as the table keeps it, with the walks from the states
// entered after the space taken up over the rest of the text: the walk's results in its order.
// The passes of those later walks add to those the word's walk had spent at each later event,
// and the whole stops, as the walk does, once they pass the bound or a result finds the
// results full.
void LexiconFacade::resume_word(std::uint32_t walk, const char* first, const char* last,
                                Results& results) const {
  results.clear();
  const char* space = first;
  while (*space != ' ') ++space;
  const char* const after = space + 1;
  const int word_length = static_cast<int>(space - first);
  long later = 0;
  const std::uint32_t end = walk_begins_[walk + 1];
  for (std::uint32_t k = walk_begins_[walk]; k < end; ++k) {
    const afst::TextWalkEvent& event = word_events_[k];
    if (event.passes + later > afst::kArcMatcherMaxPasses) return;
    if (event.kind == afst::TextWalkEvent::result) {
      if (results.size() >= afst::kEndOffsetMaxResults) return;
      results.emplace_back(word_length, event.text);
    } else if (event.kind == afst::TextWalkEvent::result_if_ends) {
      if (!ends_here(after, last)) continue;
      if (results.size() >= afst::kEndOffsetMaxResults) return;
      results.emplace_back(word_length + 1, event.text);
    } else {
      long passes = event.passes + later;
      if (!afst::walk_text_from(*lookup->afst, event.state, first, after, last, event.text, passes,
                                results)) {
        return;
      }
      later = passes - event.passes;
    }
  }
}

template <typename Iterator>
std::vector<std::pair<int, std::string>> LexiconFacade::up(Iterator first, Iterator last) const {
  std::vector<std::pair<int, std::string>> results;
  up(first, last, results);
  return results;
}

void LexiconFacade::up(const char* first, const char* last,
                       std::vector<std::pair<int, std::string>>& results) const {
  results.clear();
  if (path_index_ != nullptr) {
    walk_path(first, last, results);
  } else {
    afst::walk_text(*lookup->afst, first, last, results);
  }
}

template std::vector<std::pair<int, std::string>> LexiconFacade::up<const char*>(
    const char* first, const char* last) const;

}  // namespace tir::core

namespace tir {

EncoderFacade::EncoderFacade(std::shared_ptr<sqlite3> database, const std::string& name) {
  namespace serialization = afst::serialization;
  // Without the row the domain has no rule tokens. A row that holds no network is damage: read
  // as no encoder, every token rule of the domain would silently never match.
  if (!serialization::has_binary_data_exact(database.get(), name)) return;
  const auto row = serialization::get_binary_data_exact(database.get(), name);
  afst::NetworkFault fault = afst::NetworkFault::none;
  network = afst::read_network(row.second.data(), row.second.size(), afst::LabelRule::raw_allowed,
                               &fault);
  if (!network) {
    throw Exception("The row [" + name +
                    "] of the domain file does not hold a valid network: " + afst::describe(fault));
  }
}

}  // namespace tir

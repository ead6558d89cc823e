#include "language/lexicon_facade.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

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

[[noreturn]] void throw_unreadable() {
  std::ostringstream message;
  message << "Could not read data from stream.";
  throw Exception(message);
}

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

// No arc takes a space: from any place the walk stays in its word and reads at most the space
// after it, so the results of a walk over a stream are those of the walk over its first word
// and one space, which the table holds. The words are gathered by following every arc that
// takes a known ASCII character or none (keyed arcs, literal markers, epsilons and markers),
// and each is walked here as the pass would walk it. An arc that takes characters of a class
// or any character, a label that raises, a cycle, or more words than the bounds leaves the
// lexicon without the table: its texts are walked.
void LexiconFacade::index_words() {
  const afst::WalkIndex& index = lookup->afst->walk_index();
  const auto states = static_cast<std::int32_t>(network->NumStates());
  const auto start = static_cast<std::int32_t>(network->Start());
  if (!index.has_state(start)) return;
  for (std::int32_t s = 0; s < states; ++s) {
    if (!index.has_state(s)) continue;
    const auto arcs = index.state(s);
    for (std::uint32_t i = 0; i < arcs.keyed_count; ++i) {
      if (arcs.keys[i] == ' ' || index.input(arcs.keyed[i].input).outside_tables) return;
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
  constexpr std::size_t max_words = std::size_t{1} << 20;
  constexpr std::size_t max_length = 1024;
  long budget = 1L << 23;
  // Places still to follow: a state and the word read to reach it. A marker is followed both
  // with and without its character, as the walk may take it either way.
  std::vector<std::pair<std::int32_t, std::string>> pending;
  pending.emplace_back(start, std::string());
  std::unordered_set<std::string> words;
  while (!pending.empty()) {
    const std::int32_t state = pending.back().first;
    const std::string word = std::move(pending.back().second);
    pending.pop_back();
    if (!word.empty() && words.insert(word).second && words.size() > max_words) return;
    if (word.size() > max_length) return;
    const auto arcs = index.state(state);
    for (std::uint32_t i = 0; i < arcs.keyed_count; ++i) {
      if (--budget < 0) return;
      const std::int32_t target = arcs.keyed[i].target;
      if (arcs.keys[i] == 0 || arcs.keys[i] >= 128 || !index.has_state(target)) continue;
      pending.emplace_back(target, word + static_cast<char>(arcs.keys[i]));
    }
    for (std::uint32_t i = 0; i < arcs.special_count; ++i) {
      if (--budget < 0) return;
      const afst::IndexedArc& arc = arcs.special[i];
      const afst::InputLabel& label = index.input(arc.input);
      if (label.kind == afst::InputKind::never || !index.has_state(arc.target)) continue;
      pending.emplace_back(arc.target, word);
      if (label.kind != afst::InputKind::epsilon && label.short_text && label.first != 0 &&
          label.first < 128) {
        pending.emplace_back(arc.target, word + static_cast<char>(label.first));
      }
    }
  }
  std::vector<const std::string*> kept;
  std::vector<Results> answers;
  Results results;
  std::string text;
  try {
    for (const std::string& word : words) {
      text.assign(word).push_back(' ');
      up(text.data(), text.data() + text.size(), results);
      if (results.empty()) continue;
      kept.push_back(&word);
      answers.push_back(results);
    }
  } catch (const std::exception&) {
    return;
  }
  std::size_t size = 2;
  while (size < 2 * kept.size() + 2) size *= 2;
  std::vector<WordSlot> slots(size);
  std::string blob;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::string& word = *kept[k];
    std::uint64_t hash = kWordHashSeed;
    for (const char byte : word) hash = (hash ^ static_cast<unsigned char>(byte)) * kWordHashFactor;
    std::uint64_t i = hash & (size - 1);
    while (slots[i].answer != 0) i = (i + 1) & (size - 1);
    slots[i] = WordSlot{hash, static_cast<std::uint32_t>(blob.size()),
                        static_cast<std::uint32_t>(word.size()), static_cast<std::uint32_t>(k + 1)};
    blob += word;
  }
  word_slots_ = std::move(slots);
  word_mask_ = size - 1;
  word_bytes_ = std::move(blob);
  word_answers_ = std::move(answers);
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
    std::ostringstream message;
    message << "The row [" << name
            << "] of the domain file does not hold a valid network: " << afst::describe(fault);
    throw Exception(message);
  }
}

}  // namespace tir

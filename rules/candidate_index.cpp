#include "rules/candidate_index.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "core-afst/afst.h"
#include "rules/rule_labels.h"
#include "rules/rule_load_facts.h"

namespace tir {

namespace {

using Network = fst::VectorFst<fst::StdArc>;

// Candidate networks are a rule's labels and are small; a damaged or unusual one past these
// sizes is filed as needing nothing and walked for every sentence.
constexpr int kMaxStates = 4096;
constexpr std::size_t kMaxArcs = 65536;

using Requirement = CandidateNeeds;

}  // namespace

// The labels on every accepting path, as the greatest fixed point of
// need(s) = {} for a final state, else the intersection over its arcs of label + need(target),
// starting from "everything" (an unreached or dead state needs everything).
CandidateNeeds candidate_needs_of(const Network& network) {
  Requirement result;
  const auto start = network.Start();
  if (start == fst::kNoStateId) {
    result.never = true;
    return result;
  }
  const int states = network.NumStates();
  std::size_t arcs = 0;
  for (int s = 0; s < states; ++s) arcs += network.NumArcs(s);
  if (states > kMaxStates || arcs > kMaxArcs) return result;

  const auto is_final = [&network](int s) {
    return network.Final(s) != fst::StdArc::Weight::Zero();
  };
  std::vector<bool> everything(static_cast<std::size_t>(states), true);
  std::vector<std::vector<unsigned>> need(static_cast<std::size_t>(states));
  for (int s = 0; s < states; ++s) {
    if (is_final(s)) everything[static_cast<std::size_t>(s)] = false;
  }
  // Working vectors shared by every state and pass: a domain load runs this once per rule, and
  // a copy per arc was most of its cost.
  std::vector<unsigned> merged;
  std::vector<unsigned> both;
  for (bool changed = true; changed;) {
    changed = false;
    for (int s = states - 1; s >= 0; --s) {
      const auto su = static_cast<std::size_t>(s);
      if (is_final(s)) continue;
      bool any = false;
      merged.clear();
      for (fst::ArcIterator<Network> it(network, s); !it.Done(); it.Next()) {
        const auto& arc = it.Value();
        if (arc.nextstate < 0 || arc.nextstate >= states) continue;
        const auto tu = static_cast<std::size_t>(arc.nextstate);
        if (everything[tu]) continue;
        // need(target) plus the arc's label, intersected with what earlier arcs gave; the
        // target's set is read in place, the label tested where it would stand.
        const std::vector<unsigned>& after = need[tu];
        const auto label = static_cast<unsigned>(arc.ilabel);
        const bool counts = !matcher::is_free_candidate_move(label);
        if (!any) {
          merged.assign(after.begin(), after.end());
          if (counts) {
            const auto at = std::lower_bound(merged.begin(), merged.end(), label);
            if (at == merged.end() || *at != label) merged.insert(at, label);
          }
          any = true;
        } else {
          both.clear();
          for (const unsigned kept : merged) {
            if ((counts && kept == label) || std::binary_search(after.begin(), after.end(), kept)) {
              both.push_back(kept);
            }
          }
          merged.swap(both);
        }
      }
      if (!any) continue;
      // Sets only shrink from "everything", so a change is a state leaving it or losing labels.
      if (everything[su] || merged != need[su]) {
        everything[su] = false;
        need[su] = merged;
        changed = true;
      }
    }
  }
  const auto su = static_cast<std::size_t>(start);
  if (everything[su]) {
    result.never = true;
    return result;
  }
  result.required = need[su];
  // Exact when no arc from a reachable state to a state that can still accept carries a label
  // outside the required ones.
  std::vector<bool> seen(static_cast<std::size_t>(states), false);
  std::vector<int> todo{start};
  seen[su] = true;
  result.exact = true;
  while (!todo.empty()) {
    const int s = todo.back();
    todo.pop_back();
    for (fst::ArcIterator<Network> it(network, s); !it.Done(); it.Next()) {
      const auto& arc = it.Value();
      if (arc.nextstate < 0 || arc.nextstate >= states) continue;
      const auto tu = static_cast<std::size_t>(arc.nextstate);
      if (everything[tu]) continue;
      const auto label = static_cast<unsigned>(arc.ilabel);
      if (!matcher::is_free_candidate_move(label) &&
          !std::binary_search(result.required.begin(), result.required.end(), label)) {
        result.exact = false;
      }
      if (!seen[tu]) {
        seen[tu] = true;
        todo.push_back(arc.nextstate);
      }
    }
  }
  return result;
}

namespace {

Requirement requirement_of(const RuleInterface& rule) {
  // A rule loaded without its networks tells what its candidate network asks.
  if (const CandidateNeeds* const stored = rule.stored_candidate_needs()) return *stored;
  const auto candidate = rule.bitset_fsm();
  // No network to ask: walked for every sentence, as is_candidate decides.
  if (candidate == nullptr || candidate->network == nullptr) return {};
  return candidate_needs_of(*candidate->network);
}

// Fibonacci hashing: labels are kind bits over small ids, which the multiplication spreads
// over the top bits.
std::size_t slot_of(unsigned label, unsigned shift) {
  return static_cast<std::size_t>((label * 0x9E3779B1u) >> shift);
}

std::size_t pair_slot_of(std::uint64_t key, unsigned shift) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
}

std::uint64_t pair_key(std::uint32_t first, std::uint32_t second) {
  return (std::uint64_t{first} << 32 | second) + 1;
}

// Past this many pairs a rule is left to its labels: its words are too open to narrow it.
constexpr std::size_t kMaxPairsPerRule = 64;

// The values once each, in order.
void distinct(std::vector<std::uint32_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

CandidateIndex::CandidateIndex(const std::vector<std::shared_ptr<RuleInterface>>& rules) {
  // A position shares its entry's word with kSettled and kExact.
  if (rules.size() > kPosition) {
    throw std::length_error("candidate index: more rules than an entry can number");
  }
  rules_.reserve(rules.size());
  needs_.resize(rules.size());
  std::vector<Requirement> requirements;
  requirements.reserve(rules.size());
  std::map<unsigned, std::size_t> rules_needing;
  std::unordered_map<unsigned, Slot> labels;
  for (const auto& rule : rules) {
    rules_.push_back(rule.get());
    requirements.push_back(requirement_of(*rule));
    for (const unsigned label : requirements.back().required) ++rules_needing[label];
  }
  for (const auto& [label, count] : rules_needing) {
    (void)count;
    const auto bit = static_cast<std::uint32_t>(labels.size());
    labels[label].bit = bit;
  }
  std::map<unsigned, std::vector<Filed>> by_label;
  std::map<unsigned, std::vector<Filed>> pairs_by_label;
  std::map<std::uint64_t, std::vector<Filed>> by_pair;
  std::vector<std::uint32_t> firsts;
  std::vector<std::uint32_t> seconds;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const auto position = static_cast<std::uint32_t>(i);
    const Requirement& requirement = requirements[i];
    if (requirement.never) continue;  // filed under nothing
    firsts.clear();
    seconds.clear();
    bool paired = rules_[i]->start_pairs(firsts, seconds);
    if (paired) {
      distinct(firsts);
      distinct(seconds);
      paired =
          !firsts.empty() && !seconds.empty() && firsts.size() * seconds.size() <= kMaxPairsPerRule;
    }
    if (paired) {
      Filed entry;
      entry.position = position | (requirement.exact ? kExact : 0);
      entry.first = static_cast<std::uint32_t>(required_bits_.size());
      required_bits_.push_back(static_cast<std::uint32_t>(requirement.required.size()));
      for (const unsigned label : requirement.required) {
        required_bits_.push_back(labels.at(label).bit);
      }
      for (const std::uint32_t first : firsts) {
        for (const std::uint32_t second : seconds) {
          by_pair[pair_key(first, second)].push_back(entry);
        }
      }
      pair_rules_.push_back(entry);
    }
    if (requirement.required.empty()) {
      Needs& needs = needs_[i];
      needs.first = static_cast<std::uint32_t>(required_bits_.size());
      needs.exact = requirement.exact;
      (paired ? always_pairs_ : always_).push_back(position);
      continue;
    }
    // Filed under the label the fewest rules need: its list is the shortest to go through
    // when the sentence holds it, and the least likely to be held.
    unsigned filed = requirement.required.front();
    for (const unsigned label : requirement.required) {
      if (rules_needing[label] < rules_needing[filed]) filed = label;
    }
    // The other labels, and the rarest of them for the entry.
    const unsigned* rarest = nullptr;
    for (const unsigned& label : requirement.required) {
      if (label == filed) continue;
      if (rarest == nullptr || rules_needing[label] < rules_needing[*rarest]) rarest = &label;
    }
    const std::size_t others = requirement.required.size() - 1;
    Filed entry;
    entry.position = position;
    if (rarest != nullptr) entry.rarest_bit = labels.at(*rarest).bit;
    if (requirement.exact && others <= 1) {
      entry.position |= kSettled;
    } else {
      if (requirement.exact) entry.position |= kExact;
      entry.first = static_cast<std::uint32_t>(required_bits_.size());
      required_bits_.push_back(static_cast<std::uint32_t>(others));
      for (const unsigned label : requirement.required) {
        if (label != filed) required_bits_.push_back(labels.at(label).bit);
      }
    }
    (paired ? pairs_by_label : by_label)[filed].push_back(entry);
  }
  for (const auto& [label, entries] : by_label) {
    Slot& slot = labels.at(label);
    slot.first = static_cast<std::uint32_t>(filed_.size());
    slot.count = static_cast<std::uint32_t>(entries.size());
    filed_.insert(filed_.end(), entries.begin(), entries.end());
  }
  for (const auto& [label, entries] : pairs_by_label) {
    Slot& slot = labels.at(label);
    slot.pair_first = static_cast<std::uint32_t>(filed_.size());
    slot.pair_count = static_cast<std::uint32_t>(entries.size());
    filed_.insert(filed_.end(), entries.begin(), entries.end());
  }
  if (!by_pair.empty()) {
    std::size_t size = 8;
    pair_shift_ = 61;
    while (size < 2 * by_pair.size()) {
      size *= 2;
      --pair_shift_;
    }
    pairs_.assign(size, PairSlot{});
    std::vector<std::uint32_t> first_ids;
    for (const auto& [key, entries] : by_pair) {
      std::size_t at = pair_slot_of(key, pair_shift_);
      while (pairs_[at].key != kFreePair) at = (at + 1) & (size - 1);
      pairs_[at].key = key;
      pairs_[at].first = static_cast<std::uint32_t>(pair_filed_.size());
      pairs_[at].count = static_cast<std::uint32_t>(entries.size());
      pair_filed_.insert(pair_filed_.end(), entries.begin(), entries.end());
      first_ids.push_back(static_cast<std::uint32_t>((key - 1) >> 32));
    }
    distinct(first_ids);
    std::size_t first_size = 8;
    first_shift_ = 29;
    while (first_size < 2 * first_ids.size()) {
      first_size *= 2;
      --first_shift_;
    }
    first_ids_.assign(first_size, 0);
    for (const std::uint32_t id : first_ids) {
      std::size_t at = slot_of(id + 1, first_shift_);
      while (first_ids_[at] != 0) at = (at + 1) & (first_size - 1);
      first_ids_[at] = id + 1;
    }
  }
  // At most half full, so that a failed look-up ends after a probe or two.
  label_count_ = labels.size();
  std::size_t size = 8;
  shift_ = 29;
  while (size < 2 * label_count_) {
    size *= 2;
    --shift_;
  }
  slots_.assign(size, Slot{});
  for (auto& [label, slot] : labels) {
    std::size_t at = slot_of(label, shift_);
    while (slots_[at].key != kFreeSlot) at = (at + 1) & (size - 1);
    slot.key = label;
    slots_[at] = slot;
  }
}

const CandidateIndex::Slot* CandidateIndex::find_label(unsigned label) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = slot_of(label, shift_);; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.key == kFreeSlot) return nullptr;
    if (slot.key == label) return &slot;
  }
}

const CandidateIndex::PairSlot* CandidateIndex::find_pair(std::uint32_t first,
                                                          std::uint32_t second) const {
  const std::uint64_t key = pair_key(first, second);
  const std::size_t mask = pairs_.size() - 1;
  for (std::size_t at = pair_slot_of(key, pair_shift_);; at = (at + 1) & mask) {
    const PairSlot& slot = pairs_[at];
    if (slot.key == kFreePair) return nullptr;
    if (slot.key == key) return &slot;
  }
}

bool CandidateIndex::is_first_id(std::uint32_t id) const {
  const std::size_t mask = first_ids_.size() - 1;
  for (std::size_t at = slot_of(id + 1, first_shift_);; at = (at + 1) & mask) {
    if (first_ids_[at] == 0) return false;
    if (first_ids_[at] == id + 1) return true;
  }
}

struct CandidateIndex::Scratch {
  // The sentence's labels as bits. Grown to the largest list's labels once, and cleared after
  // each use word by word where the sentence set bits.
  std::vector<std::uint64_t> present;
  // The sentence's labels that rules need.
  std::vector<const Slot*> held;
  // A byte per rule reached through a pair, and the entries reached.
  std::vector<std::uint8_t> met;
  std::vector<const Filed*> reached;
};

// Reached through a call, once per sentence and list: the library reaches a thread's variable
// through a call of its own, which the compiler made again at every use inside the loops.
[[gnu::noinline]] CandidateIndex::Scratch& CandidateIndex::scratch() {
  thread_local Scratch room;
  return room;
}

void CandidateIndex::candidates(const Sentence* sentence, std::vector<RuleInterface*>& out) const {
  std::vector<std::uint32_t> positions;
  candidate_positions(sentence, {}, positions);
  for (const std::uint32_t position : positions) out.push_back(rules_[position]);
}

bool CandidateIndex::passes(std::uint32_t position, std::uint32_t first, std::uint32_t count,
                            bool exact, const Sentence* sentence,
                            const std::uint64_t* present) const {
  for (std::uint32_t k = first; k < first + count; ++k) {
    const std::uint32_t bit = required_bits_[k];
    if (((present[bit >> 6] >> (bit & 63)) & 1u) == 0) return false;
  }
  return exact || rules_[position]->is_candidate(sentence);
}

void CandidateIndex::candidate_positions(const Sentence* sentence,
                                         const std::vector<std::uint8_t>& skip,
                                         std::vector<std::uint32_t>& out, bool by_pairs) const {
  if (sentence == nullptr) return;
  const std::size_t skip_size = skip.size();
  const std::uint8_t* const skip_bytes = skip.data();
  const auto skipped = [skip_size, skip_bytes](std::uint32_t position) {
    return position < skip_size && skip_bytes[position] != 0;
  };
  // The sentence's labels as bits; per thread, so that the shared index stays read-only: a
  // sentence costs its own labels, not the list's.
  Scratch& room = scratch();
  std::vector<std::uint64_t>& present = room.present;
  const std::size_t words = (label_count_ + 63) / 64;
  if (present.size() < words + 1) present.resize(words + 1, 0);
  std::uint64_t* const bits = present.data();
  // The sentence's labels that rules need, found once: first for the bitset, then for their
  // lists.
  std::vector<const Slot*>& held = room.held;
  held.clear();
  // A rule's own test may throw: the bits go with the sentence all the same.
  struct ClearHeld {
    std::uint64_t* bits;
    const std::vector<const Slot*>& held;
    ~ClearHeld() {
      for (const Slot* slot : held) bits[slot->bit >> 6] = 0;
    }
  } const clear_held{bits, held};
  for (const unsigned label : sentence->labels) {
    const Slot* const found = find_label(label);
    if (found == nullptr) continue;
    bits[found->bit >> 6] |= std::uint64_t{1} << (found->bit & 63);
    held.push_back(found);
  }
  // Tested before they are put in order, so that only the rules that pass are sorted.
  const std::size_t first = out.size();
  const auto test_always = [&](const std::vector<std::uint32_t>& positions) {
    for (const std::uint32_t position : positions) {
      if (skipped(position)) continue;
      const Needs& needs = needs_[position];
      if (passes(position, needs.first, needs.count, needs.exact, sentence, bits)) {
        out.push_back(position);
      }
    }
  };
  const auto test_filed = [&](std::uint32_t from, std::uint32_t count) {
    const Filed* const end = filed_.data() + from + count;
    for (const Filed* entry = filed_.data() + from; entry != end; ++entry) {
      const std::uint32_t bit = entry->rarest_bit;
      if (bit != kNoBit && ((bits[bit >> 6] >> (bit & 63)) & 1u) == 0) continue;
      const std::uint32_t position = entry->position & kPosition;
      if (skipped(position)) continue;
      if ((entry->position & kSettled) != 0 ||
          passes(position, entry->first + 1, required_bits_[entry->first],
                 (entry->position & kExact) != 0, sentence, bits)) {
        out.push_back(position);
      }
    }
  };
  test_always(always_);
  if (!by_pairs) test_always(always_pairs_);
  for (const Slot* slot : held) {
    test_filed(slot->first, slot->count);
    if (!by_pairs) test_filed(slot->pair_first, slot->pair_count);
  }
  if (by_pairs && !pair_filed_.empty()) pair_candidates(sentence, skip, bits, out, room);
  // Each rule is filed once, so the lists hold no position twice.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

void CandidateIndex::pair_candidates(const Sentence* sentence,
                                     const std::vector<std::uint8_t>& skip,
                                     const std::uint64_t* present, std::vector<std::uint32_t>& out,
                                     Scratch& room) const {
  // A sentence that lacks a label of every rule filed by pairs gets none of them, whatever
  // stands side by side in it: most sentences, where a few such rules would have the whole
  // sentence's tokens looked up.
  if (pair_rules_.size() <= kMostPairRulesFirst) {
    const std::size_t skip_size = skip.size();
    const auto held = [&](const Filed& entry) {
      const std::uint32_t position = entry.position & kPosition;
      if (position < skip_size && skip[position] != 0) return false;
      const std::uint32_t count = required_bits_[entry.first];
      for (std::uint32_t k = entry.first + 1; k <= entry.first + count; ++k) {
        const std::uint32_t bit = required_bits_[k];
        if (((present[bit >> 6] >> (bit & 63)) & 1u) == 0) return false;
      }
      return true;
    };
    if (std::none_of(pair_rules_.begin(), pair_rules_.end(), held)) return;
  }
  // A rule is filed under several pairs, and a pair may stand many times in a sentence: each
  // rule is tested once, marked here and unmarked before the call ends.
  std::vector<std::uint8_t>& met = room.met;
  std::vector<const Filed*>& reached = room.reached;
  if (met.size() < rules_.size()) met.resize(rules_.size(), 0);
  reached.clear();
  struct Unmark {
    std::vector<std::uint8_t>& met;
    const std::vector<const Filed*>& reached;
    ~Unmark() {
      for (const Filed* entry : reached) met[entry->position & kPosition] = 0;
    }
  } const unmark{met, reached};
  const Token* previous = nullptr;
  for (const Annotation* at = sentence->annotations.head; at != nullptr; at = at->next) {
    if (at->type != Token::type_id) continue;
    const auto* token = static_cast<const Token*>(at);
    if (previous != nullptr && !token->ids.empty()) {
      for (const unsigned first : previous->ids) {
        if (!is_first_id(first)) continue;
        for (const unsigned second : token->ids) {
          const PairSlot* const slot = find_pair(first, second);
          if (slot == nullptr) continue;
          const Filed* const end = pair_filed_.data() + slot->first + slot->count;
          for (const Filed* entry = pair_filed_.data() + slot->first; entry != end; ++entry) {
            const std::uint32_t position = entry->position & kPosition;
            if (met[position] != 0) continue;
            met[position] = 1;
            reached.push_back(entry);
          }
        }
      }
    }
    previous = token;
  }
  const std::size_t skip_size = skip.size();
  for (const Filed* entry : reached) {
    const std::uint32_t position = entry->position & kPosition;
    if (position < skip_size && skip[position] != 0) continue;
    if (passes(position, entry->first + 1, required_bits_[entry->first],
               (entry->position & kExact) != 0, sentence, present)) {
      out.push_back(position);
    }
  }
}

}  // namespace tir

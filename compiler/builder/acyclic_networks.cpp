#include "compiler/builder/acyclic_networks.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <fst/properties.h>
#include <fst/statesort.h>

namespace tir::compiler {

namespace {

using Arc = fst::StdArc;
using Weight = Arc::Weight;

bool pair_less(const Arc& a, const Arc& b) {
  return a.ilabel != b.ilabel ? a.ilabel < b.ilabel : a.olabel < b.olabel;
}

// The states of the result, one per class of equal states. A class is known by its finality and
// its sorted arcs to classes made before it, so classes are made children first.
class Register {
 public:
  // `expected` states in the networks the classes are made from; far fewer classes come out
  // of a union whose members share much, so the table starts at a quarter and grows.
  explicit Register(std::size_t expected) {
    std::size_t slots = 1024;
    while (slots < expected / 4) slots *= 2;
    slots_.assign(slots, Slot{});
  }

  // The class of a state with these finality and arcs (sorted by pair_less, targets already
  // classes), made when new.
  int add(const Weight& final_weight, const std::vector<Arc>& arcs) {
    std::uint64_t hash = final_weight == Weight::Zero() ? 1 : 2;
    for (const Arc& arc : arcs) {
      hash = (hash * 0x100000001B3ull) ^ static_cast<std::uint32_t>(arc.ilabel);
      hash = (hash * 0x100000001B3ull) ^ static_cast<std::uint32_t>(arc.olabel);
      hash = (hash * 0x100000001B3ull) ^ static_cast<std::uint32_t>(arc.nextstate);
    }
    const auto key = static_cast<std::uint32_t>(hash ^ (hash >> 32));
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = key & mask;
    for (; slots_[at].state >= 0; at = (at + 1) & mask) {
      if (slots_[at].key == key && same(slots_[at].state, final_weight, arcs)) {
        return slots_[at].state;
      }
    }
    const int made = network_.AddState();
    network_.SetFinal(made, final_weight);
    network_.ReserveArcs(made, arcs.size());
    for (const Arc& arc : arcs) network_.AddArc(made, arc);
    slots_[at] = Slot{key, made};
    if (static_cast<std::size_t>(made + 1) * 2 > slots_.size()) grow();
    return made;
  }

  // The result with `start` as its start. Classes were made children first, so the start came
  // last; numbered the other way round it comes first and the last state is the first class
  // made, a leaf. Renumbered in place: a copy would double the largest network of a build.
  std::shared_ptr<PairNetwork> finish(int start) {
    const int count = network_.NumStates();
    if (count == 0) return std::make_shared<PairNetwork>();
    std::vector<Slot>().swap(slots_);
    std::vector<int> reversed(static_cast<std::size_t>(count));
    for (int state = 0; state < count; ++state) {
      reversed[static_cast<std::size_t>(state)] = count - 1 - state;
    }
    network_.SetStart(start);
    fst::StateSort(&network_, reversed);
    // The result takes the states over; the register lets go of them.
    auto result = std::make_shared<PairNetwork>(network_);
    network_ = PairNetwork();
    return result;
  }

 private:
  bool same(int known, const Weight& final_weight, const std::vector<Arc>& arcs) const {
    if (network_.Final(known) != final_weight || network_.NumArcs(known) != arcs.size()) {
      return false;
    }
    auto arc = arcs.begin();
    for (fst::ArcIterator<PairNetwork> it(network_, known); !it.Done(); it.Next(), ++arc) {
      const Arc& other = it.Value();
      if (other.ilabel != arc->ilabel || other.olabel != arc->olabel ||
          other.nextstate != arc->nextstate) {
        return false;
      }
    }
    return true;
  }

  void grow() {
    std::vector<Slot> grown(slots_.size() * 2);
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.state < 0) continue;
      std::size_t at = slot.key & mask;
      while (grown[at].state >= 0) at = (at + 1) & mask;
      grown[at] = slot;
    }
    slots_.swap(grown);
  }

  // The classes by a hash of finality and arcs, open addressed and at most half full; equal
  // keys are told apart by comparing the states.
  struct Slot {
    std::uint32_t key = 0;
    int state = -1;  // -1: a free slot
  };

  PairNetwork network_;
  std::vector<Slot> slots_;
};

// A state of the united network: the states of the members reached by one path, as (member,
// state) pairs in order.
using Members = std::vector<std::pair<int, int>>;

struct MembersHash {
  std::size_t operator()(const Members& members) const {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto& [network, state] : members) {
      hash = (hash ^ static_cast<std::uint32_t>(network)) * 0x100000001B3ull;
      hash = (hash ^ static_cast<std::uint32_t>(state)) * 0x100000001B3ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 31));
  }
};

bool fit_for_union(const AnyPairNetwork& network) {
  if (network.Start() == fst::kNoStateId) return true;
  if (network.Properties(fst::kAcyclic, true) != fst::kAcyclic) return false;
  for (fst::StateIterator<AnyPairNetwork> states(network); !states.Done(); states.Next()) {
    for (fst::ArcIterator<AnyPairNetwork> it(network, states.Value()); !it.Done(); it.Next()) {
      if (it.Value().ilabel == 0 && it.Value().olabel == 0) return false;
    }
  }
  return true;
}

// The minimal network of a trie of `count` states numbered after their parents, whose state
// `state` has the arcs and finality `read(state, arcs)` gives.
template <typename Read>
std::shared_ptr<PairNetwork> minimize_states(int count, const Read& read) {
  if (count == 0) return std::make_shared<PairNetwork>();
  Register classes(static_cast<std::size_t>(count));
  std::vector<int> class_of(static_cast<std::size_t>(count), -1);
  std::vector<Arc> arcs;
  // Children are numbered after their parents: from the last state back, every state comes
  // after its children.
  for (int state = count - 1; state >= 0; --state) {
    arcs.clear();
    const Weight final_weight = read(state, arcs);
    for (Arc& arc : arcs) arc.nextstate = class_of[static_cast<std::size_t>(arc.nextstate)];
    std::sort(arcs.begin(), arcs.end(), pair_less);
    class_of[static_cast<std::size_t>(state)] = classes.add(final_weight, arcs);
  }
  return classes.finish(class_of[0]);
}

}  // namespace

std::shared_ptr<PairNetwork> minimize_trie(const PairNetwork& trie) {
  return minimize_states(trie.NumStates(), [&trie](int state, std::vector<Arc>& arcs) {
    for (fst::ArcIterator<PairNetwork> it(trie, state); !it.Done(); it.Next()) {
      arcs.push_back(it.Value());
    }
    return trie.Final(state);
  });
}

std::shared_ptr<PairNetwork> minimize_trie(const FlatTrie& trie) {
  return minimize_states(trie.states(), [&trie](int state, std::vector<Arc>& arcs) {
    for (int at = trie.first_arc(state); at >= 0; at = trie.arc(at).sibling) {
      const FlatTrie::Step& step = trie.arc(at);
      arcs.emplace_back(step.input, step.output, Weight::One(), step.next);
    }
    return trie.final(state) ? Weight::One() : Weight::Zero();
  });
}

void FlatTrie::clear() {
  first_arc_.assign(1, -1);
  final_.assign(1, 0);
  arcs_.clear();
}

int FlatTrie::add_state() {
  first_arc_.push_back(-1);
  final_.push_back(0);
  return static_cast<int>(first_arc_.size() - 1);
}

void FlatTrie::add_arc(int from, int input, int output, int to) {
  const auto at = static_cast<std::size_t>(from);
  arcs_.push_back(Step{input, output, to, first_arc_[at]});
  first_arc_[at] = static_cast<int>(arcs_.size() - 1);
}

std::shared_ptr<PairNetwork> unite_acyclic(const std::vector<const PairNetwork*>& networks) {
  return unite_any_acyclic(std::vector<const AnyPairNetwork*>(networks.begin(), networks.end()));
}

std::shared_ptr<PairNetwork> unite_any_acyclic(const std::vector<const AnyPairNetwork*>& networks) {
  Members start;
  std::size_t states = 0;
  for (std::size_t i = 0; i < networks.size(); ++i) {
    const AnyPairNetwork& network = *networks[i];
    if (!fit_for_union(network)) return nullptr;
    if (network.Start() != fst::kNoStateId) {
      start.emplace_back(static_cast<int>(i), network.Start());
    }
    states += static_cast<std::size_t>(network.NumStates());
  }
  if (start.empty()) return std::make_shared<PairNetwork>();

  // Depth first over the member sets, with an explicit stack (paths can be long); a set's class
  // is made once every set its arcs lead to has one.
  Register classes(states);
  // Most sets hold one member state (the members share few paths): those are found by index,
  // the others by hash.
  std::vector<std::vector<int>> single_class(networks.size());
  for (std::size_t i = 0; i < networks.size(); ++i) {
    single_class[i].assign(static_cast<std::size_t>(networks[i]->NumStates()), -1);
  }
  std::unordered_map<Members, int, MembersHash> shared_class;
  const auto class_of = [&](const Members& members) -> int {
    if (members.size() == 1) {
      return single_class[static_cast<std::size_t>(members[0].first)]
                         [static_cast<std::size_t>(members[0].second)];
    }
    const auto found = shared_class.find(members);
    return found == shared_class.end() ? -1 : found->second;
  };
  struct Pending {
    Members members;
    std::vector<std::pair<Arc, Members>> steps;  // label pair and the set it leads to
    std::size_t next = 0;
  };
  const auto expand = [&networks](Members members) {
    Pending pending{std::move(members), {}, 0};
    std::vector<std::pair<Arc, std::pair<int, int>>> moves;
    for (const auto& [network, state] : pending.members) {
      for (fst::ArcIterator<AnyPairNetwork> it(*networks[static_cast<std::size_t>(network)], state);
           !it.Done(); it.Next()) {
        moves.emplace_back(it.Value(), std::make_pair(network, it.Value().nextstate));
      }
    }
    std::sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) {
      if (pair_less(a.first, b.first)) return true;
      if (pair_less(b.first, a.first)) return false;
      return a.second < b.second;
    });
    for (const auto& [arc, target] : moves) {
      if (pending.steps.empty() || pair_less(pending.steps.back().first, arc)) {
        pending.steps.emplace_back(arc, Members{});
      }
      Members& into = pending.steps.back().second;
      if (into.empty() || into.back() != target) into.push_back(target);
    }
    return pending;
  };

  std::vector<Pending> stack;
  stack.push_back(expand(start));
  std::vector<Arc> arcs;
  int last = -1;
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next < top.steps.size()) {
      const Members& target = top.steps[top.next].second;
      if (class_of(target) >= 0) {
        ++top.next;
      } else {
        stack.push_back(expand(target));
      }
      continue;
    }
    arcs.clear();
    for (const auto& [label, target] : top.steps) {
      Arc arc = label;
      arc.weight = Weight::One();
      arc.nextstate = class_of(target);
      arcs.push_back(arc);
    }
    Weight final_weight = Weight::Zero();
    for (const auto& [network, state] : top.members) {
      if (networks[static_cast<std::size_t>(network)]->Final(state) != Weight::Zero()) {
        final_weight = Weight::One();
      }
    }
    last = classes.add(final_weight, arcs);
    if (top.members.size() == 1) {
      single_class[static_cast<std::size_t>(top.members[0].first)]
                  [static_cast<std::size_t>(top.members[0].second)] = last;
    } else {
      shared_class.emplace(std::move(top.members), last);
    }
    stack.pop_back();
  }
  return classes.finish(last);
}

}  // namespace tir::compiler

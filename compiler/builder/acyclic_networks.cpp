#include "compiler/builder/acyclic_networks.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <fst/properties.h>

namespace tir::compiler {

namespace {

using Arc = fst::StdArc;
using Weight = Arc::Weight;

bool pair_less(const Arc& a, const Arc& b) {
  return a.ilabel != b.ilabel ? a.ilabel < b.ilabel : a.olabel < b.olabel;
}

// The states of the result, one per class of equal states. A class is known by its finality and
// its sorted arcs to classes made before it, so classes are made children first. Classes are
// kept in flat arrays, without a network state (and its allocations) each, and become a
// network once, in their final numbering.
class Register {
 public:
  // `expected` states in the networks the classes are made from; far fewer classes come out
  // of a union whose members share much, so the table starts at a quarter and grows.
  explicit Register(std::size_t expected) {
    std::size_t slots = 1024;
    while (slots < expected / 4) slots *= 2;
    slots_.assign(slots, Slot{});
    first_arc_.push_back(0);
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
    const int made = static_cast<int>(finals_.size());
    record_properties(made, final_weight, arcs);
    finals_.push_back(final_weight);
    arcs_.insert(arcs_.end(), arcs.begin(), arcs.end());
    first_arc_.push_back(arcs_.size());
    slots_[at] = Slot{key, made};
    if (static_cast<std::size_t>(made + 1) * 2 > slots_.size()) grow();
    return made;
  }

  // The result with `start` as its start. Classes were made children first, so the start came
  // last; numbered the other way round it comes first and the last state is the first class
  // made, a leaf. The network carries the properties a network grown class by class and then
  // renumbered would carry, so that it is written with the same header.
  std::shared_ptr<PairNetwork> finish(int start) {
    const int count = static_cast<int>(finals_.size());
    auto result = std::make_shared<PairNetwork>();
    if (count == 0) return result;
    std::vector<Slot>().swap(slots_);
    result->ReserveStates(count);
    result->AddStates(static_cast<std::size_t>(count));
    for (int state = 0; state < count; ++state) {
      const auto made = static_cast<std::size_t>(count - 1 - state);
      result->SetFinal(state, finals_[made]);
      result->ReserveArcs(state, first_arc_[made + 1] - first_arc_[made]);
      for (std::size_t at = first_arc_[made]; at < first_arc_[made + 1]; ++at) {
        Arc arc = arcs_[at];
        arc.nextstate = count - 1 - arc.nextstate;
        result->AddArc(state, arc);
      }
    }
    result->SetStart(count - 1 - start);
    properties_ = fst::SetStartProperties(properties_);
    result->SetProperties(properties_ & fst::kStateSortProperties, fst::kFstProperties);
    release();
    return result;
  }

  // The result in flat form, numbered as finish numbers it.
  FlatNetwork finish_flat(int start) {
    FlatNetwork result;
    const int count = static_cast<int>(finals_.size());
    if (count == 0) return result;
    result.start = count - 1 - start;
    result.final.resize(static_cast<std::size_t>(count));
    result.first_arc.reserve(static_cast<std::size_t>(count) + 1);
    result.arcs.reserve(arcs_.size());
    result.first_arc.push_back(0);
    for (int state = 0; state < count; ++state) {
      const auto made = static_cast<std::size_t>(count - 1 - state);
      result.final[static_cast<std::size_t>(state)] = finals_[made] != Weight::Zero();
      for (std::size_t at = first_arc_[made]; at < first_arc_[made + 1]; ++at) {
        const Arc& arc = arcs_[at];
        result.arcs.push_back({arc.ilabel, arc.olabel, count - 1 - arc.nextstate});
      }
      result.first_arc.push_back(static_cast<std::uint32_t>(result.arcs.size()));
    }
    release();
    return result;
  }

 private:
  bool same(int known, const Weight& final_weight, const std::vector<Arc>& arcs) const {
    const auto at = static_cast<std::size_t>(known);
    if (finals_[at] != final_weight || first_arc_[at + 1] - first_arc_[at] != arcs.size()) {
      return false;
    }
    const Arc* other = arcs_.data() + first_arc_[at];
    for (const Arc& arc : arcs) {
      if (other->ilabel != arc.ilabel || other->olabel != arc.olabel ||
          other->nextstate != arc.nextstate) {
        return false;
      }
      ++other;
    }
    return true;
  }

  // The properties a network would hold after the same states and arcs were added to it.
  void record_properties(int state, const Weight& final_weight, const std::vector<Arc>& arcs) {
    properties_ = fst::AddStateProperties(properties_);
    properties_ = fst::SetFinalProperties(properties_, Weight::Zero(), final_weight);
    const Arc* previous = nullptr;
    for (const Arc& arc : arcs) {
      properties_ = fst::AddArcProperties(properties_, state, arc, previous);
      previous = &arc;
    }
  }

  void release() {
    std::vector<Slot>().swap(slots_);
    std::vector<Weight>().swap(finals_);
    std::vector<Arc>().swap(arcs_);
    std::vector<std::size_t>().swap(first_arc_);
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
  // keys are told apart by comparing the classes.
  struct Slot {
    std::uint32_t key = 0;
    int state = -1;  // -1: a free slot
  };

  std::vector<Slot> slots_;
  // Class c has finality finals_[c] and the arcs arcs_[first_arc_[c], first_arc_[c + 1]).
  std::vector<Weight> finals_;
  std::vector<std::size_t> first_arc_;
  std::vector<Arc> arcs_;
  std::uint64_t properties_ = PairNetwork().Properties(fst::kFstProperties, false);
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

// What the union reads of a member: its start (kNoStateId when it has no state), state count,
// finality and arcs.
struct NetworkMember {
  const AnyPairNetwork* network;
  int start() const { return network->Start(); }
  int states() const { return network->NumStates(); }
  bool final(int state) const { return network->Final(state) != Weight::Zero(); }
  template <typename Visit>
  void arcs(int state, const Visit& visit) const {
    for (fst::ArcIterator<AnyPairNetwork> it(*network, state); !it.Done(); it.Next()) {
      visit(it.Value().ilabel, it.Value().olabel, it.Value().nextstate);
    }
  }
};

struct FlatMember {
  const FlatNetwork* network;
  int start() const { return network->start; }
  int states() const { return static_cast<int>(network->final.size()); }
  bool final(int state) const { return network->final[static_cast<std::size_t>(state)] != 0; }
  template <typename Visit>
  void arcs(int state, const Visit& visit) const {
    const auto at = static_cast<std::size_t>(state);
    for (auto arc = network->first_arc[at]; arc < network->first_arc[at + 1]; ++arc) {
      const FlatNetwork::Arc& step = network->arcs[arc];
      visit(step.input, step.output, step.next);
    }
  }
};

bool fit_for_union(const NetworkMember& member) {
  const AnyPairNetwork& network = *member.network;
  if (network.Start() == fst::kNoStateId) return true;
  if (network.Properties(fst::kAcyclic, true) != fst::kAcyclic) return false;
  for (fst::StateIterator<AnyPairNetwork> states(network); !states.Done(); states.Next()) {
    for (fst::ArcIterator<AnyPairNetwork> it(network, states.Value()); !it.Done(); it.Next()) {
      if (it.Value().ilabel == 0 && it.Value().olabel == 0) return false;
    }
  }
  return true;
}

// A flat network is a minimised trie: acyclic by its making.
bool fit_for_union(const FlatMember& member) {
  for (const FlatNetwork::Arc& arc : member.network->arcs) {
    if (arc.input == 0 && arc.output == 0) return false;
  }
  return true;
}

// The minimal network of the union of `members`, or null when one is unfit. Depth first over
// the member sets, with an explicit stack (paths can be long); a set's class is made once every
// set its arcs lead to has one. The sets and arcs of the open path live in two arrays used as
// stacks, so that a state of the result costs no allocation of its own.
template <typename Member, typename Finish>
auto unite_members(const std::vector<Member>& members, const Finish& finish)
    -> decltype(finish(std::declval<Register&>(), 0)) {
  using Pair = std::pair<int, int>;
  std::vector<Pair> pairs;  // member sets of the open path, each a range
  std::size_t states = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!fit_for_union(members[i])) return {};
    if (members[i].start() != fst::kNoStateId) {
      pairs.emplace_back(static_cast<int>(i), members[i].start());
    }
    states += static_cast<std::size_t>(members[i].states());
  }
  Register classes(states);
  if (pairs.empty()) return finish(classes, -1);

  // Most sets hold one member state (the members share few paths): those are found by index,
  // the others by hash.
  std::vector<std::vector<int>> single_class(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    single_class[i].assign(static_cast<std::size_t>(members[i].states()), -1);
  }
  std::unordered_map<Members, int, MembersHash> shared_class;
  Members key;
  const auto class_of = [&](std::size_t first, std::size_t last) -> int {
    if (last - first == 1) {
      return single_class[static_cast<std::size_t>(pairs[first].first)]
                         [static_cast<std::size_t>(pairs[first].second)];
    }
    key.assign(pairs.begin() + static_cast<std::ptrdiff_t>(first),
               pairs.begin() + static_cast<std::ptrdiff_t>(last));
    const auto found = shared_class.find(key);
    return found == shared_class.end() ? -1 : found->second;
  };

  struct Step {
    int input;
    int output;
    std::size_t first;  // the set it leads to: pairs[first, last)
    std::size_t last;
  };
  struct Open {
    std::size_t first;  // its set: pairs[first, last)
    std::size_t last;
    std::size_t steps;  // its steps: steps[steps, steps_end)
    std::size_t steps_end;
    std::size_t next;
    std::size_t pairs_mark;  // pairs and steps above these are its own
  };
  struct Move {
    int input;
    int output;
    Pair target;
    bool operator<(const Move& other) const {
      if (input != other.input) return input < other.input;
      if (output != other.output) return output < other.output;
      return target < other.target;
    }
  };
  std::vector<Step> steps;
  std::vector<Move> moves;
  std::vector<Open> stack;
  const auto expand = [&](std::size_t first, std::size_t last) {
    moves.clear();
    for (std::size_t at = first; at < last; ++at) {
      // Lambdas cannot capture structured bindings in C++17.
      const int network = pairs[at].first;
      members[static_cast<std::size_t>(network)].arcs(
          pairs[at].second, [&](int input, int output, int next) {
            moves.push_back(Move{input, output, {network, next}});
          });
    }
    std::sort(moves.begin(), moves.end());
    Open open{first, last, steps.size(), 0, 0, pairs.size()};
    for (const Move& move : moves) {
      if (steps.size() == open.steps || steps.back().input != move.input ||
          steps.back().output != move.output) {
        steps.push_back(Step{move.input, move.output, pairs.size(), pairs.size()});
      }
      Step& into = steps.back();
      if (into.first == into.last || pairs.back() != move.target) {
        pairs.push_back(move.target);
        ++into.last;
      }
    }
    open.steps_end = steps.size();
    open.next = open.steps;
    stack.push_back(open);
  };

  expand(0, pairs.size());
  std::vector<Arc> arcs;
  int last = -1;
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next < top.steps_end) {
      const Step& step = steps[top.next];
      if (class_of(step.first, step.last) >= 0) {
        ++top.next;
      } else {
        expand(step.first, step.last);
      }
      continue;
    }
    arcs.clear();
    for (std::size_t at = top.steps; at < top.steps_end; ++at) {
      const Step& step = steps[at];
      arcs.emplace_back(step.input, step.output, Weight::One(), class_of(step.first, step.last));
    }
    bool final = false;
    for (std::size_t at = top.first; at < top.last; ++at) {
      final = final || members[static_cast<std::size_t>(pairs[at].first)].final(pairs[at].second);
    }
    last = classes.add(final ? Weight::One() : Weight::Zero(), arcs);
    if (top.last - top.first == 1) {
      single_class[static_cast<std::size_t>(pairs[top.first].first)]
                  [static_cast<std::size_t>(pairs[top.first].second)] = last;
    } else {
      shared_class.emplace(Members(pairs.begin() + static_cast<std::ptrdiff_t>(top.first),
                                   pairs.begin() + static_cast<std::ptrdiff_t>(top.last)),
                           last);
    }
    pairs.resize(top.pairs_mark);
    steps.resize(top.steps);
    stack.pop_back();
  }
  return finish(classes, last);
}

// The minimal network of a trie of `count` states numbered after their parents, whose state
// `state` has the arcs and finality `read(state, arcs)` gives.
template <typename Read, typename Finish>
auto minimize_states(int count, const Read& read, const Finish& finish)
    -> decltype(finish(std::declval<Register&>(), 0)) {
  Register classes(static_cast<std::size_t>(count));
  if (count == 0) return finish(classes, -1);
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
  return finish(classes, class_of[0]);
}

std::shared_ptr<PairNetwork> finish_network(Register& classes, int start) {
  return start < 0 ? std::make_shared<PairNetwork>() : classes.finish(start);
}

FlatNetwork finish_flat(Register& classes, int start) {
  return start < 0 ? FlatNetwork() : classes.finish_flat(start);
}

template <typename Finish>
auto minimize_flat_trie(const FlatTrie& trie, const Finish& finish) {
  return minimize_states(
      trie.states(),
      [&trie](int state, std::vector<Arc>& arcs) {
        for (int at = trie.first_arc(state); at >= 0; at = trie.arc(at).sibling) {
          const FlatTrie::Step& step = trie.arc(at);
          arcs.emplace_back(step.input, step.output, Weight::One(), step.next);
        }
        return trie.final(state) ? Weight::One() : Weight::Zero();
      },
      finish);
}

}  // namespace

std::shared_ptr<PairNetwork> minimize_trie(const PairNetwork& trie) {
  return minimize_states(
      trie.NumStates(),
      [&trie](int state, std::vector<Arc>& arcs) {
        for (fst::ArcIterator<PairNetwork> it(trie, state); !it.Done(); it.Next()) {
          arcs.push_back(it.Value());
        }
        return trie.Final(state);
      },
      finish_network);
}

std::shared_ptr<PairNetwork> minimize_trie(const FlatTrie& trie) {
  return minimize_flat_trie(trie, finish_network);
}

FlatNetwork minimize_trie_flat(const FlatTrie& trie) {
  return minimize_flat_trie(trie, finish_flat);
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
  std::vector<NetworkMember> members;
  members.reserve(networks.size());
  for (const auto* network : networks) members.push_back(NetworkMember{network});
  return unite_members(members, finish_network);
}

std::shared_ptr<PairNetwork> unite_flat(const std::vector<const FlatNetwork*>& networks) {
  std::vector<FlatMember> members;
  members.reserve(networks.size());
  for (const auto* network : networks) members.push_back(FlatMember{network});
  return unite_members(members, finish_network);
}

bool unite_flat(const std::vector<const FlatNetwork*>& networks, FlatNetwork& united) {
  std::vector<FlatMember> members;
  members.reserve(networks.size());
  for (const auto* network : networks) {
    members.push_back(FlatMember{network});
    if (!fit_for_union(members.back())) return false;
  }
  united = unite_members(members, finish_flat);
  return true;
}

void relabel_flat(FlatNetwork& network, const std::vector<int>& inputs,
                  const std::vector<int>& outputs) {
  const auto relabel = [](int label, const std::vector<int>& keys) {
    return label >= 0 && static_cast<std::size_t>(label) < keys.size()
               ? keys[static_cast<std::size_t>(label)]
               : label;
  };
  for (FlatNetwork::Arc& arc : network.arcs) {
    arc.input = relabel(arc.input, inputs);
    arc.output = relabel(arc.output, outputs);
  }
  for (std::size_t state = 0; state + 1 < network.first_arc.size(); ++state) {
    std::sort(network.arcs.begin() + network.first_arc[state],
              network.arcs.begin() + network.first_arc[state + 1],
              [](const FlatNetwork::Arc& a, const FlatNetwork::Arc& b) {
                return a.input != b.input ? a.input < b.input : a.output < b.output;
              });
  }
}

std::shared_ptr<PairNetwork> to_pair_network(const FlatNetwork& network) {
  auto result = std::make_shared<PairNetwork>();
  if (network.start < 0) return result;
  const auto count = network.final.size();
  result->ReserveStates(static_cast<int>(count));
  result->AddStates(count);
  for (std::size_t state = 0; state < count; ++state) {
    const auto at = static_cast<int>(state);
    if (network.final[state] != 0) result->SetFinal(at, Weight::One());
    result->ReserveArcs(at, network.first_arc[state + 1] - network.first_arc[state]);
    for (auto arc = network.first_arc[state]; arc < network.first_arc[state + 1]; ++arc) {
      const FlatNetwork::Arc& step = network.arcs[arc];
      result->AddArc(at, Arc(step.input, step.output, Weight::One(), step.next));
    }
  }
  result->SetStart(network.start);
  return result;
}

}  // namespace tir::compiler

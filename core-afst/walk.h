// The depth-first walk over a network that the lookups, the rule matchers, the token encoder
// and the candidate test share: a stack of walk positions, each a state with its arcs still to
// try, the input position at which it was reached and one extra value of the walker's choice
// (an output text, a rule label, ...). A walker is made for one call and only reads the
// network, so walks over one network may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

namespace tir::afst {

// The texts of a network's labels, indexed by label.
using SymbolTable = std::vector<std::string>;

// Stack positions reserved when a walker is made.
constexpr std::size_t kWalkStackReserve = 50;
// Steps (one arc tried, or one position left) after which a bounded walk gives up.
constexpr long kWalkMaxSteps = 10000;

// Three positions over one input: where it begins, where it ends (exclusive) and the next
// position to read. The input is consumed when `current` reaches `end`.
template <class Iterator>
struct InputState {
  InputState() = default;
  InputState(Iterator first, Iterator last, Iterator at) : begin(first), end(last), current(at) {}
  InputState(Iterator first, Iterator last) : InputState(first, last, first) {}

  bool consumed() const { return current == end; }

  Iterator begin{};
  Iterator end{};
  Iterator current{};
};

// A network's arcs copied into one array, state after state, in the network's order. Opening a
// state of a VectorFst follows four pointers into separate allocations; rules run one after
// another over thousands of networks, so nearly every one of those reads misses the cache, and
// here a state's arcs are one offset away. Made once per network (a rule's, when it loads);
// the network must not change afterwards.
template <class Arc>
struct FlatArcs {
  using StateId = typename Arc::StateId;

  FlatArcs() = default;
  explicit FlatArcs(const fst::VectorFst<Arc>& network) : start(network.Start()) {
    const StateId states = network.NumStates();
    first.reserve(static_cast<std::size_t>(states) + 1);
    for (StateId s = 0; s < states; ++s) {
      first.push_back(static_cast<std::uint32_t>(arcs.size()));
      for (fst::ArcIterator<fst::VectorFst<Arc>> it(network, s); !it.Done(); it.Next()) {
        arcs.push_back(it.Value());
      }
    }
    first.push_back(static_cast<std::uint32_t>(arcs.size()));
  }

  StateId states() const { return first.empty() ? 0 : static_cast<StateId>(first.size() - 1); }

  StateId start = fst::kNoStateId;
  // Element s is the first arc of state s; one more element closes the last state.
  std::vector<std::uint32_t> first;
  std::vector<Arc> arcs;
};

// One walk position: a state (-1 for none), its arcs in the network's order standing at the
// next arc to try, the input position saved when the position was pushed, and the extra value.
template <class Arc, class Iterator, class Extra>
struct StateItem {
  using StateId = typename Arc::StateId;

  StateItem(const fst::VectorFst<Arc>& network, StateId s, Iterator pos, Extra value)
      : state(s), position(std::move(pos)), extra(std::move(value)) {
    if (s >= 0 && s < network.NumStates()) {
      fst::ArcIteratorData<Arc> data;
      network.InitArcIterator(s, &data);
      arcs = data.arcs;
      arcs_end = data.arcs + data.narcs;
    }
  }
  // The same over the network's flat copy.
  StateItem(const FlatArcs<Arc>& flat, StateId s, Iterator pos, Extra value)
      : state(s), position(std::move(pos)), extra(std::move(value)) {
    if (s >= 0 && s < flat.states()) {
      const Arc* const all = flat.arcs.data();
      arcs = all + flat.first[static_cast<std::size_t>(s)];
      arcs_end = all + flat.first[static_cast<std::size_t>(s) + 1];
    }
  }

  bool done() const { return arcs == arcs_end; }
  const Arc& value() const { return *arcs; }
  void next() { ++arcs; }

  StateId state;
  const Arc* arcs = nullptr;
  const Arc* arcs_end = nullptr;
  Iterator position;
  Extra extra;
};

// The stack of a walk over one network. Pushing opens the state's arcs at the first one.
template <class Arc, class Iterator, class Extra>
class StateStack {
 public:
  using Item = StateItem<Arc, Iterator, Extra>;
  using Network = fst::VectorFst<Arc>;
  using StateId = typename Arc::StateId;

  explicit StateStack(const Network* network = nullptr) : network_(network) {
    items_.reserve(kWalkStackReserve);
  }

  void push(StateId state, const Iterator& position, const Extra& extra) {
    if (flat_ != nullptr) {
      items_.emplace_back(*flat_, state, position, extra);
    } else {
      items_.emplace_back(*network_, state, position, extra);
    }
  }
  void pop() { items_.pop_back(); }
  // Cuts the stack back to its first `size` items.
  void truncate(std::size_t size) {
    if (size < items_.size())
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(size), items_.end());
  }
  void clear() { items_.clear(); }

  Item& top() { return items_.back(); }
  const Item& top() const { return items_.back(); }
  Item& operator[](std::size_t i) { return items_[i]; }
  const Item& operator[](std::size_t i) const { return items_[i]; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  const Network* network() const { return network_; }
  // Forgets a flat copy set before: set_flat follows when the network has one.
  void set_network(const Network* network) {
    network_ = network;
    flat_ = nullptr;
  }
  // Opens states from `flat`, a copy of the network's arcs that outlives the stack's use of it;
  // null opens them from the network again.
  void set_flat(const FlatArcs<Arc>* flat) { flat_ = flat; }
  const FlatArcs<Arc>* flat() const { return flat_; }

 private:
  std::vector<Item> items_;
  const Network* network_;
  const FlatArcs<Arc>* flat_ = nullptr;
};

// The base of walkers that test arcs themselves: `Derived` provides
//   void check(const StateId& state, const Arc& arc, InputState<Iterator>& input);
// which must advance the top item's arcs by one before it pushes anything. The walk loop runs
// from the current top until the stack is back below the depth it had on entry; leaving an
// item restores the input position saved in it. The base loop gives up after kWalkMaxSteps
// steps and then empties the whole stack; walkers with other needs override `sub_matcher`.
template <class Derived, class Stack, class Iterator, class Symbols = SymbolTable>
class IntrusiveMatcher {
 public:
  using Network = typename Stack::Network;
  using StateId = typename Stack::StateId;
  using Input = InputState<Iterator>;

  IntrusiveMatcher(Derived* self, const Network* network, const Symbols* input_symbols,
                   const Symbols* output_symbols, const std::vector<bool>* final_states)
      : self_(self),
        network_(network),
        input_symbols_(input_symbols),
        output_symbols_(output_symbols),
        final_states_(final_states),
        stack_(network) {}
  IntrusiveMatcher(const IntrusiveMatcher&) = default;
  IntrusiveMatcher& operator=(const IntrusiveMatcher&) = default;
  virtual ~IntrusiveMatcher() = default;

  virtual void sub_matcher(Input& input) {
    const std::size_t depth = stack_.size();
    long steps = kWalkMaxSteps;
    while (!stack_.empty() && stack_.size() >= depth) {
      auto& top = stack_.top();
      if (top.state == -1 || top.done()) {
        input.current = top.position;
        stack_.pop();
      } else {
        self_->check(top.state, top.value(), input);
      }
      if (--steps == 0) {
        stack_.clear();
        return;
      }
    }
  }

  bool is_final(StateId state) const {
    return state >= 0 && static_cast<std::size_t>(state) < final_states_->size() &&
           (*final_states_)[static_cast<std::size_t>(state)];
  }

  Stack& stack() { return stack_; }
  const Stack& stack() const { return stack_; }
  const Network* network() const { return network_; }
  const Symbols& input_symbols() const { return *input_symbols_; }
  const Symbols& output_symbols() const { return *output_symbols_; }

 protected:
  void rebind(Derived* self) { self_ = self; }

  Derived* self_;
  const Network* network_;
  const Symbols* input_symbols_;
  const Symbols* output_symbols_;
  const std::vector<bool>* final_states_;
  Stack stack_;
};

// The same walk base, named for walkers that read their tables through the pointers above
// (the rule matchers and the candidate test).
template <class Derived, class Stack, class Iterator, class Symbols = SymbolTable>
using IntrusiveMatcherPointers = IntrusiveMatcher<Derived, Stack, Iterator, Symbols>;

}  // namespace tir::afst

// Builder: closing groups (sequences, unions, unordered groups), repetition and rule unions.
#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fst/closure.h>
#include <fst/concat.h>
#include <fst/union.h>

#include "core-afst/builder.h"
#include "foundation/string_utils.h"

namespace tir::afst {

namespace {

using Arc = fst::StdArc;
using Network = fst::VectorFst<Arc>;

// Raw input labels of the gaps between members of unordered groups (rule-network arc labels
// of kind "short match" and "any token"); no symbol table holds them.
constexpr long kShortestGap = 0x80000000L;
constexpr long kLongestGap = 0x90000000L;

int last_state(const Network& network) { return network.NumStates() - 1; }

// The counts of nested groups multiply: ((a){100}){100} holds 10000 copies of a.
void check_nested_count(unsigned long inner, unsigned long count) {
  const unsigned long copies = inner * count;  // both at most max_repetition_count
  if (copies > Builder::max_repetition_count) {
    throw size_limit_error("ERROR: nested repetition count is too large [" + std::to_string(inner) +
                           "*" + std::to_string(count) + "=" + std::to_string(copies) +
                           "], at most " + std::to_string(Builder::max_repetition_count) +
                           " are allowed");
  }
}

unsigned parse_count(const std::string& piece) {
  const unsigned long value = std::stoul(piece, nullptr, 10);
  if (value > Builder::max_repetition_count) {
    throw size_limit_error("ERROR: repetition count is too large [" + piece + "], at most " +
                           std::to_string(Builder::max_repetition_count) + " are allowed");
  }
  return static_cast<unsigned>(value);
}

// A repetition modifier read and checked without touching the Builder.
struct Repetition {
  int kind = -1;  // a Builder::group_modifiers_type, or -1 for a count or a range
  unsigned min = 0;
  unsigned max = 0;
};

Repetition parse_modifier(const std::string& modifier) {
  Repetition repetition;
  if (modifier == "+") {
    repetition.kind = Builder::plus;
  } else if (modifier == "*") {
    repetition.kind = Builder::star;
  } else if (modifier == "?") {
    repetition.kind = Builder::optional;
  } else {
    const auto pieces = tir::string::split_vector(modifier, ',', false);
    if (pieces.size() == 1) {
      repetition.min = repetition.max = parse_count(pieces[0]);
    } else if (pieces.size() == 2) {
      repetition.min = parse_count(pieces[0]);
      repetition.max = parse_count(pieces[1]);
      if (repetition.max < repetition.min) {
        throw std::runtime_error("ERROR: first range should be bigger then the second value");
      }
    } else {
      throw std::runtime_error("ERROR: Invalid iterator type or range");
    }
  }
  return repetition;
}

// Whether a final state other than the last one exists: single_final_end then adds a state.
bool has_other_finals(const Network& network) {
  const int last = last_state(network);
  for (int s = 0; s < last; ++s) {
    if (network.Final(s) != Arc::Weight::Zero()) return true;
  }
  return false;
}

// Copies of a unit of a few states are cheap one by one, but a long unit times a large count
// makes a network whose every later pass (determinising, minimising, the candidate network,
// storing) grows with it: the product is what must stay bounded, not the count alone.
void check_repeated_states(const Network& unit, unsigned count) {
  if (count < 2) return;  // one copy makes nothing the source did not hold already
  const unsigned long states =
      static_cast<unsigned long>(unit.NumStates()) + (has_other_finals(unit) ? 1 : 0);
  const unsigned long total = states * count;  // states below 2^31, count at most 10000
  if (total > Builder::max_repeated_states) {
    throw size_limit_error("ERROR: repetition makes too many states [" + std::to_string(states) +
                           "*" + std::to_string(count) + "=" + std::to_string(total) +
                           "], at most " + std::to_string(Builder::max_repeated_states) +
                           " are allowed");
  }
}

// Gives the network one final state, its last, reached by epsilon from every former final
// state; a unit with one final end is left as it is. Repetition joins copies at that end.
void single_final_end(Network& network) {
  if (!has_other_finals(network)) return;
  const int end = network.AddState();
  for (int s = 0; s < end; ++s) {
    const auto weight = network.Final(s);
    if (weight == Arc::Weight::Zero()) continue;
    network.SetFinal(s, Arc::Weight::Zero());
    network.AddArc(s, Arc(0, 0, weight, end));
  }
  network.SetFinal(end, Arc::Weight::One());
}

unsigned long largest_repetition(const std::vector<std::shared_ptr<stack_item>>& items,
                                 std::size_t first) {
  unsigned long largest = 1;
  for (std::size_t i = first; i < items.size(); ++i) {
    largest = std::max(largest, items[i]->repetition);
  }
  return largest;
}

// `count` copies of `unit` one after the other, each copy's end joined to the next copy's start
// by an epsilon arc; the ends of copies min-1 .. count-1 are final, and so is the start when min
// is 0. The unit's only final state is its last (single_final_end). The copies are laid out in
// one pass into storage reserved once: joining copy after copy would move every state gathered
// so far and visit them all again for each copy.
std::shared_ptr<Network> repeat_unit(const Network& unit, unsigned min, unsigned count) {
  const auto unit_states = static_cast<long long>(unit.NumStates());
  const long long total = unit_states * count;
  if (total > INT_MAX) {
    throw std::runtime_error("ERROR: repeated network is too large [" + std::to_string(total) +
                             " states], at most " + std::to_string(INT_MAX) + " are possible");
  }
  auto result = std::make_shared<Network>();
  result->ReserveStates(static_cast<int>(total));
  const int start = unit.Start();
  const int end = static_cast<int>(unit_states) - 1;
  const auto end_weight = unit.Final(end);
  for (unsigned copy = 0; copy < count; ++copy) {
    const int offset = static_cast<int>(copy * unit_states);
    for (int s = 0; s <= end; ++s) {
      const int state = result->AddState();
      result->ReserveArcs(state, unit.NumArcs(s));
      for (fst::ArcIterator<Network> it(unit, s); !it.Done(); it.Next()) {
        Arc arc = it.Value();
        arc.nextstate += offset;
        result->AddArc(state, arc);
      }
    }
    if (copy == 0) {
      result->SetStart(start);
    } else {
      // The previous copy's end leads on to this copy.
      result->AddArc(offset - 1, Arc(0, 0, end_weight, offset + start));
    }
    if (copy + 1 >= min) result->SetFinal(offset + end, Arc::Weight::One());
  }
  if (min == 0) result->SetFinal(start, Arc::Weight::One());
  return result;
}

// Room for the states of every member at once. OpenFst's union reserves exactly the states
// it adds, so without this each member would move all states gathered so far.
void reserve_for_members(Network& acc, const std::vector<std::shared_ptr<stack_item>>& members,
                         std::size_t first) {
  std::size_t total = static_cast<std::size_t>(acc.NumStates()) + 1;
  for (std::size_t i = first; i < members.size(); ++i) {
    total += static_cast<std::size_t>(members[i]->network->NumStates());
  }
  acc.ReserveStates(static_cast<int>(total));
}

// Copies `piece` into `network` between the states `from` and `to`: an epsilon arc leads from
// `from` to the copy's start, and one from each final state of the copy to `to`. A group member
// ends at its last state whether or not it is marked final yet.
void append_piece(Network& network, const Network& piece, int from, int to, bool last_is_end) {
  const int offset = network.NumStates();
  const int last = last_state(piece);
  for (int s = 0; s <= last; ++s) {
    const int state = network.AddState();
    network.ReserveArcs(state, piece.NumArcs(s) + 1);
    for (fst::ArcIterator<Network> it(piece, s); !it.Done(); it.Next()) {
      Arc arc = it.Value();
      arc.nextstate += offset;
      network.AddArc(state, arc);
    }
    auto weight = piece.Final(s);
    if (last_is_end && s == last) weight = Arc::Weight::One();
    if (weight != Arc::Weight::Zero()) network.AddArc(state, Arc(0, 0, weight, to));
  }
  network.AddArc(from, Arc(0, 0, Arc::Weight::One(), offset + piece.Start()));
}

// The states the network of all orders of the group's members holds before it is determinised,
// `pending` more states of its last member not yet joined to it: each of the 2^n subsets of
// the n members placed so far has a hub and, past the first, a copy of the gap, and each member
// is copied once for every subset that does not hold it yet.
unsigned long long unordered_group_states(const stack_item* group, std::size_t pending) {
  const std::size_t count = group->children.size();
  if (count == 0 || count > Builder::max_unordered_members) return 0;
  unsigned long long member_states = pending;
  for (const auto& member : group->children) {
    member_states += static_cast<unsigned long long>(member->network->NumStates());
  }
  const unsigned long long subsets = 1ULL << count;
  const unsigned long long gap_states = count > 1 ? 4 : 0;  // at most three states, an entry
  return subsets + subsets * gap_states + (subsets / 2) * member_states;
}

std::function<void(Builder&)> gap_builder(const std::string& separator_type) {
  if (separator_type == "unordered:adjacent") {
    return [](Builder& builder) { builder.close_group(""); };
  }
  if (separator_type == "unordered:shortest") {
    return [](Builder& builder) {
      builder.pushArcIDs(kShortestGap, 0);
      builder.close_group("");
    };
  }
  if (separator_type == "unordered:longest") {
    return [](Builder& builder) {
      builder.pushArcIDs(kLongestGap, 0);
      builder.close_group("*");
    };
  }
  return {};
}

// Applies a modifier already read to the group just closed.
void repeat(Builder& builder, const Repetition& repetition) {
  if (repetition.kind >= 0) {
    builder.closure(static_cast<Builder::group_modifiers_type>(repetition.kind));
  } else {
    builder.closure(repetition.min, repetition.max);
  }
}

}  // namespace

void Builder::close_group(const std::string& modifier) {
  // A bad modifier or an oversized unordered group is refused before anything changes. How many
  // copies the group already holds is known once it is closed: closure() checks the product.
  Repetition repetition;
  if (!modifier.empty()) repetition = parse_modifier(modifier);
  if (current != nullptr) {
    const stack_item* member = current->concat_group ? current->parent : current;
    const stack_item* group = member != nullptr ? member->parent : nullptr;
    if (group != nullptr && tir::string::starts_with(group->_separator_type, "unordered")) {
      if (group->children.size() > max_unordered_members) {
        throw size_limit_error("ERROR: unordered group has too many members [" +
                               std::to_string(group->children.size()) + "], at most " +
                               std::to_string(max_unordered_members) + " are allowed");
      }
      // Members that are large themselves (unordered groups nested in each other) make the
      // orders large with few members: their copies are counted before any is made.
      const std::size_t pending =
          current->concat_group ? static_cast<std::size_t>(current->network->NumStates()) : 0;
      const unsigned long long states = unordered_group_states(group, pending);
      if (states > max_unordered_states) {
        throw size_limit_error("ERROR: unordered group makes too many states [" +
                               std::to_string(states) + "], at most " +
                               std::to_string(max_unordered_states) + " are allowed");
      }
    }
  }

  closing_concat_group();
  if (orit()) {
    union_groups();
  } else if (unorderit()) {
    close_unordered_group(current->parent);
  }
  if (!modifier.empty()) repeat(*this, repetition);
  append2ParentNode();
  if (current != nullptr && !current->concat_group) {
    set_final();
    push();
    current->concat_group = true;
  }
}

void Builder::union_groups() { foreach_group(this, newNetwork(), union_networks); }

void Builder::applyUnion(int index) { foreach_child(this, union_networks, index); }

void union_networks(std::shared_ptr<fst::VectorFst<fst::StdArc>> acc,
                    const std::shared_ptr<stack_item>& item) {
  Network& member = *item->network;
  if (member.NumStates() <= 1) return;
  member.SetInputSymbols(acc->InputSymbols());
  member.SetOutputSymbols(acc->OutputSymbols());
  fst::Union(acc.get(), member);
}

void foreach_group(Builder* builder, std::shared_ptr<fst::VectorFst<fst::StdArc>> acc,
                   const group_callback& callback) {
  stack_item* group = builder->current->parent;
  if (group == nullptr || group->children.size() < 2) return;
  builder->set_final();
  const auto members = group->children;
  reserve_for_members(*acc, members, 0);
  for (const auto& member : members) callback(acc, member);
  for (std::size_t i = 1; i < members.size(); ++i) builder->pop();
  stack_item* first = builder->current;
  first->network = acc;
  first->repetition = largest_repetition(members, 0);
  builder->determinize();
  builder->minimize();
  builder->removeEpsilon();
  // One epsilon tail gives the union a single end, which the next set_final() marks.
  builder->push();
  if (builder->current->parent->children.size() == 1) {
    builder->pushUtf8Arc("eps", "eps");
    fst::Concat(first->network.get(), *builder->current->network);
  }
  builder->pop();
}

void foreach_child(Builder* builder, const group_callback& callback, int index) {
  stack_item* group = builder->current->parent;
  if (group == nullptr || group->children.size() < 2) return;
  builder->set_final();
  auto acc = builder->newNetwork();
  acc->SetStart(acc->AddState());
  const auto children = group->children;
  reserve_for_members(*acc, children, static_cast<std::size_t>(index));
  for (std::size_t i = static_cast<std::size_t>(index); i < children.size(); ++i) {
    callback(acc, children[i]);
  }
  for (std::size_t i = static_cast<std::size_t>(index) + 1; i < children.size(); ++i) {
    builder->pop();
  }
  builder->current->network = acc;
  builder->current->repetition = largest_repetition(children, static_cast<std::size_t>(index));
}

void Builder::close_unordered_group(stack_item* group) {
  current = group;
  const auto gap = gap_builder(group->_separator_type);
  const auto members = group->children;
  const std::size_t count = members.size();
  if (count > 1 && !gap) throw std::bad_function_call();

  // Every order of the members is a path through the subsets of members placed so far: from
  // the hub of a subset, each member not yet placed leads to the hub of the subset with it.
  // Orders that share their first members share those states, so the members are copied
  // 2^(count-1) times each instead of count! times.
  Network gap_network;
  if (count > 1) {
    Builder helper;
    helper.open_rule();
    helper.open_group();
    gap(helper);
    helper.close_rule();
    gap_network = *helper.current->network;
  }
  const std::size_t subsets = std::size_t{1} << count;
  const std::size_t full = subsets - 1;
  auto all_orders = newNetwork();
  all_orders->ReserveStates(static_cast<int>(unordered_group_states(group, 0)));
  std::vector<int> hubs(subsets);
  for (auto& hub : hubs) hub = all_orders->AddState();
  all_orders->SetStart(hubs[0]);
  all_orders->SetFinal(hubs[full], Arc::Weight::One());
  for (std::size_t placed = 0; placed < full; ++placed) {
    int from = hubs[placed];
    if (placed != 0 && gap_network.NumStates() > 0) {
      const int entry = all_orders->AddState();
      append_piece(*all_orders, gap_network, from, entry, false);
      from = entry;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if ((placed >> i & 1U) != 0) continue;
      append_piece(*all_orders, *members[i]->network, from, hubs[placed | (std::size_t{1} << i)],
                   true);
    }
  }
  group->children.clear();

  // The helper shares this Builder's tables: every label keeps its key, nothing is relabelled.
  // Epsilons go first, since determinisation takes them for labels of their own.
  Builder helper;
  helper.set_lower_table(lower);
  helper.set_upper_table(upper);
  helper.push_network(all_orders);
  helper.removeEpsilon();
  helper.build(true);
  auto orders = helper.current->network;
  // What follows the group, and its modifier, join at the last state.
  single_final_end(*orders);
  detach_tables(*orders);

  push_network_inplace(orders);
  current = group->children.back().get();
  current->repetition = largest_repetition(members, 0);
}

void Builder::closure_modifier(const std::string& modifier) {
  repeat(*this, parse_modifier(modifier));
}

void Builder::closure(group_modifiers_type kind) {
  set_final();
  switch (kind) {
    case star:
      fst::Closure(current->network.get(), fst::CLOSURE_STAR);
      break;
    case plus:
      fst::Closure(current->network.get(), fst::CLOSURE_PLUS);
      break;
    case optional:
      closure(0U, 1U);
      break;
  }
}

void Builder::closure(unsigned int n) { closure(n, n); }

void Builder::closure(unsigned int min, unsigned int max) {
  if (max < min) {
    throw std::runtime_error("ERROR: first range should be bigger then the second value");
  }
  if (max > max_repetition_count) {
    throw size_limit_error("ERROR: repetition count is too large [" + std::to_string(max) +
                           "], at most " + std::to_string(max_repetition_count) + " are allowed");
  }
  check_nested_count(current->repetition, max);
  set_final();
  if (max == 0) {
    // No copy at all: only the empty sequence.
    auto empty = newNetwork();
    const auto start = empty->AddState();
    empty->SetStart(start);
    empty->SetFinal(start, Arc::Weight::One());
    current->network = std::move(empty);
    current->repetition = 1;
    return;
  }
  check_repeated_states(*current->network, max);
  single_final_end(*current->network);
  current->network = repeat_unit(*current->network, min, max);
  current->repetition *= max;
}

}  // namespace tir::afst

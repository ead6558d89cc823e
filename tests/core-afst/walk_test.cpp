// The walk stack opening states from a network's flat copy instead of the network itself.
#include "core-afst/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Network = fst::StdVectorFst;
using Flat = tir::afst::FlatArcs<fst::StdArc>;
using Stack = tir::afst::StateStack<fst::StdArc, int, int>;

struct ArcSpec {
  int from;
  int ilabel;
  int olabel;
  float weight;
  int to;
};

struct Case {
  const char* name;
  int states;
  int start;  // -1: no start state
  std::vector<ArcSpec> arcs;
};

Network build(const Case& c) {
  Network network;
  for (int s = 0; s < c.states; ++s) network.AddState();
  if (c.start >= 0) network.SetStart(c.start);
  for (const ArcSpec& a : c.arcs) {
    network.AddArc(a.from, fst::StdArc(a.ilabel, a.olabel, a.weight, a.to));
  }
  return network;
}

// What an item opened on `state` offers: every arc left to try, in order.
std::vector<std::tuple<int, int, float, int>> arcs_of(Stack& stack, int state) {
  stack.push(state, 7, 9);
  std::vector<std::tuple<int, int, float, int>> arcs;
  for (auto& item = stack.top(); !item.done(); item.next()) {
    const fst::StdArc& arc = item.value();
    arcs.emplace_back(arc.ilabel, arc.olabel, arc.weight.Value(), arc.nextstate);
  }
  EXPECT_EQ(stack.top().state, state);
  EXPECT_EQ(stack.top().position, 7);
  EXPECT_EQ(stack.top().extra, 9);
  stack.pop();
  return arcs;
}

TEST(FlatArcs, OpenEveryStateAsTheNetworkDoes) {
  const std::vector<Case> cases = {
      {"no states", 0, -1, {}},
      {"no start", 2, -1, {{0, 5, 5, 0.f, 1}}},
      {"one path", 3, 0, {{0, 5, 6, 0.f, 1}, {1, 7, 8, 1.5f, 2}}},
      // Arcs added out of state order, a state between two others without arcs, a loop, and
      // several arcs of one state whose order must hold.
      {"branches",
       5,
       3,
       {{3, 1, 1, 0.f, 0},
        {0, 2, 3, 0.5f, 4},
        {3, 9, 9, 2.f, 4},
        {4, 4, 4, 0.f, 4},
        {3, 1, 2, 0.f, 1},
        {0, 6, 0, 0.f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Network network = build(c);
    const Flat flat(network);
    EXPECT_EQ(flat.start, network.Start());
    EXPECT_EQ(flat.states(), network.NumStates());
    Stack plain(&network);
    Stack copied(&network);
    copied.set_flat(&flat);
    // States outside the network open with no arcs on both sides.
    for (int state = -1; state <= c.states; ++state) {
      SCOPED_TRACE(state);
      EXPECT_EQ(arcs_of(copied, state), arcs_of(plain, state));
    }
  }
}

TEST(FlatArcs, ANewNetworkDropsTheFlatCopy) {
  const Network first = build({"first", 2, 0, {{0, 3, 3, 0.f, 1}}});
  const Network second = build({"second", 2, 0, {{0, 4, 4, 0.f, 1}, {0, 5, 5, 0.f, 1}}});
  const Flat flat(first);
  Stack stack(&first);
  stack.set_flat(&flat);
  stack.set_network(&second);
  EXPECT_EQ(stack.flat(), nullptr);
  EXPECT_EQ(arcs_of(stack, 0).size(), 2u);
}

}  // namespace

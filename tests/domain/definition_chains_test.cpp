// How deeply concept definitions nest: chains, circles, functions that add no concept, and a
// chain far longer than any stack would take if it were walked by recursion.
#include "domain/definition_chains.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tir::compiler::DefinitionActions;

// "C0" -> "C1" -> ... -> "C<count - 1>".
DefinitionActions chain_of(std::size_t count) {
  DefinitionActions actions;
  // Written as at + 1 < count so that a count of 0 does not wrap around as count - 1 would. A
  // count of 3 gives C0 -> C1 and C1 -> C2; C2 has no definition of its own but still counts, so
  // the depth is 3. Counts of 0 and 1 give no definitions.
  for (std::size_t at = 0; at + 1 < count; ++at) {
    actions["C" + std::to_string(at)] = {"C" + std::to_string(at + 1)};
  }
  return actions;
}

// The depth is the number of names on the longest chain, so each row checks both. With A adding B
// and C, and C adding D, the path A, C, D has 3 names and beats A, B with 2.
TEST(DefinitionChains, DeepestChain) {
  struct Case {
    const char* what;
    DefinitionActions actions;
    std::size_t depth;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"no definitions", {}, 0, {}},
      {"a definition without actions", {{"A", {}}}, 1, {"A"}},
      {"a definition adding a name without a definition", {{"A", {"B"}}}, 2, {"A", "B"}},
      {"the longer of two branches", {{"A", {"B", "C"}}, {"C", {"D"}}}, 3, {"A", "C", "D"}},
      {"a name adding itself", {{"A", {"A"}}}, 1, {"A"}},
      {"a circle counts whole, with what it adds",
       {{"A", {"B"}}, {"B", {"C"}}, {"C", {"A", "D"}}},
       4,
       {"A", "B", "C", "D"}},
      {"functions that add no concept", {{"A", {"vex::push_att", "vex::inherit"}}}, 1, {"A"}},
      {"function concepts are concepts",
       {{"A", {"vex::filter", "::geo::find"}}},
       2,
       {"A", "vex::filter"}},
  };
  for (const Case& c : cases) {
    const auto chain = tir::compiler::deepest_definition_chain(c.actions);
    EXPECT_EQ(chain.depth, c.depth) << c.what;
    EXPECT_EQ(chain.names, c.names) << c.what;
  }
}

TEST(DefinitionChains, ALongChainIsWalkedWithoutRecursion) {
  const auto chain = tir::compiler::deepest_definition_chain(chain_of(200000));
  EXPECT_EQ(chain.depth, 200000u);
  // Stops here on a wrong size, since front() and back() on an empty vector are undefined.
  ASSERT_EQ(chain.names.size(), 200000u);
  EXPECT_EQ(chain.names.front(), "C0");
  EXPECT_EQ(chain.names.back(), "C199999");
}

// The bound itself is still allowed. Numbering starts at 0, so a chain of bound + 1 names ends in
// "C<bound>"; the message shows the first four names and the last.
TEST(DefinitionChains, ReportsChainsDeeperThanTheBound) {
  const std::size_t bound = tir::compiler::max_definition_depth;
  EXPECT_FALSE(tir::compiler::definition_depth_error(chain_of(bound)).has_value());
  const auto error = tir::compiler::definition_depth_error(chain_of(bound + 1));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "concept definitions nest " + std::to_string(bound + 1) +
                        " deep, more than the " + std::to_string(bound) +
                        " allowed: C0 -> C1 -> C2 -> C3 -> ... -> C" + std::to_string(bound));
}

}  // namespace

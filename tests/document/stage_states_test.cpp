#include "document/stage_states.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tir::StageFloor;
using tir::StageStates;

// Parts that write their floor's name into a shared list when they die.
template <StageFloor Floor>
struct Part {
  static constexpr StageFloor floor = Floor;
  explicit Part(std::vector<std::string>* deaths, std::string name)
      : deaths(deaths), name(std::move(name)) {}
  ~Part() { deaths->push_back(name); }
  std::vector<std::string>* deaths;
  std::string name;
};
using LanguagePart = Part<StageFloor::language>;
using ActionPart = Part<StageFloor::actions>;
using RulePart = Part<StageFloor::rules>;

TEST(StageStates, EachFloorReachesItsOwnPartAndNoneBeforeItIsInstalled) {
  std::vector<std::string> deaths;
  StageStates states;
  EXPECT_EQ(states.find<LanguagePart>(), nullptr);
  auto language = std::make_shared<LanguagePart>(&deaths, "language");
  auto rules = std::make_shared<RulePart>(&deaths, "rules");
  states.install(language);
  states.install(rules);
  EXPECT_EQ(states.find<LanguagePart>(), language.get());
  EXPECT_EQ(states.find<ActionPart>(), nullptr);
  EXPECT_EQ(states.find<RulePart>(), rules.get());
  const StageStates& read_only = states;
  EXPECT_EQ(read_only.find<RulePart>(), rules.get());

  // A part installed again replaces the floor's part, which dies unless someone else holds it.
  states.install(std::make_shared<RulePart>(&deaths, "second rules"));
  EXPECT_EQ(states.find<RulePart>()->name, "second rules");
  rules.reset();
  EXPECT_EQ(deaths, std::vector<std::string>{"rules"});
}

// The higher floors' parts may refer to the lower ones' while they die, never the other way.
TEST(StageStates, PartsDieFromTheHighestFloorDownWhateverTheOrderTheyCameIn) {
  std::vector<std::string> deaths;
  {
    StageStates states;
    states.install(std::make_shared<ActionPart>(&deaths, "actions"));
    states.install(std::make_shared<LanguagePart>(&deaths, "language"));
    states.install(std::make_shared<RulePart>(&deaths, "rules"));
  }
  EXPECT_EQ(deaths, (std::vector<std::string>{"rules", "actions", "language"}));
}

}  // namespace

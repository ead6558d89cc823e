// Runs with VEXLAN_OPTIMIZATION_LEVEL=0 in its environment from the start (see CMakeLists.txt):
// rows marked for the forward matcher get the backtracking matcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core-afst/serialization.h"
#include "rules/afst_rule_facade.h"
#include "rules/rule_collection.h"
#include "tests/support/temp_dir.h"

namespace {

namespace serialization = tir::afst::serialization;

TEST(OptimizationLevelOff, RowsMarkedForwardGetTheBacktrackingMatcher) {
  // The test relies on a level that was in the environment before the process started, so a run
  // without it is skipped, not failed.
  const char* level = std::getenv("VEXLAN_OPTIMIZATION_LEVEL");
  if (level == nullptr || std::string(level) != "0") GTEST_SKIP() << "run through ctest";
  EXPECT_EQ(tir::optimization_level(), 0);

  tir::testing::TempDir dir;
  auto db = serialization::open_file(dir.path() / "rows.dom");
  serialization::create_cbf_table(db.get());
  fst::VectorFst<fst::StdArc> network;
  network.SetStart(network.AddState());
  // The inner AddState yields state 1 before the arc is added, giving the path 0 to 1. With no
  // fork in the network, only the level can account for the backtracking matcher.
  network.AddArc(0, fst::StdArc(0x10000001, 0, 0, network.AddState()));
  network.SetFinal(1, fst::TropicalWeight::One());
  const std::string name = "rule_grammar_$MCF:0_f__l001_rule:r";
  serialization::store_fsm(network, db, name, "rt=2");
  // Dropping the five characters of "rule_" gives the candidate row's name,
  // "bitset_grammar_$MCF:0_f__l001_rule:r".
  serialization::store_fsm(network, db, "bitset_" + name.substr(5), R"({"tlb":[]})");

  const auto rule = tir::make_rule(db, name, "rt=2");
  EXPECT_NE(dynamic_cast<const tir::matcher::afst::RuleFacade*>(rule.get()), nullptr);
  // The level given explicitly still decides.
  EXPECT_EQ(dynamic_cast<const tir::matcher::afst::RuleFacade*>(
                tir::make_rule(db, name, "rt=2", 1).get()),
            nullptr);
}

}  // namespace

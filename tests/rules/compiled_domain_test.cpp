// Domains compiled by the project's builder, as the rule-matching tests read them back.
#include <gtest/gtest.h>

#include <string>

#include "core-afst/serialization.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

// Compiles two rules from source and reads back what matching needs: the token encoder, the
// concept tables and a pair of rows for each rule.
TEST(CompiledDomain, RulesConceptTablesAndTheTokenEncoderAreReadBack) {
  tir::testing::TempDir folder;
  const auto dom = tir::testing::compile_domain(
      folder.path(), {{"a.vex",
                       "rule:{ <\"alpha\"> <\"beta\">? } = Greek;\n"
                       "rule:{ ( <\"x\"> | <\"y\"> ) <\"z\"> } = Letters;\n"}});
  const auto facade = tir::testing::load_test_domain(dom);
  ASSERT_NE(facade->token_encoder, nullptr);
  EXPECT_NE(facade->token_encoder->network, nullptr);
  // The two tables must be inverse to each other: the id found under the name Greek leads back to
  // that name.
  ASSERT_EQ(facade->concept_group_ids.count("Greek"), 1u);
  const unsigned greek = facade->concept_group_ids.at("Greek");
  EXPECT_EQ(facade->concept_groups.at(greek), "Greek");

  const auto db = tir::testing::open_domain(dom);
  const auto rows = tir::testing::rule_rows(db);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    const std::string& name = std::get<0>(row);
    EXPECT_EQ(name.rfind("rule_", 0), 0u) << name;
    EXPECT_NE(tir::afst::serialization::get_fsm(db, name), nullptr) << name;
    // The candidate row has the rule's name with another prefix: substr(5) cuts off rule_, so
    // rule_x is paired with bitset_x.
    EXPECT_TRUE(
        tir::afst::serialization::has_binary_data_exact(db.get(), "bitset_" + name.substr(5)))
        << name;
  }
}

// The rule text is broken on purpose. The exception must carry the compiler's JSON result, so that
// a failing test shows why its domain did not build.
TEST(CompiledDomain, ABuildWithErrorsThrowsWithTheCompilerResult) {
  tir::testing::TempDir folder;
  try {
    tir::testing::compile_domain(folder.path(), {{"a.vex", "rule:{ <\"a\" } = ;\n"}});
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("\"return\":false"), std::string::npos)
        << error.what();
  }
}

}  // namespace

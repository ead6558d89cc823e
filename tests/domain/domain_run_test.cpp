// A domain's rule run over a document: the token stream is encoded for the domain, the
// conjecture store is made once per document and kept for the following domains, and every
// cluster's collections go over the sentences.
#include "domain/domain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actions/action_state.h"
#include "actions/conjecture.h"
#include "foundation/exception.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

std::shared_ptr<tir::DomainFacade> compiled(const tir::testing::TempDir& folder,
                                            const std::string& name, const std::string& source) {
  const auto sub = folder.path() / name;
  std::filesystem::create_directories(sub);
  return tir::testing::load_test_domain(
      tir::testing::compile_domain(sub, {{name + ".vex", source}}));
}

TEST(DomainMatchRules, EncodesRunsEveryClusterAndKeepsOneConjectureStore) {
  tir::testing::TempDir folder;
  const auto first = compiled(folder, "first",
                              "namespace conjecture { rule:{ <\"acme\"> } = Company; }\n"
                              "namespace grammar { rule:{ <\"acme\"> <\"works\"> } = Firm; }\n"
                              "rule:{ <\"works\"> } = Work;\n");
  const auto second = compiled(folder, "second", "rule:{ <\"here\"> } = Here;\n");
  bool has_conjecture = false;
  for (const auto& entry : first->rule_collections) has_conjecture |= entry.first == "conjecture";
  ASSERT_TRUE(has_conjecture);

  tir::testing::LexiconDocument doc;
  tir::Sentence* one = doc.add_sentence("acme works here");
  tir::Sentence* two = doc.add_sentence("here acme");
  ASSERT_EQ(action_state(*doc.blackboard).conjecture_collector, nullptr);

  tir::testing::CapturedLog log;
  EXPECT_TRUE(tir::domain_match_rules(*doc.blackboard, first));
  EXPECT_TRUE(log.has("Component : domain match_rules" + first->get_sqlite_filename()));

  // Encoded: the domain's tokens carry ids and their sentences the labels; the driver has gone
  // over every sentence, which leaves the changed flags down.
  EXPECT_FALSE(doc.token(0, 0)->ids.empty());
  EXPECT_FALSE(doc.token(0, 1)->ids.empty());
  for (const tir::Sentence* sentence : {one, two}) {
    EXPECT_FALSE(sentence->labels.empty());
    EXPECT_FALSE(sentence->changed);
  }

  const auto store = action_state(*doc.blackboard).conjecture_collector;
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->blackboard, doc.blackboard.get());
  // The conjecture rule ran into the store; the other clusters into the document.
  EXPECT_EQ(store->entries.count("acme"), 1u);
  for (const char* made : {"Company", "Firm", "Work"}) {
    bool found = false;
    for (const std::string& concept_ : tir::testing::concepts_of(*doc.blackboard)) {
      found |= concept_.rfind(std::string(made) + "[", 0) == 0;
    }
    EXPECT_TRUE(found) << made;
  }

  // The next domain of the run encodes for itself and adds to the same store.
  EXPECT_TRUE(tir::domain_match_rules(*doc.blackboard, second));
  EXPECT_EQ(action_state(*doc.blackboard).conjecture_collector, store);
  EXPECT_FALSE(doc.token(0, 2)->ids.empty());
  EXPECT_FALSE(one->changed);
}

TEST(DomainMatchRules, NoDomainIsAnError) {
  tir::testing::LexiconDocument doc;
  doc.add_sentence("a");
  EXPECT_THROW(tir::domain_match_rules(*doc.blackboard, nullptr), tir::Exception);
}

}  // namespace

#include "rules/profiler.h"

#include <gtest/gtest.h>

#include "tests/support/document_builder.h"

namespace {

TEST(Profiler, StartAndStopTimeAKey) {
  tir::profiler::Profiler profiler;
  profiler.stop("never started");
  EXPECT_TRUE(profiler.records.empty());

  profiler.start("lexicon:d.dom");
  const auto& record = profiler.records.at("lexicon:d.dom");
  EXPECT_EQ(record.key, "lexicon:d.dom");
  EXPECT_EQ(record.triggered, 0);  // the first start creates the record only
  EXPECT_GT(record.start, 0);
  EXPECT_EQ(record.nanosec, 0.0);
  profiler.stop("lexicon:d.dom");
  const double first = record.nanosec;
  EXPECT_GT(first, 0.0);

  profiler.start("lexicon:d.dom");
  profiler.start("lexicon:d.dom");
  profiler.stop("lexicon:d.dom");
  EXPECT_EQ(record.triggered, 2);
  EXPECT_GT(record.nanosec, first);
}

TEST(Profiler, HitsCountConceptsAndTheirRules) {
  tir::testing::DocumentBuilder doc;
  doc.add_sentence("big red dog");
  auto* dog = doc.add_concept("Animal", doc.token(0, 1), doc.token(0, 2),
                              {{"_rule", "f:3"}, {"_rule", "f:9"}, {"x", "y"}});
  auto* hidden = doc.add_concept("$tmp", doc.token(0, 0), doc.token(0, 0));

  tir::profiler::Profiler profiler;
  profiler.hit("conjecture", dog);
  profiler.hit("conjecture", dog);
  profiler.hit("rule_2", hidden);
  const auto& record = profiler.records.at("conjecture");
  EXPECT_EQ(record.triggered, 0);
  EXPECT_EQ(record.hits.at("Animal").count, 2U);
  EXPECT_EQ(profiler.records.count("rule_2"), 0U);
  const auto& rules = profiler.concept_hits.at("Animal").texts.at("red dog");
  ASSERT_EQ(rules.size(), 2U);
  EXPECT_EQ(rules.begin()->rule, "f:3");
  EXPECT_EQ(rules.rbegin()->rule, "f:9");
  EXPECT_EQ(profiler.concept_hits.count("$tmp"), 0U);
}

}  // namespace

/*
 * Checks the two tests that can delete a concept once it has been built: its part-of-speech
 * patterns and its lookup conditions. Each case builds a small document, puts patterns or
 * conditions among the concept's own attributes, runs the filter and then reads the deleted flag
 * and the attributes left behind. The pattern filter uses up its own "pos" values, while
 * conditions stay on the concept. Conditions are looked up in a memento store held by the
 * blackboard's action state, so what a test stores first decides the outcome.
 */
#include "rules/lookup_conditions.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_state.h"
#include "actions/memento.h"
#include "document/blackboard.h"
#include "tests/support/document_builder.h"
#include "tests/support/domain_lexicons.h"

namespace {

using tir::Concept;

std::string describe_texts(const std::vector<std::string>& texts) {
  std::string out;
  // The brackets keep an empty text visible, as "[]", in a failure message.
  for (const auto& text : texts) out += "[" + text + "]";
  return out;
}

// A concept over one token per tag (an empty tag: a token without readings) with the given
// own "pos" values.
struct PosDocument {
  PosDocument(const std::vector<std::string>& tags, const std::vector<std::string>& patterns) {
    std::string words;
    for (std::size_t i = 0; i < tags.size(); ++i) words += (i == 0 ? "w" : " w");
    builder.add_sentence(words);
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (!tags[i].empty()) builder.add_reading(builder.token(0, i), tags[i], "w");
    }
    // The concept spans the whole sentence, so at least one tag is needed: with none, size() - 1
    // would wrap around.
    concept_ = builder.add_concept("Phrase", builder.token(0, 0), builder.token(0, tags.size() - 1),
                                   {{"kind", "np"}});
    for (const auto& pattern : patterns) concept_->add("pos", pattern, tir::CAST_Own);
  }

  bool filter() { return tir::apply_pos_filter(builder.collection(), concept_); }

  tir::testing::DocumentBuilder builder;
  Concept* concept_ = nullptr;
};

TEST(PosFilter, PatternTable) {
  struct Case {
    std::vector<std::string> tags;
    std::vector<std::string> patterns;
    bool kept;
  };
  const std::string star = "/(Adj)*Nn/";
  // A plain pattern must equal the joined tags, each cut before its hyphen and spaces ignored:
  // "Adj-Std" and "Nn-Sg" give "AdjNn", which "Adj Nn" fits but "Nn" does not. One fitting pattern
  // is enough. Between two slashes stands a regular expression that must cover the whole text, so
  // "/djNn/" fails, and a token without readings adds nothing.
  const std::vector<Case> cases = {
      {{"Adj-Std", "Nn-Sg"}, {"Adj Nn"}, true},
      {{"Adj-Std", "Nn-Sg"}, {"AdjNn"}, true},
      {{"Adj-Std", "Nn-Sg"}, {"Nn"}, false},
      {{"Adj-Std", "Nn-Sg"}, {"adjnn"}, false},
      {{"Adj-Std", "Nn-Sg"}, {"Nn", "Adj Nn"}, true},
      {{"Adj-Std", "Nn-Sg"}, {"Adj Nn", "Nn"}, true},
      {{"Nn-Sg"}, {star}, true},
      {{"Adj", "Nn"}, {star}, true},
      {{"Adj-Std", "Adj-Cmp", "Nn-Pl"}, {star}, true},
      {{"Nn", "Adj"}, {star}, false},
      {{"Nn"}, {"/Nn"}, false},
      {{"Nn"}, {"/"}, false},
      {{"Nn"}, {"/ N n /"}, true},
      {{"Adj", "", "Nn"}, {"AdjNn"}, true},
      {{"Adj-Std", "Nn"}, {"/[A]djNn/"}, true},
      {{"Vb-Inf", "Nn"}, {"/[A-C]djNn|[T-W]bNn/"}, true},
      {{"Adj-Std", "Nn"}, {"/djNn/"}, false},
  };
  for (const auto& c : cases) {
    // The filter removes patterns and may delete the concept, so each case needs a fresh document.
    PosDocument doc(c.tags, c.patterns);
    const std::string where = describe_texts(c.tags) + " " + describe_texts(c.patterns);
    EXPECT_EQ(doc.filter(), c.kept) << where;
    EXPECT_EQ(doc.concept_->is_deleted(), !c.kept) << where;
    EXPECT_FALSE(doc.concept_->attributes().own.has_attribute("pos")) << where;
    EXPECT_EQ(doc.concept_->get_attribute("kind"), "np") << where;
  }
}

TEST(PosFilter, ConceptWithoutPosPassesUntouched) {
  PosDocument doc({"Nn"}, {});
  EXPECT_TRUE(doc.filter());
  // No flag at all may be set, not just the deleted one.
  EXPECT_EQ(doc.concept_->flags, 0u);
  EXPECT_EQ(doc.concept_->attributes().own.size(), 1u);
}

// "Nn" fits the token, yet a shared value cannot keep the concept, and it stays in place because
// only own values are removed.
TEST(PosFilter, SharedPosAloneDeletesTheConcept) {
  PosDocument doc({"Nn"}, {});
  doc.concept_->edit_attributes().shared = std::make_shared<tir::Attributes>();
  doc.concept_->edit_attributes().shared->add("pos", "Nn");
  EXPECT_FALSE(doc.filter());
  EXPECT_TRUE(doc.concept_->is_deleted());
  EXPECT_TRUE(doc.concept_->attributes().shared->has_attribute("pos"));
}

TEST(PosFilter, InvalidExpressionThrows) {
  // "Nn" alone would keep the concept, so the fitting pattern must not hide the unbalanced
  // parenthesis in the other.
  PosDocument doc({"Nn"}, {"Nn", "/(Nn/"});
  EXPECT_ANY_THROW(doc.filter());
}

// A document "a b c d" (c at offset 4) whose concept "Phrase" over c carries the conditions.
class Conditions : public ::testing::Test {
 protected:
  Conditions() { doc.add_sentence("a b c d"); }

  Concept* phrase(const std::vector<std::string>& conditions) {
    Concept* concept_ = doc.builder.add_concept("Phrase", doc.token(0, 2), doc.token(0, 2));
    for (const auto& condition : conditions) concept_->add("_condition", condition, tir::CAST_Own);
    return concept_;
  }

  // Creates the store on first use, so a test that never calls this runs without one.
  tir::MementoStore& store() {
    if (!action_state(*doc.blackboard).memento_store)
      action_state(*doc.blackboard).memento_store = std::make_shared<tir::MementoStore>();
    return *action_state(*doc.blackboard).memento_store;
  }

  tir::testing::LexiconDocument doc;
};

TEST_F(Conditions, WithoutAStoreEveryConditionFails) {
  // Only the concept that carries a condition needs the store; the plain one survives.
  Concept* conditioned = phrase({"section=intro"});
  Concept* plain = phrase({});
  tir::apply_conditions(*doc.blackboard, conditioned);
  tir::apply_conditions(*doc.blackboard, plain);
  EXPECT_TRUE(conditioned->is_deleted());
  EXPECT_FALSE(plain->is_deleted());
}

TEST_F(Conditions, EveryConditionMustHoldAtTheBeginOffset) {
  // The last argument is the offset from which an entry counts. The concept begins at 4, so
  // "section" from 0 and "mode" from 4 hold, but "late" from 5 does not.
  store().add("section", "intro", 0);
  store().add("mode", "x", 4);
  store().add("late", "y", 5);
  store().add("a", "b", 2);
  struct Case {
    std::vector<std::string> conditions;
    bool kept;
  };
  // A condition needs a name and a value around "=", so "section" alone fails though that name is
  // stored. In "a=b=c" the value is "b" and the rest is ignored.
  const std::vector<Case> cases = {
      {{}, true},
      {{"section=intro"}, true},
      {{"section=body"}, false},
      {{"section=intro", "mode=x"}, true},
      {{"section=intro", "mode=y"}, false},
      {{"section=body", "mode=x"}, false},
      {{"late=y"}, false},
      {{"a=b=c"}, true},
      {{"section"}, false},
      {{""}, false},
      {{"=intro"}, false},
  };
  for (const auto& c : cases) {
    Concept* concept_ = phrase(c.conditions);
    tir::apply_conditions(*doc.blackboard, concept_);
    EXPECT_EQ(concept_->is_deleted(), !c.kept) << describe_texts(c.conditions);
    // The conditions must all still be there afterwards, whether the concept was kept or deleted.
    const auto range = concept_->attributes().own.equal_range("_condition");
    EXPECT_EQ(static_cast<std::size_t>(std::distance(range.first, range.second)),
              c.conditions.size())
        << describe_texts(c.conditions);
  }
}

}  // namespace

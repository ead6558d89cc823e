/*
 * Builds small sentences with nested concepts, lets apply_inheritance resolve the "inherit"
 * attributes of an outer concept, and compares the printed own attributes with the expected text.
 * The value "true" gathers from nested concepts of the same name, while a reference such as
 * "Person[2].name" picks one concept by its count and optionally one key. Concepts must be added
 * before the call, since it reads those standing in the collection at that moment. Except for the
 * anaphora case, the inherit attribute itself is gone afterwards, so expected texts leave it out.
 */
#include "rules/attribute_inheritance.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Concept;

// The own attributes as "name=value;" in store order.
std::string own_of(const Concept* concept_) {
  std::ostringstream out;
  // Only the own part is printed, so values held in the shared part don't show. Keys come out
  // sorted and equal keys in the order they were added, hence "name=Smith;name=Rome;".
  out << concept_->attributes().own;
  return out.str();
}

// A sentence "a b c d e" and concepts over its tokens.
class Inheritance : public ::testing::Test {
 protected:
  // Tokens must exist before add can look them up; valid indexes are 0 to 4.
  Inheritance() { builder.add_sentence("a b c d e"); }

  // Both token indexes are inclusive: 0 and 3 cover "a b c d".
  Concept* add(const std::string& uri, std::size_t first, std::size_t last,
               const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
    return builder.add_concept(uri, builder.token(0, first), builder.token(0, last), attributes);
  }

  void apply(Concept* concept_) { tir::apply_inheritance(builder.collection(), concept_); }

  tir::testing::DocumentBuilder builder;
};

TEST_F(Inheritance, TrueTakesPublicAttributesOfNestedConceptsOfTheSameName) {
  Concept* outer = add("Person", 0, 3, {{"inherit", "true"}, {"kind", "outer"}});
  // Keys beginning with an underscore, like "_rule", stay behind; "kind" on the outer concept is
  // kept.
  add("Person", 1, 2, {{"name", "Smith"}, {"_rule", "x"}});
  add("Company", 1, 1, {{"sector", "banking"}});
  apply(outer);
  EXPECT_EQ(own_of(outer), "kind=outer;name=Smith;");
}

TEST_F(Inheritance, TrueTakesEachKeyOnceFromTheConceptLastInTheText) {
  Concept* outer = add("Person", 0, 4, {{"inherit", "true"}});
  add("Person", 0, 0, {{"name", "Adams"}, {"title", "Dr"}});
  // Ends last among the live concepts, so its first name wins: "Baker" and "Adams" are dropped,
  // and only the title still comes from the first concept.
  add("Person", 2, 3, {{"name", "Brown"}, {"name", "Baker"}});
  Concept* deleted = add("Person", 4, 4, {{"name", "Gone"}, {"age", "40"}});
  // Without this flag the concept would stand last and supply "Gone" and the age.
  deleted->flags |= Concept::deleted;
  apply(outer);
  EXPECT_EQ(own_of(outer), "name=Brown;title=Dr;");
}

TEST_F(Inheritance, TrueReadsSharedAttributesAfterOwnOnes) {
  Concept* outer = add("Person", 0, 3, {{"inherit", "true"}});
  Concept* inner = add("Person", 1, 1, {{"name", "Own"}});
  // The shared name loses to the own one because that key is already taken; only the city is
  // added.
  inner->edit_attributes().shared = std::make_shared<tir::Attributes>();
  inner->edit_attributes().shared->add("name", "Shared");
  inner->edit_attributes().shared->add("city", "Paris");
  apply(outer);
  EXPECT_EQ(own_of(outer), "city=Paris;name=Own;");
}

TEST_F(Inheritance, TrueWithNothingNestedInheritsNothing) {
  Concept* outer = add("Person", 1, 1, {{"inherit", "true"}});
  add("Person", 2, 2, {{"name", "Outside"}});
  // Collecting comes before apply, which removes the inherit attribute that collecting depends on.
  EXPECT_TRUE(tir::collect_inheritance_attribute(builder.collection(), outer).empty());
  apply(outer);
  EXPECT_EQ(own_of(outer), "");
}

TEST_F(Inheritance, ReferenceCountsConceptsOfTheNameFromTheStartOfTheSpan) {
  Concept* group = add("Group", 0, 4, {{"inherit", "Person[2].name"}});
  // Same span, standing before the group in the list: counted as the first.
  add("Person", 0, 4, {{"name", "Whole"}});
  // Second in the count. Unlike "true", a reference takes both values of the key; ".name" shuts
  // out the age.
  add("Person", 1, 1, {{"name", "Second"}, {"name", "Alias"}, {"_rule", "r"}, {"age", "3"}});
  add("Person", 3, 3, {{"name", "Third"}});
  apply(group);
  EXPECT_EQ(own_of(group), "name=Second;name=Alias;");
}

TEST_F(Inheritance, ReferenceTable) {
  struct Case {
    std::string reference;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Person[1]", "age=30;name=First;"},
      {"Person[1].name", "name=First;"},
      {"Person[2]", "name=Third;"},  // the deleted one is not counted
      {"Person[3]", ""},
      {"Person[1].missing", ""},
      {"Company[1].sector", "sector=banking;"},
      {"Nobody[1]", ""},
  };
  for (const auto& c : cases) {
    // A new document per case, because apply changes the outer concept.
    tir::testing::DocumentBuilder doc;
    doc.add_sentence("a b c d");
    auto* outer =
        doc.add_concept("Person", doc.token(0, 0), doc.token(0, 3), {{"inherit", c.reference}});
    // The outer Person starts at the same token but isn't counted, so this one is Person[1].
    doc.add_concept("Person", doc.token(0, 0), doc.token(0, 0),
                    {{"name", "First"}, {"age", "30"}, {"_id", "7"}});
    doc.add_concept("Person", doc.token(0, 1), doc.token(0, 1), {{"name", "Deleted"}})->flags |=
        Concept::deleted;
    doc.add_concept("Company", doc.token(0, 1), doc.token(0, 2), {{"sector", "banking"}});
    doc.add_concept("Person", doc.token(0, 3), doc.token(0, 3), {{"name", "Third"}});
    tir::apply_inheritance(doc.collection(), outer);
    EXPECT_EQ(own_of(outer), c.expected) << c.reference;
  }
}

TEST_F(Inheritance, ReferenceSkipsTheConceptItself) {
  // The concept's own name stays, and the inherited one is added after it.
  Concept* outer = add("Person", 0, 2, {{"inherit", "Person[1].name"}, {"name", "Self"}});
  add("Person", 2, 2, {{"name", "Inner"}});
  apply(outer);
  EXPECT_EQ(own_of(outer), "name=Self;name=Inner;");
}

TEST_F(Inheritance, UnparsableReferencesLogAndInheritNothing) {
  // Counting starts at 1, and a two-digit index such as 10 doesn't parse either.
  const std::vector<std::string> references = {
      "Person[0]", "Person[10]", "Person[1].", "Person", "Person[1]x", "[1]", "", "Per son[1]",
  };
  for (const auto& reference : references) {
    tir::testing::DocumentBuilder doc;
    doc.add_sentence("a b");
    auto* outer =
        doc.add_concept("Person", doc.token(0, 0), doc.token(0, 1), {{"inherit", reference}});
    doc.add_concept("Person", doc.token(0, 0), doc.token(0, 0), {{"name", "Inner"}});
    // Opened after the setup, so the single expected message comes from apply alone.
    tir::testing::CapturedLog log;
    tir::apply_inheritance(doc.collection(), outer);
    EXPECT_EQ(own_of(outer), "") << reference;
    EXPECT_EQ(log.texts(tir::wlog::debug),
              std::vector<std::string>{"Could not parse inherit attribute, check your rules"})
        << reference;
  }
}

TEST_F(Inheritance, SeveralInheritAttributesAddInOrder) {
  Concept* outer = add("Person", 0, 4, {{"inherit", "true"}, {"inherit", "Place[1]"}});
  add("Person", 1, 1, {{"name", "Smith"}});
  add("Place", 3, 3, {{"name", "Rome"}, {"country", "Italy"}});
  apply(outer);
  EXPECT_EQ(own_of(outer), "country=Italy;name=Smith;name=Rome;");
}

TEST_F(Inheritance, InheritedKeysGoToTheSharedPartWhenThereIsOne) {
  Concept* outer = add("Person", 0, 3, {{"inherit", "true"}});
  // With a shared part present the name lands there, while inherit is still removed from the own
  // part.
  outer->edit_attributes().shared = std::make_shared<tir::Attributes>();
  add("Person", 1, 1, {{"name", "Smith"}});
  apply(outer);
  EXPECT_EQ(own_of(outer), "");
  EXPECT_EQ(outer->attributes().shared->get_attribute("name"), "Smith");
}

TEST_F(Inheritance, AnaphoraConceptsKeepTheirInheritAttributes) {
  // This uri is exempt: inherit stays in place and the nested name isn't taken.
  Concept* anaphora = add("vex::anaphora", 0, 3, {{"inherit", "true"}});
  add("vex::anaphora", 1, 1, {{"name", "Smith"}});
  apply(anaphora);
  EXPECT_EQ(own_of(anaphora), "inherit=true;");
}

}  // namespace

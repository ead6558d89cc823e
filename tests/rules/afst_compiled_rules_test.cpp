// Rules written in the rule language, compiled by the project's builder, loaded through the
// backtracking rule facade and run over small sentences: what the builder writes (any-token
// loops around concept interiors, negation branches, gaps between unordered members, attribute
// and property labels, candidate networks and first labels) is what the matcher must read.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "domain/stored_types.h"
#include "foundation/logging.h"
#include "rules/afst_matcher.h"
#include "rules/afst_rule_facade.h"
#include "rules/token_stream_encoder.h"
#include "tests/rules/afst_rule_rows.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

using namespace tir::testing::afst_rules;
namespace serialization = tir::afst::serialization;

// One compiled domain: its rules by the concept they make, and the ids the builder gave.
class CompiledRules : public testing::Test {
 protected:
  void compile(const std::string& source) {
    const auto dom = tir::testing::compile_domain(folder_.path(), {{"rules.vex", source}});
    db_ = tir::testing::open_domain(dom);
    tokens_ = serialization::get_object_exact<tir::compiler::Id2Info>(db_.get(), "uniq_token_map");
    concepts_ =
        serialization::get_object_exact<tir::compiler::Id2Info>(db_.get(), "uniq_concept_map");
    for (const auto& [name, attributes] : tir::testing::rule_rows(db_)) {
      // "rule_..._rule:<Concept>{...}" or "rule:<Concept>@(...)".
      const auto from = name.find("rule:") + 5;
      const auto to = name.find_first_of("{@", from);
      rules_[name.substr(from, to - from)] = std::make_shared<tir::matcher::afst::RuleFacade>(
          db_, name, std::vector<std::pair<std::string, std::string>>{});
    }
  }

  // "a" becomes "a:<id of the rule token <"a">>"; `form` names another rule token (its text
  // form in the token map) and `shown` another literal for the sentence.
  std::string word(const std::string& literal, const std::string& form = "",
                   const std::string& shown = "") const {
    const std::string key = form.empty() ? "l" + literal + "l" : form;
    return (shown.empty() ? literal : shown) + ":" + std::to_string(tokens_.at(key));
  }
  unsigned concept_id(const std::string& name) const {
    return static_cast<unsigned>(concepts_.at(name));
  }

  tir::matcher::afst::RuleFacade& rule(const std::string& concept) { return *rules_.at(concept); }

  std::string run(const std::string& concept, const Document& document) {
    auto matcher = rule(concept).get_matcher();
    matcher->match(document.begin(), document.end());
    return describe(*matcher);
  }

  tir::testing::TempDir folder_;
  std::shared_ptr<sqlite3> db_;
  tir::compiler::Id2Info tokens_;
  tir::compiler::Id2Info concepts_;
  std::map<std::string, std::shared_ptr<tir::matcher::afst::RuleFacade>> rules_;
};

TEST_F(CompiledRules, SequencesOptionsConceptInteriorsGapsAndNegations) {
  compile("rule:{ <\"a\"> <\"b\">? Person[ <\"c\"> ] .. <\"d\"> !(<\"e\">) }=Out@(k=\"v\");\n");
  const unsigned person = concept_id("Person");
  const std::vector<ConceptPlan> on_c{{"Person", 2, 2, person}};
  const std::string a = word("a"), b = word("b"), c = word("c"), d = word("d"), e = word("e");

  struct Case {
    const char* name;
    std::string words;
    std::vector<ConceptPlan> concepts;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"every element", a + " " + b + " " + c + " z " + d + " f", on_c, "(1:a )1:f @k=\"v\":f"},
      {"the optional token left out",
       a + " q " + c + " " + d + " f",
       {{"Person", 2, 2, person}},
       ""},
      {"the optional token left out, gap empty",
       a + " " + c + " " + d + " f",
       {{"Person", 1, 1, person}},
       "(1:a )1:f @k=\"v\":f"},
      {"the concept's interior lacks its token",
       a + " " + b + " x " + d + " f",
       {{"Person", 2, 2, person}},
       ""},
      {"the negated token follows", a + " " + b + " " + c + " " + d + " " + e, on_c, ""},
      {"nothing after the negation", a + " " + b + " " + c + " " + d, on_c, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document document(c.words, c.concepts);
    EXPECT_EQ(run("Out", document), c.expected);
  }
  EXPECT_TRUE(rule("Out").has_top_level_id());
  EXPECT_EQ(rule("Out").first_labels,
            std::vector<std::uint32_t>{0x10000000u | static_cast<unsigned>(tokens_.at("lal"))});
}

TEST_F(CompiledRules, UnorderedGroupsClosuresAndAlternatives) {
  compile(
      "rule:{ ( <\"x\"> %% <\"y\"> ) }=Un;\n"
      "rule:{ <\"a\">+ <\"b\"> }=Many;\n"
      "rule:{ ( <\"p\"> | <\"q\"> ) <\"b\"> }=Either;\n");
  const std::string x = word("x"), y = word("y"), b = word("b");
  // The members in either order, with a gap between them.
  EXPECT_EQ(run("Un", Document(x + " n " + y)), "(1:x )1:$");
  EXPECT_EQ(run("Un", Document(y + " " + x)), "(1:y )1:$");
  EXPECT_EQ(run("Un", Document(x + " n")), "");
  // One match per start of the repeated token.
  const std::string a1 = word("a", "", "a1"), a2 = word("a", "", "a2");
  EXPECT_EQ(run("Many", Document(a1 + " " + a2 + " " + b)), "(2:a1 )2:$ | (2:a2 )2:$");
  EXPECT_EQ(run("Many", Document(b)), "");
  EXPECT_EQ(run("Either", Document(word("q") + " " + b + " " + word("p") + " " + b)),
            "(3:q )3:p | (3:p )3:$");
}

TEST_F(CompiledRules, AttributeConditionsAndProperties) {
  compile("rule:{ Person@(kind=\"p\") <+cap> }=Att;\n");
  const unsigned person = concept_id("Person");
  const std::string w = word("w", "cap");
  Document with(std::string("c ") + w, {{"Person", 0, 0, person, {{"kind", "p"}}}});
  with.token(1)->properties.insert("cap");
  EXPECT_EQ(run("Att", with), "(1:Person )1:$");

  Document other_kind(std::string("c ") + w, {{"Person", 0, 0, person, {{"kind", "q"}}}});
  other_kind.token(1)->properties.insert("cap");
  EXPECT_EQ(run("Att", other_kind), "");

  Document no_property(std::string("c ") + w, {{"Person", 0, 0, person, {{"kind", "p"}}}});
  EXPECT_EQ(run("Att", no_property), "");
}

TEST_F(CompiledRules, CandidateNetworksAskForTheRequiredLabels) {
  compile(
      "rule:{ <\"a\"> <\"b\">? Person[ <\"c\"> ] .. <\"d\"> !(<\"e\">) }=Out;\n"
      "rule:{ ( <\"x\"> %% <\"y\"> ) <\"z\"> }=Un;\n");
  const auto token = [this](const char* literal) {
    return 0x10000000u | static_cast<unsigned>(tokens_.at(std::string("l") + literal + "l"));
  };
  const unsigned person = 0x20000000u | concept_id("Person");
  struct Case {
    const char* rule;
    tir::LabelSet labels;
    bool expected;
  };
  const std::vector<Case> cases{
      {"Out", {token("a"), token("c"), token("d"), person}, true},
      {"Out", {token("a"), token("c"), person}, false},
      {"Out", {token("a"), token("c"), token("d")}, false},
      {"Un", {token("x"), token("y"), token("z")}, true},
      {"Un", {token("x"), token("y")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    tir::Sentence sentence(0, 0);
    sentence.labels = c.labels;
    EXPECT_EQ(rule(c.rule).is_candidate(&sentence), c.expected);
  }
}

// Two rules on one line differ only in their texts, and the name of the second, with the "%%"
// of its unordered group, read as a LIKE pattern also fits the first. Each rule must get its own
// rows.
TEST_F(CompiledRules, RulesWithWildcardsInTheirNamesReadTheirOwnRows) {
  compile("rule:{ ( <\"x\"> <\"z\"> <\"y\"> ) }=Un; rule:{ ( <\"x\"> %% <\"y\"> ) }=Un;\n");
  const auto rows = tir::testing::rule_rows(db_);
  ASSERT_EQ(rows.size(), 2u);
  std::string gap_rule;
  for (const auto& [name, attributes] : rows) {
    if (name.find("%%") != std::string::npos) gap_rule = name;
  }
  ASSERT_FALSE(gap_rule.empty());
  tir::matcher::afst::RuleFacade facade(db_, gap_rule, {});
  Document document(word("x") + " n " + word("y"));
  auto matcher = facade.get_matcher();
  matcher->match(document.begin(), document.end());
  EXPECT_EQ(describe(*matcher), "(1:x )1:$");
  // Its candidate network asks for x or y, not for z.
  tir::Sentence sentence(0, 0);
  sentence.labels = {0x10000000u | static_cast<unsigned>(tokens_.at("lxl"))};
  EXPECT_TRUE(facade.is_candidate(&sentence));
}

// End to end: the domain's own encoder gives the tokens and concepts their ids and the
// sentences their labels; the candidate test reads the labels and the matcher the ids.
TEST_F(CompiledRules, EncodedDocumentsAreCandidatesAndMatch) {
  compile("rule:{ <\"a\"> Person[ <\"c\"> ] .. <\"d\"> }=Out@(k=\"v\");\n");
  const auto domain = tir::testing::load_test_domain(folder_.path() / "domain.dom");
  tir::testing::BlackboardFactory factory;
  auto blackboard = factory.make();
  tir::testing::DocumentBuilder builder(*blackboard->annotations);
  tir::Sentence* full = builder.add_sentence("a c z d");
  tir::Sentence* partial = builder.add_sentence("a c z");
  for (tir::Sentence* sentence : {full, partial}) {
    const auto tokens = tir::testing::tokens_of(sentence);
    builder.add_concept("Person", tokens[1], tokens[1]);
  }
  ASSERT_TRUE(tir::encode_stream(*blackboard, domain));

  EXPECT_TRUE(rule("Out").is_candidate(full));
  EXPECT_FALSE(rule("Out").is_candidate(partial));
  for (tir::Sentence* sentence : {full, partial}) {
    auto matcher = rule("Out").get_matcher();
    matcher->match(make_position(sentence->annotations.front()), make_position(nullptr));
    EXPECT_EQ(describe(*matcher), sentence == full ? "(1:a )1:$ @k=\"v\":$" : "");
  }
}

// Nested gaps over a long sentence without the closing token: every gap retries the rest of the
// rule at every position. The call stops at its step budget and says so.
TEST_F(CompiledRules, NestedGapsStopAtTheStepBudget) {
  compile("rule:{ <\"a\"> .. <\"b\"> .. <\"c\"> .. <\"d\"> .. <\"e\"> }=Far;\n");
  std::string words = word("a");
  for (int i = 0; i < 150; ++i) words += " " + word("b") + " " + word("c") + " " + word("d");
  Document document(words);
  auto matcher = rule("Far").get_matcher();
  tir::testing::CapturedLog log;
  matcher->match(document.begin(), document.end());
  EXPECT_TRUE(matcher->matches().empty());
  const auto lines = log.texts(tir::wlog::debug);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Rule stopped at its step budget of 1000000 steps [rule_", 0), 0u);
}

}  // namespace

#include "compiler/builder/rule_ids.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compiler/builder/rule_text.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/multi_token.h"
#include "compiler/frontend/parse.h"
#include "foundation/exception.h"

namespace {

namespace node = tir::compiler::ast::node;
using tir::compiler::Id2Info;
using tir::compiler::IDCollection;

std::vector<node::Rule> parse_rules(const std::string& text) {
  auto parsed = tir::compiler::unit_test::parse_data(text);
  EXPECT_TRUE(parsed.ok) << text;
  for (const auto& error : parsed.errors) ADD_FAILURE() << text << ": " << error;
  std::vector<node::Rule> rules;
  for (const auto& statement : parsed.root.statements) {
    if (const auto* rule = boost::get<node::Rule>(&statement)) rules.push_back(*rule);
  }
  return rules;
}

// The id members of a rule in walk order, "kind:id" with the rule's own capture first.
struct IdTrace {
  std::vector<std::string> ids;
  void enter(const node::RuleCapture& capture) { ids.push_back("C" + std::to_string(capture.id)); }
  void enter(const node::RuleToken& token) { ids.push_back("T" + std::to_string(token.id)); }
  void enter(const node::RuleConcept& reference) {
    ids.push_back("R" + std::to_string(reference.id));
  }
};

std::vector<std::string> trace(const node::Rule& rule) {
  IdTrace tracer;
  tir::compiler::ast::Visitor visitor(tracer);
  visitor(rule);
  return tracer.ids;
}

class RuleIds : public ::testing::Test {
 protected:
  RuleIds() { target_.source_filename = "t.vex"; }

  // Numbers every rule of the text in order, as the build pass does; false when any failed.
  bool number(const std::string& text) {
    rules_ = parse_rules(text);
    // After the parse, which leaves its own reports behind with its scratch target.
    const tir::compiler::DiagnosticsScope scope(target_);
    bool ok = true;
    for (auto& rule : rules_) {
      tir::compiler::collect_ids(maps_, rule);
      ok = tir::compiler::assign_ids(maps_, rule) && ok;
    }
    return ok;
  }

  std::vector<tir::compiler::DiagnosticsInfo> reports() { return target_.sinks.sinks["t.vex"]; }

  tir::compiler::DiagnosticsTarget target_;
  Id2Info tokens_, concepts_, captures_;
  std::vector<std::string> new_tokens_;
  tir::compiler::RuleIdMaps maps_{
      tokens_, concepts_, captures_,
      [this](const node::RuleToken& token, tir::compiler::IdInfo id) {
        new_tokens_.push_back(tir::compiler::make_id(token) + "=" + std::to_string(id));
      }};
  std::vector<node::Rule> rules_;
};

TEST_F(RuleIds, NumbersInWalkOrder) {
  struct Case {
    std::string source;
    Id2Info tokens, concepts, captures;
    std::vector<std::vector<std::string>> ids;  // per rule
  };
  const std::vector<Case> cases = {
      // The rule's own concept first, then a node before its children, left to right.
      {R"(rule:{ Yy { <"w"> }= Zz }= Xx;)",
       {{"lwl", 1}},
       {{"Xx", 1}, {"Yy", 2}, {"Zz", 3}},
       {{"Xx", 1}, {"Zz", 2}},
       {{"C1", "R2", "C3", "T1"}}},
      // Equal tokens share one number, in one rule and across rules.
      {R"(rule:{ <"a"> <"b"> <"a"> }= Xx; rule:{ <"b"> }= Yy;)",
       {{"lal", 1}, {"lbl", 2}},
       {{"Xx", 1}, {"Yy", 2}},
       {{"Xx", 1}, {"Yy", 2}},
       {{"C1", "T1", "T2", "T1"}, {"C2", "T2"}}},
      // A capture uri and a reference of that name share the concept number; the capture map
      // numbers captures only. A rule referring to its own concept carries its number too.
      {R"(rule:{ Aa { <"x"> }= Bb }= Cc; rule:{ Bb Cc }= Aa;)",
       {{"lxl", 1}},
       {{"Cc", 1}, {"Aa", 2}, {"Bb", 3}},
       {{"Cc", 1}, {"Bb", 2}, {"Aa", 3}},
       {{"C1", "R2", "C3", "T1"}, {"C2", "R3", "R1"}}},
      // Built-in and plug-in uris are entered like any other.
      {R"(rule:{ { <"x"> }= vex::filter@(concept="Yy") }= Xx;)",
       {{"lxl", 1}},
       {{"Xx", 1}, {"vex::filter", 2}},
       {{"Xx", 1}, {"vex::filter", 2}},
       {{"C1", "C2", "T1"}}},
      // A reference's name comes before its sub-elements; attributes change nothing.
      {R"(rule:{ Pp[ <'a'> ] Pp@(k="v") }= Xx;)",
       {{"sas", 1}},
       {{"Xx", 1}, {"Pp", 2}},
       {{"Xx", 1}},
       {{"C1", "R2", "T1", "R2"}}},
      // Groups, negated or not, carry nothing themselves; the any-token is numbered too.
      {R"(rule:{ !( <"a"> ) ( <> | <"b"> )* }= Xx;)",
       {{"", 2}, {"lal", 1}, {"lbl", 3}},
       {{"Xx", 1}},
       {{"Xx", 1}},
       {{"C1", "T1", "T2", "T3"}}},
      // A literal with blanks is split before numbering: one token per word.
      {R"(rule:{ <"a b a"> }= Xx;)",
       {{"lal", 1}, {"lbl", 2}},
       {{"Xx", 1}},
       {{"Xx", 1}},
       {{"C1", "T1", "T2", "T1"}}},
  };
  for (const auto& c : cases) {
    tokens_.clear();
    concepts_.clear();
    captures_.clear();
    rules_ = parse_rules(c.source);
    const tir::compiler::DiagnosticsScope scope(target_);
    for (auto& rule : rules_) {
      tir::compiler::detail::expand_multi_tokens(rule);
      tir::compiler::collect_ids(maps_, rule);
      EXPECT_TRUE(tir::compiler::assign_ids(maps_, rule));
    }
    EXPECT_EQ(tokens_, c.tokens) << c.source;
    EXPECT_EQ(concepts_, c.concepts) << c.source;
    EXPECT_EQ(captures_, c.captures) << c.source;
    ASSERT_EQ(rules_.size(), c.ids.size()) << c.source;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      EXPECT_EQ(trace(rules_[i]), c.ids[i]) << c.source << " rule " << i;
    }
  }
  EXPECT_TRUE(reports().empty());
}

TEST_F(RuleIds, RuleWithoutElementsEntersOnlyItsUri) {
  node::Rule rule;
  rule.capture.annotation.uri() = "Xx";
  tir::compiler::collect_ids(maps_, rule);
  ASSERT_TRUE(tir::compiler::assign_ids(maps_, rule));
  EXPECT_TRUE(tokens_.empty());
  EXPECT_EQ(concepts_, (Id2Info{{"Xx", 1}}));
  EXPECT_EQ(captures_, (Id2Info{{"Xx", 1}}));
  EXPECT_EQ(rule.capture.id, 1);
  EXPECT_TRUE(tir::compiler::rule::specialization::collect_ids(rule).empty());
}

TEST_F(RuleIds, OnlyNewTokensReachTheEncoder) {
  tokens_ = {{"lal", 1}};  // as loaded from an earlier build
  ASSERT_TRUE(number(R"(rule:{ <"a"> <"b"> <"b"> }= Xx; rule:{ <"c"> <"a"> }= Yy;)"));
  EXPECT_EQ(new_tokens_, (std::vector<std::string>{"lbl=2", "lcl=3"}));
}

TEST_F(RuleIds, KeysEnteredEarlierKeepTheirNumbers) {
  concepts_ = {{"Xx", 7}};
  ASSERT_TRUE(number(R"(rule:{ Yy }= Xx;)"));
  EXPECT_EQ(concepts_, (Id2Info{{"Xx", 7}, {"Yy", 2}}));
  EXPECT_EQ(trace(rules_[0]), (std::vector<std::string>{"C7", "R2"}));
}

// Literals that differ only by an apostrophe against an s used to share one token number.
TEST_F(RuleIds, TokensDifferingByQuotesKeepTheirOwnNumbers) {
  node::Rule rule;
  rule.capture.annotation.uri() = "Xx";
  for (const std::string literal : {"a's", "ass", "a\"s", "als"}) {
    node::RuleToken token;
    token.literal = literal;
    rule.capture.elements.push_back(token);
  }
  tir::compiler::collect_ids(maps_, rule);
  ASSERT_TRUE(tir::compiler::assign_ids(maps_, rule));
  EXPECT_EQ(tokens_.size(), 4U);
  EXPECT_EQ(trace(rule), (std::vector<std::string>{"C1", "T1", "T2", "T3", "T4"}));
}

// Numbers above 24 bits would run into the kind bits of the rule's arc labels.
TEST_F(RuleIds, NumbersBeyondTheLabelRangeAreReported) {
  struct Case {
    std::string source;
    Id2Info concepts;
    bool ok;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"rule:{ Yy }= Xx;", {{"Yy", 16777215}}, true, ""},
      {"\n\nrule:{ Yy Zz }= Xx;",
       {{"Yy", 16777216}, {"Zz", 16777217}},
       false,
       "Too many identifiers in the domain: identifier 16777216 does not fit into a rule label "
       "(at most 16777215)"},
      {"rule:{ Yy }= Xx;",
       {{"Xx", 4294967296ULL}},
       false,
       "Too many identifiers in the domain: identifier 4294967296 does not fit into a rule "
       "label (at most 16777215)"},
  };
  for (const auto& c : cases) {
    target_.sinks.sinks.clear();
    concepts_ = c.concepts;
    EXPECT_EQ(number(c.source), c.ok) << c.source;
    const auto filed = reports();
    if (c.ok) {
      EXPECT_TRUE(filed.empty()) << c.source;
      continue;
    }
    ASSERT_EQ(filed.size(), 1U) << c.source;  // once per rule
    EXPECT_EQ(filed[0].type, tir::compiler::DiagnosticsInfo::error);
    EXPECT_EQ(filed[0].message, c.message);
    EXPECT_EQ(filed[0].line, rules_[0].line);
  }
  // The token map is checked the same way.
  target_.sinks.sinks.clear();
  concepts_.clear();
  tokens_ = {{"lal", 16777216}};
  EXPECT_FALSE(number(R"(rule:{ <"a"> }= Xx;)"));
  EXPECT_EQ(reports().size(), 1U);
}

TEST_F(RuleIds, LookingUpAKeyNeverEnteredThrows) {
  auto rules = parse_rules(R"(rule:{ <"a"> }= Xx;)");
  EXPECT_THROW(tir::compiler::assign_ids(maps_, rules[0]), tir::Exception);
}

TEST_F(RuleIds, EncoderFailureLeavesTheWalk) {
  maps_.on_new_token = [](const node::RuleToken&, tir::compiler::IdInfo) {
    throw tir::Exception("encoder");
  };
  auto rules = parse_rules(R"(rule:{ Yy <"a"> Zz }= Xx;)");
  EXPECT_THROW(tir::compiler::collect_ids(maps_, rules[0]), tir::Exception);
  // Nodes before the failure stay entered, those after it are untouched.
  EXPECT_EQ(concepts_, (Id2Info{{"Xx", 1}, {"Yy", 2}}));
}

TEST_F(RuleIds, ExportedListInWalkOrder) {
  struct Case {
    std::string source;
    std::vector<std::uint32_t> ids;
  };
  const std::vector<Case> cases = {
      // token, "..", concept holding a token, then a group of alternatives.
      {R"(rule:{ <"a"> .. Pp[ <"b"> ] ( <"c"> | <"d"> ) }= Xx;)", {1, 0x80000000U, 2, 2, 3, 4}},
      {R"(rule:{ <"a"> ... <"b"> .? <"a"> }= Xx;)", {1, 0x80000000U, 2, 1}},
      {R"(rule:{ ( <"a"> % <"b"> ) ( <"a"> %% <"b"> ) ( <"a"> %%% <"b"> ) }= Xx;)",
       {1, 2, 1, 2, 1, 2}},
  };
  for (const auto& c : cases) {
    tokens_.clear();
    concepts_.clear();
    captures_.clear();
    ASSERT_TRUE(number(c.source)) << c.source;
    const IDCollection ids = tir::compiler::rule::specialization::collect_ids(rules_[0]);
    EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()), c.ids) << c.source;
    EXPECT_EQ(ids.text, "");
  }
  // The sequence operator, when the tree holds one, is a gap as well.
  node::Rule rule;
  rule.capture.elements.push_back(node::RuleOperator{node::RuleOperator::sequence});
  rule.capture.elements.push_back(node::RuleOperator{node::RuleOperator::alternative});
  const auto ids = tir::compiler::rule::specialization::collect_ids(rule);
  EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()),
            (std::vector<std::uint32_t>{0x80000000U}));
}

}  // namespace

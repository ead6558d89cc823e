#include "compiler/builder/candidate_network.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/builder/rule_labels.h"
#include "tests/compiler/builder/rule_snippets.h"
#include "tests/support/network_paths.h"

namespace {

namespace node = tir::compiler::ast::node;
using tir::testing::parse_rule;
using Paths = std::set<std::string>;

// The relabelled candidate network's paths; tokens and concepts are numbered from 1 by first
// appearance (a=1, b=2, ...).
Paths candidate_paths(const std::string& source) {
  const node::Rule rule = parse_rule(source);
  auto builder = std::make_shared<tir::afst::Builder>();
  tir::compiler::make_bitset_fst(builder, rule);
  auto* network = builder->build(true);
  tir::compiler::replace_rule_ids(*network);
  EXPECT_TRUE(tir::testing::fully_enumerated(*network)) << source;
  return tir::testing::rule_label_paths(*network);
}

TEST(CandidateNetwork, HoldsTheLabelsARuleRequires) {
  struct Case {
    std::string source;
    Paths paths;
  };
  const std::vector<Case> cases{
      // Nothing is required: the start state is final and the network has no arcs.
      {"rule:{ <\"a\">? <>* <> .. <\"b\">* ... !(Person) .? <\"c\">{0,3} };", {""}},
      {"rule:{ <\"a\"> <\"b\"> };", {"token:1 token:2"}},
      {"rule:{ <\"a\"> .. <\"a\"> };", {"token:1"}},
      // A chain is rebuilt as its single labels first, then its alternative sets.
      {"rule:{ <\"a\"> ( <\"b\"> | <\"c\"> ) <\"d\"> };",
       {"token:1 token:4 token:2", "token:1 token:4 token:3"}},
      // Both alternatives are required anyway.
      {"rule:{ <\"a\"> <\"b\"> ( <\"a\"> | <\"b\"> ) };", {"token:1 token:2"}},
      // Not a chain: the start state's arcs lead to different states.
      {"rule:{ ( <\"a\"> | <\"b\"> <\"c\"> ) };", {"token:1", "token:2 token:3"}},
      {"rule:{ <\"a\">+ <\"b\"> };", {"token:1 token:2"}},
      {"rule:{ ( <\"a\"> <\"b\"> )+ };", {"token:1 token:2"}},
      {"rule:{ <\"a\">{2,3} <\"b\"> };", {"token:1 token:2"}},
      {"rule:{ ( <\"a\"> )* ( <\"b\"> )? ( <\"c\"> ){0,2} <\"d\"> };", {"token:4"}},
      {"rule:{ Org[ Person City ] };", {"concept:1 concept:2 concept:3"}},
      {"rule:{ Org@(k=\"v\") <\"a\",+p> };", {"concept:1 token:1"}},
      {"rule:{ <\"a\"> { <\"b\"> } = Xx };", {"token:1 token:2"}},
      {"rule:{ <\"a\"> !( <\"b\"> ) };", {"token:1"}},
      {"rule:{ ( <\"a\"> % <\"b\"> ) };", {"token:1", "token:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(candidate_paths(c.source), c.paths);
  }
}

// The gaps that unordered groups put between their members ask for no token; as required
// labels they would keep such rules from ever being candidates.
TEST(CandidateNetwork, GapsOfUnorderedGroupsAreNotRequired) {
  struct Case {
    std::string source;
    Paths paths;
  };
  const std::vector<Case> cases{
      {"rule:{ ( <\"a\"> %% <\"a\"> ) };", {"token:1"}},
      {"rule:{ ( <\"a\"> %%% <\"a\"> ) };", {"token:1"}},
      {"rule:{ ( <\"a\"> %% <\"b\"> ) };", {"token:1", "token:2"}},
      {"rule:{ ( <\"a\"> %%% <\"b\"> ) };", {"token:1", "token:2"}},
      {"rule:{ <\"c\"> ( <\"a\"> %% <\"b\"> %% <\"a\"> ) };",
       {"token:1 token:2", "token:1 token:3"}},
      {"rule:{ ( <\"a\">? %% <\"b\"> ) };", {"token:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(candidate_paths(c.source), c.paths);
  }
}

// An alternative that asks for nothing makes its whole group ask for nothing: the builder
// drops an empty member from a union, which would leave the other members required.
TEST(CandidateNetwork, AlternativeThatAsksForNothingMakesTheGroupOptional) {
  struct Case {
    std::string source;
    Paths paths;
  };
  const std::vector<Case> cases{
      {"rule:{ ( <\"a\"> | <> ) <\"b\"> };", {"token:3"}},
      {"rule:{ ( <\"a\"> | <\"c\">? ) <\"b\"> };", {"token:3"}},
      {"rule:{ ( <\"a\"> | !( <\"c\"> ) ) <\"b\"> };", {"token:3"}},
      {"rule:{ ( <\"a\"> | ( <\"c\"> )* <> ) <\"b\"> };", {"token:4"}},
      {"rule:{ ( <\"a\"> | { <\"c\">? } = Xx ) <\"b\"> };", {"token:3"}},
      // Every alternative asks for something: the group stays.
      {"rule:{ ( <\"a\"> | <> <\"c\"> ) <\"b\"> };", {"token:4 token:1", "token:4 token:3"}},
      {"rule:{ ( <\"a\"> | Person ) <\"b\"> };", {"token:2 concept:1", "token:2 token:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(candidate_paths(c.source), c.paths);
  }
}

TEST(CandidateNetwork, ClosuresThatAllowZeroOccurrencesAreOptional) {
  struct Case {
    std::string closure;
    bool optional;
  };
  const std::vector<Case> cases{
      {"*", true},  {"?", true},  {"0", true},    {"0,3", true}, {"", false},
      {"+", false}, {"2", false}, {"1,3", false}, {"10", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tir::compiler::detail::can_optimize_closure(c.closure), c.optional) << c.closure;
  }
}

TEST(TopLevelLabels, AreTheLabelsAMatchCanBeginWith) {
  struct Case {
    std::string source;
    std::vector<unsigned> labels;
  };
  const std::vector<Case> cases{
      {"rule:{ <\"a\"> <\"b\"> };", {0x10000001u}},
      {"rule:{ <> <\"b\"> };", {0x90000000u}},
      {"rule:{ !( <\"a\"> ) <\"b\"> };", {}},
      {"rule:{ Person <\"b\"> };", {0x20000001u}},
      {"rule:{ Org[ Person ] };", {0x20000001u}},
      {"rule:{ ( <\"a\"> | <\"b\"> ) <\"c\"> };", {0x10000001u, 0x10000002u}},
      {"rule:{ { <\"a\"> } = Xx <\"b\"> };", {0x10000001u}},
      {"rule:{ <\"a\">+ <\"b\"> };", {0x10000001u}},
      // A token that may be left out can begin the match or let it begin after it, as the
      // same token in an optional group does.
      {"rule:{ <\"a\">? <\"b\"> };", {0x10000001u, 0x10000002u}},
      {"rule:{ ( <\"a\"> )? <\"b\"> };", {0x10000001u, 0x10000002u}},
      {"rule:{ <\"a\">* <\"b\"> };", {0x10000001u, 0x10000002u}},
      {"rule:{ <\"a\">{0,2} <\"b\"> };", {0x10000001u, 0x10000002u}},
      {"rule:{ <+init-cap>* <\"b\"> };", {0x10000001u, 0x10000002u}},
      {"rule:{ <\"a\">? <\"c\">* <\"b\"> };", {0x10000001u, 0x10000002u, 0x10000003u}},
      {"rule:{ <>? <\"b\"> };", {0x90000000u}},
      // An any-token or a negation among the first labels leaves the start unrestricted.
      {"rule:{ ( <\"a\"> | <> ) <\"b\"> };", {0x90000000u}},
      {"rule:{ ( <\"a\"> | !( <\"b\"> ) ) <\"c\"> };", {}},
      {"rule:{ <\"a\">? };", {0x10000001u}},
      // A gap of an unordered group can lead the network when its first member asks for
      // nothing: a match may then begin anywhere.
      {"rule:{ ( <\"a\">? %% <\"b\"> ) };", {0x90000000u}},
      {"rule:{ ( <\"a\">? %%% <\"b\"> ) };", {0x90000000u}},
      // An alternative that can stay empty lets the match begin after its group.
      {"rule:{ ( <\"a\"> | <\"c\">? ) <\"b\"> };", {0x10000001u, 0x10000002u, 0x10000003u}},
      {"rule:{ ( <\"a\"> | ( <\"c\"> )? ) <\"b\"> };", {0x10000001u, 0x10000002u, 0x10000003u}},
      {"rule:{ ( ( <\"a\"> | <\"c\">* ) <\"d\"> | <\"e\"> ) <\"b\"> };",
       {0x10000001u, 0x10000002u, 0x10000003u, 0x10000004u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(tir::compiler::toplevel_arcs_fst(parse_rule(c.source)), c.labels);
  }
}

}  // namespace

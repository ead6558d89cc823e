/*
 * Checks how a parsed rule becomes a network of labelled arcs and how that network ends up as rows
 * in a database. Rule snippets go through parse_rule, which also numbers captures, tokens and
 * concepts, then through push_ast_rule and replace_rule_ids; the resulting paths are decoded to
 * text and compared as sets. The label format and its decoder are checked on their own first,
 * since the later path comparisons rest on them. The last tests run compile_rule and build_domain
 * from end to end, covering the stored attributes, the candidate network and the errors for
 * repetitions that grow too large.
 */
#include "compiler/builder/rule_network.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "compiler/builder/rule_labels.h"
#include "core-afst/serialization.h"
#include "foundation/exception.h"
#include "rules/rule_load_facts.h"
#include "tests/compiler/builder/rule_snippets.h"
#include "tests/support/network_paths.h"
#include "tests/support/rule_labels_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace node = tir::compiler::ast::node;
namespace labels = tir::compiler::labels;
using tir::compiler::detail::make_string_id;
using tir::testing::parse_rule;
using Paths = std::set<std::string>;

// The relabelled rule network's paths, walked no longer than max_length labels.
Paths rule_paths(node::Rule& rule, std::size_t max_length = 16) {
  // Each call gets a fresh builder, so symbols added for one rule cannot shift the indexes seen by
  // the next.
  auto builder = std::make_shared<tir::afst::Builder>();
  auto& network = tir::compiler::detail::push_ast_rule(builder, rule);
  // Relabelling has to come before the paths are read: it puts the kind-and-identifier numbers on
  // the arcs, and those are what the decoder turns into words such as token:1.
  tir::compiler::replace_rule_ids(network);
  tir::testing::PathOptions options;
  options.max_length = max_length;
  // The result is a set, so the order of the paths does not matter and a path that the network
  // spells twice counts once. A loop gives endlessly many paths, and max_length is what keeps the
  // walk finite.
  return tir::testing::rule_label_paths(network, options);
}

// The rule needs a named local because the other overload takes a non-const reference: building
// the network can change the tree, as the shortest-gap test shows.
Paths rule_paths(const std::string& source, std::size_t max_length = 16) {
  node::Rule rule = parse_rule(source);
  return rule_paths(rule, max_length);
}

// A label keeps its kind in the top four bits, a sub-kind in the next four and the identifier in
// the low 24. Token 5 is 0x10000000 | 5 = 0x10000005, and the end of a negation, 0xC3000000, has
// kind 0xC0000000 and sub-kind 3.
TEST(RuleLabelLayout, KindsSitInTheTopBitsOverTheIdentifier) {
  struct Case {
    labels::Label kind;
    long long id;
    labels::Label expected;
  };
  const std::vector<Case> cases{
      {labels::TK, 5, 0x10000005u},        {labels::CNCPT, 3, 0x20000003u},
      {labels::CNCPT_BEG, 3, 0x30000003u}, {labels::CNCPT_END, 3, 0x40000003u},
      {labels::CAPBEG, 7, 0x60000007u},    {labels::CAPEND, 7, 0x70000007u},
      {labels::ATT, 9, 0x50000009u},       {labels::PROP, 9, 0xA0000009u},
      {labels::TK, 0xFFFFFF, 0x10FFFFFFu},  // the largest identifier that fits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const labels::Label label = labels::make_label(c.kind, c.id, "test");
    EXPECT_EQ(label, c.expected);
    EXPECT_EQ(labels::kind_of(label), c.kind);
    EXPECT_EQ(labels::id_of(label), static_cast<labels::Label>(c.id));
  }
  EXPECT_EQ(labels::sub_kind_of(labels::VEX_NEGATION_END), 3u);
  EXPECT_EQ(labels::kind_of(labels::NEGATION_WITHOUT), labels::NEGATION);
}

TEST(RuleLabelLayout, IdentifiersThatWouldReachTheKindBitsAreRefused) {
  // 0x1000000 is 2^24, one past the largest identifier. Or-ed into a token label it would give
  // 0x11000000, which sets a sub-kind bit and no longer reads as a token. The ids are long long,
  // so that -1 reaches the range check as a negative number.
  for (const long long id : {0x1000000LL, 0x1000001LL, 0x7FFFFFFFLL, -1LL}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(labels::make_label(labels::TK, id, "token"), tir::Exception);
  }
  try {
    labels::make_label(labels::CAPBEG, 16777216, "capture");
    // FAIL ends the test when nothing was thrown; without it a missing exception would pass
    // unnoticed, because the expectation sits in the catch block.
    FAIL();
  } catch (const tir::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Vexlanian compiler: capture identifier out of range [16777216], identifiers "
                 "must stay below 16777216");
  }
  // A rule whose token got such an identifier stops its compilation instead of writing a
  // label of another kind.
  node::Rule rule = parse_rule("rule:{ <\"a\"> };");
  // boost::get on the variant returns a reference, so this overwrites the number that parse_rule
  // assigned inside the rule itself. It must come after parsing, which numbers tokens from 1.
  boost::get<node::RuleToken>(rule.capture.elements[0]).id = 0x1000000;
  EXPECT_THROW(rule_paths(rule), tir::Exception);
}

TEST(RuleLabelText, IsHexadecimalAfter0xAndReadsBackUpToTheFirstOtherCharacter) {
  struct WriteCase {
    unsigned value;
    std::string text;
  };
  // The text is lower-case and has no leading zeros: 0x2A is written as 0x2a and 0 as 0x0. Each
  // text must also read back to the value it came from.
  for (const auto& c : std::vector<WriteCase>{{0x10000005u, "0x10000005"},
                                              {0x90000000u, "0x90000000"},
                                              {0xC3000000u, "0xc3000000"},
                                              {0xA0000000u, "0xa0000000"},
                                              {0, "0x0"},
                                              {0x2Au, "0x2a"}}) {
    EXPECT_EQ(make_string_id(c.value), c.text);
    EXPECT_EQ(labels::read_label_text(c.text), c.value);
  }
  struct ReadCase {
    std::string text;
    labels::Label value;
  };
  // Reading stops at the first character that is not a hexadecimal digit, so the 0xa0000000 in
  // front of +p is found without splitting the text. It also stops after eight digits, which is
  // all that 32 bits hold: 0x1234567890 gives 0x12345678. With no digit after 0x the value is 0.
  for (const auto& c : std::vector<ReadCase>{{"0x50000000@k=\"v\"", 0x50000000u},
                                             {"0xa0000000+p", 0xA0000000u},
                                             {"0xffffffff", 0xFFFFFFFFu},
                                             {"0x1234567890", 0x12345678u},
                                             {"0x", 0},
                                             {"0xg1", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(labels::read_label_text(c.text), c.value);
  }
}

TEST(RuleLabelDecoder, NamesEveryKind) {
  struct Case {
    labels::Label label;
    std::string text;
  };
  // Attributes and properties fall back to their number when no symbol table is given. Kinds
  // without an identifier must match exactly, so 0x80000000 is a gap but 0x80000001 is printed
  // raw, as is 0x11000005, a token label with a sub-kind bit set.
  const std::vector<Case> cases{
      {0, "eps"},
      {0x10000005u, "token:5"},
      {0x20000003u, "concept:3"},
      {0x30000003u, "concept_begin:3"},
      {0x40000003u, "concept_end:3"},
      {0x60000001u, "capture_begin:1"},
      {0x70000001u, "capture_end:1"},
      {0x80000000u, "gap"},
      {0x90000000u, "any_token"},
      {0xC0000000u, "negation"},
      {0xC1000000u, "negation_with"},
      {0xC2000000u, "negation_without"},
      {0xC3000000u, "negation_end"},
      {0x50000004u, "attributes#4"},
      {0xA0000004u, "property#4"},
      {0x00000004u, "label#4"},
      {0xB0000001u, "<0xb0000001>"},
      {0x11000005u, "<0x11000005>"},
      {0x80000001u, "<0x80000001>"},
  };
  for (const auto& c : cases) EXPECT_EQ(tir::testing::decode_rule_label(c.label), c.text);

  // Symbols are numbered from 0 in the order they are added, so eps is 0, EPS 1, the attribute
  // text 2, the property text 3 and the plain text 4. The order matters: the last expectation,
  // property#2, is PROP joined to index 2, whose text begins with the attribute kind.
  fst::SymbolTable symbols;
  symbols.AddSymbol("eps");
  symbols.AddSymbol("EPS");
  const auto att = symbols.AddSymbol("0x50000000@k=\"v\"");
  const auto prop = symbols.AddSymbol("0xa0000000+p");
  const auto at = symbols.AddSymbol("@k=v");
  EXPECT_EQ(tir::testing::decode_rule_label(labels::ATT | att, &symbols), "attributes:k=\"v\"");
  EXPECT_EQ(tir::testing::decode_rule_label(labels::PROP | prop, &symbols), "property:p");
  EXPECT_EQ(tir::testing::decode_rule_label(static_cast<labels::Label>(at), &symbols), "@k=v");
  // A kind whose symbol holds another kind's text is not taken for it.
  EXPECT_EQ(tir::testing::decode_rule_label(labels::PROP | att, &symbols), "property#2");
}

// Each element kind becomes its arcs between the rule's own capture marks (the rule is
// capture 1; tokens and concepts are numbered from 1 by first appearance).
TEST(RuleNetwork, ElementsBecomeTheirArcs) {
  struct Case {
    std::string source;
    Paths paths;
    std::size_t max_length = 16;
  };
  // Cases with a loop carry a length that admits one turn and cuts off the next. For <"a",+p>+ the
  // limit is 6: two turns take 1 + 2*2 + 1 = 6 labels, three would take 8. The optional member of
  // the three-way unordered group gives 2! = 2 orders without it and 3! = 6 with it, hence eight
  // paths. A capture's own attributes follow its end mark as one @ label, with pairs joined by
  // semicolons.
  const std::vector<Case> cases{
      {"rule:{ <\"a\"> };", {"capture_begin:1 token:1 capture_end:1"}},
      {"rule:{ <\"a\"> <\"b\"> <\"a\"> };",
       {"capture_begin:1 token:1 token:2 token:1 capture_end:1"}},
      {"rule:{ <> };", {"capture_begin:1 any_token capture_end:1"}},
      // Properties alone do not make the any-token.
      {"rule:{ <+p,+q> };", {"capture_begin:1 token:1 property:p property:q capture_end:1"}},
      {"rule:{ <\"a\",+p>{1,2} };",
       {"capture_begin:1 token:1 property:p capture_end:1",
        "capture_begin:1 token:1 property:p token:1 property:p capture_end:1"}},
      {"rule:{ <\"a\",+p>+ };",
       {"capture_begin:1 token:1 property:p capture_end:1",
        "capture_begin:1 token:1 property:p token:1 property:p capture_end:1"},
       6},
      {"rule:{ <\"a\">? <\"b\"> };",
       {"capture_begin:1 token:2 capture_end:1", "capture_begin:1 token:1 token:2 capture_end:1"}},
      {"rule:{ <\"a\"> .. <\"b\"> };", {"capture_begin:1 token:1 gap token:2 capture_end:1"}},
      {"rule:{ <\"a\"> ... <\"b\"> };",
       {"capture_begin:1 token:1 token:2 capture_end:1",
        "capture_begin:1 token:1 any_token token:2 capture_end:1"},
       5},
      {"rule:{ ( <\"a\"> | <\"b\"> ) };",
       {"capture_begin:1 token:1 capture_end:1", "capture_begin:1 token:2 capture_end:1"}},
      {"rule:{ ( <\"a\"> % <\"b\"> ) };",
       {"capture_begin:1 token:1 token:2 capture_end:1",
        "capture_begin:1 token:2 token:1 capture_end:1"}},
      {"rule:{ ( <\"a\"> %% <\"b\"> ) };",
       {"capture_begin:1 token:1 gap token:2 capture_end:1",
        "capture_begin:1 token:2 gap token:1 capture_end:1"}},
      {"rule:{ ( <\"a\"> %%% <\"b\"> ) };",
       {"capture_begin:1 token:1 token:2 capture_end:1",
        "capture_begin:1 token:2 token:1 capture_end:1",
        "capture_begin:1 token:1 any_token token:2 capture_end:1",
        "capture_begin:1 token:2 any_token token:1 capture_end:1"},
       5},
      // Unordered groups as members: the inner orders inside each outer one.
      {"rule:{ ( ( <\"a\"> % <\"b\"> ) %% <\"c\"> ) };",
       {"capture_begin:1 token:1 token:2 gap token:3 capture_end:1",
        "capture_begin:1 token:2 token:1 gap token:3 capture_end:1",
        "capture_begin:1 token:3 gap token:1 token:2 capture_end:1",
        "capture_begin:1 token:3 gap token:2 token:1 capture_end:1"}},
      {"rule:{ ( <\"a\"> % <\"b\">? % <\"c\"> ) };",
       {"capture_begin:1 token:1 token:3 capture_end:1",
        "capture_begin:1 token:3 token:1 capture_end:1",
        "capture_begin:1 token:1 token:2 token:3 capture_end:1",
        "capture_begin:1 token:1 token:3 token:2 capture_end:1",
        "capture_begin:1 token:2 token:1 token:3 capture_end:1",
        "capture_begin:1 token:2 token:3 token:1 capture_end:1",
        "capture_begin:1 token:3 token:1 token:2 capture_end:1",
        "capture_begin:1 token:3 token:2 token:1 capture_end:1"}},
      {"rule:{ Person };", {"capture_begin:1 concept:1 capture_end:1"}},
      {"rule:{ Org@(k=\"v\") };", {"capture_begin:1 concept:1 attributes:k=\"v\" capture_end:1"}},
      // Both marks: the sub-pattern is anchored at both ends, no any-token loop.
      {"rule:{ Org[^ Person ^] };",
       {"capture_begin:1 concept_begin:1 concept:2 concept_end:1 capture_end:1"}},
      {"rule:{ Org[ Person ] };",
       {"capture_begin:1 concept_begin:1 concept:2 concept_end:1 capture_end:1",
        "capture_begin:1 concept_begin:1 any_token concept:2 concept_end:1 capture_end:1",
        "capture_begin:1 concept_begin:1 concept:2 any_token concept_end:1 capture_end:1"},
       6},
      {"rule:{ Org@(k=\"v\")[^ Person ^] };",
       {"capture_begin:1 concept_begin:1 attributes:k=\"v\" concept:2 concept_end:1 "
        "capture_end:1"}},
      {"rule:{ !(Person City) };",
       {"capture_begin:1 negation negation_with concept:1 concept:2 negation_end capture_end:1",
        "capture_begin:1 negation negation_without capture_end:1"}},
      {"rule:{ <\"a\"> { <\"b\"> } = Inner };",
       {"capture_begin:1 token:1 capture_begin:2 token:2 capture_end:2 capture_end:1"}},
      {"rule:{ <\"a\"> { <\"b\"> } = Inner@(k=\"v\") };",
       {"capture_begin:1 token:1 capture_begin:2 token:2 capture_end:2 @k=\"v\" capture_end:1"}},
      {"rule:{ <\"a\"> } = Out@(k=\"v\", n=\"2\");",
       {"capture_begin:1 token:1 capture_end:1 @k=\"v\";n=\"2\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(rule_paths(c.source, c.max_length), c.paths);
  }
}

// ".?" marks the innermost capture around it (or the rule) with match="shortest", once.
TEST(RuleNetwork, ShortestGapMarksItsInnermostCapture) {
  struct Case {
    std::string source;
    Paths paths;
  };
  // The shortest mark is joined after attributes written in the source, as in the second case,
  // where k="v" comes first. In the third case the gap lies inside the inner capture, so the mark
  // follows capture_end:2 and the rule's own end stays bare.
  const std::vector<Case> cases{
      {"rule:{ <\"a\"> .? <\"b\"> };",
       {"capture_begin:1 token:1 gap token:2 capture_end:1 @match=\"shortest\""}},
      {"rule:{ <\"a\"> .? <\"b\"> .? <\"c\"> } = Out@(k=\"v\");",
       {"capture_begin:1 token:1 gap token:2 gap token:3 capture_end:1 "
        "@k=\"v\";match=\"shortest\""}},
      {"rule:{ <\"a\"> { <\"b\"> .? <\"c\"> } = Inner };",
       {"capture_begin:1 token:1 capture_begin:2 token:2 gap token:3 capture_end:2 "
        "@match=\"shortest\" capture_end:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(rule_paths(c.source), c.paths);
  }
  // The pair stays in the tree, appended once however many ".?" the capture holds.
  node::Rule rule = parse_rule("rule:{ <\"a\"> .? <\"b\"> .? <\"c\"> };");
  // Called for its effect on the tree alone; the paths are dropped.
  rule_paths(rule);
  // The value keeps its quotation marks as part of the string, the way the @ labels print
  // attribute values.
  const node::PairList expected{{"match", "\"shortest\""}};
  EXPECT_EQ(rule.capture.annotation.attributes(), expected);
}

TEST(RuleNetwork, NegationIgnoresItsClosure) {
  node::Rule plain = parse_rule("rule:{ <\"a\"> !(Person) };");
  // Copying the parsed rule, instead of parsing a second snippet, keeps all identifiers equal, so
  // the closure is the one difference between the two networks.
  node::Rule repeated = plain;
  boost::get<node::RuleGroup>(repeated.capture.elements[1]).closure = "*";
  EXPECT_EQ(rule_paths(repeated), rule_paths(plain));
}

TEST(RuleNetwork, UnknownOperatorStopsTheCompilation) {
  node::Rule rule = parse_rule("rule:{ <\"a\"> .. <\"b\"> };");
  // Element 1 is the operator between the two tokens. The cast puts in a value that the builder
  // does not handle, and the same number 8 has to come back in the message.
  boost::get<node::RuleOperator>(rule.capture.elements[1]).type =
      static_cast<node::RuleOperator::Type>(8);
  try {
    rule_paths(rule);
    FAIL();
  } catch (const tir::Exception& e) {
    EXPECT_STREQ(e.what(), "Vexlanian Parser: invalid operator.[8]");
  }
}

TEST(RuleNetwork, RelabellingKeepsTheSymbolIndexOfAttributeAndPropertyTexts) {
  node::Rule rule = parse_rule("rule:{ <\"a\",+p> Org@(k=\"v\") } = Out@(x=\"1\");");
  auto builder = std::make_shared<tir::afst::Builder>();
  auto& network = tir::compiler::detail::push_ast_rule(builder, rule);
  tir::compiler::replace_rule_ids(network);
  const auto* symbols = network.InputSymbols();
  ASSERT_NE(symbols, nullptr);
  std::set<labels::Label> found;
  // Walks the raw arcs instead of decoding paths, so that a wrong symbol index shows even where
  // the decoded text would look right. Output labels are expected to stay 0, which OpenFst reads
  // as epsilon.
  for (fst::StateIterator<fst::StdVectorFst> s(network); !s.Done(); s.Next()) {
    for (fst::ArcIterator<fst::StdVectorFst> a(network, s.Value()); !a.Done(); a.Next()) {
      found.insert(static_cast<labels::Label>(a.Value().ilabel));
      EXPECT_EQ(a.Value().olabel, 0);
    }
  }
  // Looks the index up by text, so the test does not depend on the order in which the builder
  // added its symbols. Find gives -1 for a missing text, which turns into an all-ones label and
  // makes the set comparison fail.
  const auto index = [&](const std::string& text) {
    return static_cast<labels::Label>(symbols->Find(text));
  };
  // Property and attribute labels are their kind joined to the index of their full text, while the
  // annotation of a capture is the bare index with no kind bits. Label 0 is absent, so this
  // network must have no epsilon input arc.
  const std::set<labels::Label> expected{
      0x60000001u,
      0x10000001u,
      labels::PROP | index("0xa0000000+p"),
      0x20000001u,
      labels::ATT | index("0x50000000@k=\"v\""),
      0x70000001u,
      index("@x=\"1\""),
  };
  EXPECT_EQ(found, expected);
}

TEST(RuleSpecialization, ForwardOnlyForFlatRunsOfPlainTokensAndConcepts) {
  using tir::compiler::rule::specialization::FSM;
  using tir::compiler::rule::specialization::FWRD;
  struct Case {
    std::string source;
    unsigned long type;
  };
  // A ".." may stand in a forward-only rule, but a capture that opens after one may not: { <"a"> }
  // .. <"b"> is FWRD, while <"a"> .. { <"b"> } is FSM. Nesting does not change this, as the case
  // with Yy inside Xx shows. A closure, a sub-pattern or a group gives FSM, even a group around a
  // single token.
  const std::vector<Case> cases{
      {"rule:{ <\"a\"> };", FWRD},
      {"rule:{ <\"a\"> .. <\"b\"> };", FWRD},
      {"rule:{ <\"a\"> Person <> };", FWRD},
      {"rule:{ <\"a\"> .. { <\"b\"> } = Xx };", FSM},
      {"rule:{ { <\"a\"> } = Xx .. <\"b\"> };", FWRD},
      {"rule:{ <\"a\"> { <\"b\"> .. <\"c\"> } = Xx };", FWRD},
      {"rule:{ <\"a\"> { <\"b\"> .. { <\"c\"> } = Yy } = Xx };", FSM},
      {"rule:{ ( <\"a\"> | <\"b\"> ) };", FSM},
      {"rule:{ ( <\"a\"> % <\"b\"> ) };", FSM},
      {"rule:{ ( <\"a\"> %% <\"b\"> ) };", FSM},
      {"rule:{ ( <\"a\"> %%% <\"b\"> ) };", FSM},
      {"rule:{ <\"a\"> .? <\"b\"> };", FSM},
      {"rule:{ <\"a\"> ... <\"b\"> };", FSM},
      {"rule:{ ( <\"a\"> ) };", FSM},
      {"rule:{ !(Person) };", FSM},
      {"rule:{ <\"a\">+ };", FSM},
      {"rule:{ <\"a\">? };", FSM},
      {"rule:{ Org[ Person ] };", FSM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(tir::compiler::rule::specialization::rule_specialization_type(parse_rule(c.source)),
              c.type);
  }
  using tir::compiler::rule::specialization::specialization_type_name;
  EXPECT_EQ(specialization_type_name(1), "FSM");
  EXPECT_EQ(specialization_type_name(2), "FWRD");
  // Numbers outside the two known types give an empty name, not an error.
  EXPECT_EQ(specialization_type_name(0), "");
  EXPECT_EQ(specialization_type_name(3), "");
}

TEST(RuleIdsText, ListsCapturesAndConceptsAtAnyDepthAscending) {
  struct Case {
    std::string source;
    std::string text;
  };
  // The third rule numbers Org 1, Person 2, City 3 and Land 4. Person occurs twice but is listed
  // once, and Land is found although it sits in a negation inside a group. An empty list still
  // writes its key, as in groups=;.
  const std::vector<Case> cases{
      {"rule:{ <\"a\"> };", "captures=1;groups=;"},
      {"rule:{ <\"a\"> { <\"b\"> } = Xx };", "captures=1,2;groups=;"},
      {"rule:{ Org[ Person { City } = Xx ] ( Person | !(Land) ) };",
       "captures=1,2;groups=1,2,3,4;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(tir::compiler::detail::rule_ids_text(parse_rule(c.source)), c.text);
  }
}

TEST(CompileRule, WritesTheRuleRowAndTheCandidateRow) {
  tir::testing::TempDir folder;
  auto database = tir::afst::serialization::open_file(folder.path() / "d.dom");
  // The table has to exist before compile_rule can store rows in the file.
  ASSERT_TRUE(tir::afst::serialization::create_cbf_table(database.get()));
  const tir::compiler::RuleRowTarget target{database, "shop/rules/main.vex"};
  tir::compiler::NetworkThread network_thread;

  struct Case {
    std::string source;
    std::string attributes;
    Paths rule_paths;
    std::string tlb;
    Paths candidate_paths;
  };
  // The line in debug_info counts from 1, so the two leading line breaks of the second source give
  // 3. The tlb numbers are labels in decimal: 268435457 is 0x10000001, token 1, and 2415919104 is
  // 0x90000000, the any-token, each the first label after the rule's opening mark. In these
  // candidate paths the capture marks, the gap, the any-token and the annotation are gone, leaving
  // the numbered tokens and concepts.
  const std::vector<Case> cases{
      {"rule:{ <\"a\"> { <\"b\"> } = Xx };",
       "captures=1,2;groups=;;debug_info=shop/rules/main.vex:1;rt=2",
       {"capture_begin:1 token:1 capture_begin:2 token:2 capture_end:2 capture_end:1"},
       "{\"tlb\":[268435457]}",
       {"token:1 token:2"}},
      {"\n\nrule:{ <> .? Person };",
       "captures=1;groups=1;;debug_info=shop/rules/main.vex:3;rt=1",
       {"capture_begin:1 any_token gap concept:1 capture_end:1 @match=\"shortest\""},
       "{\"tlb\":[2415919104]}",
       {"concept:1"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    node::Rule rule = parse_rule(c.source);
    // Each case gets its own id, r1 then r2, because all cases write into the same database.
    const std::string id = "r" + std::to_string(++n);
    tir::compiler::compile_rule(std::make_shared<tir::afst::Builder>(), target, id, rule);

    const auto [attributes, network] =
        tir::afst::serialization::get_fsm_attr(database, "rule_" + id);
    ASSERT_NE(network, nullptr);
    // The attributes, then the facts the load reads instead of the networks.
    const std::string facts_pair = ";" + std::string(tir::kLoadFactsAttribute) + "=";
    // Compares only the front of the stored text, since the facts that follow the pair are checked
    // by reading them back.
    ASSERT_EQ(attributes.substr(0, c.attributes.size() + facts_pair.size()),
              c.attributes + facts_pair);
    const auto facts = tir::read_load_facts(attributes.substr(c.attributes.size() + 4));
    ASSERT_TRUE(facts.has_value());
    // The last four characters of the expected attributes are the rt pair, and the forward flag in
    // the facts must agree with it: true for rt=2, false for rt=1.
    EXPECT_EQ(facts->forward, c.attributes.substr(c.attributes.size() - 4) == "rt=2");
    EXPECT_EQ(tir::testing::rule_label_paths(*network), c.rule_paths);

    const auto [tlb, candidates] = tir::afst::serialization::get_fsm_attr(database, "bitset_" + id);
    ASSERT_NE(candidates, nullptr);
    EXPECT_EQ(tlb, c.tlb);
    EXPECT_EQ(tir::testing::rule_label_paths(*candidates), c.candidate_paths);

    // Built on a thread of their own, the rows are the same to the byte.
    node::Rule again = parse_rule(c.source);
    // The extra "t" keeps these rows apart from the direct ones. Both runs share one target and
    // source text, so debug_info cannot make the bytes differ.
    tir::compiler::compile_rule(network_thread, target, id + "t", again);
    for (const std::string kind : {"rule_", "bitset_"}) {
      using tir::afst::serialization::get_binary_data_exact;
      const auto direct = get_binary_data_exact(database.get(), kind + id);
      const auto threaded = get_binary_data_exact(database.get(), kind + id + "t");
      // Without this check two empty results would compare equal and the test would prove nothing.
      EXPECT_FALSE(threaded.second.empty()) << kind;
      EXPECT_EQ(threaded.second, direct.second) << kind;
      EXPECT_EQ(threaded.first, direct.first) << kind;
    }
  }
}

// A repetition whose copies would be too large is refused where it is written, and the build
// fails with that error instead of building for minutes. The rule stands in the first of two
// sources: its column is counted in its own text, not in the one parsed last.
// k unordered groups of k tokens each, themselves the members of an unordered group.
std::string nested_unordered(int k) {
  std::string outer;
  for (int g = 0; g < k; ++g) {
    std::string inner;
    for (int i = 0; i < k; ++i) {
      inner += (i > 0 ? " % " : "") + std::string("<\"t") + std::to_string(g * k + i) + "\">";
    }
    // The parentheses around the second operand make it a std::string first; adding the separator
    // directly to the literal "( " would not compile.
    outer += (g > 0 ? " % " : "") + ("( " + inner + " )");
  }
  return "( " + outer + " )";
}

TEST(CompileRule, RepetitionsTooLargeAreErrorsAtTheirTokenOrGroup) {
  std::string eleven;
  // Appends the letters a to k, eleven tokens, each with a space in front.
  for (char c = 'a'; c < 'l'; ++c) eleven += std::string(" <\"") + c + "\">";
  struct Case {
    std::string rule;
    int column;
    std::string message;
  };
  // Eleven arcs in a row need twelve states, which is the 12 in 12*10000, whether they come from
  // eleven tokens or from one token with ten properties. The repetition count itself is limited
  // too, and nested counts multiply: 200 and 51 are each allowed, but 200*51 = 10200 is not. In
  // the last case every member would be copied for the 2^7 = 128 subsets of the other seven, 1024
  // copies in all. Columns count from 1 within the rule text and point at the token or at the
  // opening parenthesis of the group.
  const std::vector<Case> cases{
      {"rule:{ <\"x\"> (" + eleven + " ){10000} };", 14,
       "Invalid closure, repetition makes too many states [12*10000=120000], at most 50000 are "
       "allowed"},
      {"rule:{ <\"a\",+p1,+p2,+p3,+p4,+p5,+p6,+p7,+p8,+p9,+p10>{10000} };", 8,
       "Invalid closure, repetition makes too many states [12*10000=120000], at most 50000 are "
       "allowed"},
      {"rule:{ <\"a\">{20000} };", 8,
       "Invalid closure, repetition count is too large [20000], at most 10000 are allowed"},
      {"rule:{ <\"x\"> ( <\"a\">{200} <\"b\"> ){51} };", 14,
       "Invalid closure, nested repetition count is too large [200*51=10200], at most 10000 are "
       "allowed"},
      {"rule:{ ( <\"a\"> % <\"b\"> % <\"c\"> % <\"d\"> % <\"e\"> % <\"f\"> % <\"g\"> % "
       "<\"h\"> % <\"i\"> ) };",
       8, "Invalid closure, unordered group has too many members [9], at most 8 are allowed"},
      // Eight members, each an unordered group of eight: each inner group builds, the outer one
      // would copy each of them once for every subset of the others.
      {"rule:{ " + nested_unordered(8) + " };", 8,
       "Invalid closure, unordered group makes too many states [263552], at most 50000 are "
       "allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    tir::testing::TempDir folder;
    const auto first = folder.path() / "a.vex";
    std::ofstream(first) << "rule:{ <\"fine\"> }=Fine;\n\n  " << c.rule << "\n";
    std::ofstream(folder.path() / "b.vex") << "rule:{ <\"other\"> }=Other;\n";
    const auto result = nlohmann::json::parse(
        tir::compiler::build_domain(nlohmann::json{{"domains", folder.path().string()}}.dump()));
    // The default is true, so a result without the key fails the check instead of passing as a
    // refused build.
    EXPECT_FALSE(result.value("return", true));
    std::vector<nlohmann::json> errors;
    // Reports are grouped under the canonical path of their source, which can differ from
    // folder.path() when the temporary folder is reached through a symbolic link.
    for (const auto& report : result["sink"][std::filesystem::weakly_canonical(first).string()]) {
      if (report["type"] == "error") errors.push_back(report);
    }
    // Exactly one error is expected, so neither the good rule before it nor a follow-up message
    // may add another. The assertion also guards the accesses to errors[0] below.
    ASSERT_EQ(errors.size(), 1U) << result.dump();
    EXPECT_EQ(errors[0]["msg"], c.message);
    EXPECT_EQ(errors[0]["line"], 3);
    EXPECT_EQ(errors[0]["column"], c.column + 2);
  }
}

}  // namespace

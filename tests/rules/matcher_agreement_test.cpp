// Both matchers on rules compiled by the project's builder, over documents encoded for the
// compiled domain: every rule shape gives the captures it should, and wherever the builder marks
// a rule as one path, the forward matcher finds exactly what the backtracking matcher finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core-afst/serialization.h"
#include "document/annotation.h"
#include "rules/afst_rule_facade.h"
#include "rules/forward_matcher.h"
#include "rules/rule_labels.h"
#include "rules/token_stream_encoder.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

using tir::matcher::MatchList;

// A document of one sentence. Words are "literal" or "literal/stem/Pos" (one reading) or
// "literal/stem/Pos/+prop" (a reading with an extra property); concepts span token ranges.
struct ConceptSpan {
  std::string uri;
  std::size_t first;
  std::size_t last;
  std::vector<std::pair<std::string, std::string>> attributes;
};

struct Case {
  const char* shape;
  std::string rule;
  std::vector<std::string> words;
  std::vector<ConceptSpan> concepts;
  // One text per match: the captures as "Name[word word]", in the order their ends were met.
  // Matches are compared in sorted order: the order of the paths follows the network's arcs.
  std::vector<std::string> expected;
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

class MatcherAgreement : public testing::Test {
 protected:
  struct Document {
    std::shared_ptr<tir::Blackboard> blackboard;
    tir::Sentence* sentence = nullptr;
  };

  Document make_document(const Case& c, const std::shared_ptr<tir::DomainFacade>& domain) {
    Document doc;
    doc.blackboard = factory_.make();
    tir::testing::DocumentBuilder builder(*doc.blackboard->annotations);
    std::string literals;
    std::vector<std::vector<std::string>> parts;
    for (const auto& word : c.words) {
      parts.push_back(split(word, '/'));
      if (!literals.empty()) literals += ' ';
      literals += parts.back()[0];
    }
    doc.sentence = builder.add_sentence(literals);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].size() < 3) continue;
      std::vector<std::string> extras;
      for (std::size_t k = 3; k < parts[i].size(); ++k) extras.push_back(parts[i][k].substr(1));
      builder.add_reading(builder.token(0, i), parts[i][2], parts[i][1], extras);
    }
    for (const auto& span : c.concepts) {
      builder.add_concept(span.uri, builder.token(0, span.first), builder.token(0, span.last),
                          span.attributes);
    }
    tir::encode_stream(*doc.blackboard, domain);
    return doc;
  }

  // A domain of the one rule `rule`, compiled into `folder`, and that rule's row.
  struct OneRule {
    std::shared_ptr<tir::DomainFacade> domain;
    std::shared_ptr<sqlite3> db;
    std::string name;
    std::string attribute_text;
  };
  static void compile_one_rule(const tir::testing::TempDir& folder, const std::string& rule,
                               OneRule& out) {
    const auto dom = tir::testing::compile_domain(folder.path(), {{"a.vex", rule + "\n"}});
    out.domain = tir::testing::load_test_domain_tables(dom);
    out.db = tir::testing::open_domain(dom);
    const auto rows = tir::testing::rule_rows(out.db);
    ASSERT_EQ(rows.size(), 1u);
    std::tie(out.name, out.attribute_text) = rows.front();
  }

  // The captures of each match, rendered with the domain's concept names.
  static std::vector<std::string> render(const MatchList& matches,
                                         const tir::DomainFacade& domain) {
    std::vector<std::string> rendered;
    for (const auto& match : matches) {
      std::string text;
      std::vector<const tir::Annotation*> opened;
      for (const auto& [annotation, label] : match) {
        if (tir::matcher::is_capture_group_begin(label)) {
          opened.push_back(annotation);
        } else if (tir::matcher::is_capture_group_end(label) && !opened.empty()) {
          std::string words;
          for (const tir::Annotation* at = opened.back(); at != nullptr && at != annotation;
               at = at->next) {
            if (at->type != tir::Token::type_id) continue;
            if (!words.empty()) words += ' ';
            words += static_cast<const tir::Token*>(at)->text();
          }
          opened.pop_back();
          if (!text.empty()) text += ' ';
          const auto name = domain.concept_groups.find(tir::matcher::label_id(label));
          text += (name == domain.concept_groups.end() ? std::string("?") : name->second) + "[" +
                  words + "]";
        }
      }
      rendered.push_back(text);
    }
    std::sort(rendered.begin(), rendered.end());
    return rendered;
  }

  static MatchList run(tir::RuleInterface& rule, tir::Sentence* sentence) {
    return run(*rule.get_matcher(), sentence);
  }
  static MatchList run(tir::matcher::MatcherInterface& matcher, tir::Sentence* sentence) {
    matcher.match(tir::matcher::make_position(sentence->annotations.head),
                  tir::matcher::make_position(nullptr));
    return matcher.matches();
  }
  // The same through an index of the sentence's tokens, as a sentence pass with several
  // candidate rules runs them: it must find what the scan of every annotation finds.
  static MatchList run_at_tokens(tir::RuleInterface& rule, tir::Sentence* sentence) {
    const auto matcher = rule.get_matcher();
    tir::matcher::TokenStarts starts;
    starts.reset(sentence->annotations.head);
    matcher->match_at_tokens(tir::matcher::make_position(sentence->annotations.head),
                             tir::matcher::make_position(nullptr), starts);
    return matcher->matches();
  }
  // Whether the rule says a pass over the sentence's indexed tokens may match, asked as the
  // executor asks it: after the rule named its start labels to the index.
  static bool may_match(const tir::RuleInterface& rule, tir::Sentence* sentence) {
    tir::matcher::TokenStarts starts;
    starts.reset(sentence->annotations.head);
    rule.want_starts(starts);
    return rule.may_match_at_tokens(starts);
  }
  // A matcher that ran the cases before this one (of other rules, other domains), pointed at
  // `rule`: whatever it kept of them must not change what it finds.
  static MatchList run_travelling(std::shared_ptr<tir::matcher::MatcherInterface>& travelling,
                                  tir::RuleInterface& rule, tir::Sentence* sentence) {
    if (travelling == nullptr) travelling = rule.get_matcher();
    if (!travelling->rebind(rule)) return {};
    return run(*travelling, sentence);
  }

  tir::testing::BlackboardFactory factory_;
};

TEST_F(MatcherAgreement, RuleShapesGiveTheirCapturesOnBothMatchers) {
  const std::vector<Case> cases = {
      {"sequence", "rule:{ <\"a\"> <\"b\"> } = Ab;", {"x", "a", "b", "a", "b"}, {},
       {"Ab[a b]", "Ab[a b]"}},
      {"no match", "rule:{ <\"a\"> <\"c\"> } = Ac;", {"a", "b", "c"}, {}, {}},
      {"stem and part of speech", "rule:{ <'meet'> <Nn> } = Meets;",
       {"met/meet/Verb", "people/person/Nn"}, {}, {"Meets[met people]"}},
      {"any token", "rule:{ <\"a\"> <> } = AnyAfter;", {"a", "q", "a"}, {},
       {"AnyAfter[a q]"}},
      {"property", "rule:{ <+cap> <\"b\"> } = Capped;", {"A/a/Prop/+cap", "b"}, {},
       {"Capped[A b]"}},
      {"gap", "rule:{ <\"a\"> .. <\"c\"> } = Gap;", {"a", "b", "b", "c"}, {},
       {"Gap[a b b c]"}},
      // The first noun after the gap is not followed by "of": the gap goes on to the next.
      {"gap before two elements", "rule:{ <\"bought\"> .. <Nn> <\"of\"> } = GapNn;",
       {"bought", "three", "apples/apple/Nn", "and", "a", "loaf/loaf/Nn", "of", "bread/bread/Nn"},
       {}, {"GapNn[bought three apples and a loaf of]"}},
      {"inner capture", "rule:{ <\"a\"> { <\"b\"> } = Inner } = Outer;", {"a", "b"}, {},
       {"Inner[b] Outer[a b]"}},
      {"concept", "rule:{ Person <\"met\"> } = Meeting;", {"John", "met"},
       {{"Person", 0, 0, {}}}, {"Meeting[John met]"}},
      {"concept attribute", "rule:{ Person@(role=\"boss\") <\"met\"> } = BossMet;",
       {"Ann", "met", "Bob", "met"},
       {{"Person", 0, 0, {{"role", "boss"}}}, {"Person", 2, 2, {{"role", "clerk"}}}},
       {"BossMet[Ann met]"}},
      {"optional item", "rule:{ <\"a\"> <\"b\">? <\"c\"> } = Opt;", {"a", "c", "a", "b", "c"},
       {}, {"Opt[a c]", "Opt[a b c]"}},
      {"closure", "rule:{ <\"a\"> <\"b\">+ } = Many;", {"a", "b", "b"}, {},
       {"Many[a b]", "Many[a b b]"}},
      {"alternatives", "rule:{ ( <\"a\"> | <\"b\"> ) <\"c\"> } = Alt;", {"a", "c", "b", "c"}, {},
       {"Alt[a c]", "Alt[b c]"}},
      {"unordered group", "rule:{ ( <\"a\"> % <\"b\"> ) } = Both;", {"b", "a"}, {},
       {"Both[b a]"}},
      // The negation tests the token it stands at without consuming it.
      {"negation", "rule:{ !( <\"not\"> ) <\"ok\"> } = Fine;", {"not", "not", "is", "ok"}, {},
       {"Fine[ok]"}},
      {"concept interior", "rule:{ Org[ <\"Acme\"> Person ] } = HasPerson;", {"Acme", "Bob"},
       {{"Org", 0, 1, {}}, {"Person", 1, 1, {}}}, {"HasPerson[Acme Bob]"}},
      // Once a run completed a concept interior, the backtracking matcher tries every later
      // token and concept as a start, whatever its first labels.
      {"token before a concept interior",
       "rule:{ <\"a\"> Org[ <\"Acme\"> ] <\"b\">? } = AOrg;",
       {"a", "Acme", "b", "a", "Acme", "a", "x"}, {{"Org", 1, 1, {}}, {"Org", 4, 4, {}}},
       {"AOrg[a Acme]", "AOrg[a Acme]", "AOrg[a Acme b]"}},
      {"first token held twice in a sentence", "rule:{ <\"a\"> <\"a\"> } = Twice;",
       {"a", "a", "a", "b", "a"}, {}, {"Twice[a a]", "Twice[a a]"}},
  };
  std::shared_ptr<tir::matcher::MatcherInterface> travelling_backtracking;
  std::shared_ptr<tir::matcher::MatcherInterface> travelling_forward;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + ": " + c.rule);
    tir::testing::TempDir folder;
    OneRule one;
    ASSERT_NO_FATAL_FAILURE(compile_one_rule(folder, c.rule, one));
    const auto& [domain, db, name, attribute_text] = one;
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const auto& pair : split(attribute_text, ';')) {
      const auto equal = pair.find('=');
      if (equal != std::string::npos) attributes.emplace_back(pair.substr(0, equal), pair.substr(equal + 1));
    }

    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    Document doc = make_document(c, domain);
    tir::matcher::afst::RuleFacade backtracking(db, name, attributes);
    EXPECT_EQ(render(run(backtracking, doc.sentence), *domain), expected);
    EXPECT_EQ(render(run_at_tokens(backtracking, doc.sentence), *domain), expected)
        << "backtracking matcher at indexed tokens";
    if (!expected.empty()) {
      EXPECT_TRUE(may_match(backtracking, doc.sentence));
    }
    EXPECT_EQ(render(run_travelling(travelling_backtracking, backtracking, doc.sentence), *domain),
              expected)
        << "backtracking matcher pointed at the rule";

    if (backtracking.attribute("rt") == "2") {
      tir::matcher::forward::RuleFacade forward(db, name, attributes);
      EXPECT_EQ(render(run(forward, doc.sentence), *domain), expected) << "forward matcher";
      EXPECT_EQ(render(run_at_tokens(forward, doc.sentence), *domain), expected)
          << "forward matcher at indexed tokens";
      if (!expected.empty()) {
        EXPECT_TRUE(may_match(forward, doc.sentence));
      }
      EXPECT_EQ(render(run_travelling(travelling_forward, forward, doc.sentence), *domain),
                expected)
          << "forward matcher pointed at the rule";
      // Neither matcher runs the other's rules.
      EXPECT_FALSE(travelling_forward->rebind(backtracking));
      EXPECT_FALSE(travelling_backtracking->rebind(forward));
    }
  }
}

// The test before the run: a rule whose runs need a token of the second test right after a start
// token is left out of a sentence where no start token has one next to it, and only there;
// rules whose second step is no plain token test are always run.
TEST_F(MatcherAgreement, RulesWhoseFirstTwoTokensNeverMeetAreLeftOut) {
  struct PreTest {
    Case c;
    bool may_match;
  };
  const std::vector<PreTest> cases = {
      {{"sequence apart", "rule:{ <\"a\"> <\"b\"> } = Ab;", {"a", "x", "b", "a"}, {}, {}},
       false},
      {{"sequence together", "rule:{ <\"a\"> <\"b\"> } = Ab;", {"b", "a", "x", "a", "b"}, {},
        {"Ab[a b]"}},
       true},
      // Concepts stand between the tokens in the list: the next token is still the next one.
      {{"concept between", "rule:{ <\"a\"> <\"b\"> } = Ab;", {"a", "b"}, {{"Person", 1, 1, {}}},
        {"Ab[a b]"}},
       true},
      {{"start token last", "rule:{ <\"a\"> <\"b\"> } = Ab;", {"b", "a"}, {}, {}}, false},
      {{"optional item apart", "rule:{ <\"a\"> <\"b\">? <\"c\"> } = Opt;",
        {"a", "x", "c", "b", "a"}, {}, {}},
       false},
      {{"optional item left out", "rule:{ <\"a\"> <\"b\">? <\"c\"> } = Opt;", {"x", "a", "c"},
        {}, {"Opt[a c]"}},
       true},
      {{"optional item taken", "rule:{ <\"a\"> <\"b\">? <\"c\"> } = Opt;",
        {"a", "b", "x", "c"}, {}, {}},
       true},
      {{"alternatives apart", "rule:{ ( <\"a\"> | <\"b\"> ) <\"c\"> } = Alt;",
        {"a", "x", "b", "x", "c"}, {}, {}},
       false},
      {{"second alternative", "rule:{ ( <\"a\"> | <\"b\"> ) <\"c\"> } = Alt;",
        {"a", "x", "b", "c"}, {}, {"Alt[b c]"}},
       true},
      {{"inner capture apart", "rule:{ <\"a\"> { <\"b\"> } = Inner } = Outer;", {"a", "x", "b"},
        {}, {}},
       false},
      // A concept test second needs the concept to begin at the next token.
      {{"concept apart", "rule:{ <\"a\"> Person } = AP;", {"a", "x", "b"}, {{"Person", 2, 2, {}}},
        {}},
       false},
      {{"concept next", "rule:{ <\"a\"> Person } = AP;", {"x", "a", "b"}, {{"Person", 2, 2, {}}},
        {"AP[a b]"}},
       true},
      {{"other concept next", "rule:{ <\"a\"> Person } = AP;", {"a", "b"}, {{"Org", 1, 1, {}}},
        {}},
       false},
      {{"closure or concept apart", "rule:{ <\"a\"> <\"b\">* Person } = ABP;",
        {"a", "x", "c"}, {{"Person", 2, 2, {}}}, {}},
       false},
      {{"closure or concept, concept next", "rule:{ <\"a\"> <\"b\">* Person } = ABP;",
        {"a", "c"}, {{"Person", 1, 1, {}}}, {"ABP[a c]"}},
       true},
      {{"closure or concept, closure next", "rule:{ <\"a\"> <\"b\">* Person } = ABP;",
        {"a", "b", "b", "c"}, {{"Person", 3, 3, {}}}, {"ABP[a b b c]"}},
       true},
      // Steps the test does not follow: a gap, any token.
      {{"gap second", "rule:{ <\"a\"> .. <\"c\"> } = Gap;", {"a", "x", "c"}, {},
        {"Gap[a x c]"}},
       true},
      {{"any token second", "rule:{ <\"a\"> <> } = AnyAfter;", {"a", "x"}, {}, {"AnyAfter[a x]"}},
       true},
  };
  for (const PreTest& test : cases) {
    const Case& c = test.c;
    SCOPED_TRACE(std::string(c.shape) + ": " + c.rule);
    tir::testing::TempDir folder;
    OneRule one;
    ASSERT_NO_FATAL_FAILURE(compile_one_rule(folder, c.rule, one));
    const auto& [domain, db, name, attribute_text] = one;
    const bool one_path = attribute_text.find("rt=2") != std::string::npos;
    const std::vector<std::pair<std::string, std::string>> attributes = {
        {"rt", one_path ? "2" : "1"}};
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    Document doc = make_document(c, domain);
    tir::matcher::afst::RuleFacade backtracking(db, name, attributes);
    EXPECT_EQ(render(run(backtracking, doc.sentence), *domain), expected);
    EXPECT_EQ(may_match(backtracking, doc.sentence), test.may_match) << "backtracking rule";
    if (one_path) {
      tir::matcher::forward::RuleFacade forward(db, name, attributes);
      EXPECT_EQ(render(run(forward, doc.sentence), *domain), expected) << "forward matcher";
      EXPECT_EQ(may_match(forward, doc.sentence), test.may_match) << "forward rule";
    }
  }
}

// Gap rules with two or more elements after a gap, where the first place the next element holds
// need not lead to a match: generated rules over generated sentences, one domain for all of
// them. Both matchers must find the same matches.
TEST_F(MatcherAgreement, GeneratedGapRulesGiveTheSameMatchesOnBothMatchers) {
  const std::vector<std::string> elements = {"<\"a\">", "<\"b\">", "<\"c\">", "<Nn>"};
  const std::vector<std::string> words = {"a", "b", "c", "x", "n/n/Nn", "a/a/Nn"};
  std::mt19937 random(20261213);
  auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };

  std::string source;
  std::vector<std::string> rules;
  for (int r = 0; r < 40; ++r) {
    // The first element, then one or two gaps, each followed by two or three elements.
    std::string rule = elements[pick(elements.size())];
    const std::size_t gaps = 1 + pick(2);
    for (std::size_t g = 0; g < gaps; ++g) {
      rule += " ..";
      for (std::size_t e = 0, after = 2 + pick(2); e < after; ++e)
        rule += " " + elements[pick(elements.size())];
    }
    rules.push_back("rule:{ " + rule + " } = G" + std::to_string(r) + ";");
    source += rules.back() + "\n";
  }
  std::vector<Case> sentences;
  for (int n = 0; n < 12; ++n) {
    Case sentence{"generated", "", {}, {}, {}};
    for (std::size_t w = 0, length = 10 + pick(8); w < length; ++w)
      sentence.words.push_back(words[pick(words.size())]);
    sentences.push_back(sentence);
  }

  tir::testing::TempDir folder;
  const auto dom = tir::testing::compile_domain(folder.path(), {{"gaps.vex", source}});
  const auto domain = tir::testing::load_test_domain_tables(dom);
  const auto db = tir::testing::open_domain(dom);
  const auto rows = tir::testing::rule_rows(db);
  ASSERT_EQ(rows.size(), rules.size());
  std::size_t matched = 0;
  for (const auto& [name, attribute_text] : rows) {
    SCOPED_TRACE(name);
    const std::vector<std::pair<std::string, std::string>> attributes = {{"rt", "2"}};
    tir::matcher::afst::RuleFacade backtracking(db, name, attributes);
    ASSERT_NE(attribute_text.find("rt=2"), std::string::npos) << "marked for the forward matcher";
    tir::matcher::forward::RuleFacade forward(db, name, attributes);
    for (const Case& sentence : sentences) {
      std::string text;
      for (const auto& word : sentence.words) text += word + " ";
      SCOPED_TRACE(text);
      Document doc = make_document(sentence, domain);
      const auto expected = render(run(backtracking, doc.sentence), *domain);
      EXPECT_EQ(render(run(forward, doc.sentence), *domain), expected);
      EXPECT_EQ(render(run_at_tokens(forward, doc.sentence), *domain), expected);
      EXPECT_EQ(render(run_at_tokens(backtracking, doc.sentence), *domain), expected);
      if (!expected.empty()) {
        EXPECT_TRUE(may_match(forward, doc.sentence));
        EXPECT_TRUE(may_match(backtracking, doc.sentence));
        ++matched;
      }
    }
  }
  // The comparison means something only where the rules match.
  EXPECT_GT(matched, rows.size());
}

}  // namespace

// The backtracking matcher over hand-written rule networks: each arc kind, the walk order, the
// cuts of the search (results cap, step bound, step budget) and the first-label filter.
#include "rules/afst_matcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "foundation/logging.h"
#include "tests/rules/afst_rule_rows.h"
#include "tests/support/capture.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"

namespace {

using namespace tir::testing::afst_rules;
using tir::Annotation;
using tir::Concept;
using tir::Token;
using tir::matcher::make_position;
using tir::matcher::MatcherInterface;
using tir::matcher::Position;

tir::matcher::afst::Matcher& backtracking(const std::shared_ptr<MatcherInterface>& matcher) {
  return dynamic_cast<tir::matcher::afst::Matcher&>(*matcher);
}

struct Case {
  const char* name;
  std::function<Network()> rule;
  std::string words;
  std::vector<ConceptPlan> concepts;
  std::string expected;
};

// Capture 1 around `inner`, closed by the output label "@r=1".
Network captured(const std::vector<unsigned>& inner) {
  Sketch sketch;
  std::vector<unsigned> labels{CB(1)};
  labels.insert(labels.end(), inner.begin(), inner.end());
  labels.push_back(CE(1));
  labels.push_back(sketch.out("r=1"));
  return sketch.path(labels).build();
}

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuleRows rows;
    auto facade = rows.load("case", c.rule());
    Document document(c.words, c.concepts);
    auto matcher = facade->get_matcher();
    matcher->match(document.begin(), document.end());
    EXPECT_EQ(describe(*matcher), c.expected);
  }
}

TEST(BacktrackingMatcher, TokensSequencesOptionsAndClosures) {
  run_cases({
      {"a sequence of tokens",
       [] {
         return captured({TK(1), TK(2)});
       },
       "a:1 b:2 c",
       {},
       "(1:a )1:c @r=1:c"},
      {"a token lacking the id",
       [] {
         return captured({TK(1), TK(2)});
       },
       "a:1 b:3 c",
       {},
       ""},
      {"any token, from every start",
       [] { return captured({ANY}); },
       "a b",
       {},
       "(1:a )1:b @r=1:b | (1:b )1:$ @r=1:$"},
      {"an optional token: both paths, in arc order",
       [] {
         Sketch s;
         return s.arc(0, CB(1), 1)
             .arc(1, TK(1), 2)
             .arc(1, TK(2), 3)
             .arc(2, TK(2), 3)
             .arc(3, CE(1), 4)
             .arc(4, s.out("r=1"), 5)
             .final(5)
             .build();
       },
       "x:2 a:1 b:2",
       {},
       "(1:x )1:a @r=1:a | (1:a )1:$ @r=1:$ | (1:b )1:$ @r=1:$"},
      {"a closure: longer paths first, as the arcs are ordered",
       [] {
         Sketch s;
         return s.arc(0, CB(1), 1)
             .arc(1, TK(1), 2)
             .arc(2, TK(1), 2)
             .arc(2, CE(1), 3)
             .arc(3, s.out("r=1"), 4)
             .final(4)
             .build();
       },
       "a:1 a2:1 b",
       {},
       "(1:a )1:b @r=1:b | (1:a )1:a2 @r=1:a2 | (1:a2 )1:b @r=1:b"},
      {"an output text shorter than four bytes is no output: the next arc is tried",
       [] {
         Sketch s;
         const unsigned eps = 0;
         return s.arc(0, TK(1), 1).arc(1, eps, 2).arc(1, s.out("r=1"), 2).final(2).build();
       },
       "a:1",
       {},
       "@r=1:$"},
      {"a path without capture or output labels gives an empty match",
       [] { return Sketch().arc(0, CE(1), 1).final(1).build(); },
       "a",
       {},
       ")1:a"},
      {"a token test passes over concepts and end annotations once not anchored",
       [] {
         return captured({TK(1), TK(2)});
       },
       "a:1 b:2",
       {{"X", 1, 1, 7}},
       "(1:a )1:/X @r=1:/X"},
  });
}

TEST(BacktrackingMatcher, ConceptTests) {
  run_cases({
      {"a concept is matched whole: current goes to its end",
       [] { return captured({CNCPT(7)}); },
       "a b c",
       {{"X", 0, 1, 7}},
       "(1:X )1:/X @r=1:/X"},
      {"a match start lacking the id fails while the run flag is clear",
       [] { return captured({CNCPT(7)}); },
       "a b c",
       {{"X", 1, 2, 7}, {"Y", 1, 2, 8}},
       "(1:X )1:/Y,X @r=1:/Y,X"},
      {"after a token the run is searched for the id",
       [] {
         return captured({TK(1), CNCPT(7)});
       },
       "a:1 b c",
       {{"X", 1, 2, 7}, {"Y", 1, 2, 8}},
       "(1:a )1:/Y,X @r=1:/Y,X"},
      {"a concept test at a token fails",
       [] {
         return captured({TK(1), CNCPT(7)});
       },
       "a:1 b c",
       {{"X", 2, 2, 7}},
       ""},
      {"deleted concepts are never matched nor start positions",
       [] { return captured({CNCPT(7)}); },
       "a b",
       {{"X", 0, 1, 7, {}, true}},
       ""},
      {"a failed concept test leaves the walk unanchored: a token arc at the same state may "
       "pass over the concept",
       [] {
         Sketch s;
         return s.arc(0, CB(1), 1)
             .arc(1, CNCPT(9), 2)
             .arc(1, TK(2), 2)
             .arc(2, CE(1), 3)
             .arc(3, s.out("r=1"), 4)
             .final(4)
             .build();
       },
       "b:2",
       {{"X", 0, 0, 7}},
       "(1:X )1:/X @r=1:/X | (1:b )1:/X @r=1:/X"},
      {"anchored at a concept, a token arc fails",
       [] { return captured({TK(2)}); },
       "b:2",
       {{"X", 0, 0, 7}},
       "(1:b )1:/X @r=1:/X"},
  });
}

TEST(BacktrackingMatcher, ConceptInteriors) {
  run_cases({
      {"the interior's labels stand where the concept stands",
       [] {
         return captured({BEG(7), CB(2), TK(2), CE(2), END(7)});
       },
       "a:2 b",
       {{"X", 0, 0, 7}},
       "(1:X (2:X )2:/X )1:/X @r=1:/X"},
      {"an interior that does not reach the concept's end fails",
       [] {
         return captured({BEG(7), TK(2), END(7)});
       },
       "a:2 b:2",
       {{"X", 0, 1, 7}},
       ""},
      // The first interior walk ends the capture at "b", the second at the end of X.
      {"of two interiors the one whose capture spans more tokens is kept",
       [] {
         Sketch s;
         return s.arc(0, CB(1), 1)
             .arc(1, BEG(7), 2)
             .arc(2, CB(2), 3)
             .arc(3, TK(1), 4)
             .arc(4, CE(2), 6)
             .arc(4, TK(2), 5)
             .arc(5, CE(2), 6)
             .arc(6, ANY, 6)
             .arc(6, END(7), 7)
             .arc(7, CE(1), 8)
             .arc(8, s.out("r=1"), 9)
             .final(9)
             .build();
       },
       "a:1 b:2",
       {{"X", 0, 1, 7}},
       "(1:X (2:X )2:/X )1:/X @r=1:/X"},
      {"a matched concept cuts the other arcs of its state",
       [] {
         Sketch s;
         return s.arc(0, CB(1), 1)
             .arc(1, BEG(7), 2)
             .arc(2, TK(2), 3)
             .arc(3, END(7), 4)
             .arc(4, CE(1), 5)
             .arc(5, s.out("r=1"), 6)
             .final(6)
             .arc(1, CNCPT(7), 7)
             .arc(7, CE(1), 8)
             .arc(8, s.out("r=2"), 9)
             .final(9)
             .build();
       },
       "a:2",
       {{"X", 0, 0, 7}},
       "(1:X )1:/X @r=1:/X"},
      // A capture that ends before it begins spans nothing: it does not outscore a balanced one.
      {"an unbalanced interior capture scores nothing",
       [] {
         Sketch s;
         return s.arc(0, CB(1), 1)
             .arc(1, BEG(7), 2)
             .arc(2, CE(2), 3)
             .arc(3, ANY, 4)
             .arc(4, CB(2), 5)
             .arc(5, ANY, 6)
             .arc(6, END(7), 7)
             .arc(2, CB(2), 8)
             .arc(8, ANY, 9)
             .arc(9, CE(2), 10)
             .arc(10, ANY, 6)
             .arc(7, CE(1), 11)
             .arc(11, s.out("r=1"), 12)
             .final(12)
             .build();
       },
       "a b",
       {{"X", 0, 1, 7}},
       "(1:X (2:X )2:b )1:/X @r=1:/X"},
      // The interior starts at the first concept of the same-span group, also when that one
      // opens the sentence's list, so it can match the concepts stacked before X.
      {"the interior starts with the same-span group",
       [] {
         return captured({BEG(7), CNCPT(8), END(7)});
       },
       "a",
       {{"X", 0, 0, 7}, {"Y", 0, 0, 8}},
       "(1:X )1:/Y,X @r=1:/Y,X"},
      {"a concept begin at a token fails",
       [] {
         return captured({BEG(7), TK(2), END(7)});
       },
       "a:2",
       {},
       ""},
  });
}

TEST(BacktrackingMatcher, GapsAndNegations) {
  Sketch negation;
  const auto negated = [](unsigned present) {
    return [present] {
      Sketch s;
      return s.arc(0, CB(1), 1)
          .arc(1, TK(1), 2)
          .arc(2, NEG, 3)
          .arc(3, NEG_WITH, 4)
          .arc(4, TK(present), 5)
          .arc(5, NEG_END, 6)
          .arc(3, NEG_WITHOUT, 7)
          .arc(7, TK(3), 8)
          .arc(8, CE(1), 9)
          .arc(9, s.out("r=1"), 10)
          .final(10)
          .build();
    };
  };
  run_cases({
      {"a gap ends where the rest of the rule first completes",
       [] {
         return captured({TK(1), GAP, TK(3)});
       },
       "a:1 b c:3 d:3",
       {},
       "(1:a )1:d @r=1:d"},
      {"a gap may be empty",
       [] {
         return captured({TK(1), GAP, TK(3)});
       },
       "a:1 c:3",
       {},
       "(1:a )1:$ @r=1:$"},
      {"a gap that never closes gives nothing",
       [] {
         return captured({TK(1), GAP, TK(3)});
       },
       "a:1 b c",
       {},
       ""},
      {"a negated pattern that is absent lets the rule go on",
       negated(2),
       "a:1 b:3 c",
       {},
       "(1:a )1:c @r=1:c"},
      {"a negated pattern that is present stops the rule", negated(3), "a:1 b:3 c", {}, ""},
      {"a negation without its negated branch always passes",
       [] {
         Sketch s;
         return s.arc(0, TK(1), 1)
             .arc(1, NEG, 2)
             .arc(2, NEG_WITHOUT, 3)
             .arc(3, ANY, 4)
             .arc(4, CE(1), 5)
             .final(5)
             .build();
       },
       "a:1 b",
       {},
       ")1:$"},
      {"a negation without its continuation never passes",
       [] {
         Sketch s;
         return s.arc(0, TK(1), 1)
             .arc(1, NEG, 2)
             .arc(2, NEG_WITH, 3)
             .arc(3, TK(9), 4)
             .arc(4, NEG_END, 5)
             .arc(5, CE(1), 6)
             .final(6)
             .build();
       },
       "a:1 b",
       {},
       ""},
  });
}

// The negated pattern that ends exactly at the end of the matched stretch is present: taking
// its end arc there must not read as "absent" because the end position equals the stretch end.
TEST(BacktrackingMatcher, NegatedPatternEndingAtTheStretchEndIsPresent) {
  RuleRows rows;
  Sketch s;
  auto facade = rows.load("negation", s.arc(0, TK(1), 1)
                                          .arc(1, NEG, 2)
                                          .arc(2, NEG_WITH, 3)
                                          .arc(3, TK(2), 4)
                                          .arc(4, NEG_END, 5)
                                          .arc(2, NEG_WITHOUT, 6)
                                          .arc(6, ANY, 7)
                                          .arc(7, CE(1), 8)
                                          .final(8)
                                          .build());
  Document document("a:1 b:2");
  auto matcher = facade->get_matcher();
  // The stretch ends at the sentence's end-of-stream annotation, right after "b".
  matcher->match(document.begin(), document.at(document.sentence->annotations.back()));
  EXPECT_EQ(describe(*matcher), "");
  // With b lacking the negated id the rule matches over the same stretch.
  Document other("a:1 b:3");
  matcher->match(other.begin(), other.at(other.sentence->annotations.back()));
  EXPECT_EQ(describe(*matcher), ")1:$");
}

TEST(BacktrackingMatcher, AttributeAndPropertyTests) {
  const auto attribute = [](const std::string& conditions) {
    return [conditions] {
      Sketch s;
      const unsigned att = s.att(conditions);
      return s.path({CB(1), CNCPT(7), att, CE(1), s.out("r=1")}).build();
    };
  };
  const auto property = [](const std::string& name) {
    return [name] {
      Sketch s;
      const unsigned prop = s.prop(name);
      return s.path({CB(1), TK(1), prop, CE(1), s.out("r=1")}).build();
    };
  };
  const std::vector<ConceptPlan> person{{"X", 0, 1, 7, {{"kind", "person"}}}};
  const std::vector<ConceptPlan> renamed{{"X", 0, 1, 7, {{"canonical", "Foo"}}}};
  const std::string ok = "(1:X )1:/X @r=1:/X";
  run_cases({
      {"an equal value", attribute("@kind=\"person\""), "new york", person, ok},
      {"a different value", attribute("@kind=\"place\""), "new york", person, ""},
      {"a pattern value", attribute("@kind=/pers.*/"), "new york", person, ok},
      {"every condition must hold", attribute("@kind=\"person\";age=\"3\""), "new york", person,
       ""},
      {"a text without an at sign has no conditions and fails", attribute("kind=\"person\""),
       "new york", person, ""},
      {"_contains matches the canonical text, case ignored", attribute("@_contains=\"fO\""),
       "new york", renamed, ok},
      {"_contains falls back on the real text", attribute("@_contains=\"york\""), "new york",
       renamed, ok},
      {"_contains finding nothing", attribute("@_contains=\"paris\""), "new york", renamed, ""},
      {"_match must match the whole canonical text", attribute("@_match=/Fo/"), "new york", renamed,
       ""},
      {"_match over the whole canonical text", attribute("@_match=/Fo+/"), "new york", renamed, ok},
      {"_match never reads the real text", attribute("@_match=/new york/"), "new york", renamed,
       ""},
      {"a property of the consumed token", property("cap"), "a:1", {}, ""},
  });

  // Properties sit on the token or on one of its readings.
  struct PropertyCase {
    const char* name;
    std::function<void(Document&)> prepare;
    bool matches;
  };
  const std::vector<PropertyCase> properties{
      {"token property", [](Document& d) { d.token(0)->properties.insert("cap"); }, true},
      {"reading extra",
       [](Document& d) {
         d.builder.add_reading(d.token(0), "Nn-Sg", "a", {"x", "cap"});
       },
       true},
      {"another token's property", [](Document& d) { d.token(1)->properties.insert("cap"); },
       false},
  };
  for (const auto& c : properties) {
    SCOPED_TRACE(c.name);
    RuleRows rows;
    auto facade = rows.load("property", property("cap")());
    Document document("a:1 b");
    c.prepare(document);
    auto matcher = facade->get_matcher();
    matcher->match(document.begin(), document.end());
    EXPECT_EQ(describe(*matcher), c.matches ? "(1:a )1:b @r=1:b" : "");
  }
}

// A property test looks at the token of the last item that stands at a real position: tests
// that follow one another look at one token, and a branch taken after a failed one looks at its
// own token, not at one the failed branch had met.
TEST(BacktrackingMatcher, PropertyTestsLookAtTheLastTokenMet) {
  struct PropertyRun {
    const char* name;
    std::function<Network()> rule;
    // Properties per token, "cap,big" for the first token and so on; "-" for none.
    std::vector<std::string> properties;
    std::string expected;
  };
  const auto run_of = [](std::vector<std::string> names) {
    return [names] {
      Sketch s;
      std::vector<unsigned> labels{CB(1), TK(1)};
      for (const auto& name : names) labels.push_back(s.prop(name));
      labels.push_back(CE(1));
      labels.push_back(s.out("r=1"));
      return s.path(labels).build();
    };
  };
  // After "a" the first branch opens a capture at "b" and tests a property there, the second
  // tests the property twice on "a" itself: its items must not take over what the first
  // branch's items at the same depths knew.
  const auto branches = [] {
    Sketch s;
    const unsigned cap = s.prop("cap");
    return s.arc(0, CB(1), 1)
        .arc(1, TK(1), 2)
        .arc(2, CB(2), 3)
        .arc(3, cap, 4)
        .arc(4, TK(9), 9)
        .arc(2, cap, 5)
        .arc(5, cap, 6)
        .arc(6, CE(1), 7)
        .arc(7, s.out("r=1"), 8)
        .final(8)
        .build();
  };
  const std::string whole = "(1:a )1:b @r=1:b";
  const std::vector<PropertyRun> runs{
      {"two tests on one token", run_of({"cap", "big"}), {"cap,big", "-"}, whole},
      {"the second test does not move on", run_of({"cap", "big"}), {"cap", "big"}, ""},
      {"a long run of tests", run_of(std::vector<std::string>(200, "cap")), {"cap", "-"}, whole},
      {"a branch after a failed one", branches, {"cap", "-"}, whole},
      {"a branch after one that got further", branches, {"-", "cap"}, ""},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.name);
    RuleRows rows;
    auto facade = rows.load("properties", c.rule());
    Document document("a:1 b:2 c");
    for (std::size_t i = 0; i < c.properties.size(); ++i) {
      std::istringstream names(c.properties[i]);
      for (std::string name; std::getline(names, name, ',');) {
        if (name != "-") document.token(i)->properties.insert(name);
      }
    }
    auto matcher = facade->get_matcher();
    matcher->match(document.begin(), document.end());
    EXPECT_EQ(describe(*matcher), c.expected);
  }
}

TEST(BacktrackingMatcher, AttributeTestWithoutConceptUsesTheStartPosition) {
  RuleRows rows;
  Sketch s;
  const unsigned att = s.att("@kind=\"person\"");
  auto facade = rows.load("start", s.path({att, CNCPT(7), CE(1)}).build());
  Document document("a b", {{"X", 0, 1, 7, {{"kind", "person"}}}});
  auto matcher = facade->get_matcher();
  matcher->match(document.begin(), document.end());
  EXPECT_EQ(describe(*matcher), ")1:/X");
}

TEST(BacktrackingMatcher, MatchLocationAnchoring) {
  RuleRows rows;
  auto facade = rows.load("anchor", captured({TK(2)}));
  Document document("b:2", {{"X", 0, 0, 7}});
  const Position at_concept = document.begin();
  auto matcher = facade->get_matcher();

  matcher->match_location(at_concept, document.end(), true);
  EXPECT_EQ(describe(*matcher), "");
  matcher->match_location(at_concept, document.end(), false);
  EXPECT_EQ(describe(*matcher), "(1:X )1:/X @r=1:/X");

  // Nothing from an end annotation, nor from an empty stretch.
  matcher->clear();
  auto* end_annotation = document.concept_named("X")->end_annotation;
  matcher->match_location(document.at(end_annotation), document.end(), false);
  matcher->match_location(at_concept, at_concept, false);
  EXPECT_EQ(describe(*matcher), "");
}

TEST(BacktrackingMatcher, EmptyNetworksAndStretches) {
  RuleRows rows;
  Document document("a:1 b:1");
  auto without_start = rows.load("nostart", Sketch().path({TK(1), CE(1)}).without_start().build());
  auto matcher = without_start->get_matcher();
  matcher->match(document.begin(), document.end());
  EXPECT_TRUE(matcher->matches().empty());

  auto facade = rows.load("plain", Sketch().path({TK(1), CE(1)}).build());
  matcher = facade->get_matcher();
  matcher->match(document.begin(), document.begin());
  EXPECT_TRUE(matcher->matches().empty());
}

TEST(BacktrackingMatcher, ResultsCapAndRepeatedCalls) {
  RuleRows rows;
  auto facade = rows.load("cap", captured({ANY}));
  Document document("a b c");
  auto matcher = facade->get_matcher();
  backtracking(matcher).results_cap = 1;
  matcher->match(document.begin(), document.end());
  EXPECT_EQ(describe(*matcher), "(1:a )1:b @r=1:b");
  // The list is full: a second call stops after its first start position.
  matcher->match(document.begin(), document.end());
  EXPECT_EQ(matcher->matches().size(), 2u);

  matcher->clear();
  backtracking(matcher).results_cap = 2;
  matcher->match(document.begin(), document.end());
  matcher->match(document.at(document.token(2)), document.end());
  EXPECT_EQ(describe(*matcher), "(1:a )1:b @r=1:b | (1:b )1:c @r=1:c | (1:c )1:$ @r=1:$");
}

TEST(BacktrackingMatcher, StepBoundCutsOneStartAndTheScanGoesOn) {
  // Two equal any-token loops double the paths at every token, towards a token no one has.
  RuleRows rows;
  Sketch s;
  auto facade = rows.load("bound", s.arc(0, TK(1), 1)
                                       .arc(1, s.out("r=1"), 2)
                                       .final(2)
                                       .arc(0, ANY, 3)
                                       .arc(3, ANY, 3)
                                       .arc(3, ANY, 3)
                                       .arc(3, TK(9), 4)
                                       .arc(4, s.out("r=2"), 5)
                                       .final(5)
                                       .build());
  std::string words = "a:1";
  for (int i = 0; i < 24; ++i) words += " x";
  words += " b:1";
  Document document(words);
  auto matcher = facade->get_matcher();
  matcher->match(document.begin(), document.end());
  // "a" matches before its walk is cut; "b" matches from its own start.
  EXPECT_EQ(describe(*matcher), "@r=1:x | @r=1:$");
}

// The rest of the rule after a gap explodes from the early positions and completes only from
// the last token. Once a rest walk was cut at its bound, the stack below the gap is gone: the
// gap stops, rather than record a late match that lacks the capture begun before it.
TEST(BacktrackingMatcher, GapStopsOnceARestWalkWasCut) {
  RuleRows rows;
  Sketch s;
  auto facade = rows.load("cut", s.arc(0, CB(1), 1)
                                     .arc(1, TK(1), 2)
                                     .arc(2, GAP, 3)
                                     .arc(3, ANY, 6)
                                     .arc(6, ANY, 6)
                                     .arc(6, ANY, 6)
                                     .arc(6, TK(99), 7)
                                     .arc(3, TK(5), 4)
                                     .arc(4, CE(1), 5)
                                     .final(5)
                                     .build());
  std::string words = "a:1";
  for (int i = 0; i < 24; ++i) words += " x";
  words += " y:5";
  Document document(words);
  auto matcher = facade->get_matcher();
  matcher->match(document.begin(), document.end());
  EXPECT_EQ(describe(*matcher), "");

  // Without the explosion the same rule finds its match with the capture's begin.
  Document short_one("a:1 x y:5");
  matcher->match(short_one.begin(), short_one.end());
  EXPECT_EQ(describe(*matcher), "(1:a )1:$");
}

// Nested gaps retry the rest of the rule at every position, each with a step bound of its own:
// over a long sentence that is far beyond any bound. The call's step budget ends it.
TEST(BacktrackingMatcher, StepBudgetEndsAnExplodingRule) {
  RuleRows rows;
  Sketch s;
  auto facade =
      rows.load("explode", s.path({GAP, GAP, GAP, GAP, GAP, TK(9), s.out("r=1")}).build());
  std::string words;
  for (int i = 0; i < 400; ++i) words += "w ";
  Document document(words);
  auto matcher = facade->get_matcher();
  tir::testing::CapturedLog log;
  matcher->match(document.begin(), document.end());
  EXPECT_TRUE(matcher->matches().empty());
  EXPECT_EQ(
      log.texts(tir::wlog::debug),
      std::vector<std::string>{"Rule stopped at its step budget of 1000000 steps [rule_explode]"});

  // A rule within its budget says nothing.
  tir::testing::CapturedLog quiet;
  auto plain = rows.load("plain", captured({TK(1)}));
  auto other = plain->get_matcher();
  other->match(document.begin(), document.end());
  EXPECT_TRUE(quiet.texts().empty());
}

TEST(BacktrackingMatcher, GapsThatLeadToGapsWithoutEndStopTheCall) {
  // Each gap walks the rest of the rule in a nested walk; a gap that leads back to itself would
  // nest until the thread's stack ran out.
  RuleRows rows;
  Sketch s;
  auto facade = rows.load(
      "loop", s.arc(0, GAP, 0).arc(0, TK(1), 1).arc(1, s.out("r=1"), 2).final(2).build());
  Document document("a:1 b:1 c:1");
  auto matcher = facade->get_matcher();
  tir::testing::CapturedLog log;
  matcher->match(document.begin(), document.end());
  EXPECT_TRUE(matcher->matches().empty());
  EXPECT_EQ(log.texts(tir::wlog::debug),
            std::vector<std::string>{"Rule stopped: its gaps, concept interiors and negations "
                                     "nest deeper than 64 walks [rule_loop]"});
}

TEST(BacktrackingMatcher, InvalidLabelKindIsReportedAndFails) {
  RuleRows rows;
  Sketch s;
  auto facade =
      rows.load("invalid",
                s.arc(0, 0xD0000001u, 1).arc(0, TK(1), 1).arc(1, s.out("r=1"), 2).final(2).build());
  Document document("a:1");
  auto matcher = facade->get_matcher();
  tir::testing::CaptureStdout out;
  tir::testing::CapturedLog log;
  matcher->match(document.begin(), document.end());
  EXPECT_EQ(out.finish(), "") << "a host's output is not the library's";
  EXPECT_EQ(log.texts(tir::wlog::error), std::vector<std::string>{"invalid id_type: d0000000"});
  EXPECT_EQ(describe(*matcher), "@r=1:$");
}

TEST(BacktrackingMatcher, LabelTextsOutsideTheTableThrow) {
  RuleRows rows;
  Sketch s;
  s.out("r=1");
  auto facade = rows.load("texts", s.path({TK(1), 0x00000077u}).build());
  auto matcher = facade->get_matcher();
  EXPECT_EQ(matcher->input_symbol(1), "@r=1");
  EXPECT_THROW(matcher->input_symbol(500), std::out_of_range);
  EXPECT_THROW(matcher->input_symbol(-1), std::out_of_range);
  Document document("a:1");
  EXPECT_THROW(matcher->match(document.begin(), document.end()), std::out_of_range);

  for (unsigned kind : {0x50000000u, 0xA0000000u}) {
    SCOPED_TRACE(kind);
    RuleRows more;
    auto bad = more.load("kind", Sketch().path({TK(1), kind | 0x99u}).build());
    EXPECT_THROW(bad->get_matcher()->match(document.begin(), document.end()), std::out_of_range);
  }
}

TEST(BacktrackingMatcher, AWalkLeftByAnExceptionLendsNothingToTheNextCall) {
  RuleRows rows;
  Sketch s;
  auto facade = rows.load("again", s.arc(0, CB(1), 1)
                                       .arc(1, TK(1), 2)
                                       .arc(2, 0x00000077u, 5)
                                       .arc(1, TK(2), 3)
                                       .arc(3, CE(1), 4)
                                       .final(4)
                                       .final(5)
                                       .build());
  auto matcher = facade->get_matcher();
  Document bad("a:1");
  EXPECT_THROW(matcher->match(bad.begin(), bad.end()), std::out_of_range);
  Document good("b:2");
  matcher->match(good.begin(), good.end());
  EXPECT_EQ(describe(*matcher), "(1:b )1:$");
}

TEST(BacktrackingMatcher, FirstLabelsChooseTheStartPositions) {
  struct FilterCase {
    const char* tlb;
    std::string expected;
  };
  // Start positions in order: concept X (id 5), token a (id 5), concept Y (id 2), token b.
  const std::string all = "(1:X )1:/X | (1:a )1:/X | (1:Y )1:/Y | (1:b )1:/Y";
  const std::vector<FilterCase> cases{
      {R"({"tlb":[268435461,536870914]})", "(1:a )1:/X | (1:Y )1:/Y"},
      {R"({"tlb":[268435461,536870914,805306373]})", "(1:X )1:/X | (1:a )1:/X | (1:Y )1:/Y"},
      {R"({"tlb":[2415919104]})", all},
      {R"({"tlb":[]})", all},
      {R"({"tlb":null})", all},
      {R"({"other":1})", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tlb);
    RuleRows rows;
    Sketch s;
    auto facade = rows.load("filter",
                            s.arc(0, CB(1), 1)
                                .arc(1, ANY, 2)
                                .arc(1, CNCPT(5), 2)
                                .arc(1, CNCPT(2), 2)
                                .arc(2, CE(1), 3)
                                .final(3)
                                .build(),
                            c.tlb);
    Document document("a:5 b:6", {{"X", 0, 0, 5}, {"Y", 1, 1, 2}});
    auto matcher = facade->get_matcher();
    matcher->match(document.begin(), document.end());
    EXPECT_EQ(describe(*matcher), c.expected);
  }
}

// The builder's own record is read without the JSON library; any other text of the same list,
// and every text that is near it but no list of plain labels, reads as the library reads it.
TEST(BacktrackingMatcher, FirstLabelsReadTheSameWhateverTheRecordsSpelling) {
  struct SpellingCase {
    const char* tlb;
    bool has_list;
    std::vector<std::uint32_t> labels;
  };
  const std::vector<SpellingCase> cases{
      {R"({"tlb":[268435461]})", true, {268435461}},
      {R"({"tlb":[268435461,536870914,0]})", true, {268435461, 536870914, 0}},
      {R"({"tlb":[ 268435461 , 536870914 ]})", true, {268435461, 536870914}},
      {R"({"tlb":[4294967295]})", true, {4294967295u}},
      // Past 32 bits a label wraps, and the any-token label reached so is still a list.
      {R"({"tlb":[4294967296]})", true, {0}},
      {R"({"tlb":[6710886400]})", true, {0x90000000u}},
      {R"({"tlb":[268435461.0]})", true, {268435461}},
      {R"({"tlb":[2415919104]})", false, {}},
      {R"({"tlb":[2415919104,268435461]})", true, {0x90000000u, 268435461}},
      {R"({"tlb":[]})", false, {}},
      {R"({"other":1,"tlb":[5]})", true, {5}},
      {R"({"tlb":[5],"tlb2":[6]})", true, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tlb);
    RuleRows rows;
    auto facade = rows.load("spelling", captured({TK(5)}), c.tlb);
    EXPECT_EQ(facade->has_top_level_id(), c.has_list);
    EXPECT_EQ(facade->first_labels, c.labels);
  }
  // Texts that look like the builder's record but are no JSON are refused as before.
  for (const char* damaged : {R"({"tlb":[1,]})", R"({"tlb":[,1]})", R"({"tlb":[01]})",
                              R"({"tlb":[1,,2]})", R"({"tlb":[1a]})", R"({"tlb":[-]})"}) {
    SCOPED_TRACE(damaged);
    RuleRows rows;
    EXPECT_ANY_THROW(rows.load("damaged", captured({TK(5)}), damaged));
  }
}

TEST(BacktrackingMatcher, FirstLabelsFilterOnlyWhileNoConceptWasTaken) {
  RuleRows rows;
  Sketch s;
  auto facade = rows.load("store",
                          s.arc(0, CB(1), 1)
                              .arc(1, BEG(7), 2)
                              .arc(2, TK(2), 3)
                              .arc(3, END(7), 4)
                              .arc(1, ANY, 4)
                              .arc(4, CE(1), 5)
                              .final(5)
                              .build(),
                          R"({"tlb":[805306375]})");
  Document document("a:2 b", {{"X", 0, 0, 7}});
  auto matcher = facade->get_matcher();
  matcher->match(document.begin(), document.end());
  // Once X was taken as a concept block, the tokens are start positions as well.
  EXPECT_EQ(describe(*matcher), "(1:X )1:/X | (1:a )1:/X | (1:b )1:$");
  // Without a concept block, the filter keeps the scan to X.
  matcher->clear();
  Document plain("a:2 b", {{"X", 0, 0, 9}});
  matcher->match(plain.begin(), plain.end());
  EXPECT_EQ(describe(*matcher), "");
}

TEST(BacktrackingMatcher, ClearForgetsMatchesAndStore) {
  RuleRows rows;
  auto facade = rows.load("clear", captured({BEG(7), CB(2), TK(2), CE(2), END(7)}));
  Document document("a:2", {{"X", 0, 0, 7}});
  auto matcher = facade->get_matcher();
  matcher->match(document.begin(), document.end());
  ASSERT_EQ(describe(*matcher), "(1:X (2:X )2:/X )1:/X @r=1:/X");
  matcher->clear();
  EXPECT_TRUE(matcher->matches().empty());
  matcher->match(document.begin(), document.end());
  EXPECT_EQ(describe(*matcher), "(1:X (2:X )2:/X )1:/X @r=1:/X");
}

TEST(BacktrackingMatcher, MakeMatcherNeedsABacktrackingFacade) {
  EXPECT_THROW(tir::matcher::afst::make_matcher(nullptr), std::invalid_argument);
}

}  // namespace

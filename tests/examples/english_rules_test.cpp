// Rules from end to end: .vex sources compiled by the project's builder, run over texts that
// the sample English package analyses, and the concepts they leave in the document compared
// with tables of expected concepts.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"
#include "tests/support/english_rules.h"

namespace {

// Each test is a table of small cases: run(), from the base fixture, compiles a case's rules,
// applies them to its text and returns one description per concept. A description is the concept's
// name, the covered text in brackets and then its attributes, with "deleted" at the end for a
// concept so marked. Lists are compared in order, so the tables also fix where a concept stands
// among others. metadata() takes no argument and belongs to the latest run, so it has to be read
// before the next case runs.
class EnglishRules : public tir::testing::EnglishRulesTest {};

struct EnglishCase {
  std::string name;
  std::string source;
  std::string text;
  // In document order, with a longer concept before a shorter one that starts at the same word;
  // empty when no rule matches.
  std::vector<std::string> expected;
};

TEST_F(EnglishRules, ConceptTables) {
  // The comma decides the "Name" cases. In "Yesterday, Anna Smith" it stops the optional second
  // word, which leaves "Yesterday" alone and "Anna Smith" whole. Without it "Yesterday Anna" is
  // taken first, "Anna Smith" overlaps its end and is refused, and only "Smith" remains. The two
  // memento cases use the same rules and swap the sentences, so only the place of "Monday" decides
  // whether "MondayPurchase" appears. In the cluster case the source lists entities first, yet
  // "Walk" finds the "Phrase" that grammar makes.
  const std::vector<EnglishCase> cases = {
      {"a literal sequence",
       "rule:{ <\"old\"> <\"man\"> }=Elder;\n",
       "The old man walked to the market.",
       {"Elder [old man]"}},
      {"a gap reaches the first place where the rest of the rule holds",
       "rule:{ <\"bought\"> .. <Nn> <\"of\"> }=GapNn;\n",
       "He bought three apples and a loaf of fresh bread for his family.",
       {"GapNn [bought three apples and a loaf of]"}},
      {"a stem matches every form of the word",
       "rule:{ <'buy'> }=Purchase;\n",
       "He bought apples. They buy bread.",
       {"Purchase [bought]", "Purchase [buy]"}},
      {"attributes of the capture",
       "rule:{ <\"market\"> }=Place@(kind=\"shop\");\n",
       "The old man walked to the market.",
       {"Place [market] kind=shop"}},
      {"the longest match of a name wins",
       "rule:{ <+init-cap> <+init-cap>? }=Name;\n",
       "Yesterday, Anna Smith walked home.",
       {"Name [Yesterday]", "Name [Anna Smith]"}},
      {"a match overlapping the end of a longer one of the same name is refused",
       "rule:{ <+init-cap> <+init-cap>? }=Name;\n",
       "Yesterday Anna Smith walked home.",
       {"Name [Yesterday Anna]", "Name [Smith]"}},
      {"match=shortest keeps the shorter match",
       "rule:{ <+init-cap> <+init-cap>? }=Name@(match=\"shortest\");\n",
       "Yesterday, Anna Smith walked home.",
       {"Name [Yesterday] match=shortest", "Name [Anna] match=shortest",
        "Name [Smith] match=shortest"}},
      {"a nested capture is a concept of its own inside the outer one",
       "rule:{ <\"Dr.\"> { <+init-cap> }=Surname }=Doctor;\n",
       "Dr. Smith said nothing.",
       {"Doctor [Dr. Smith]", "Surname [Smith]"}},
      {"a later rule sees the concepts of an earlier one",
       "rule:{ <\"old\"> <\"man\"> }=Elder;\n"
       "rule:{ Elder <'walk'> }=Walk;\n",
       "The old man walked to the market.",
       {"Walk [old man walked]", "Elder [old man]"}},
      {"the first rule of a priority group that matches at a position wins",
       "chain [\n"
       "  rule:{ <\"old\"> <\"man\"> }=Elder;\n"
       "  rule:{ <\"old\"> }=Old;\n"
       "  rule:{ <\"man\"> }=Man;\n"
       "]\n",
       "The old man walked. An old dog ran.",
       {"Elder [old man]", "Old [old]"}},
      {"a plain collection runs every rule",
       "rule:{ <\"old\"> <\"man\"> }=Elder;\n"
       "rule:{ <\"old\"> }=Old;\n",
       "The old man walked.",
       {"Elder [old man]", "Old [old]"}},
      {"clusters run in order: grammar before entities",
       "namespace entities { rule:{ Phrase <'walk'> }=Walk; }\n"
       "namespace grammar { rule:{ <\"old\"> <\"man\"> }=Phrase; }\n",
       "The old man walked.",
       {"Walk [old man walked]", "Phrase [old man]"}},
      {"a concept definition adds its attributes",
       "on Elder :{ attributes = @(kind=\"person\") };\n"
       "rule:{ <\"old\"> <\"man\"> }=Elder;\n",
       "The old man walked.",
       {"Elder [old man] kind=person"}},
      {"a concept definition's trigger adds a concept over the same span",
       "on Elder :{ triggers = [ Person@(role=\"elder\") ] };\n"
       "rule:{ <\"old\"> <\"man\"> }=Elder;\n",
       "The old man walked.",
       {"Person [old man] role=elder", "Elder [old man]"}},
      {"a memento set by one rule is seen by a later one",
       "rule:{ <\"Monday\"> }=vex::set_memento@(day=\"monday\");\n"
       "rule:{ <'buy'> }=vex::has_memento@(day=\"monday\", concept=\"MondayPurchase\");\n",
       "He walked on Monday. He bought bread.",
       // A concept over exactly the span of another goes before it.
       {"vex::set_memento [Monday] day=monday", "MondayPurchase [bought]",
        "vex::has_memento [bought] concept=MondayPurchase day=monday"}},
      {"a memento holds only from where it was set",
       "rule:{ <\"Monday\"> }=vex::set_memento@(day=\"monday\");\n"
       "rule:{ <'buy'> }=vex::has_memento@(day=\"monday\", concept=\"MondayPurchase\");\n",
       "He bought bread. He walked on Monday.",
       {"vex::has_memento [bought] concept=MondayPurchase day=monday",
        "vex::set_memento [Monday] day=monday"}},
      {"a conjecture spreads to the other mentions of its text",
       "namespace conjecture { rule:{ <\"Dr.\"> { <+init-cap> }=Person }; }\n",
       "Dr. Brown came home. Later Brown left. Brownie stayed.",
       {"Person [Brown]", "Person [Brown]"}},
      {"a conjecture is spread before the other clusters run",
       "namespace conjecture { rule:{ <\"Dr.\"> { <+init-cap> }=Person }; }\n"
       "namespace entities { rule:{ Person <'leave'> }=Departure; }\n",
       "Dr. Brown came home. Later Brown left.",
       {"Person [Brown]", "Departure [Brown left]", "Person [Brown]"}},
      {"no match leaves the document without concepts",
       "rule:{ <\"zebra\"> }=Animal;\n",
       "The old man walked to the market.",
       {}},
  };
  for (const auto& c : cases) {
    // The tables share one loop, so a failure needs the case's name to be found.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source, c.text), c.expected);
  }
}

// A plain character pointer, so it has to be wrapped in std::string before a literal can be added
// to it.
const char* const kMondayMemento = "rule:{ <\"Monday\"> }=vex::set_memento@(day=\"monday\");\n";
// "Monday" must come before "bought", because a memento counts only from the place where it was
// set.
const char* const kMementoText = "He walked on Monday. He bought bread.";

// A function concept is one call: calls over one span stay apart and each runs once, with its
// own arguments, also when a call asks for a concept of its own name there.
TEST_F(EnglishRules, EachFunctionCallRunsOnceWithItsOwnArguments) {
  struct FunctionCase {
    std::string name;
    std::string source;
    std::vector<std::string> expected;
    // The text "null" stands for a run that recorded nothing.
    std::string metadata;
  };
  // In the second case the calls keep the order of their rules, while each concept they add goes
  // in front of what already covers the span. "MondayPurchase" is put before the calls, then
  // "Purchase" before it, which gives the order listed. In the first case the added concept is
  // itself a call, but without arguments, so it asks for nothing and the chain ends there. A value
  // written twice by one call would show in the third case as an extra entry beside "1" and "2".
  const std::vector<FunctionCase> cases = {
      {"has_memento asking for its own name adds a call without arguments, which does nothing",
       std::string(kMondayMemento) +
           "rule:{ <'buy'> }=vex::has_memento@(concept=\"vex::has_memento\");\n",
       {"vex::set_memento [Monday] day=monday",
        "vex::has_memento [bought] concept=vex::has_memento", "vex::has_memento [bought]"},
       "null"},
      {"two has_memento calls over one span add a concept each",
       std::string(kMondayMemento) +
           "rule:{ <'buy'> }=vex::has_memento@(day=\"monday\", concept=\"MondayPurchase\");\n"
           "rule:{ <'buy'> }=vex::has_memento@(day=\"monday\", concept=\"Purchase\");\n",
       {"vex::set_memento [Monday] day=monday", "Purchase [bought]", "MondayPurchase [bought]",
        "vex::has_memento [bought] concept=MondayPurchase day=monday",
        "vex::has_memento [bought] concept=Purchase day=monday"},
       "null"},
      {"two set_metadata calls over one span write their own values once",
       "rule:{ <'buy'> }=vex::set_metadata@(k=\"1\");\n"
       "rule:{ <'buy'> }=vex::set_metadata@(k=\"2\");\n",
       {"vex::set_metadata [bought] k=1 deleted", "vex::set_metadata [bought] k=2 deleted"},
       R"({"k":["1","2"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source, kMementoText), c.expected);
    EXPECT_EQ(metadata(), c.metadata);
  }
}

// The debug switches that mark every concept with its rule and domain ("_rule", "_domain")
// change nothing that rules find or write: the memento test and the metadata ignore the marks.
TEST_F(EnglishRules, RuleInformationChangesNothingRulesFind) {
  const std::string source = std::string(kMondayMemento) +
                             "rule:{ <'buy'> }=vex::has_memento@(day=\"monday\", "
                             "concept=\"MondayPurchase\");\n"
                             "rule:{ <'buy'> }=vex::set_metadata@(source=\"wire\");\n";
  // The empty string is the run without marks, held to the same expectations as the two switches.
  for (const char* switches : {"", "rule_info", "rule_info_short"}) {
    SCOPED_TRACE(switches);
    // Builds, for example, {"language":"english","dbg":"rule_info"}. The raw string leaves the
    // value open and the last literal closes it.
    const auto options = tir::convert_string_to_api_options(
        std::string(R"({"language":"english","dbg":")") + switches + "\"}");
    // The switch is an option of the analyzer, so each pass makes its own and hands it to run() in
    // place of the fixture's.
    tir::api::Analyzer analyzer(engine_, engine_->get_language_module(options), options);
    const std::vector<std::string> concepts = run(source, kMementoText, "{}", &analyzer);
    const bool found =
        std::any_of(concepts.begin(), concepts.end(), [](const std::string& described) {
          // Only the beginning is compared, since the marks may follow as further attributes and
          // an exact match would then fail.
          return described.rfind("MondayPurchase [bought]", 0) == 0;
        });
    EXPECT_TRUE(found) << ::testing::PrintToString(concepts);
    // Compared exactly, unlike the concepts: a mark that slipped into the metadata would show up
    // as another key.
    EXPECT_EQ(metadata(), R"({"source":["wire"]})");
  }
}

// A match is only looked for where a rule can begin; a token that may be left out is such a
// place, as the same token in an optional group is.
TEST_F(EnglishRules, ATokenThatMayBeLeftOutCanBeginTheMatch) {
  // In the first five cases a search that began only at the required token would still match, but
  // give "Elder [man]" or "Name [Smith]". The longer span proves that the match began at the
  // optional token. The last case takes the token zero times, so the match must begin at "man"
  // itself.
  const std::vector<EnglishCase> cases = {
      {"an optional group",
       "rule:{ (<\"old\">)? <\"man\"> }=Elder;\n",
       "The old man walked.",
       {"Elder [old man]"}},
      {"an optional token",
       "rule:{ <\"old\">? <\"man\"> }=Elder;\n",
       "The old man walked.",
       {"Elder [old man]"}},
      {"a token repeated from none",
       "rule:{ <\"old\">* <\"man\"> }=Elder;\n",
       "The old man walked.",
       {"Elder [old man]"}},
      {"a count from none",
       "rule:{ <\"old\">{0,2} <\"man\"> }=Elder;\n",
       "The old man walked.",
       {"Elder [old man]"}},
      {"a property repeated from none",
       "rule:{ <+init-cap>* <\"Smith\"> }=Name;\n",
       "He met Anna Smith.",
       {"Name [Anna Smith]"}},
      {"the token left out",
       "rule:{ <\"old\">? <\"man\"> }=Elder;\n",
       "The man walked.",
       {"Elder [man]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source, c.text), c.expected);
  }
}

}  // namespace

// The parts of the rule tests that need no analyzer: reading decorators into test cases, the
// expectations' comparison forms, the concepts a result covers and the comparisons.
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "api/vexlan_results.h"
#include "compiler/builder/rule_tests.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"

namespace {

namespace compiler = tir::compiler;
namespace node = tir::compiler::ast::node;
namespace common = vexlan::common;

// One file name is shared by the parser, the blackboard and the test pass, so that all three speak
// of the same source.
const char* const kFile = "rules/tests.vex";

// The part before the last '=' becomes the text and the part after it the uri, both trimmed at
// their ends; without an '=' the whole spec is the text and the uri stays empty. Thus "a=b = X"
// gives "a=b" and "X". The identifier is the text without its white space and with the typographic
// apostrophe made plain, so "New  York" and "New York" both compare as "NewYork".
TEST(ExpectedResult, SplitsAtTheLastEqualsSignAndComparesWithoutWhiteSpace) {
  struct Case {
    std::string spec, text, identifier, uri;
  };
  const std::vector<Case> cases = {
      {"John Smith = Person", "John Smith", "JohnSmith", "Person"},
      {"New York", "New York", "NewYork", ""},
      {"a=b = X", "a=b", "a=b", "X"},
      {"x =", "x", "x", ""},
      {" \tNew  York\r = \tPlace\n", "New  York", "NewYork", "Place"},
      {"it\xE2\x80\x99s = Q", "it\xE2\x80\x99s", "it's", "Q"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const compiler::ExpectedResult result(c.spec);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.identifier, c.identifier);
    EXPECT_EQ(result.uri, c.uri);
    // No comparison has run yet, so a fresh expectation counts as unmatched until collect_results
    // finds its concept.
    EXPECT_FALSE(result.matched);
  }
}

// The two-argument form takes the uri on its own and leaves the blanks at both ends of the text.
// It makes the apostrophe plain in the text as well, whereas the one-argument form does so only in
// the identifier.
TEST(ExpectedResult, TheDefaultExpectationCleansTheSentenceButKeepsItsEnds) {
  const compiler::ExpectedResult result(" it\xE2\x80\x99s  here ", "Rule");
  EXPECT_EQ(result.text, " it's  here ");
  EXPECT_EQ(result.identifier, "it'shere");
  EXPECT_EQ(result.uri, "Rule");
}

// Runs the decorator walk over a parsed source, recording the tests each rule receives and the
// reports; the pending list is emptied at each rule as the test pass does.
class Decorators : public ::testing::Test {
 protected:
  // One visited rule: its line and a copy of the tests that were pending when the walk reached it.
  struct Seen {
    int line;
    std::vector<compiler::TestCase> tests;
  };

  // May be called repeatedly: the lists start empty each time, and the context is set before the
  // visitor runs because the visitor's reports are read back from that context's blackboard.
  std::vector<Seen> walk(const std::string& source, const std::string& build_language) {
    auto parsed = compiler::unit_test::parse_data(source, kFile);
    // A failed parse is only recorded as a test failure; the walk still goes on with whatever tree
    // there is.
    EXPECT_TRUE(parsed.ok) << source << (parsed.errors.empty() ? "" : parsed.errors.front());
    board_ = compiler::unit_test::set_context(source, kFile);
    // All bits are set so that no warning is masked out; the cases below count on seeing warning
    // 256.
    board_->set_warning_mask(-1);
    std::vector<compiler::TestCase> pending;
    std::vector<Seen> seen;
    compiler::StatementDecoratorsVisitor visitor(
        pending,
        [&](const node::Rule& rule) {
          // The copy must be taken before the list is cleared. Without the clearing, the next rule
          // would receive this rule's tests too.
          seen.push_back({static_cast<int>(rule.line), pending});
          pending.clear();
        },
        build_language);
    visitor.visit(parsed.root.statements);
    return seen;
  }

  // Flattens the sinks of all files into type, line, message and id, the order in which the case
  // tables spell their expected reports. The file name is dropped.
  std::vector<std::tuple<int, int, std::string, unsigned>> reports() const {
    std::vector<std::tuple<int, int, std::string, unsigned>> out;
    for (const auto& [file, list] : board_->sinks().sinks) {
      for (const auto& report : list) {
        out.emplace_back(static_cast<int>(report.type), report.line, report.message, report.id);
      }
    }
    return out;
  }

  // walk leaves its blackboard current in the context, so it is taken out here before the next
  // test starts.
  ~Decorators() override { compiler::get_ctx().set_blackboard(nullptr); }

  // Null until the first walk and assigned anew by each one, so reports() needs a walk before it
  // and covers only the latest.
  std::shared_ptr<compiler::Blackboard> board_;
};

using compiler::DiagnosticsInfo;

TEST_F(Decorators, TestsCollectTheirExpectationsForTheNextRule) {
  // An expectation belongs to the latest pending test. The first @expected has no test yet and the
  // one after the rule finds the list emptied, so both are dropped without a report. The decorator
  // inside the namespace reaches the rule of that namespace.
  const auto seen = walk(
      "@expected: before any test\n"
      "@test: John Smith arrived\n"
      "@expected: John Smith = Person\n"
      "@dependency: arrived = Verb\n"
      "@not_expected: Departure\n"
      "@test: Mary\n"
      "rule:{ <\"x\"> }=Arrival;\n"
      "@expected: after the rule\n"
      "namespace n { @test: inside\n rule:{ <\"y\"> }=Yy; }\n",
      "english");
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[0].tests.size(), 2u);
  const compiler::TestCase& first = seen[0].tests[0];
  EXPECT_EQ(first.text, "John Smith arrived");
  ASSERT_EQ(first.expected.size(), 1u);
  EXPECT_EQ(first.expected[0].uri, "Person");
  ASSERT_EQ(first.dependencies.size(), 1u);
  EXPECT_EQ(first.dependencies[0].text, "arrived");
  ASSERT_EQ(first.not_expected.size(), 1u);
  EXPECT_EQ(first.not_expected[0].uri, "Departure");
  // A new @test starts with empty lists, so what was listed for the first test does not carry over
  // to "Mary".
  EXPECT_TRUE(seen[0].tests[1].expected.empty());
  ASSERT_EQ(seen[1].tests.size(), 1u);
  EXPECT_EQ(seen[1].tests[0].text, "inside");
  EXPECT_TRUE(seen[1].tests[0].expected.empty());
  EXPECT_TRUE(reports().empty());
}

// Only the exact word "on" switches tests on, so "ON" disables them. A foreign @language drops
// later tests silently but reports those already pending: with "A", then german, then "B", only
// "A" gets a warning, placed at the @language decorator. An empty build language matches no
// @language at all. A malformed @not_expected is an error that keeps its test, while an oversized
// expectation takes its test with it.
TEST_F(Decorators, SwitchesAndLanguagesDropTests) {
  struct Case {
    const char* name;
    std::string source;
    std::string build_language;
    std::vector<std::string> kept;  // test texts the rule receives
    std::vector<std::tuple<int, int, std::string, unsigned>> reports;
  };
  // Appended last to every source, so each walk meets exactly one rule and the decorators keep
  // their positions from the top.
  const std::string rule = "rule:{ <\"x\"> }=Xx;\n";
  const std::vector<Case> cases = {
      {"stem off",
       "@stem: off\n@test: A B\n@expected: A\n" + rule,
       "english",
       {},
       {{DiagnosticsInfo::warning, 2, "Test disabled: 'A B'", 256}}},
      {"stem ON is not on",
       "@stem: ON\n@test: A\n" + rule,
       "english",
       {},
       {{DiagnosticsInfo::warning, 2, "Test disabled: 'A'", 256}}},
      {"stem on again", "@stem: off\n@stem: on\n@test: A\n" + rule, "english", {"A"}, {}},
      {"other language first",
       "@language: german\n@test: A\n@expected: A = X\n" + rule,
       "english",
       {},
       {}},
      {"other language after the test",
       "@test: A\n@language: german\n@test: B\n" + rule,
       "english",
       {},
       {{DiagnosticsInfo::warning, 2, "Test disabled: 'A'", 256}}},
      {"the build's language", "@test: A\n@language: english\n" + rule, "english", {"A"}, {}},
      {"any language without a build language",
       "@language: english\n@test: A\n" + rule,
       "",
       {},
       {}},
      {"not_expected with a blank",
       "@test: A\n@not_expected: Person Name\n" + rule,
       "",
       {"A"},
       {{DiagnosticsInfo::error, 0,
         "Invalid test statement '@not_expected' only accepts a URI, ex: '@not_expected: Person'",
         0}}},
      {"not_expected with '='",
       "@test: A\n@not_expected: a=b\n" + rule,
       "",
       {"A"},
       {{DiagnosticsInfo::error, 0,
         "Invalid test statement '@not_expected' only accepts a URI, ex: '@not_expected: Person'",
         0}}},
      {"an oversized test",
       "@test: " + std::string(compiler::kMaxTestText + 1, 'x') + "\n" + rule,
       "",
       {},
       {{DiagnosticsInfo::error, 1,
         "Invalid test statement '@test': its text has 65537 bytes, more than 65536", 0}}},
      {"an oversized expectation drops its test",
       "@test: A\n@expected: " + std::string(compiler::kMaxTestText + 1, 'x') + "\n" + rule,
       "",
       {},
       {{DiagnosticsInfo::error, 2,
         "Invalid test statement '@expected': its text has 65537 bytes, more than 65536", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = walk(c.source, c.build_language);
    // The rule is visited even when all its tests were dropped; the assertion also guards the
    // access to seen[0] below.
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> kept;
    for (const auto& test : seen[0].tests) kept.push_back(test.text);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(reports(), c.reports);
  }
}

// A sentence of the result, built as the reader builds it.
class CollectedResult : public ::testing::Test {
 protected:
  // The annotations are made with new and held as raw pointers, so they have to be released
  // through the list here.
  ~CollectedResult() override { common::delete_annotations(sentences); }

  // Members keep the order of the calls, and a concept has to be added before the tokens it
  // covers, as the test below does.
  common::Concept* add_concept(common::Sentence* s, int begin, int end, const std::string& uri) {
    auto* c = new common::Concept(begin, end, uri);
    s->members.push_back(c);
    return c;
  }
  void add_token(common::Sentence* s, int begin, int end, const std::string& literal) {
    s->members.push_back(new common::Token(begin, end, literal));
  }

  common::RawPtrList<common::Annotation> sentences;
};

// A concept gathers the tokens after it that lie before its end, joined by a blank where the
// offsets leave a gap. Person ends at 10 and takes "John" (0 to 4) and "Smith" (5 to 10), First
// ends at 4 and takes only "John", and Tail simply stops at the last token. The "Sentence" concept
// yields no entry, which leaves three of the four.
TEST_F(CollectedResult, AConceptCoversTheLiteralsUpToItsEnd) {
  auto* s = new common::Sentence(0, 22);
  sentences.push_back(s);
  add_concept(s, 0, 22, "Sentence");
  add_concept(s, 0, 10, "Person");
  add_concept(s, 0, 4, "First");
  add_token(s, 0, 4, "John");
  add_token(s, 5, 10, "Smith");
  add_concept(s, 11, 22, "Tail");  // runs past the last token
  add_token(s, 11, 15, "went");
  const auto collected = compiler::collect_concepts(sentences);
  ASSERT_EQ(collected.size(), 3u);
  EXPECT_EQ(collected[0].first.name, "Person");
  EXPECT_EQ(collected[0].second.text, "John Smith");
  EXPECT_EQ(collected[0].second.identifier, "JohnSmith");
  EXPECT_EQ(collected[1].second.text, "John");
  EXPECT_EQ(collected[2].second.text, "went");
}

// Builds collected concepts from name, text and the rules that made them, with one "_rule"
// attribute for each rule. An empty rule list stands for a concept that no rule made.
compiler::CollectConcepts concepts(
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>& list) {
  compiler::CollectConcepts out;
  for (const auto& [name, text, rules] : list) {
    compiler::CollectedConcept c;
    c.name = name;
    for (const auto& rule : rules) c.attributes.emplace_back("_rule", rule);
    // An unrelated attribute is always present, so that the comparisons have to pick out "_rule"
    // by its name.
    c.attributes.emplace_back("other", "x");
    compiler::TokenData d;
    d.text = text;
    // The identifier is made from a copy, so the listed text stays as it is.
    std::string copy = text;
    d.identifier = compiler::make_string_identifier(copy);
    out.emplace_back(c, d);
  }
  return out;
}

// Name and identifier must agree, and then the origin decides. A "_rule" value that ends with the
// key counts as this rule, so "x/a/b/r.vex:7" satisfies "a/b/r.vex:7". A concept without "_rule"
// matches whatever the key, and an empty key accepts a concept from any rule. The same name with
// another text only adds a warning and the search goes on.
TEST(Comparisons, TheFirstConceptWithNameAndTextDecides) {
  const node::Rule rule;
  const std::string key = "a/b/r.vex:7";
  struct Case {
    const char* name;
    compiler::CollectConcepts collected;
    std::string spec;
    std::string key;
    bool matched;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"by the rule",
       concepts({{"P", "New York", {"x/a/b/r.vex:7"}}}),
       "New  York = P",
       key,
       true,
       {}},
      {"another text first",
       concepts({{"P", "York", {"a/b/r.vex:7"}}, {"P", "New York", {"a/b/r.vex:7"}}}),
       "New York = P",
       key,
       true,
       {"  @match(warning): rule matches also 'York' as 'P'."}},
      {"other rules only",
       concepts({{"P", "A", {"f:1", "f:2"}}}),
       "A = P",
       key,
       false,
       {"    Found overlapping rule : f:1", "    Found overlapping rule : f:2",
        "    Rule matches but from rule : [f:1,f:2,]"}},
      {"a lexicon concept", concepts({{"P", "A", {}}}), "A = P", key, true, {}},
      {"a dependency by anyone", concepts({{"P", "A", {"f:1"}}}), "A = P", "", true, {}},
      {"filter prefix", concepts({{"vex::filter_x", "A", {}}}), "A = vex::filter", key, true, {}},
      {"no such name", concepts({{"Q", "A", {}}}), "A = P", key, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<compiler::ExpectedResult> list = {compiler::ExpectedResult(c.spec)};
    // Writes the outcome into the list's own elements, which is why the list is a fresh local for
    // each case.
    compiler::collect_results(rule, c.key, list, c.collected);
    EXPECT_EQ(list[0].matched, c.matched);
    EXPECT_EQ(list[0].warnings, c.warnings);
    // True means that some expectation stayed unmatched; with a single entry that is just the
    // opposite of its flag.
    EXPECT_EQ(compiler::check_for_errors(list), !c.matched);
  }
}

// The search follows the order of the excluded list, not that of the concepts. "Q" comes first
// among the concepts, yet "P" gets the message because it is listed earlier, and "Q" then stays
// without one.
TEST(Comparisons, OnlyTheFirstExcludedConceptFoundIsReported) {
  const node::Rule rule;
  std::vector<compiler::NotExpectedResult> list(3);
  list[0].uri = "Absent";
  list[1].uri = "P";
  list[2].uri = "Q";
  EXPECT_TRUE(compiler::check_for_not_expected_results(rule, list,
                                                       concepts({{"Q", "a", {}}, {"P", "b", {}}})));
  EXPECT_TRUE(list[0].messages.empty());
  EXPECT_EQ(list[1].messages, std::vector<std::string>{"  @not_expected(failed)found : P;"});
  EXPECT_TRUE(list[2].messages.empty());
  // The message from the call above is still in the list, so the result must come from the
  // concepts alone.
  EXPECT_FALSE(compiler::check_for_not_expected_results(rule, list, {}));
}

TEST(Comparisons, DefaultUrisAndEmptyLists) {
  std::vector<compiler::ExpectedResult> list = {compiler::ExpectedResult("a"),
                                                compiler::ExpectedResult("b = B")};
  // Fills in only the uris that are empty; "b = B" keeps its own.
  compiler::set_default_uri(list, "R");
  EXPECT_EQ(list[0].uri, "R");
  EXPECT_EQ(list[1].uri, "B");
  EXPECT_FALSE(compiler::check_for_errors({}));
  EXPECT_EQ(compiler::status_msg(true), "(ok)");
  EXPECT_EQ(compiler::status_msg(false), "(failed)");
}

}  // namespace

// The test pass runs each test through the environment the host installs: what the host finds
// decides the test, the host's concepts decide what a rule may refer to, and a failed test shows
// the host's printed result.
struct HostScript {
  // Returned unchanged for every text the pass runs.
  compiler::CollectConcepts found;
  std::vector<std::string> texts;  // what the pass asked the host to run
};
// Global because the factory creates the host inside the pass, out of a test's reach. Each case
// assigns a new script first, or the texts of earlier runs would add up.
HostScript host_script;

class ScriptedHost : public compiler::RuleTestHost {
 public:
  const std::set<std::string>& available_concepts() const override { return available_; }
  compiler::CollectConcepts run(const std::string& text) override {
    host_script.texts.push_back(text);
    return host_script.found;
  }
  // A fixed text that ignores the flag, so a failure can be checked for it word for word.
  std::string print_last(bool) const override { return "<the host's printed result>"; }

 private:
  // "Doctor" is known here and "Unknown" is not, which the last test relies on.
  std::set<std::string> available_ = {"Sentence", "Doctor"};
};

class TestPass : public Decorators {
 protected:
  // Saves the installed factory before replacing it. The replacement accepts every language and
  // makes a new ScriptedHost on each call.
  void SetUp() override {
    before_ = compiler::rule_test_host_factory();
    compiler::RuleTestHostFactory scripted;
    scripted.check_language = [](compiler::Blackboard&) {};
    scripted.make = [](compiler::Blackboard&) -> std::unique_ptr<compiler::RuleTestHost> {
      return std::make_unique<ScriptedHost>();
    };
    compiler::install_rule_test_host_factory(scripted);
  }
  // The factory outlives the fixture, so without this step later tests would run against the
  // scripted host.
  void TearDown() override { compiler::install_rule_test_host_factory(before_); }

  // The errors of running the pass over `source`.
  std::vector<std::string> run_pass(const std::string& source) {
    // walk keeps its own tree to itself, so the pass needs a second parse of the same source.
    auto parsed = compiler::unit_test::parse_data(source, kFile);
    // It must come before the pass is built, which dereferences board_. Its reports land on the
    // same blackboard, so an invalid decorator would show up among the failures too.
    walk(source, "english");  // makes the context current
    compiler::StatementDecorators pass(*board_);
    pass.open(kFile);
    pass.collect(parsed.root);
    std::vector<std::string> failures;
    for (const auto& [type, line, message, id] : reports()) {
      (void)line;
      (void)id;
      if (type == DiagnosticsInfo::error) failures.push_back(message);
    }
    return failures;
  }

  compiler::RuleTestHostFactory before_;
};

// The source has no @expected, so the whole sentence is expected as the rule's own concept. Text
// and name must both agree: "Dr." as Doctor fails, and so does "Dr. Smith" as Person.
TEST_F(TestPass, TheHostsResultDecidesTheTest) {
  struct Case {
    const char* name;
    compiler::CollectConcepts found;
    bool failed;
  };
  const std::vector<Case> cases = {
      {"found", concepts({{"Doctor", "Dr. Smith", {}}}), false},
      {"not found", {}, true},
      {"other text", concepts({{"Doctor", "Dr.", {}}}), true},
      {"other concept", concepts({{"Person", "Dr. Smith", {}}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_script = HostScript();
    host_script.found = c.found;
    const auto errors = run_pass("@test: Dr. Smith\nrule:{ <\"Dr\\.\"> <\"Smith\"> }=Doctor;\n");
    EXPECT_EQ(host_script.texts, std::vector<std::string>{"Dr. Smith"});
    // Asserted, since front() and back() below need at least one error.
    ASSERT_EQ(!errors.empty(), c.failed);
    if (c.failed) {
      EXPECT_EQ(errors.front(), "@test(failed): Dr. Smith");
      EXPECT_EQ(errors.back(), "\n  <the host's printed result>");
    }
  }
}

// "Doctor" passes although this source does not define it, because the host lists it. Without a
// @test the host is never asked to run anything.
TEST_F(TestPass, ARuleMayReferOnlyToConceptsTheHostKnows) {
  host_script = HostScript();
  const auto failures = run_pass("rule:{ Doctor Unknown }=Pair;\n");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("'Unknown'"), std::string::npos) << failures[0];
  EXPECT_TRUE(host_script.texts.empty());
}

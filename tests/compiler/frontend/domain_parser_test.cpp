#include "compiler/frontend/parse.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/domain_parser.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/ast_dump.h"

namespace {

using tir::compiler::Blackboard;
using tir::compiler::DiagnosticsInfo;
using tir::compiler::ParseResult;

// One build's Blackboard filing under "a.vex", and the parse of one source on it.
class SourceGrammar : public testing::Test {
 protected:
  SourceGrammar() { board_.set_source_filename("a.vex"); }
  ~SourceGrammar() override { tir::compiler::get_ctx().set_blackboard(nullptr); }

  ParseResult parse(const std::string& source) {
    source_ = source;
    return tir::compiler::parse_vexlan_source(board_, source_, "a.vex", nullptr);
  }

  // The error reports as "line:column: message", markers left out.
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& info : board_.sinks().sinks["a.vex"]) {
      if (info.type != DiagnosticsInfo::error) continue;
      out.push_back(std::to_string(info.line) + ":" + std::to_string(info.column) + ": " +
                    info.message);
    }
    return out;
  }

  Blackboard board_;
  std::string source_;
};

struct Case {
  std::string source;
  std::string tree;
  std::vector<std::string> errors;
};

const char* const missing_curly =
    "Missing closing bracket '}', or maybe you used a operator without round brackets. ( left "
    "%% right )";
const char* const invalid_expression =
    "Invalid expression. Missing < for a token or an invalid group name";

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Blackboard board;
    board.set_source_filename("a.vex");
    const ParseResult result =
        tir::compiler::parse_vexlan_source(board, c.source, "a.vex", nullptr);
    std::vector<std::string> errors;
    for (const auto& info : board.sinks().sinks["a.vex"]) {
      if (info.type != DiagnosticsInfo::error) continue;
      errors.push_back(std::to_string(info.line) + ":" + std::to_string(info.column) + ": " +
                       info.message);
    }
    EXPECT_EQ(tir::testing::dump(result.root), c.tree) << c.source;
    EXPECT_EQ(errors, c.errors) << c.source;
    EXPECT_EQ(result.ok, c.errors.empty()) << c.source;
    tir::compiler::get_ctx().set_blackboard(nullptr);
  }
}

TEST(SourceGrammarStatements, ReadsEachKindOfStatement) {
  expect_cases({
      {"", "", {}},
      {" // only a comment\n /* and a block */ ", "", {}},
      {"rule:{ <\"a\"> };", "rule@1 {<\"a\">}", {}},
      {"\n\n  rule : { Person } = Out @ ( k = \"v\" ) ;", "rule@3 {Person}=Out@(k=\"v\")", {}},
      {"namespacex{}", "namespace x{}", {}},
      {"namespace a { namespace b { rule:{ Xx }; } chain [ rule:{ Yy }; ] }",
       "namespace a{namespace b{rule@1 {Xx}}; chain[rule@1 {Yy}]}",
       {}},
      {"lexicon:{}=Fruit;", "lexicon@1{}=Fruit", {}},
      {"lexicon:{apple,,pear,}=Fruit;", "lexicon@1{apple,pear}=Fruit", {}},
      {"lexicon:{ New York : NY , can't }=City@(k=\"v\");",
       "lexicon@1{New York:NY,can't}=City@(k=\"v\")",
       {}},
      {"define: name = value ;", "define name=value ", {}},
      {"on Person :{ scope = \"sentence\" };", "on@1 Person {scope=sentence}", {}},
      {"@test: some words\nrule:{ Xx };", "@test:some words; rule@2 {Xx}", {}},
  });
}

TEST(SourceGrammarStatements, StopsAtTheFirstStatementThatFails) {
  expect_cases({
      {"rule:{};", "", {"1:7: Invalid rule syntax: rule:{ ... };"}},
      {"rules:{ Xx };", "", {"1:5: Invalid rule syntax: rule:{ ... };"}},
      {"foo;", "", {"1:1: Invalid statement:foo;"}},
      {"rule:{ Xx };\n  foo; rule:{ Yy };",
       "rule@1 {Xx}",
       {"2:3: Invalid statement:foo; rule:{ Yy };"}},
      {"/* open", "", {"1:1: Invalid statement:/* open"}},
      // After an error no "Invalid statement:" follows, and nothing after it is read.
      {"rule:{ Aa }; rule:{ Bb }; rule:{ Cc ; rule:{ Dd };",
       "rule@1 {Aa}; rule@1 {Bb}",
       {std::string("1:37: ") + missing_curly}},
      {"lexicon:{apple+}=Fruit;",
       "",
       {"1:15: Invalid regular expression character, if you want to use this character as is "
        "you will need to escape it",
        std::string("1:10: ") + missing_curly}},
      {"lexicon{a}=Xy;", "", {"1:8: Missing ':' after keyword"}},
      {"lexicon:a}=Xy;", "", {"1:9: Missing '{' after keyword"}},
      {"lexicon:{a}=Xy", "", {"1:15: Missing ';' or '@' for attributes"}},
      {"lexicon:{a};",
       "",
       {"1:12: Error in lexicon statement, syntax: 'lexicon:{ entry, ... } = Annotation;'"}},
      {"lexicon:{x:}=Xy;",
       "",
       {"1:12: Could not parse lexicon entry.", std::string("1:10: ") + missing_curly}},
      {"namespace n { define: x = 1; }",
       "",
       {"1:15: Invalid namespace syntax ex: namespace my_name {...}"}},
      {"chain [ lexicon:{a}=Xy; ]", "", {"1:9: Invalid chain syntax , ex: chain [ ... ] "}},
      // A decorator's text is decoded as it is read: a backslash ending it ends the parse.
      {"rule:{ Aa };\n@test: a\\\nrule:{ Xx };",
       "rule@1 {Aa}",
       {"2:7: Invalid escape sequence, the text ends with a backslash in ' a\\'"}},
      // So is an entry's: one that ends the source may end with a lone backslash.
      {"rule:{ Aa };\nlexicon:{ ab\\",
       "rule@1 {Aa}",
       {"2:0: Invalid escape sequence, the text ends with a backslash in 'ab\\'"}},
      // Entries are decoded as UTF-8: a source that is not is refused before it is parsed.
      {"rule:{ Xx };\n\tlexicon:{ a\xC3 }=Xy;", "", {"2:16: The source is not valid UTF-8."}},
  });
}

TEST(SourceGrammarRuleBody, ReadsElementsOperatorsAndGroups) {
  expect_cases({
      {"rule:{ ( Person | City .. Country ) };", "rule@1 {(Person | City .. Country)}", {}},
      {"rule:{ Aa ... Bb .. Cc .? Dd };", "rule@1 {Aa ... Bb .. Cc .? Dd}", {}},
      {"rule:{ ( Aa %%% Bb ) ( Aa %% Bb ) ( Aa % Bb ) };",
       "rule@1 {(Aa %%% Bb) (Aa %% Bb) (Aa % Bb)}",
       {}},
      {"rule:{ !(Person City) };", "rule@1 {!(Person City)}", {}},
      {"rule:{ (Person)* (Person){2,3} };", "rule@1 {(Person)* (Person){2,3}}", {}},
      {"rule:{ ( Person ) };", "rule@1 {(Person)}", {}},
      {"rule:{ Org[^ Person City ^] Org[Person City] Org };",
       "rule@1 {Org[^ Person City ^] Org[Person City] Org}",
       {}},
      {"rule:{ Person { City } = Place };", "rule@1 {Person {City}=Place}", {}},
      {"rule:{ Org@(k=\"v\")[ <Nn> ] };", "rule@1 {Org@(k=\"v\")[<Nn>]}", {}},
  });
}

TEST(SourceGrammarRuleBody, ReportsMisplacedOperatorsAndBrackets) {
  expect_cases({
      {"rule:{ Person | City };", "", {std::string("1:15: ") + missing_curly}},
      {"rule:{ ( Person | City % Country ) };",
       "",
       {"-1:0: Cannot mix operators in a group '()'", std::string("1:24: ") + invalid_expression,
        "1:7: Invalid rule syntax: rule:{ ... };"}},
      {"rule:{ ( Person .. City | Country ) };",
       "",
       {"-1:0: Cannot mix operators in a group '()'", std::string("1:25: ") + invalid_expression,
        "1:7: Invalid rule syntax: rule:{ ... };"}},
      {"rule:{ !( Person .. City ) };",
       "",
       {"1:18: Invalid negation expression. Only tokens or concepts are allowed in expression. "
        "Operators, Capture and Groups are not allowed. ",
        "1:7: Invalid rule syntax: rule:{ ... };"}},
      {"rule:{ ! (Person) };", "", {"1:7: Invalid rule syntax: rule:{ ... };"}},
      {"rule:{ (Person) * };", "", {std::string("1:17: ") + missing_curly}},
      {"rule:{ Org[ Person };",
       "",
       {"1:20: Missing closing bracket ']'", "1:7: Invalid rule syntax: rule:{ ... };"}},
  });
}

TEST(SourceGrammarRuleBody, GroupOperatorCheckSeesEveryOperatorOfTheGroup) {
  using namespace tir::compiler::ast::node;
  const auto op = [](RuleOperator::Type type) { return Element(RuleOperator{type}); };
  struct OperatorCase {
    Elements elements;
    bool accepted;
  };
  const std::vector<OperatorCase> cases{
      {{}, true},
      {{op(RuleOperator::alternative), op(RuleOperator::alternative)}, true},
      {{op(RuleOperator::sequence), op(RuleOperator::alternative)}, true},
      {{op(RuleOperator::skip), op(RuleOperator::alternative)}, false},
      {{op(RuleOperator::alternative), op(RuleOperator::skip), op(RuleOperator::alternative)},
       false},
  };
  for (const auto& c : cases) {
    const auto board = tir::compiler::unit_test::set_context("", "a.vex");
    EXPECT_EQ(tir::compiler::check_group_operators(c.elements), c.accepted);
    EXPECT_EQ(board->sinks().sinks["a.vex"].size(), c.accepted ? 0u : 1u);
    tir::compiler::get_ctx().set_blackboard(nullptr);
  }
}

TEST_F(SourceGrammar, ReportsGoToTheBlackboardsFileAndEarlierErrorsCount) {
  const ParseResult first = parse("rule:{};");
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.sinks.count("a.vex"), 1u);
  // The name handed to the call is not where reports go.
  const ParseResult second =
      tir::compiler::parse_vexlan_source(board_, "rule:{ Xx };", "b.vex", nullptr);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(tir::testing::dump(second.root), "rule@1 {Xx}");
  EXPECT_EQ(board_.sinks().sinks.count("b.vex"), 0u);
}

TEST_F(SourceGrammar, KeepsAHandedOverTextAliveWithTheTree) {
  auto text = std::make_shared<const std::string>("\n\nlexicon:{ apple }=Fruit;");
  ParseResult result = tir::compiler::parse_vexlan_source(board_, text, "a.vex", nullptr);
  text.reset();
  ASSERT_TRUE(result.ok);
  ASSERT_NE(result.text, nullptr);
  const auto& lexicon = boost::get<tir::compiler::ast::node::Lexicon>(result.root.statements[0]);
  EXPECT_EQ(boost::spirit::get_line(lexicon.entries[0].location), 3u);
  EXPECT_EQ(std::string(lexicon.entries[0].location.base(), result.text->cend()), "apple }=Fruit;");
}

// Nesting is bounded by the stack the parsing thread has, not by a fixed count: a source
// nested beyond it is reported, on a thread with a small stack as on the main thread.
std::string nested(std::size_t depth) {
  return "rule:{ " + std::string(depth, '(') + "Xx" + std::string(depth, ')') + " };";
}

TEST(SourceGrammarNesting, RefusesNestingDeeperThanTheStackAllows) {
  const std::string open(200000, '(');
  const std::string close(200000, ')');
  const std::vector<std::string> sources{
      nested(200000),
      "rule:{ <\"" + open + "a" + close + "\"> };",
      "lexicon:{ " + open + "a" + close + " }=Word;",
      "rule:{ " + std::string(200000, '{') + "<\"a\">" + std::string(200000, '}') + " };",
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Blackboard board;
    board.set_source_filename("a.vex");
    const ParseResult deep =
        tir::compiler::parse_vexlan_source(board, sources[i], "a.vex", nullptr);
    tir::compiler::get_ctx().set_blackboard(nullptr);
    EXPECT_FALSE(deep.ok) << i;
    const auto& reports = board.sinks().sinks["a.vex"];
    ASSERT_FALSE(reports.empty()) << i;
    EXPECT_EQ(reports.front().message, "The source nests too deeply to be parsed.") << i;
  }
}

TEST(SourceGrammarNesting, NamespacesNestAsDeepAsTheStackAllows) {
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "namespace n{";
  Blackboard board;
  board.set_source_filename("a.vex");
  EXPECT_FALSE(tir::compiler::parse_vexlan_source(board, source, "a.vex", nullptr).ok);
  tir::compiler::get_ctx().set_blackboard(nullptr);
  EXPECT_EQ(board.sinks().sinks["a.vex"].front().message,
            "The source nests too deeply to be parsed.");
}

TEST(SourceGrammarNesting, SmallStackThreadsAreGuardedToo) {
  struct Outcome {
    bool ok = true;
    std::string tree;
  } outcome;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1024 * 1024);
  pthread_t thread;
  const auto run = [](void* data) -> void* {
    auto* out = static_cast<Outcome*>(data);
    Blackboard board;
    board.set_source_filename("a.vex");
    const std::string shallow = nested(3);
    out->tree = tir::testing::dump(
        tir::compiler::parse_vexlan_source(board, shallow, "a.vex", nullptr).root);
    const std::string deep = nested(100000);
    out->ok = tir::compiler::parse_vexlan_source(board, deep, "a.vex", nullptr).ok;
    tir::compiler::get_ctx().set_blackboard(nullptr);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &outcome), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(outcome.tree, "rule@1 {(((Xx)))}");
  EXPECT_FALSE(outcome.ok);
}

TEST(UnitTestParse, AnswersWithFormattedErrors) {
  const auto good = tir::compiler::unit_test::parse_data("rule:{ Xx };");
  EXPECT_TRUE(good.ok);
  EXPECT_TRUE(good.errors.empty());
  EXPECT_EQ(tir::testing::dump(good.root), "rule@1 {Xx}");

  const auto bad = tir::compiler::unit_test::parse_data("rule:{};", "t.vex");
  EXPECT_FALSE(bad.ok);
  ASSERT_FALSE(bad.errors.empty());
  EXPECT_NE(bad.errors[0].find("Invalid rule syntax: rule:{ ... };"), std::string::npos);
  EXPECT_EQ(bad.errors[0].rfind("t.vex", 0), 0u);
  // The context does not keep naming the Blackboard the call released.
  EXPECT_EQ(tir::compiler::get_ctx().blackboard, nullptr);
}

}  // namespace

namespace {

TEST(SourceGrammarLines, CountsCrLfLineEndsOnce) {
  struct LineCase {
    std::string source;
    std::string tree;
  };
  const std::vector<LineCase> cases{
      {"rule:{ Xx };\r\n\r\n\r\nrule:{ Yy };", "rule@1 {Xx}; rule@4 {Yy}"},
      {"rule:{ Xx };\n\nrule:{ Yy };", "rule@1 {Xx}; rule@3 {Yy}"},
      {"rule:{ Xx };\r\rrule:{ Yy };", "rule@1 {Xx}; rule@3 {Yy}"},
  };
  for (const auto& c : cases) {
    Blackboard board;
    board.set_source_filename("a.vex");
    const auto result = tir::compiler::parse_vexlan_source(board, c.source, "a.vex", nullptr);
    EXPECT_TRUE(result.ok) << c.source;
    EXPECT_EQ(tir::testing::dump(result.root), c.tree);
    tir::compiler::get_ctx().set_blackboard(nullptr);
  }
}

}  // namespace

namespace {

// A numeric escape that names no Unicode character (a surrogate, or a value above 10FFFF) is an
// error where its text stands, in every kind of text the parser decodes, and ends the parse:
// the decoder's exception never leaves it.
TEST(SourceGrammarEscapes, EscapesNamingNoCharacterAreErrorsWhereTheTextStands) {
  const std::string first = "rule:{ Aa };\n";
  const std::string no_character =
      "Invalid unicode escape sequence. [0xd800] names no Unicode "
      "character";
  expect_cases({
      {first + "rule:{ <\"a\\ud800\"> };",
       "rule@1 {Aa}",
       {"2:10: " + no_character + " in 'a\\ud800'"}},
      {first + "rule:{ <\"\\U0000D800\"> };",
       "rule@1 {Aa}",
       {"2:10: " + no_character + " in '\\U0000D800'"}},
      {first + "rule:{ <'\\U00110000'> };",
       "rule@1 {Aa}",
       {"2:10: Invalid unicode escape sequence. [0x110000] names no Unicode character in "
        "'\\U00110000'"}},
      {first + "lexicon:{ a\\U7FFFFFFF }=Xy;",
       "rule@1 {Aa}",
       {"2:0: Invalid unicode escape sequence. [0x7fffffff] names no Unicode character in "
        "'a\\U7FFFFFFF'"}},
      {first + "lexicon:{ a : \\udfff }=Xy;",
       "rule@1 {Aa}",
       {"2:0: Invalid unicode escape sequence. [0xdfff] names no Unicode character in "
        "'\\udfff'"}},
      {first + "@test: a \\ud800\nrule:{ Bb };",
       "rule@1 {Aa}",
       {"2:7: " + no_character + " in ' a \\ud800'"}},
      // A bracket range is rejected like one with any other bad escape; the parse goes on.
      {first + "rule:{ <\"[\\ud800]\"> };",
       "rule@1 {Aa}; rule@2 {<\"[:none:]\">}",
       {"0:0: Invalid character class format." + no_character}},
      // Escapes of code points that are characters stay as they were.
      {"rule:{ <\"\\ud7ff\\ue000\\U0010FFFF\"> };",
       "rule@1 {<\"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\">}",
       {}},
  });
}

// A NUL in a literal, a stem or either text of a lexicon entry, raw or escaped in any way, would
// end the entry's pattern where a C string reader meets it; it is an error where the NUL (or its
// escape) stands, and ends the parse like an escape that names no character.
TEST(SourceGrammarEscapes, ANulCharacterIsAnErrorWhereItStands) {
  const std::string first = "rule:{ Aa };\n";
  const std::string nul =
      "A literal, stem or lexicon entry cannot hold the NUL character (U+0000): it would end the "
      "entry there";
  expect_cases({
      {first + "lexicon:{ a\\u0000b }=Xy;", "rule@1 {Aa}", {"2:12: " + nul}},
      {first + "lexicon:{ c\\x00d }=Xy;", "rule@1 {Aa}", {"2:12: " + nul}},
      {first + "lexicon:{ \\U00000000e }=Xy;", "rule@1 {Aa}", {"2:11: " + nul}},
      {first + "lexicon:{ x, [f\\x00g] }=Xy;", "rule@1 {Aa}", {"2:16: " + nul}},
      {first + "lexicon:{ a" + std::string(1, '\0') + "b }=Xy;", "rule@1 {Aa}", {"2:12: " + nul}},
      {first + "lexicon:{ \\Qa" + std::string(1, '\0') + "\\E }=Xy;",
       "rule@1 {Aa}",
       {"2:14: " + nul}},
      {first + "lexicon:{ a : b\\u0000 }=Xy;", "rule@1 {Aa}", {"2:16: " + nul}},
      // An escape made by an escape: only the entry's start can be named.
      {first + "lexicon:{ a\\U0000005cx00b }=Xy;", "rule@1 {Aa}", {"2:11: " + nul}},
      {first + "rule:{ <\"a\\u0000b\"> };", "rule@1 {Aa}", {"2:11: " + nul}},
      {first + "rule:{ <'c\\x00'> };", "rule@1 {Aa}", {"2:11: " + nul}},
      {first + "rule:{ <\"[a\\x00]\"> };", "rule@1 {Aa}", {"2:12: " + nul}},
      {first + "rule:{ <h'\\u0000'> };", "rule@1 {Aa}", {"2:11: " + nul}},
      // What looks like a NUL escape but is not one stays text.
      {"lexicon:{ a\\\\u0000, \\Q\\x00\\E }=Xy;", "lexicon@1{a\\\\u0000,\\\\x00}=Xy", {}},
  });
}

// "\Q...\E" takes what it holds as text in a lexicon entry, either of its texts, and a rule
// entry; triple quotes only keep an entry from being rewritten, its pattern characters stay.
TEST(SourceGrammarEntries, LiteralTextIsTakenAsWritten) {
  expect_cases({
      {"lexicon:{ \\QC++\\E, \\Qx.y\\E, \\QAT&T, Inc.\\E : \\Q{AT&T}\\E }=Xy;",
       "lexicon@1{C\\+\\+,x\\.y,AT&T\\, Inc\\.:\\{AT&T\\}}=Xy",
       {}},
      {"lexicon:{ new \\Q(york)?\\E, new (york)? }=Xy;",
       "lexicon@1{new \\(york\\)\\?,new( york)?}=Xy",
       {}},
      {"lexicon:{ \"\"\"x.y\"\"\", \"\"\"new (york)?\"\"\" }=Xy;",
       "lexicon@1{\"\"\"x.y\"\"\",\"\"\"new (york)?\"\"\"}=Xy",
       {}},
      {"rule:{ <\"\\Qe.g.\\E\"> <'\\Qa+b\\E'> };", "rule@1 {<\"e\\.g\\.\"> <'a\\+b'>}", {}},
      // Reported where the "\E" was due; the entry then reads on as it did before.
      {"lexicon:{ \\Qx, y }=Xy;",
       "lexicon@1{Qx,y}=Xy",
       {"1:23: A literal text \\Q... must end with \\E on the same line"}},
  });
}

// Decoder messages end where their own text ends: no line break from the decoder reaches a
// report.
TEST(SourceGrammarEscapes, CutShortEscapesAreReportedOnOneLine) {
  expect_cases({
      {"rule:{ <\"a\\u12\"> };",
       "",
       {"1:10: Invalid unicode escape sequence. \\\\u requires 4 digits in 'a\\u12'"}},
      {"lexicon:{ a\\x4 }=Xy;",
       "",
       {"1:0: Invalid unicode escape sequence. \\\\x requires 2 digits in 'a\\x4'"}},
  });
}

// A repetition count that does not fit 32 bits is an error at the count, not an exception of a
// later step.
TEST(SourceGrammarRuleBody, RepetitionCountsMustFitThirtyTwoBits) {
  const std::string digits26 = "99999999999999999999999999";
  expect_cases({
      {"rule:{ (Person){" + digits26 + "} };",
       "",
       {"1:16: Invalid closure value: not a 32-bit integer. [{" + digits26 + "}]"}},
      {"rule:{ <\"a\">{2,4294967296} };",
       "",
       {"1:13: Invalid closure value: not a 32-bit integer. [{2,4294967296}]"}},
      {"rule:{ (Person){2147483647} <\"a\">{0,3} };",
       "rule@1 {(Person){2147483647} <\"a\">{0,3}}",
       {}},
  });
}

// A concept takes no repetition; saying so beats "Missing closing bracket".
TEST(SourceGrammarRuleBody, RepetitionOfAConceptIsReportedAsSuch) {
  const std::string message =
      "A concept takes no repetition ('?', '*', '+' or a count): put it in round brackets, ex: ( "
      "Concept )?";
  expect_cases({
      {"rule:{ Initial? };", "", {"1:15: " + message, "1:7: Invalid rule syntax: rule:{ ... };"}},
      {"rule:{ Aa Initial* };", "", {"1:18: " + message, std::string("1:11: ") + missing_curly}},
      {"rule:{ Initial+ };", "", {"1:15: " + message, "1:7: Invalid rule syntax: rule:{ ... };"}},
      {"rule:{ Initial{2} };", "", {"1:15: " + message, "1:7: Invalid rule syntax: rule:{ ... };"}},
      {"rule:{ Org[Person]? };",
       "",
       {"1:19: " + message, "1:7: Invalid rule syntax: rule:{ ... };"}},
      // What may follow a concept still does.
      {"rule:{ (Initial)? Person { City } Org +prop };",
       "rule@1 {(Initial)? Person {City} Org <+prop>}",
       {}},
  });
}

// Every parse entry point counts lines of a CR LF text as written, empty lines included, and a
// report's context does not carry the CR.
TEST(SourceGrammarLines, EveryEntryPointCountsCrLfLinesAsWritten) {
  expect_cases({
      {"rule:{ Xx };\r\n\r\n  foo;\r\nrule:{ Yy };\r\n",
       "rule@1 {Xx}",
       {"3:3: Invalid statement:foo;"}},
      {"rule:{ Xx };\r\nfoo;\r\n", "rule@1 {Xx}", {"2:1: Invalid statement:foo;"}},
  });

  const auto tested =
      tir::compiler::unit_test::parse_data("rule:{ Xx };\r\n\r\n\r\nrule:{};", "t.vex");
  EXPECT_FALSE(tested.ok);
  ASSERT_FALSE(tested.errors.empty());
  EXPECT_EQ(tested.errors[0].rfind("t.vex(4,", 0), 0u) << tested.errors[0];

  Blackboard board;
  board.set_source_filename("d.vex");
  const auto defines =
      tir::compiler::parse_variable_data(board, "define: a = 1;\r\n\r\n\r\ndefine: b ;", "d.vex");
  tir::compiler::get_ctx().set_blackboard(nullptr);
  EXPECT_FALSE(defines.ok);
  ASSERT_FALSE(board.sinks().sinks["d.vex"].empty());
  EXPECT_EQ(board.sinks().sinks["d.vex"].front().line, 4);
}

// A source whose `define` references are substituted is reported in the text as written: the
// columns after a reference, and a position inside a value, which names its reference.
TEST(SourceGrammarVariables, ReportsGivePositionsInTheSourceAsWritten) {
  struct VariableCase {
    std::string source;
    std::vector<std::string> errors;
  };
  const std::vector<VariableCase> cases{
      {"rule:{ ( ${alts} ) ] };", {std::string("1:20: ") + missing_curly}},
      {"rule:{ Xx };\r\n\r\n\trule:{ ( ${alts} ${alts} ) ] };",
       {std::string("3:32: ") + missing_curly}},
      // An error inside a value stands at its reference.
      {"rule:{ ${bad} };", {std::string("1:8: ") + missing_curly}},
      {"rule:{ Xx };\n  rule:{ ${zz} };", {"2:10: Variable ${zz} has not been defined."}},
      {"rule:{ Xx }; $(alts)",
       {"1:14: Variables are defined with curly brackets. $(alts) -> ${alts}"}},
  };
  for (const auto& c : cases) {
    Blackboard board;
    board.set_source_filename("a.vex");
    board.variables["alts"].value = "Aa | Bb | Cc | Dd";
    board.variables["bad"].value = "Aa ]";
    const auto result = tir::compiler::parse_source_with_variables(
        board, std::make_shared<const std::string>(c.source), "a.vex", nullptr);
    tir::compiler::get_ctx().set_blackboard(nullptr);
    std::vector<std::string> errors;
    for (const auto& info : board.sinks().sinks["a.vex"]) {
      if (info.type != DiagnosticsInfo::error) continue;
      errors.push_back(std::to_string(info.line) + ":" + std::to_string(info.column) + ": " +
                       info.message);
    }
    EXPECT_EQ(errors, c.errors) << c.source;
    EXPECT_FALSE(result.ok) << c.source;
  }
}

TEST(SourceGrammarVariables, SubstitutedSourcesParseAndKeepTheirText) {
  Blackboard board;
  board.set_source_filename("a.vex");
  board.variables["alts"].value = "Aa | Bb";
  const auto result = tir::compiler::parse_source_with_variables(
      board, std::make_shared<const std::string>("rule:{ ( ${alts} ) };\r\n\r\nrule:{ Cc };"),
      "a.vex", nullptr);
  tir::compiler::get_ctx().set_blackboard(nullptr);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(tir::testing::dump(result.root), "rule@1 {(Aa | Bb)}; rule@3 {Cc}");
  ASSERT_NE(result.text, nullptr);
  EXPECT_EQ(*result.text, "rule:{ ( Aa | Bb ) };\n\nrule:{ Cc };");
}

}  // namespace

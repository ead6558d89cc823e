/*
 * Runs the grammars for "on" annotation definitions and for "@" decorators over short sources.
 * Each case builds a harness on its text, then the grammar, parses into an AST node, and compares
 * the node, the unread rest and the messages. Two kinds of failure are kept apart: a source that
 * does not begin like the statement fails without a message, while a failure after "on" or "@"
 * must report. Decorators are mostly parsed without the skipper, because blanks and line ends
 * carry meaning there.
 */
#include "compiler/frontend/statement_grammars.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/variant/get.hpp>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/grammar_harness.h"

namespace {

namespace node = tir::compiler::ast::node;
using tir::compiler::AnnotationDefinitionGrammar;
using tir::compiler::GrammarIterator;
using tir::compiler::ParseException;
using tir::compiler::StatementDecoratorGrammar;
using tir::testing::GrammarHarness;
using Lines = std::vector<std::string>;

// These texts are compared word for word; the tests put the "line:column: " prefix in front of
// them.
const std::string on_message = "Invalid on annotation section: syntax: on Annotation :{ ... }";
const std::string key_message =
    "Invalid attribute key, supported name are [scope, attributes, triggers] ";
const std::string decorator_message =
    "Could not parse rule decorator. Available decorators "
    "(@test:,@expected:,@dependency:@language)";

// The property keys with the scope texts, enough to tell the bodies apart.
std::vector<std::string> property_keys(const node::AnnotationDefinition& definition) {
  std::vector<std::string> out;
  for (const auto& [key, value] : definition.properties) {
    // The first alternative of the variant is the string. It is tested before the get because
    // boost::get on a reference throws when another alternative is held.
    out.push_back(value.which() == 0 ? key + "=" + boost::get<std::string>(value) : key);
  }
  return out;
}

TEST(StatementGrammars, ProductionsCarryTheirRunTimeNamesAndMessages) {
  // The harness comes before the grammars here too, although nothing is parsed in this test.
  GrammarHarness h;
  const AnnotationDefinitionGrammar<GrammarIterator> on;
  const StatementDecoratorGrammar<GrammarIterator> decorator;
  EXPECT_EQ(on.name(), "AnnotationDefinitionGrammar");
  EXPECT_EQ(on.gr_on_annotation.name(), "gr_on_annotation");
  EXPECT_EQ(decorator.name(), "StatementDecoratorGrammar");
  EXPECT_EQ(decorator.statement_decorator.name(), "statement_decorator");
  // This rule and the keyword table were given no name, so they show the defaults of Spirit.
  EXPECT_EQ(decorator.decorator_text.name(), "unnamed-rule");
  EXPECT_EQ(decorator.decorator_keywords.name(), "symbols");

  const auto& table = tir::compiler::get_parser_diagnostics();
  // An absent message is a null pointer, and comparing that with a std::string is undefined, so
  // the test stops here first.
  ASSERT_NE(table["gr_on_annotation"], nullptr);
  EXPECT_EQ(table["gr_on_annotation"], on_message);
  ASSERT_NE(table["statement_decorator"], nullptr);
  EXPECT_EQ(table["statement_decorator"], decorator_message);
}

// --- annotation definitions ------------------------------------------------------------------

TEST(AnnotationDefinitionGrammar, KeepsTheNameListAsWrittenAndTheLineOfOn) {
  struct Case {
    std::string source;
    std::string names;
    std::vector<std::string> keys;
    int line;
    std::string rest;
  };
  // Blanks belong to the name list, so "Person :" yields "Person " with its trailing blank and
  // "A_1 ,B2  " keeps its inner one as well. The source key "map" is stored as "trigger". The line
  // is that of "on", not of the names: two lines of comments before it give 3, while line breaks
  // after it still give 1. A comma after the last property is allowed.
  const std::vector<Case> cases{
      {R"(on Person :{ scope = "sentence" };)", "Person ", {"scope=sentence"}, 1, ""},
      {R"(on Person, Place:{ attributes = @(kind="x") };)", "Person, Place", {"attributes"}, 1, ""},
      // Nothing needs to separate "on" from the names.
      {R"(onPerson :{ scope = "x" };)", "Person ", {"scope=x"}, 1, ""},
      {"// one\n/* two\n */  on A_1 ,B2  :{\n scope = \"s\",\n map = [Xx, Yy],\n};\nnext",
       "A_1 ,B2  ",
       {"scope=s", "trigger"},
       3,
       "next"},
      // The names stop at a line break or a tab; the skipper then reaches ":".
      {"on Person\n  :{ map = Xx };", "Person", {"trigger"}, 1, ""},
      {"on\n\n Person\t:{ map = Xx };", "Person", {"trigger"}, 1, ""},
      {"on Person /* c */ :{ map = Xx };", "Person ", {"trigger"}, 1, ""},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const AnnotationDefinitionGrammar<GrammarIterator> on;
    node::AnnotationDefinition definition;
    EXPECT_TRUE(h.phrase_parse(on, definition)) << c.source;
    EXPECT_EQ(definition.names, c.names) << c.source;
    EXPECT_EQ(property_keys(definition), c.keys) << c.source;
    EXPECT_EQ(definition.line, c.line) << c.source;
    EXPECT_EQ(h.rest(), c.rest) << c.source;
    EXPECT_EQ(h.messages(), Lines{}) << c.source;
  }
}

TEST(AnnotationDefinitionGrammar, ReportsAnyFailureAfterOn) {
  struct Case {
    std::string source;
    Lines messages;
  };
  // Each failure gives three lines: the message, an excerpt and a marker, the last two under line
  // -1. The excerpt holds at most nine characters before the position, so after "... " the marker
  // has 4 + 9 = 13 dashes; at column 4 only three characters precede it and it has 4 + 3 = 7. In
  // the case with a second property the comma and the blank are already consumed, so column 27 is
  // the "c" of "colour".
  const std::vector<Case> cases{
      {"on Person :{ };",
       {"1:13: " + key_message, "-1:13: ... Person :{ }; ...", "-1:13: -------------^"}},
      {R"(on Person :{ colour = "red" };)",
       {"1:13: " + key_message, "-1:13: ... Person :{ colour = ...", "-1:13: -------------^"}},
      // The property reports first; as the first one it then fails the whole list. A handler
      // counts columns from where its own production started.
      {"on Person :{ scope = red };",
       {"1:22: The scope attribute should have a valid string object.",
        "-1:22: ...  scope = red }; ...", "-1:22: -------------^", "1:13: " + key_message,
        "-1:13: ... Person :{ scope =  ...", "-1:13: -------------^"}},
      // A later property that fails leaves "}" missing.
      {R"(on Person :{ scope = "x", colour = "red" };)",
       {"1:27: " + on_message, R"(-1:27: ... e = "x", colour =  ...)", "-1:27: -------------^"}},
      {R"(on vex::fn :{ scope = "x" };)",
       {"1:8: " + on_message, "-1:8: ... on vex::fn :{ sc ...", "-1:8: -----------^"}},
      {R"(on Person :{ scope = "x" })",
       {"1:27: " + on_message, R"(-1:27: ... e = "x" } ...)", "-1:27: -------------^"}},
      {R"(on :{ scope = "x" };)",
       {"1:4: " + on_message, "-1:4: ... on :{ scope  ...", "-1:4: -------^"}},
      {R"(on Person { scope = "x" };)",
       {"1:11: " + on_message, R"(-1:11: ... n Person { scope = ...)", "-1:11: -------------^"}},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const AnnotationDefinitionGrammar<GrammarIterator> on;
    node::AnnotationDefinition definition;
    EXPECT_FALSE(h.phrase_parse(on, definition)) << c.source;
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

// A tag shows in a report only where a message is registered for it; the message table is the
// thread's, so the tags get messages on a thread of their own.
TEST(StatementGrammars, ExpectationFailuresCarryTheTagOfTheExpectedElement) {
  struct Case {
    std::string source;
    std::string tag;
  };
  // Without a name the failure lies in the name list, a lexeme; with a name but no ":" it lies in
  // the single character expected next.
  const std::vector<Case> on_cases{
      {R"(on :{ scope = "x" };)", "lexeme"},
      {R"(on Person { scope = "x" };)", "literal-char"},
  };
  // Everything after "@" is expected as one sequence, so a wrong keyword and a missing line end
  // carry the same tag.
  const std::vector<Case> decorator_cases{{"@Test: x\n", "sequence"}, {"@test: x", "sequence"}};
  // The lambda captures the case lists by reference and its checks belong to this test, so the
  // thread is joined before the test returns. A std::thread destroyed while still joinable would
  // end the program.
  std::thread([&] {
    const auto register_tags = [] {
      for (const char* tag : {"literal-char", "lexeme", "sequence"}) {
        tir::compiler::get_parser_diagnostics().add(tag, (std::string("tag ") + tag).c_str());
      }
    };
    for (const auto& c : on_cases) {
      GrammarHarness h(c.source);
      register_tags();
      const AnnotationDefinitionGrammar<GrammarIterator> on;
      node::AnnotationDefinition definition;
      EXPECT_FALSE(h.phrase_parse(on, definition)) << c.source;
      // Only the message text is compared here, without position, excerpt or marker.
      EXPECT_EQ(h.errors(), Lines{"tag " + c.tag}) << c.source;
    }
    for (const auto& c : decorator_cases) {
      GrammarHarness h(c.source);
      register_tags();
      const StatementDecoratorGrammar<GrammarIterator> decorator;
      node::StatementDecorator statement;
      EXPECT_FALSE(h.parse(decorator, statement)) << c.source;
      EXPECT_EQ(h.errors(), Lines{"tag " + c.tag}) << c.source;
    }
  }).join();
}

TEST(AnnotationDefinitionGrammar, OtherStatementsDoNotMatch) {
  // None of these gets past "on", so no expectation is reached; "o Person" shows that half the
  // keyword is not enough.
  for (const std::string source : {"rule { <Nn> };", R"(o Person :{ scope = "x" };)", ""}) {
    GrammarHarness h(source);
    const AnnotationDefinitionGrammar<GrammarIterator> on;
    node::AnnotationDefinition definition;
    EXPECT_FALSE(h.phrase_parse(on, definition)) << source;
    EXPECT_EQ(h.messages(), Lines{}) << source;
  }
}

// --- decorators ------------------------------------------------------------------------------

TEST(StatementDecoratorGrammar, ReadsAKeywordAndTheRestOfTheLine) {
  struct Case {
    std::string source;
    std::string keyword;
    std::string text;
    std::string rest;
  };
  // The text is trimmed and a run of blanks inside it becomes one, so "  spaced  out " is stored
  // as "spaced out". LF, CR LF and a lone CR each end the decorator and are consumed with it, so
  // the rest starts at the next line's first character. The backslash in "\." stays.
  const std::vector<Case> cases{
      {"@test: some words\n", "test", "some words", ""},
      {"@test:  spaced  out \nnext", "test", "spaced out", "next"},
      {"@not_expected: x\n", "not_expected", "x", ""},
      {"@expected: a \\. b\r\n", "expected", "a \\. b", ""},
      {"@stem:x\r@test: y\n", "stem", "x", "@test: y\n"},
      {"@dependency: d\n", "dependency", "d", ""},
      {"@language: en\n", "language", "en", ""},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const StatementDecoratorGrammar<GrammarIterator> decorator;
    node::StatementDecorator statement;
    EXPECT_TRUE(h.parse(decorator, statement)) << c.source;
    EXPECT_EQ(statement.keyword, c.keyword);
    EXPECT_EQ(statement.text, c.text) << c.source;
    // The location is the "@" itself, which is the first character in all these sources.
    EXPECT_EQ(statement.location.base(), h.source().cbegin());
    EXPECT_EQ(h.rest(), c.rest) << c.source;
    EXPECT_EQ(h.messages(), Lines{}) << c.source;
  }
}

TEST(StatementDecoratorGrammar, StoresThePositionOfTheAtSign) {
  GrammarHarness h("  /* c */\n\t@test: x\n");
  const StatementDecoratorGrammar<GrammarIterator> decorator;
  node::StatementDecorator statement;
  ASSERT_TRUE(h.phrase_parse(decorator, statement));
  // Two blanks, seven characters of comment, a line feed and a tab come before the "@": 2 + 7 + 1
  // + 1 = 11. The skipper passes over them before the position is taken, so the line is 2 as well.
  EXPECT_EQ(statement.location.base() - h.source().cbegin(), 11);
  EXPECT_EQ(statement.line(), 2);
}

TEST(StatementDecoratorGrammar, ReportsEveryFailureAfterTheAtSign) {
  struct Case {
    std::string source;
    Lines messages;
  };
  // The position is the start of the expected sequence, not the point where it broke, so each case
  // reports column 2, even "@test: x", which lacks only its line end. No blank may stand after "@"
  // or before ":", an empty text is refused, and "@tests" fails because "test" is followed by "s"
  // instead of ":".
  const std::vector<Case> cases{
      {"@Test: x\n", {"1:2: " + decorator_message, "-1:2: ... @Test: x  ...", "-1:2: -----^"}},
      {"@ test: x\n", {"1:2: " + decorator_message, "-1:2: ... @ test: x  ...", "-1:2: -----^"}},
      {"@test : x\n", {"1:2: " + decorator_message, "-1:2: ... @test : x  ...", "-1:2: -----^"}},
      {"@tests: x\n", {"1:2: " + decorator_message, "-1:2: ... @tests: x  ...", "-1:2: -----^"}},
      {"@test:\nx\n", {"1:2: " + decorator_message, "-1:2: ... @test:  ...", "-1:2: -----^"}},
      {"@test: x", {"1:2: " + decorator_message, "-1:2: ... @test: x ...", "-1:2: -----^"}},
      {"@unknown: x\n", {"1:2: " + decorator_message, "-1:2: ... @unknown:  ...", "-1:2: -----^"}},
      {"@", {"1:2: " + decorator_message, "-1:2: ... @ ...", "-1:2: -----^"}},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const StatementDecoratorGrammar<GrammarIterator> decorator;
    node::StatementDecorator statement;
    EXPECT_FALSE(h.parse(decorator, statement)) << c.source;
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

TEST(StatementDecoratorGrammar, OtherStatementsDoNotMatch) {
  // The second source fails on its leading blank because parse() runs without the skipper;
  // phrase_parse() would pass over it.
  for (const std::string source : {"test: x\n", " @test: x\n", ""}) {
    GrammarHarness h(source);
    const StatementDecoratorGrammar<GrammarIterator> decorator;
    node::StatementDecorator statement;
    EXPECT_FALSE(h.parse(decorator, statement)) << source;
    EXPECT_EQ(h.messages(), Lines{}) << source;
  }
}

TEST(StatementDecoratorGrammar, AMalformedEscapeInTheTextEndsTheParse) {
  GrammarHarness h("\n@test: a \\u12\n");
  const StatementDecoratorGrammar<GrammarIterator> decorator;
  node::StatementDecorator statement;
  EXPECT_THROW(h.phrase_parse(decorator, statement), ParseException);
  // Reported where the text after ":" starts.
  EXPECT_EQ(h.messages(),
            Lines{"2:7: Invalid unicode escape sequence. \\\\u requires 4 digits in ' a \\u12'"});
}

TEST(StatementDecoratorGrammar, KeywordTableHoldsEachKeywordOnceAndMatchesTheLongest) {
  GrammarHarness h("@tests: x\n");
  // Not const, unlike in the other tests, because add_keyword changes the table of this one
  // grammar object.
  StatementDecoratorGrammar<GrammarIterator> decorator;
  // Reads the table anew at each call, so the same lambda shows it before and after a change.
  const auto entries = [&decorator] {
    std::vector<std::string> out;
    decorator.decorator_keywords.for_each([&out](const std::string& key, const std::string& value) {
      out.push_back(key + "=" + value);
    });
    return out;
  };
  // The entries come out in key order, and each keyword maps to itself.
  const std::vector<std::string> initial{
      "dependency=dependency",     "expected=expected", "language=language",
      "not_expected=not_expected", "stem=stem",         "test=test"};
  EXPECT_EQ(entries(), initial);

  // A known keyword and an empty one both leave the table as it was. An empty key would otherwise
  // stand for a decorator without a keyword.
  decorator.add_keyword("test");
  decorator.add_keyword("");
  EXPECT_EQ(entries(), initial);

  // With both "test" and "tests" known, the longer one is taken.
  decorator.add_keyword("tests");
  node::StatementDecorator statement;
  // This is the keyword that the table as built refuses at column 2; it is accepted here because
  // it was added before the parse.
  EXPECT_TRUE(h.parse(decorator, statement));
  EXPECT_EQ(statement.keyword, "tests");
  EXPECT_EQ(statement.text, "x");
}

}  // namespace

/*
 * Checks how a define statement is split into name and value, and how the grammar's constructor
 * flag decides what happens once the colon has been read. With true a failure is reported and the
 * parse simply does not match; with false nothing is reported and the expectation failure reaches
 * the caller as an exception. Tests that compare message texts or inspect the message table run
 * through on_fresh_thread, since that table belongs to a thread and outlives a single grammar.
 */
#include "compiler/frontend/variable_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/grammar_harness.h"

namespace {

using tir::compiler::GrammarIterator;
using tir::compiler::ast::node::Variable;
using tir::testing::GrammarHarness;
using Grammar = tir::compiler::VariableGrammar<GrammarIterator>;

// A thread's message table keeps the first text registered under a name, whatever grammar
// registered it: checks of message texts run where only the grammar under test has registered.
template <typename Check>
void on_fresh_thread(Check check) {
  // Joining before the return lets a check refer to the caller's locals. A fatal assertion inside
  // ends only the check, not the test that started it.
  std::thread thread(check);
  thread.join();
}

TEST(VariableGrammar, ReadsTheNameAndTheValueAsWritten) {
  struct Case {
    std::string source;
    std::string name;
    std::string value;
    std::string rest;  // after the blanks and comments that follow the statement
  };
  // The value starts after the blanks and comments behind "=" and then runs unchanged to the first
  // ";". Hence "10 " keeps its blank, and in "a // b;" the semicolon still ends the statement
  // although it follows "//".
  const std::vector<Case> cases{
      {"define: max_len = 10 ;", "max_len", "10 ", ""},
      {"define: x = a // b;", "x", "a // b", ""},
      {"define:x=1;", "x", "1", ""},
      {"define : x = 1;", "x", "1", ""},
      {"define: Ab_9 = \"q\" /* c */ \n next;", "Ab_9", "\"q\" /* c */ \n next", ""},
      {"/* a */ define: /* b */ pat // c\n = // d\n  [a-z]+; rule", "pat", "[a-z]+", "rule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    GrammarHarness h(c.source);
    const Grammar grammar(true);
    Variable variable;
    ASSERT_TRUE(h.phrase_parse(grammar, variable));
    EXPECT_EQ(variable.name, c.name);
    EXPECT_EQ(variable.value, c.value);
    EXPECT_EQ(h.rest(), c.rest);
    EXPECT_TRUE(h.messages().empty());
  }
}

TEST(VariableGrammar, StatementsWithoutDefineAndColonDoNotMatchSilently) {
  // Until both "define" and ":" have been read a mismatch is an ordinary failure, so the grammar
  // built with false does not throw here either.
  for (const std::string source : {"define x = 1;", "defin: x = 1;", "rule:{ x };", ""}) {
    SCOPED_TRACE(source);
    for (const bool report : {true, false}) {
      GrammarHarness h(source);
      const Grammar grammar(report);
      Variable variable;
      EXPECT_FALSE(h.phrase_parse(grammar, variable));
      EXPECT_TRUE(h.messages().empty());
    }
  }
}

TEST(VariableGrammar, ReportingGrammarReportsEveryFailureAfterTheColon) {
  struct Case {
    std::string source;
    std::vector<std::string> messages;
  };
  // The pointer line: a dash for each byte of "... " and of the excerpt before the failure.
  const auto pointer = [](int column, std::size_t dashes) {
    return "-1:" + std::to_string(column) + ": " + std::string(dashes, '-') + "^";
  };
  // The excerpt reaches back nine bytes at most: for the missing "=" ten bytes precede column 11,
  // so the "d" is cut and the pointer has 4 + 9 dashes. An unterminated value fails one past the
  // last byte, column 14 of a 13-byte text.
  const std::vector<Case> cases{
      // The name is missing.
      {"define: = 1;",
       {"1:9: Could not parse Variable", "-1:9: ... define: = 1; ...", pointer(9, 4 + 8)}},
      // "=" is missing.
      {"define: x 1;",
       {"1:11: Could not parse Variable", "-1:11: ... efine: x 1; ...", pointer(11, 4 + 9)}},
      // The value is missing: nothing but ";" follows.
      {"define:\n  x = ;",
       {"2:7: Could not parse Variable", "-1:7: ... e:   x = ; ...", pointer(7, 4 + 9)}},
      // ";" is missing: the value runs to the end of the text.
      {"define: x = 1",
       {"1:14: Could not parse Variable", "-1:14: ... ne: x = 1 ...", pointer(14, 4 + 9)}},
  };
  on_fresh_thread([&cases] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.source);
      GrammarHarness h(c.source);
      const Grammar grammar(true);
      Variable variable;
      EXPECT_FALSE(h.phrase_parse(grammar, variable));
      EXPECT_EQ(h.messages(), c.messages);
    }
  });
}

TEST(VariableGrammar, SilentGrammarLeavesExpectationFailuresToItsUser) {
  on_fresh_thread([] {
    GrammarHarness h("define: x 1;");
    const Grammar grammar(false);
    Variable variable;
    try {
      h.phrase_parse(grammar, variable);
      ADD_FAILURE() << "no expectation failure";
    } catch (const tir::compiler::qi::expectation_failure<GrammarIterator>& failure) {
      EXPECT_EQ(failure.what_.tag, "literal-char");
      // The failure position lies after the skipped blank, at the character found in place of "=".
      EXPECT_EQ(std::string(failure.first.base(), h.source().cend()), "1;");
    }
    EXPECT_TRUE(h.messages().empty());
  });
}

TEST(VariableGrammar, OnlyTheReportingGrammarRegistersItsMessage) {
  on_fresh_thread([] {
    GrammarHarness h;
    // The silent grammar has to come first: once the reporting one has registered its message, the
    // table of this thread is no longer empty.
    const Grammar silent(false);
    EXPECT_EQ(silent.variable.name(), "variable_start_rule");
    EXPECT_EQ(silent.name(), "VariableGrammar");
    EXPECT_TRUE(tir::compiler::get_parser_diagnostics().table().empty());

    const Grammar reporting(true);
    // The rule's name is also the key of its message; the silent grammar gives the rule another
    // name.
    EXPECT_EQ(reporting.variable.name(), "variable");
    const char* message = tir::compiler::get_parser_diagnostics()["variable"];
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "Could not parse Variable");
    EXPECT_EQ(tir::compiler::get_parser_diagnostics().table().size(), 1U);
  });
}

}  // namespace

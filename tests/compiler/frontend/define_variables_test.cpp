/*
 * Checks how variable definitions are collected from source text and how ${name} references are
 * replaced by their values. The collecting functions find "define:" statements, and
 * parse_define_data also resolves each value against the variables known so far and stores it in
 * the Blackboard's table. resolve_variables then substitutes from such a table and returns the new
 * text, a reference count and a list of locations. Errors go to the Blackboard that the thread's
 * context points at, under the current source file, so the fixture sets both before a test starts.
 */
#include "compiler/frontend/define_variables.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/exception.h"

namespace {

using tir::compiler::Blackboard;
using tir::compiler::ParseResult;
using tir::compiler::VariableTable;
using tir::compiler::ast::node::ResolveLocationResult;
using tir::compiler::ast::node::Variable;
using tir::compiler::ast::node::VariableDefinition;

// Fills the fields the way a collected definition has them: the key equals the name, and length is
// the size of the value. This avoids a parse in tests that are about substitution alone.
VariableTable table_of(const std::map<std::string, std::string>& values) {
  VariableTable table;
  for (const auto& [name, value] : values) {
    VariableDefinition definition;
    definition.length = value.size();
    definition.name = name;
    definition.value = value;
    definition.file_name = "defs.vex";
    table.emplace(name, definition);
  }
  return table;
}

// A build's Blackboard with the calling thread pointed at it; reports are read from the file
// being compiled, as "line:column: message", markers included.
class DefineVariables : public testing::Test {
 protected:
  void SetUp() override {
    board_.set_source_filename("a.vex");
    tir::compiler::get_ctx().set_blackboard(&board_);
  }
  // The context would otherwise keep a pointer to board_ after the fixture is destroyed.
  void TearDown() override { tir::compiler::get_ctx().set_blackboard(nullptr); }

  // One input of the build's define pass, as the builder runs it.
  ParseResult collect(const std::string& text, const std::string& file_name) {
    // Reports made while collecting are filed under the current file, so the name is set first. It
    // stays set afterwards, and a test has to ask messages() for that file and not rely on the
    // default "a.vex".
    board_.set_source_filename(file_name);
    return tir::compiler::parse_define_data(board_, text, board_.variables, file_name);
  }

  std::vector<std::string> messages(const std::string& file = "a.vex") {
    std::vector<std::string> out;
    // The lookup adds an empty entry for a file without reports, which is why this method is not
    // const.
    for (const auto& info : board_.sinks().sinks[file]) {
      out.push_back(std::to_string(info.line) + ":" + std::to_string(info.column) + ": " +
                    info.message);
    }
    return out;
  }

  // Copies names and values into an ordered map, so comparisons do not depend on how the table is
  // kept.
  std::map<std::string, std::string> values() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, definition] : board_.variables) out.emplace(name, definition.value);
    return out;
  }

  Blackboard board_;
};

TEST_F(DefineVariables, SubstitutesReferencesToDefinedNames) {
  struct Case {
    std::string text;
    std::string substituted;  // empty: nothing substituted, the caller keeps its text
    int reference_count;
  };
  // The name "a" is in the table on purpose: ${a} stays as it is because one character is too
  // short for a reference, not because the name is unknown.
  const VariableTable table = table_of({{"ab", "V"}, {"cd", "[x|y]"}, {"a", "one"}, {"A_1", "Q"}});
  const std::vector<Case> cases{
      {"", "", 0},
      {"rule:{ \"x\" };", "", 0},
      // No references: one-character name, leading underscore, hyphen, non-ASCII letter,
      // unclosed brace, no brace at all, empty braces.
      {"${a} ${_ab} ${a-b} ${\xC3\xA9t\xC3\xA9} ${ab $ab ${}", "", 0},
      {"${ab}", "V", 1},
      {"$${ab}", "$V", 1},
      {"x${ab}${cd}y${A_1}", "xV[x|y]yQ", 3},
      // Comments and quoted strings are text like any other.
      {"// ${ab}\n\"${cd}\" /* ${ab} */", "// V\n\"[x|y]\" /* V */", 3},
      // Line breaks around a reference stay where they are.
      {"a\n${ab}\n\nb", "a\nV\n\nb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ResolveLocationResult result = tir::compiler::resolve_variables(c.text, table);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.reference_count, c.reference_count);
    EXPECT_EQ(result.text, c.substituted);
  }
  // Text that is not a reference must pass in silence. Even ${_ab}, which no definition matches,
  // gives no error about an undefined variable.
  EXPECT_TRUE(messages().empty());
}

TEST_F(DefineVariables, SubstitutedValuesAreNotSearchedAgain) {
  // Table values never hold references; one that did would come out as written.
  const VariableTable table = table_of({{"ab", "${cd}"}, {"cd", "X"}, {"op", "${"}});
  // The value of op is "${", so together with the following "cd}" the output happens to spell a
  // reference to a defined name. It must stay, and the count is 2 for the references in the input.
  const auto result = tir::compiler::resolve_variables("${ab} ${op}cd}", table);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.reference_count, 2);
  EXPECT_EQ(result.text, "${cd} ${cd}");
}

TEST_F(DefineVariables, LocationsMarkWhereTheTextChangesOrigin) {
  using Location = ResolveLocationResult::Location;
  const VariableTable table = table_of({{"xy", "1234567"}, {"ab", "z"}});
  // A location holds the last output position before a new stretch, and then either the variable's
  // name or a shift. Output position plus shift gives the input position. After the seven
  // characters of xy the plain text goes on at output 7, which was input 5, so the entry is 6 with
  // -2. The value of ab stands at output 11, giving 10. The "!" is at output 12 and input 14,
  // giving 11 with 2.
  const auto result = tir::compiler::resolve_variables("${xy} cd ${ab}!", table);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.text, "1234567 cd z!");
  // A reference at the very start records the position before the text: all bits set.
  const std::vector<Location> expected{
      {0, 0},  {std::numeric_limits<std::uint64_t>::max(), std::string("xy")},
      {6, -2}, {10, std::string("ab")},
      {11, 2},
  };
  EXPECT_EQ(result.locations, expected);

  std::ostringstream printed;
  for (const auto& [position, what] : result.locations) {
    using tir::compiler::operator<<;
    printed << position << "=" << what << ";";
  }
  EXPECT_EQ(printed.str(), "0=0;18446744073709551615=xy;6=-2;10=ab;11=2;");
}

TEST_F(DefineVariables, BadReferencesStopSubstitutionWithAnErrorAtTheReference) {
  struct Case {
    std::string text;
    std::string partial;
    int reference_count;
    std::string message;
  };
  const VariableTable table = table_of({{"ab", "V"}});
  // The count includes the reference that failed. Positions start at 1 and refer to the input, not
  // to the substituted text: in "${ab} ${zz}" the bad reference is at column 7, although the
  // output before it is shorter. "\r\n" counts as one line break, and a tab at the start of a line
  // moves on to column 5, which gives 4:5 in the third case.
  const std::vector<Case> cases{
      {"${zz}", "", 1, "1:1: Variable ${zz} has not been defined."},
      {"${ab} ${zz} tail ${ab}", "V", 2, "1:7: Variable ${zz} has not been defined."},
      // The input between the last good reference and the bad one is not kept.
      {"x ${ab}\ny\r\n ${ab} z\n\t${zz}", "x V\ny\r\n V", 3,
       "4:5: Variable ${zz} has not been defined."},
      // Defined or not, the parenthesised form is refused, naming the name twice.
      {"a\nb\n$(ab)", "", 1, "3:1: Variables are defined with curly brackets. $(ab) -> ${ab}"},
      {"${ab}$(zz)${ab}", "V", 2, "1:6: Variables are defined with curly brackets. $(zz) -> ${zz}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Leaves exactly one report per case to compare with; reports of earlier cases would add up
    // otherwise.
    board_.sinks().sinks.clear();
    const auto result = tir::compiler::resolve_variables(c.text, table);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reference_count, c.reference_count);
    EXPECT_EQ(result.text, c.partial);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
  }
}

TEST_F(DefineVariables, SubstitutionRefusesToGrowATextBeyondItsLimit) {
  // At a quarter of the limit, four values fit and the fifth goes over it.
  const std::size_t value_bytes = tir::compiler::max_substitution_growth / 4;
  VariableTable table = table_of({{"ab", ""}});
  table["ab"].value.assign(value_bytes, 'x');
  const auto result = tir::compiler::resolve_variables("${ab}${ab}${ab}\n${ab}${ab}", table);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reference_count, 5);
  EXPECT_EQ(result.text.size(), 4 * value_bytes + 1);
  EXPECT_EQ(messages(),
            std::vector<std::string>{
                "2:6: Variable ${ab} makes the text too long: substitution may add " +
                std::to_string(tir::compiler::max_substitution_growth) + " bytes at most."});
}

TEST_F(DefineVariables, LargeValuesBeyondTheTablesBudgetAreNotDefined) {
  VariableDefinition big;
  big.name = "big";
  // Sets just the length and leaves the value empty, so the budget is nearly used up without
  // holding that much text. Exactly 1 MiB (1 << 20 bytes) remains, which the variable "fits" then
  // fills to the last byte.
  big.length = tir::compiler::max_variable_table_bytes - (std::size_t{1} << 20);
  board_.variables.emplace("big", big);
  const std::string value(std::size_t{1} << 20, 'v');
  EXPECT_TRUE(collect("define: fits = " + value + ";", "f.vex").ok);
  EXPECT_EQ(board_.variables.count("fits"), 1U);

  // With the budget used up, another value of 1 MiB is refused, while the one-byte value after it
  // is still stored. The refusal ends neither the input nor the collecting.
  collect("define: over = " + value + ";\ndefine: small = 1;", "f.vex");
  EXPECT_EQ(board_.variables.count("over"), 0U);
  EXPECT_EQ(board_.variables.count("small"), 1U);
  EXPECT_EQ(messages("f.vex"),
            std::vector<std::string>{
                "0:0: Variable over is not defined: the values of all variables may hold at most " +
                std::to_string(tir::compiler::max_variable_table_bytes) + " bytes."});
}

TEST_F(DefineVariables, DefinitionsAreResolvedJoinedAndStrippedAtTheEnd) {
  // Line breaks are taken out and blanks and control characters are cut from the end, but
  // indentation inside the value stays. For cd, "[${ab}]\r\n  |\n y \t\x01\r\n" becomes "[x]  |
  // y", which is 3 + 2 + 1 + 1 + 1 = 8 characters, the length checked below. Definitions inside a
  // namespace land in the same table under their plain name.
  const ParseResult result = collect(
      "define: ab = x ;\n"
      "define: cd = [${ab}]\r\n  |\n y \t\x01\r\n;\n"
      "define: e = 1;\n"
      "namespace n { define: in_ns = ${cd}${ab}; }\n"
      "define: lead = \"  q\" ;\n",
      "f.vex");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.root.statements.size(), 5U);
  const std::map<std::string, std::string> expected{
      {"ab", "x"}, {"cd", "[x]  | y"}, {"e", "1"}, {"in_ns", "[x]  | yx"}, {"lead", "\"  q\""}};
  EXPECT_EQ(values(), expected);
  const VariableDefinition& cd = board_.variables.at("cd");
  EXPECT_EQ(cd.name, "cd");
  EXPECT_EQ(cd.offset, 0U);
  EXPECT_EQ(cd.length, 8U);
  EXPECT_EQ(cd.file_name, "f.vex");
  EXPECT_TRUE(messages("f.vex").empty());

  // A one-character name is defined, but no reference reaches it.
  EXPECT_EQ(tir::compiler::resolve_variables("${e}", board_.variables).reference_count, 0);

  std::ostringstream printed;
  using tir::compiler::operator<<;
  printed << board_.variables;
  EXPECT_EQ(printed.str(), "ab: (x);cd: ([x]  | y);e: (1);in_ns: ([x]  | yx);lead: (\"  q\");");
}

TEST_F(DefineVariables, LaterDefinitionsAreUnknownAndAFailedValueKeepsItsPartialText) {
  // Definitions are taken in text order. When ab is resolved, ok is known and cd is not, although
  // cd follows on the next line, so ab ends up with the "[" that came from ok.
  const ParseResult first =
      collect("define: ok = [;\ndefine: ab = ${ok}<${cd}>;\ndefine: cd = 1;\n", "f.vex");
  EXPECT_TRUE(first.ok);  // the define-only parse found no error; the values did
  // What was built before the failed reference, without the "<" in between.
  const std::map<std::string, std::string> expected{{"ab", "["}, {"cd", "1"}, {"ok", "["}};
  EXPECT_EQ(values(), expected);
  // An error inside a definition's value is reported at 0:0. The same message for a reference in
  // ordinary text has a real position, as the 1:1 at the end of this test shows.
  EXPECT_EQ(messages("f.vex"),
            std::vector<std::string>{"0:0: Variable ${cd} has not been defined."});

  // Once an error stands in the build, later inputs add nothing, and their uses fail.
  const ParseResult second = collect("define: zz = 2;", "g.vex");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.root.statements.size(), 1U);
  EXPECT_EQ(values(), expected);
  board_.set_source_filename("src.vex");
  EXPECT_FALSE(tir::compiler::resolve_variables("${zz}", board_.variables).ok);
  EXPECT_EQ(messages("src.vex"),
            std::vector<std::string>{"1:1: Variable ${zz} has not been defined."});
}

TEST_F(DefineVariables, ReferencesFormedBySubstitutionTakeFurtherPassesUpToTen) {
  struct Case {
    std::string definitions;
    std::string name;
    std::string value;  // empty: not defined
  };
  // In the first case one pass turns "${ab}ef}" into "${ef}" and the next turns that into "X". The
  // last two cases differ by a single closing brace, which costs one pass more. That is one too
  // many, so q1 is left undefined, while ok stays true and no message is filed.
  const std::vector<Case> cases{
      // "${" from ab and "ef}" after the reference form ${ef}.
      {"define: ef = X; define: ab = ${; define: cd = ${ab}ef};", "cd", "X"},
      // p1 stays "${p1"; each pass turns "${p1}" back into "${p1", one brace fewer.
      {"define: p1 = ${p1; define: q1 = ${p1}}}}}}}}};", "q1", "${p1"},
      {"define: p1 = ${p1; define: q1 = ${p1}}}}}}}}}};", "q1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definitions);
    // The last two cases both define p1, and a second definition of a name throws.
    board_.variables.clear();
    EXPECT_TRUE(collect(c.definitions, "f.vex").ok);
    const auto found = board_.variables.find(c.name);
    if (c.value.empty()) {
      EXPECT_EQ(found, board_.variables.end());
    } else {
      ASSERT_NE(found, board_.variables.end());
      EXPECT_EQ(found->second.value, c.value);
    }
    EXPECT_TRUE(messages("f.vex").empty());
  }
}

TEST_F(DefineVariables, SecondDefinitionOfANameThrows) {
  struct Case {
    std::string second_file;
    std::string second_text;
    std::string message;
  };
  // A repeated name is refused even when the value is the same, when it stands in another file or
  // when it is inside a namespace. The message quotes the stored value, so "1 " from the first
  // file appears as [1] without its blank.
  const std::vector<Case> cases{
      {"f.vex", "define: ab = 1;\ndefine: ab = 1;",
       "Variable ab in f.vex is already defined in f.vex as [1]"},
      {"g.vex", "define: ab = 2;", "Variable ab in g.vex is already defined in f.vex as [1]"},
      {"g.vex", "namespace x { define: ab = 1; }",
       "Variable ab in g.vex is already defined in f.vex as [1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_text);
    board_.variables.clear();
    // The first case holds both definitions in its own text. The others need the first one
    // collected beforehand from f.vex, and that must succeed.
    if (c.second_file != "f.vex") {
      ASSERT_TRUE(collect("define: ab = 1 ;", "f.vex").ok);
    }
    try {
      collect(c.second_text, c.second_file);
      ADD_FAILURE() << "no exception";
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(DefineVariables, EmptyInputCollectsNothing) {
  const ParseResult result = collect("", "f.vex");
  // Empty text does not count as a successful parse, although nothing was wrong in it. Text of
  // blanks and comments does succeed in parse_variable_data, as the next test shows.
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.root.statements.empty());
  EXPECT_TRUE(board_.variables.empty());
}

TEST_F(DefineVariables, TheDefineParserFindsDefinitionsOutsideComments) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // The search looks for the word "define" followed by a colon, with blanks allowed before it, so
  // "define x = 1" is passed over. A line comment is closed by its line break: "// define: ef =
  // 3;" at the very end of a text has none, so it is read as text and its definition is found.
  const std::vector<Case> cases{
      {"   \n// only a comment\n", {}},
      {"// define: ab = 1;\n/* define: cd = 2; */ define: ef = 3;", {"ef"}},
      // Also inside a longer word, a rule's literal text and a namespace.
      {"undefine: ab = 1; rule:{ \"define: cd = 2;\" }; namespace n { define: ef = 3; }",
       {"ab", "cd", "ef"}},
      {"define x = 1; define:y = 2; define : zz = 3;", {"y", "zz"}},
      // Comment openings that never close are text; closed comments after them still hide.
      {"/* x // y\ndefine: ab = 1; /* define: cd = 2; // z\r\n// define: ef = 3;",
       {"ab", "cd", "ef"}},
      {"// a /* b\n/* define: ab = 1; */ // define: cd = 2;", {"cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParseResult result = tir::compiler::parse_variable_data(board_, c.text, "f.vex");
    EXPECT_TRUE(result.ok);
    std::vector<std::string> names;
    for (const auto& statement : result.root.statements) {
      names.push_back(boost::get<Variable>(statement).name);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_TRUE(messages().empty());
  }
}

TEST_F(DefineVariables, TheDefineParserKeepsEarlierReportsOfTheBuild) {
  tir::compiler::compiler_error("earlier", 3, 1, "", 0);
  // The text is fine and gives its statement, but ok reflects the state of the whole build. The
  // result carries the earlier report along, and the Blackboard keeps its own.
  const ParseResult result = tir::compiler::parse_variable_data(board_, "define: ab = 1;", "f.vex");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.root.statements.size(), 1U);
  ASSERT_EQ(result.sinks.count("a.vex"), 1U);
  EXPECT_EQ(result.sinks.at("a.vex").size(), 1U);
  EXPECT_EQ(messages(), std::vector<std::string>{"3:1: earlier"});
}

// The define-only parser registers no message: its reports take what the thread's table holds
// under "vexlanian", so these run on threads that have built no other grammar.
TEST_F(DefineVariables, TheDefineParserReportsAFailedStatementWithTheThreadsMessage) {
  struct Case {
    const char* registered;  // the thread's message for "vexlanian", or none
    std::string text;
    std::vector<std::string> messages;
  };
  // The caret line has to point into the excerpt line above it. Four dashes cover "... " and nine
  // cover "fine: ab ", which puts the caret under the "1" at column 14.
  const std::string pointer = "-1:14: " + std::string(4 + 9, '-') + "^";
  // One failed statement files three reports: the error with its position, an excerpt and the
  // caret line, the last two at line -1. No statement is returned, not even the good definition
  // that follows in the first case. A byte that is not UTF-8 counts as one column and is shown as
  // one replacement character, so the caret stays aligned.
  const std::vector<Case> cases{
      {nullptr,
       "x define: ab 1; define: cd = 2;",
       {"1:14: Invalid syntax: expected literal-char in vexlanian",
        "-1:14: ... fine: ab 1; define ...", pointer}},
      {"Invalid vexlanian syntax ",
       "x define: ab 1;",
       {"1:14: Invalid vexlanian syntax ", "-1:14: ... fine: ab 1; ...", pointer}},
      // Bytes that are not UTF-8 in reach of the excerpt are shown replaced.
      {nullptr,
       "define: x;\xFF",
       {"1:10: Invalid syntax: expected literal-char in vexlanian",
        "-1:10: ... define: x;\xEF\xBF\xBD ...", "-1:10: -------------^"}},
      {nullptr,
       "\xFF"
       "define:x;",
       {"1:10: Invalid syntax: expected literal-char in vexlanian",
        "-1:10: ... \xEF\xBF\xBD"
        "define:x; ...",
        "-1:10: -------------^"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new thread for each case starts without the message that another case registered. The
    // lambda captures by reference, which holds because the thread is joined before the case ends.
    std::thread thread([&] {
      Blackboard board;
      board.set_source_filename("a.vex");
      // Has to come before the parse, which looks the message up when it reports the failure.
      if (c.registered) tir::compiler::get_parser_diagnostics().add("vexlanian", c.registered);
      ParseResult result;
      // An exception leaving a thread's function would end the whole test program; caught here, it
      // is a normal test failure.
      EXPECT_NO_THROW(result = tir::compiler::parse_variable_data(board, c.text, "a.vex"));
      // The board is local to this lambda, so the thread's context must let go of it before it is
      // destroyed.
      tir::compiler::get_ctx().set_blackboard(nullptr);
      EXPECT_FALSE(result.ok);
      EXPECT_TRUE(result.root.statements.empty());
      std::vector<std::string> got;
      for (const auto& info : result.sinks["a.vex"]) {
        got.push_back(std::to_string(info.line) + ":" + std::to_string(info.column) + ": " +
                      info.message);
      }
      EXPECT_EQ(got, c.messages);
    });
    thread.join();
  }
}

}  // namespace

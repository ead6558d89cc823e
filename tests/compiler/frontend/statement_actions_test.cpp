/*
 * Checks the semantic actions that run on pieces of statement text: invalid statements, concept
 * names, attribute keys, f-strings and decorator texts. A test files its source through use(),
 * which puts a board in the parse context, then cuts a range from that source and hands it to an
 * action. The outcome is read twice, from the return value and from reports(), because an action
 * may accept its input and still file a report. No board exists before use(), so it has to come
 * before reports() or any change of a board option.
 */
#include "compiler/frontend/statement_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/source_ranges.h"

namespace {

using tir::compiler::Blackboard;
using tir::compiler::DiagnosticsInfo;
using tir::compiler::ParseException;
using tir::compiler::parser::SourcePosition;
using tir::compiler::parser::SourceRange;
namespace action = tir::compiler::parser::action;

// A parse context over one source text, its reports filed under "a.vex"; ranges are taken from
// the text as a grammar hands them over (the begin position counts the lines before it).
class StatementActions : public testing::Test {
 protected:
  // The text is stored first because the context and the later ranges refer to the member, not to
  // the argument. Each call also brings a board without reports, which is why loops call it once
  // per case; ranges taken before the call must not be used after it.
  void use(std::string source) {
    source_ = std::move(source);
    board_ = tir::compiler::unit_test::set_context(source_, "a.vex");
  }

  // EXPECT is used because a fatal ASSERT needs a function that returns void. A part that is not
  // in the source marks the test failed, but the call goes on.
  SourceRange range_of(const std::string& part) {
    EXPECT_NE(source_.find(part), std::string::npos) << part;
    return tir::testing::range_in(source_, part);
  }

  SourceRange whole(std::string source) {
    use(std::move(source));
    return range_of(source_);
  }

  // The key must match the name given in use(). The reference shows the live list, so calling it
  // again after another action sees the new count.
  const std::vector<DiagnosticsInfo>& reports() { return board_->sinks().sinks["a.vex"]; }

  // Takes the board out of the context after each test, so the next one does not start with
  // reports or options left from this one.
  void TearDown() override { tir::compiler::get_ctx().set_blackboard(nullptr); }

  // Ranges hold iterators into this string, so it must stay unchanged while one is in use.
  std::string source_;
  std::shared_ptr<Blackboard> board_;
};

TEST_F(StatementActions, InvalidStatementReportsTheFirstLineAtItsColumnOnlyBeforeAnyError) {
  struct Case {
    std::string source;
    std::string statement;
    int line;
    int column;
  };
  const std::vector<Case> cases{
      {"rule a {}\n\tbogus here\nnext", "bogus here\nnext", 2, 5},
      {"x\n  oops", "oops", 2, 3},
      {"oops", "oops", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    use(c.source);
    EXPECT_FALSE(tir::compiler::invalid_statement(range_of(c.statement), "Invalid statement:"));
    ASSERT_EQ(reports().size(), 1U);
    EXPECT_EQ(reports()[0].line, c.line);
    EXPECT_EQ(reports()[0].column, c.column);
    EXPECT_NE(reports()[0].message.find("Invalid statement:"), std::string::npos);
    EXPECT_EQ(reports()[0].message.find("next"), std::string::npos);  // first line only
    // Once an error exists, later statements fail silently.
    EXPECT_FALSE(tir::compiler::invalid_statement(range_of(c.statement), "Invalid statement:"));
    EXPECT_EQ(reports().size(), 1U);
  }
}

TEST_F(StatementActions, ConceptNames) {
  struct Case {
    std::string name;
    bool disable_plugins;
    bool accepted;
    std::string message;  // empty: no report
  };
  // Being accepted and being reported are separate results: with plug-in calls disabled,
  // "::python::m::f" returns true and still leaves a message.
  const std::vector<Case> cases{
      {"lexicon", false, false,
       "Invalid concept name: [lexicon] cannot use keywords as concept names."},
      {"x", false, false, "Invalid concept name: [x] concept names should be bigger than 1."},
      {"vex::filter", false, true, ""},
      {"vex::unknown", false, false,
       "Unknown internal function. Possibilities are [vex::filter,vex::push_att,vex::anaphora]"},
      {"::python::m::f", false, true, ""},
      {"::python::m::f", true, true,
       "The option disable_plugin_calls is set to False, cannot use this uri [::python::m::f]"},
      {"Person", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use("group " + c.name + " x");
    // Has to follow use(), which replaces the board and with it the option.
    board_->disable_plugin_calls = c.disable_plugins;
    EXPECT_EQ(action::check_concept_names(range_of(c.name)), c.accepted);
    if (c.message.empty()) {
      EXPECT_TRUE(reports().empty());
      continue;
    }
    ASSERT_EQ(reports().size(), 1U);
    EXPECT_EQ(reports()[0].message, c.message);
    EXPECT_EQ(reports()[0].line, 1);
    // These reports carry the line but no column: the name starts after "group ", at the seventh
    // character, and the column is still 0.
    EXPECT_EQ(reports()[0].column, 0);
  }
}

// With no board in the context, the report goes to the target of the active diagnostics scope,
// under that target's file name. The source is assigned directly because use() would put a board
// back, and the fixture's reports() cannot be used since board_ is null here.
TEST_F(StatementActions, PluginUriWithoutBlackboardIsReportedAndKept) {
  tir::compiler::get_ctx().set_blackboard(nullptr);
  tir::compiler::DiagnosticsTarget target;
  target.source_filename = "b.vex";
  tir::compiler::DiagnosticsScope scope(target);
  source_ = "::p::m::f";
  EXPECT_TRUE(action::check_concept_names(range_of(source_)));
  const auto& filed = target.sinks.sinks["b.vex"];
  ASSERT_EQ(filed.size(), 1U);
  EXPECT_EQ(filed[0].message,
            "The option disable_plugin_calls is set to False or context not set., cannot use this "
            "uri [::p::m::f]");
}

TEST_F(StatementActions, AttributeKeysMustBeLowerCaseInStrictModeOnly) {
  // In strict mode a capital, a digit or a colon is enough for a report, while lower-case letters
  // with an underscore pass. The key is accepted either way.
  const std::vector<std::pair<std::string, bool>> cases{
      {"Key", true}, {"my_key2", true}, {"a:b", true}, {"my_key", false}};
  for (const auto& [key, reported] : cases) {
    SCOPED_TRACE(key);
    use("{ " + key + " = x }");
    EXPECT_TRUE(action::check_attribute_key_names(range_of(key)));
    ASSERT_EQ(reports().size(), reported ? 1U : 0U);
    if (reported) {
      EXPECT_EQ(reports()[0].message, "Invalid strict syntax attribute key name: [" + key +
                                          "] attribute key should be in lowercase.");
    }
    // Drops the strict-mode report so that the second half can show that the same key files
    // nothing once strict is off.
    board_->sinks().sinks.clear();
    board_->set_strict(false);
    EXPECT_TRUE(action::check_attribute_key_names(range_of(key)));
    EXPECT_TRUE(reports().empty());
  }
}

TEST_F(StatementActions, FormattedAttributes) {
  struct Case {
    std::string fstring;
    bool accepted;
    std::string message;  // start of the report; empty: none
  };
  // A variable needs a dot and a field, so "{capture.x}" passes and "{capture}" does not. Doubled
  // braces are literal text, which leaves "{{x}}" with no capture section at all. The last two
  // sources have no closing quote, so that the brace really is the final byte.
  const std::vector<Case> cases{
      {R"(f"{capture.text}")", true, ""},
      {R"(f"{capture.x} and {rule.y}")", true, ""},
      {R"(f"{capture}")", false, "Valid variables in fstring are (capture, rule, self, this) "},
      {R"(f"{{x}}")", false, "Invalid fstring, no capture section in value"},
      {R"(f"{capture.x} {capture.y")", false,
       "Invalid fstring, missing variable ex: f\"{capture}.\""},
      {R"(f"{capture.x} {bogus.y}")", false,
       "Invalid fstring, missing variable ex: f\"{capture}.\""},
      {R"(f"a}b")", false, "Invalid fstring, missing '}' bracket of needs to be escaped as '}}'. "},
      {R"(f"{capture.a{b}")", false, "Open '{' inside variable is not allowed"},
      {R"(f"{capture.open_date}")", false, "Invalid fstring, has invalid keyword:"},
      {R"(f"{capture.a-b}")", false, "Invalid fstring, invalid keywords:"},
      {R"(f"x{)", false, ""},  // a brace as the last byte fails silently
      {R"(f"x})", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fstring);
    EXPECT_EQ(action::check_formated_attributes_fn(whole(c.fstring)), c.accepted);
    if (c.message.empty()) {
      EXPECT_TRUE(reports().empty());
      continue;
    }
    ASSERT_EQ(reports().size(), 1U);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(reports()[0].message.rfind(c.message, 0), 0U) << reports()[0].message;
  }
}

TEST_F(StatementActions, EmptyFstringHasNoCaptureSection) {
  use("x");
  // Both ends of the range are the same position in a source that has text, so the emptiness comes
  // from the range alone.
  SourcePosition at(source_.cbegin());
  EXPECT_FALSE(action::check_formated_attributes_fn(SourceRange(at, at)));
  ASSERT_EQ(reports().size(), 1U);
  EXPECT_EQ(reports()[0].message.rfind("Invalid fstring, no capture section", 0), 0U);
}

TEST_F(StatementActions, DecoratorTextIsDecodedAndTrimmed) {
  use("");
  const std::vector<std::pair<std::string, std::string>> cases{{" \\q ", "q"},
                                                               {" a\\.b ", "a\\.b"},
                                                               {"  some words", "some words"},
                                                               {"\\u00e9t\\x41", "\xC3\xA9tA"}};
  for (const auto& [written, cleaned] : cases) {
    // The action rewrites its argument in place and also returns the result, so it gets a copy and
    // both are compared.
    std::string text = written;
    EXPECT_EQ(action::on_decorator(text), cleaned) << written;
    EXPECT_EQ(text, cleaned);
  }
  EXPECT_TRUE(reports().empty());
}

TEST_F(StatementActions, MalformedEscapeInDecoratorIsReportedWhereItStands) {
  // A backslash that ends the text has nothing to escape.
  for (const std::string written : {"C:\\Users", "\\x", "a \\u00g1", "\\U0001", "a\\", "\\"}) {
    SCOPED_TRACE(written);
    use("");
    std::string text = written;
    // The numbers 3 and 7 are arbitrary; they only have to come back as the line and column of the
    // report.
    EXPECT_THROW(action::on_decorator(text, 3, 7), ParseException);
    ASSERT_EQ(reports().size(), 1U);
    EXPECT_EQ(reports()[0].line, 3);
    EXPECT_EQ(reports()[0].column, 7);
    EXPECT_NE(reports()[0].message.find(written), std::string::npos) << reports()[0].message;
  }
}

}  // namespace

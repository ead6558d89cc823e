/*
 * Checks what a failed parse leaves behind: a message with its line and column, an excerpt of the
 * text around the failure, and a pointer to put under that excerpt. The fixture's fail() runs the
 * handler and returns the reports filed for "f.vex" in the current target, so reports add up over
 * calls until another target is made current. The remaining tests call the message table, its
 * conflict check and the indent and location helpers directly.
 */
#include "compiler/frontend/error_messages.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/frontend/diagnostics.h"

namespace {

using tir::compiler::DiagnosticsInfo;
using tir::compiler::parser::ErrorHandlerImpl;
namespace results = tir::compiler::results;

class ParseErrors : public testing::Test {
 protected:
  ParseErrors() : scope_(target_) { target_.source_filename = "f.vex"; }

  // Runs the handler over `text` as the grammars do: positions advanced from the text start, so
  // the line numbers are the position iterator's own.
  const std::vector<DiagnosticsInfo>& fail(const std::string& text, std::size_t first,
                                           std::size_t where, const std::string& tag,
                                           const std::string& rule = "rule") {
    const ErrorHandlerImpl::position start(text.cbegin());
    const ErrorHandlerImpl::position end(text.cend());
    handler_(table_, rule, std::next(start, static_cast<long>(first)), end,
             std::next(start, static_cast<long>(where)), boost::spirit::info(tag));
    return results::sinks()["f.vex"];
  }

  // Declared before scope_, which is built from it; members die in reverse order, so the scope
  // ends while its target still exists.
  tir::compiler::DiagnosticsTarget target_;
  tir::compiler::DiagnosticsScope scope_;
  tir::compiler::Diagnostics table_;
  ErrorHandlerImpl handler_;
};

TEST_F(ParseErrors, ExcerptPointerLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t first;
    std::size_t where;
    int line;
    int column;
    std::string excerpt;
    std::string pointer;
  };
  // The pointer's dashes are the four bytes of "... " plus the bytes shown before the position:
  // for byte 11 of the second text the excerpt starts nine back, at byte 2, hence 13. A tab moves
  // to the next stop of four, so in "a\tb" the b stands in column 5. In the last case no line
  // starts after `first`, so the column counts from there: 9 - 5 + 1 = 5.
  const std::vector<Case> cases = {
      {"start of rule", "abc def", 0, 0, 1, 1, "... abc def ...", "----^"},
      {"after a line feed", "rule one\nab)cdefghijkl", 0, 11, 2, 3, "... le one ab)cdefghij ...",
       std::string(13, '-') + "^"},
      {"end of text", "abc", 0, 3, 1, 4, "... abc ...", "-------^"},
      {"nine code points back", "0123456789ab", 0, 11, 1, 12, "... 23456789ab ...",
       std::string(13, '-') + "^"},
      {"tab at line start", "\tx=", 0, 2, 1, 6, "...  x= ...", "------^"},
      {"tab after a byte", "a\tb", 0, 2, 1, 5, "... a b ...", "------^"},
      {"tab at a stop", "abcd\tz", 0, 5, 1, 9, "... abcd z ...", "---------^"},
      {"stops after a line feed", "ab\ncd", 0, 1, 1, 2, "... ab  ...", "-----^"},
      {"carriage return ends the line", "x\r)y", 0, 2, 2, 1, "... x )y ...", "------^"},
      {"bytes of a multi-byte character", "\xC3\xA9)", 0, 2, 1, 3, "... \xC3\xA9) ...", "------^"},
      {"no further back than the rule", "head body(", 5, 9, 1, 5, "... body( ...", "--------^"},
  };
  for (const auto& c : cases) {
    // A fresh target for each case keeps the count at three; in the fixture's own target the
    // reports would pile up.
    tir::compiler::DiagnosticsTarget target;
    target.source_filename = "f.vex";
    tir::compiler::DiagnosticsScope scope(target);
    const auto& list = fail(c.text, c.first, c.where, "literal-char");
    ASSERT_EQ(list.size(), 3U) << c.name;
    EXPECT_EQ(list[0].type, DiagnosticsInfo::error) << c.name;
    EXPECT_EQ(list[0].line, c.line) << c.name;
    EXPECT_EQ(list[0].column, c.column) << c.name;
    EXPECT_EQ(list[1].type, DiagnosticsInfo::error_marker) << c.name;
    EXPECT_EQ(list[1].line, -1) << c.name;
    EXPECT_EQ(list[1].column, c.column) << c.name;
    EXPECT_EQ(list[1].message, c.excerpt) << c.name;
    EXPECT_EQ(list[2].message, c.pointer) << c.name;
  }
}

TEST_F(ParseErrors, MessageFromTagThenRuleThenDefault) {
  fail("x", 0, 0, "sequence", "entry");
  table_.add("entry", "Invalid entry");
  fail("x", 0, 0, "sequence", "entry");
  table_.add("sequence", "Expected a sequence");
  fail("x", 0, 0, "sequence", "entry");
  // Each failure files three reports, so the messages stand at 0, 3 and 6. At the last call the
  // rule still has its message, and the tag's wins.
  const auto& list = results::sinks()["f.vex"];
  ASSERT_EQ(list.size(), 9U);
  EXPECT_EQ(list[0].message, "Invalid syntax: expected sequence in entry");
  EXPECT_EQ(list[3].message, "Invalid entry");
  EXPECT_EQ(list[6].message, "Expected a sequence");
}

TEST_F(ParseErrors, ConsoleShowsPointerUnderTheError) {
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  target_.result_type = tir::compiler::ResultType::console;
  table_.add("rule", "Missing bracket");
  fail("a b\n  c d", 0, 6, "x");
  // Restored before the checks, or std::cout would go on writing to a buffer that dies with `out`.
  std::cout.rdbuf(old);
  // The 16 blanks are the length of "f.vex:2:3:error:"; the ten dashes are four for "... " and six
  // for the bytes before the c.
  EXPECT_EQ(out.str(),
            "f.vex:2:3:error:Missing bracket\n"
            "                ... a b   c d ...\n"
            "                ----------^\n");
}

TEST(ErrorMessageTable, FirstRegistrationWins) {
  tir::compiler::Diagnostics table;
  EXPECT_EQ(table["name"], nullptr);
  table.add("name", "first");
  table.add("name", "second");
  EXPECT_STREQ(table["name"], "first");
}

TEST(ErrorMessageTable, CheckEntryNamesConflicts) {
  const std::map<std::string, std::string> table = {{"name", "first"}};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(tir::compiler::check_entry(table, "other", "x"));
  EXPECT_TRUE(tir::compiler::check_entry(table, "name", "first"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tir::compiler::check_entry(table, "name", "second"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "grammar error: [name] already in the error messages with another message: [second] "
            "and [first]");
}

TEST(ErrorMessageTable, IndentLine) {
  // The prefix is three blanks for a width of 4 and of 2 alike, so it does not pad up to the
  // width: "ab" comes out five long.
  EXPECT_EQ(tir::compiler::indent_line(4, "ab"), "   ab");
  EXPECT_EQ(tir::compiler::indent_line(4, "abcde"), "abcde");
  EXPECT_EQ(tir::compiler::indent_line(1, "abcde"), "abcde");
  EXPECT_EQ(tir::compiler::indent_line(2, ""), "   ");
}

TEST(ErrorMessageTable, LocationCountsFromTheLineStart) {
  const std::string text = "one\n\tx";
  // The line number is passed in and returned as given; the tab after the line feed puts x in
  // column 5.
  EXPECT_EQ(tir::compiler::get_location(text.cbegin(), text.cbegin() + 5, 2), std::make_pair(2, 5));
  EXPECT_EQ(tir::compiler::get_location(text.cbegin() + 4, text.cbegin() + 6, 2),
            std::make_pair(2, 6));
  EXPECT_EQ(tir::compiler::get_location(text.cbegin(), text.cbegin(), 1), std::make_pair(1, 1));
}

}  // namespace

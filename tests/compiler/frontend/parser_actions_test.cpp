/*
 * Hands ranges of small source texts to the checks and rewrites a parser runs on them, then looks
 * at the returned value, the text changed in place and the recorded reports. The fixture installs
 * a strict Blackboard on the thread's context; use() swaps in another source, moves the context's
 * text start to it and returns the range of one part. Failures come in two strengths: some are
 * reported and answered with a value, others also throw ParseException to end the parse. Reports
 * pile up under "a.vex", so loops that count them clear the sinks in every round.
 */
#include "compiler/frontend/parser_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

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
namespace results = tir::compiler::results;

// A source text parsed on this thread for a strict Blackboard whose reports are all kept; ranges
// are taken from the text as a grammar would hand them over (the begin position counts the lines
// before it).
class ParserActions : public testing::Test {
 protected:
  // source_ is declared before board_, so it already exists when this initialiser passes it to the
  // context.
  ParserActions() : board_(tir::compiler::unit_test::set_context(source_, "a.vex")) {
    // With all bits set no warning is filtered by its id; a test that wants filtering sets its own
    // mask.
    board_->diagnostics.warning_mask = ~0ULL;
  }
  // The body runs before the members are destroyed, so the context gives up its position in
  // source_ while that string still exists.
  ~ParserActions() override {
    tir::compiler::get_ctx().reset(tir::compiler::ast::Position(), nullptr);
  }

  // The range of the first occurrence of `part` in `source_`.
  SourceRange range_of(const std::string& part) {
    EXPECT_NE(source_.find(part), std::string::npos) << part;
    return tir::testing::range_in(source_, part);
  }

  // Assigning source_ ends the use of ranges taken from the text before it, so each new source
  // needs a new range. The context's start is moved first because lines and columns are counted
  // from it.
  SourceRange use(std::string source, const std::string& part) {
    source_ = std::move(source);
    tir::compiler::get_ctx().text_begin = SourcePosition(source_.cbegin());
    return range_of(part);
  }

  // Indexing adds an empty list when the file has no reports yet, so "no report" reads as an empty
  // vector. After this call sinks() itself is no longer empty.
  const std::vector<DiagnosticsInfo>& reports() { return results::sinks()["a.vex"]; }

  std::string source_;
  std::shared_ptr<Blackboard> board_;
};

TEST_F(ParserActions, UnknownPosInBracketsListsEveryTagSorted) {
  EXPECT_TRUE(action::is_valid_pos_iter(use("x\n[Adj]", "Adj")));
  EXPECT_TRUE(reports().empty());
  EXPECT_FALSE(action::is_valid_pos_iter(use("x\n[Nnn]", "Nnn")));
  ASSERT_EQ(reports().size(), 1U);
  const auto& report = reports()[0];
  EXPECT_EQ(report.type, DiagnosticsInfo::error);
  EXPECT_EQ(report.line, 2);
  EXPECT_EQ(report.column, 0);
  // Searching backwards from position 0 can match only at the start, which makes this a test for a
  // prefix. The range held just the name; the brackets in the message are added by the check.
  EXPECT_EQ(report.message.rfind("Invalid POS : [Nnn] List of valid POS's:[Adj,Adj-Attr,", 0), 0U)
      << report.message;
  // Each tag is followed by a comma, the last one too.
  EXPECT_EQ(report.message.substr(report.message.size() - 2), ",]");
  EXPECT_FALSE(action::is_valid_pos("Nnn"));
}

TEST_F(ParserActions, StrictModeRefusesOnlyAnUpperCaseFirstByte) {
  struct Case {
    const char* name;
    bool strict;
    bool valid;
  } cases[] = {{"Foo", true, false}, {"foo", true, true},  {"_x", true, true},
               {"1x", true, true},   {"Foo", false, true}, {"", true, true}};
  for (const auto& c : cases) {
    // Strictness is read from the Blackboard at the time of the check, so switching it between
    // cases takes effect at once.
    board_->set_strict(c.strict);
    EXPECT_EQ(action::is_valid_property(c.name), c.valid) << c.name << " " << c.strict;
  }
}

TEST_F(ParserActions, RepetitionCounts) {
  // The first two stand for the returned bool, the third for a ParseException.
  enum Outcome { pass, fail, ends_parse };
  // The two forms have different lower limits: length(0) passes alone but length(0,3) ends the
  // parse, since a left side with a range must be above 0, while {0,2} passes because a closure
  // only needs 0 or more. They also differ on a bad shape: length() is reported and returns false,
  // {} is reported and returns true.
  struct Case {
    const char* text;
    bool length;
    Outcome outcome;
    const char* message;  // the one report, or null for none
  } cases[] = {
      {"length(0)", true, pass, nullptr},
      {"length(3,)", true, pass, nullptr},
      {"length(2,8)", true, pass, nullptr},
      {"length(0,3)", true, ends_parse, "Invalid closure value: left must be > 0. [length(0,3)]"},
      {"length(5,2)", true, ends_parse,
       "Invalid closure value: left is bigger than the right value. [length(5,2)]"},
      {"length()", true, fail, "Invalid iterator type or range."},
      {"length(1,2,3)", true, fail, "Invalid iterator type or range."},
      {"{0,2}", false, pass, nullptr},
      {"{2}", false, pass, nullptr},
      {"+", false, pass, nullptr},
      {"*", false, pass, nullptr},
      {"?", false, pass, nullptr},
      {"{3,2}", false, ends_parse,
       "Invalid closure value: left is bigger than the right value. [{3,2}]"},
      {"{-1,2}", false, ends_parse, "Invalid closure value: left must be >= 0. [{-1,2}]"},
      // A bad shape is reported but the group closure still matches.
      {"{}", false, pass, "Invalid iterator type or range."},
      // Counts that are no 32-bit integer are errors at the count, not escaping exceptions.
      {"{99999999999}", false, ends_parse,
       "Invalid closure value: not a 32-bit integer. [{99999999999}]"},
      {"{1,99999999999}", false, ends_parse,
       "Invalid closure value: not a 32-bit integer. [{1,99999999999}]"},
      {"length(x)", true, ends_parse, "Invalid closure value: not a 32-bit integer. [length(x)]"},
  };
  for (const auto& c : cases) {
    results::sinks().clear();
    const auto range = use(std::string("a\n\n  ") + c.text + " ", c.text);
    Outcome got = pass;
    try {
      const bool ok = c.length ? action::check_length_closure_value_location(range)
                               : action::check_closure_value_location(range);
      got = ok ? pass : fail;
    } catch (const ParseException&) {
      // Caught apart from ParseException so that a number conversion that fails inside the check
      // is named as such and the remaining cases still run.
      got = ends_parse;
    } catch (const boost::bad_lexical_cast&) {
      ADD_FAILURE() << c.text << ": conversion error left the check";
      continue;
    }
    EXPECT_EQ(got, c.outcome) << c.text;
    if (c.message == nullptr) {
      EXPECT_TRUE(reports().empty()) << c.text;
      continue;
    }
    ASSERT_EQ(reports().size(), 1U) << c.text;
    EXPECT_EQ(reports()[0].message, c.message);
    EXPECT_EQ(reports()[0].type, DiagnosticsInfo::error);
    EXPECT_EQ(reports()[0].line, 3) << c.text;
    EXPECT_EQ(reports()[0].column, 0);
  }
}

// The argument is taken by reference: blanks, tabs, carriage returns and line feeds at both ends
// are removed from the caller's string, and the same text is returned.
TEST_F(ParserActions, ClosureTextIsTrimmedInPlace) {
  std::string closure = " \t{1,2}\r\n";
  EXPECT_EQ(action::check_closure_value(closure), "{1,2}");
  EXPECT_EQ(closure, "{1,2}");
}

TEST_F(ParserActions, HexDigitsGiveTheUtf8OfTheirCodePoint) {
  // The code point E9 needs two bytes in UTF-8: its upper bits 00011 go into C3 and its lower six,
  // 101001, into A9.
  EXPECT_EQ(action::hex_to_string("00e9"), "\xC3\xA9");
  EXPECT_EQ(action::hex_to_string("0041"), "A");
  // A surrogate is no character: the escape stays for the entry's clean-up to report.
  EXPECT_EQ(action::hex_to_string("d800"), "\\ud800");
  // D800 and DFFF are the two ends of the surrogate range. The escape is put back with the digits
  // as they were written, upper case included.
  EXPECT_EQ(action::hex_to_string("DFFF"), "\\uDFFF");
}

TEST_F(ParserActions, CharacterClasses) {
  const std::string property_list =
      "\nalnum,alpha,digit,lower,title,upper,xdigit, or range ex: 'range(a-zA-Z0123)'";
  struct Case {
    const char* text;
    const char* value;
    const char* message;  // null for no report
  } cases[] = {
      {"[:alpha:]", "[:alpha:]", nullptr},
      {"[:xdigit:]", "[:xdigit:]", nullptr},
      {"[:range(a-z):]", "[:#a-z#:]", nullptr},
      {"[:range(\\.a):]", "[:#\\.a#:]", nullptr},
      {"[:range(\\u00e9):]", "[:#\xC3\xA9#:]", nullptr},
      {"[:range(\\q):]", "[:none:]",
       "Invalid character class format.Invalid escaped character [0x71(q)]"},
      {"[:range(:range(x)):]", "[:none:]",
       "Deprecated character class format, use square bracket, ex [A-Za-z#]"},
      {"[:foo:]", "[:none:]", "Invalid character property[:foo:]"},
      {"[::]", "[:none:]", "Invalid character property[::]"},
  };
  for (const auto& c : cases) {
    results::sinks().clear();
    EXPECT_EQ(action::check_character_class(c.text), c.value) << c.text;
    if (c.message == nullptr) {
      EXPECT_TRUE(reports().empty()) << c.text;
      continue;
    }
    ASSERT_EQ(reports().size(), 1U) << c.text;
    std::string expected = c.message;
    if (expected.rfind("Invalid character property", 0) == 0) expected += property_list;
    EXPECT_EQ(reports()[0].message, expected);
    EXPECT_EQ(reports()[0].line, 0);
    EXPECT_EQ(reports()[0].column, 0);
  }
}

// Cut short, or naming no character (a surrogate, a value above 10FFFF).
TEST_F(ParserActions, UnreadableEscapeInARangeBodyRejectsTheClass) {
  // In a class such an escape costs only the class, which turns into "[:none:]"; the same escape
  // in an entry ends the parse.
  for (const char* text :
       {"[:range(\\u00g1):]", "[:range(a\\x):]", "[:range(\\U0001):]", "[:range(\\UFFFFFFFF):]",
        "[:range(\\ud800):]", "[:range(a-\\U00110000):]"}) {
    results::sinks().clear();
    std::string value;
    // If the call threw, value would stay empty and the loop would go on, so each text is judged
    // separately.
    EXPECT_NO_THROW(value = action::check_character_class(text)) << text;
    EXPECT_EQ(value, "[:none:]") << text;
    ASSERT_EQ(reports().size(), 1U) << text;
    EXPECT_EQ(
        reports()[0].message.rfind("Invalid character class format.Invalid unicode escape", 0), 0U)
        << reports()[0].message;
  }
}

// The backslash stands right before the parenthesis that closes the range. It does not escape that
// parenthesis: the body is cut out first, and the backslash is then its last byte with nothing
// after it.
TEST_F(ParserActions, BackslashEndingARangeBodyRejectsTheClass) {
  for (const char* text : {"[:range(a\\):]", "[:range(\\):]"}) {
    results::sinks().clear();
    std::string value;
    EXPECT_NO_THROW(value = action::check_character_class(text)) << text;
    EXPECT_EQ(value, "[:none:]") << text;
    ASSERT_EQ(reports().size(), 1U) << text;
    EXPECT_EQ(reports()[0].message,
              "Invalid character class format.Invalid escape sequence, the range ends with a "
              "backslash");
  }
}

TEST_F(ParserActions, RuleEntryDropsUnknownEscapesWithAWarningAtItsColumn) {
  const std::string source = "rule r {\n\t\"a\\qb\" \"a\\.b\" }";
  const auto range = use(source, "a\\qb");
  // The outer blanks are trimmed, and of the unknown escape only the backslash goes: "a\qb"
  // becomes "aqb".
  std::string value = " a\\qb ";
  EXPECT_TRUE(action::cleanup_location_token_entry(range, value));
  EXPECT_EQ(value, "aqb");
  ASSERT_EQ(reports().size(), 1U);
  EXPECT_EQ(reports()[0].type, DiagnosticsInfo::warning);
  EXPECT_EQ(reports()[0].id, 64U);
  EXPECT_EQ(reports()[0].line, 2);
  EXPECT_EQ(reports()[0].column, 6);  // the tab reaches column 5, the quote stands there
  EXPECT_EQ(reports()[0].message, "Invalid escaped character [0x71(q)] in 'a\\qb'");

  results::sinks().clear();
  // A known escape keeps its backslash and causes no report, so the text comes back unchanged.
  value = "a\\.b";
  EXPECT_TRUE(action::cleanup_location_token_entry(range_of("a\\.b"), value));
  EXPECT_EQ(value, "a\\.b");
  EXPECT_TRUE(reports().empty());

  value = "a\\\"b\\=";
  // The text that is cleaned is the one in value; the range is there to place a report, and as
  // none is expected here, that of another entry will do.
  EXPECT_TRUE(action::cleanup_location_token_entry(range_of("a\\.b"), value));
  EXPECT_EQ(value, "a\\\"b\\=");
  EXPECT_TRUE(reports().empty());
}

// The equals sign is not among the canonical escapes, so "\=" loses its backslash with a warning,
// while "\'" stays. A token entry keeps "\=".
TEST_F(ParserActions, CanonicalTextKeepsQuotesButNotEquals) {
  const auto range = use("x\ny: a\\'b\\=c", "a\\'b\\=c");
  std::string value = "a\\'b\\=c";
  EXPECT_TRUE(action::cleanup_location_lexicon_entry(range, value));
  EXPECT_EQ(value, "a\\'b=c");
  ASSERT_EQ(reports().size(), 1U);
  EXPECT_EQ(reports()[0].id, 64U);
  EXPECT_EQ(reports()[0].line, 2);
  EXPECT_EQ(reports()[0].column, 0);
}

// A numeric escape cut short, or naming no character (a surrogate, a value above 10FFFF), in any
// entry is an error where the entry stands, and ends the parse, instead of an exception from the
// decoder leaving the parse.
TEST_F(ParserActions, UnreadableEscapeInAnEntryIsReportedAndEndsTheParse) {
  const std::string source =
      "a\n  \"C:\\Users\" \"\\x\" \"\\u00g1\" \"\\UFFFFFFFF\" \"\\ud800\" \"\\U0000DFFF\" "
      "\"\\U00110000\" \"\\U7FFFFFFF\"";
  // "C:\Users" fails because "\U" opens a numeric escape and the "s" after it is no hex digit.
  for (const std::string entry : {"C:\\Users", "\\x", "\\u00g1", "\\UFFFFFFFF", "\\ud800",
                                  "\\U0000DFFF", "\\U00110000", "\\U7FFFFFFF"}) {
    // The same text goes through the three entry checks in turn, which must agree on everything
    // but the column.
    for (int which = 0; which < 3; ++which) {
      results::sinks().clear();
      // use() assigns the source again in every round, so the range is taken anew as well.
      const auto range = use(source, entry);
      std::string value = entry;
      EXPECT_THROW(
          {
            if (which == 0) action::cleanup_location_token_entry(range, value);
            if (which == 1) action::cleanup_location_lexicon_entry(range, value);
            if (which == 2) action::check_lexicon_entry(range, value);
          },
          ParseException)
          << entry << " " << which;
      ASSERT_EQ(reports().size(), 1U) << entry << " " << which;
      const auto& report = reports()[0];
      EXPECT_EQ(report.type, DiagnosticsInfo::error);
      EXPECT_EQ(report.line, 2);
      EXPECT_EQ(report.column, which == 0 ? static_cast<int>(source.find(entry) - 1) : 0);
      EXPECT_EQ(report.message.rfind("Invalid unicode escape sequence.", 0), 0U) << report.message;
      EXPECT_NE(report.message.find(" in '" + entry + "'"), std::string::npos) << report.message;
    }
  }
}

// An entry that ends the source can end with a backslash that escapes nothing: the same error,
// not the decoder's exception.
TEST_F(ParserActions, BackslashEndingAnEntryIsReportedAndEndsTheParse) {
  // The backslash is the last byte of the whole source, so there is no byte after it that the
  // decoder could read as the escaped one.
  const std::string source = "a\n  ab\\";
  const std::string entry = "ab\\";
  for (int which = 0; which < 3; ++which) {
    results::sinks().clear();
    const auto range = use(source, entry);
    std::string value = entry;
    EXPECT_THROW(
        {
          if (which == 0) action::cleanup_location_token_entry(range, value);
          if (which == 1) action::cleanup_location_lexicon_entry(range, value);
          if (which == 2) action::check_lexicon_entry(range, value);
        },
        ParseException)
        << which;
    ASSERT_EQ(reports().size(), 1U) << which;
    EXPECT_EQ(reports()[0].type, DiagnosticsInfo::error);
    EXPECT_EQ(reports()[0].line, 2);
    EXPECT_EQ(reports()[0].message,
              "Invalid escape sequence, the text ends with a backslash in 'ab\\'");
  }
}

TEST_F(ParserActions, LexiconEntryIsCleanedRewrittenAndCheckedForLineBreaks) {
  const auto range = use("x\n\nab", "ab");
  // Three steps show in one value: the outer blanks are trimmed, "\." is kept as a known escape,
  // and "<>" is rewritten to "(.)+".
  std::string value = " a\\.b <> ";
  EXPECT_TRUE(action::check_lexicon_entry(range, value));
  EXPECT_EQ(value, "a\\.b (.)+");
  EXPECT_TRUE(reports().empty());

  // Raw entries are cleaned but keep their marks.
  board_->raw_lexicon_entries = true;
  value = " a\\.b <> ";
  EXPECT_TRUE(action::check_lexicon_entry(range, value));
  EXPECT_EQ(value, "a\\.b <>");
  // Switched back because the next step expects "<>" to be rewritten again.
  board_->raw_lexicon_entries = false;

  // A dropped escape is warned (never filtered) and the entry is still rewritten.
  board_->diagnostics.warning_mask = 0;
  value = "a\\qb <>";
  EXPECT_TRUE(action::check_lexicon_entry(range, value));
  EXPECT_EQ(value, "aqb (.)+");
  ASSERT_EQ(reports().size(), 1U);
  EXPECT_EQ(reports()[0].type, DiagnosticsInfo::warning);
  // Warnings without an id pass even an empty mask. The token and canonical clean-ups report the
  // same kind of escape under id 64, which is subject to the mask.
  EXPECT_EQ(reports()[0].id, 0U);
  EXPECT_EQ(reports()[0].line, 3);
  EXPECT_EQ(reports()[0].message, "Invalid escaped character [0x71(q)] in 'a\\qb <>'");

  // An empty range changes nothing.
  value = "a\\qb";
  // Begin and end are the same, so the check returns true before any clean-up and even the unknown
  // escape keeps its backslash.
  const SourceRange empty(range.begin(), range.begin());
  EXPECT_TRUE(action::check_lexicon_entry(empty, value));
  EXPECT_EQ(value, "a\\qb");
}

TEST_F(ParserActions, LineFeedsAndTabsInsideALexiconEntryAreReportedOneByOne) {
  const auto range = use("x\nab", "ab");
  // Two line feeds give two errors and, further down, two tabs give two warnings. The sinks are
  // not cleared in between, so the four reports stand in that order.
  std::string value = "a\nb\nc";
  action::check_lexicon_entry(range, value);
  value = "a\tb\tc";
  action::check_lexicon_entry(range, value);
  ASSERT_EQ(reports().size(), 4U);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(reports()[i].type, i < 2 ? DiagnosticsInfo::error : DiagnosticsInfo::warning);
    EXPECT_EQ(reports()[i].line, 2);
    EXPECT_EQ(reports()[i].column, 0);
  }
  EXPECT_EQ(reports()[0].message, "Lexicon entry has carriage returns, did you forgot the ','? ");
  EXPECT_EQ(reports()[2].message,
            "Lexicon entry has some tabs in the entry, replace them with spaces.");
}

TEST_F(ParserActions, CheckPosGivesTheNameOrAnErrorWithTheTags) {
  EXPECT_EQ(action::check_pos("Adj"), "Adj");
  // Asks the sinks directly, because reports() would itself add an empty entry for the file.
  EXPECT_TRUE(results::sinks().empty());
  // An unknown name gives an empty string, so the caller can tell failure from the result alone.
  // No position is passed in, and the report has line -1.
  EXPECT_EQ(action::check_pos("Nnn"), "");
  ASSERT_EQ(reports().size(), 1U);
  EXPECT_EQ(reports()[0].line, -1);
  EXPECT_EQ(reports()[0].message.rfind("Invalid POS : Nnn\nlist of valid POS's\n  ", 0), 0U);
  EXPECT_NE(reports()[0].message.find("  Adj\n"), std::string::npos);
}

// The sizes are fixed here too, so adding an escape to a set, or dropping one, has to be matched
// in this test. The equals sign is what a token entry may escape and canonical text may not.
TEST_F(ParserActions, EscapeSets) {
  EXPECT_EQ(action::entry_escapes().size(), 15U);
  EXPECT_EQ(action::token_entry_escapes().size(), 18U);
  EXPECT_EQ(action::canonical_escapes().size(), 17U);
  EXPECT_EQ(action::token_entry_escapes().count('='), 1U);
  EXPECT_EQ(action::canonical_escapes().count('='), 0U);
  EXPECT_EQ(action::canonical_escapes().count('"'), 1U);
}

}  // namespace

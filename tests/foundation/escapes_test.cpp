/*
 * Exercises backslash escapes at two levels: a parser that takes one step and returns one code
 * point, and a decoder that turns a whole range into UTF-8 text. A set of characters decides which
 * escapes are kept with their backslash; others lose it and are reported. Reports go into an
 * ErrorCode record, or to standard error when none is given, while incomplete escapes and broken
 * UTF-8 throw. The parser moves the caller's position, so repeated calls walk through the text.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/utf8.h"
#include "tests/support/capture.h"

namespace {

namespace unicode = tir::string::unicode;
using unicode::ErrorCode;

// The sets are nested, each adding to the one before: 15 characters, then 17 with both quotes,
// then 18 with the equals sign. The size checks also catch a repeated character in the expected
// list, which a std::set would silently merge.
TEST(EscapeSets, HoldTheDocumentedCharacters) {
  EXPECT_TRUE(unicode::no_escapes().empty());
  const std::set<char> meta{'.', '*', '\\', '+', '?', ':', '(', ')',
                            '[', ']', '{',  '}', ',', '|', '$'};
  EXPECT_EQ(unicode::meta_escapes(), meta);
  std::set<char> quote = meta;
  quote.insert({'\'', '"'});
  EXPECT_EQ(unicode::meta_quote_escapes(), quote);
  std::set<char> equal = quote;
  equal.insert('=');
  EXPECT_EQ(unicode::meta_quote_equal_escapes(), equal);
  EXPECT_EQ(unicode::meta_escapes().size(), 15u);
  EXPECT_EQ(unicode::meta_quote_escapes().size(), 17u);
  EXPECT_EQ(unicode::meta_quote_equal_escapes().size(), 18u);
}

// One step of the parser: the input, the code point it returns, and how many bytes the position
// moves. The byte count differs from the character count for non-ASCII text: a backslash before
// U+00E9 consumes 1 + 2 = 3 bytes.
struct ParseCase {
  std::string text;
  unsigned cp;
  size_t consumed;
  std::string message;  // recorded in the report; empty: nothing reported
};

TEST(EscapeParsing, OneStepOverEveryPositionType) {
  // A kept escape consumes only its backslash, so the next step meets the kept character. A
  // rejected one consumes both and returns the bare character. The report adds the character in
  // parentheses for ASCII except 0x7F, even for NUL, which is why that expected message carries
  // its length of 34.
  const std::vector<ParseCase> cases = {
      {"a", 'a', 1, ""},
      {"\xC3\xA9z", 0xE9, 2, ""},
      {"\\u00e9rest", 0xE9, 6, ""},
      {"\\u00E9", 0xE9, 6, ""},
      {"\\x41", 0x41, 4, ""},
      {"\\U0001F600", 0x1F600, 10, ""},
      // Numeric escapes are not checked: surrogates and values above U+10FFFF pass.
      {"\\ud800", 0xD800, 6, ""},
      {"\\U00110000", 0x110000, 10, ""},
      // Kept escape: the backslash is returned and the position stays on the kept character.
      {"\\.b", '\\', 1, ""},
      {"\\\\", '\\', 1, ""},
      {"\\q", 'q', 2, "Invalid escaped character [0x71(q)]"},
      {"\\n", 'n', 2, "Invalid escaped character [0x6e(n)]"},
      {"\\\xC3\xA9", 0xE9, 3, "Invalid escaped character [0xe9]"},
      {"\\~", '~', 2, "Invalid escaped character [0x7e(~)]"},
      {std::string("\\\0", 2), 0, 2, std::string("Invalid escaped character [0x0(\0)]", 34)},
      {"\\\x7F", 0x7F, 2, "Invalid escaped character [0x7f]"},
      // A non-ASCII character whose low byte is a member (U+012E ends in 0x2E '.') is no member.
      {"\\\xC4\xAE", 0x12E, 3, "Invalid escaped character [0x12e]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each call gets its own record because messages accumulate; sharing one would make the later
    // comparisons see earlier text.
    ErrorCode report;
    const char* pos = c.text.data();
    EXPECT_EQ(unicode::next_parse_error_code(pos, c.text.data() + c.text.size(),
                                             unicode::meta_escapes(), &report),
              c.cp);
    EXPECT_EQ(static_cast<size_t>(pos - c.text.data()), c.consumed);
    EXPECT_EQ(report.code, c.message.empty() ? 0 : 1);
    EXPECT_EQ(report.message, c.message);

    // The row is const, so a mutable iterator needs a copy. Pointer, iterator and const_iterator
    // must agree on both the code point and the distance moved.
    std::string mutable_text = c.text;
    std::string::iterator it = mutable_text.begin();
    ErrorCode report2;
    EXPECT_EQ(
        unicode::next_parse_error_code(it, mutable_text.end(), unicode::meta_escapes(), &report2),
        c.cp);
    EXPECT_EQ(static_cast<size_t>(it - mutable_text.begin()), c.consumed);

    std::string::const_iterator cit = c.text.cbegin();
    ErrorCode report3;
    EXPECT_EQ(
        unicode::next_parse_error_code_tpl(cit, c.text.cend(), unicode::meta_escapes(), &report3),
        c.cp);
    EXPECT_EQ(static_cast<size_t>(cit - c.text.cbegin()), c.consumed);
    EXPECT_EQ(report3.message, c.message);
  }
}

// Two bad escapes followed by plain text: "q" and "z" are each reported, then "o" and "k" pass
// without clearing anything. The code stays 1 rather than counting problems, and the messages are
// joined with no separator.
TEST(EscapeParsing, ReportRecordCollectsAndIsNeverReset) {
  const std::string text = "\\q\\zok";
  ErrorCode report;
  const char* pos = text.data();
  const char* end = pos + text.size();
  std::string got;
  while (pos != end) {
    // Narrowing to char is lossless here because the text yields only ASCII code points.
    got +=
        static_cast<char>(unicode::next_parse_error_code(pos, end, unicode::no_escapes(), &report));
  }
  EXPECT_EQ(got, "qzok");
  EXPECT_EQ(report.code, 1);
  EXPECT_EQ(report.message,
            "Invalid escaped character [0x71(q)]Invalid escaped character [0x7a(z)]");
}

TEST(EscapeParsing, WithoutReportProblemsGoToStandardError) {
  const std::string text = "\\q";
  {
    // Each block has its own capture, so the expected text covers just the call inside it. The
    // message arrives without a trailing newline.
    tir::testing::CaptureStderr err;
    const char* pos = text.data();
    EXPECT_EQ(
        unicode::next_parse_error_code(pos, pos + text.size(), unicode::no_escapes(), nullptr),
        'q');
    EXPECT_EQ(err.finish(), "Invalid escaped character [0x71(q)]");
  }
  {
    tir::testing::CaptureStderr err;
    std::string::const_iterator pos = text.begin();
    // next_parse takes no record and writes the same message as a null report does.
    EXPECT_EQ(unicode::next_parse(pos, text.end(), unicode::no_escapes()), 'q');
    EXPECT_EQ(err.finish(), "Invalid escaped character [0x71(q)]");
  }
  {
    tir::testing::CaptureStderr err;
    // A valid numeric escape must leave standard error empty.
    const std::string clean = "\\u0041";
    const char* pos = clean.data();
    EXPECT_EQ(unicode::next_parse(pos, pos + clean.size(), unicode::no_escapes()), 'A');
    EXPECT_EQ(err.finish(), "");
  }
}

TEST(EscapeParsing, CutShortAndOverflowingNumericEscapesThrow) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A digit count that is too low and a non-hex digit give the same message, whichever digit is
  // wrong. The expected text really contains two backslashes before the letter, and nothing
  // follows "context:".
  const std::vector<Case> cases = {
      {"\\u00e", "Invalid unicode escape sequence. \\\\u requires 4 digits\n context:"},
      {"\\u00g9", "Invalid unicode escape sequence. \\\\u requires 4 digits\n context:"},
      {"\\u", "Invalid unicode escape sequence. \\\\u requires 4 digits\n context:"},
      {"\\x4", "Invalid unicode escape sequence. \\\\x requires 2 digits\n context:"},
      {"\\xg1", "Invalid unicode escape sequence. \\\\x requires 2 digits\n context:"},
      {"\\U0001F60", "Invalid unicode escape sequence. \\\\U requires 8 digits\n context:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorCode report;
    const char* pos = c.text.data();
    try {
      // The end is computed before the call begins, so it is still based on the starting position
      // even though the parser advances pos.
      unicode::next_parse_error_code(pos, pos + c.text.size(), unicode::meta_escapes(), &report);
      ADD_FAILURE() << "no exception";
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(report.code, 0) << "cut-short escapes are thrown, not recorded";
  }

  // The digits are well formed, but 0xFFFFFFFF is 4294967295, beyond the int limit of 2147483647,
  // so the conversion throws instead of the digit check. U+110000 above fits an int and passes.
  // The exact text "stoi" is what libstdc++ puts in the exception.
  const std::string overflow = "\\UFFFFFFFF";
  const char* pos = overflow.data();
  try {
    unicode::next_parse(pos, pos + overflow.size(), unicode::no_escapes());
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi");
  }

  const std::string lone_backslash = "a\\";
  // Starting at the second byte leaves a range holding just the backslash, with no character to
  // read after it.
  const char* lpos = lone_backslash.data() + 1;
  EXPECT_THROW(unicode::next_parse(lpos, lone_backslash.data() + 2, unicode::meta_escapes()),
               utf8::not_enough_room);
  // 0xC3 opens a two-byte sequence, so the range ends in the middle of the escaped character.
  const std::string bad_utf8 = "\\\xC3";
  const char* bpos = bad_utf8.data();
  EXPECT_THROW(unicode::next_parse(bpos, bpos + bad_utf8.size(), unicode::meta_escapes()),
               utf8::not_enough_room);
}

// A complete decode: the escaped input, the UTF-8 result, and the joined reports, empty when the
// input raises none.
struct DecodeCase {
  std::string text;
  std::string expected;
  std::string message;
};

TEST(EscapeDecoding, WholeRangeWithMetaEscapes) {
  const std::vector<DecodeCase> cases = {
      {"", "", ""},
      {"plain caf\xC3\xA9", "plain caf\xC3\xA9", ""},
      {"a\\.b", "a\\.b", ""},
      {"\\\\", "\\\\", ""},
      {"\\\\.", "\\\\.", ""},
      {"x\\(y\\)", "x\\(y\\)", ""},
      {"a\\qb", "aqb", "Invalid escaped character [0x71(q)]"},
      {"\\u00e9t\\x41", "\xC3\xA9tA", ""},
      {"\\U0001F600", "\xF0\x9F\x98\x80", ""},
      // A numeric escape that yields the backslash protects the next character.
      {"\\u005cn", "\\n", ""},
      {"\\u005c\\", "\\\\", ""},
      // Quote and equals signs are kept only by the wider sets.
      {"\\'\\=", "'=", "Invalid escaped character [0x27(')]Invalid escaped character [0x3d(=)]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorCode report;
    EXPECT_EQ(unicode::detail::decode(c.text.data(), c.text.data() + c.text.size(),
                                      unicode::meta_escapes(), &report),
              c.expected);
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(report.code, c.message.empty() ? 0 : 1);
  }
}

TEST(EscapeDecoding, SetDecidesWhatIsKept) {
  struct Case {
    // Pointers avoid copying the sets; their addresses can be taken because the accessors return
    // references.
    const std::set<char>* set;
    std::string expected;
  };
  // Three escapes, one for each step between the sets: the dot is kept from the meta set on, the
  // quote from the next, and the equals sign only by the widest.
  const std::string text = "\\.\\'\\=";
  const std::vector<Case> cases = {
      {&unicode::no_escapes(), ".'="},
      {&unicode::meta_escapes(), "\\.'="},
      {&unicode::meta_quote_escapes(), "\\.\\'="},
      {&unicode::meta_quote_equal_escapes(), "\\.\\'\\="},
  };
  for (const auto& c : cases) {
    // Dropped escapes are reported too, so a record is passed to keep them off standard error.
    ErrorCode report;
    EXPECT_EQ(unicode::detail::decode(text.data(), text.data() + text.size(), *c.set, &report),
              c.expected);
  }
  // With no escapes an escaped backslash is reported and yields one backslash, which then
  // protects the character after it.
  ErrorCode report;
  const std::string doubled = "\\\\n";
  EXPECT_EQ(unicode::detail::decode(doubled.data(), doubled.data() + doubled.size(),
                                    unicode::no_escapes(), &report),
            "\\n");
  EXPECT_EQ(report.message, "Invalid escaped character [0x5c(\\)]");
}

TEST(EscapeDecoding, FailuresPropagate) {
  ErrorCode report;
  // The parser accepts a lone surrogate, but it has no valid UTF-8 form, so the failure appears
  // when the decoder encodes it.
  const std::string surrogate = "\\ud800";
  EXPECT_THROW(unicode::detail::decode(surrogate.data(), surrogate.data() + surrogate.size(),
                                       unicode::meta_escapes(), &report),
               utf8::invalid_code_point);
  const std::string trailing = "ab\\";
  EXPECT_THROW(unicode::detail::decode(trailing.data(), trailing.data() + trailing.size(),
                                       unicode::meta_escapes(), &report),
               utf8::not_enough_room);
  // Six valid characters still fail: they decode to a backslash, and a backslash needs a character
  // after it to protect.
  const std::string backslash_last = "\\u005c";
  EXPECT_THROW(
      unicode::detail::decode(backslash_last.data(), backslash_last.data() + backslash_last.size(),
                              unicode::meta_escapes(), &report),
      utf8::not_enough_room);
  // The leading "x" is already decoded when the short escape throws, so the caller gets an
  // exception and no partial text.
  const std::string cut = "x\\u12";
  EXPECT_THROW(unicode::detail::decode(cut.data(), cut.data() + cut.size(), unicode::meta_escapes(),
                                       &report),
               tir::Exception);
}

}  // namespace

/*
 * Tests whether a code point belongs to a class written as text, either a named class such as
 * ":upper:" or a list such as ":#a-c#:". Most tests go through check_character_class, which
 * remembers parsed classes, so the tables ask every question twice; the last two use a parsed
 * CharacterClass directly. Malformed lists fall into three groups with different outcomes: bad
 * escapes are logged, cut-short escapes throw, and undecodable bytes silently end the list.
 */
#include "foundation/character_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/log_capture.h"

namespace {

using tir::string::check_character_class;

struct Case {
  std::string text;
  std::vector<unsigned> yes;
  std::vector<unsigned> no;
};

void check_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Twice: the second round reads the class as remembered from the first.
    for (int round = 0; round < 2; ++round) {
      // The cast turns values such as 0x80000000 into negative ints, which the class must compare
      // as unsigned again.
      for (unsigned cp : c.yes) {
        EXPECT_TRUE(check_character_class(static_cast<int>(cp), c.text))
            << c.text << " U+" << std::hex << cp;
      }
      for (unsigned cp : c.no) {
        EXPECT_FALSE(check_character_class(static_cast<int>(cp), c.text))
            << c.text << " U+" << std::hex << cp;
      }
    }
  }
}

// The samples sit on the borders of each class: U+01C5 is a titlecase letter and so not upper,
// U+0663 is a decimal digit outside ASCII, and U+00BD is a fraction, not a digit.
TEST(CharacterClass, NamedClassesUseIcu) {
  check_table({
      {":upper:", {'A', 0xC9, 0x391}, {'a', '1', 0x1C5}},
      {":lower:", {'a', 0xE9, 0x3B1}, {'A', '1'}},
      {":digit:", {'0', 0x663}, {'a', 0xBD}},
      {":xdigit:", {'0', 'a', 'F', 0xFF21}, {'g', 'G'}},
      {":alnum:", {'a', '0', 0xE9}, {'_', ' '}},
      {":alpha:", {'a', 0xE9, 0x4E2D}, {'0', '_'}},
      {":punct:", {'.', ',', 0x201C, '_'}, {'a', ' '}},
      {":title:", {0x1C5}, {'A', 'a'}},
      // Names match exactly; everything else is false.
      {":Upper:", {}, {'A', 'a'}},
      {":none:", {}, {'A', 'a', 0}},
      {":ab:", {}, {'a', 'b'}},
      {"upper", {}, {'A'}},
      {":upper", {}, {'A'}},
      {"upper:", {}, {'A'}},
      {"", {}, {'A'}},
  });
}

// Items are single code points, escapes and inclusive ranges. A '-' in first place is an ordinary
// item, otherwise it joins its neighbours: "a--" is a range from 0x61 down to 0x2D, which is empty
// like "z-a".
TEST(CharacterClass, ListedClasses) {
  check_table({
      {":#a-c#:", {'a', 'b', 'c'}, {'d', '`', 'A'}},
      {":#a#:", {'a'}, {'b', '#', ':'}},
      {":#a-#:", {}, {'a', '-', 'b'}},
      {":#a-z_#:", {'a', 'm', 'z', '_'}, {'A', '-', '#'}},
      {":#_a-z#:", {'a', '_'}, {'A'}},
      // A dangling "-" at the end holds nothing, not even the code point before it.
      {":#ab-#:", {'a'}, {'b', '-'}},
      {":#-a#:", {'-', 'a'}, {'b'}},
      {":#a--#:", {}, {'a', '-'}},
      {":#\xC3\xA0-\xC3\xBF#:", {0xE0, 0xEF, 0xFF}, {0xDF, 0x100, 'a'}},
      {":#\\u00e0-\\u00ff#:", {0xE0, 0xFF}, {0xDF, 0x100}},
      {":#\\x41\\U0001F600#:", {'A', 0x1F600}, {'B', 0x1F601}},
      // Ranges compare as unsigned values.
      {":#\\u0000-\\U7FFFFFFF#:", {0, 'a', 0x10FFFF}, {0x80000000u}},
      {":#z-a#:", {}, {'a', 'm', 'z'}},
      // The byte before the closing ":" is taken as the closing "#" and never read.
      {":#abX:", {'a', 'b'}, {'X'}},
  });
}

TEST(CharacterClass, NegativeCodePointsCompareUnsigned) {
  // -1 is 0xFFFFFFFF, above every range a list can name.
  EXPECT_FALSE(check_character_class(-1, ":#\\x00-\\U7FFFFFFF#:"));
  // This is the upper end of the range itself, so the end is inclusive.
  EXPECT_TRUE(check_character_class(0x7FFFFFFF, ":#\\x00-\\U7FFFFFFF#:"));
}

TEST(CharacterClass, BadEscapesAreReportedAndUsedAsPlainCharacters) {
  const std::string text = ":#\\qr#:";
  tir::testing::CaptureStderr err;
  tir::testing::CapturedLog log;
  // Three lookups must yield one message, because the escape is reported when the list is parsed
  // and not at each lookup. The backslash itself is no member.
  EXPECT_TRUE(check_character_class('q', text));
  EXPECT_TRUE(check_character_class('r', text));
  EXPECT_FALSE(check_character_class('\\', text));
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(log.texts(tir::wlog::error),
            std::vector<std::string>{"Invalid escaped character [0x71(q)]"});
}

TEST(CharacterClass, CutShortEscapesThrowUnlessAnEarlierItemMatches) {
  const std::string text = ":#a\\u00#:";
  // 'a' matches before the broken escape is reached, so this call returns normally. 'b' has to go
  // past it and throws, and the second round shows that the failure is not remembered as an
  // ordinary miss.
  EXPECT_TRUE(check_character_class('a', text));
  for (int round = 0; round < 2; ++round) {
    try {
      check_character_class('b', text);
      ADD_FAILURE() << "no exception";
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Invalid unicode escape sequence. \\\\u requires 4 digits\n context:");
    }
  }
}

// Items before the bad byte stay valid and those after it are lost. The byte is not replaced by
// U+FFFD either, and a range whose end cannot be decoded loses its start as well: ":#a-\xFF#:"
// does not even hold 'a'.
TEST(CharacterClass, UndecodableBytesEndTheListQuietly) {
  tir::testing::CaptureStderr err;
  tir::testing::CapturedLog log;
  check_table({
      {":#\xFF#:", {}, {0xFF, 0xFFFD, 'a', '#'}},
      {":#a\xFFz#:", {'a'}, {'z', 0xFF}},
      {":#\xFFyz#:", {}, {'y', 'z'}},
      // A sequence cut short by the end of the list, and one broken by an ASCII byte.
      {":#a-c\xC3#:", {'a', 'b', 'c'}, {'d', 0xC3}},
      {":#a\xC3(#:", {'a'}, {'(', 0xC3}},
      // The end of a range.
      {":#a-\xFF#:", {}, {'a', 'b'}},
      // A surrogate and an overlong form are not UTF-8 either.
      {":#\xED\xA0\x80z#:", {}, {0xD800, 'z'}},
      {":#x\xC0\xAF#:", {'x'}, {'/'}},
      // A backslash with nothing, or nothing decodable, after it.
      {":#a\\#:", {'a'}, {'\\', '#'}},
      {":#a\\\xFF#:", {'a'}, {'\\', 0xFF}},
  });
  EXPECT_EQ(err.finish(), "");
  EXPECT_TRUE(log.texts().empty());
}

// Reading stops at 0xFF, but the escape before it has already been taken as a plain 'q' and
// logged, once for both lookups.
TEST(CharacterClass, ABadEscapeBeforeUndecodableBytesIsStillReportedOnce) {
  tir::testing::CaptureStderr escape_err;
  tir::testing::CapturedLog log;
  EXPECT_TRUE(check_character_class('q', ":#\\q\xFF#:"));
  EXPECT_FALSE(check_character_class('r', ":#\\q\xFF#:"));
  EXPECT_EQ(escape_err.finish(), "");
  EXPECT_EQ(log.texts(tir::wlog::error),
            std::vector<std::string>{"Invalid escaped character [0x71(q)]"});
}

TEST(CharacterClass, ParsedListKeepsTheItemsBeforeUndecodableBytes) {
  const auto cls = tir::string::CharacterClass::parse_list(":#a-c\xFFx#:");
  for (unsigned cp : {0x61u, 0x63u}) EXPECT_TRUE(cls.contains(cp)) << cp;
  for (unsigned cp : {0x78u, 0xFFu}) EXPECT_FALSE(cls.contains(cp)) << cp;
}

TEST(CharacterClass, ParsedOnceForRepeatedTests) {
  const auto cls = tir::string::CharacterClass::parse_list(":#a-cx\\u00e9#:");
  for (unsigned cp : {0x61u, 0x62u, 0x63u, 0x78u, 0xE9u}) EXPECT_TRUE(cls.contains(cp)) << cp;
  // These values lie just outside the range a-c and just below 'x' and U+00E9.
  for (unsigned cp : {0x64u, 0x77u, 0xE8u}) EXPECT_FALSE(cls.contains(cp)) << cp;
}

}  // namespace

/*
 * Checks where text is cut into sentences at ICU's boundaries and when a line ending in a
 * configured connector is joined to the next one. Table cases go through expect_splits, which
 * builds a SplitDocument from the text and two JSON option strings, splits it and compares the
 * resulting strings. The last test calls the join condition directly on UTF-16 text, so that
 * boundaries can be set by hand instead of being chosen by ICU.
 */
#include "analyzer/icu_sentence_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "tests/support/log_capture.h"
#include "tests/support/split_document.h"

namespace tir {
namespace {

using testing::SplitDocument;
using Sentences = std::vector<std::string>;

struct Case {
  const char* name;
  std::string text;
  Sentences expected;
  // Connectors take effect only from these options: the case "document option ignored" puts the
  // same JSON into document_options and gets no join.
  const char* analyzer_options = "{}";
  const char* document_options = "{}";
};

void expect_splits(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SplitDocument document(c.text, c.analyzer_options, c.document_options);
    document.split_icu();
    EXPECT_EQ(document.sentences(), c.expected);
  }
}

// Blanks between two sentences belong to neither. In the last case the second sentence starts at
// UTF-16 index 12 but at byte 13, because the first letter is one unit and two bytes, so the
// expected strings come out only if indexes are mapped to byte offsets.
TEST(IcuSentenceSplitter, SplitsAtIcuBoundaries) {
  expect_splits({
      {"two sentences", "The cat sat. The dog ran.", {"The cat sat.", "The dog ran."}},
      {"two letters make no sentence", "ab", {}},
      {"two letters and a full stop", "ab.", {"ab."}},
      {"empty text", "", {}},
      {"non-ASCII text maps to bytes",
       "\xC3\x9C"
       "ber alles. \xF0\x9F\x98\x80 Next one.",
       {"\xC3\x9C"
        "ber alles.",
        "\xF0\x9F\x98\x80 Next one."}},
  });
}

// In the case of six lines, four line ends are joined and the fifth stays a boundary, so "Six"
// stands alone. In the last case the connector is the byte pair C3 A9: neither the unit E9 nor the
// unit C3, which equals the first of these bytes, may match.
TEST(IcuSentenceSplitter, JoinsLinesEndingWithAConnector) {
  const char* comma = R"({"multiline": ","})";
  expect_splits({
      {"greeting joined",
       "Dear John,\nThe meeting is at noon. See you.",
       {"Dear John,\nThe meeting is at noon.", "See you."},
       comma},
      {"joining off",
       "Dear John,\nThe meeting is at noon. See you.",
       {"Dear John,", "The meeting is at noon.", "See you."}},
      {"blanks after the connector",
       "Dear John, \t\nThe meeting is at noon.",
       {"Dear John, \t\nThe meeting is at noon."},
       comma},
      {"empty line after the connector",
       "Dear John,\n\nThe meeting is at noon.",
       {"Dear John,", "The meeting is at noon."},
       comma},
      {"carriage return and line feed",
       "Dear John,\r\nThe meeting is at noon.",
       {"Dear John,\r\nThe meeting is at noon."},
       comma},
      {"empty line of carriage returns and line feeds",
       "Dear John,\r\n\r\nThe meeting is at noon.",
       {"Dear John,", "The meeting is at noon."},
       comma},
      {"at most five segments",
       "One,\nTwo,\nThree,\nFour,\nFive,\nSix",
       {"One,\nTwo,\nThree,\nFour,\nFive,", "Six"},
       comma},
      {"document option ignored",
       "Dear John,\nThe meeting is at noon.",
       {"Dear John,", "The meeting is at noon."},
       "{}",
       comma},
      {"non-ASCII connector never matches",
       "Voil\xC3\xA0 caf\xC3\xA9\nThe end. \xC3\x83\nNext",
       {"Voil\xC3\xA0 caf\xC3\xA9", "The end.", "Next"},
       R"({"multiline": "\u00e9"})"},
  });
}

TEST(IcuSentenceSplitter, LogsTheConnectors) {
  // Set up before the document, so that the capture is already in place when the connectors are
  // logged.
  testing::CapturedLog log;
  SplitDocument document("Dear John,\nSee you.", R"({"multiline": ",;"})");
  document.split_icu();
  EXPECT_TRUE(log.has("Sentence Connectors: [,;]"));
}

TEST(IcuSentenceSplitter, WithoutOffsetTableIndexesAreOffsets) {
  SplitDocument document("The cat sat. The dog ran.");
  document.split_icu(false);
  EXPECT_EQ(document.sentences(), (Sentences{"The cat sat.", "The dog ran."}));
  ASSERT_EQ(document.bb->sentences.size(), 2u);
  // The first sentence has 12 characters and one blank follows, hence 13. The text is pure ASCII,
  // where a character index is also a byte offset.
  EXPECT_EQ(document.bb->sentences[1].first, 13u);
}

TEST(IcuSentenceSplitter, UsesTheLocaleOfTheOptionView) {
  // Both locales split this text the same way; an unknown name falls back in ICU.
  for (const char* options :
       {R"({"tokenizer_locale": "de"})", R"({"tokenizer_locale": "xx_YY"})"}) {
    SCOPED_TRACE(options);
    SplitDocument document("Der Hund lief. Die Katze sa\xC3\x9F.", "{}", options);
    document.split_icu();
    EXPECT_EQ(document.sentences(), (Sentences{"Der Hund lief.", "Die Katze sa\xC3\x9F."}));
  }
}

TEST(JoinsSentenceBoundary, Conditions) {
  struct JoinCase {
    const char* name;
    const char16_t* text;
    // Index of the first unit after the line break: 3 is the "b" in the first case.
    int32_t boundary;
    // The backward scan may not pass this index: with 2 the line feed at 2 still counts, but the
    // comma at 1 does not.
    int32_t previous;
    const char* connectors;
    // Segments gathered so far: with 4 a fifth may still be added, with 5 the join is refused.
    int joins;
    bool expected;
  };
  const std::vector<JoinCase> cases = {
      {"joined", u"a,\nb", 3, 0, ",", 1, true},
      {"joining off", u"a,\nb", 3, 0, "", 1, false},
      {"end of text", u"a,\n", 3, 0, ",", 1, false},
      {"line feed at the boundary", u"a,\n\n", 3, 0, ",", 1, false},
      {"no line feed before", u"a, b", 3, 0, ",", 1, false},
      {"line break before the previous boundary", u"a,\nb", 3, 3, ",", 1, false},
      {"connector before the previous boundary", u"a,\nb", 3, 2, ",", 1, false},
      {"empty line", u"a\n\nb", 3, 0, ",", 1, false},
      {"carriage return and line feed", u"a,\r\nb", 4, 0, ",", 1, true},
      {"empty line of carriage returns and line feeds", u"a,\r\n\r\nb", 6, 0, ",", 1, false},
      {"carriage return at the boundary", u"a,\r\n\r\nb", 4, 0, ",", 1, false},
      {"carriage return before the previous boundary", u"\r\nb", 2, 1, "\r", 1, false},
      {"other character", u"a.\nb", 3, 0, ",", 1, false},
      {"blanks skipped", u"a; \t\nb", 5, 0, ",;", 1, true},
      {"blanks down to the first unit", u"  \nb", 3, 0, " ", 1, true},
      {"fifth segment", u"a,\nb", 3, 0, ",", 4, true},
      {"sixth segment", u"a,\nb", 3, 0, ",", 5, false},
      {"unit above ASCII", u"\u00C3\nb", 2, 0, "\xC3\xA9", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joins_sentence_boundary(icu::UnicodeString(c.text), c.boundary, c.previous,
                                      c.connectors, c.joins),
              c.expected);
  }
}

}  // namespace
}  // namespace tir

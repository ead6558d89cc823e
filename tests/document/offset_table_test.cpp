/*
 * Checks the tables that translate positions between bytes, code points and UTF-16 units. The
 * document table is compared with hand-written columns and with a plain full-size model built
 * here; the sentence table is checked together with the UTF-16 text that the same call fills in.
 * The last group maps bytes of a normalised token text back to the original bytes it came from,
 * using a fixture that ties document, blackboard and tokens together.
 */
#include "document/offset_table.h"

#include <gtest/gtest.h>

#include <utf8/checked.h>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"

namespace {

using tir::generate_offset_mappings;
using U32 = std::vector<std::uint32_t>;

// An ASCII letter, a two-byte letter and a four-byte emoji: 7 bytes, 3 code points, 4 UTF-16
// units.
const std::string kMixed = "a\xC3\xA4\xF0\x9F\x98\x80";

// The three columns of a table, read entry by entry over all its positions.
struct Columns {
  U32 code_point_to_byte;
  U32 byte_to_code_point;
  U32 utf16_to_byte;
};

// Reads every position through the accessors, so the comparison does not depend on how the table
// stores its entries.
Columns columns(const tir::OffsetTable& table) {
  Columns out;
  for (std::size_t i = 0; i < table.size(); ++i) {
    out.code_point_to_byte.push_back(table.code_point_to_byte(i));
    out.byte_to_code_point.push_back(table.byte_to_code_point(i));
    out.utf16_to_byte.push_back(table.utf16_to_byte(i));
  }
  return out;
}

// The columns written out in full, one entry per byte, as the plain definition says.
Columns dense_columns(const std::string& text) {
  Columns out;
  // One entry per byte plus one for the end. That is enough for all three columns, since a code
  // point never has more UTF-16 units than UTF-8 bytes.
  const std::size_t size = text.size() + 1;
  out.code_point_to_byte.assign(size, 0);
  out.byte_to_code_point.assign(size, 0);
  out.utf16_to_byte.assign(size, 0);
  auto p = text.begin();
  std::uint32_t k = 0;
  std::uint32_t u = 0;
  while (p != text.end()) {
    // Must come before the decoding step, which moves p: a unit maps to the byte where its code
    // point starts, while the other two columns record where it ends.
    out.utf16_to_byte[u] = static_cast<std::uint32_t>(p - text.begin());
    const std::uint32_t cp = utf8::next(p, text.end());
    const auto after = static_cast<std::uint32_t>(p - text.begin());
    out.code_point_to_byte[++k] = after;
    out.byte_to_code_point[after] = k;
    // Above 0xFFFF a code point takes a surrogate pair. The entry of its second unit is skipped
    // and keeps the 0 it was filled with.
    u += cp > 0xFFFF ? 2 : 1;
  }
  // The position after the last unit maps to the end of the text. For an empty text this writes 0
  // to the only entry.
  out.utf16_to_byte[u] = static_cast<std::uint32_t>(text.size());
  return out;
}

// Entries that match no boundary are 0. The emoji starts at byte 3 and takes units 2 and 3, so
// unit 2 gives 3, unit 3 gives 0 and unit 4 gives the end, 7.
TEST(DocumentOffsetTable, MapsCodePointsBytesAndUtf16UnitsOfMixedWidthText) {
  const auto table = generate_offset_mappings(kMixed.data(), static_cast<int>(kMixed.size()));
  const Columns c = columns(*table);
  EXPECT_EQ(c.code_point_to_byte, (U32{0, 1, 3, 7, 0, 0, 0, 0}));
  EXPECT_EQ(c.byte_to_code_point, (U32{0, 1, 0, 2, 0, 0, 0, 3}));
  EXPECT_EQ(c.utf16_to_byte, (U32{0, 1, 3, 0, 7, 0, 0, 0}));
}

TEST(DocumentOffsetTable, EmptyTextGivesOneEntryTables) {
  const auto table = generate_offset_mappings("", 0);
  const Columns c = columns(*table);
  EXPECT_EQ(c.code_point_to_byte, U32{0});
  EXPECT_EQ(c.byte_to_code_point, U32{0});
  EXPECT_EQ(c.utf16_to_byte, U32{0});
}

// The table keeps only the wide code points and counts from the one before a position: each
// column must still equal the full one, wherever the wide code points fall.
TEST(DocumentOffsetTable, EveryColumnEqualsTheFullOneForAnyMixOfWidths) {
  const std::string two = "\xC3\xA4";
  // Three bytes but a single UTF-16 unit, against four bytes and two units for the emoji, so the
  // byte and unit counts drift apart by different amounts in the mixed rows.
  const std::string three = "\xE2\x82\xAC";
  const std::string four = "\xF0\x9F\x98\x80";
  const std::string cases[] = {
      "plain ascii only",
      two,
      four,
      four + four,
      "ab" + two + "cd" + three + "ef" + four + "gh",
      two + three + four + "tail",
      "head" + four + two + three,
      three + "x" + three + "yy" + four + "zzz" + two,
  };
  for (const std::string& text : cases) {
    const auto table = generate_offset_mappings(text.data(), static_cast<int>(text.size()));
    const Columns got = columns(*table);
    const Columns want = dense_columns(text);
    EXPECT_EQ(got.code_point_to_byte, want.code_point_to_byte) << text;
    EXPECT_EQ(got.byte_to_code_point, want.byte_to_code_point) << text;
    EXPECT_EQ(got.utf16_to_byte, want.utf16_to_byte) << text;
  }
}

TEST(DocumentOffsetTable, NegativeLengthThrowsOutOfRange) {
  EXPECT_THROW(generate_offset_mappings("abc", -1), std::out_of_range);
}

// The expected type is the base class of the decoder's exceptions, because the rows fail in
// different ways.
TEST(DocumentOffsetTable, MalformedUtf8ThrowsTheDecoderErrors) {
  struct Case {
    std::string text;
    const char* what;
  };
  const Case cases[] = {
      {"a\x80z", "stray continuation byte"},
      {"a\xC3", "sequence cut off by the end"},
      {"\xED\xA0\x80", "encoded surrogate"},
      {"\xC0\xAF", "overlong form"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(generate_offset_mappings(c.text.data(), static_cast<int>(c.text.size())),
                 utf8::exception)
        << c.what;
  }
}

TEST(DocumentOffsetTable, CodePointIndexBecomesByteOffsetAndOutsideIndexesPassThrough) {
  const auto table = generate_offset_mappings(kMixed.data(), static_cast<int>(kMixed.size()));
  struct Case {
    unsigned index;
    unsigned expected;
  };
  // The text has 7 bytes and so 8 entries, 0 to 7. Index 8 is the first one outside and comes back
  // unchanged, as 100 does, and as any index should with a null table.
  for (const Case c :
       {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 7}, Case{8, 8}, Case{100, 100}}) {
    EXPECT_EQ(tir::from_unicode_2_utf8_offset(table.get(), c.index), c.expected) << c.index;
  }
  EXPECT_EQ(tir::from_unicode_2_utf8_offset(nullptr, 5u), 5u);
}

TEST(SentenceOffsetTable, MapsUtf16UnitsToBytesFromTheRangeBegin) {
  struct Case {
    std::string range;
    U32 table;
    int utf16_length;
  };
  const Case cases[] = {
      {"a\xC3\xA4"
       "b",
       {0, 1, 3, 4, 0},
       3},
      {"\xF0\x9F\x98\x80x", {0, 0, 4, 5, 0, 0}, 3},
      {"", {0}, 0},
  };
  for (const auto& c : cases) {
    icu::UnicodeString text;
    const auto table =
        tir::get_offset_mapping_table(c.range.data(), c.range.data() + c.range.size(), text);
    EXPECT_EQ(table->utf16_to_byte, c.table) << c.range;
    EXPECT_EQ(text.length(), c.utf16_length) << c.range;
    // Converting back proves that the call filled the UTF-16 text with the whole range and not
    // just with the right length.
    std::string back;
    text.toUTF8String(back);
    EXPECT_EQ(back, c.range);
  }
}

// The range covers the two-byte letter and "y". Offsets start at 0 there, without the two bytes of
// "xx" before it: the letter ends at 2 and "y" at 3.
TEST(SentenceOffsetTable, RangeInsideALargerTextCountsFromItsOwnBegin) {
  const std::string document = "xx\xC3\xA4yz";
  icu::UnicodeString text;
  const auto table = tir::get_offset_mapping_table(document.data() + 2, document.data() + 5, text);
  EXPECT_EQ(table->utf16_to_byte, (U32{0, 2, 3, 0}));
}

TEST(SentenceOffsetTable, MalformedUtf8Throws) {
  const std::string range = "ab\xE2\x80";
  icu::UnicodeString text;
  EXPECT_THROW(tir::get_offset_mapping_table(range.data(), range.data() + range.size(), text),
               utf8::not_enough_room);
}

// Call attach() before token(), since token() cuts its text out of the attached document.
class NormalisedMapping : public ::testing::Test {
 protected:
  // Tokens of `document` at the given byte ranges; the document is attached to the blackboard.
  void attach(const std::string& document) {
    // The blackboard is given the member's buffer and not the parameter's, so the text lives as
    // long as the fixture.
    document_ = document;
    blackboard_->text = document_.c_str();
    blackboard_->text_length = document_.size();
  }
  // The fixture owns the token. Each one is allocated on its own, so earlier pointers stay valid
  // when the vector grows; one test makes three within a single call.
  tir::Token* token(int begin, int end) {
    tokens_.push_back(
        std::make_unique<tir::Token>(begin, end, document_.substr(begin, end - begin)));
    return tokens_.back().get();
  }

  // Declared before the blackboard because that member's initialiser calls it.
  tir::testing::BlackboardFactory factory_;
  std::shared_ptr<tir::Blackboard> blackboard_ = factory_.make();
  std::string document_;
  std::vector<std::unique_ptr<tir::Token>> tokens_;
};

// The table is indexed by bytes of the normalised text and gives bytes of the original. The
// one-byte apostrophe stands for a three-byte mark, so the entry after it is 1 + 3 = 4.
TEST_F(NormalisedMapping, RightQuotationMarkBetweenLettersMapsToItsThreeBytes) {
  attach(
      "a\xE2\x80\x99"
      "b");
  const auto table = tir::get_utf8_mapping_tbl(*blackboard_, "a'b", nullptr, token(0, 5), nullptr);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 1);
  EXPECT_EQ(table[2], 4);
  EXPECT_EQ(table[3], 5);
}

// The span is bytes 3 to 10, which gives 7 entries, and offsets count from its start: "don" ends
// at 3, the mark at 6 and "t" at 7.
TEST_F(NormalisedMapping, SpanRunsFromThePreviousTokenToTheNextOne) {
  attach("xx don\xE2\x80\x99t yy");
  // "don" [3, 6), the quotation mark [6, 9), "t" [9, 10).
  const auto table =
      tir::get_utf8_mapping_tbl(*blackboard_, "don't", token(3, 6), token(6, 9), token(9, 10));
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table[3], 3);
  EXPECT_EQ(table[4], 6);
  EXPECT_EQ(table[5], 7);
}

TEST_F(NormalisedMapping, CombiningMarksCountWithTheFollowingCharacterOrTheLastOne) {
  // "e" + U+0301 + "x" + U+0301: a composed letter, then a letter with a trailing mark.
  attach("e\xCC\x81x\xCC\x81");
  const auto table =
      tir::get_utf8_mapping_tbl(*blackboard_, "\xC3\xA9x", nullptr, token(0, 6), nullptr);
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[2], 1);  // after "é": only the "e" taken, its mark goes with "x"
  EXPECT_EQ(table[3], 6);  // "x" takes the mark before it, the trailing mark joins the end
}

TEST_F(NormalisedMapping, DocumentWithoutTextThrowsLogicError) {
  // Built directly, as there is no attached document to cut it from.
  tir::Token lone(0, 3, "abc");
  EXPECT_THROW(tir::get_utf8_mapping_tbl(*blackboard_, "abc", nullptr, &lone, nullptr),
               std::logic_error);
}

TEST_F(NormalisedMapping, TokenOutsideTheTextThrowsOutOfRange) {
  attach("abc");
  // The range ends at 9 in a text of 3 bytes; the token's own text is short, so only its offsets
  // are out of bounds.
  tir::Token beyond(1, 9, "bc");
  EXPECT_THROW(tir::get_utf8_mapping_tbl(*blackboard_, "bc", nullptr, &beyond, nullptr),
               std::out_of_range);
}

}  // namespace

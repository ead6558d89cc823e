/*
 * Checks how a document's tokens and concepts are flattened into one text buffer per stream type,
 * with two position maps beside it. The begin map leads from a document offset to a buffer offset,
 * and the end map leads from a buffer offset back to a document offset. The tests build a small
 * document, request a stream, and compare the text and both maps as plain vectors. Others cover
 * the table of stream names, the sorted container behind the maps, malformed UTF-8, and rebuilding
 * into a record that already holds data.
 */
#include "document/text_streams.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"

namespace {

using tir::annotation_stream_info;
using tir::get_annotation_buffer;
using tir::text_stream_type;
using tir::Token;
using tir::testing::DocumentBuilder;

using BeginMap = std::vector<std::pair<std::int32_t, std::uint64_t>>;
using EndMap = std::vector<std::pair<std::uint64_t, std::int64_t>>;

// Copies the buffer by its iterators into a string, so that a failed comparison prints readable
// text.
std::string text_of(const annotation_stream_info& info) {
  return std::string(info.buffer.begin(), info.buffer.end());
}

// Each pair is a document begin offset and the buffer offset where that text starts. Repeated keys
// stay visible in the vector, which the compound tests rely on.
BeginMap begins_of(const annotation_stream_info& info) {
  return BeginMap(info.begin_map.begin(), info.begin_map.end());
}

// Each pair is a buffer offset just past a text and the document offset where its token or concept
// ends, so the direction is the reverse of the begin map.
EndMap ends_of(const annotation_stream_info& info) {
  return EndMap(info.end_map.begin(), info.end_map.end());
}

const text_stream_type kAllTypes[] = {
    tir::literal_stream,         tir::stem_stream,      tir::normalized_literal_stream,
    tir::normalized_stem_stream, tir::component_stream, tir::head_stream,
    tir::canonical_stream};

// ---- names ----

TEST(StreamNames, TheTableHoldsNineNamesInByteOrder) {
  std::vector<std::pair<std::string, text_stream_type>> rows(tir::stream_types().begin(),
                                                             tir::stream_types().end());
  // Two names can share a type: lemma and stem both give the stem stream, and their normalized
  // forms pair up the same way. The order matters beyond lookup by name, because the first row of
  // a type decides the name reported for it.
  const std::vector<std::pair<std::string, text_stream_type>> expected{
      {"canonical", tir::canonical_stream},
      {"component", tir::component_stream},
      {"head", tir::head_stream},
      {"lemma", tir::stem_stream},
      {"literal", tir::literal_stream},
      {"normalized_lemma", tir::normalized_stem_stream},
      {"normalized_literal", tir::normalized_literal_stream},
      {"normalized_stem", tir::normalized_stem_stream},
      {"stem", tir::stem_stream},
  };
  EXPECT_EQ(rows, expected);
}

// The reverse lookup takes the first matching row, so type 1 gives "lemma" although "stem" maps to
// it too. Values that have no row, such as 7 and 9, fall back to "literal".
TEST(StreamNames, ATypeGivesTheFirstNameOfTheTable) {
  struct Case {
    std::uint32_t type;
    const char* name;
  };
  const Case cases[] = {{0, "literal"},          {1, "lemma"},     {2, "normalized_literal"},
                        {3, "normalized_lemma"}, {4, "component"}, {5, "head"},
                        {6, "canonical"},        {7, "literal"},   {9, "literal"}};
  for (const Case& c : cases) {
    const auto type = static_cast<text_stream_type>(c.type);
    EXPECT_EQ(tir::get_stream_name(type), c.name) << c.type;
  }
}

TEST(StreamNames, ANameGivesItsTypeQuotedOrBare) {
  struct Case {
    std::string name;
    std::uint32_t type;
  };
  // 7, one past the canonical stream, is the answer for an unknown name. Matching is exact, so
  // "Stem" and "literal " with its trailing space both fail. After an opening quote the last
  // character does not count, whatever it is, which is why "stemX behind a single quote still
  // gives 1.
  const Case cases[] = {
      {"stem", 1},     {"lemma", 1}, {"Stem", 7},    {"\"stem\"", 1},  {"\"x", 7},
      {"\"", 7},       {"", 7},      {"\"stemX", 1}, {"canonical", 6}, {"normalized_lemma", 3},
      {"literal ", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(tir::get_stream_type(c.name), c.type) << c.name;
}

// ---- building ----

// ---- position maps ----

// Keys added in the order given: what the maps hold afterwards, in order, and what looking up
// key 5 finds. Out-of-order keys come from annotations whose offsets run backwards.
TEST(StreamPositions, KeysStayInOrderWithEqualsAsTheirKindKeepsThem) {
  using Pairs = std::vector<std::pair<std::int32_t, std::uint64_t>>;
  struct Case {
    const char* what;
    Pairs added;
    Pairs several;  // equal keys kept in insertion order
    Pairs unique;   // the first value of a key stays
    Pairs at_five;  // equal_range(5) of the first; find(5) gives its first pair
  };
  // In the fourth case key 5 comes back after 9 was stored: (5, 3) must land behind (5, 1) and
  // before (9, 2) where equal keys are kept, and be dropped where keys are unique. The late 0 then
  // goes to the very front.
  const Case cases[] = {
      {"ascending",
       {{1, 10}, {5, 20}, {9, 30}},
       {{1, 10}, {5, 20}, {9, 30}},
       {{1, 10}, {5, 20}, {9, 30}},
       {{5, 20}}},
      {"equal keys",
       {{5, 1}, {5, 2}, {5, 3}},
       {{5, 1}, {5, 2}, {5, 3}},
       {{5, 1}},
       {{5, 1}, {5, 2}, {5, 3}}},
      {"out of order",
       {{9, 1}, {1, 2}, {5, 3}},
       {{1, 2}, {5, 3}, {9, 1}},
       {{1, 2}, {5, 3}, {9, 1}},
       {{5, 3}}},
      {"an equal key out of order",
       {{5, 1}, {9, 2}, {5, 3}, {0, 4}},
       {{0, 4}, {5, 1}, {5, 3}, {9, 2}},
       {{0, 4}, {5, 1}, {9, 2}},
       {{5, 1}, {5, 3}}},
      {"no such key", {{1, 1}, {9, 2}}, {{1, 1}, {9, 2}}, {{1, 1}, {9, 2}}, {}},
      {"nothing", {}, {}, {}, {}},
  };
  // Both kinds receive the same additions in the same order, so a difference between them can only
  // come from how they treat equal keys.
  for (const Case& c : cases) {
    tir::SortedPositions<std::int32_t, std::uint64_t, false> several;
    tir::SortedPositions<std::int32_t, std::uint64_t, true> unique;
    for (const auto& [key, value] : c.added) {
      several.add(key, value);
      unique.add(key, value);
    }
    EXPECT_EQ(Pairs(several.begin(), several.end()), c.several) << c.what;
    EXPECT_EQ(Pairs(unique.begin(), unique.end()), c.unique) << c.what;
    const auto [from, to] = several.equal_range(5);
    EXPECT_EQ(Pairs(from, to), c.at_five) << c.what;
    // An absent key must give end() from both kinds, even when neighbours on either side are
    // stored, as 1 and 9 are around 5.
    if (c.at_five.empty()) {
      EXPECT_TRUE(several.find(5) == several.end()) << c.what;
      EXPECT_TRUE(unique.find(5) == unique.end()) << c.what;
    } else {
      // These are assertions rather than expectations because the next line dereferences the
      // iterator, which must not happen at end().
      ASSERT_TRUE(several.find(5) != several.end()) << c.what;
      EXPECT_EQ(*several.find(5), c.at_five.front()) << c.what;
      ASSERT_TRUE(unique.find(5) != unique.end()) << c.what;
      EXPECT_EQ(*unique.find(5), c.at_five.front()) << c.what;
    }
  }
}

// The maps hold 32-bit keys while callers probe with wider sums: a probe that would wrap onto a
// stored key (2^32 + 5 onto 5, -1 onto 2^32 - 1) must find nothing.
TEST(StreamPositions, AProbeOutsideTheKeyRangeFindsNothing) {
  // The two maps differ in the sign of their keys, so the same 32 bits mean different things: all
  // ones is 4294967295 in this one and -1 in the other. Each holds that pattern and the key 5, the
  // two targets a narrowed probe could hit by mistake.
  tir::SortedPositions<std::uint32_t, std::int32_t, true> ends;
  ends.add(5, 50);
  ends.add(0xFFFFFFFFu, 70);
  tir::SortedPositions<std::int32_t, std::uint32_t, false> begins;
  begins.add(-1, 10);
  begins.add(5, 20);
  struct Case {
    const char* what;
    std::int64_t probe;
    bool in_ends;
    bool in_begins;
  };
  // A probe of 4294967295 is found among the unsigned keys but not among the signed ones, where
  // narrowing would turn it into -1. The probe -1 shows the opposite.
  const Case cases[] = {
      {"a stored key", 5, true, true},
      {"the widest stored key", 0xFFFFFFFFLL, true, false},
      {"past the key range, onto 5", (std::int64_t{1} << 32) + 5, false, false},
      {"negative, onto the widest unsigned key", -1, false, true},
      {"an absent key", 6, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ends.find(c.probe) != ends.end(), c.in_ends) << c.what;
    EXPECT_EQ(begins.find(c.probe) != begins.end(), c.in_begins) << c.what;
    // The same probe is repeated as an unsigned 64-bit value. Negative probes are left out, since
    // the cast would turn -1 into 2^64 - 1, a different number.
    if (c.probe >= 0) {
      const auto wide = static_cast<std::uint64_t>(c.probe);
      EXPECT_EQ(ends.find(wide) != ends.end(), c.in_ends) << c.what;
    }
  }
}

TEST(StreamBuilding, AnEmptyDocumentAndAnUnknownTypeGiveEmptyRecords) {
  DocumentBuilder empty;
  for (text_stream_type type : kAllTypes) {
    const auto info = get_annotation_buffer(empty.collection(), type);
    EXPECT_TRUE(info.buffer.empty() && info.begin_map.empty() && info.end_map.empty()) << type;
  }
  DocumentBuilder doc;
  doc.add_sentence("Hello world");
  // 7 lies outside the seven stream types. The document has text, so the empty result comes from
  // the type and not from a lack of tokens.
  const auto unknown = get_annotation_buffer(doc.collection(), static_cast<text_stream_type>(7));
  EXPECT_TRUE(unknown.buffer.empty() && unknown.begin_map.empty() && unknown.end_map.empty());
  EXPECT_EQ(unknown.type, tir::literal_stream);
  const auto stem = get_annotation_buffer(doc.collection(), tir::stem_stream);
  EXPECT_EQ(stem.type, tir::literal_stream);  // the holder sets the type
}

// Every token is followed by one space in the buffer, whatever the spacing in the document. The
// full stop therefore begins at 11 in the document but at 12 in the buffer, and its end at buffer
// offset 13 maps back to 12.
TEST(StreamBuilding, LiteralStreamMapsEveryTokenBothWays) {
  DocumentBuilder doc;
  doc.add_sentence("Hello world .");
  // The full stop touches "world" in the document.
  Token* stop = doc.token(0, 2);
  stop->begin = 11;
  stop->end = 12;
  const auto info = get_annotation_buffer(doc.collection(), tir::literal_stream);
  EXPECT_EQ(text_of(info), "Hello world . ");
  EXPECT_EQ(begins_of(info), (BeginMap{{0, 0}, {6, 6}, {11, 12}}));
  EXPECT_EQ(ends_of(info), (EndMap{{5, 5}, {11, 11}, {13, 12}}));
}

// The space after the last token of a sentence is the only separator: "One . " takes six bytes, so
// "Two" starts at buffer offset 6.
TEST(StreamBuilding, SentencesFollowEachOtherWithNothingBetween) {
  DocumentBuilder doc;
  doc.add_sentence("One .", true);
  doc.add_sentence("Two");
  const auto info = get_annotation_buffer(doc.collection(), tir::literal_stream);
  EXPECT_EQ(text_of(info), "One . Two ");
  EXPECT_EQ(begins_of(info), (BeginMap{{0, 0}, {4, 4}, {6, 6}}));
}

TEST(StreamBuilding, NormalizedLiteralsSkipLoneHyphensAndUnderscores) {
  DocumentBuilder doc;
  // The literal is split after \x89 because a hex escape takes in every hex digit that follows,
  // and the c of "cole" is one.
  doc.add_sentence(
      "Well - known _ -- -x \xC3\x89"
      "cole");
  // Skipped tokens leave neither text nor marks, so the offsets drift apart: "known" begins at 7
  // in the document and at 5 in the buffer. Only a token that is exactly one hyphen or underscore
  // goes; "--" and "-x" stay. The last word shrinks from six bytes to five as its accented capital
  // becomes a plain e, yet its end still maps to document offset 27.
  const auto info = get_annotation_buffer(doc.collection(), tir::normalized_literal_stream);
  EXPECT_EQ(text_of(info), "well known -- -x ecole ");
  EXPECT_EQ(begins_of(info), (BeginMap{{0, 0}, {7, 5}, {15, 11}, {18, 14}, {21, 17}}));
  EXPECT_EQ(ends_of(info), (EndMap{{4, 4}, {10, 12}, {13, 17}, {16, 20}, {22, 27}}));

  // The plain literal stream keeps every token and every character as written.
  const auto literal = get_annotation_buffer(doc.collection(), tir::literal_stream);
  EXPECT_EQ(text_of(literal),
            "Well - known _ -- -x \xC3\x89"
            "cole ");
}

TEST(StreamBuilding, StemsComeFromTheFirstReadingAndKeepTheirCaseOnlyInTheStemStream) {
  DocumentBuilder doc;
  doc.add_sentence("NASA went");
  doc.add_reading(doc.token(0, 0), "Prop-Std", "NASA");
  // A second reading in another case: if it were used, the stem stream would start with "nasa".
  doc.add_reading(doc.token(0, 0), "Nn-Std", "nasa");
  doc.add_reading(doc.token(0, 1), "V-Past", "Go");

  struct Case {
    text_stream_type type;
    std::string text;
  };
  const Case cases[] = {
      {tir::stem_stream, "NASA Go "},
      {tir::normalized_stem_stream, "nasa go "},
      {tir::component_stream, "nasa go "},
      {tir::head_stream, "nasa go "},
  };
  // The marks are the same for all four types because lower-casing keeps the lengths. "Go" ends at
  // buffer offset 7 but maps to 9, where "went" ends in the document.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto info = get_annotation_buffer(doc.collection(), c.type);
    EXPECT_EQ(text_of(info), c.text);
    EXPECT_EQ(begins_of(info), (BeginMap{{0, 0}, {5, 5}}));
    EXPECT_EQ(ends_of(info), (EndMap{{4, 4}, {7, 9}}));
  }
}

// A token with no reading still puts its text and a space into the buffer but adds nothing to
// either map. The first word takes six bytes, so "xy" starts at 7 in both the buffer and the
// document and is the only one with marks.
TEST(StreamBuilding, TokensWithoutReadingsGiveTheirLiteralBytesWithoutMarks) {
  DocumentBuilder doc;
  doc.add_sentence(
      "\xC3\x89"
      "COLE Xy");
  doc.add_reading(doc.token(0, 1), "Nn-Std", "xy");

  struct Case {
    text_stream_type type;
    std::string text;
  };
  // Only A-Z are lower-cased, byte by byte: the accented capital keeps its bytes.
  const Case cases[] = {
      {tir::stem_stream,
       "\xC3\x89"
       "COLE xy "},
      {tir::normalized_stem_stream,
       "\xC3\x89"
       "cole xy "},
      {tir::component_stream,
       "\xC3\x89"
       "cole xy "},
      {tir::head_stream,
       "\xC3\x89"
       "cole xy "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto info = get_annotation_buffer(doc.collection(), c.type);
    EXPECT_EQ(text_of(info), c.text);
    EXPECT_EQ(begins_of(info), (BeginMap{{7, 7}}));
    EXPECT_EQ(ends_of(info), (EndMap{{9, 9}}));
  }
}

// Both tokens have readings, so both can leave marks. The compound covers document offsets 2 to 9,
// and every piece taken from it maps back to that whole range, since the components have no
// document offsets of their own here.
class CompoundStreams : public ::testing::Test {
 protected:
  // "x NewYork": the second token's first reading has the components New and York.
  CompoundStreams() {
    doc.add_sentence("x NewYork");
    doc.add_reading(doc.token(0, 0), "Nn-Std", "x");
    compound = doc.token(0, 1);
    doc.add_reading(compound, "Prop-Std", "NewYork");
    doc.add_component(compound, tir::MorphData("Adj-Std", "New", 1.0));
    doc.add_component(compound, tir::MorphData("Prop-Std", "York", 1.0));
  }

  DocumentBuilder doc;
  // Points at the second token of doc, so a test can change its flags or readings before it builds
  // a stream.
  Token* compound;
};

TEST_F(CompoundStreams, TaggedTokensGiveEachComponentInTheStemStream) {
  compound->flags |= Token::tag_flag;
  const auto info = get_annotation_buffer(doc.collection(), tir::stem_stream);
  EXPECT_EQ(text_of(info), "x New York ");
  // Key 2 appears three times: once for the token itself, then once for each component, at buffer
  // offsets 2 and 6. The first two pairs are equal and both are kept. The ends at 5 and 10 both
  // lead to 9, the end of the whole compound.
  EXPECT_EQ(begins_of(info), (BeginMap{{0, 0}, {2, 2}, {2, 2}, {2, 6}}));
  EXPECT_EQ(ends_of(info), (EndMap{{1, 1}, {5, 9}, {10, 9}}));

  const auto normalized = get_annotation_buffer(doc.collection(), tir::normalized_stem_stream);
  EXPECT_EQ(text_of(normalized), "x new york ");
}

// The begin mark of the token is set before its components are walked, so it remains when there
// are none. It then points at offset 2, the end of the buffer "x ", with no text behind it and no
// end mark.
TEST_F(CompoundStreams, TaggedTokensWithoutComponentsLeaveOnlyABeginMark) {
  compound->flags |= Token::tag_flag;
  compound->readings.change(
      [](tir::Readings& readings) { readings.front().mutable_components().clear(); });
  const auto info = get_annotation_buffer(doc.collection(), tir::stem_stream);
  EXPECT_EQ(text_of(info), "x ");
  EXPECT_EQ(begins_of(info), (BeginMap{{0, 0}, {2, 2}}));
  EXPECT_EQ(ends_of(info), (EndMap{{1, 1}}));
}

// Without the tag flag the components are ignored here and the reading's own stem is used, giving
// one text with one end mark at 9.
TEST_F(CompoundStreams, UntaggedCompoundsGiveTheirStemInTheStemStream) {
  const auto info = get_annotation_buffer(doc.collection(), tir::stem_stream);
  EXPECT_EQ(text_of(info), "x NewYork ");
  EXPECT_EQ(ends_of(info), (EndMap{{1, 1}, {9, 9}}));
}

// Neither stream needs the tag flag to use the components. The component stream marks each
// component once, without the extra mark for the token that the tagged stem stream has. The head
// stream keeps just the last component, so "york" starts at 2, ends at 6 and maps back to 9.
TEST_F(CompoundStreams, ComponentAndHeadStreamsSplitAndReduceCompounds) {
  const auto component = get_annotation_buffer(doc.collection(), tir::component_stream);
  EXPECT_EQ(text_of(component), "x new york ");
  EXPECT_EQ(begins_of(component), (BeginMap{{0, 0}, {2, 2}, {2, 6}}));
  EXPECT_EQ(ends_of(component), (EndMap{{1, 1}, {5, 9}, {10, 9}}));

  const auto head = get_annotation_buffer(doc.collection(), tir::head_stream);
  EXPECT_EQ(text_of(head), "x york ");
  EXPECT_EQ(begins_of(head), (BeginMap{{0, 0}, {2, 2}}));
  EXPECT_EQ(ends_of(head), (EndMap{{1, 1}, {6, 9}}));
}

// Each value is followed by a space and a comma. "New York" takes offsets 0 to 8, so "Paris"
// starts at 10 and ends at 15. The marks use the document range of the concept: NYC lies at 3 to
// 6, which gives the pairs (3, 0) and (8, 6). A concept without a canonical value leaves neither
// text nor marks.
TEST(StreamBuilding, CanonicalStreamHoldsTheCanonicalValuesOfConcepts) {
  DocumentBuilder doc;
  doc.add_sentence("in NYC and Paris and Rome");
  doc.add_concept("City", doc.token(0, 1), doc.token(0, 1), {{"canonical", "New York"}});
  tir::Concept* paris =
      doc.add_concept("City", doc.token(0, 3), doc.token(0, 3), {{"canonical", "Paris"}});
  paris->flags |= tir::Concept::deleted;                      // flags play no part
  doc.add_concept("City", doc.token(0, 5), doc.token(0, 5));  // no canonical value
  const auto info = get_annotation_buffer(doc.collection(), tir::canonical_stream);
  EXPECT_EQ(text_of(info), "New York ,Paris ,");
  EXPECT_EQ(begins_of(info), (BeginMap{{3, 0}, {11, 10}}));
  EXPECT_EQ(ends_of(info), (EndMap{{8, 6}, {15, 16}}));
}

TEST(StreamBuilding, AnInvalidCodePointCutsItsTextWithOneWarning) {
  DocumentBuilder doc;
  doc.add_sentence("ab next");
  doc.token(0, 0)->set_text("a\xED\xA0\x80z");  // an encoded surrogate between a and z
  // Both captures must be in place before the build, as they show that the warning goes to the log
  // and that nothing is printed to standard output.
  tir::testing::CaptureStdout out;
  tir::testing::CapturedLog log;
  const auto info = get_annotation_buffer(doc.collection(), tir::literal_stream);
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(log.texts(tir::wlog::warning),
            std::vector<std::string>{"Warning utf8::invalid_code_point"});
  EXPECT_EQ(text_of(info), "a next ");
  // The z after the bad character is lost, but the next token is intact. The shortened text ends
  // at buffer offset 1 and still maps to 2, because set_text changed the text and not the token's
  // document offsets.
  EXPECT_EQ(ends_of(info), (EndMap{{1, 2}, {6, 7}}));
}

// The literal stream copies plain words eight bytes at a time: a character that needs the
// conversion anywhere in a word, in a whole block or in the bytes after the last one, must still
// take it (an encoded surrogate is cut there), and words of every length keep their marks.
TEST(StreamBuilding, LiteralWordsOfAnyLengthTakeTheConversionWhereverTheyNeedIt) {
  // Lengths 1 to 18 cover words shorter than a block, words of exactly one and two blocks, and
  // words with bytes left over after either.
  for (std::size_t length = 1; length <= 18; ++length) {
    // The last round, with at equal to length, puts in no surrogate and checks the plain word.
    for (std::size_t at = 0; at <= length; ++at) {
      SCOPED_TRACE("length " + std::to_string(length) + ", surrogate at " + std::to_string(at));
      std::string word(length, 'w');
      if (at < length) word.replace(at, 1, "\xED\xA0\x80");
      DocumentBuilder doc;
      doc.add_sentence("ab next");
      doc.token(0, 0)->set_text(word);
      tir::testing::CapturedLog log;
      const auto info = get_annotation_buffer(doc.collection(), tir::literal_stream);
      // Everything before the surrogate survives. With length 10 and the surrogate at 8, eight
      // bytes remain, "next" starts at 9 and ends at 13. With the surrogate at 0 the text is
      // empty, yet the token still gives its space and both marks, here (0, 0) and (0, 2).
      const std::string kept = at < length ? std::string(at, 'w') : word;
      EXPECT_EQ(log.texts(tir::wlog::warning).size(), at < length ? 1u : 0u);
      EXPECT_EQ(text_of(info), kept + " next ");
      const auto next = static_cast<std::uint64_t>(kept.size() + 1);
      EXPECT_EQ(begins_of(info), (BeginMap{{0, 0}, {3, next}}));
      EXPECT_EQ(ends_of(info), (EndMap{{kept.size(), 2}, {next + 4, 7}}));
    }
  }
}

TEST(StreamBuilding, OtherMalformedTextEndsTheWholeBuild) {
  // A byte that can never occur in UTF-8, a two-byte sequence cut short, and an overlong form of
  // the slash. Unlike an encoded surrogate, which costs the rest of one word, these throw out of
  // the build and no stream is returned.
  const std::string bad[] = {"a\xFFz", "a\xC3", "\xC0\xAF"};
  for (const std::string& literal : bad) {
    DocumentBuilder doc;
    doc.add_sentence("ab");
    doc.token(0, 0)->set_text(literal);
    EXPECT_THROW(get_annotation_buffer(doc.collection(), tir::literal_stream), utf8::exception);
  }
}

// Words switch between whole runs of plain bytes and characters a trait converts one at a time,
// anywhere in the word: each stream must read as the characters' conversion in order.
TEST(StreamBuilding, CharactersAfterPlainBytesKeepTheirConversion) {
  DocumentBuilder doc;
  doc.add_sentence("ABC Stra\xC3\x9F" "e \xC3\x89t\xC3\xA9 x\x7F" "Y _ \xC3\xA9" "A");
  struct Case {
    text_stream_type type;
    std::string text;
  };
  // The normalized stream turns both accented letters into a plain e but leaves the sharp s as it
  // is. 0x7F is the highest single-byte character and passes through unchanged, while the capital
  // right after it must still be lower-cased. The lone underscore is dropped from this stream
  // only.
  const Case cases[] = {
      {tir::literal_stream, "ABC Stra\xC3\x9F" "e \xC3\x89t\xC3\xA9 x\x7F" "Y _ \xC3\xA9" "A "},
      {tir::normalized_literal_stream, "abc stra\xC3\x9F" "e ete x\x7Fy ea "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(text_of(get_annotation_buffer(doc.collection(), c.type)), c.text);
  }
}

// A record is built again in place for each run: what it held before, of any stream or of a
// failed build, must leave no trace.
TEST(StreamBuilding, BuildingIntoAUsedRecordGivesTheFreshStream) {
  DocumentBuilder doc;
  doc.add_sentence("Caf\xC3\xA9 NASA went - far");
  doc.add_reading(doc.token(0, 1), "Prop-Std", "NASA");
  doc.add_reading(doc.token(0, 2), "V-Past", "Go");
  // Its text is longer than that of doc, so bytes or marks left over from it would show behind the
  // new ones.
  DocumentBuilder longer;
  longer.add_sentence("a much longer sentence than the other one , with words and words");
  DocumentBuilder broken;
  broken.add_sentence("ab");
  broken.token(0, 0)->set_text("a\xFFz");

  for (text_stream_type type : kAllTypes) {
    SCOPED_TRACE(type);
    const annotation_stream_info fresh = get_annotation_buffer(doc.collection(), type);
    // Each type is built over a record of every type, itself included. The canonical stream
    // matters here as well: doc has no concepts, so that build has to leave a filled record empty.
    for (text_stream_type before : kAllTypes) {
      annotation_stream_info record = get_annotation_buffer(longer.collection(), before);
      // A returned record has the literal type, so it is set to another one here to show that the
      // build resets it.
      record.type = before;
      tir::build_annotation_buffer(doc.collection(), type, record);
      EXPECT_EQ(text_of(record), text_of(fresh)) << before;
      EXPECT_EQ(begins_of(record), begins_of(fresh)) << before;
      EXPECT_EQ(ends_of(record), ends_of(fresh)) << before;
      EXPECT_EQ(record.type, tir::literal_stream) << before;
    }
    // Starting from a filled record shows that a failed build keeps neither the old stream nor the
    // "a" that comes before the bad byte.
    annotation_stream_info record = get_annotation_buffer(longer.collection(), tir::literal_stream);
    EXPECT_THROW(tir::build_annotation_buffer(broken.collection(), tir::literal_stream, record),
                 utf8::exception);
    EXPECT_TRUE(record.buffer.empty() && record.begin_map.empty() && record.end_map.empty());
  }
}

// The second token sits in the collection beside the sentence, not inside it, and must join the
// same buffer with the usual space after it.
TEST(StreamBuilding, TopLevelTokensAreWalkedLikeSentenceMembers) {
  DocumentBuilder doc;
  doc.add_sentence("a");
  doc.collection().push_back(new Token(2, 3, "b"));
  const auto info = get_annotation_buffer(doc.collection(), tir::literal_stream);
  EXPECT_EQ(text_of(info), "a b ");
}

}  // namespace

/*
 * Checks the strings made from a range of annotations: the plain string, which joins token
 * literals with single blanks, and the real string, which follows document offsets, leaves out
 * hyphen-initial tokens and may put a stem in place of a literal. A local helper builds a sentence
 * and then overwrites its literals and offsets, so each case controls the gaps between tokens.
 * Further tests cover the canonical names and part-of-speech sequences of concepts, which come
 * from an attribute or from the tokens and readings under the concept. The last test covers the
 * replacement of typographic characters in raw input.
 */
#include "document/annotation_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/document_builder.h"

namespace {

using tir::Concept;
using tir::RawPtrIterator;
using tir::Token;
using tir::testing::DocumentBuilder;

// Half-open document offsets: a token ending at 3 touches one beginning at 3, and any larger begin
// leaves a gap.
struct Span {
  std::int32_t begin;
  std::int32_t end;
};

// Builds one sentence whose tokens have the given literals and offsets (the builder's own
// offsets are replaced, so tokens can touch or stand apart).
void build(DocumentBuilder& doc, const std::vector<std::string>& literals,
           const std::vector<Span>& spans) {
  // The sentence is first made of one w per literal, because add_sentence takes blank-separated
  // words and literals such as a tab or a blank could not be passed that way. This gives exactly
  // one token per literal.
  std::vector<std::string> placeholders(literals.size(), "w");
  std::string words;
  for (const auto& word : placeholders) words += (words.empty() ? "" : " ") + word;
  doc.add_sentence(words);
  // Literals and spans are matched by index, so spans needs at least as many entries as literals.
  for (std::size_t i = 0; i < literals.size(); ++i) {
    Token* token = doc.token(0, i);
    token->set_text(literals[i]);
    token->begin = spans[i].begin;
    token->end = spans[i].end;
  }
}

// The whole first sentence.
std::string plain_strings(const DocumentBuilder& doc) {
  // A default-constructed iterator is the end position, so the range runs through the last
  // annotation of the sentence.
  return tir::get_annotation_string(RawPtrIterator(doc.sentence(0)->annotations.head),
                                    RawPtrIterator());
}

// Takes the same range as plain_strings, so any difference between the two results comes from the
// functions and not from their input.
std::string real(const DocumentBuilder& doc) {
  return tir::get_annotation_real_string(RawPtrIterator(doc.sentence(0)->annotations.head),
                                         RawPtrIterator());
}

TEST(Strings, SpacingFollowsTheDocumentOnlyInTheRealString) {
  struct Case {
    const char* name;
    std::vector<std::string> literals;
    std::vector<Span> spans;
    std::string plain_strings;
    std::string real;
  };
  // In the real string a gap of any width gives one blank: New ends at 3 and York begins at 5,
  // still a single blank. can and n't touch at 3 and are joined. When the hyphen token is left
  // out, well ends at 4 and known begins at 5, so a blank remains. A token counts as
  // hyphen-initial by its first character, which also removes -5.
  const Case cases[] = {
      {"touching tokens", {"can", "n't"}, {{0, 3}, {3, 6}}, "can n't", "cann't"},
      {"a wide gap is one space", {"New", "York"}, {{0, 3}, {5, 9}}, "New York", "New York"},
      {"hyphen tokens are left out of the real string",
       {"well", "-", "known"},
       {{0, 4}, {4, 5}, {5, 10}},
       "well - known",
       "well known"},
      {"only hyphen-initial tokens", {"-", "-x"}, {{0, 1}, {1, 3}}, "- -x", ""},
      {"negative numbers too", {"is", "-5"}, {{0, 2}, {3, 5}}, "is -5", "is"},
      {"white-space tokens at the ends disappear, inside they stay",
       {"\t", "a", "\n", "b", " "},
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}},
       "a \n b",
       "a\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder doc;
    build(doc, c.literals, c.spans);
    EXPECT_EQ(plain_strings(doc), c.plain_strings);
    EXPECT_EQ(real(doc), c.real);
  }
}

// With both iterators on the same annotation nothing is visited, although that annotation is a
// valid one.
TEST(Strings, AnEmptyRangeGivesEmptyStrings) {
  DocumentBuilder doc;
  build(doc, {"a", "b"}, {{0, 1}, {2, 3}});
  const RawPtrIterator at(doc.sentence(0)->annotations.head);
  EXPECT_EQ(tir::get_annotation_string(at, at), "");
  EXPECT_EQ(tir::get_annotation_real_string(at, at), "");
}

// The end iterator is exclusive: up to three gives one two. Sentence iterators are accepted as
// well, and then the tokens inside the sentences are joined with a blank across the sentence
// border.
TEST(Strings, RangesStopBeforeTheirLastIteratorAndWalkSentences) {
  DocumentBuilder doc;
  doc.add_sentence("one two three");
  doc.add_sentence("four");
  const RawPtrIterator two(doc.token(0, 1));
  const RawPtrIterator three(doc.token(0, 2));
  EXPECT_EQ(tir::get_annotation_string(RawPtrIterator(doc.token(0, 0)), three), "one two");
  EXPECT_EQ(tir::get_annotation_string(two, RawPtrIterator()), "two three");
  // From the first sentence of the collection to its end: every sentence, walked in order.
  EXPECT_EQ(tir::get_annotation_string(doc.collection().begin(), doc.collection().end()),
            "one two three four");
}

TEST(Strings, PartsOfNamesGiveTheirStemInTheRealString) {
  struct Case {
    const char* name;
    const char* pos;
    std::vector<std::string> properties;
    std::vector<std::string> extras;
    std::string real;
  };
  // A Prop-Std token gives its stem when gen, giv or fam is present, either on the token or among
  // the extras of its reading. A guess property overrides this and keeps the literal. Prop-Gen
  // needs no such mark, and for Nn-Std the mark has no effect.
  const Case cases[] = {
      {"proper noun with gen", "Prop-Std", {"gen"}, {}, "John"},
      {"proper noun with giv", "Prop-Std", {"giv"}, {}, "John"},
      {"fam as a reading property", "Prop-Std", {}, {"fam"}, "John"},
      {"a guess keeps its literal", "Prop-Std", {"gen", "guess"}, {}, "John's"},
      {"Prop-Gen needs no property", "Prop-Gen", {}, {}, "John"},
      {"proper noun without a name property", "Prop-Std", {}, {}, "John's"},
      {"other classes keep the literal", "Nn-Std", {"gen"}, {}, "John's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder doc;
    build(doc, {"John's"}, {{0, 6}});
    Token* token = doc.token(0, 0);
    doc.add_reading(token, c.pos, "John", c.extras);
    // Properties belong to the token and extras to the reading, so the two lists of a case are
    // stored in different places.
    token->properties.insert(c.properties.begin(), c.properties.end());
    EXPECT_EQ(real(doc), c.real);
    EXPECT_EQ(plain_strings(doc), "John's");
  }
}

// Mary has no reading to take a stem from. smiled has one, but V-Past is not a name class, so its
// stem smile is not used either.
TEST(Strings, TokensWithoutReadingsGiveTheirLiteralInTheRealString) {
  DocumentBuilder doc;
  build(doc, {"Mary", "smiled"}, {{0, 4}, {5, 11}});
  doc.add_reading(doc.token(0, 1), "V-Past", "smile");
  EXPECT_EQ(real(doc), "Mary smiled");
}

// Four concepts over the same sentence tell apart a canonical attribute with a value, one that is
// empty, and none at all.
TEST(ConceptStrings, CanonicalPersonCanonicalAndPartsOfSpeech) {
  DocumentBuilder doc;
  doc.add_sentence("the big apple of ruzedu ZIZOR ok");
  doc.add_reading(doc.token(0, 1), "Adj-Std", "big");
  doc.add_reading(doc.token(0, 2), "Nn-Std", "apple");
  doc.add_reading(doc.token(0, 4), "Interj", "ruzedu");
  Concept* with_value =
      doc.add_concept("City", doc.token(0, 1), doc.token(0, 2), {{"canonical", "Big Apple"}});
  Concept* without_value = doc.add_concept("Thing", doc.token(0, 1), doc.token(0, 3));
  Concept* person = doc.add_concept("Person", doc.token(0, 4), doc.token(0, 5));
  Concept* empty_value =
      doc.add_concept("Person", doc.token(0, 4), doc.token(0, 5), {{"canonical", ""}});

  // The attribute wins when it has a value. Otherwise the covered tokens are used, for persons
  // with each word capitalised and the rest lowered: ruzedu ZIZOR becomes Ruzedu Zizor. An empty
  // attribute counts as absent for persons.
  EXPECT_EQ(tir::get_canonical(with_value), "Big Apple");
  EXPECT_EQ(tir::get_canonical(without_value), "big apple of");
  EXPECT_EQ(tir::get_person_canonical(with_value), "Big Apple");
  EXPECT_EQ(tir::get_person_canonical(person), "Ruzedu Zizor");
  EXPECT_EQ(tir::get_person_canonical(empty_value), "Ruzedu Zizor");

  // Token "of" has no reading and adds nothing; "Interj" has no hyphen and stays whole.
  EXPECT_EQ(tir::get_pos_sequence(without_value), "AdjNn");
  EXPECT_EQ(tir::get_pos_sequence(person), "Interj");
}

// Characters without a replacement pass through unchanged, such as U+2019 and accented letters.
// The capital L with stroke becomes a small l, so case is not kept there.
TEST(CleanupInput, TypographicCharactersBecomeAscii) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Some literals are split in two because a hex escape in C++ takes all hex digits that follow:
  // an a or d written directly after it would become part of the escape.
  const Case cases[] = {
      {"\xE2\x80\x9CHi\xE2\x80\x9D", "\"Hi\""},
      {"\xE2\x80\x9E"
       "a\xE2\x80\x9F",
       "\"a\""},
      {"\xE2\x80\x98x\xE2\x80\x9By", "'x'y"},
      {"it\xE2\x80\x99s", "it\xE2\x80\x99s"},  // U+2019 stays
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xC5\x82",
       "l\xC3\xB3"
       "d\xC5\xBA l"},
      {"5\xE2\x80\xB2 6\xE2\x80\xB3", "5' 6\""},
      {"a\xE2\x80\x9A b\xE2\x81\x8E", "a, b*"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tir::cleanup_input(c.input), c.expected) << c.input;
  // Fixes the number of replacements, so a new entry in the table needs this count changed too.
  EXPECT_EQ(tir::tir_input_converter().size(), 14u);
  // Malformed input throws instead of being copied. The first text ends in the middle of a
  // two-byte character; the second encodes a surrogate, U+D800, which is well formed as bytes but
  // not a valid code point.
  EXPECT_THROW(tir::cleanup_input("a\xC3"), utf8::exception);
  EXPECT_THROW(tir::cleanup_input("\xED\xA0\x80"), utf8::invalid_code_point);
}

}  // namespace

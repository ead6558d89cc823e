// The compound lookups: readings from cuts, the choice of the most likely cuts, the family's
// differences, configuration, byte offsets under case conversion, limits and re-entrancy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "lookup/compound_lookup.h"
#include "tests/support/capture.h"
#include "tests/support/compound_networks.h"

namespace {

using tir::afst::CompoundLookupNumbers;
using tir::afst::CompoundLookupV2;
using tir::afst::CompoundLookupV3;
using tir::afst::SectionPath;
using tir::testing::Entries;
using Texts = std::vector<std::string>;

// The lookups take the network as a shared pointer, so one network can serve several lookups in a
// test.
std::shared_ptr<tir::afst::AFst> network(const Entries& entries) {
  return std::make_shared<tir::afst::AFst>(tir::testing::section_network(entries));
}

// An empty object leaves the depth limit at its default of 12.
const nlohmann::json kNoParameters = nlohmann::json::object();

// A cut from its section texts; offsets are not read by the choice of cuts.
SectionPath cut(const Texts& texts) {
  SectionPath path;
  for (const auto& text : texts) path.emplace_back(0, 0, text);
  return path;
}

// Drops the offsets and keeps the order, so a list of cuts can be compared by its section texts
// alone.
std::vector<Texts> texts_of(const std::vector<SectionPath>& candidates) {
  std::vector<Texts> out;
  for (const auto& candidate : candidates) {
    Texts texts;
    for (const auto& part : candidate) texts.push_back(part.text);
    out.push_back(texts);
  }
  return out;
}

// --- Readings of CompoundLookupV3 -------------------------------------------------------

struct ReadingCase {
  // The name becomes part of the test's name, so it must be unique in the list and made of
  // letters, digits and underscores.
  const char* name;
  Entries sections;
  std::string word;
  Texts expected;
};

class CompoundReadings : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(CompoundReadings, FollowTheBestCuts) {
  const auto& c = GetParam();
  // There is no converter, so the word is searched as written and a section "Haus" needs the
  // capital letter in the word.
  CompoundLookupV3 lookup(network(c.sections), nullptr, kNoParameters);
  EXPECT_EQ(lookup.up(c.word), c.expected);
}

// A reading is "#$", a stem, and the texts of the sections that were not blanked. The stem takes
// the word's bytes up to the start of the last section, then that section's text before '+',
// lower-cased: "Haus" and "Tür" give "Haustür". In "hausenstor" the last section starts at 7, so
// the linking 's' stays in the stem. In "doung" the last text is blank and the stem ends after
// "do". When the whole word is one section, no compound reading is given at all.
INSTANTIATE_TEST_SUITE_P(
    CompoundLookupV3, CompoundReadings,
    ::testing::Values(ReadingCase{"StemFromWordAndLoweredLastStem",
                                  {{"Haus", "Haus+Nn-Std"}, {"t\xC3\xBCr", "T\xC3\xBCr+Nn-Std"}},
                                  "Haust\xC3\xBCr",
                                  {"#$Haust\xC3\xBCr#Haus+Nn-Std#T\xC3\xBCr+Nn-Std"}},
                      ReadingCase{"WholeWordSectionWins",
                                  {{"haus", "Haus+Nn"}, {"ha", "Ha+Nn"}, {"us", "Us+Nn"}},
                                  "haus",
                                  {}},
                      ReadingCase{"NoCut", {{"haus", "Haus+Nn"}}, "hausx", {}},
                      ReadingCase{"TwoCutsDifferingFirst",
                                  {{"ab", "Ab+N"}, {"abc", "Abc+N"}, {"cd", "Cd+N"}, {"d", "D+N"}},
                                  "abcd",
                                  {"#$abcd#Abc+N#D+N", "#$abcd#Ab+N#Cd+N"}},
                      ReadingCase{"TwoSectionsBeatThree",
                                  {{"ab", "Ab+N"}, {"a", "A+N"}, {"b", "B+N"}, {"cd", "Cd+N"}},
                                  "abcd",
                                  {"#$abcd#Ab+N#Cd+N"}},
                      ReadingCase{"WordWithHashGivesPlainComponents",
                                  {{"ab#", "Ab+N"}, {"cd", "Cd+N"}},
                                  "ab#cd",
                                  {"#Ab+N#Cd+N"}},
                      ReadingCase{"BlankedPrefixKeepsItsBytes",
                                  {{"un", "un+Prefix"}, {"haus", "Haus+Nn"}, {"tor", "Tor+Nn"}},
                                  "unhaustor",
                                  {"#$unhaustor#Haus+Nn#Tor+Nn"}},
                      ReadingCase{"BlankedLastSectionAddsNoStem",
                                  {{"do", "do+V"}, {"ung", "ung+Affix"}},
                                  "doung",
                                  {"#$do#do+V"}},
                      ReadingCase{"ComponentWithHashGetsNoSecondHash",
                                  {{"ab", "#Ab+N"}, {"cd", "Cd+N"}},
                                  "abcd",
                                  {"#$abcd#Ab+N#Cd+N"}},
                      ReadingCase{"LinkCharacterStaysInTheStem",
                                  {{"hausen", "Hausen+Nn"}, {"tor", "Tor+Nn"}},
                                  "hausenstor",
                                  {"#$hausenstor#Hausen+Nn#Tor+Nn"}},
                      ReadingCase{"GenitiveInsideDropsTheCut",
                                  {{"ab", "Ab+Nn"}, {"cd", "Cd+gen"}, {"ef", "Ef+Nn"}},
                                  "abcdef",
                                  {}}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// --- The family's differences -------------------------------------------------------------

TEST(CompoundFamily, GenitivesAreDroppedByV3Only) {
  const auto sections = network({{"ab", "Ab+Nn"}, {"cd", "Cd+gen"}, {"ef", "Ef+Nn"}});
  // The word has just this one cut, so dropping it for the genitive in the middle leaves V3 with
  // no reading.
  const Texts kept = {"#$abcdef#Ab+Nn#Cd+gen#Ef+Nn"};
  EXPECT_EQ(CompoundLookupV3(sections, nullptr, kNoParameters).up("abcdef"), Texts{});
  EXPECT_EQ(CompoundLookupV2(sections, nullptr).up("abcdef"), kept);
  EXPECT_EQ(CompoundLookupNumbers(sections, nullptr, kNoParameters).up("abcdef"), kept);
}

TEST(CompoundFamily, DepthLimitComesFromTheConfigurationExceptForV2) {
  const auto sections = network({{"a", "A+N"}});
  // Depth is counted from 0, so a limit of 2 allows three sections: "aaa" is read and "aaaa" is
  // not.
  const nlohmann::json two = {{"max_components", 2}};
  EXPECT_EQ(CompoundLookupV3(sections, nullptr, two).up("aaa"), Texts{"#$aaa#A+N#A+N#A+N"});
  EXPECT_EQ(CompoundLookupV3(sections, nullptr, two).up("aaaa"), Texts{});
  EXPECT_EQ(CompoundLookupNumbers(sections, nullptr, two).up("aaaa"), Texts{});
  EXPECT_EQ(CompoundLookupV2(sections, nullptr).up("aaaa"), Texts{"#$aaaa#A+N#A+N#A+N#A+N"});
  // V2 takes no parameters and keeps a limit of 12, which allows 13 sections. The 13 letters give
  // one reading and a 14th letter gives none.
  const std::string thirteen(13, 'a');
  EXPECT_EQ(CompoundLookupV2(sections, nullptr).up(thirteen).size(), 1U);
  EXPECT_EQ(CompoundLookupV2(sections, nullptr).up(thirteen + "a"), Texts{});
}

TEST(CompoundFamily, KindCodesAndDebugPrint) {
  const auto sections = network({{"haus", "Haus+Nn"}, {"tor", "Tor+Nn"}});
  CompoundLookupV2 v2(sections, nullptr);
  CompoundLookupV3 v3(sections, nullptr, kNoParameters);
  CompoundLookupNumbers numbers(sections, nullptr, kNoParameters);
  EXPECT_EQ(v2.type(), 3);
  EXPECT_EQ(v3.type(), 4);
  EXPECT_EQ(numbers.type(), 5);

  tir::testing::CaptureStdout capture;
  // The count is checked after finish(), so a failure message for it cannot end up in the captured
  // text.
  const int count = v3.print_results("haustor");
  EXPECT_EQ(capture.finish(), "up [haustor]\n  -- #$haustor#Haus+Nn#Tor+Nn\n");
  EXPECT_EQ(count, 1);
}

TEST(CompoundFamily, BareNetworkConstructorsGiveTheSameLookups) {
  // This is the network itself, not wrapped in an AFst as network() does, so the other set of
  // constructors is used.
  const auto sections = tir::testing::section_network({{"haus", "Haus+Nn"}, {"tor", "Tor+Nn"}});
  const Texts expected = {"#$haustor#Haus+Nn#Tor+Nn"};
  EXPECT_EQ(CompoundLookupV2(sections, nullptr).up("haustor"), expected);
  EXPECT_EQ(CompoundLookupV3(sections, nullptr, kNoParameters).up("haustor"), expected);
  EXPECT_EQ(CompoundLookupNumbers(sections, nullptr, kNoParameters).up("haustor"), expected);
}

// --- Configuration ------------------------------------------------------------------------

TEST(CompoundConfiguration, MaxComponentsIsReadAsA32BitNumber) {
  struct Case {
    nlohmann::json parameters;
    std::int32_t expected;
  };
  // Anything that is not an object, or lacks the key, gives the default of 12. Fractions are cut
  // towards zero, so 3.9 becomes 3 and -2.7 becomes -2. A floating-point value that is too large
  // stops at the 32-bit maximum, while a too large integer keeps its low 32 bits: 4294967301 is
  // 2^32 + 5 and becomes 5. Booleans count as 1 and 0, and negative limits are kept.
  const Case cases[] = {
      {nlohmann::json::object(), 12},
      {nullptr, 12},
      {nlohmann::json::array({1, 2}), 12},
      {{{"other", 3}}, 12},
      {{{"max_components", 3}}, 3},
      {{{"max_components", 3.9}}, 3},
      {{{"max_components", -2.7}}, -2},
      {{{"max_components", 1e12}}, 2147483647},
      {{{"max_components", true}}, 1},
      {{{"max_components", false}}, 0},
      {{{"max_components", 4294967301ULL}}, 5},
      {{{"max_components", -1}}, -1},
  };
  const auto sections = network({{"a", "A+N"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters.dump());
    EXPECT_EQ(CompoundLookupV3(sections, nullptr, c.parameters).max_components(), c.expected);
    // The number variant holds a compound lookup of its own, and the limit has to reach that inner
    // object.
    EXPECT_EQ(
        CompoundLookupNumbers(sections, nullptr, c.parameters).compound_lookup().max_components(),
        c.expected);
  }
}

TEST(CompoundConfiguration, NonNumberRaisesTypeError302) {
  const auto sections = network({{"a", "A+N"}});
  struct Case {
    nlohmann::json value;
    std::string message;
  };
  // A null under the key is an error, although null in place of the whole parameter object means
  // the default.
  const Case cases[] = {
      {"3", "[json.exception.type_error.302] type must be number, but is string"},
      {nullptr, "[json.exception.type_error.302] type must be number, but is null"},
      {nlohmann::json::array(),
       "[json.exception.type_error.302] type must be number, but is array"},
  };
  for (const auto& c : cases) {
    const nlohmann::json parameters = {{"max_components", c.value}};
    try {
      // The parameter is read during construction, so a wrong type shows up before any word is
      // looked up.
      CompoundLookupV3 lookup(sections, nullptr, parameters);
      // Without this line a constructor that accepted the value would let the case pass unnoticed.
      ADD_FAILURE() << "no error for " << parameters.dump();
    } catch (const nlohmann::json::type_error& error) {
      EXPECT_EQ(error.id, 302);
      // The JSON library's message must reach the caller unchanged.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_THROW(CompoundLookupNumbers(sections, nullptr, parameters), nlohmann::json::type_error);
  }
}

TEST(CompoundConfiguration, MissingNetworkIsRefused) {
  // The empty pointer is written with its type because constructors for a wrapped and for a bare
  // network both exist. The test fixes that construction fails, not which exception is thrown.
  EXPECT_ANY_THROW(CompoundLookupV3(std::shared_ptr<tir::afst::AFst>(), nullptr, kNoParameters));
  EXPECT_ANY_THROW(CompoundLookupV2(std::shared_ptr<tir::afst::AFst>(), nullptr));
}

// --- Byte offsets under conversion ------------------------------------------------------

// Upper-cases the first code point of a word only: a converter that does not work code point
// by code point.
class CapitaliseFirst : public tir::afst::ILookupConverter {
 public:
  // Just an ASCII first letter changes, so the byte length stays the same. On the whole word
  // "abcd" gives "Abcd", but converting its letters one at a time would give "ABCD".
  std::string operator()(const std::string& word) const override {
    std::string out = word;
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
  }
};

// Lower-cases through a class of its own, so the generic per-code-point alignment is used.
class OtherLowercase : public tir::afst::ILookupConverter {
 public:
  std::string operator()(const std::string& word) const override {
    return tir::afst::LookupConverterLowercase()(word);
  }
};

TEST(CompoundConversion, CutsAreMappedBackOntoTheCallersBytes) {
  struct Case {
    const char* name;
    Entries sections;
    std::string word;
    Texts expected;
  };
  // Searching happens in the converted word, but the front of the stem is copied from the caller's
  // bytes, so each cut position has to be mapped back. With U+0130 and U+023A, the cut after 'i'
  // is at byte 1 of the converted text and at byte 2 of the caller's word. Using 1 unchanged would
  // split the first character, even though both texts have the same total length. Some literals
  // are split in two because a following letter from a to f would be read as part of the hex
  // escape.
  const Case cases[] = {
      // U+0130 (2 bytes) lower-cases to 'i' (1 byte).
      {"DottedCapitalI",
       {{"ist", "Ist+Nn-Std"}, {"bahn", "Bahn+Nn-Std"}},
       "\xC4\xB0stbahn",
       {"#$\xC4\xB0stbahn#Ist+Nn-Std#Bahn+Nn-Std"}},
      // The Kelvin sign U+212A (3 bytes) lower-cases to 'k'.
      {"KelvinSign",
       {{"kaffee", "Kaffee+Nn"}, {"kanne", "Kanne+Nn"}},
       "\xE2\x84\xAA"
       "affeekanne",
       {"#$\xE2\x84\xAA"
        "affeekanne#Kaffee+Nn#Kanne+Nn"}},
      // U+1E9E (3 bytes) lower-cases to U+00DF (2 bytes).
      {"CapitalSharpS",
       {{"gro\xC3\x9F", "Gro\xC3\x9F+Nn"}, {"stadt", "Stadt+Nn"}},
       "GRO\xE1\xBA\x9ESTADT",
       {"#$GRO\xE1\xBA\x9Estadt#Gro\xC3\x9F+Nn#Stadt+Nn"}},
      // U+023A (2 bytes) lower-cases to U+2C65 (3 bytes).
      {"GrowingLetter",
       {{"\xE2\xB1\xA5"
         "b",
         "X+N"},
        {"cd", "cd+N"}},
       "\xC8\xBA"
       "bcd",
       {"#$\xC8\xBA"
        "bcd#X+N#cd+N"}},
      // U+0130 then U+023A: the byte lengths agree in total (4) but not per character.
      {"LengthsAgreeOnlyInTotal",
       {{"i", "I+N"},
        {"\xE2\xB1\xA5"
         "cd",
         "\xC8\xBA"
         "cd+N"}},
       "\xC4\xB0\xC8\xBA"
       "cd",
       {"#$\xC4\xB0\xE2\xB1\xA5"
        "cd#I+N#\xC8\xBA"
        "cd+N"}},
      {"SameLengthUpperCase",
       {{"haus", "Haus+Nn-Std"}, {"t\xC3\xBCr", "T\xC3\xBCr+Nn-Std"}},
       "HAUST\xC3\x9CR",
       {"#$HAUSt\xC3\xBCr#Haus+Nn-Std#T\xC3\xBCr+Nn-Std"}},
  };
  // Both converters produce the same text, so a case has one expected result whichever way the
  // offsets are aligned.
  const std::shared_ptr<tir::afst::ILookupConverter> converters[] = {
      tir::afst::get_lowercase_converter(), std::make_shared<OtherLowercase>()};
  for (const auto& converter : converters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto sections = network(c.sections);
      EXPECT_EQ(CompoundLookupV3(sections, converter, kNoParameters).up(c.word), c.expected);
      EXPECT_EQ(CompoundLookupV2(sections, converter).up(c.word), c.expected);
      EXPECT_EQ(CompoundLookupNumbers(sections, converter, kNoParameters).up(c.word), c.expected);
    }
  }
}

TEST(CompoundConversion, ContextSensitiveConverterCutsTheConvertedWord) {
  // Its per-code-point results ("ABCD") do not add up to its result on the word ("Abcd"),
  // so the offsets stay in the converted word, which gives the stem.
  const auto sections = network({{"Ab", "Ab+N"}, {"cd", "Cd+N"}});
  CompoundLookupV3 lookup(sections, std::make_shared<CapitaliseFirst>(), kNoParameters);
  const auto cuts = lookup.get_mapped_candidates("abcd");
  EXPECT_EQ(cuts.searched, "Abcd");
  EXPECT_TRUE(cuts.offsets_in_searched);
  // The front of the stem is "Ab" from the converted word, not "ab" from the caller's.
  EXPECT_EQ(lookup.up("abcd"), Texts{"#$Abcd#Ab+N#Cd+N"});
}

TEST(CompoundConversion, CandidatesKeepOffsetsOfTheSearchedText) {
  const auto sections = network({{"ist", "Ist+Nn-Std"}, {"bahn", "Bahn+Nn-Std"}});
  CompoundLookupV3 lookup(sections, tir::afst::get_lowercase_converter(), kNoParameters);
  // The converted word "istbahn" is cut at 3. U+0130 takes two bytes in the caller's word where
  // 'i' takes one, so after mapping the second section runs from 4 to 8 instead of 3 to 7.
  const auto memento = lookup.get_candidates("\xC4\xB0stbahn");
  // An assertion that stops the test, because the next line indexes the first candidate.
  ASSERT_EQ(memento.candidates.size(), 1U);
  EXPECT_EQ(memento.candidates[0][1].start, 3);  // in "istbahn"
  const auto mapped = lookup.get_mapped_candidates("\xC4\xB0stbahn");
  ASSERT_EQ(mapped.memento.candidates.size(), 1U);
  EXPECT_EQ(mapped.memento.candidates[0][1].start, 4);  // in the caller's word
  EXPECT_EQ(mapped.memento.candidates[0][1].end, 8);
}

// --- Choosing cuts ------------------------------------------------------------------------

TEST(MostLikelyComponents, KeepsAtMostTheTwoBestCuts) {
  struct Case {
    const char* name;
    std::string word;
    std::vector<Texts> candidates;
    // In these cases -1 means that no compound cut is left and the list is emptied, 0 that there
    // was a single cut to begin with, 1 that one cut won, and 2 that two are kept.
    int result;
    std::vector<Texts> kept;
  };
  // Both cuts have three sections and share the first, so the decision falls on the second one,
  // "cd" against "c". The word "abcde" contains both and the earlier cut wins, "abcxx" contains
  // just "c", and "xyz" contains neither, so both cuts stay.
  const Texts f3 = {"ab+N", "cd+X", "e+N"};
  const Texts g3 = {"ab+N", "c+Yy", "de+N"};
  // Fewer sections come first, and a single section at the front empties the list. Cuts of equal
  // size are then compared at the place where they first differ. A difference in the first section
  // keeps both. In the last section a noun tag such as "+Nn-Std" decides for the first cut, and
  // for the second one when the first has no tag. With "+Vb-Std" on the first cut both stay, and a
  // bare "+Nn" does not count. Of three cuts that tie, the third is dropped.
  const Case cases[] = {
      {"None", "w", {}, -1, {}},
      {"OneSingleSection", "w", {{"a+N"}}, -1, {}},
      {"OneCut", "w", {{"a+N", "b+N"}}, 0, {{"a+N", "b+N"}}},
      {"SingleSectionSortedFirst", "w", {{"a+N", "b+N"}, {"ab+N"}}, -1, {}},
      {"FewerSectionsWin", "w", {{"a+N", "b+N", "c+N"}, {"ab+N", "c+N"}}, 1, {{"ab+N", "c+N"}}},
      {"DifferAtFirst",
       "w",
       {{"ab+N", "c+N"}, {"a+N", "bc+N"}},
       2,
       {{"ab+N", "c+N"}, {"a+N", "bc+N"}}},
      {"AllEqualKeepsTwo",
       "w",
       {{"a+N", "b+N"}, {"x+N", "y+N"}, {"p+N", "q+N"}},
       2,
       {{"a+N", "b+N"}, {"x+N", "y+N"}}},
      {"LaterFirstMatchesWord", "abcde", {f3, g3}, 1, {f3}},
      {"LaterSecondMatchesWord", "abcxx", {f3, g3}, 1, {g3}},
      {"LaterNeitherMatches", "xyz", {f3, g3}, 2, {f3, g3}},
      {"WordTestIsExactBytes", "ABCDE", {f3, g3}, 2, {f3, g3}},
      {"LastFirstIsNoun",
       "zz",
       {{"ab+N", "cd+Nn-Std"}, {"ab+N", "c+Vb"}},
       1,
       {{"ab+N", "cd+Nn-Std"}}},
      {"LastSecondIsNounFirstHasNoTag",
       "zz",
       {{"ab+N", "cd"}, {"ab+N", "c+Nn-Std"}},
       1,
       {{"ab+N", "c+Nn-Std"}}},
      {"LastFirstTaggedOtherwise",
       "zz",
       {{"ab+N", "cd+Vb-Std"}, {"ab+N", "c+Nn-Std"}},
       2,
       {{"ab+N", "cd+Vb-Std"}, {"ab+N", "c+Nn-Std"}}},
      {"NounTagNeedsThreeCharacters",
       "zz",
       {{"ab+N", "cd+Nn"}, {"ab+N", "c+Vb"}},
       2,
       {{"ab+N", "cd+Nn"}, {"ab+N", "c+Vb"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The choice shortens the list in place, so every case builds its own from the constant table.
    std::vector<SectionPath> candidates;
    for (const auto& texts : c.candidates) candidates.push_back(cut(texts));
    EXPECT_EQ(tir::afst::get_most_likely_components(c.word, candidates), c.result);
    EXPECT_EQ(texts_of(candidates), c.kept);
  }
}

TEST(FilterGenitives, DropsCutsWithInnerGenitivesOrDefinites) {
  // A genitive or definite section is accepted at the end of a cut, which includes a cut of one
  // section, but not before it. The empty cut is removed too, and the survivors keep their order.
  std::vector<SectionPath> candidates = {
      cut({}),
      cut({"a+gen"}),
      cut({"a+gen", "b+N"}),
      cut({"a+N", "b+gen"}),
      cut({"a+def", "b+N", "c+N"}),
      cut({"a+N", "b+def", "c+N"}),
      cut({"a+N", "b+N"}),
  };
  tir::afst::filter_genetives(candidates);
  EXPECT_EQ(texts_of(candidates),
            (std::vector<Texts>{{"a+gen"}, {"a+N", "b+gen"}, {"a+N", "b+N"}}));
}

// --- Reading texts --------------------------------------------------------------------------

TEST(CompoundTexts, AreWrittenFromWordAndSections) {
  // Offsets are bytes: "ü" takes two, so the second section ends at 8 although the word has seven
  // letters.
  const SectionPath parts = {{0, 4, "Haus+Nn"}, {4, 8, "T\xC3\xBCr+Nn"}};
  const std::string word = "Haust\xC3\xBCr";
  EXPECT_EQ(tir::afst::construct_stem_v3(word, parts), "#$Haust\xC3\xBCr#Haus+Nn#T\xC3\xBCr+Nn");
  // This form writes the sections without the "#$" stem in front.
  EXPECT_EQ(tir::afst::construct_stem_v2(word, parts), "#Haus+Nn#T\xC3\xBCr+Nn");
  EXPECT_EQ(tir::afst::construct_literal(word, parts), "#$Haust\xC3\xBCr#Haus+Nn#T\xC3\xBCr+Nn");
  // A '#' in the word suppresses the stem, leaving the components alone.
  EXPECT_EQ(tir::afst::construct_stem_v3("Haus#t", parts), "#Haus+Nn#T\xC3\xBCr+Nn");
  // Blank sections write no '#' either, so a cut made of nothing else gives an empty text.
  EXPECT_EQ(tir::afst::construct_stem_v2(word, {{0, 1, ""}, {1, 2, ""}}), "");
  // Offsets beyond the word stop at its end.
  EXPECT_EQ(tir::afst::construct_stem_v3("ab", {{0, 1, "A+N"}, {9, 12, "Cd+N"}}),
            "#$abcd#A+N#Cd+N");
}

TEST(CompoundTexts, LabelStemsAndProperties) {
  EXPECT_EQ(tir::afst::fst_label_stem("Haus+Nn-Std"), "Haus");
  EXPECT_EQ(tir::afst::fst_label_stem("Haus"), "Haus");
  // A text that starts with its tag has an empty stem.
  EXPECT_EQ(tir::afst::fst_label_stem("+Nn"), "");
  // The result is the position of the second '+', which is 3 in "a+b+c". A single '+' is not
  // enough and gives npos.
  EXPECT_EQ(tir::afst::has_properties("a+b+c"), 3U);
  EXPECT_EQ(tir::afst::has_properties("a+b"), std::string::npos);
  EXPECT_EQ(tir::afst::has_properties(""), std::string::npos);
}

// --- Limits and threads ---------------------------------------------------------------------

TEST(CompoundLimits, LongWordsReturn) {
  // Sections are at most two letters long. The 13 sections that V2 allows therefore cover at most
  // 26 letters, far fewer than the 100000 of the last check.
  const auto sections = network({{"a", "a+N"}, {"aa", "aa+N"}});
  const nlohmann::json deep = {{"max_components", 1000}};
  // A search with about 10^12 cuts: it stops at its budget and still answers.
  const auto readings = CompoundLookupV3(sections, nullptr, deep).up(std::string(60, 'a'));
  // Sixty letters need at least 30 sections, and just one cut, "aa" thirty times, gets by with 30.
  // It beats every longer cut the search recorded before it stopped, so one reading remains.
  ASSERT_EQ(readings.size(), 1U);
  // The 62 characters are the "#$" and the 60 letters of the stem.
  EXPECT_EQ(readings[0].substr(0, 62), "#$" + std::string(60, 'a'));
  // A word far longer than any cut: the depth limit ends the search at once.
  EXPECT_EQ(CompoundLookupV2(sections, nullptr).up(std::string(100000, 'a')), Texts{});
}

TEST(CompoundLimits, InvalidUtf8RaisesTheDecoderError) {
  const auto sections = network({{"a", "A+N"}});
  // The last byte opens a two-byte character that never comes. The decoder's exception passes
  // through up() instead of turning into an empty result.
  EXPECT_THROW(CompoundLookupV3(sections, nullptr, kNoParameters).up("aa\xC3"), utf8::exception);
}

TEST(CompoundThreads, OneLookupServesSeveralThreads) {
  const auto sections = network({{"haus", "Haus+Nn"},
                                 {"hausen", "Hausen+Nn"},
                                 {"tor", "Tor+Nn"},
                                 {"t\xC3\xBCr", "T\xC3\xBCr+Nn"}});
  CompoundLookupV3 lookup(sections, tir::afst::get_lowercase_converter(), kNoParameters);
  const Texts words = {"Haustor", "hausentor", "HAUST\xC3\x9CR", "hausenstor", "torhaus"};
  std::vector<Texts> expected;
  // The expected readings are computed on one thread before the others start, so every later
  // difference comes from shared use.
  for (const auto& word : words) expected.push_back(lookup.up(word));
  // Makes sure there is a real reading to compare with; otherwise the threads could agree on empty
  // results.
  ASSERT_EQ(expected[0], Texts{"#$Haustor#Haus+Nn#Tor+Nn"});

  // Each thread counts in its own element and the vector does not grow while they run, so no lock
  // is needed.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and must outlive the threads, which the join below ensures.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        // Starting at a different word per thread makes different words overlap in time. Over 300
        // rounds a thread looks up each of the 5 words 60 times.
        const std::size_t i = (t + static_cast<std::size_t>(round)) % words.size();
        if (lookup.up(words[i]) != expected[i]) ++mismatches[t];
      }
    });
  }
  // The counts may be read only after the join, which makes the threads' writes visible here.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace

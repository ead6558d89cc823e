// The compound section search: the section walk, cuts with link characters, the rules that
// drop or blank sections, the order of sections, the limits, and the number-skipping variant.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <utf8/checked.h>

#include "core-afst/afst.h"
#include "lookup/compound_section_matcher.h"
#include "tests/support/compound_networks.h"

namespace {

using tir::afst::ResultsMementoV2;
using tir::afst::SectionPath;
using tir::testing::Entries;
using tir::testing::network_from_arcs;
using tir::testing::section_network;
using Candidates = std::vector<std::string>;

// "start-end:text" per section, joined by spaces: one string per cut.
std::string describe(const SectionPath& path) {
  std::string out;
  for (const auto& part : path) {
    if (!out.empty()) out += ' ';
    out += std::to_string(part.start) + "-" + std::to_string(part.end) + ":" + part.text;
  }
  return out;
}

Candidates describe(const ResultsMementoV2& memento) {
  Candidates out;
  for (const auto& candidate : memento.candidates) out.push_back(describe(candidate));
  return out;
}

struct SearchResult {
  ResultsMementoV2 memento;
  bool returned = false;
};

SearchResult search(const tir::afst::AFst& network, const std::string& word, int max_components,
                    bool skip_numbers = false) {
  using tir::afst::utf8_iterator::iterator;
  const char* begin = word.data();
  const char* end = begin + word.size();
  const iterator first(begin, begin, end);
  const iterator last(end, begin, end);
  SearchResult result;
  result.returned = skip_numbers ? tir::afst::utf8_iterator::match_section_skip_numbers(
                                       result.memento, network, first, first, last, max_components)
                                 : tir::afst::utf8_iterator::match_section(
                                       result.memento, network, first, first, last, max_components);
  return result;
}

std::shared_ptr<tir::afst::AFst> wrap(std::shared_ptr<fst::StdVectorFst> network) {
  return std::make_shared<tir::afst::AFst>(std::move(network));
}

// --- The section walk ----------------------------------------------------------------------

TEST(SectionWalk, ReportsEveryPrefixThatReachesAFinalState) {
  const auto network = section_network({{"ab", "AB+N"}, {"a", "A+N"}, {"abcd", "ABCD+N"}});
  const std::string word = "abcde";
  SectionPath parts;
  tir::afst::match_sections(*network, word.data(), word.data() + word.size(), parts);
  // Depth first, in arc order: "ab" was spelled before "a" closed its entry.
  EXPECT_EQ(describe(parts), "0-2:AB+N 0-4:ABCD+N 0-1:A+N");

  SectionPath through_wrapper;
  tir::afst::match_sections(*wrap(network), word.data(), word.data() + word.size(),
                            through_wrapper);
  EXPECT_EQ(describe(through_wrapper), describe(parts));
}

TEST(SectionWalk, OnlyEpsIsLeftOutOfTheText) {
  // "EPS", "in" and "input" are copied as they stand; a marker into a final state ends a
  // section where the walk stands.
  const auto network = network_from_arcs(
      "0 1 x EPS\n1 2 eps in\n2 3 eps input\n3 4 eps eps\nfinal 4\n"
      "0 5 y Y\n5 6 #end_ M\nfinal 6\n");
  const std::string word = "xy";
  SectionPath parts;
  tir::afst::match_sections(*network, word.data(), word.data() + word.size(), parts);
  EXPECT_EQ(describe(parts), "0-1:EPSininput");
  const std::string y = "y";
  parts.clear();
  tir::afst::match_sections(*network, y.data(), y.data() + y.size(), parts);
  EXPECT_EQ(describe(parts), "0-1:YM");
}

TEST(SectionWalk, EpsilonCycleEndsAtTheSectionLimit) {
  // Every turn of the cycle passes the final state again with a longer text.
  const auto network = network_from_arcs("0 1 eps A\n1 0 eps B\n0 2 a a\nfinal 1\n");
  const std::string word = "a";
  SectionPath parts;
  const long passes =
      tir::afst::match_sections(*network, word.data(), word.data() + word.size(), parts);
  EXPECT_LE(passes, tir::afst::kArcMatcherMaxPasses);
  ASSERT_EQ(parts.size(), tir::afst::kSectionWalkMaxSections);
  EXPECT_EQ(describe({parts[0], parts[1]}), "0-0:A 0-0:ABA");
}

TEST(SectionWalk, EpsilonCycleWithoutFinalStateEndsAtThePassLimit) {
  const auto network = network_from_arcs("0 1 eps A\n1 0 eps B\n0 2 a a\nfinal 2\n");
  const std::string word = "a";
  SectionPath parts;
  const long passes =
      tir::afst::match_sections(*network, word.data(), word.data() + word.size(), parts);
  EXPECT_LE(passes, tir::afst::kArcMatcherMaxPasses + 1);
  EXPECT_TRUE(parts.empty());  // the cycle is taken first, over and over
}

// --- Cuts ----------------------------------------------------------------------------------

struct CutCase {
  const char* name;
  Entries sections;
  std::string word;
  Candidates expected;
};

class Cuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cuts, AreRecordedInSearchOrder) {
  const auto& c = GetParam();
  const auto network = wrap(section_network(c.sections));
  const auto result = search(*network, c.word, 12);
  EXPECT_TRUE(result.returned);
  EXPECT_EQ(describe(result.memento), c.expected);
  EXPECT_TRUE(result.memento.path.empty());
  EXPECT_FALSE(result.memento.truncated);
}

const Entries kSixThree = {{"haus", "Haus+Nn"}, {"hausen", "Hausen+Nn"}, {"tor", "Tor+Nn"}};

INSTANTIATE_TEST_SUITE_P(
    SectionSearch, Cuts,
    ::testing::Values(
        CutCase{"WholeWordIsOneSection", {{"haus", "Haus+Nn"}}, "haus", {"0-4:Haus+Nn"}},
        CutCase{"TwoSections", kSixThree, "hausentor", {"0-6:Hausen+Nn 6-9:Tor+Nn"}},
        CutCase{"LinkS", kSixThree, "hausenstor", {"0-6:Hausen+Nn 7-10:Tor+Nn"}},
        CutCase{"LinkHyphen", kSixThree, "hausen-tor", {"0-6:Hausen+Nn 7-10:Tor+Nn"}},
        CutCase{"LinkNeverFirst", kSixThree, "stor", {}}, CutCase{"NoCut", kSixThree, "hausx", {}},
        CutCase{"LongerSectionsFirst",
                {{"a", "A+N"}, {"ab", "AB+N"}, {"b", "B+N"}, {"c", "C+N"}},
                "abc",
                {"0-2:AB+N 2-3:C+N", "0-1:A+N 1-2:B+N 2-3:C+N"}},
        // Equal ends: the text whose first '#' lies further right (or that has none) first.
        CutCase{"EqualEndsByHashPosition",
                {{"a", "#A+N"}, {"a", "AA#+N"}, {"b", "B+N"}},
                "ab",
                {"0-1:AA#+N 1-2:B+N", "0-1:#A+N 1-2:B+N"}},
        CutCase{"GenitiveNeverFirst", {{"haus", "Haus+gen"}, {"ha", "Ha+N"}}, "haus", {}},
        CutCase{
            "DefiniteNeverFirst", {{"hausen", "Hausen+def"}, {"tor", "Tor+N"}}, "hausentor", {}},
        CutCase{"GenitiveLaterStays",
                {{"ab", "AB+N"}, {"cd", "CD+gen"}},
                "abcd",
                {"0-2:AB+N 2-4:CD+gen"}},
        // Prefixes are blanked at levels 0 and 1 and dropped from level 2 on.
        CutCase{"PrefixFirstAndSecond",
                {{"un", "un+Prefix"}, {"do", "do+V"}},
                "unundo",
                {"0-2: 2-4: 4-6:do+V"}},
        CutCase{"PrefixNeverThird", {{"un", "un+Prefix"}, {"do", "do+V"}}, "dodoun", {}},
        CutCase{"AffixBlankedEverywhere",
                {{"do", "do+V"}, {"ung", "ung+Affix"}},
                "dodoung",
                {"0-2:do+V 2-4:do+V 4-7:"}},
        CutCase{"NumbersOnlyWithNumbersAndConjunctions",
                {{"zwei", "zwei+Num-Std"}, {"und", "und+Conj-Coord"}, {"zig", "zig+Num-Std"}},
                "zweiundzig",
                {"0-4:zwei+Num-Std 4-7:und+Conj-Coord 7-10:zig+Num-Std"}},
        CutCase{"NumberAfterNounIsNoCut",
                {{"haus", "haus+Nn-Std"}, {"zwei", "zwei+Num-Std"}},
                "hauszwei",
                {}},
        CutCase{"NumberFirstThenNounIsACut",
                {{"haus", "haus+Nn-Std"}, {"zwei", "zwei+Num-Std"}},
                "zweihaus",
                {"0-4:zwei+Num-Std 4-8:haus+Nn-Std"}},
        CutCase{"MultiByteSections",
                {{"t\xC3\xBCr", "T\xC3\xBCr+Nn"}, {"haus", "Haus+Nn"}},
                "haust\xC3\xBCr",
                {"0-4:Haus+Nn 4-8:T\xC3\xBCr+Nn"}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(SectionSearch, LinkedSectionIsTriedOnlyBeforeAnyDirectOne) {
  struct Case {
    Entries sections;
    Candidates expected;
  };
  const Case cases[] = {
      // At position 2 the direct "sab" and the linked "ab" both end at 5; the direct one comes
      // first, so the linked one (weight 50) is passed over.
      {{{"ab", "A+N"}, {"sab", "S+N"}}, {"0-2:A+N 2-5:S+N"}},
      // Without a direct section the linked one is taken.
      {{{"ab", "A+N"}}, {"0-2:A+N 3-5:A+N"}},
      // The linked "ab" (end 3) sorts before the direct "s" (end 1): both are taken.
      {{{"ab", "A+N"}, {"s", "S+N"}}, {"0-2:A+N 3-5:A+N", "0-2:A+N 2-3:S+N 3-5:A+N"}},
  };
  for (const auto& c : cases) {
    const auto result = search(*wrap(section_network(c.sections)), "absab", 12);
    EXPECT_EQ(describe(result.memento), c.expected);
  }
}

TEST(SectionSearch, SectionsEndingNowhereAreSkipped) {
  // An "eps" path into a final state gives a section of length 0 at every level.
  const auto network =
      wrap(network_from_arcs("0 1 eps Zero+N\nfinal 1\n0 2 a eps\n2 3 eps A+N\nfinal 3\n"));
  EXPECT_EQ(describe(search(*network, "aa", 12).memento), Candidates{"0-1:A+N 1-2:A+N"});
}

// --- Limits --------------------------------------------------------------------------------

TEST(SectionSearchLimits, DepthLimitEndsTheWholeSearch) {
  const auto single = wrap(section_network({{"a", "A+N"}}));
  const auto doubled = wrap(section_network({{"aa", "AA+N"}, {"a", "A+N"}}));
  struct Case {
    const tir::afst::AFst* network;
    std::string word;
    int max_components;
    bool returned;
    std::size_t candidates;
  };
  const Case cases[] = {
      {single.get(), std::string(13, 'a'), 12, true, 1},   // 13 sections: allowed
      {single.get(), std::string(14, 'a'), 12, false, 0},  // a 14th section ends the search
      {single.get(), "aa", 0, false, 0},
      {single.get(), "a", 0, true, 1},
      {single.get(), "a", -5, true, 1},
      {single.get(), "aaa", 2, true, 1},
      {single.get(), "aaaa", 2, false, 0},
      // Cuts found before a branch hit the limit remain: every way of writing 14 as ones and
      // twos (610) but fourteen ones, which is the branch that ends the search.
      {doubled.get(), std::string(14, 'a'), 12, false, 609},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word + " / " + std::to_string(c.max_components));
    const auto result = search(*c.network, c.word, c.max_components);
    EXPECT_EQ(result.returned, c.returned);
    EXPECT_EQ(result.memento.candidates.size(), c.candidates);
    EXPECT_FALSE(result.memento.truncated);
  }
}

TEST(SectionSearchLimits, SingleSectionCutsOnlyWithoutDepth) {
  // The whole-word section is recorded first; the branch that needs a second level then ends
  // the search.
  const auto network = wrap(section_network({{"ab", "AB+N"}, {"a", "A+N"}, {"b", "B+N"}}));
  const auto result = search(*network, "ab", 0);
  EXPECT_FALSE(result.returned);
  EXPECT_EQ(describe(result.memento), Candidates{"0-2:AB+N"});
}

TEST(SectionSearchLimits, ExponentialSearchStopsAtItsBudget) {
  // 60 letters cut into sections of one or two letters: about 10^12 cuts.
  const auto network = wrap(section_network({{"a", "A+N"}, {"aa", "AA+N"}}));
  const auto result = search(*network, std::string(60, 'a'), 1000);
  EXPECT_FALSE(result.returned);
  EXPECT_TRUE(result.memento.truncated);
  EXPECT_TRUE(result.memento.path.empty());
  EXPECT_LE(result.memento.candidates.size(), tir::afst::kSectionSearchMaxCandidates);
  ASSERT_FALSE(result.memento.candidates.empty());
  EXPECT_EQ(result.memento.candidates.front().size(), 30U);  // aa thirty times, found first
}

TEST(SectionSearchLimits, PassBudgetBoundsAWordWithFewCuts) {
  // Sections that almost never complete a cut: the word ends in a letter no section has.
  const auto network = wrap(section_network({{"a", "A+N"}, {"aa", "AA+N"}, {"aaa", "AAA+N"}}));
  const auto result = search(*network, std::string(60, 'a') + "x", 1000);
  EXPECT_FALSE(result.returned);
  EXPECT_TRUE(result.memento.truncated);
  EXPECT_TRUE(result.memento.candidates.empty());
  EXPECT_GE(result.memento.passes, tir::afst::kSectionSearchMaxPasses);
}

TEST(SectionSearchLimits, EpsilonCycleNetworkReturns) {
  // Each level finds "A", "XYA", "XYXYA", ... up to the section limit, all one letter long.
  const auto network = wrap(network_from_arcs("0 2 a A\n0 1 eps X\n1 0 eps Y\nfinal 2\n"));
  const auto result = search(*network, std::string(40, 'a'), 12);
  EXPECT_FALSE(result.returned);  // the depth limit: 40 one-letter sections
  EXPECT_TRUE(result.memento.truncated);
  EXPECT_TRUE(result.memento.candidates.empty());
}

TEST(SectionSearchLimits, LongWordWithDefaultDepthReturnsAtOnce) {
  const auto network = wrap(section_network({{"a", "A+N"}, {"b", "B+N"}}));
  const auto result = search(*network, std::string(100000, 'a'), 12);
  EXPECT_FALSE(result.returned);
  EXPECT_TRUE(result.memento.candidates.empty());
  EXPECT_LT(result.memento.passes, 1000);
}

TEST(SectionSearch, InvalidUtf8RaisesTheDecoderError) {
  const auto network = wrap(section_network({{"a", "A+N"}}));
  EXPECT_THROW(search(*network, "a\xC3", 12), utf8::exception);
}

// --- Skipping numbers ----------------------------------------------------------------------

TEST(SectionSearchSkippingNumbers, StepsOverDigitAndUnderscoreRuns) {
  const Entries sections = {{"abc", "abc+Nn"}, {"de", "de+Nn"}};
  const auto network = wrap(section_network(sections));
  struct Case {
    std::string word;
    Candidates expected;
  };
  const Case cases[] = {
      {"abc123", {"0-3:abc+Nn 3-6:123+Num"}},
      {"abc__de", {"0-5:abc+Nn 5-7:de+Nn"}},
      {"abc__", {"0-3:abc+Nn"}},
      {"abc12de", {"0-3:abc+Nn 3-5:12+Num 5-7:de+Nn"}},
      {"abc1_2", {"0-3:abc+Nn 3-6:1_2+Num"}},
      // Arabic-Indic digits are digits too.
      {"abc\xD9\xA3", {"0-3:abc+Nn 3-5:\xD9\xA3+Num"}},
      {"abcde", {"0-3:abc+Nn 3-5:de+Nn"}},
      {"12abc", {}},  // the search never starts with a number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const auto result = search(*network, c.word, 6, true);
    EXPECT_TRUE(result.returned);
    EXPECT_EQ(describe(result.memento), c.expected);
    EXPECT_TRUE(result.memento.path.empty());
  }
  // The plain search does not step over numbers.
  EXPECT_TRUE(search(*network, "abc123", 6, false).memento.candidates.empty());
}

TEST(SectionSearchSkippingNumbers, NumberTakesNoLevelOfItsOwn) {
  const auto network = wrap(section_network({{"ab", "ab+Nn"}}));
  // Levels: ab (0), ab (1); the digits between them take none, so max_components 1 suffices.
  const auto result = search(*network, "ab12ab", 1, true);
  EXPECT_TRUE(result.returned);
  EXPECT_EQ(describe(result.memento), Candidates{"0-2:ab+Nn 2-4:12+Num 4-6:ab+Nn"});
}

// --- Helpers -------------------------------------------------------------------------------

TEST(SectionTags, RecogniseTheirMarks) {
  struct Case {
    std::string text;
    bool invalid, prefix, affix;
  };
  const Case cases[] = {
      {"Haus+gen", true, false, false},    {"Haus+Nn+def", true, false, false},
      {"Haus+genus", false, false, false}, {"un+Prefix", false, true, false},
      {"un+Prefixed", false, true, false}, {"un+Nn+Prefix", false, false, false},
      {"ung+Affix", false, false, true},   {"Prefix", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tir::afst::has_invalid_tags(c.text), c.invalid);
    EXPECT_EQ(tir::afst::has_prefix_tag(c.text), c.prefix);
    EXPECT_EQ(tir::afst::has_affix_tag(c.text), c.affix);
  }
}

TEST(SectionTags, SkipCharactersAreDigitsOfAnyScriptAndUnderscore) {
  EXPECT_TRUE(tir::afst::skip_characters('0'));
  EXPECT_TRUE(tir::afst::skip_characters('_'));
  EXPECT_TRUE(tir::afst::skip_characters(0x0663));  // ARABIC-INDIC DIGIT THREE
  EXPECT_FALSE(tir::afst::skip_characters('a'));
  EXPECT_FALSE(tir::afst::skip_characters('-'));
  EXPECT_FALSE(tir::afst::skip_characters(0x00B2));  // SUPERSCRIPT TWO is no decimal digit
}

TEST(SectionParts, LiteralAndTagSplitAtTheFirstPlus) {
  tir::afst::EndOffsetResultPartV2 part(0, 4, "Haus+Nn+Std");
  EXPECT_EQ(part.literal(), "Haus");
  EXPECT_EQ(part.tag(), "+Nn+Std");
  const auto copy = part;
  part.text = "changed";
  EXPECT_EQ(copy.literal(), "Haus");  // a copy owns its text
  EXPECT_EQ(tir::afst::EndOffsetResultPartV2(0, 1, "plain").literal(), "plain");
  EXPECT_EQ(tir::afst::EndOffsetResultPartV2(0, 1, "plain").tag(), "");
  EXPECT_EQ(tir::afst::EndOffsetResultPartV2(0, 1, "x").weight, 100);
}

}  // namespace

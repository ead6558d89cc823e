#include "language/suffix_guesser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/lookup_networks.h"

namespace {

using Texts = std::vector<std::string>;

TEST(SuffixGuesserKeys, LongestSuffixFirstWithTheCaseClass) {
  struct Case {
    std::string word;
    Texts keys;
  };
  const std::string too_long(tir::kSuffixGuesserMaxWordBytes + 1, 'a');
  const Case cases[] = {
      {"walking", {"~lking", "~king", "~ing", "~ng", "~g", "~"}},
      {"Walking", {"^~lking", "^~king", "^~ing", "^~ng", "^~g", "^~"}},
      // A suffix always leaves a character before it, and is lower-cased.
      {"OKS", {"^~ks", "^~s", "^~"}},
      {"ox", {"~x", "~"}},
      {"x", {"~"}},
      // Code points, not bytes; the case of a capital beyond ASCII.
      {"Éclair", {"^~clair", "^~lair", "^~air", "^~ir", "^~r", "^~"}},
      {"naïve", {"~aïve", "~ïve", "~ve", "~e", "~"}},
      {"", {}},
      {too_long, {}},
      {"ab\xff", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tir::suffix_guesser_keys(c.word), c.keys) << c.word;
}

class SuffixGuesserTest : public ::testing::Test {
 protected:
  // The guesser's keys as make-english-sources writes them, and a lexicon with one name.
  tir::SuffixGuesserLookup guesser{
      tir::testing::lexicon_afst({"~ing:=[+V-PrPart]", "~ing:=[+Nn-Sg]", "~ly:=[+Adv-Std]",
                                  "~:=[+Nn-Sg]", "^~:=[+Prop-Sg]", "^~s:=[+Nn-Pl]",
                                  "@address:=[+Prop-Sg]"}),
      tir::testing::lexicon_afst(
          {"Kerala:Kerala[+Prop-Sg]", "Will:Will[+Prop-Sg]", "Bank:bank[+Nn-Sg]"}),
      nullptr};
};

TEST_F(SuffixGuesserTest, GuessesFromSuffixShapeAndCapitals) {
  struct Case {
    std::string word;
    Texts readings;
  };
  const Case cases[] = {
      // The longest known suffix gives every reading, with the word as stem.
      {"blorking", {"blorking+Nn-Sg+guess", "blorking+V-PrPart+guess"}},
      {"florply", {"florply+Adv-Std+guess"}},
      // No suffix known: the class of lower-case words.
      {"zzyx", {"zzyx+Nn-Sg+guess"}},
      // A capitalised word has keys of its own.
      {"Florply", {"Florply+Prop-Sg+guess"}},
      {"Blorks", {"Blorks+Nn-Pl+guess"}},
      // A lower-case word the lexicon knows as a name when capitalised; not a common noun.
      {"kerala", {"Kerala+Prop-Sg+guess"}},
      {"bank", {"bank+Nn-Sg+guess"}},
      // Mail and web addresses.
      {"jane.doe@example.com", {"jane.doe@example.com+Prop-Sg+guess"}},
      {"http://example.org/a", {"http://example.org/a+Prop-Sg+guess"}},
      {"www.example.org", {"www.example.org+Prop-Sg+guess"}},
      {"@handle", {"@handle+Nn-Sg+guess"}},
      // Nothing for what is no word.
      {"", {}},
      {"bad\xc3", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(guesser.up(c.word), c.readings) << c.word;
}

TEST_F(SuffixGuesserTest, IsTheSuffixKind) { EXPECT_EQ(guesser.type(), tir::kind_suffix_guesser); }

}  // namespace

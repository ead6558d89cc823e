#include "language/suffix_guesser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "lookup/word_cache.h"
#include "tests/support/log_capture.h"
#include "tests/support/lookup_networks.h"
#include "tokens/lookup_result.h"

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

// The keys made into the room of the last word's keys are those made afresh, for every shape of
// word, longer and shorter lists in turn: the tagger asks for an unknown word's keys that way.
TEST(SuffixGuesserKeys, KeysMadeIntoReusedRoomAreTheFreshOnes) {
  const std::string longest(tir::kSuffixGuesserMaxWordBytes, 'a');
  const Texts words = {
      "walking", "Walking", "OKS", "ox", "x", "X", "", "Éclair", "naïve", "ÉCOLE", "ÄÖÜ",
      "Straße", "日本語テキスト", "a日", "日a", "😀smile", "İstanbul", "ǅemal", "ab\xff",
      "\xc3", "abc\xe2\x82", longest, longest + "a", "é" + std::string(62, 'b'),
      std::string(63, 'b') + "é", "under_score", "x86-64", "1990s", "ALL-CAPS-WORD", "a b",
      "supercalifragilistic", "Supercalifragilistic", "ab",
  };
  Texts keys;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& word : words) {
      tir::suffix_guesser_keys(word, keys);
      EXPECT_EQ(keys, tir::suffix_guesser_keys(word)) << word;
    }
  }
}

class SuffixGuesserTest : public ::testing::Test {
 protected:
  // The guesser's keys as make-english-sources writes them, and a lexicon with one name.
  std::shared_ptr<tir::afst::AFst> guesser_network = tir::testing::lexicon_afst(
      {"~ing:=[+V-PrPart]", "~ing:=[+Nn-Sg]", "~ly:=[+Adv-Std]", "~:=[+Nn-Sg]", "^~:=[+Prop-Sg]",
       "^~s:=[+Nn-Pl]", "@address:=[+Prop-Sg]"});
  std::shared_ptr<tir::afst::AFst> lexicon_network = tir::testing::lexicon_afst(
      {"Kerala:Kerala[+Prop-Sg]", "Will:Will[+Prop-Sg]", "Bank:bank[+Nn-Sg]", "so:so[+Adv-Std]",
       "yes:yes[+Interj]", "cool:cool[+Adj-Std]", "English:English[+Prop-Sg]",
       "English:english[+Adj-Std]", "English:English[+Nn-Sg]", "Cool:cool[+Adj-Std]",
       "loved:love[+V-Past]", "loved:love[+V-PaPart]", "absolutely:absolutely[+Adv-Std]",
       "rose:rise[+V-Past]", "rose:rose[+Nn-Sg]", "wow:wow[+Interj]", "Yess:Yess[+Prop-Sg]"});
  tir::SuffixGuesserLookup guesser{guesser_network, lexicon_network, nullptr};
};

TEST_F(SuffixGuesserTest, GuessesFromSuffixShapeAndCapitals) {
  const std::string long_address =
      "https://example.org/search?q=" + std::string(tir::kSuffixGuesserMaxWordBytes, 'x');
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
      // ... with the capitalised entry's adjective readings, not its common-noun ones.
      {"english", {"English+Prop-Sg+guess", "english+Adj-Std+guess"}},
      // A capitalised entry without a name reading tells nothing.
      {"cool", {"cool+Nn-Sg+guess"}},
      // A drawn-out word is the word with its runs cut to two letters, or else to one.
      {"coooool", {"cool+Adj-Std+guess"}},
      {"sooo", {"so+Adv-Std+guess"}},
      {"yesss", {"yes+Interj+guess"}},
      // ... never a name: capitalised, it is the lower-case word.
      {"Yesss", {"yes+Interj+guess"}},
      // ... and is guessed by its shape when neither is a word; a run of two is no drawing out.
      {"zzzzyx", {"zzzzyx+Nn-Sg+guess"}},
      {"soo", {"soo+Nn-Sg+guess"}},
      // Mail and web addresses.
      {"jane.doe@example.com", {"jane.doe@example.com+Prop-Sg+guess"}},
      {"http://example.org/a", {"http://example.org/a+Prop-Sg+guess"}},
      {"www.example.org", {"www.example.org+Prop-Sg+guess"}},
      // ... whose '+' signs would end the stem: they are escaped in it.
      {"http://example.org/?q=crazy+horse", {"http://example.org/?q=crazy%2Bhorse+Prop-Sg+guess"}},
      {"a+b", {"a%2Bb+Nn-Sg+guess"}},
      {"@handle", {"@handle+Nn-Sg+guess"}},
      // A host name is an address, in any case and with a path; a country's two letters only
      // after two more labels. Two words without the space between them, an abbreviation or
      // a malformed label make no host.
      {"amazon.com", {"amazon.com+Prop-Sg+guess"}},
      {"Example.ORG/help", {"Example.ORG/help+Prop-Sg+guess"}},
      {"bbc.co.uk", {"bbc.co.uk+Prop-Sg+guess"}},
      {"done.it", {"done.it+Nn-Sg+guess"}},
      {"e.g", {"e.g+Nn-Sg+guess"}},
      {"-bad.com", {"-bad.com+Nn-Sg+guess"}},
      {"a..com", {"a..com+Nn-Sg+guess"}},
      {"caf\xc3\xa9.com", {"caf\xc3\xa9.com+Nn-Sg+guess"}},
      // An address longer than any word is still one; another token that long is no word.
      {long_address, {long_address + "+Prop-Sg+guess"}},
      {std::string(tir::kSuffixGuesserMaxWordBytes + 1, 'a'), {}},
      // A capitalised word known only in lower case, as no noun, is that word capitalised ...
      {"Loved", {"love+V-PaPart+guess", "love+V-Past+guess"}},
      {"Absolutely", {"absolutely+Adv-Std+guess"}},
      {"Wow", {"wow+Interj+guess"}},
      // ... but one that may be a noun is as often a name, and words in capitals or mixed case
      // go by their shape.
      {"Rose", {"Rose+Prop-Sg+guess"}},
      {"ABSOLUTELY", {"ABSOLUTELY+Prop-Sg+guess"}},
      {"AbsoLutely", {"AbsoLutely+Prop-Sg+guess"}},
      // A word that begins with '#' or '\' is escaped, so that it reads back as its stem.
      {"#foo", {"\\#foo+Nn-Sg+guess"}},
      {"##x", {"\\##x+Nn-Sg+guess"}},
      {"\\x", {"\\\\x+Nn-Sg+guess"}},
      {"a#b", {"a#b+Nn-Sg+guess"}},
      // Nothing for what is no word.
      {"", {}},
      {"bad\xc3", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(guesser.up(c.word), c.readings) << c.word;
}

// A guesser that shares a cache answers from it what a fresh guess answers, for known and for
// unguessable words alike, and keeps each word once.
TEST_F(SuffixGuesserTest, CachedGuessesAreTheFreshGuesses) {
  auto cache = std::make_shared<tir::afst::WordCache>();
  tir::SuffixGuesserLookup cached{guesser_network, lexicon_network, nullptr, cache};
  const Texts words = {"blorking", "Florply", "kerala", "bank", "jane.doe@example.com",
                       "Loved",    "",        "bad\xc3"};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& word : words) EXPECT_EQ(cached.up(word), guesser.up(word)) << word;
  }
  EXPECT_EQ(cache->size(), words.size());
}

// A guesser that keeps its key walks answers what a fresh guess answers, whether a key was
// walked for this word or an earlier one (the same suffix in another word, the same class key
// in upper and lower case kept apart), and a second round walks no key again.
TEST_F(SuffixGuesserTest, KeptKeyWalksGiveTheFreshGuesses) {
  auto keys = std::make_shared<tir::afst::WordCache>();
  tir::SuffixGuesserLookup kept{guesser_network, lexicon_network, nullptr, nullptr, keys};
  const Texts words = {"blorking", "florking", "Blorking", "zzyx",  "Zzyx", "Blorks",
                       "blorks",   "florply",  "amazon.com", "Loved", "sooo", "",
                       "bad\xc3"};
  for (const std::string& word : words) EXPECT_EQ(kept.up(word), guesser.up(word)) << word;
  const std::size_t walked = keys->size();
  EXPECT_GT(walked, 0u);
  // The keys of "florking" are those of "blorking": the known ones are found, not walked
  // again; the ones no entry has are ruled out without a walk and take no room.
  EXPECT_NE(keys->find("~ing"), nullptr);
  EXPECT_NE(keys->find("^~"), nullptr);
  EXPECT_EQ(keys->find("~rking"), nullptr);
  EXPECT_EQ(keys->find("^~rking"), nullptr);
  for (const std::string& word : words) EXPECT_EQ(kept.up(word), guesser.up(word)) << word;
  EXPECT_EQ(keys->size(), walked);
}

// The shared guesses are the lists the cache holds, handed out without a copy (so a token can
// reuse the readings an earlier token made of the same list), with what up() answers, whether
// the first ask went through up() or the shared road; without a cache each ask guesses afresh.
TEST_F(SuffixGuesserTest, SharedGuessesAreTheCachedListsThemselves) {
  const Texts words = {"blorking", "Florply", "kerala", "jane.doe@example.com", "", "bad\xc3"};
  for (const bool shared_first : {true, false}) {
    SCOPED_TRACE(shared_first ? "shared first" : "up first");
    auto cache = std::make_shared<tir::afst::WordCache>();
    tir::SuffixGuesserLookup cached{guesser_network, lexicon_network, nullptr, cache};
    for (const std::string& word : words) {
      SCOPED_TRACE(word);
      if (!shared_first) {
        EXPECT_EQ(cached.up(word), guesser.up(word));
      }
      const auto first = cached.shared_up(word);
      const auto again = cached.shared_up_hashed(word, tir::afst::word_hash(word));
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(*first, guesser.up(word));
      EXPECT_EQ(first.get(), again.get());
      EXPECT_EQ(first.get(), cache->find(word).get());
    }
  }
  const auto fresh = guesser.shared_up("blorking");
  EXPECT_EQ(*fresh, guesser.up("blorking"));
}

// A guess is the word itself whatever its first character: never a compound of what follows a
// '#', never a stem that lost a '\', and nothing logged about it.
TEST_F(SuffixGuesserTest, AGuessReadsBackAsTheWordItself) {
  const Texts words = {"#foo", "##x", "#", "${foo##bar}", "\\x", "\\#x", "#Foo", "a#b"};
  for (const std::string& word : words) {
    tir::Token token(0, static_cast<std::int32_t>(word.size()), word);
    tir::testing::CapturedLog log;
    tir::assign_afst_results_token_obj(&token, guesser.up(word));
    EXPECT_EQ(log.texts(), Texts{}) << word;
    ASSERT_FALSE(token.readings.empty()) << word;
    for (const tir::MorphData& reading : token.readings) {
      EXPECT_EQ(reading.stem, word) << word;
      EXPECT_TRUE(reading.components().empty()) << word;
    }
    EXPECT_EQ(token.properties.count("missing_pos"), 0u) << word;
    EXPECT_EQ(token.properties.count("compound"), 0u) << word;
  }
}

TEST_F(SuffixGuesserTest, IsTheSuffixKind) { EXPECT_EQ(guesser.type(), tir::kind_suffix_guesser); }

}  // namespace

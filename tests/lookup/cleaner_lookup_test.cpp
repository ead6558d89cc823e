// CleanerLookup: stretched words cut back to their lexicon forms, and its cleaning helpers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lookup/cleaner_lookup.h"
#include "tests/support/capture.h"
#include "tests/support/lookup_networks.h"

namespace {

using Texts = std::vector<std::string>;

// This base has 74 bytes and no doubled letter, so it adds length without adding a run. With
// "ooolk" the word has 79 bytes and is still cleaned. With "oooolk" it has 80 and gives nothing.
const std::string kBase = [] {
  std::string text;
  for (int i = 0; i < 37; ++i) text += "ab";
  return text;
}();

const std::string kDeseret = "\xF0\x90\x90\x90";  // U+10410: F0 90 90 90
const std::string kCjk = "\xF0\xA0\xA0\xA0";      // U+20820: F0 A0 A0 A0
const std::string kEAcute = "\xC3\xA9";

// Several entries exist to show a refusal. "oo" and "o" would answer for "ooo", and "abcd" would
// answer for "aaabbbcccddd", if the lookup tried those forms. "ab" and "aab" share the text X, so
// a doubled reading can be told apart from a lost one.
std::vector<std::string> cleaner_lexicon() {
  return {"cool:cool[+Adj]",
          "col:col[+Nn]",
          "abc:[1]",
          "aabbcc:[8]",
          "abbc:[4]",
          "abcd:[4runs]",
          "aabbc:[two-kept]",
          "aabc:[two-kept-one]",
          "oo:[short]",
          "o:[short]",
          kBase + "oolk:[long]",
          kDeseret + "o:[deseret]",
          kCjk + kCjk + "x:[cjk]",
          kEAcute + "t:[e-acute]",
          "ab:[X]",
          "aab:[X]"};
}

// A word goes through three steps: runs of three or more are cut to two, variants with those runs
// at two or one letters are built, and the variants found in the lexicon give readings. "coooool"
// becomes "cool" with one run, so "col" and "cool" are looked up, and 'l' sorts before 'o'.
// "aaabbbccc" gives 8 variants, of which 5 are in the lexicon. In "aabbbc" the pair "aa" is no
// recorded run, so "abbc" is not tried.
TEST(CleanerLookup, Readings) {
  struct Case {
    const char* what;
    std::string word;
    bool lower;
    Texts readings;
  };
  const std::vector<Case> cases = {
      {"variants in byte order", "coooool", false, {"col+Nn+cleanup", "cool+Adj+cleanup"}},
      {"three letters cut like five", "cooool", false, {"col+Nn+cleanup", "cool+Adj+cleanup"}},
      {"no run of three", "cool", false, {}},
      {"79 bytes are cleaned", kBase + "ooolk", false, {"long+cleanup"}},
      {"80 bytes are not", kBase + "oooolk", false, {}},
      {"a cut form of 2 bytes", "ooo", false, {}},
      {"three runs give up to 8 variants",
       "aaabbbccc",
       false,
       {"two-kept+cleanup", "8+cleanup", "two-kept-one+cleanup", "4+cleanup", "1+cleanup"}},
      {"four runs give nothing", "aaabbbcccddd", false, {}},
      {"pairs are never reduced", "aabbbc", false, {"two-kept+cleanup", "two-kept-one+cleanup"}},
      {"one reading text from two variants comes twice", "aaab", false, {"X+cleanup", "X+cleanup"}},
      {"variants are converted by the word lookup",
       "COOOOL",
       true,
       {"col+Nn+cleanup", "cool+Adj+cleanup"}},
      {"without the converter the upper-case variants are unknown", "COOOOL", false, {}},
      // Runs are counted in code points: a four-byte character with three equal trailing
      // bytes is never cut apart.
      {"U+10410 stays whole", kDeseret + "ooo", false, {"deseret+cleanup"}},
      {"U+20820 stays whole", "x" + kCjk + "y", false, {}},
      {"U+20820 repeated", kCjk + kCjk + kCjk + "x", false, {"cjk+cleanup"}},
      {"a repeated two-byte character",
       kEAcute + kEAcute + kEAcute + "t",
       false,
       {"e-acute+cleanup"}},
  };
  tir::afst::CleanerLookup plain(tir::testing::lexicon_afst(cleaner_lexicon()), nullptr);
  tir::afst::CleanerLookup lower(tir::testing::lexicon_afst(cleaner_lexicon()),
                                 tir::afst::get_lowercase_converter());
  for (const auto& c : cases) {
    EXPECT_EQ((c.lower ? lower : plain).up(c.word), c.readings) << c.what;
  }
}

struct Cleaned {
  std::string text;
  int length;
  std::vector<int> positions;
};

// The helper edits the buffer in place, shortens the length through its reference and returns the
// run positions. copy() adds no terminator, so the word must stay below 80 bytes for a zero to
// remain behind it. The text is read up to the first zero, so a helper that left the old tail in
// place would fail.
Cleaned run(std::vector<int> (*helper)(char*, int&), const std::string& word) {
  char buffer[80] = {};
  word.copy(buffer, word.size());
  int length = static_cast<int>(word.size());
  auto positions = helper(buffer, length);
  return {std::string(buffer), length, positions};
}

TEST(CleanerHelpers, CutRunsOfThree) {
  struct Case {
    std::string word;
    std::string cut;
    // Positions refer to the cut text: "aaabbbb" becomes "aabb" with runs at 0 and 2, although the
    // first 'b' of the input stands at 3.
    std::vector<int> runs;
  };
  const std::vector<Case> cases = {
      {"coooool", "cool", {1}},
      {"aaabbbb", "aabb", {0, 2}},
      {"aabbcc", "aabbcc", {}},
      {"", "", {}},
      {"xoooyyyzzz", "xooyyzz", {1, 3, 5}},
      {kDeseret, kDeseret, {}},
      {kCjk + kCjk + kCjk, kCjk + kCjk, {0}},
      {"a" + kEAcute + kEAcute + kEAcute + kEAcute + "b", "a" + kEAcute + kEAcute + "b", {1}},
      {"\xFF\xFF\xFF", "\xFF\xFF", {0}},  // bytes that are no character count one by one
  };
  for (const auto& c : cases) {
    const auto cleaned = run(tir::afst::clean_word_tree_consecutive_char, c.word);
    EXPECT_EQ(cleaned.text, c.cut) << c.word;
    // The length is in bytes, so a two-byte character kept twice counts as four.
    EXPECT_EQ(cleaned.length, static_cast<int>(c.cut.size())) << c.word;
    EXPECT_EQ(cleaned.positions, c.runs) << c.word;
  }
}

TEST(CleanerHelpers, Permutations) {
  struct Case {
    std::string text;
    std::vector<int> runs;
    int first;
    // A set, because the order in which the recursion reaches the variants does not matter here.
    std::set<std::string> variants;
  };
  // With `first` at 2 the "cc" of "aabbcc" must be reduced before the others. That gives "aabbc",
  // from which "abbc", "aabc" and "abc" follow, while "abcc" is out of reach.
  const std::vector<Case> cases = {
      {"cool", {1}, 0, {"cool", "col"}},
      {"aabbcc",
       {0, 2, 4},
       0,
       {"aabbcc", "aabbc", "aabcc", "aabc", "abbcc", "abbc", "abcc", "abc"}},
      // Once a run from `first` on is reduced, the deeper calls start again from the first run.
      {"aabbcc", {0, 2, 4}, 2, {"aabbcc", "aabbc", "aabc", "abbc", "abc"}},
      {kEAcute + kEAcute + "t", {0}, 0, {kEAcute + kEAcute + "t", kEAcute + "t"}},
      {"nothing", {}, 0, {"nothing"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> variants;
    std::string text = c.text;
    tir::afst::generate_permutations(variants, text.data(), static_cast<int>(text.size()), c.runs,
                                     c.first, 0);
    EXPECT_EQ(variants, c.variants) << c.text;
  }
}

TEST(CleanerHelpers, Companions) {
  struct Case {
    std::string word;
    std::string once;  // every run cut to one character
    // Pairs overlap and are counted in the uncut word: "aaa" has them at 0 and 1, and the "cc" of
    // "aabcc" is at 3.
    std::vector<int> pairs;
  };
  const std::vector<Case> cases = {
      {"aabcc", "abc", {0, 3}},
      {"abc", "abc", {}},
      {"aaa", "a", {0, 1}},
      {kDeseret, kDeseret, {}},
      {"x" + kEAcute + kEAcute, "x" + kEAcute, {1}},
  };
  for (const auto& c : cases) {
    char buffer[80] = {};
    c.word.copy(buffer, c.word.size());
    int length = static_cast<int>(c.word.size());
    // The return value tells whether anything was cut. This call also changes the buffer and the
    // length, so it has to come before the two checks below.
    EXPECT_EQ(tir::afst::copy_cleanword(buffer, length), c.once != c.word) << c.word;
    EXPECT_EQ(std::string(buffer), c.once) << c.word;
    EXPECT_EQ(length, static_cast<int>(c.once.size())) << c.word;
    // The pair helper gets a fresh buffer through run(), since the one above has already lost its
    // pairs.
    EXPECT_EQ(run(tir::afst::clean_word_two_consecutive_char, c.word).positions, c.pairs) << c.word;
  }
  // The suffix is added in place, and an empty reading gets it too.
  Texts readings = {"a+B", ""};
  tir::afst::addProperty(readings);
  EXPECT_EQ(readings, (Texts{"a+B+cleanup", "+cleanup"}));
}

TEST(CleanerLookup, KindAndPrint) {
  tir::afst::CleanerLookup lookup(tir::testing::lexicon_afst(cleaner_lexicon()), nullptr);
  EXPECT_EQ(lookup.type(), 6);
  tir::testing::CaptureStdout capture;
  EXPECT_EQ(lookup.print_results("coooool"), 2);
  EXPECT_EQ(capture.finish(), "  -g- col+Nn+cleanup\n  -g- cool+Adj+cleanup\n");
}

}  // namespace

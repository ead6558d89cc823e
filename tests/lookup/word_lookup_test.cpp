// WordLookup: whole-word readings (converted, distinct, byte order), the text walk over running
// text, the debug print, and lookups shared between threads.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/exception.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_lookup.h"
#include "tests/support/capture.h"
#include "tests/support/lookup_networks.h"

namespace {

using tir::afst::WordLookup;
using Texts = std::vector<std::string>;
using Pairs = std::vector<std::pair<int, std::string>>;

// Several tests here share this lexicon, so a new line can change their expected readings. In
// "surface:output" the bracketed part is emitted as one piece of output text.
// "house:house[+Nn-Std]" stands twice on purpose, giving two paths with one output, and "ab" has
// no output side, which makes its arcs output "in".
const std::vector<std::string>& lexicon_lines() {
  static const std::vector<std::string> lines = {
      "house:house[+Nn-Std]", "house:house[+V-Inf]",  "houses:house[+Nn-Pl]",
      "mouse:mouse[+Nn-Std]", "house:house[+Nn-Std]", "ab",
  };
  return lines;
}

TEST(WordLookup, WholeWordReadings) {
  struct Case {
    std::string word;
    bool lower;  // with the "tolower" converter
    Texts readings;
  };
  // "hous" stops inside an entry and "housesx" runs on past one. Both give nothing, because a
  // reading needs the whole word to be used up exactly at the end of an entry.
  const std::vector<Case> cases = {
      // Two paths to house+Nn-Std give it once; byte order, not path order.
      {"house", false, {"house+Nn-Std", "house+V-Inf"}},
      {"houses", false, {"house+Nn-Pl"}},
      {"hous", false, {}},
      {"housesx", false, {}},
      {"", false, {}},
      {"HOUSE", false, {}},
      {"HOUSE", true, {"house+Nn-Std", "house+V-Inf"}},
      // "in" outputs copy the converted characters.
      {"ab", false, {"ab"}},
      {"AB", true, {"ab"}},
  };
  // Both lookups share one network, so a difference between them can come from the converter
  // alone.
  const auto network = tir::testing::lexicon_afst(lexicon_lines());
  WordLookup plain(network, nullptr);
  WordLookup lower(network, tir::afst::get_lowercase_converter());
  for (const auto& c : cases) {
    EXPECT_EQ((c.lower ? lower : plain).up(c.word), c.readings) << c.word;
    // up() and lookup() must answer alike, so both are held to the same expected list.
    EXPECT_EQ((c.lower ? lower : plain).lookup(c.word), c.readings) << c.word;
  }
}

// The same lines are built once with the flag false and once with it true, and both lookups are
// asked the same words. "mous" is a mere prefix and "x" starts no entry, so the comparison covers
// failed lookups as well.
TEST(WordLookup, OptimisedLexiconGivesTheSameReadings) {
  const std::vector<std::string> lines = {"house:house[+Nn-Std]", "houses:house[+Nn-Pl]",
                                          "mouse:mouse[+Nn-Std]", "mice:mouse[+Nn-Pl]"};
  WordLookup plain(tir::testing::lexicon_afst(lines, false), nullptr);
  WordLookup built(tir::testing::lexicon_network(lines, true), nullptr);
  for (const std::string word : {"house", "houses", "mouse", "mice", "mous", "x"}) {
    EXPECT_EQ(built.up(word), plain.up(word)) << word;
  }
  // The loop would also pass if both lookups returned nothing, so one reading is pinned to its
  // actual text.
  EXPECT_EQ(built.up("mice"), Texts{"mouse+Nn-Pl"});
}

TEST(WordLookup, TextWalk) {
  struct Case {
    const char* what;
    std::vector<std::string> lexicon;
    std::string text;
    // The walk gets a pointer range, so the text may go on after its end. With length 6, "new york
    // city" is cut to "new yo", and the entry of that spelling then ends at the range end and is
    // reported.
    std::size_t length;  // bytes of text walked from its beginning
    Pairs pairs;
  };
  // In the first case "new york" ends at byte 8 and "new" at byte 3, both right before a blank,
  // while "newt" fails because byte 3 is a blank. The first number of a pair is the length
  // matched, counted from the beginning. For "ab" the two arcs each give the literal text "in",
  // hence "inin", where the whole-word call would copy "ab".
  const std::vector<Case> cases = {
      {"entries end at the end or before a blank, in the order found",
       {"new york:new york[+Prop]", "new:new[+Adj]", "newt:newt[+Nn-Std]"},
       "new york city",
       13,
       {{8, "new york+Prop"}, {3, "new+Adj"}}},
      {"an entry that stops inside a word is not reported",
       {"new yo:[X]"},
       "new york city",
       13,
       {}},
      {"the end of the range ends a word", {"new yo:[X]"}, "new york city", 6, {{6, "X"}}},
      {"two paths with one output give two pairs",
       {"ab:[X]", "ab:[X]"},
       "ab",
       2,
       {{2, "X"}, {2, "X"}}},
      {"outputs in and input are text here",
       {"ab", "ab:[input]"},
       "ab",
       2,
       {{2, "inin"}, {2, "input"}}},
      {"the converter is not applied", {"ab:[X]"}, "AB", 2, {}},
      {"an empty range", {"ab:[X]"}, "", 0, {}},
  };
  for (const auto& c : cases) {
    // Each case gets the lowercase converter, so the "AB" case shows that this overload walks the
    // bytes as they stand.
    WordLookup lookup(tir::testing::lexicon_afst(c.lexicon), tir::afst::get_lowercase_converter());
    const char* begin = c.text.data();
    EXPECT_EQ(lookup.up(begin, begin + c.length, WordLookup::end_on_space{}), c.pairs) << c.what;
  }
}

TEST(WordLookup, TextWalkKeepsTwentyOnePairs) {
  std::vector<std::string> lexicon;
  // All 25 entries spell "ab" and differ in output, so the walk could find 25 pairs. It returns
  // 21, "r0" to "r20", the first ones in lexicon order.
  for (int i = 0; i < 25; ++i) lexicon.push_back("ab:[r" + std::to_string(i) + "]");
  WordLookup lookup(tir::testing::lexicon_afst(lexicon), nullptr);
  const std::string text = "ab";
  const auto pairs = lookup.up(text.data(), text.data() + text.size(), WordLookup::end_on_space{});
  // This has to be an ASSERT, since front() and back() below are undefined on an empty vector.
  ASSERT_EQ(pairs.size(), 21U);
  EXPECT_EQ(pairs.front(), (std::pair<int, std::string>{2, "r0"}));
  EXPECT_EQ(pairs.back(), (std::pair<int, std::string>{2, "r20"}));
}

TEST(WordLookup, TextWalkRefusesAReversedRange) {
  WordLookup lookup(tir::testing::lexicon_afst({"ab:[X]"}), nullptr);
  const std::string text = "ab";
  try {
    // The beginning lies two bytes after the end. The call must throw before it reads anything as
    // a range.
    lookup.up(text.data() + 2, text.data(), WordLookup::end_on_space{});
    // Without this line a call that returned normally would let the test pass.
    FAIL() << "no error";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "Invalid utf-8 iterator position");
  }
}

TEST(WordLookup, NetworkWithoutStartState) {
  // A default-built StdVectorFst has no states, so its start is OpenFst's "no state" id. Both
  // overloads must answer with an empty list instead of following that id.
  WordLookup lookup(std::make_shared<fst::StdVectorFst>(), nullptr);
  const std::string text = "ab";
  EXPECT_EQ(lookup.up(text), Texts{});
  EXPECT_EQ(lookup.up(text.data(), text.data() + 2, WordLookup::end_on_space{}), Pairs{});
}

TEST(WordLookup, NeedsANetwork) {
  // The null network is refused on construction, so a WordLookup that exists has a network to
  // walk.
  EXPECT_THROW(WordLookup(std::shared_ptr<tir::afst::AFst>(), nullptr), tir::Exception);
}

TEST(WordLookup, KindAndPrint) {
  WordLookup lookup(tir::testing::lexicon_afst(lexicon_lines()), nullptr);
  EXPECT_EQ(lookup.type(), 1);
  tir::testing::CaptureStdout capture;
  // The return value is the number of readings printed, two for "house". An unknown word still
  // prints its heading line and returns 0.
  const int count = lookup.print_results("house");
  EXPECT_EQ(capture.finish(), "up [house]\n  -- house+Nn-Std\n  -- house+V-Inf\n");
  EXPECT_EQ(count, 2);
  tir::testing::CaptureStdout none;
  EXPECT_EQ(lookup.print_results("x"), 0);
  EXPECT_EQ(none.finish(), "up [x]\n");
}

// One lookup object serves several threads: every call keeps its walk to itself.
TEST(WordLookup, SharedBetweenThreads) {
  WordLookup lookup(tir::testing::lexicon_afst(lexicon_lines()),
                    tir::afst::get_lowercase_converter());
  const std::string text = "houses and mice";
  std::vector<std::thread> threads;
  // One counter per thread, and each thread writes its own element alone. That needs no lock as
  // long as the vector is not resized while the threads run.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The parity of i + t picks the word: in round 0 threads 0 and 2 ask for "HOUSE" and
        // threads 1 and 3 for "Mouse". Different words can thus be under way in the one lookup at
        // the same time, and a shared buffer would mix their readings.
        const std::string word = (i + t) % 2 == 0 ? "HOUSE" : "Mouse";
        const Texts expected =
            word == "HOUSE" ? Texts{"house+Nn-Std", "house+V-Inf"} : Texts{"mouse+Nn-Std"};
        if (lookup.up(word) != expected) ++failures[t];
        const auto pairs =
            lookup.up(text.data(), text.data() + text.size(), WordLookup::end_on_space{});
        // "houses" fills bytes 0 to 5 and a blank follows, which gives length 6. "house" is a
        // prefix too but stops before the "s", so it is not reported.
        if (pairs != Pairs{{6, "house+Nn-Pl"}}) ++failures[t];
      }
    });
  }
  // The joins must come before failures is read, and destroying a thread that is still joinable
  // would end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(LookupConverter, LowerCase) {
  const auto converter = tir::afst::get_lowercase_converter();
  EXPECT_NE(converter, tir::afst::get_lowercase_converter());  // a new one on every call
  struct Case {
    std::string word;
    std::string converted;
  };
  // The input is treated as UTF-8 and not byte by byte: C3 89 becomes C3 A9, while digits and the
  // hyphen pass unchanged.
  const std::vector<Case> cases = {
      {"HeLLo", "hello"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // ÉTÉ
      {"\xCE\xA3", "\xCF\x83"},                    // Σ, code point by code point
      {"", ""},
      {"123-x", "123-x"},
  };
  for (const auto& c : cases) EXPECT_EQ((*converter)(c.word), c.converted) << c.word;
}

}  // namespace

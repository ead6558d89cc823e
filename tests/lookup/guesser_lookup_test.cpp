// The guesser: eligibility, the working text, the repairing walk with its scores, the choice
// of the answer through the lexicon, the debug print, the limits and re-entrancy.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <utf8/checked.h>

#include "core-afst/afst.h"
#include "foundation/exception.h"
#include "lookup/endings_lookup.h"
#include "lookup/guesser_lookup.h"
#include "lookup/word_lookup.h"
#include "tests/support/capture.h"
#include "tests/support/compound_networks.h"

namespace {

using tir::afst::GuesserLookup;
using tir::afst::GuesserLookupSession;
using tir::afst::ResultEntry;
using tir::testing::network_from_arcs;
using Texts = std::vector<std::string>;

// Each arc line holds source state, target state, input label and output label; a "final n" line
// makes state n accepting.
std::shared_ptr<tir::afst::AFst> afst(const std::string& arcs) {
  return std::make_shared<tir::afst::AFst>(network_from_arcs(arcs));
}

// Spells "word", one arc per letter with its own letter as output.
const char* const kWord = "0 1 w w\n1 2 o o\n2 3 r r\n3 4 d d\nfinal 4\n";

std::shared_ptr<tir::afst::AFst> lexicon(const tir::testing::Entries& entries) {
  // Lexicon entries spell their word and write the reading at the end.
  return std::make_shared<tir::afst::AFst>(tir::testing::section_network(entries));
}

// A walk result without its tag, which candidates() checks for all entries. The score is 1.0 for a
// path without repairs, and fixes counts the repairs.
struct Candidate {
  std::string text;
  double score;
  int fixes;
};

// Runs the walk alone, without the lexicon, and keeps the candidates in the order they were found.
// It also expects that no limit cut the walk short, so networks with epsilon cycles need a session
// of their own.
std::vector<Candidate> candidates(const tir::afst::AFst& guesser, const std::string& word) {
  GuesserLookupSession session(guesser);
  session.lookup(word);
  std::vector<Candidate> out;
  for (const auto& entry : session.results) {
    EXPECT_EQ(entry.tag, "+guess");
    out.push_back({entry.text, entry.score, entry.fixes});
  }
  EXPECT_FALSE(session.truncated());
  return out;
}

// --- The repairing walk ---------------------------------------------------------------------

TEST(GuesserWalk, RepairsAreScoredByKindAndPosition) {
  // A score is the mean of the step weights divided by 100, where a plain match weighs 100. For
  // "wrd" that is (100 + 31 + 100 + 100) / 4 = 82.75, hence 0.8275; for "wrod" it is 481 / 5 =
  // 96.2, hence 0.962.
  struct Case {
    std::string word;
    std::vector<Candidate> expected;
  };
  const Case cases[] = {
      {"word", {{"word", 1.0, 0}}},
      {"wrd", {{"word", 0.8275, 1}}},   // insertion at 1: 100, 31, 100, 100
      {"wrod", {{"word", 0.962, 1}}},   // transposition at 1: 100, 81, 100, 100, 100
      {"woord", {{"word", 0.924, 1}}},  // deletion at 2: 100, 100, 62, 100, 100
      {"wor", {{"word", 0.8, 1}}},      // end extension: 100, 100, 100, 20
      {"worx", {{"word", 0.866, 1}}},   // insertion at 3 with one byte left
      {"wodr", {{"word", 0.705, 2}}},   // deletion at 2, then end extension
      {"wxrd", {}},                     // one wrong letter: repairs never combine at a position
      {"xord", {}},                     // no repair at position 0
      {"wordy", {}},
  };
  const auto guesser = afst(kWord);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const auto found = candidates(*guesser, c.word);
    // A fatal check, because the loop below indexes the expected list by the position in the found
    // one.
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].text, c.expected[i].text);
      EXPECT_DOUBLE_EQ(found[i].score, c.expected[i].score);
      EXPECT_EQ(found[i].fixes, c.expected[i].fixes);
    }
  }
}

// Both paths write "word", and a text is kept once. The direct path needs no repair, but it comes
// second and does not replace the score and the repair count stored by the first, so the order of
// the arcs matters here.
TEST(GuesserWalk, FirstPathToATextFixesItsScore) {
  // The repaired path through "word" is found before the direct path that spells "wrd".
  const auto guesser = afst(std::string(kWord) + "0 5 w w\n5 6 r or\n6 7 d d\nfinal 7\n");
  const auto found = candidates(*guesser, "wrd");
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].text, "word");
  EXPECT_DOUBLE_EQ(found[0].score, 0.8275);
  EXPECT_EQ(found[0].fixes, 1);
}

TEST(GuesserWalk, LabelConventions) {
  // Epsilon and labels that begin with "#" consume no input. Once the word is used up, a marker is
  // followed only into a final state: "#end_" gives AM, while "#mark" into state 2 is not taken
  // although an epsilon arc leads on from there to a final state. With input left, the same marker
  // passes and gives MA.
  struct Case {
    const char* name;
    std::string arcs;
    std::string word;
    Texts texts;
  };
  const Case cases[] = {
      {"EpsilonsAndEpsOutputs", "0 1 eps eps\n1 2 a A\n2 3 EPS B\nfinal 3\n", "a", {"AB"}},
      {"EndMarkerIntoFinal", "0 1 a A\n1 2 #end_ M\nfinal 2\n", "a", {"AM"}},
      {"MarkerAtTheEndIsNotFollowed", "0 1 a A\n1 2 #mark M\n2 3 eps B\nfinal 3\n", "a", {}},
      {"MarkerIntoNonFinalPasses", "0 1 #mark M\n1 2 a A\nfinal 2\n", "a", {"MA"}},
      {"MultiByteLabelMatchesFirstCodePoint", "0 1 \xC3\xBCx U\nfinal 1\n", "\xC3\xBC", {"U"}},
      {"InAndInputArePlainText", "0 1 a in\n1 2 b input\nfinal 2\n", "ab", {"ininput"}},
      // "??" is no wildcard here: it only stands for the character when repairs are weighed.
      {"WildcardIsNeverFollowed", "0 1 ?? Q\nfinal 1\n", "a", {}},
      {"ClassLabelIsNoClass", "0 1 :lower: L\nfinal 1\n", "a", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Texts texts;
    // The candidates own their strings, so the temporary network may be gone by the time the loop
    // body runs.
    for (const auto& found : candidates(*afst(c.arcs), c.word)) texts.push_back(found.text);
    EXPECT_EQ(texts, c.texts);
  }
}

// A newly made StdVectorFst has no states and so no start state; the walk has to return without
// following an arc.
TEST(GuesserWalk, NetworkWithoutStartStateFindsNothing) {
  tir::afst::AFst empty(std::make_shared<fst::StdVectorFst>());
  EXPECT_TRUE(candidates(empty, "word").empty());
}

// --- Working text ---------------------------------------------------------------------------

TEST(GuesserWorkingText, RunsOfThreeOrMoreBecomeTwo) {
  // Runs are counted in code points, not bytes: four two-byte letters shrink to two, which leaves
  // 4 bytes. A run of two stays as it is, so the "oo" in "bookkkeeeper" survives while "kkk" and
  // "eee" lose one letter each.
  struct Case {
    std::string word;
    std::string text;
  };
  const Case cases[] = {
      {"bookkkeeeper", "bookkeeper"},
      {"coooool", "cool"},
      {"book", "book"},
      {"", ""},
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "\xC3\xA4\xC3\xA4"},
  };
  for (const auto& c : cases) {
    tir::afst::GuesserFactory factory(c.word.data(), c.word.data() + c.word.size());
    EXPECT_EQ(factory.text(), c.text);
    // The length counts bytes of the shortened text, not code points and not bytes of the input.
    EXPECT_EQ(factory.length, static_cast<int>(c.text.size()));
  }
}

TEST(GuesserWorkingText, ReplacementsAreRestoredFromTheirFirstRecord) {
  const std::string word = "abcd";
  tir::afst::GuesserFactory factory(word.data(), word.data() + word.size());
  // Taking out byte 1 turns "abcd" into "acd". The next call addresses that changed text, so its
  // range 1 to 3 covers "cd" and gives "adc".
  factory.replace(1, 2, {});
  EXPECT_EQ(factory.text(), "acd");
  factory.replace(1, 3, "dc");
  EXPECT_EQ(factory.text(), "adc");
  // The length keeps its value of 4 while the text is one byte shorter; replacements do not update
  // it.
  EXPECT_EQ(factory.length, 4);
  // A single call undoes both replacements made at position 1 and brings back the text from before
  // the first of them.
  factory.restore(1);
  EXPECT_EQ(factory.text(), "abcd");
  factory.restore(1);  // nothing recorded any more
  EXPECT_EQ(factory.text(), "abcd");
  // The buffer is still closed by a zero byte after the restored text.
  EXPECT_EQ(factory.begin()[4], '\0');
}

// A replacement may shrink the text or keep its size, but not grow it, and its range must be
// ordered and end within the text. A refused call throws before it changes the text or records
// anything, so there is nothing to restore afterwards.
TEST(GuesserWorkingText, ReplacementsStayInsideTheText) {
  struct Case {
    const char* name;
    std::size_t from;
    std::size_t to;
    std::string with;
  };
  const Case cases[] = {
      {"longer than what it replaces", 1, 2, "xy"},
      {"past the end", 3, 5, ""},
      {"reversed", 2, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string word = "abcd";
    tir::afst::GuesserFactory factory(word.data(), word.data() + word.size());
    EXPECT_THROW(factory.replace(c.from, c.to, c.with), std::logic_error);
    EXPECT_EQ(factory.text(), "abcd");
    EXPECT_TRUE(factory.replacements.empty());
  }
}

// --- Eligibility and answers ---------------------------------------------------------------

TEST(GuesserLookup, AnswersWithTheLexiconReadingsOfTheBestCandidate) {
  // Up() walks the guesser network, then asks the lexicon for the readings of the chosen candidate
  // and appends "+guess+nf" to them. A word that needs no repair is marked in the same way as a
  // repaired one.
  GuesserLookup guesser(afst(kWord), lexicon({{"word", "word+Nn-Std"}}), nullptr);
  struct Case {
    std::string word;
    Texts expected;
  };
  const Case cases[] = {
      {"wrd", {"word+Nn-Std+guess+nf"}},
      {"word", {"word+Nn-Std+guess+nf"}},
      {"wodr", {"word+Nn-Std+guess+nf"}},
      {"Wrd", {}},   // not all lower case
      {"wrd2", {}},  // a digit
      {"w-rd", {}},  // a hyphen
      {"wxrd", {}},  // no candidate
      {"", {}},      // eligible, but the end extension follows no "eps" arc here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(guesser.up(c.word), c.expected);
  }
  EXPECT_EQ(guesser.type(), 7);
}

// The limit is inclusive: 49 bytes are answered and 50 give an empty result. The label "in" copies
// the input character in the lexicon, unlike in the guesser walk, where it is plain text.
TEST(GuesserLookup, WordsOfUpTo49BytesAreGuessed) {
  // Every word over a and b spells itself; the lexicon copies its input and adds "+Nn".
  GuesserLookup guesser(afst("0 0 a a\n0 0 b b\nfinal 0\n"),
                        afst("0 0 a in\n0 0 b in\n0 1 eps +Nn\nfinal 1\n"), nullptr);
  // The letters alternate so that no run is shortened and the word keeps its full length; the "b"
  // added below continues the pattern.
  std::string word;
  while (word.size() < 49) word += word.size() % 2 == 0 ? 'a' : 'b';
  EXPECT_EQ(guesser.up(word), Texts{word + "+Nn+guess+nf"});
  EXPECT_EQ(guesser.up(word + "b"), Texts{});
}

// The network spells only "cool" and the lexicon knows only "cool", so an answer needs the run of
// five to be cut to two before either of them is asked.
TEST(GuesserLookup, RunsAreShortenedBeforeTheWalkAndTheFilter) {
  GuesserLookup guesser(afst("0 1 c c\n1 2 o o\n2 3 o o\n3 4 l l\nfinal 4\n"),
                        lexicon({{"cool", "cool+Adj"}}), nullptr);
  EXPECT_EQ(guesser.up("coooool"), Texts{"cool+Adj+guess+nf"});
}

// The start state is final, so the empty word is accepted at once, yet no reading comes out.
TEST(GuesserLookup, EmptyWordWithoutArcsGivesNothing) {
  GuesserLookup guesser(afst("final 0\n"), lexicon({{"a", "a+N"}}), nullptr);
  EXPECT_EQ(guesser.up(""), Texts{});
}

TEST(GuesserLookup, ConverterAppliesToTheLexiconOnly) {
  // The lexicon holds upper-case spellings; a converter that upper-cases reaches them.
  class Upper : public tir::afst::ILookupConverter {
   public:
    // The guesser's arcs are lower case, so converting the typed word would leave the walk without
    // a match. The answer shows that "wrd" is walked as typed and that only the candidate "word"
    // is turned into "WORD".
    std::string operator()(const std::string& word) const override {
      std::string out = word;
      for (auto& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return out;
    }
  };
  const auto upper_lexicon = lexicon({{"WORD", "Word+Nn-Std"}});
  // Without a converter the candidate "word" is found, but the lexicon has no such spelling, so
  // the result is empty.
  EXPECT_EQ(GuesserLookup(afst(kWord), upper_lexicon, nullptr).up("wrd"), Texts{});
  EXPECT_EQ(GuesserLookup(afst(kWord), upper_lexicon, std::make_shared<Upper>()).up("wrd"),
            Texts{"Word+Nn-Std+guess+nf"});
}

// Either network may be the missing one, and both are refused on construction. The exception type
// and the messages are checked in the next test.
TEST(GuesserLookup, MissingNetworksAreRefused) {
  EXPECT_ANY_THROW(GuesserLookup(nullptr, lexicon({{"a", "a+N"}}), nullptr));
  EXPECT_ANY_THROW(GuesserLookup(afst(kWord), nullptr, nullptr));
}

// Every lookup built on a network refuses a missing one with a message that names it.
TEST(GuesserLookup, EveryLookupNamesTheNetworkItMisses) {
  struct Case {
    const char* lookup;
    // The construction is wrapped in a function so that it runs inside the try block below and not
    // while the table is being built.
    std::function<void()> build;
    const char* message;
  };
  // A named null pointer of the right type, captured by reference in the lambdas, which all run
  // while it is alive.
  const std::shared_ptr<tir::afst::AFst> none;
  const Case cases[] = {
      {"word", [&] { tir::afst::WordLookup(none, nullptr); }, "WordLookup: no network"},
      {"endings", [&] { tir::afst::EndingsLookup(none, nullptr); }, "EndingsLookup: no network"},
      {"guesser", [&] { GuesserLookup(none, lexicon({{"a", "a+N"}}), nullptr); },
       "GuesserLookup: no guesser network"},
      {"guesser's lexicon", [&] { GuesserLookup(afst(kWord), none, nullptr); },
       "WordLookup: no network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lookup);
    try {
      c.build();
      // Reached only if the constructor returns; without it a lookup that accepts a null network
      // would pass unnoticed.
      ADD_FAILURE() << "built without its network";
    } catch (const tir::Exception& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// The last byte opens a two-byte sequence that never continues. The decoder's exception reaches
// the caller and is not turned into an empty answer.
TEST(GuesserLookup, InvalidUtf8RaisesTheDecoderError) {
  GuesserLookup guesser(afst(kWord), lexicon({{"word", "word+N"}}), nullptr);
  EXPECT_THROW(guesser.up("wo\xC3"), utf8::exception);
}

TEST(GuesserLookup, DebugPrintListsEveryReading) {
  GuesserLookup guesser(afst(kWord), lexicon({{"word", "word+Nn-Std"}, {"word", "word+Vb"}}),
                        nullptr);
  tir::testing::CaptureStdout capture;
  // The count is stored and the capture finished before anything is compared, so a failure message
  // cannot end up in the captured output.
  const int count = guesser.print_results("wrd");
  EXPECT_EQ(capture.finish(), "  -g- word+Nn-Std+guess+nf\n  -g- word+Vb+guess+nf\n");
  EXPECT_EQ(count, 2);
}

// Characters without case, such as digits and the apostrophe, count as not lower case, which is
// why such words are not guessed. An empty text passes because it holds nothing that could fail.
TEST(GuesserLowerCase, EveryCodePointMustBeLowerCase) {
  struct Case {
    std::string text;
    bool lower;
  };
  const Case cases[] = {
      {"", true},
      {"abc", true},
      {"stra\xC3\x9F"
       "e",
       true},
      {"abC", false},
      {"ab1", false},
      {"it's", false},
      {"\xC3\x84pfel", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tir::afst::all_lowecase(c.text), c.lower) << c.text;
  EXPECT_THROW(tir::afst::all_lowecase("a\xFF"), utf8::exception);
}

// --- Choosing the answer --------------------------------------------------------------------

TEST(GuesserFilter, FewerRepairsFirstThenHigherScore) {
  // The entries are handed to filter() directly, so the walk takes no part here; the guesser
  // supplies the lexicon that knows alpha, beta and gamma.
  GuesserLookup guesser(afst(kWord),
                        lexicon({{"alpha", "alpha+N"}, {"beta", "beta+N"}, {"gamma", "gamma+N"}}),
                        nullptr);
  auto entry = [](std::string text, double score, int fixes) {
    return ResultEntry{"+guess", std::move(text), score, fixes};
  };
  struct Case {
    const char* name;
    std::string word;
    std::vector<ResultEntry> entries;
    Texts expected;
    Texts order;
  };
  // In the first case alpha and gamma have one repair each, so gamma leads with 0.9 against 0.5,
  // and beta comes last despite its 0.6. Only the deciding candidate's readings are returned,
  // although alpha is known too. In the prefix case "alphx" begins with "alp" and has no readings,
  // so the result is empty and the known "alpha" behind it is not asked.
  const Case cases[] = {
      {"HighestScoreAmongEqualRepairs",
       "zzz",
       {entry("alpha", 0.5, 1), entry("beta", 0.6, 2), entry("gamma", 0.9, 1)},
       {"gamma+N+guess+nf"},
       {"gamma", "alpha", "beta"}},
      {"FewerRepairsBeatAHigherScore",
       "zzz",
       {entry("beta", 0.95, 2), entry("alpha", 0.5, 1)},
       {"alpha+N+guess+nf"},
       {"alpha", "beta"}},
      {"UnknownCandidatesAreSkipped",
       "zzz",
       {entry("delta", 1.0, 0), entry("beta", 0.5, 1)},
       {"beta+N+guess+nf"},
       {"delta", "beta"}},
      // A candidate that begins with the working text decides even without readings.
      {"PrefixOfTheWordDecides",
       "alp",
       {entry("alphx", 1.0, 0), entry("alpha", 0.9, 1)},
       {},
       {"alphx", "alpha"}},
      {"NothingKnown", "zzz", {entry("delta", 1.0, 0)}, {}, {"delta"}},
      {"NoEntries", "zzz", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The filter sorts the list it is given in place, so it gets a copy of the constant case,
    // whose order is then compared.
    auto entries = c.entries;
    EXPECT_EQ(tir::afst::filter(&guesser, c.word, entries), c.expected);
    Texts order;
    for (const auto& e : entries) order.push_back(e.text);
    EXPECT_EQ(order, c.order);
  }
}

// --- Limits and threads ---------------------------------------------------------------------

TEST(GuesserLimits, EpsilonCyclesReturn) {
  // These arcs add output without consuming input, so the paths would have no end. For "Cycle"
  // each round from 0 to 1 and back writes "ab" and stands before the same "w" again.
  struct Case {
    const char* name;
    std::string arcs;
  };
  const Case cases[] = {
      // A plain cycle: the level limit stops it.
      {"Cycle", "0 1 eps a\n1 0 eps b\n0 2 w w\nfinal 2\n"},
      // Two loops on one state: every level doubles the paths; the visit limit stops it.
      {"BranchingLoops", "0 0 eps a\n0 0 eps b\n0 1 w w\nfinal 1\n"},
      // Markers consume nothing either.
      {"MarkerCycle", "0 1 #mark a\n1 0 #mark b\n0 2 w w\nfinal 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto guesser = afst(c.arcs);
    GuesserLookupSession session(*guesser);
    session.lookup("wx");
    EXPECT_TRUE(session.truncated());
    EXPECT_LE(session.results.size(), tir::afst::kGuesserMaxCandidates);
    EXPECT_EQ(session.working_text(), "wx");  // every repair undone
    // The full lookup must cope with a truncated walk as well. No particular answer is expected,
    // only that it returns without an exception.
    GuesserLookup lookup(guesser, lexicon({{"w", "w+N"}}), nullptr);
    EXPECT_NO_THROW(lookup.up("wx"));
  }
}

TEST(GuesserLimits, LongWordOverABranchyNetworkReturns) {
  // Every letter from every state, outputs as inputs, no final state reachable but one.
  std::string arcs;
  // Each letter gets two arcs from state 0, one back to 0 and one to state 1, so the walk has a
  // choice at every position on top of the repairs.
  for (char c = 'a'; c <= 'z'; ++c) {
    arcs += std::string("0 0 ") + c + "\n0 1 " + c + "\n";
  }
  arcs += "1 2 eps X\nfinal 2\n";
  const auto guesser = afst(arcs);
  std::string word;
  // Steps of 7 through the alphabet give a, h, o, v, c and so on. Neighbours always differ, so no
  // run is shortened and the word keeps 49 bytes, the longest length that is guessed.
  for (int i = 0; i < 49; ++i) word += static_cast<char>('a' + (i * 7) % 26);
  GuesserLookupSession session(*guesser);
  session.lookup(word);
  // Whether a limit was reached is left open; the walk must only have found some candidate by the
  // time it ends.
  EXPECT_FALSE(session.results.empty());
  GuesserLookup lookup(guesser, lexicon({{"a", "a+N"}}), nullptr);
  EXPECT_NO_THROW(lookup.up(word));
}

TEST(GuesserThreads, OneLookupServesSeveralThreads) {
  GuesserLookup guesser(afst(kWord), lexicon({{"word", "word+Nn-Std"}}), nullptr);
  const Texts words = {"wrd", "wrod", "woord", "wor", "worx", "wxrd"};
  std::vector<Texts> expected;
  // The reference answers come from a single thread before the others start.
  for (const auto& word : words) expected.push_back(guesser.up(word));
  // Each thread writes only its own counter, so the counters need no lock. They are compared after
  // the join, which keeps the test's checks out of the threads.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop goes on changing it; everything else is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        // The offset makes the threads ask for different words at the same time: in round 0 thread
        // 0 takes "wrd" and thread 1 "wrod". Over 300 rounds each thread asks for each of the six
        // words 50 times.
        const std::size_t i = (t + static_cast<std::size_t>(round)) % words.size();
        if (guesser.up(words[i]) != expected[i]) ++mismatches[t];
      }
    });
  }
  // Joining must come before the counters are read, and a std::thread destroyed while still
  // joinable would end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace

#include "language/disambiguation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <utf8.h>

#include "core-afst/afst.h"
#include "foundation/logging.h"
#include "foundation/utf8.h"
#include "language/lookup_chain.h"
#include "lookup/network_walk.h"
#include "tests/support/capture.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/lookup_networks.h"
#include "tests/support/numeric_locale.h"
#include "tests/support/tagger_data.h"

namespace {

using tir::MorphData;
using tir::Token;
using tir::testing::DocumentBuilder;

constexpr char kWarning[] = "Warning, Check the Postagger file for strange constructions.\n";

// A sentence of `pairs` pairs "w a", its tokens, and the first "w" given two readings of one
// weight, the tags `first` and `second`, which the later "w" then share.
std::vector<Token*> word_pairs(DocumentBuilder& builder, std::size_t pairs, const char* first,
                               const char* second) {
  std::string text;
  for (std::size_t i = 0; i < pairs; ++i) text += i == 0 ? "w a" : " w a";
  builder.add_sentence(text, /*sentence_concept=*/true);
  std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(0));
  builder.add_reading(tokens[0], first, "x", {}, 0.5);
  builder.add_reading(tokens[0], second, "x", {}, 0.5);
  return tokens;
}

// The warnings logged while it lives, each as a line.
class CapturedWarnings {
 public:
  std::string finish() const {
    std::string lines;
    for (const std::string& text : log_.texts(tir::wlog::warning)) lines += text + "\n";
    return lines;
  }

 private:
  tir::testing::CapturedLog log_;
};

void warn_as_the_engine_does() {
  tir::wlog::write(tir::wlog::general_channel, tir::wlog::warning,
                   [](std::ostream& out) { out << std::string(kWarning, sizeof kWarning - 2); });
}

// A reading as the tests write it: part of speech, stem and extra properties.
struct Reading {
  std::string pos;
  std::string stem = "x";
  std::vector<std::string> extras = {};
};

// A sentence shaped as text intake makes it (its "Sentence" concept first, its end annotation
// after the last token) with readings per token, a chain holding the postagger network, and an
// engine bound to the sentence.
class Tagged {
 public:
  Tagged(const std::vector<std::string>& network, const std::string& words,
         const std::vector<std::vector<Reading>>& readings)
      : Tagged(tir::testing::postagger_network(network), words, readings) {}
  Tagged(std::shared_ptr<tir::afst::AFst> network, const std::string& words,
         const std::vector<std::vector<Reading>>& readings) {
    chain_.postagger = std::move(network);
    sentence_ = builder_.add_sentence(words, /*sentence_concept=*/true);
    for (std::size_t t = 0; t < readings.size(); ++t) {
      for (const Reading& r : readings[t]) {
        builder_.add_reading(token(t), r.pos, r.stem, r.extras,
                             1.0 / static_cast<double>(readings[t].size()));
      }
    }
    engine_ = std::make_unique<tir::disambiguation::Engine>(chain_);
    engine_->reset(&sentence_->annotations);
  }

  Token* token(std::size_t index) const { return builder_.token(0, index); }
  tir::AnnotationCollection& list() { return sentence_->annotations; }
  tir::disambiguation::Engine& engine() { return *engine_; }

  // Scores the token and returns the weights of its readings.
  std::vector<double> score(std::size_t index) {
    (*engine_)(tir::RawPtrIterator(token(index)));
    return weights(index);
  }
  std::vector<double> weights(std::size_t index) const {
    std::vector<double> result;
    for (const MorphData& r : token(index)->readings) result.push_back(r.weight);
    return result;
  }
  std::vector<std::string> parts_of_speech(std::size_t index) const {
    std::vector<std::string> result;
    for (const MorphData& r : token(index)->readings) result.push_back(r.pos);
    return result;
  }

 private:
  DocumentBuilder builder_;
  tir::Sentence* sentence_ = nullptr;
  tir::core::MorphData chain_;
  std::unique_ptr<tir::disambiguation::Engine> engine_;
};

// The class prefix "Nn-" scores 1; everything else keeps its weight.
const std::vector<std::string> kNounPrefix = {"0 1 N", "1 2 n", "2 3 - #1", "3"};

TEST(DisambiguationScoring, WeightIsTheScoreOfTheFirstAcceptedPath) {
  struct Case {
    const char* name;
    std::vector<std::string> network;
    std::vector<Reading> readings;
    std::vector<double> weights;
  };
  const std::vector<Case> cases = {
      {"a class prefix up to '-' is enough", kNounPrefix, {{"Nn-Std"}, {"V-Pres"}}, {1.0, 0.5}},
      {"the whole text read into a final state",
       {"0 1 N", "1 2 n #2", "2"},
       {{"Nn"}, {"Nn-Std"}},
       {2.0, 0.5}},
      {"outputs along the path add up, in any number notation",
       {"0 1 N #0.5", "1 2 n #2e1", "2 3 - #-1", "3 4 S #x", "4"},
       {{"Nn-S"}, {"Adj"}},
       {19.5, 0.5}},
      {"the first path found wins, not the best",
       {"0 1 N #1", "1 2 n", "2 3 -", "0 4 N #5", "4 5 n", "5 6 -", "3", "6"},
       {{"Nn-Std"}, {"V"}},
       {1.0, 0.5}},
      {"after a dead end the next arc is tried where its state was reached",
       {"0 1 N", "1 2 n", "1 3 eps #1", "3"},
       {{"Nn"}, {"V"}},
       {1.0, 0.5}},
      {"a label consumes by its first code point, even \"eps\"",
       {"0 1 eps", "1 2 x #1", "2"},
       {{"ex"}, {"V"}},
       {1.0, 0.5}},
      {"a longer label consumes its first character only",
       {"0 1 Nx", "1 2 nope #3", "2"},
       {{"Nn"}, {"Nm"}},
       {3.0, 0.5}},
      {"non-ASCII characters are read whole",
       {"0 1 É", "1 2 t #4", "2"},
       {{"Ét"}, {"Et"}},
       {4.0, 0.5}},
      {"an epsilon arc before the last character ends a path there",
       {"0 1 N", "1 2 eps #2", "2"},
       {{"Nn"}, {"Nnn"}},
       {2.0, 0.5}},
      {"an epsilon arc before '-' ends a path there",
       {"0 1 N", "1 2 n", "2 3 eps #2"},
       {{"Nn-"}, {"Nn"}},
       {2.0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tagged tagged(c.network, "w", {c.readings});
    CapturedWarnings err;
    EXPECT_EQ(tagged.score(0), c.weights);
    err.finish();
  }
}

TEST(DisambiguationScoring, EpsilonIntoFinalStateAtTheEndWarnsAndRecordsNothing) {
  Tagged tagged({"0 1 N", "1 2 n", "2 3 eps #1", "3"}, "w", {{{"Nn"}, {"V"}}});
  CapturedWarnings err;
  EXPECT_EQ(tagged.score(0), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(err.finish(), kWarning);
}

TEST(DisambiguationScoring, NetworkWithoutStartStateScoresNothing) {
  auto network = tir::testing::arc_network(kNounPrefix);
  network->SetStart(fst::kNoStateId);
  Tagged tagged(tir::testing::wrap(network), "w", {{{"Nn-Std"}, {"V-Pres"}}});
  EXPECT_EQ(tagged.score(0), (std::vector<double>{0.5, 0.5}));
  tagged.engine().remove_irrelevant(tir::RawPtrIterator(tagged.token(0)));
  EXPECT_EQ(tagged.parts_of_speech(0), (std::vector<std::string>{"Nn-Std", "V-Pres"}));
}

TEST(DisambiguationScoring, ChainWithoutPostaggerScoresNothing) {
  Tagged tagged(nullptr, "w", {{{"Nn-Std"}, {"V-Pres"}}});
  EXPECT_EQ(tagged.score(0), (std::vector<double>{0.5, 0.5}));
}

TEST(DisambiguationScoring, ScoresDoNotDependOnTheHostLocale) {
  tir::testing::CommaDecimalLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale available";
  Tagged tagged({"0 1 N #0.25", "1 2 n #1.5", "2"}, "w", {{{"Nn"}, {"V"}}});
  EXPECT_EQ(tagged.score(0), (std::vector<double>{1.75, 0.5}));
}

// Jumps: the token "w" (index 1) is scored; its neighbours are "a" (0) and "b" (2).
TEST(DisambiguationJumps, ReadNeighbouringTokens) {
  struct Case {
    const char* name;
    std::vector<std::string> network;
    std::vector<std::vector<Reading>> readings;  // per token a, w, b
    std::vector<double> weights;                 // of w
  };
  // "N" then the next token's part of speech must begin with "V-".
  const std::vector<std::string> next_verb = {"0 1 N", "1 2 +p1", "2 3 V", "3 4 - #2", "4"};
  const std::vector<Reading> w = {{"Nn"}, {"Adj"}};
  const std::vector<Case> cases = {
      {"+p1 reads the next token's parts of speech",
       next_verb,
       {{{"Det"}}, w, {{"V-Pres"}}},
       {2.0, 0.5}},
      {"every reading of the other token is tried in order",
       next_verb,
       {{{"Det"}}, w, {{"Adj-Std"}, {"V-Past"}}},
       {2.0, 0.5}},
      {"no reading of the other token fits", next_verb, {{{"Det"}}, w, {{"Adj-Std"}}}, {0.5, 0.5}},
      {"-p1 reads the token before",
       {"0 1 N", "1 2 -p1", "2 3 D", "3 4 e #3", "4"},
       {{{"De"}}, w, {{"V-Pres"}}},
       {3.0, 0.5}},
      {"+s1 reads the next token's stems",
       {"0 1 N", "1 2 +s1", "2 3 g", "3 4 o #1", "4"},
       {{{"Det"}}, w, {{"V-Pres", "go"}}},
       {1.0, 0.5}},
      {"jumps count from the scored token, not from the last jump",
       {"0 1 N", "1 2 -p1", "2 3 D", "3 4 +p2", "4 5 V #5", "5"},
       {{{"Det"}}, {{"Nn"}, {"Adj"}}, {{"V"}}},
       {0.5, 0.5}},
      {"+m1 without the property on the next token",
       {"0 1 N", "1 2 +m1:init-cap #4", "2"},
       {{{"Det"}}, w, {{"V-Pres"}}},
       {0.5, 0.5}},
      {"+m1 tests the extra properties of the next token's readings",
       {"0 1 N", "1 2 +m1:clitic #4", "2"},
       {{{"Det"}}, w, {{"V-Pres", "x", {"guess"}}, {"Adj", "x", {"clitic"}}}},
       {4.0, 0.5}},
      {"the jump is not taken while a '-' is next",
       {"0 1 N", "1 2 n", "2 3 +p1", "3 4 V", "4 5 - #1", "5"},
       {{{"Det"}}, {{"Nn-Std"}, {"Nn"}}, {{"V-Pres"}}},
       {0.5, 1.0}},
      {"a '+' jump label consumes a '+' that is next instead of jumping",
       {"0 1 N", "1 2 +p1", "2 3 V #1", "3"},
       {{{"Det"}}, {{"N+V"}, {"Adj"}}, {{"Adj-Std"}}},
       {1.0, 0.5}},
      {"a '-' jump label consumes a '-' that is next instead of jumping",
       {"0 1 N", "1 2 -p1", "2 3 V #1", "3"},
       {{{"Det"}}, {{"N-V"}, {"Adj"}}, {{"Adj-Std"}}},
       {1.0, 0.5}},
      {"a jump past the sentence's last token meets no token",
       {"0 1 N", "1 2 +p2", "2 3 V #1", "3"},
       {{{"Det"}}, w, {{"V"}}},
       {0.5, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tagged tagged(c.network, "a w b", c.readings);
    EXPECT_EQ(tagged.score(1), c.weights);
  }
}

TEST(DisambiguationJumps, PropertyTestReadsTheTokensOwnProperties) {
  Tagged tagged({"0 1 N", "1 2 +m1:init-cap #4", "2"}, "a w b",
                {{{"Det"}}, {{"Nn"}, {"Adj"}}, {{"V-Pres"}}});
  tagged.token(2)->properties.insert("init-cap");
  EXPECT_EQ(tagged.score(1), (std::vector<double>{4.0, 0.5}));
}

TEST(DisambiguationJumps, MarkupTokenNeverMatches) {
  const std::vector<std::string> network = {"0 1 N", "1 2 +p1", "2 3 V #1", "3"};
  for (const std::uint64_t flags : {std::uint64_t{0}, std::uint64_t{0x100}}) {
    Tagged tagged(network, "w b", {{{"Nn"}, {"Adj"}}, {{"V"}}});
    tagged.token(1)->flags = flags;
    EXPECT_EQ(tagged.score(0), (std::vector<double>{flags == 0 ? 1.0 : 0.5, 0.5}));
  }
}

TEST(DisambiguationJumps, LastTokenFindsTheEndOfTheSentence) {
  Tagged tagged({"0 1 N", "1 2 +p1", "2 3 V #1", "3"}, "a w", {{{"V"}}, {{"Nn"}, {"Adj"}}});
  EXPECT_EQ(tagged.score(1), (std::vector<double>{0.5, 0.5}));
}

TEST(DisambiguationFailures, BadLabelsAndTextsThrow) {
  {
    SCOPED_TRACE("an input label the symbol table does not hold");
    Tagged tagged({"0 1 <id=99>", "1"}, "w", {{{"Nn"}, {"V"}}});
    EXPECT_THROW(tagged.score(0), std::out_of_range);
  }
  {
    SCOPED_TRACE("an output label the symbol table does not hold, on an arc that consumes");
    Tagged tagged({"0 1 N <id=99>", "1"}, "w", {{{"N"}, {"V"}}});
    EXPECT_THROW(tagged.score(0), std::out_of_range);
  }
  {
    SCOPED_TRACE("an 'm' jump label shorter than four bytes");
    Tagged tagged({"0 1 N", "1 2 +m1", "2"}, "w b", {{{"Nn"}, {"V"}}, {{"V"}}});
    EXPECT_THROW(tagged.score(0), std::out_of_range);
  }
  {
    SCOPED_TRACE("a reading that is not UTF-8");
    Tagged tagged(kNounPrefix, "w", {{{"N\xC3"}, {"V"}}});
    EXPECT_THROW(tagged.score(0), utf8::exception);
  }
}

TEST(DisambiguationLimits, CyclesOfEpsilonArcsEnd) {
  // Unbounded, the self-loops would grow the stack forever (and, two of them, explore 2^depth
  // paths); the search is cut short and keeps what it found.
  Tagged tagged({"0 0 eps", "0 0 EPS", "0 1 N #1", "1"}, "w", {{{"N"}, {"V"}}});
  EXPECT_EQ(tagged.score(0), (std::vector<double>{1.0, 0.5}));
}

TEST(DisambiguationPruning, KeepsTheReadingsOfTheLargestWeight) {
  struct Case {
    std::vector<double> weights;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{2.0, 2.0}, {"A", "B"}}, {{2.0, 1.5}, {"A"}}, {{0.5, 1.0, 1.0}, {"B", "C"}},
      {{-1.0, -3.0}, {"A"}},    {{0.25}, {"A"}},
  };
  const char* names[] = {"A", "B", "C"};
  for (const Case& c : cases) {
    Tagged tagged(kNounPrefix, "w", {{}});
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      tagged.token(0)->readings.emplace_back(names[i], "x", c.weights[i]);
    }
    tagged.engine().remove_irrelevant(tir::RawPtrIterator(tagged.token(0)));
    EXPECT_EQ(tagged.parts_of_speech(0), c.kept);
  }
}

TEST(DisambiguationPruning, UnscoredReadingsCompeteWithTheirLookupWeight) {
  // The network scores "Nn..." 0.25, below the 1/2 that the other reading keeps from lookup.
  Tagged tagged({"0 1 N", "1 2 n", "2 3 - #0.25", "3"}, "w", {{{"Nn-Std"}, {"V-Pres"}}});
  tagged.score(0);
  tagged.engine().remove_irrelevant(tir::RawPtrIterator(tagged.token(0)));
  EXPECT_EQ(tagged.parts_of_speech(0), (std::vector<std::string>{"V-Pres"}));
}

TEST(DisambiguationEngine, ScoresEveryTokenOfEverySentenceItIsResetTo) {
  // The driver's use: reset per sentence, then score and prune each ambiguous token.
  tir::core::MorphData chain;
  chain.postagger = tir::testing::postagger_network(kNounPrefix);
  DocumentBuilder builder;
  builder.add_sentence("a b");
  builder.add_sentence("c");
  for (std::size_t s = 0; s < 2; ++s) {
    for (Token* token : tir::testing::tokens_of(builder.sentence(s))) {
      builder.add_reading(token, "V-Pres", "x", {}, 0.5);
      builder.add_reading(token, "Nn-Std", "x", {}, 0.5);
    }
  }
  tir::disambiguation::Engine engine(chain);
  for (std::size_t s = 0; s < 2; ++s) {
    engine.reset(&builder.sentence(s)->annotations);
    for (Token* token : tir::testing::tokens_of(builder.sentence(s))) {
      engine(tir::RawPtrIterator(token));
      engine.remove_irrelevant(tir::RawPtrIterator(token));
      ASSERT_EQ(token->readings.size(), 1u);
      EXPECT_EQ(token->readings.front().pos, "Nn-Std");
      EXPECT_EQ(token->readings.front().weight, 1.0);
    }
  }
}

TEST(DisambiguationEngine, ANeighbourReadAgainAfterItsPruningGivesWhatItKept) {
  // "A" reads the next token's tags, "C" the previous one's; "N" scores 3, so pruning "V N"
  // keeps "N". The first three sentences teach the engine both answers for "C" ("V N" gives 7,
  // "N" gives 1) and one for "A". In the last, "A" reads "V N" on the middle token, which is
  // then pruned: "C" must read the "N" it kept, not what "A" read there before.
  tir::core::MorphData chain;
  chain.postagger =
      tir::testing::postagger_network({"0 1 A", "1 2 +p1", "2 9 V #5", "2 9 N #1", "0 3 C",
                                       "3 4 -p1", "4 9 V #7", "4 9 N #1", "0 9 N #3", "9"});
  struct Step {
    std::vector<std::vector<std::string>> tokens;
    std::size_t scored;        // the token scored, and pruned, in turn: every one from here on
    std::vector<double> last;  // the last token's weights at the end
  };
  const std::vector<Step> steps = {
      {{{"V", "N"}, {"C", "D"}}, 1, {7.0, 0.5}},
      {{{"N"}, {"C", "D"}}, 1, {1.0, 0.5}},
      {{{"A", "B"}, {"V", "N"}}, 0, {0.5, 3.0}},
      {{{"A", "B"}, {"V", "N"}, {"C", "D"}}, 0, {1.0, 0.5}},
  };
  DocumentBuilder builder;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    // With its "Sentence" concept first, as text intake makes it: the first token is reached
    // back from the second.
    builder.add_sentence(std::string("a b c").substr(0, 2 * steps[s].tokens.size() - 1),
                         /*sentence_concept=*/true);
    const auto tokens = tir::testing::tokens_of(builder.sentence(s));
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      for (const std::string& tag : steps[s].tokens[t]) {
        builder.add_reading(tokens[t], tag, "x", {}, 0.5);
      }
    }
  }
  tir::disambiguation::Engine engine(chain);
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE("sentence " + std::to_string(s));
    engine.reset(&builder.sentence(s)->annotations);
    const auto tokens = tir::testing::tokens_of(builder.sentence(s));
    for (std::size_t t = steps[s].scored; t < tokens.size(); ++t) {
      engine(tir::RawPtrIterator(tokens[t]));
      // Only the last token stays unpruned, so that its weights show what it read.
      if (t + 1 < tokens.size()) engine.remove_irrelevant(tir::RawPtrIterator(tokens[t]));
    }
    std::vector<double> last;
    for (const MorphData& r : tokens.back()->readings) last.push_back(r.weight);
    EXPECT_EQ(last, steps[s].last);
  }
}

TEST(DisambiguationEngine, OutcomesCarryOverOnlyWhereTheSearchReadNoOtherToken) {
  // One engine scores the first token of each sentence in turn: its readings "Nn" (scored when
  // the next token reads "V"), "Adj" (scored by its text alone) and "Ex" (its epsilon at the end
  // warns).
  const std::vector<std::string> network = {"0 1 N", "1 2 +p1", "2 3 V #2",   "3",
                                            "0 4 A", "4 5 d",   "5 6 j #3",   "6",
                                            "0 7 E", "7 8 x",   "8 9 eps #4", "9"};
  struct Case {
    const char* name;
    std::vector<std::string> next;             // the part of speech after it, per sentence
    std::vector<std::vector<double>> weights;  // of its readings, per sentence
  };
  const std::vector<Case> cases = {
      {"a context rule that held once need not hold again",
       {"V", "Det"},
       {{2.0, 3.0, 1.0 / 3}, {1.0 / 3, 3.0, 1.0 / 3}}},
      {"a context rule that failed once may hold later",
       {"Det", "V", "Det"},
       {{1.0 / 3, 3.0, 1.0 / 3}, {2.0, 3.0, 1.0 / 3}, {1.0 / 3, 3.0, 1.0 / 3}}},
      {"each sentence reads another neighbour than the one before it",
       {"Det", "V", "Det", "V", "Det", "V"},
       {{1.0 / 3, 3.0, 1.0 / 3},
        {2.0, 3.0, 1.0 / 3},
        {1.0 / 3, 3.0, 1.0 / 3},
        {2.0, 3.0, 1.0 / 3},
        {1.0 / 3, 3.0, 1.0 / 3},
        {2.0, 3.0, 1.0 / 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::core::MorphData chain;
    chain.postagger = tir::testing::postagger_network(network);
    DocumentBuilder builder;
    for (std::size_t s = 0; s < c.next.size(); ++s) {
      builder.add_sentence("w b");
      const std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(s));
      for (const char* pos : {"Nn", "Adj", "Ex"}) {
        builder.add_reading(tokens[0], pos, "x", {}, 1.0 / 3);
      }
      builder.add_reading(tokens[1], c.next[s], "x", {}, 1.0);
    }
    tir::disambiguation::Engine engine(chain);
    for (std::size_t s = 0; s < c.next.size(); ++s) {
      SCOPED_TRACE(s);
      engine.reset(&builder.sentence(s)->annotations);
      Token* token = tir::testing::tokens_of(builder.sentence(s))[0];
      CapturedWarnings capture;
      engine(tir::RawPtrIterator(token));
      EXPECT_EQ(capture.finish(), kWarning);
      std::vector<double> weights;
      for (const MorphData& r : token->readings) weights.push_back(r.weight);
      EXPECT_EQ(weights, c.weights[s]);
    }
  }
}

TEST(DisambiguationEngine, TokensThatShareOneListEachTakeTheirOwnContextsOutcome) {
  // Every "w" holds one list of readings shared between them: "Nn" (scored 2 when the next token
  // reads "V", 4 when it reads "N"), "Adj" (3 when the token before reads "D") and "V-Pres".
  // Each "w" is scored and pruned in turn, so the lists made for one context are there when the
  // same list meets another, and a context met before comes back after others.
  const std::vector<std::string> network = {"0 1 N", "1 2 +p1", "2 3 V #2", "2 3 N #4", "3",
                                            "0 4 A", "4 5 -p1", "5 6 D #3", "6"};
  struct Case {
    std::vector<std::string> before_and_after;  // the tags around each "w"
    std::vector<std::vector<std::string>> kept;  // what each "w" keeps
    std::vector<std::vector<double>> weights;
  };
  const std::vector<Case> cases = {
      {{"D", "V", "X", "V", "D", "N", "D", "V", "X", "X"},
       {{"Adj"}, {"Nn"}, {"Nn"}, {"Adj"}, {"Nn", "Adj", "V-Pres"}},
       {{3.0}, {2.0}, {4.0}, {3.0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}}},
      {{"X", "X", "D", "N", "X", "N", "D", "X", "D", "V"},
       {{"Nn", "Adj", "V-Pres"}, {"Nn"}, {"Nn"}, {"Adj"}, {"Adj"}},
       {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {4.0}, {4.0}, {3.0}, {3.0}}},
  };
  for (const Case& c : cases) {
    tir::core::MorphData chain;
    chain.postagger = tir::testing::postagger_network(network);
    DocumentBuilder builder;
    const std::size_t words = c.kept.size();
    std::string text;
    for (std::size_t i = 0; i < words; ++i) text += i == 0 ? "b w a" : " b w a";
    builder.add_sentence(text, /*sentence_concept=*/true);
    const std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(0));
    for (std::size_t i = 0; i < words; ++i) {
      builder.add_reading(tokens[3 * i], c.before_and_after[2 * i], "x", {}, 1.0);
      // The first "w" makes the list and every later one takes it: whether equal lists made apart
      // settle on one is the reading cache's own matter, and it may let one go.
      if (i == 0) {
        for (const char* pos : {"Nn", "Adj", "V-Pres"}) {
          builder.add_reading(tokens[1], pos, "x", {}, 1.0 / 3);
        }
      } else {
        tokens[3 * i + 1]->readings = tokens[1]->readings;
      }
      builder.add_reading(tokens[3 * i + 2], c.before_and_after[2 * i + 1], "x", {}, 1.0);
    }
    ASSERT_TRUE(tokens[1]->readings.shares_list_with(tokens[4]->readings));
    tir::disambiguation::Engine engine(chain);
    engine.reset(&builder.sentence(0)->annotations);
    for (std::size_t i = 0; i < words; ++i) {
      SCOPED_TRACE(i);
      Token* w = tokens[3 * i + 1];
      engine(tir::RawPtrIterator(w));
      engine.remove_irrelevant(tir::RawPtrIterator(w));
      std::vector<std::string> kept;
      std::vector<double> weights;
      for (const MorphData& r : w->readings) {
        kept.push_back(r.pos);
        weights.push_back(r.weight);
      }
      EXPECT_EQ(kept, c.kept[i]);
      EXPECT_EQ(weights, c.weights[i]);
    }
  }
}

TEST(DisambiguationEngine, PropertyTestsOnTokensOfOneListTakeEachTokensOwnProperties) {
  // Every "w" holds one list ("Nn", scored 4 when the next token has "init-cap", and "Adj") and
  // every "a" after it another one list; the "a" tokens differ only in their own properties, or
  // hold a list of their own whose reading has "init-cap" as an extra. Each context comes back
  // often enough that later "w" take their outcomes from what earlier ones learnt.
  const std::vector<std::string> network = {"0 1 N", "1 2 +m1:init-cap #4", "2"};
  enum Next { kPlain, kCapital, kCapitalAndAllCaps, kOwnList };
  const std::vector<std::vector<Next>> orders = {
      {kCapital, kPlain, kCapital, kCapital, kPlain, kPlain, kCapital, kPlain, kCapital},
      {kPlain, kCapitalAndAllCaps, kPlain, kCapital, kCapitalAndAllCaps, kOwnList, kPlain,
       kOwnList, kCapital, kPlain, kCapitalAndAllCaps},
  };
  for (const std::vector<Next>& order : orders) {
    tir::core::MorphData chain;
    chain.postagger = tir::testing::postagger_network(network);
    DocumentBuilder builder;
    const std::vector<Token*> tokens = word_pairs(builder, order.size(), "Nn", "Adj");
    builder.add_reading(tokens[1], "V", "x", {}, 1.0);
    MorphData capital("V", "x", 1.0);
    capital.mutable_extras().push_back(tir::PooledName("init-cap"));
    const tir::TokenReadings own_list = {capital};
    for (std::size_t i = 0; i < order.size(); ++i) {
      Token* w = tokens[2 * i];
      Token* a = tokens[2 * i + 1];
      w->readings = tokens[0]->readings;
      a->readings = order[i] == kOwnList ? own_list : tokens[1]->readings;
      if (order[i] == kCapital || order[i] == kCapitalAndAllCaps) a->properties.insert("init-cap");
      if (order[i] == kCapitalAndAllCaps) a->properties.insert("all-cap");
    }
    tir::disambiguation::Engine engine(chain);
    engine.reset(&builder.sentence(0)->annotations);
    for (std::size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(i);
      Token* w = tokens[2 * i];
      engine(tir::RawPtrIterator(w));
      engine.remove_irrelevant(tir::RawPtrIterator(w));
      std::vector<std::string> kept;
      for (const MorphData& r : w->readings) kept.push_back(r.pos);
      const std::vector<std::string> expected =
          order[i] == kPlain ? std::vector<std::string>{"Nn", "Adj"}
                             : std::vector<std::string>{"Nn"};
      EXPECT_EQ(kept, expected);
    }
  }
}

TEST(DisambiguationEngine, TokensPrunedToOneListShareIt) {
  // Equal outcomes on one shared list give one pruned list; another weight gives another.
  tir::core::MorphData chain;
  chain.postagger = tir::testing::postagger_network({"0 1 N", "1 2 +p1", "2 3 V #2", "3"});
  DocumentBuilder builder;
  builder.add_sentence("w a w a w b", /*sentence_concept=*/true);
  const std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(0));
  builder.add_reading(tokens[0], "Nn", "x", {}, 0.5);
  builder.add_reading(tokens[0], "Adj", "x", {}, 0.5);
  builder.add_reading(tokens[1], "V", "x", {}, 1.0);
  builder.add_reading(tokens[5], "Det", "x", {}, 1.0);
  for (const std::size_t i : {2, 4}) tokens[i]->readings = tokens[0]->readings;
  tokens[3]->readings = tokens[1]->readings;
  tir::disambiguation::Engine engine(chain);
  engine.reset(&builder.sentence(0)->annotations);
  for (const std::size_t i : {0, 2, 4}) {
    engine(tir::RawPtrIterator(tokens[i]));
    engine.remove_irrelevant(tir::RawPtrIterator(tokens[i]));
  }
  EXPECT_TRUE(tokens[0]->readings.shares_list_with(tokens[2]->readings));
  ASSERT_EQ(tokens[2]->readings.size(), 1u);
  EXPECT_EQ(tokens[2]->readings[0].weight, 2.0);
  ASSERT_EQ(tokens[4]->readings.size(), 2u);
  EXPECT_EQ(tokens[4]->readings[0].weight, 0.5);
}

TEST(DisambiguationEngine, TokensThatTakeWhatAnEqualTokenBecameWriteItsWarningsAndPruneAlike) {
  // Every "w" holds one list: "Nn" (scored 2 when the next token reads "V") and "Ex" (its
  // epsilon at the end warns). The "w" before "a" come often enough that later ones take their
  // lists from what an earlier one became; each still writes its warning, and is pruned to what
  // its own outcomes keep. The last "w" meets another context.
  const std::vector<std::string> network = {"0 1 N", "1 2 +p1", "2 3 V #2", "3",
                                            "0 4 E", "4 5 x",   "5 6 eps #4", "6"};
  struct Case {
    const char* name;
    std::vector<const char*> next;  // the tag after each "w"
  };
  const std::vector<Case> cases = {
      {"one context, then another", {"V", "V", "V", "V", "V", "Det"}},
      {"contexts taking turns", {"V", "Det", "V", "Det", "V", "Det", "V", "Det"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::core::MorphData chain;
    chain.postagger = tir::testing::postagger_network(network);
    DocumentBuilder builder;
    const std::vector<Token*> tokens = word_pairs(builder, c.next.size(), "Nn", "Ex");
    for (std::size_t i = 0; i < c.next.size(); ++i) {
      if (i != 0) tokens[2 * i]->readings = tokens[0]->readings;
      builder.add_reading(tokens[2 * i + 1], c.next[i], "x", {}, 1.0);
    }
    tir::disambiguation::Engine engine(chain);
    engine.reset(&builder.sentence(0)->annotations);
    for (std::size_t i = 0; i < c.next.size(); ++i) {
      SCOPED_TRACE(i);
      Token* w = tokens[2 * i];
      CapturedWarnings err;
      engine(tir::RawPtrIterator(w));
      EXPECT_EQ(err.finish(), kWarning);
      engine.remove_irrelevant(tir::RawPtrIterator(w));
      std::vector<std::string> kept;
      std::vector<double> weights;
      for (const MorphData& r : w->readings) {
        kept.push_back(r.pos);
        weights.push_back(r.weight);
      }
      if (std::string(c.next[i]) == "V") {
        EXPECT_EQ(kept, (std::vector<std::string>{"Nn"}));
        EXPECT_EQ(weights, (std::vector<double>{2.0}));
      } else {
        EXPECT_EQ(kept, (std::vector<std::string>{"Nn", "Ex"}));
        EXPECT_EQ(weights, (std::vector<double>{0.5, 0.5}));
      }
    }
  }
}

TEST(DisambiguationEngine, PruningReadsTheListTheTokenHoldsWhenPruned) {
  // Four "w" of one list ("Nn", scored 2 before "V", and "Adj") before "V": the later ones take
  // what the earlier ones became, the pruned list too. Before the last one is pruned, its
  // readings change, or another token is pruned in its place: each keeps what its own list holds.
  const std::vector<std::string> network = {"0 1 N", "1 2 +p1", "2 3 V #2", "3"};
  enum Change { kNone, kOtherList, kOtherToken };
  struct Case {
    const char* name;
    Change change;
    std::vector<std::string> kept;  // by the pruned token
    std::vector<double> weights;
  };
  const std::vector<Case> cases = {
      {"nothing between scoring and pruning", kNone, {"Nn"}, {2.0}},
      {"the token holds another list by then", kOtherList, {"Adj"}, {3.0}},
      {"another token of the list, not scored, is pruned", kOtherToken, {"Nn", "Adj"}, {0.5, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::core::MorphData chain;
    chain.postagger = tir::testing::postagger_network(network);
    DocumentBuilder builder;
    builder.add_sentence("w a w a w a w a w", /*sentence_concept=*/true);
    const std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(0));
    builder.add_reading(tokens[0], "Nn", "x", {}, 0.5);
    builder.add_reading(tokens[0], "Adj", "x", {}, 0.5);
    for (std::size_t i = 0; i < 5; ++i) {
      if (i != 0) tokens[2 * i]->readings = tokens[0]->readings;
      if (i != 4) builder.add_reading(tokens[2 * i + 1], "V", "x", {}, 1.0);
    }
    tir::disambiguation::Engine engine(chain);
    engine.reset(&builder.sentence(0)->annotations);
    for (std::size_t i = 0; i < 3; ++i) {
      engine(tir::RawPtrIterator(tokens[2 * i]));
      engine.remove_irrelevant(tir::RawPtrIterator(tokens[2 * i]));
    }
    Token* scored = tokens[6];
    engine(tir::RawPtrIterator(scored));
    Token* pruned = scored;
    if (c.change == kOtherList) {
      scored->readings = {MorphData("Nn", "x", 1.0), MorphData("Adj", "x", 3.0)};
    } else if (c.change == kOtherToken) {
      pruned = tokens[8];
    }
    engine.remove_irrelevant(tir::RawPtrIterator(pruned));
    std::vector<std::string> kept;
    std::vector<double> weights;
    for (const MorphData& r : pruned->readings) {
      kept.push_back(r.pos);
      weights.push_back(r.weight);
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(weights, c.weights);
  }
}

TEST(DisambiguationEngine, PropertyTestsCountEveryTimeThePropertyIsReached) {
  // "Nn" jumps to the next token's property "cl", and each time it reaches it an epsilon at the
  // end warns: once for the token's own property, once per reading that holds it as an extra.
  // Every "w" holds one list; the tokens after them reach the property 0 to 3 times, in turns,
  // so that later "w" take their outcomes from what earlier ones learnt.
  const std::vector<std::string> network = {"0 1 N", "1 2 +m1:cl", "2 3 eps", "3"};
  struct Next {
    bool property;
    std::size_t readings;  // each with "cl"
    std::size_t plain;     // readings without it
  };
  const std::vector<Next> kinds = {{true, 0, 1}, {false, 2, 0}, {false, 3, 1}, {false, 0, 2}};
  const std::vector<std::size_t> times = {1, 2, 3, 0};
  const std::vector<std::size_t> order = {0, 1, 2, 3, 2, 1, 0, 3, 1, 2, 0, 2, 3, 1, 0, 1, 2};
  tir::core::MorphData chain;
  chain.postagger = tir::testing::postagger_network(network);
  DocumentBuilder builder;
  const std::vector<Token*> tokens = word_pairs(builder, order.size(), "Nn", "Adj");
  const char* tags[] = {"V", "D", "X"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i != 0) tokens[2 * i]->readings = tokens[0]->readings;
    Token* a = tokens[2 * i + 1];
    const Next& next = kinds[order[i]];
    if (next.property) a->properties.insert("cl");
    for (std::size_t r = 0; r < next.readings; ++r) builder.add_reading(a, tags[r], "x", {"cl"}, 1.0);
    for (std::size_t r = 0; r < next.plain; ++r) builder.add_reading(a, tags[r], "y", {}, 1.0);
  }
  tir::disambiguation::Engine engine(chain);
  engine.reset(&builder.sentence(0)->annotations);
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    CapturedWarnings err;
    engine(tir::RawPtrIterator(tokens[2 * i]));
    std::string expected;
    for (std::size_t t = 0; t < times[order[i]]; ++t) expected += kWarning;
    EXPECT_EQ(err.finish(), expected);
  }
}

TEST(DisambiguationEngine, AJumpFarBeyondTheSentenceReadsNothingWhatWasLearntBefore) {
  // A label's third byte gives the jump's distance, however large: "+p" and "é"'s first byte
  // jump 147 tokens ahead. "Nn" scores 2 when the token there reads "V". The first sentence has
  // one there; in the second the jump leaves the sentence, where 109 tokens back (as far as a
  // byte's worth of offset would wrap to) another "V" waits, which must not be read.
  const std::vector<std::string> network = {"0 1 N", "1 2 +p\xC3\xA9", "2 3 V #2", "3"};
  struct Sentence {
    std::size_t words;
    std::size_t scored;
    std::size_t verb;
    std::vector<double> weights;
  };
  const std::vector<Sentence> sentences = {{150, 0, 147, {2.0, 0.5}}, {120, 110, 1, {0.5, 0.5}}};
  tir::core::MorphData chain;
  chain.postagger = tir::testing::postagger_network(network);
  DocumentBuilder builder;
  for (std::size_t s = 0; s < sentences.size(); ++s) {
    std::string text = "w";
    for (std::size_t i = 1; i < sentences[s].words; ++i) text += " w";
    builder.add_sentence(text, /*sentence_concept=*/true);
    const std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(s));
    builder.add_reading(tokens[sentences[s].scored], "Nn", "x", {}, 0.5);
    builder.add_reading(tokens[sentences[s].scored], "Adj", "x", {}, 0.5);
    builder.add_reading(tokens[sentences[s].verb], "V", "x", {}, 1.0);
  }
  tir::disambiguation::Engine engine(chain);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t s = 0; s < sentences.size(); ++s) {
      SCOPED_TRACE("round " + std::to_string(round) + " sentence " + std::to_string(s));
      engine.reset(&builder.sentence(s)->annotations);
      Token* token = tir::testing::tokens_of(builder.sentence(s))[sentences[s].scored];
      const tir::TokenReadings unscored = token->readings;
      engine(tir::RawPtrIterator(token));
      std::vector<double> weights;
      for (const MorphData& r : token->readings) weights.push_back(r.weight);
      EXPECT_EQ(weights, sentences[s].weights);
      token->readings = unscored;
    }
  }
}

TEST(DisambiguationEngine, TheNextEngineOnTheThreadReadsANeighbourThatChangedSince) {
  // The first engine reads the last token through what it learnt of the first "w"; the next one
  // meets the same token, at the same place, holding another list of as many readings.
  tir::core::MorphData chain;
  chain.postagger = tir::testing::postagger_network(
      {"0 1 N", "1 2 +p1", "2 3 V #2", "2 3 N #4", "3"});
  std::thread([&] {
    DocumentBuilder builder;
    builder.add_sentence("w a w b", /*sentence_concept=*/true);
    const std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(0));
    builder.add_reading(tokens[0], "Nn", "x", {}, 0.5);
    builder.add_reading(tokens[0], "Adj", "x", {}, 0.5);
    builder.add_reading(tokens[1], "V", "x", {}, 1.0);
    builder.add_reading(tokens[3], "V", "x", {}, 1.0);
    tokens[2]->readings = tokens[0]->readings;
    const tir::TokenReadings unscored = tokens[0]->readings;
    {
      tir::disambiguation::Engine engine(chain);
      engine.reset(&builder.sentence(0)->annotations);
      for (const std::size_t i : {0, 2}) engine(tir::RawPtrIterator(tokens[i]));
      EXPECT_EQ(tokens[2]->readings[0].weight, 2.0);
    }
    tokens[2]->readings = unscored;
    tokens[3]->readings = {MorphData("N", "x", 1.0)};
    tir::disambiguation::Engine engine(chain);
    engine.reset(&builder.sentence(0)->annotations);
    engine(tir::RawPtrIterator(tokens[2]));
    EXPECT_EQ(tokens[2]->readings[0].weight, 4.0);
  }).join();
}

TEST(DisambiguationEngine, ContextsMetAgainAreFoundOnEveryBranchOfWhatWasLearnt) {
  // One list of readings before each of three tags: what "Nn" reads next branches three ways.
  // The second sentence walks what the first one's searches kept and keeps whole tokens; the
  // third finds all it needs, on every branch, and keeps nothing new.
  tir::core::MorphData chain;
  chain.postagger =
      tir::testing::postagger_network({"0 1 N", "1 2 +p1", "2 3 V #2", "2 3 N #4", "3"});
  DocumentBuilder builder;
  std::vector<std::vector<Token*>> sentences;
  for (int s = 0; s < 3; ++s) {
    builder.add_sentence("w a w b w c", /*sentence_concept=*/true);
    sentences.push_back(tir::testing::tokens_of(builder.sentence(static_cast<std::size_t>(s))));
  }
  builder.add_reading(sentences[0][0], "Nn", "x", {}, 0.5);
  builder.add_reading(sentences[0][0], "Adj", "x", {}, 0.5);
  const std::vector<const char*> next = {"V", "N", "X"};
  for (const std::vector<Token*>& tokens : sentences) {
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (tokens[2 * i] != sentences[0][0]) tokens[2 * i]->readings = sentences[0][0]->readings;
      builder.add_reading(tokens[2 * i + 1], next[i], "x", {}, 1.0);
    }
  }
  const tir::TokenReadings unscored = sentences[0][0]->readings;
  tir::disambiguation::Engine engine(chain);
  std::vector<std::size_t> nodes;
  for (std::size_t s = 0; s < sentences.size(); ++s) {
    SCOPED_TRACE(s);
    engine.reset(&builder.sentence(s)->annotations);
    std::vector<double> weights;
    for (std::size_t i = 0; i < next.size(); ++i) {
      Token* w = sentences[s][2 * i];
      w->readings = unscored;
      engine(tir::RawPtrIterator(w));
      weights.push_back(w->readings[0].weight);
    }
    EXPECT_EQ(weights, (std::vector<double>{2.0, 4.0, 0.5}));
    nodes.push_back(engine.trace_node_count());
  }
  EXPECT_GT(nodes[1], nodes[0]) << "the second sentence keeps whole tokens";
  EXPECT_EQ(nodes[2], nodes[1]) << "the third finds every token where the second kept it";
}

TEST(DisambiguationEngine, WhatOneEngineLearntHoldsForTheNextOnlyOnTheSameNetworkAndBound) {
  // Each run is a new engine over a new one-sentence document, on this thread one after another.
  // Its first token reads "Nn" (scored when the next token reads "V"), "Adj" (scored by its text
  // alone) and "Ex" (its epsilon at the end warns); the two networks score them apart.
  const std::vector<std::string> first = {"0 1 N", "1 2 +p1", "2 3 V #2",   "3",
                                          "0 4 A", "4 5 d",   "5 6 j #3",   "6",
                                          "0 7 E", "7 8 x",   "8 9 eps #4", "9"};
  const std::vector<std::string> second = {"0 1 N", "1 2 +p1", "2 3 V #5",   "3",
                                           "0 4 A", "4 5 d",   "5 6 j #6",   "6",
                                           "0 7 E", "7 8 x",   "8 9 eps #7", "9"};
  const std::vector<std::shared_ptr<tir::afst::AFst>> networks = {
      tir::testing::postagger_network(first), tir::testing::postagger_network(second)};
  struct Run {
    std::size_t network;
    long max_passes;
    const char* next;  // the part of speech after the scored token
  };
  struct Outcome {
    std::vector<double> weights;
    std::string warnings;
  };
  const auto score = [&networks](const Run& run) {
    tir::core::MorphData chain;
    chain.postagger = networks[run.network];
    DocumentBuilder builder;
    builder.add_sentence("w b");
    const std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(0));
    for (const char* pos : {"Nn", "Adj", "Ex"})
      builder.add_reading(tokens[0], pos, "x", {}, 1.0 / 3);
    builder.add_reading(tokens[1], run.next, "x", {}, 1.0);
    tir::disambiguation::Engine engine(chain, run.max_passes);
    engine.reset(&builder.sentence(0)->annotations);
    CapturedWarnings capture;
    engine(tir::RawPtrIterator(tokens[0]));
    Outcome outcome;
    outcome.warnings = capture.finish();
    for (const MorphData& r : tokens[0]->readings) outcome.weights.push_back(r.weight);
    return outcome;
  };
  // What an engine finds with nothing learnt before it: on a thread of its own.
  const auto alone = [&score](const Run& run) {
    Outcome outcome;
    std::thread([&] { outcome = score(run); }).join();
    return outcome;
  };
  const std::vector<Run> runs = {
      {0, tir::disambiguation::kMaxSearchPasses, "V"},
      {0, tir::disambiguation::kMaxSearchPasses, "Det"},  // the context rule fails here
      {1, tir::disambiguation::kMaxSearchPasses, "V"},    // another network
      {0, tir::disambiguation::kMaxSearchPasses, "V"},    // back to the first one
      {0, 3, "V"},                                        // a bound that cuts the searches
      {0, 3, "Det"},
      {0, tir::disambiguation::kMaxSearchPasses, "Det"},
      {1, 3, "V"},
  };
  const Outcome unbound = alone(runs[0]);
  EXPECT_EQ(unbound.weights, (std::vector<double>{2.0, 3.0, 1.0 / 3}));
  EXPECT_EQ(unbound.warnings, kWarning);
  EXPECT_NE(alone(runs[4]).weights, unbound.weights) << "the bound must cut these searches";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    const Outcome expected = alone(runs[i]);
    const Outcome found = score(runs[i]);
    EXPECT_EQ(found.weights, expected.weights);
    EXPECT_EQ(found.warnings, expected.warnings);
  }
}

// --- many readings: each text searched once, as if every reading were searched ----------------

// The engine's search written the straightforward way: every reading of the scored token, and
// every reading of a token a jump reaches, searched in full and in order.
class ReadingByReadingEngine {
 public:
  using Arc = fst::StdArc;
  using StateId = Arc::StateId;
  using StackItem = tir::afst::StateItem<Arc, const char*, const std::string*>;

  ReadingByReadingEngine(const tir::afst::AFst& network, tir::AnnotationCollection& sentence,
                         long max_passes)
      : network_(network), fst_(*network.network), sentence_(sentence), max_passes_(max_passes) {}

  void score(Token* token) {
    token_ = token;
    // The searches read parts of speech only: the weights go in once all are scored.
    std::vector<std::pair<std::size_t, double>> weights;
    for (const MorphData& reading : token->readings) {
      const StateId start = fst_.Start();
      if (start == fst::kNoStateId) return;
      Input input{reading.pos.data(), reading.pos.data() + reading.pos.size(), reading.pos.data()};
      passes_ = 0;
      push(start, input.begin, &empty_);
      while (!stack_.empty() && passes_ < max_passes_) step(input);
      stack_.clear();
      if (!results_.empty()) {
        weights.emplace_back(static_cast<std::size_t>(&reading - token->readings.data()),
                             results_.front());
      }
      results_.clear();
    }
    token->readings.change([&](tir::Readings& readings) {
      for (const auto& [index, weight] : weights) readings[index].weight = weight;
    });
  }

 private:
  struct Input {
    const char* begin;
    const char* end;
    const char* current;
  };

  static double value(const std::string& output) {
    return output.empty() || output[0] != '#' ? 0.0 : std::strtod(output.c_str() + 1, nullptr);
  }
  bool is_final(StateId s) const {
    return s >= 0 && static_cast<std::size_t>(s) < network_.final_states.size() &&
           network_.final_states[static_cast<std::size_t>(s)];
  }
  void record(const std::string& output) {
    double sum = value(output);
    for (const StackItem& item : stack_) sum += value(*item.extra);
    results_.push_back(sum);
  }
  void push(StateId s, const char* position, const std::string* output) {
    if (stack_.size() < tir::disambiguation::kMaxStackDepth)
      stack_.emplace_back(fst_, s, position, output);
  }
  void step(Input& input) {
    ++passes_;
    StackItem& top = stack_.back();
    if (top.state == fst::kNoStateId || top.done()) {
      stack_.pop_back();
      if (!stack_.empty()) input.current = stack_.back().position;
      return;
    }
    const Arc& arc = *top.arcs;
    const std::string& label = network_.input_texts.at(static_cast<std::size_t>(arc.ilabel));
    const std::string& output = network_.output_texts.at(static_cast<std::size_t>(arc.olabel));
    const bool at_end = input.current == input.end;
    ++top.arcs;
    if (!at_end && !label.empty()) {
      const char* after = input.current;
      const unsigned next = tir::string::unicode::next(after, input.end);
      const char* l = label.data();
      if (tir::string::unicode::next(l, label.data() + label.size()) == next) {
        if (is_final(arc.nextstate) && (after == input.end || next == '-')) record(output);
        input.current = after;
        push(arc.nextstate, after, &output);
        return;
      }
    }
    const auto next_is_dash = [&] {
      const char* p = input.current;
      return !at_end && tir::string::unicode::next(p, input.end) == '-';
    };
    if (label == "eps" || label == "EPS") {
      if (is_final(arc.nextstate) || next_is_dash()) {
        if (at_end) {
          warn_as_the_engine_does();
          return;
        }
        const char* after = input.current;
        tir::string::unicode::next(after, input.end);
        if (after == input.end) record(output);
      }
      push(arc.nextstate, input.current, &output);
      return;
    }
    if (label.size() >= 3 && (label[0] == '+' || label[0] == '-')) {
      const int distance = static_cast<unsigned char>(label[2]) - '0';
      if (at_end || !next_is_dash()) jump(label[0] == '-' ? -distance : distance, arc, label);
    }
  }
  void search(std::size_t depth, const std::string& text, StateId target,
              const std::string& output) {
    Input input{text.data(), text.data() + text.size(), text.data()};
    push(target, input.begin, &output);
    while (stack_.size() > depth && passes_ < max_passes_) step(input);
    while (stack_.size() > depth) stack_.pop_back();
  }
  void jump(int offset, const Arc& arc, const std::string& label) {
    const auto found = tir::move_to_token(sentence_, tir::RawPtrIterator(token_), offset);
    if (!found || found->type != Token::type_id) return;
    auto* other = static_cast<Token*>(found.get());
    if ((other->flags & 0x100) != 0) return;
    const std::size_t depth = stack_.size();
    const std::string& output = network_.output_texts.at(static_cast<std::size_t>(arc.olabel));
    if (label[1] == 'p' || label[1] == 's') {
      for (const MorphData& r : other->readings)
        search(depth, label[1] == 'p' ? r.pos.str() : r.stem.str(), arc.nextstate, output);
    } else if (label[1] == 'm') {
      const std::string name = label.substr(4);
      const auto reach = [&] {
        if (is_final(arc.nextstate)) record(output);
        search(depth, empty_, arc.nextstate, output);
      };
      if (other->properties.count(name) != 0) {
        reach();
        return;
      }
      for (const MorphData& r : other->readings) {
        if (std::find(r.extras().begin(), r.extras().end(), name) != r.extras().end()) reach();
      }
    }
  }

  const tir::afst::AFst& network_;
  const fst::StdVectorFst& fst_;
  tir::AnnotationCollection& sentence_;
  long max_passes_;
  Token* token_ = nullptr;
  std::vector<StackItem> stack_;
  std::vector<double> results_;
  long passes_ = 0;
  const std::string empty_;
};

// Scores token `t` with the engine and the same token of `expected` reading by reading: both
// write the same warnings and give the same weights.
void expect_scored_alike(tir::disambiguation::Engine& engine, Tagged& tagged,
                         ReadingByReadingEngine& reference, Tagged& expected, std::size_t t) {
  CapturedWarnings err;
  engine(tir::RawPtrIterator(tagged.token(t)));
  const std::string warnings = err.finish();
  CapturedWarnings expected_err;
  reference.score(expected.token(t));
  EXPECT_EQ(warnings, expected_err.finish());
  EXPECT_EQ(tagged.weights(t), expected.weights(t));
}

// The random tests' draws: items of a list, numbers below a bound, and networks.
class Draws {
 public:
  explicit Draws(unsigned seed) : rng_(seed) {}

  template <typename List>
  typename List::value_type pick(const List& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng_)];
  }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // `arcs` arcs between any two of `states` states, each reading any input and writing any
  // output; then each state final one time in `final_odds`.
  std::vector<std::string> network(int states, int arcs, int final_odds,
                                   const std::vector<std::string>& inputs,
                                   const std::vector<std::string>& outputs) {
    std::vector<std::string> lines;
    for (int a = arcs; a > 0; --a) {
      lines.push_back(std::to_string(below(states)) + " " + std::to_string(below(states)) + " " +
                      pick(inputs) + " " + pick(outputs));
    }
    for (int s = 0; s < states; ++s) {
      if (below(final_odds) == 0) lines.push_back(std::to_string(s));
    }
    return lines;
  }

 private:
  std::mt19937 rng_;
};

TEST(DisambiguationManyReadings, ScoresAndWarningsEqualSearchingEveryReading) {
  // Random networks over the characters of a few tags, with epsilon arcs, jumps of every kind
  // and cycles; tokens with many readings that repeat few tags and stems; pass bounds small
  // enough that searches are cut short, at any point of a repeated one.
  const std::vector<std::string> tags = {"Nn-Std", "Nn", "V-Pres", "Det", "N-"};
  const std::vector<std::string> stems = {"go", "x", "Nn"};
  const std::vector<std::string> inputs = {"N",   "n",      "-",      "V",   "P",   "D",   "e",
                                           "eps", "EPS",    "+p1",    "-p1", "+s1", "+p0", "-p2",
                                           "+p2", "+m1:cl", "-m1:cl", "+p1", "t",   "g"};
  const std::vector<std::string> outputs = {"#1", "#0.5", "#-2", "#3", "eps", "x"};
  const std::vector<long> bounds = {3000, 300, 40, 7};
  const std::vector<std::size_t> counts = {1, 2, 3, 9, 30};
  Draws draw(1212);
  auto pick = [&](const auto& list) { return draw.pick(list); };
  auto below = [&](int n) { return draw.below(n); };

  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int states = 2 + below(6);
    const auto afst =
        tir::testing::postagger_network(draw.network(states, below(14) + 2, 3, inputs, outputs));
    const long bound = pick(bounds);

    std::vector<std::vector<Reading>> readings(4);
    for (auto& token : readings) {
      for (std::size_t i = pick(counts); i > 0; --i) {
        token.push_back(
            {pick(tags), pick(stems),
             below(4) == 0 ? std::vector<std::string>{"cl"} : std::vector<std::string>{}});
      }
    }
    // One document per engine; the same tokens in both.
    Tagged tagged(afst, "a b c d", readings);
    Tagged expected(afst, "a b c d", readings);
    tir::core::MorphData chain;
    chain.postagger = afst;
    tir::disambiguation::Engine engine(chain, bound);
    engine.reset(&tagged.list());
    ReadingByReadingEngine reference(*afst, expected.list(), bound);
    for (std::size_t t = 0; t < readings.size(); ++t) {
      SCOPED_TRACE("token " + std::to_string(t));
      expect_scored_alike(engine, tagged, reference, expected, t);
    }
  }
}

TEST(DisambiguationManyReadings, SearchesThatReadWhatAnEarlierOneReadTakeItsOutcome) {
  // One engine over many sentences of few tags, stems and properties, so that searches of one
  // part of speech meet the same neighbours again and again, and also other ones: each token must
  // score as a search of its own would, whatever was searched before it. Markup tokens and
  // sentence ends stop some jumps. In every other round each token is pruned once scored, as the
  // analysis does, so that the tokens after it read the readings it kept. Tags and stems come
  // short, long and too long for the process's pools, whose words may stand for the texts.
  // Each document is then scored again by the next engine of the thread, which takes over what
  // the first one learnt: most tokens are then taken whole from what tokens of the same parts of
  // speech read before.
  const std::vector<std::string> tags = {"Nn-Std", "Nn", "V-Pres", "Det",
                                         "Nn-" + std::string(70, 'x')};
  const std::vector<std::string> stems = {"go", "x", "Nn", "gone", "government",
                                          "go" + std::string(70, 'o')};
  const std::vector<std::string> inputs = {"N",   "n",   "-",      "V",      "D",      "e",   "g",
                                           "o",   "eps", "+p1",    "-p1",    "+s0",    "+s1", "-s2",
                                           "+p2", "+p0", "+m1:cl", "-m1:cl", "+m0:cl", "x"};
  const std::vector<std::string> outputs = {"#1", "#0.5", "#-2", "#3", "eps"};
  const std::vector<long> bounds = {3000, 60, 9};
  Draws draw(4242);
  auto pick = [&](const auto& list) { return draw.pick(list); };
  auto below = [&](int n) { return draw.below(n); };

  struct DrawnReading {
    std::string tag;
    std::string stem;
    std::vector<std::string> extras;
  };
  struct DrawnToken {
    bool markup = false;
    bool property = false;
    std::vector<DrawnReading> readings;
  };
  const auto build = [](const std::vector<std::vector<DrawnToken>>& sentences,
                        DocumentBuilder& builder) {
    for (std::size_t s = 0; s < sentences.size(); ++s) {
      std::string text = "w";
      for (std::size_t w = 1; w < sentences[s].size(); ++w) text += " w";
      builder.add_sentence(text);
      const auto tokens = tir::testing::tokens_of(builder.sentence(s));
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        const DrawnToken& drawn = sentences[s][t];
        if (drawn.markup) tokens[t]->flags |= 0x100;
        if (drawn.property) tokens[t]->properties.insert("cl");
        for (const DrawnReading& r : drawn.readings) {
          builder.add_reading(tokens[t], r.tag, r.stem, r.extras, 0.5);
        }
      }
    }
  };

  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int states = 3 + below(6);
    const auto afst =
        tir::testing::postagger_network(draw.network(states, below(18) + 4, 2, inputs, outputs));
    const long bound = pick(bounds);

    std::vector<std::vector<DrawnToken>> sentences(12);
    for (auto& sentence : sentences) {
      sentence.resize(1 + static_cast<std::size_t>(below(4)));
      for (DrawnToken& token : sentence) {
        token.markup = below(8) == 0;
        token.property = below(5) == 0;
        for (int r = 1 + below(3); r > 0; --r) {
          const std::string tag = pick(tags);
          const std::string stem = pick(stems);
          token.readings.push_back(
              {tag, stem,
               below(4) == 0 ? std::vector<std::string>{"cl"} : std::vector<std::string>{}});
        }
      }
    }
    tir::core::MorphData chain;
    chain.postagger = afst;
    for (const char* pass : {"first engine", "next engine"}) {
      SCOPED_TRACE(pass);
      // The same document twice: one scored by the engine, one by the reference.
      DocumentBuilder scored;
      DocumentBuilder expected;
      build(sentences, scored);
      build(sentences, expected);
      tir::disambiguation::Engine engine(chain, bound);
      for (std::size_t s = 0; s < sentences.size(); ++s) {
        SCOPED_TRACE("sentence " + std::to_string(s));
        engine.reset(&scored.sentence(s)->annotations);
        ReadingByReadingEngine reference(*afst, expected.sentence(s)->annotations, bound);
        const auto left = tir::testing::tokens_of(scored.sentence(s));
        const auto right = tir::testing::tokens_of(expected.sentence(s));
        for (std::size_t t = 0; t < left.size(); ++t) {
          SCOPED_TRACE("token " + std::to_string(t));
          CapturedWarnings err;
          engine(tir::RawPtrIterator(left[t]));
          const std::string warnings = err.finish();
          CapturedWarnings expected_err;
          reference.score(right[t]);
          EXPECT_EQ(warnings, expected_err.finish());
          std::vector<double> got;
          std::vector<double> want;
          for (const MorphData& r : left[t]->readings) got.push_back(r.weight);
          for (const MorphData& r : right[t]->readings) want.push_back(r.weight);
          ASSERT_EQ(got, want);
          if (round % 2 == 1) {
            engine.remove_irrelevant(tir::RawPtrIterator(left[t]));
            engine.remove_irrelevant(tir::RawPtrIterator(right[t]));
          }
        }
      }
    }
  }
}

TEST(DisambiguationManyReadings, ATreeThatGrowsScoresAsSearchingEveryReading) {
  // The trace of searches starts with the room its growth gives and doubles it as tokens are
  // scored: each token scores as a search of its own would, whether its searches were kept, taken
  // from the tree, run again because the tree was full or kept in a tree begun again, also when
  // the next engine of the thread goes on with the tree. Many short sentences over few tags,
  // stems and neighbours, so that the trees fill their first room. A tree that is full and may
  // not grow begins again (it holds fewer nodes after some token than before it); one whose room
  // never fills, or is too small for any search, never does.
  const std::vector<std::string> tags = {"Nn-Std", "Nn", "V-Pres", "Det", "Adj"};
  const std::vector<std::string> stems = {"go", "x", "Nn", "gone"};
  const std::vector<std::string> inputs = {"N",   "n",   "-",      "V",      "D",   "e",
                                           "eps", "+p1", "-p1",    "+s1",    "-s2", "+p2",
                                           "+p0", "-p2", "+m1:cl", "-m1:cl", "A",   "x"};
  const std::vector<std::string> outputs = {"#1", "#0.5", "#-2", "#3", "eps"};
  using tir::disambiguation::Engine;
  using tir::disambiguation::TraceGrowth;
  struct Case {
    const char* name;
    TraceGrowth growth;
    std::size_t most_held;  // the nodes the trace may hold at the end
    bool grows;             // whether some round's tree holds more than its first room
    int starts_again;       // whether some tree begins again: 1 yes, 0 no, -1 either
  };
  const std::size_t ceiling = Engine::kTraceNodeCeiling;
  const std::vector<Case> cases = {
      {"a room of one node stays one node", {1, 1, 1}, 1, false, 0},
      {"a small tree doubles as tokens are scored", {2, ceiling, 1}, ceiling, true, -1},
      {"growth stops at its bound", {4, 16, 1}, 16, true, 1},
      {"without the tokens to earn it the tree keeps its first room",
       {4, ceiling, 1 << 20},
       4,
       false,
       1},
      {"a tree with all its room from the start", {ceiling, ceiling, 4}, ceiling, false, 0},
      {"a bound above the ceiling is the ceiling", {8, 4 * ceiling, 1}, ceiling, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Draws draw(777);
    auto pick = [&](const auto& list) { return draw.pick(list); };
    auto below = [&](int n) { return draw.below(n); };
    std::size_t largest = 0;
    bool started_again = false;
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const auto afst = tir::testing::postagger_network(
          draw.network(3 + below(5), below(16) + 6, 2, inputs, outputs));
      std::vector<std::vector<std::vector<Reading>>> sentences(40);
      for (auto& sentence : sentences) {
        sentence.resize(2 + static_cast<std::size_t>(below(4)));
        for (auto& token : sentence) {
          for (int r = 1 + below(3); r > 0; --r) {
            token.push_back(
                {pick(tags), pick(stems),
                 below(4) == 0 ? std::vector<std::string>{"cl"} : std::vector<std::string>{}});
          }
        }
      }
      const auto build = [&](DocumentBuilder& builder) {
        for (std::size_t s = 0; s < sentences.size(); ++s) {
          std::string text = "w";
          for (std::size_t w = 1; w < sentences[s].size(); ++w) text += " w";
          builder.add_sentence(text);
          const auto tokens = tir::testing::tokens_of(builder.sentence(s));
          for (std::size_t t = 0; t < tokens.size(); ++t) {
            for (const Reading& r : sentences[s][t]) {
              builder.add_reading(tokens[t], r.pos, r.stem, r.extras, 0.5);
            }
          }
        }
      };
      // A thread of its own, so that no earlier engine's tree is taken over.
      std::thread([&] {
        tir::core::MorphData chain;
        chain.postagger = afst;
        for (const char* pass : {"first engine", "next engine"}) {
          SCOPED_TRACE(pass);
          DocumentBuilder scored;
          DocumentBuilder expected;
          build(scored);
          build(expected);
          Engine engine(chain, 300, c.growth);
          for (std::size_t s = 0; s < sentences.size(); ++s) {
            engine.reset(&scored.sentence(s)->annotations);
            ReadingByReadingEngine reference(*afst, expected.sentence(s)->annotations, 300);
            const auto left = tir::testing::tokens_of(scored.sentence(s));
            const auto right = tir::testing::tokens_of(expected.sentence(s));
            for (std::size_t t = 0; t < left.size(); ++t) {
              CapturedWarnings err;
              const std::size_t held = engine.trace_node_count();
              engine(tir::RawPtrIterator(left[t]));
              started_again = started_again || engine.trace_node_count() < held;
              const std::string warnings = err.finish();
              CapturedWarnings expected_err;
              reference.score(right[t]);
              ASSERT_EQ(warnings, expected_err.finish()) << "sentence " << s << " token " << t;
              std::vector<double> got;
              std::vector<double> want;
              for (const MorphData& r : left[t]->readings) got.push_back(r.weight);
              for (const MorphData& r : right[t]->readings) want.push_back(r.weight);
              ASSERT_EQ(got, want) << "sentence " << s << " token " << t;
            }
          }
          EXPECT_LE(engine.trace_node_count(), c.most_held);
          largest = std::max(largest, engine.trace_node_count());
        }
      }).join();
    }
    EXPECT_EQ(largest > std::min(c.growth.first_nodes, ceiling), c.grows) << largest;
    if (c.starts_again >= 0) {
      EXPECT_EQ(started_again, c.starts_again == 1);
    }
  }
}

TEST(DisambiguationSearchEnd, AWarningAfterTheFirstResultIsStillWritten) {
  // The outcome is the first result; a network that can warn goes on searching after it all the
  // same, so that the warnings of the whole search are written.
  struct Case {
    const char* name;
    std::vector<std::string> network;
    std::vector<std::vector<Reading>> readings;  // per token w, b
    std::vector<double> weights;                 // of w
    std::string warnings;
  };
  const std::vector<Case> cases = {
      {"an epsilon into a final state after the reading's own result",
       {"0 1 N #1", "1 2 eps", "1", "2"},
       {{{"N"}, {"V"}}, {{"V"}}},
       {1.0, 0.5},
       kWarning},
      {"an epsilon into a final state after a result in a jump's search",
       {"0 1 N", "1 2 +p1", "2 3 V #2", "3 4 eps", "3", "4"},
       {{{"N"}, {"Adj"}}, {{"V"}}},
       {2.0, 0.5},
       kWarning},
      {"a network without such an arc ends at the first result",
       {"0 1 N #1", "1 2 x", "1", "2"},
       {{{"N"}, {"V"}}, {{"V"}}},
       {1.0, 0.5},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tagged tagged(c.network, "w b", c.readings);
    CapturedWarnings err;
    EXPECT_EQ(tagged.score(0), c.weights);
    EXPECT_EQ(err.finish(), c.warnings);
  }
}

TEST(DisambiguationSearchEnd, JumpSearchesTakenAgainCountTheirPassesUnderEveryBound) {
  // A jump's search that reads no other token and records nothing is taken again from what it
  // did the first time it ran from that state over that text: under every pass bound, the
  // outcome (and where the bound cuts the search) must be the reading-by-reading search's.
  struct Case {
    const char* name;
    std::vector<std::string> network;
    std::vector<std::vector<Reading>> readings;  // per token w, b, c
  };
  const std::vector<Case> cases = {
      {"two arcs jump to one state over the same text",
       {"0 1 +p1", "0 1 +p1", "1 3 Q", "1 3 R", "1 3 S", "0 2 N #1", "2"},
       {{{"N"}, {"V"}}, {{"Z"}}, {{"Z"}}}},
      {"every reading of the scored token makes the same jump",
       {"0 1 +p1", "1 3 Q", "1 3 R", "1 4 Z", "4 5 eps", "0 2 N #1", "0 2 V #2", "2"},
       {{{"N"}, {"V"}, {"Adj"}}, {{"Z"}, {"Zq"}}, {{"Z"}}}},
      {"the same text reached by two jumps to different tokens",
       {"0 1 +p1", "0 1 +p2", "1 3 Q", "1 3 R", "1 3 S", "1 3 T", "0 2 N #1", "2"},
       {{{"N"}, {"V"}}, {{"Z"}}, {{"Z"}}}},
      {"neighbours whose readings repeat their texts in another order",
       {"0 1 +p1", "0 1 +p2", "1 3 Q", "1 3 R", "1 4 Z", "4 5 eps", "0 2 N #1", "2"},
       {{{"N"}, {"V"}}, {{"Z"}, {"Q"}, {"Z"}, {"Q"}}, {{"Z"}, {"Z"}, {"Q"}, {"Q"}}}},
      {"a jump's search that records a result is searched each time",
       {"0 1 +p1", "0 1 +p2", "1 3 Q", "1 3 Z #2", "3", "0 2 N #1", "2"},
       {{{"N"}, {"V"}}, {{"Z"}}, {{"Z"}}}},
      {"a jump's search that jumps on is searched each time",
       {"0 1 +p1", "0 1 +p1", "1 3 Z", "3 4 +p2", "4 5 Q", "4 5 Z #3", "5", "0 2 N #1", "2"},
       {{{"N"}, {"V"}}, {{"Z"}}, {{"Z"}, {"Q"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto afst = tir::testing::postagger_network(c.network);
    for (long bound = 1; bound <= 40; ++bound) {
      SCOPED_TRACE("bound " + std::to_string(bound));
      Tagged tagged(afst, "w b c", c.readings);
      Tagged expected(afst, "w b c", c.readings);
      tir::core::MorphData chain;
      chain.postagger = afst;
      tir::disambiguation::Engine engine(chain, bound);
      engine.reset(&tagged.list());
      ReadingByReadingEngine reference(*afst, expected.list(), bound);
      expect_scored_alike(engine, tagged, reference, expected, 0);
      ASSERT_FALSE(HasFailure());
    }
  }
}

TEST(DisambiguationSearchEnd, JumpSearchesTakenAgainTellNeighboursApartByEveryByte) {
  // The first token's jump reads a neighbour's part of speech that leads nowhere, so its search
  // is kept; the third token's jump reads one of the same size that differs in one byte only,
  // and leads to a result. Taking the first one's search again would lose that result.
  const std::string text = "Nabcdefghijklmnopqrstuvwxyz";
  for (const std::size_t size : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 26}) {
    for (std::size_t differs = 0; differs < size; ++differs) {
      SCOPED_TRACE("size " + std::to_string(size) + ", byte " + std::to_string(differs));
      const std::string leads = text.substr(0, size);
      std::string nowhere = leads;
      nowhere[differs] = 'Z';
      std::vector<std::string> network = {"0 1 +p1", "0 9 N", "9"};
      for (std::size_t i = 0; i < size; ++i) {
        const int from = i == 0 ? 1 : static_cast<int>(10 + i);
        const int to = i + 1 == size ? 2 : static_cast<int>(11 + i);
        network.push_back(std::to_string(from) + " " + std::to_string(to) + " " +
                          std::string(1, leads[i]) + (i + 1 == size ? " #3" : ""));
      }
      network.push_back("2");
      const auto afst = tir::testing::postagger_network(network);
      const std::vector<std::vector<Reading>> readings = {
          {{"N"}, {"V"}}, {{nowhere}}, {{"N"}, {"V"}}, {{leads}}};
      Tagged tagged(afst, "w b w b", readings);
      Tagged expected(afst, "w b w b", readings);
      ReadingByReadingEngine reference(*afst, expected.list(),
                                       tir::disambiguation::kMaxSearchPasses);
      for (const std::size_t t : {std::size_t{0}, std::size_t{2}}) {
        tagged.score(t);
        reference.score(expected.token(t));
        EXPECT_EQ(tagged.weights(t), expected.weights(t)) << "token " << t;
      }
      EXPECT_EQ(tagged.weights(2), (std::vector<double>{3.0, 3.0}));
    }
  }
}

TEST(DisambiguationSearchEnd, NeighboursThatDifferInTextsLeadingNowhereScoreAsSearched) {
  // From the state N's jump lands in, only V leads on (to a result and a warning); D (which no
  // arc there reads) and E (which one does) only take passes, E many more than D. A search kept for
  // one neighbour may be taken for another that differs from it only in such texts, as long as the
  // other's passes keep it below the bound. One engine scores w in each sentence in turn: M's
  // searches (whose jump lands in the same state) teach it texts, A's (whose jump lands where
  // nothing leads on) a neighbour, N's first search is kept, and the later ones meet other
  // neighbours. Under every bound, from one that cuts the first search short to one above the
  // longest, each w must score and warn as the reading-by-reading search does. Each case runs
  // again where N also scores without jumping, after the jump's searches: there a bound that the
  // texts leading nowhere reach shows even when no text leads on.
  const std::vector<std::string> jumping = {
      "0 1 N", "0 1 M", "0 7 A", "7 8 +p1", "1 2 +p1", "2 3 V #1", "2 5 x",   "2 5 y", "2 6 E",
      "6 5 E", "6 5 a", "6 5 b", "6 5 c",   "6 5 d",   "6 5 e",    "6 5 f",   "6 5 g", "6 5 h",
      "6 5 i", "6 5 j", "6 5 k", "6 5 l",   "6 5 m",   "6 5 n",    "3 4 eps", "3",     "4"};
  std::vector<std::string> scoring_too = jumping;
  scoring_too.insert(scoring_too.end(), {"0 9 N #2", "9"});
  using Sentence = std::vector<std::vector<Reading>>;  // w, b
  struct Case {
    const char* name;
    std::vector<Sentence> sentences;
  };
  const std::vector<Case> cases = {
      {"a neighbour with another text that leads nowhere",
       {{{{"M"}}, {{"D"}, {"V"}}}, {{{"N"}}, {{"E"}, {"V"}}}, {{{"N"}}, {{"D"}, {"V"}}}}},
      {"a neighbour whose text leads nowhere for more passes",
       {{{{"M"}}, {{"E"}, {"V"}}}, {{{"N"}}, {{"D"}, {"V"}}}, {{{"N"}}, {{"E"}, {"V"}}}}},
      {"a neighbour with more texts that lead nowhere, around the one that leads on",
       {{{{"M"}}, {{"D"}, {"V"}, {"E"}, {"D"}}},
        {{{"N"}}, {{"V"}}},
        {{{"N"}}, {{"D"}, {"V"}, {"E"}, {"D"}}}}},
      {"the text that leads on repeated, apart and together",
       {{{{"M"}}, {{"V"}, {"D"}, {"V"}}},
        {{{"N"}}, {{"V"}, {"V"}}},
        {{{"N"}}, {{"V"}, {"D"}, {"V"}}},
        {{{"N"}}, {{"V"}, {"E"}}}}},
      {"a neighbour whose texts that lead nowhere take the search to the bound",
       {{{{"N"}}, {{"E"}}},
        {{{"A"}}, {{"E"}, {"V"}}},
        {{{"N"}}, {{"D"}, {"V"}}},
        {{{"N"}}, {{"E"}, {"V"}}}}},
      {"a text that leads nowhere too long to be kept as one",
       {{{{"M"}}, {{"D" + std::string(40, 'd')}, {"V"}}},
        {{{"N"}}, {{"E"}, {"V"}}},
        {{{"N"}}, {{"D" + std::string(40, 'd')}, {"V"}}}}},
      {"a neighbour whose texts all lead nowhere and one without readings",
       {{{{"M"}}, {{"D"}, {"E"}}}, {{{"N"}}, {}}, {{{"N"}}, {{"D"}, {"E"}}}, {{{"N"}}, {{"E"}}}}},
      {"neighbours met for the first time, whose texts that lead nowhere are known one by one",
       {{{{"M"}}, {{"E"}, {"V"}}},
        {{{"N"}}, {{"V"}}},
        {{{"N"}}, {{"V"}, {"E"}, {"D"}}},
        {{{"N"}}, {{"E"}, {"D"}, {"E"}, {"V"}}},
        {{{"N"}}, {{"D"}, {"E"}}}}},
      {"a neighbour met for the first time with a text not yet known to lead nowhere",
       {{{{"N"}}, {{"V"}}}, {{{"N"}}, {{"E"}, {"V"}}}, {{{"N"}}, {{"V"}, {"E"}, {"E"}}}}},
  };
  for (const auto& network : {jumping, scoring_too}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + std::string(network.size() == jumping.size() ? "" : ", N scoring too"));
      const auto afst = tir::testing::postagger_network(network);
      tir::core::MorphData chain;
      chain.postagger = afst;
      for (long bound = 1; bound <= 80; ++bound) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        tir::disambiguation::Engine engine(chain, bound);
        for (std::size_t s = 0; s < c.sentences.size(); ++s) {
          SCOPED_TRACE("sentence " + std::to_string(s));
          Tagged tagged(afst, "w b", c.sentences[s]);
          Tagged expected(afst, "w b", c.sentences[s]);
          engine.reset(&tagged.list());
          ReadingByReadingEngine reference(*afst, expected.list(), bound);
          expect_scored_alike(engine, tagged, reference, expected, 0);
          ASSERT_FALSE(HasFailure());
        }
      }
    }
  }
}

TEST(DisambiguationSearchEnd, JumpSearchesTakenAgainNearTheStackBoundCountAsSearched) {
  // What a jump's searches over a neighbour's texts did from a shallow stack must not be taken
  // where the stack bound would cut them: they would count more passes than the search makes,
  // and a pass bound just large enough for the reading-by-reading search to reach its result
  // would cut the engine's short. The first token teaches the engine its neighbour's texts; the
  // third token's search of V then jumps to an equal neighbour once near the bottom of the stack
  // and again from every level of an epsilon cycle, up to the stack bound.
  const std::vector<std::string> network = {"0 1 N",   "0 4 V",   "0 9 V #1", "1 2 +p1", "2 3 Z #2",
                                            "4 6 +p1", "4 5 eps", "5 5 eps",  "5 6 +p1", "6 7 Z",
                                            "7 8 Q",   "7 8 R",   "7 8 S",    "3",       "9"};
  const std::vector<std::vector<Reading>> readings = {{{"N"}}, {{"Z"}}, {{"N"}, {"V"}}, {{"Z"}}};
  const auto afst = tir::testing::postagger_network(network);
  const auto expected_weights = [&](long bound) {
    Tagged expected(afst, "w b w b", readings);
    ReadingByReadingEngine reference(*afst, expected.list(), bound);
    reference.score(expected.token(0));
    reference.score(expected.token(2));
    return expected.weights(2);
  };
  // The least bound under which the search of V reaches its result.
  long low = 1;
  long high = long{1} << 20;
  ASSERT_EQ(expected_weights(high), (std::vector<double>{2.0, 1.0}));
  while (low < high) {
    const long middle = low + (high - low) / 2;
    if (expected_weights(middle)[1] == 1.0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  ASSERT_GT(low, 1000);  // the epsilon cycle ran to the stack bound
  for (long bound = low - 2; bound <= low + 2; ++bound) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    Tagged tagged(afst, "w b w b", readings);
    tir::core::MorphData chain;
    chain.postagger = afst;
    tir::disambiguation::Engine engine(chain, bound);
    engine.reset(&tagged.list());
    engine(tir::RawPtrIterator(tagged.token(0)));
    engine(tir::RawPtrIterator(tagged.token(2)));
    EXPECT_EQ(tagged.weights(2), expected_weights(bound));
  }
}

}  // namespace

#include "language/disambiguation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <utf8.h>

#include "core-afst/afst.h"
#include "language/lookup_chain.h"
#include "tests/support/capture.h"
#include "tests/support/document_builder.h"
#include "tests/support/lookup_networks.h"
#include "tests/support/numeric_locale.h"
#include "tests/support/tagger_data.h"

namespace {

using tir::MorphData;
using tir::Token;
using tir::testing::CaptureStderr;
using tir::testing::DocumentBuilder;

constexpr char kWarning[] = "Warning, Check the Postagger file for strange constructions.\n";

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
    CaptureStderr err;
    EXPECT_EQ(tagged.score(0), c.weights);
    err.finish();
  }
}

TEST(DisambiguationScoring, EpsilonIntoFinalStateAtTheEndWarnsAndRecordsNothing) {
  Tagged tagged({"0 1 N", "1 2 n", "2 3 eps #1", "3"}, "w", {{{"Nn"}, {"V"}}});
  CaptureStderr err;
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

}  // namespace

// AcceptedInputs: the inputs a network's whole-word walk can answer are never ruled out, inputs
// it cannot answer are, and networks it cannot read leave every input to the walk.
#include "lookup/accepted_inputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exception.h"
#include "lookup/word_lookup.h"
#include "tests/support/lookup_networks.h"

namespace {

using tir::afst::AcceptedInputs;
using tir::afst::WordLookup;

// Guesser-like keys: a class mark, a suffix, one output per part of speech, and outputs that
// part at the first character after the mark, so walks of one key fork.
const std::vector<std::string>& key_lines() {
  static const std::vector<std::string> lines = {
      "~tion:=[+Nn-Sg]", "~tion:=[+Prop-Sg]", "^~ing:=[+V-PrPart]",
      "~:=[+Nn-Sg]",     "~:=[+V-Inf]",       "~s:=[+Nn-Pl]",
  };
  return lines;
}

// The same inputs, one reading each, for a network determinised and minimised.
const std::vector<std::string>& single_key_lines() {
  static const std::vector<std::string> lines = {"~tion:=[+Nn-Sg]", "^~ing:=[+V-PrPart]",
                                                 "~:=[+Nn-Sg]", "~s:=[+Nn-Pl]"};
  return lines;
}

bool ascii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

TEST(AcceptedInputs, RulesOutExactlyTheInputsTheWalkCannotAnswer) {
  struct Case {
    std::string input;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"~tion", true},
      {"~", true},
      {"~s", true},
      {"^~ing", true},
      // A prefix, an extension and a neighbour of a known key are unknown.
      {"~tio", false},
      {"~tions", false},
      {"~tiom", false},
      {"^~", false},
      {"^", false},
      {"", false},
      {"x", false},
      // Longer than the bound: left to the walk, known or not.
      {"~abcdefgh", true},
      // Not ASCII: left to the walk, which raises on malformed text.
      {"~\xC3\xA9", true},
      {"~\xFF", true},
  };
  for (const bool optimise : {false, true}) {
    const auto network =
        tir::testing::lexicon_afst(optimise ? single_key_lines() : key_lines(), optimise);
    const AcceptedInputs inputs(network, 7);
    ASSERT_TRUE(inputs.complete()) << optimise;
    EXPECT_EQ(inputs.size(), 4u) << optimise;
    WordLookup walk(network, nullptr);
    for (const Case& c : cases) {
      EXPECT_EQ(inputs.may_accept(c.input), c.accepted) << c.input << " " << optimise;
      // Whatever the walk answers is never ruled out.
      if (ascii(c.input) && !walk.lookup(c.input).empty()) {
        EXPECT_TRUE(inputs.may_accept(c.input)) << "the walk answers " << c.input;
      }
    }
  }
}

TEST(AcceptedInputs, KnownInputsPastTheBoundAreLeftToTheWalk) {
  const auto network = tir::testing::lexicon_afst({"abcdef:x[+A]", "ab:x[+B]"});
  const AcceptedInputs inputs(network, 3);
  ASSERT_TRUE(inputs.complete());
  EXPECT_EQ(inputs.size(), 1u);
  EXPECT_TRUE(inputs.may_accept("ab"));
  EXPECT_TRUE(inputs.may_accept("abcdef"));
  EXPECT_FALSE(inputs.may_accept("abc"));
}

TEST(AcceptedInputs, NetworksItCannotReadLeaveEveryInputToTheWalk) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a wildcard", {"0 1 ?? x", "0 2 a", "1", "2"}},
      {"a character class", {"0 1 :alpha: x", "1"}},
      {"a marker", {"0 1 #mark# x", "1 2 a", "2"}},
      {"a label outside the tables", {"0 1 <id=999> x", "0 2 a", "2"}},
      {"an epsilon cycle", {"0 0 eps", "0 1 a", "1"}},
  };
  for (const Case& c : cases) {
    const AcceptedInputs inputs(tir::testing::arc_afst(c.lines), 7);
    EXPECT_FALSE(inputs.complete()) << c.name;
    EXPECT_EQ(inputs.size(), 0u) << c.name;
    for (const char* input : {"a", "b", "x", "zz"}) {
      EXPECT_TRUE(inputs.may_accept(input)) << c.name << " " << input;
    }
  }
}

TEST(AcceptedInputs, EpsilonArcsBeforeAndAfterCharacters) {
  // eps then "a" then eps into the final state: the input is "a".
  const AcceptedInputs inputs(tir::testing::arc_afst({"0 1 eps x", "1 2 a", "2 3 eps y", "3"}), 7);
  ASSERT_TRUE(inputs.complete());
  EXPECT_TRUE(inputs.may_accept("a"));
  EXPECT_FALSE(inputs.may_accept(""));
  EXPECT_FALSE(inputs.may_accept("aa"));
}

TEST(AcceptedInputs, ThreadsAskingFirstReadTheNetworkOnce) {
  const AcceptedInputs inputs(tir::testing::lexicon_afst(key_lines()), 7);
  std::vector<std::thread> threads;
  std::vector<int> answers(8, -1);
  for (std::size_t t = 0; t < answers.size(); ++t) {
    threads.emplace_back(
        [&, t] { answers[t] = (inputs.may_accept(t % 2 == 0 ? "~tion" : "~tio") ? 1 : 0); });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < answers.size(); ++t) EXPECT_EQ(answers[t], t % 2 == 0 ? 1 : 0);
  EXPECT_EQ(inputs.size(), 4u);
}

TEST(AcceptedInputs, NeedsANetwork) { EXPECT_THROW(AcceptedInputs(nullptr, 7), tir::Exception); }

}  // namespace

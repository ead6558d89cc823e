#include "tokens/regex_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/regex.h"

namespace {

// A memo answers as the expression does for every text, counts each short text once per
// expression, and starts over when it meets another expression, even one that comes back.
TEST(RegexMemo, AnswersAsTheExpressionAndComputesEachShortTextOnce) {
  const tir::Regex abbreviations("(?:e\\.g\\.|[A-Z]\\.)", false);
  const tir::Regex numbers("\\d+", false);
  const std::string long_word(tir::RegexMemo<bool>::max_text + 1, 'A');
  const std::vector<std::string> texts = {"e.g.", "A.", "files.", "", "12", long_word, "A."};
  tir::RegexMemo<bool> memo;
  for (const tir::Regex* expression : {&abbreviations, &numbers, &abbreviations}) {
    int computed = 0;
    for (int round = 0; round < 2; ++round) {
      for (const std::string& text : texts) {
        const bool answer = memo.answer(*expression, text, [&] {
          ++computed;
          return expression->regex_match(text);
        });
        EXPECT_EQ(answer, expression->regex_match(text)) << text;
      }
    }
    // Six distinct texts, one too long to keep (computed in both rounds).
    EXPECT_EQ(computed, 5 + 2);
  }
}

// Texts that share a slot or a prefix are told apart by their whole bytes.
TEST(RegexMemo, TextsAreComparedWhole) {
  const tir::Regex dotted("[a-z]+\\.", false);
  tir::RegexMemo<bool> memo;
  std::vector<std::string> texts;
  for (int i = 0; i < 2000; ++i) texts.push_back("w" + std::to_string(i) + (i % 3 == 0 ? "" : "."));
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      EXPECT_EQ(memo.answer(dotted, text, [&] { return dotted.regex_match(text); }),
                dotted.regex_match(text))
          << text;
    }
  }
}

}  // namespace

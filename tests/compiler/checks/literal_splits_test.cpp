// A literal or lexicon entry stands for one token per word: the check finds the texts the
// analyzer reads as other tokens, from an analysis that says where its tokens stand.
#include "compiler/checks/literal_splits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace checks = tir::compiler::checks;
using tir::compiler::analytics::AnalysedToken;

// A regex escape is undone, so "C\\+\\+" gives C++, while an unescaped dot, group or class gives
// no text because more than one text could match. An unclosed "[ab" also gives nullopt rather than
// an error.
TEST(LiteralSplits, APatternHasAPlainTextOnlyWhenItMatchesOneText) {
  struct Case {
    std::string pattern;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"CC-BY-SA", "CC-BY-SA"}, {"GPL-2\\+", "GPL-2+"},
      {"C\\+\\+", "C++"},       {"a\\(b\\)", "a(b)"},
      {"old town", "old town"}, {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"x\\.y", "x.y"},         {"x.y", std::nullopt},
      {"(a|b)", std::nullopt},  {"colou(r)?", std::nullopt},
      {"[ab]", std::nullopt},   {"[ab", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checks::plain_text_of(c.pattern), c.text) << c.pattern;
}

// Offsets are bytes into the whole text with the end exclusive: token("old town", 4, 8) holds
// "town". The literal is cut from the same offsets, so text and place cannot disagree.
AnalysedToken token(const std::string& text, std::size_t begin, std::size_t end) {
  AnalysedToken out{text.substr(begin, end - begin), {}, false};
  out.begin = begin;
  out.end = end;
  return out;
}

TEST(LiteralSplits, AWordReadAsSeveralTokensOrWordsReadAsOneAreMisread) {
  using Tokens = std::vector<AnalysedToken>;
  using Literals = std::vector<std::string>;
  const std::string split = "CC-BY";
  EXPECT_EQ(checks::misread_words(
                split, Tokens{token(split, 0, 2), token(split, 2, 3), token(split, 3, 5)}),
            (Literals{"CC", "-", "BY"}));
  const std::string words = "old town";
  // Two words and two tokens with the same bounds: nothing is misread, which is nullopt rather
  // than an empty list.
  EXPECT_EQ(checks::misread_words(words, Tokens{token(words, 0, 3), token(words, 4, 8)}),
            std::nullopt);
  const std::string joined = "10 000";
  // The single token spans the blank at offset 2, so two words were read as one, and the result is
  // that joined token.
  EXPECT_EQ(checks::misread_words(joined, Tokens{token(joined, 0, 6)}), (Literals{"10 000"}));
  // One split word among others: the whole text's tokens are given.
  const std::string mixed = "the C++ way";
  EXPECT_EQ(checks::misread_words(mixed,
                                  Tokens{token(mixed, 0, 3), token(mixed, 4, 5), token(mixed, 5, 6),
                                         token(mixed, 6, 7), token(mixed, 8, 11)}),
            (Literals{"the", "C", "+", "+", "way"}));
  // An analysis that does not say where its tokens stand tells nothing.
  EXPECT_EQ(checks::misread_words(
                split, Tokens{AnalysedToken{"CC", {}, false}, AnalysedToken{"-", {}, false}}),
            std::nullopt);
}

// Cuts at blanks and around '-', with offsets into the whole text, and counts its calls.
struct CuttingAnalysis {
  // A pointer lets the const call operator count, and copies of the functor still add to the
  // caller's one counter.
  int* calls;
  std::vector<AnalysedToken> operator()(const std::string& text) const {
    ++*calls;
    std::vector<AnalysedToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] == ' ' || text[i] == '\n') {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      // A '-' stays a token of one character; any other start runs on to the next blank, newline
      // or '-'. "a-b-c" thus gives five tokens.
      if (text[i] != '-') {
        while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '-') {
          ++end;
        }
      }
      tokens.push_back(token(text, i, end));
      i = end;
    }
    return tokens;
  }
};

TEST(LiteralSplits, ManyTextsShareOneAnalysisAndEachGetsItsOwnTokens) {
  const std::vector<std::string> texts = {"CC-BY", "old town", "x", "a-b-c"};
  // The batch limits the length of the joined text, not the number of texts. With 12, "CC-BY" and
  // "old town" (5 + 8) do not fit together, "old town" and "x" do, and "a-b-c" needs a third call.
  // With 1, each text goes alone although it is longer than the limit.
  for (const std::size_t batch : {std::size_t{1}, std::size_t{12}, std::size_t{1000}}) {
    int calls = 0;
    const auto each = checks::analyse_each(CuttingAnalysis{&calls}, texts, batch);
    ASSERT_EQ(each.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      int alone_calls = 0;
      // Analysing the text alone gives the expected offsets, so tokens from a shared call must be
      // counted from the start of their own text, not of the joined one.
      const auto alone = CuttingAnalysis{&alone_calls}(texts[i]);
      ASSERT_EQ(each[i].size(), alone.size()) << texts[i] << " batch " << batch;
      for (std::size_t k = 0; k < alone.size(); ++k) {
        EXPECT_EQ(each[i][k].literal, alone[k].literal);
        EXPECT_EQ(each[i][k].begin, alone[k].begin);
        EXPECT_EQ(each[i][k].end, alone[k].end);
      }
    }
    EXPECT_EQ(calls, batch == 1 ? 4 : batch == 12 ? 3 : 1) << batch;
  }
}

}  // namespace

/*
 * Runs the two header judges over one table of word lists. Sentence turns a list into tokens whose
 * flags, readings and properties follow from the spelling of each word, set between an opening
 * concept and an end-of-stream annotation. The table is run with detection switched on, against
 * one column per judge, and switched off, where only is_header is asked because is_header_new
 * takes no blackboard.
 */
#include "tokens/header_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"

namespace {

using tir::Token;

// A sentence list of tokens described as "Word", "word", "12" (a number), "." or "-" (punctuation,
// "-" a line mark), "^Word" (closes a header-prefix span).
struct Sentence {
  explicit Sentence(const std::vector<std::string>& words) {
    list.push_back(new tir::Concept(0, 0, "Sentence"));
    int at = 0;
    for (std::string word : words) {
      std::uint64_t flags = 0;
      if (word[0] == '^') {
        flags = 0x1000;
        word.erase(0, 1);
      }
      // The '^' is gone by now, so it takes up no offset. One position stays free between words:
      // {"Two", "Caps"} gives 0-3 and 4-8.
      auto* token = new Token(at, at + static_cast<int>(word.size()), word);
      token->flags = flags;
      at = token->end + 1;
      if (word == ".") token->readings.emplace_back("Punct-Sent", word, 1.0);
      if (word == "-") token->readings.emplace_back("Punct-Line", word, 1.0);
      if (word[0] >= '0' && word[0] <= '9') token->readings.emplace_back("Num", word, 1.0);
      if (word[0] >= 'A' && word[0] <= 'Z') {
        // A lone capital such as "X" has no second letter to test and counts as init-cap.
        token->properties.insert(word.size() > 1 && word[1] >= 'A' && word[1] <= 'Z' ? "all-cap"
                                                                                     : "init-cap");
      }
      list.push_back(token);
    }
    list.push_back(new tir::EndOfStream(at, at));
  }
  tir::AnnotationCollection list;
};

struct Case {
  std::vector<std::string> words;
  bool header;
  bool header_new;
};

// "Two Caps of an", 2 capitals in 4 words, passes only is_header_new; 3 capitals in 5 words pass
// both.
const Case kCases[] = {
    {{"-", "anything", "goes", "here", "at", "all"}, true, false},
    {{"^1.", "lowercase", "running", "text"}, true, false},
    {{"Three", "Capital", "Words", "."}, true, true},
    {{"ALL", "CAPS", "title"}, true, true},
    {{"Capital", "lowercase"}, false, false},
    {{"Capital", "a", "b", "c", "d", "X", "Y", "Z", "W"}, false, true},
    {{"Two", "Caps", "of", "an"}, false, true},
    {{"Three", "Caps", "Here", "of", "an"}, true, true},
    {{"12", "Big", "Words"}, false, false},
    {{"Report", "2024", "."}, true, true},
    {{"word"}, false, false},
    {{}, false, false},
};

TEST(HeaderDetection, JudgesTheTokensOfASentence) {
  tir::testing::BlackboardFactory factory;
  auto blackboard = factory.make(R"({"detect_headers": "true"})");
  for (const auto& c : kCases) {
    Sentence sentence(c.words);
    // front() of an empty vector is undefined, so the empty row gets a fixed label.
    const std::string name = c.words.empty() ? "(empty)" : c.words.front();
    EXPECT_EQ(tir::is_header(*blackboard, sentence.list), c.header) << name;
    EXPECT_EQ(tir::is_header_new(sentence.list), c.header_new) << name;
  }
}

TEST(HeaderDetection, SwitchedOffNothingIsAHeader) {
  tir::testing::BlackboardFactory factory;
  auto blackboard = factory.make(R"({"detect_headers": "false"})");
  for (const auto& c : kCases) {
    Sentence sentence(c.words);
    EXPECT_FALSE(tir::is_header(*blackboard, sentence.list));
  }
}

// The empty row of the table still holds the concept and the end of stream; this list holds
// nothing at all.
TEST(HeaderDetection, EmptyListIsNoHeader) {
  tir::testing::BlackboardFactory factory;
  auto blackboard = factory.make();
  tir::AnnotationCollection empty;
  EXPECT_FALSE(tir::is_header(*blackboard, empty));
  EXPECT_FALSE(tir::is_header_new(empty));
}

}  // namespace

// Runs with VEXLAN_MAX_NROF_TOKENS=5 (read once per process): sentences keep at most 5 tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/sentence_fixup.h"
#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/test_language.h"

namespace tir {
namespace {

TEST(SentenceFixupLimit, SentencesKeepAtMostTheConfiguredTokens) {
  // Fatal on purpose: with another limit the sizes expected below would mean nothing.
  ASSERT_EQ(get_vexlan_max_nrof_tokens(), 5);
  testing::BlackboardFactory factory("{}", testing::test_language_module());
  auto bb = factory.make_bound();
  std::string text;
  auto* sentence = new Sentence(0, 0);
  bb->annotations->push_back(sentence);
  auto* concept = new Concept(0, 0, "Sentence");
  sentence->annotations.push_back(concept);
  for (int i = 0; i < 12; ++i) {
    // The blank is added after the token is made, so each token covers two characters and the next
    // begins three further on: 0, 3, 6 and so on.
    const auto begin = static_cast<std::int32_t>(text.size());
    text += "w" + std::to_string(i % 10);
    auto* token = new Token(begin, static_cast<std::int32_t>(text.size()), text.substr(begin));
    token->readings.emplace_back("Nn-Std", token->text(), 1.0);
    sentence->annotations.push_back(token);
    text += ' ';
  }
  // Twelve words with their blanks make 36 characters; the last blank is outside the sentence,
  // which ends at 35.
  sentence->end = concept->end = static_cast<std::int32_t>(text.size() - 1);
  auto* end = new EndAnnotation(sentence->end, sentence->end);
  end->concepts.push_back(concept);
  concept->end_annotation = end;
  sentence->annotations.push_back(end);
  sentence->annotations.push_back(new EndOfStream(sentence->end, sentence->end));
  bb->sentences.emplace_back(0, SentenceInfo(sentence));
  // Taken only after the last append, because a growing string may move its characters.
  bb->text = text.c_str();
  bb->text_length = text.size();

  fix_sentences(bb.get());

  std::vector<int> sizes;
  for (Annotation* a = bb->annotations->front(); a != nullptr; a = a->next) {
    int tokens = 0;
    for (Annotation* t = static_cast<Sentence*>(a)->annotations.front(); t != nullptr;
         t = t->next) {
      // The comparison yields 0 or 1, so only tokens are counted, not the concept or the end
      // marks.
      tokens += t->type == Token::type_id;
    }
    sizes.push_back(tokens);
  }
  // Nothing but the limit calls for a cut here: 12 tokens fill two sentences of 5 and leave 2.
  EXPECT_EQ(sizes, (std::vector<int>{5, 5, 2}));
  EXPECT_EQ(bb->sentences.size(), 3u);
}

}  // namespace
}  // namespace tir

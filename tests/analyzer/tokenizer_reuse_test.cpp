// A language's rule-built tokenizers go back to it when a document is done with them and serve
// the next documents, which must then see their own text only; the language may go before the
// last tokenizer it lent.
#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "language/language_module.h"
#include "tests/support/test_language.h"

namespace tir {
namespace {

// The segments of `text` with their rule statuses, as "segment:status".
std::vector<std::string> segments(TokenizerFacade& tokenizer, const std::string& text) {
  const auto unicode = icu::UnicodeString::fromUTF8(text);
  tokenizer.iterator->setText(unicode);
  std::vector<std::string> out;
  std::int32_t start = tokenizer.iterator->first();
  for (std::int32_t end = tokenizer.iterator->next(); end != icu::BreakIterator::DONE;
       start = end, end = tokenizer.iterator->next()) {
    std::string segment;
    unicode.tempSubStringBetween(start, end).toUTF8String(segment);
    out.push_back(segment + ":" + std::to_string(tokenizer.rule_iterator->getRuleStatus()));
  }
  return out;
}

TEST(TokenizerReuse, ALentTokenizerComesBackAndServesTheNextDocument) {
  const testing::TestLanguage language;
  const std::shared_ptr<LanguageModule> module = language.load();
  const LanguageModuleData& data = *module->data;
  ASSERT_EQ(data.idle_tokenizers(), 0u);

  auto first = module->get_tokenizer();
  auto second = module->get_tokenizer();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->iterator.get(), second->iterator.get()) << "each live caller has its own";
  icu::BreakIterator* second_iterator = second->iterator.get();
  second.reset();
  EXPECT_EQ(data.idle_tokenizers(), 1u);
  const auto third = module->get_tokenizer();
  EXPECT_EQ(third->iterator.get(), second_iterator);
  EXPECT_EQ(data.idle_tokenizers(), 0u);
}

TEST(TokenizerReuse, AReusedTokenizerSegmentsAsAFreshOne) {
  const testing::TestLanguage language;
  const std::shared_ptr<LanguageModule> module = language.load();
  // A long text first, so that a cache of breaks kept from it would show in the shorter ones.
  const std::vector<std::string> texts = {
      "Dr. Smith's 3.5 km walk, on 12/03, cost $20 -- or so they said.  Twice!",
      "A short one.",
      "",
      "Dr. Smith's 3.5",
      "x",
  };
  for (const std::string& text : texts) {
    std::vector<std::string> fresh;
    {
      const testing::TestLanguage other;
      const auto unshared = other.load();
      fresh = segments(*unshared->get_tokenizer(), text);
    }
    const auto reused = module->get_tokenizer();
    EXPECT_EQ(segments(*reused, text), fresh) << text;
  }
  EXPECT_EQ(module->data->idle_tokenizers(), 1u) << "one document at a time needs one";
}

TEST(TokenizerReuse, TheLanguageMayGoBeforeTheTokenizersItLent) {
  const testing::TestLanguage language;
  std::shared_ptr<LanguageModule> module = language.load();
  auto lent = module->get_tokenizer();
  const std::vector<std::string> before = segments(*lent, "Dr. Smith walked.");
  module.reset();
  EXPECT_EQ(segments(*lent, "Dr. Smith walked."), before);
  lent.reset();  // goes back to data that only it still holds, which then goes too
}

TEST(TokenizerReuse, IdleTokenizersAreBounded) {
  const testing::TestLanguage language;
  const std::shared_ptr<LanguageModule> module = language.load();
  std::vector<std::shared_ptr<TokenizerFacade>> live;
  for (int i = 0; i < 40; ++i) live.push_back(module->get_tokenizer());
  live.clear();
  EXPECT_EQ(module->data->idle_tokenizers(), 32u);
}

}  // namespace
}  // namespace tir

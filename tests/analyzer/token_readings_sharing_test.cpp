// Lookups give the tokens of one word one shared list of readings: the list must live as long
// as any token of any document holds it, and a change to one token's readings must not reach
// the others.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "document/slot_pool.h"
#include "tests/support/reading_texts.h"
#include "tokens/lookup_result.h"

namespace {

using tir::MorphData;
using tir::Token;
using tir::TokenReadings;

using tir::test::long_stem;
using tir::test::reading_texts;

// Tokens of two documents (each with its own slot pool) take a word's readings from one lookup
// list: they share them, and either document may go first without the other's token losing its
// readings. A token copied into another document keeps them too.
TEST(TokenReadingsSharing, OutliveTheDocumentThatMadeThem) {
  const auto results = std::make_shared<const tir::afst::ResultList>(
      std::vector<std::string>{long_stem("ship") + "+Nn-Std+sg", long_stem("ship") + "+Vb-Inf"});
  const auto kept_by_cache = results;  // as a lookup cache would: the list comes again
  for (const bool first_goes_first : {true, false}) {
    auto first_pool = std::make_unique<tir::SlotPool>(sizeof(Token));
    auto second_pool = std::make_unique<tir::SlotPool>(sizeof(Token));
    Token* first = nullptr;
    Token* second = nullptr;
    Token* copied = nullptr;
    {
      tir::SlotPool::Scope scope(*first_pool);
      first = new Token(0, 4, "ship");
      tir::assign_shared_results_token_obj(first, results);
    }
    {
      tir::SlotPool::Scope scope(*second_pool);
      second = new Token(0, 4, "ship");
      tir::assign_shared_results_token_obj(second, results);
      copied = new Token(5, 9, "ship");
      copied->readings = first->readings;
    }
    EXPECT_TRUE(first->readings.shares_list_with(second->readings));
    const std::vector<std::string> expected = reading_texts(first->readings);
    ASSERT_EQ(expected.size(), 2u);
    if (first_goes_first) {
      delete first;
      first_pool.reset();
      EXPECT_EQ(reading_texts(second->readings), expected);
      EXPECT_EQ(reading_texts(copied->readings), expected);
      delete second;
      delete copied;
    } else {
      delete second;
      delete copied;
      second_pool.reset();
      EXPECT_EQ(reading_texts(first->readings), expected);
      delete first;
    }
  }
}

// Lookup results: the tokens of one word share its readings, and removing one token's readings
// by extra leaves the others with theirs.
TEST(TokenReadingsSharing, LookupReadingsAreSharedUntilChanged) {
  const auto results = std::make_shared<const tir::afst::ResultList>(
      std::vector<std::string>{"saw+Nn-Std+sg", "see+Vb-Past"});
  const auto kept_by_cache = results;
  Token a(0, 3, "saw");
  Token b(4, 7, "saw");
  tir::assign_shared_results_token_obj(&a, results);
  tir::assign_shared_results_token_obj(&b, results);
  ASSERT_TRUE(a.readings.shares_list_with(b.readings));
  tir::remove_pos_with_morpho_syntax(&a, "sg");
  EXPECT_EQ(reading_texts(a.readings), (std::vector<std::string>{"Vb-Past/see/0.500000"}));
  EXPECT_EQ(reading_texts(b.readings),
            (std::vector<std::string>{"Nn-Std/saw/0.500000+sg", "Vb-Past/see/0.500000"}));
  // An extra no reading has changes nothing and keeps the list shared.
  Token c(8, 11, "saw");
  tir::assign_shared_results_token_obj(&c, results);
  tir::remove_pos_with_morpho_syntax(&c, "pl");
  EXPECT_TRUE(c.readings.shares_list_with(b.readings));
}

}  // namespace

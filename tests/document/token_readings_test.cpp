// A token's readings are a list that tokens with the same readings share: a change to one
// token's list must never show in another's, equal lists must come out as one, and a list must
// live as long as any token (of any document, on any thread) holds it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "document/derived_readings.h"
#include "document/morph_data.h"
#include "tests/support/reading_texts.h"

namespace {

using tir::MorphData;
using tir::Readings;
using tir::TokenReadings;

using tir::test::long_stem;
using tir::test::reading_texts;

TokenReadings readings_of(std::size_t count, const std::string& word) {
  TokenReadings readings;
  readings.change([&](Readings& list) {
    for (std::size_t i = 0; i < count; ++i) {
      list.emplace_back(i % 2 == 0 ? "Nn-Std" : "Vb-Inf", long_stem(word), 1.0 / (i + 1.0));
    }
  });
  return readings;
}

// Changing one holder's list, whatever the change and however long the list (a long one is
// not kept for later sharing, so the only holder's list is taken over rather than copied),
// leaves every other holder's readings as they were.
TEST(TokenReadings, AChangeToOneHolderLeavesTheOthersAlone) {
  struct Change {
    const char* name;
    void (*apply)(TokenReadings&);
  };
  const std::vector<Change> changes = {
      {"append", [](TokenReadings& r) { r.emplace_back("Adj-Std", long_stem("new"), 0.25); }},
      {"append a copy of its own first", [](TokenReadings& r) { r.emplace_back(r.front()); }},
      {"remove the nouns",
       [](TokenReadings& r) { r.remove_if([](const MorphData& m) { return m.pos == "Nn-Std"; }); }},
      {"re-weigh", [](TokenReadings& r) {
         r.change([](Readings& list) { list.front().weight = 7.0; });
       }},
      {"add an extra", [](TokenReadings& r) {
         r.change([](Readings& list) { list.back().mutable_extras().emplace_back("guess"); });
       }},
      {"add a component", [](TokenReadings& r) {
         r.change([](Readings& list) {
           list.front().mutable_components().emplace_back("Nn-Std", long_stem("part"), 1.0);
         });
       }},
      {"clear", [](TokenReadings& r) { r.clear(); }},
      {"replace", [](TokenReadings& r) { r = {MorphData("Punct", ".", 1.0)}; }},
  };
  for (const std::size_t count : {1u, 3u, 70u}) {
    for (const Change& change : changes) {
      const std::string label = std::string(change.name) + ", " + std::to_string(count);
      TokenReadings first = readings_of(count, "boat");
      TokenReadings second = first;
      ASSERT_TRUE(second.shares_list_with(first)) << label;
      const std::vector<std::string> before = reading_texts(first);
      change.apply(second);
      EXPECT_EQ(reading_texts(first), before) << label;
      EXPECT_FALSE(second.shares_list_with(first)) << label;
      EXPECT_NE(reading_texts(second), before) << label;
      // The only holder left changes its list in place of a copy: the result is the same.
      TokenReadings alone = readings_of(count, "boat");
      TokenReadings expected = alone;
      change.apply(expected);
      change.apply(alone);
      EXPECT_EQ(reading_texts(alone), reading_texts(expected)) << label;
    }
  }
}

// Lists that say the same share one list; any difference, down to a weight's bits, an extra, a
// component's stem or an empty block for parts, keeps them apart.
TEST(TokenReadings, EqualListsAreOne) {
  const auto base = [] {
    MorphData reading("Nn-Std", long_stem("house"), 0.5);
    reading.mutable_extras().emplace_back("sg");
    reading.mutable_components().emplace_back("Nn-Std", long_stem("hou"), 1.0);
    return reading;
  };
  struct Case {
    const char* name;
    void (*alter)(tir::ReadingsDraft&);
    bool same;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](tir::ReadingsDraft&) {}, true},
      {"an empty block for parts", [](tir::ReadingsDraft& l) { l[1].mutable_extras(); }, false},
      {"part of speech", [](tir::ReadingsDraft& l) { l[0].set_pos("Nn-Pl"); }, false},
      {"stem", [](tir::ReadingsDraft& l) { l[0].stem = long_stem("housf"); }, false},
      {"weight", [](tir::ReadingsDraft& l) { l[0].weight = 0.5000000001; }, false},
      {"weight's sign of zero", [](tir::ReadingsDraft& l) { l[1].weight = -0.0; }, false},
      {"extra", [](tir::ReadingsDraft& l) { l[0].mutable_extras().front() = "pl"; }, false},
      {"one extra more", [](tir::ReadingsDraft& l) { l[0].mutable_extras().emplace_back("x"); },
       false},
      {"component's stem",
       [](tir::ReadingsDraft& l) { l[0].mutable_components().front().stem = long_stem("hoo"); }, false},
      {"order", [](tir::ReadingsDraft& l) { std::swap(l[0], l[1]); }, false},
      {"one reading fewer", [](tir::ReadingsDraft& l) { l.pop_back(); }, false},
  };
  for (const Case& c : cases) {
    tir::ReadingsDraft original{base(), MorphData("Vb-Inf", long_stem("house"), 0.0)};
    tir::ReadingsDraft altered = original;
    c.alter(altered);
    TokenReadings a;
    TokenReadings b;
    a.assign(original);
    b.assign(std::move(altered));
    EXPECT_EQ(b.shares_list_with(a), c.same) << c.name;
    EXPECT_EQ(a == b, c.same) << c.name;
    EXPECT_EQ(reading_texts(a), reading_texts(TokenReadings(a))) << c.name;
  }
  // A change that ends where the list began gives the same list back, so tokens pruned the
  // same way share again.
  TokenReadings pruned_once = readings_of(3, "walk");
  TokenReadings pruned_twice = pruned_once;
  const auto prune = [](Readings& list) { list.erase(list.begin() + 1, list.end()); };
  pruned_once.change(prune);
  pruned_twice.change(prune);
  EXPECT_TRUE(pruned_once.shares_list_with(pruned_twice));
  EXPECT_TRUE(TokenReadings().empty());
  TokenReadings emptied = readings_of(2, "walk");
  emptied.change([](Readings& list) { list.clear(); });
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(emptied.begin(), emptied.end());
}

// A change by key is taken from what this thread made of the same list with the same key and the
// same kind of change; another key, another kind of change or another list is made afresh, and
// the holders of the original keep it.
TEST(TokenReadings, ChangesByKeyAreMadeOncePerListAndKey) {
  const auto keep_nth = [](Readings& list, std::uint64_t n) {
    MorphData kept = list[n % list.size()];
    list.clear();
    list.push_back(std::move(kept));
  };
  const auto keep = [&](TokenReadings& r, std::uint64_t n) {
    tir::change_by_key(r, n, [&keep_nth, n](Readings& list) { keep_nth(list, n); });
  };
  const auto drop = [](TokenReadings& r, std::uint64_t n) {
    tir::change_by_key(r, n, [n](Readings& list) { list.erase(list.begin() + n % list.size()); });
  };
  const TokenReadings word = readings_of(3, "run");
  const TokenReadings other_word = readings_of(3, "walk");
  TokenReadings first = word;
  keep(first, 1);
  const std::vector<std::string> first_texts = reading_texts(first);
  ASSERT_EQ(first_texts.size(), 1u);
  EXPECT_EQ(first_texts.front(), reading_texts(word)[1]);

  TokenReadings same = word;
  keep(same, 1);
  EXPECT_TRUE(same.shares_list_with(first)) << "same list, same key";
  TokenReadings other_key = word;
  keep(other_key, 2);
  EXPECT_EQ(reading_texts(other_key), std::vector<std::string>{reading_texts(word)[2]}) << "other key";
  TokenReadings other_kind = word;
  drop(other_kind, 1);
  EXPECT_EQ(reading_texts(other_kind), (std::vector<std::string>{reading_texts(word)[0], reading_texts(word)[2]}))
      << "other kind of change, same key";
  TokenReadings other_list = other_word;
  keep(other_list, 1);
  EXPECT_EQ(reading_texts(other_list), std::vector<std::string>{reading_texts(other_word)[1]}) << "other list";
  EXPECT_EQ(reading_texts(word).size(), 3u);
}

// A list made on a thread that has ended (its recent lists gone with it) stays with the tokens
// that hold it, and a change on another thread leaves the other holders alone.
TEST(TokenReadings, OutliveTheThreadThatMadeThem) {
  TokenReadings made;
  std::thread maker([&] { made = readings_of(2, "oar"); });
  maker.join();
  const std::vector<std::string> expected = reading_texts(made);
  ASSERT_EQ(expected.size(), 2u);
  TokenReadings held = made;
  std::thread changer([&] { held.emplace_back("Punct", ".", 1.0); });
  changer.join();
  EXPECT_EQ(reading_texts(made), expected);
  EXPECT_EQ(held.size(), 3u);
}

}  // namespace

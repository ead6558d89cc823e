#include "document/property_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tir::PropertySet;

// Longer than any name the shared pool takes, so the set owns its own copy.
const std::string kLong(100, 'z');

std::vector<std::string> names_of(const PropertySet& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

std::vector<std::string> names_of(const std::set<std::string>& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

// Each step inserts ('+') or erases ('-') a name; after every step the set must hold what a
// std::set holds, in its order, and answer insert and erase as it does.
TEST(PropertySet, FollowsAStdSetThroughInsertsAndErases) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::string>> steps;
  };
  const Case cases[] = {
      {"sorted on insert", {{'+', "nf"}, {'+', "init-cap"}, {'+', "alphanum"}}},
      {"a repeated name is kept once", {{'+', "nf"}, {'+', "nf"}, {'-', "nf"}, {'-', "nf"}}},
      {"past the inline room and back",
       {{'+', "e"},
        {'+', "d"},
        {'+', "c"},
        {'+', "b"},
        {'+', "a"},
        {'+', "f"},
        {'-', "c"},
        {'-', "a"},
        {'-', "f"},
        {'+', "c"}}},
      {"bytes above 0x7F order after ASCII", {{'+', "\xC3\xA4"}, {'+', "z"}, {'+', "A"}}},
      {"the empty name", {{'+', ""}, {'+', "a"}, {'-', ""}}},
      {"owned and pooled names together",
       {{'+', kLong}, {'+', "a"}, {'+', kLong + "b"}, {'-', kLong}, {'+', "zz"}, {'+', "b"}}},
      {"erase of a missing name", {{'-', "x"}, {'+', "y"}, {'-', "x"}}},
      {"names that share their first byte, their size or a prefix",
       {{'+', "init-cap"},
        {'+', "init-token"},
        {'+', "nf"},
        {'+', "ng"},
        {'+', "init"},
        {'-', "ng"},
        {'+', "n"},
        {'-', "init-cap"}}},
      // The second removal from the same set takes the way the first one found.
      {"the same removal again",
       {{'+', "nf"},
        {'+', "a"},
        {'-', "nf"},
        {'+', "nf"},
        {'-', "nf"},
        {'-', "a"},
        {'+', "a"},
        {'-', "a"},
        {'+', kLong},
        {'+', "nf"},
        {'-', "nf"},
        {'+', "nf"},
        {'-', "nf"}}},
      {"more names than a short set holds",
       {{'+', "k"},
        {'+', "j"},
        {'+', "i"},
        {'+', "h"},
        {'+', "g"},
        {'+', "f"},
        {'+', "e"},
        {'+', "d"},
        {'+', "c"},
        {'+', "b"},
        {'-', "g"},
        {'+', "ba"},
        {'-', "k"},
        {'-', "b"}}},
  };
  for (const Case& c : cases) {
    PropertySet set;
    std::set<std::string> expected;
    for (const auto& [op, name] : c.steps) {
      if (op == '+') {
        const auto [at, added] = set.insert(name);
        EXPECT_EQ(added, expected.insert(name).second) << c.name << " +" << name;
        EXPECT_EQ(*at, name) << c.name;
      } else {
        EXPECT_EQ(set.erase(name), expected.erase(name)) << c.name << " -" << name;
      }
      EXPECT_EQ(names_of(set), names_of(expected)) << c.name;
      EXPECT_TRUE(set == expected) << c.name;
      // Every name of the case, held or not, is found exactly when the std::set holds it.
      for (const auto& [unused, probe] : c.steps) {
        EXPECT_EQ(set.count(probe), expected.count(probe)) << c.name << " ?" << probe;
        EXPECT_EQ(set.find(probe) != set.end(), expected.count(probe) != 0) << c.name;
        if (set.find(probe) != set.end()) {
          EXPECT_EQ(*set.find(probe), probe) << c.name;
        }
      }
      for (const char* absent : {"i", "in", "init-", "nff", "zzz"}) {
        EXPECT_EQ(set.count(absent), expected.count(absent)) << c.name << " ?" << absent;
      }
    }
  }
}

TEST(PropertySet, CopiesAreIndependentAndMovesLeaveAnEmptySet) {
  for (const std::size_t names : {std::size_t{2}, std::size_t{7}}) {
    PropertySet original;
    for (std::size_t i = 0; i < names; ++i) original.insert(std::to_string(i));
    original.insert(kLong);
    const std::vector<std::string> before = names_of(original);

    PropertySet copy(original);
    copy.erase(kLong);
    copy.insert("new");
    EXPECT_EQ(names_of(original), before) << names;

    PropertySet assigned;
    assigned.insert("old");
    assigned = original;
    original.clear();
    EXPECT_EQ(names_of(assigned), before) << names;

    PropertySet moved(std::move(assigned));
    EXPECT_TRUE(assigned.empty()) << names;
    EXPECT_EQ(names_of(moved), before) << names;
    PropertySet target{"x", "y", "w", "v"};
    target = std::move(moved);
    EXPECT_EQ(names_of(target), before) << names;
  }
}

TEST(PropertySet, AssignsFromNameListsAndComparesWithStdSets) {
  PropertySet set{"b", "a"};
  EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
  set = {"q"};
  EXPECT_EQ(set, std::set<std::string>{"q"});
  set = std::set<std::string>{"c", kLong};
  EXPECT_EQ(set, (std::set<std::string>{"c", kLong}));
  EXPECT_NE(set, (std::set<std::string>{"c"}));
  EXPECT_EQ(set, (PropertySet{kLong, "c"}));
}

// Names are pooled across threads; each thread's sets must see only their own names.
TEST(PropertySet, ThreadsAddingNamesAtOnceKeepTheirOwnSets) {
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> seen(4);
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([t, &seen] {
      PropertySet set;
      for (int i = 0; i < 200; ++i)
        set.insert("thread-" + std::to_string(t % 2) + "-" + std::to_string(i % 50));
      seen[t] = names_of(set);
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < seen.size(); ++t) {
    ASSERT_EQ(seen[t].size(), 50u) << t;
    EXPECT_EQ(seen[t].front(), "thread-" + std::to_string(t % 2) + "-0") << t;
  }
}

// Sets of pooled names are shared; past the pool's bounds (many names in one set, or more
// distinct sets than the pool keeps) a set owns its names. Both kinds must behave alike, also
// when one turns into the other by an insert or an erase, and across copies.
TEST(PropertySet, SetsPastThePoolsBoundsBehaveAsPooledOnes) {
  std::vector<PropertySet> sets;
  std::vector<std::set<std::string>> expected;
  // Enough distinct sets to fill the pool of sets, whatever earlier tests left in it.
  for (int i = 0; i < 5000; ++i) {
    PropertySet set{"nf", "n" + std::to_string(i % 997)};
    set.insert("m" + std::to_string(i / 997));
    sets.push_back(set);
    expected.push_back({"nf", "n" + std::to_string(i % 997), "m" + std::to_string(i / 997)});
  }
  PropertySet many;
  std::set<std::string> many_expected;
  for (int i = 0; i < 40; ++i) {
    many.insert("k" + std::to_string(i));
    many_expected.insert("k" + std::to_string(i));
    ASSERT_TRUE(many == many_expected) << i;
  }
  for (int i = 0; i < 40; i += 3) {
    many.erase("k" + std::to_string(i));
    many_expected.erase("k" + std::to_string(i));
    ASSERT_TRUE(many == many_expected) << i;
  }
  sets.push_back(many);
  expected.push_back(many_expected);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    PropertySet copy = sets[i];
    copy.erase("nf");
    copy.insert(kLong);
    ASSERT_TRUE(sets[i] == expected[i]) << i;
    ASSERT_EQ(copy.count(kLong), 1u) << i;
    ASSERT_EQ(copy.size(), expected[i].size() + 1 - expected[i].count("nf")) << i;
  }
}

// A token's properties take one word: equal sets share their names.
TEST(PropertySet, TakesOneWord) { EXPECT_EQ(sizeof(PropertySet), sizeof(void*)); }

}  // namespace

#include "document/readings.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "document/morph_data.h"

namespace {

using tir::InlineList;
using tir::SmallList;

// Long enough to live on the heap, so a lost, doubled or stale element shows under the
// sanitizers as well as in the comparison.
std::string text(const std::string& tag) { return tag + std::string(40, '.'); }

struct Step {
  char op;
  int index;  // position for insert and erase
  std::string tag;
};

bool starts_with(const std::string& s, const std::string& tag) { return s.compare(0, 1, tag) == 0; }

template <typename T>
std::size_t remove_starting(SmallList<T>& list, const std::string& tag) {
  return list.remove_if([&](const std::string& s) { return starts_with(s, tag); });
}

// std::list's remove_if answers nothing before C++20: count by hand.
std::size_t remove_starting(std::list<std::string>& list, const std::string& tag) {
  const auto before = list.size();
  list.remove_if([&](const std::string& s) { return starts_with(s, tag); });
  return before - list.size();
}

// What a step does to the list, and the element the answered iterator points at ("" for the
// end or for steps that answer none).
template <typename List>
std::string apply(List& list, const Step& step) {
  auto at = std::next(list.begin(), step.index);
  switch (step.op) {
    case 'p':
      list.push_back(text(step.tag));
      return "";
    case 'b':
      return list.emplace_back(text(step.tag));
    case 'i': {
      auto it = list.insert(at, text(step.tag));
      return *it;
    }
    case 'n': {
      const std::vector<std::string> more{text(step.tag + "1"), text(step.tag + "2")};
      auto it = list.insert(at, more.begin(), more.end());
      return it == list.end() ? "" : *it;
    }
    case 'e': {
      auto it = list.erase(at);
      return it == list.end() ? "" : *it;
    }
    case 'R': {
      auto it = list.erase(at, std::next(at, 2));
      return it == list.end() ? "" : *it;
    }
    case 'r':
      return std::to_string(remove_starting(list, step.tag));
    case 'c':
      list.clear();
      return "";
    case 'o':
      list.pop_back();
      return "";
    case 'f':
      // The argument is an element of the list itself, and the list may have to grow.
      list.emplace_back(list.front());
      return "";
    default:
      ADD_FAILURE() << "unknown step " << step.op;
      return "";
  }
}

template <typename List>
std::vector<std::string> contents(const List& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"one element stays inside", {{'p', 0, "a"}, {'e', 0, ""}, {'b', 0, "b"}}},
      {"growth past the room", {{'p', 0, "a"}, {'p', 0, "b"}, {'p', 0, "c"}, {'b', 0, "d"}}},
      {"insert at front, middle and end",
       {{'i', 0, "a"}, {'i', 0, "b"}, {'i', 1, "c"}, {'i', 3, "d"}, {'i', 2, "e"}}},
      {"range insert", {{'p', 0, "a"}, {'p', 0, "b"}, {'n', 1, "x"}, {'n', 0, "y"}, {'n', 6, "z"}}},
      {"erase first, middle and last",
       {{'p', 0, "a"},
        {'p', 0, "b"},
        {'p', 0, "c"},
        {'p', 0, "d"},
        {'e', 1, ""},
        {'e', 0, ""},
        {'e', 1, ""},
        {'e', 0, ""}}},
      {"erase a range",
       {{'p', 0, "a"}, {'p', 0, "b"}, {'p', 0, "c"}, {'p', 0, "d"}, {'R', 1, ""}, {'R', 0, ""}}},
      {"remove_if keeps the order of the rest",
       {{'p', 0, "a1"},
        {'p', 0, "b1"},
        {'p', 0, "a2"},
        {'p', 0, "c1"},
        {'p', 0, "a3"},
        {'r', 0, "a"},
        {'r', 0, "z"},
        {'r', 0, "b"},
        {'r', 0, "c"}}},
      {"clear and reuse",
       {{'p', 0, "a"}, {'p', 0, "b"}, {'p', 0, "c"}, {'c', 0, ""}, {'p', 0, "d"}, {'c', 0, ""}}},
      {"pop_back", {{'p', 0, "a"}, {'p', 0, "b"}, {'o', 0, ""}, {'o', 0, ""}, {'p', 0, "c"}}},
      {"steps that change nothing on an empty list",
       {{'c', 0, ""}, {'r', 0, "a"}, {'p', 0, "a"}, {'o', 0, ""}, {'c', 0, ""}, {'r', 0, "a"}}},
      {"an element of the list as argument",
       {{'p', 0, "a"}, {'f', 0, ""}, {'f', 0, ""}, {'f', 0, ""}, {'f', 0, ""}}},
  };
  return all;
}

template <typename List>
void follow_std_list(const char* kind) {
  for (const Case& c : cases()) {
    List list;
    std::list<std::string> expected;
    for (const Step& step : c.steps) {
      EXPECT_EQ(apply(list, step), apply(expected, step))
          << kind << ": " << c.name << ": " << step.op << step.index;
      ASSERT_EQ(contents(list), contents(expected))
          << kind << ": " << c.name << ": " << step.op << step.index;
      ASSERT_EQ(list.empty(), expected.empty()) << kind << ": " << c.name;
    }
    // Copies and moves of every state the case passes through end in the same contents.
    List copy(list);
    EXPECT_EQ(contents(copy), contents(expected)) << kind << ": " << c.name;
    List moved(std::move(copy));
    EXPECT_EQ(contents(moved), contents(expected)) << kind << ": " << c.name;
    EXPECT_TRUE(copy.empty()) << kind << ": " << c.name;  // NOLINT: moved-from state is defined
    copy.push_back(text("after move"));
    EXPECT_EQ(copy.back(), text("after move")) << kind << ": " << c.name;
    List assigned;
    assigned.push_back(text("old"));
    assigned = moved;
    EXPECT_EQ(contents(assigned), contents(expected)) << kind << ": " << c.name;
    assigned.push_back(text("one more"));
    assigned = std::move(moved);
    EXPECT_EQ(contents(assigned), contents(expected)) << kind << ": " << c.name;
  }
}

TEST(SmallList, FollowsAStdListThroughEachSequence) {
  follow_std_list<InlineList<std::string, 1>>("one inside");
  follow_std_list<InlineList<std::string, 0>>("none inside");
  follow_std_list<InlineList<std::string, 3>>("three inside");
}

// Lists of different room sizes meet where a function takes SmallList<T>&.
TEST(SmallList, MovesAndCopiesBetweenRoomSizes) {
  const std::vector<std::vector<std::string>> contents_cases = {
      {}, {text("a")}, {text("a"), text("b")}, {text("a"), text("b"), text("c")}};
  for (const auto& values : contents_cases) {
    InlineList<std::string, 1> one(values.begin(), values.end());
    InlineList<std::string, 0> none;
    none.push_back(text("stale"));
    SmallList<std::string>& target = none;
    target = std::move(one);
    EXPECT_EQ(contents(none), values) << values.size();
    InlineList<std::string, 1> back(std::move(none));
    EXPECT_EQ(contents(back), values) << values.size();
    InlineList<std::string, 0> copied(static_cast<const SmallList<std::string>&>(back));
    EXPECT_EQ(contents(copied), values) << values.size();
  }
}

// A reading's extras and components are mostly empty: a list with no room of its own is one
// word; a token's readings are one word, a list it shares with the tokens of its word.
TEST(SmallList, AListWithoutRoomTakesOneWord) {
  EXPECT_EQ(sizeof(InlineList<std::string, 0>), sizeof(void*));
  EXPECT_EQ(sizeof(InlineList<std::string, 1>), sizeof(void*) + sizeof(std::string));
  EXPECT_EQ(sizeof(InlineList<std::string, 3>), sizeof(void*) + 3 * sizeof(std::string));
  if (sizeof(void*) != 8) GTEST_SKIP() << "sizes are for 64-bit builds";
  EXPECT_LE(sizeof(tir::MorphData), 32u);
  EXPECT_EQ(sizeof(tir::TokenReadings), sizeof(void*));
}

template <typename List>
bool inside(const List& list) {
  const auto* first = reinterpret_cast<const unsigned char*>(&list);
  const auto* element = reinterpret_cast<const unsigned char*>(list.data());
  return element >= first && element < first + sizeof list;
}

// Elements up to the room's size live inside the object, more in one heap block; shrinking a
// list whose elements are final brings them back into the room, or into a block of their
// number, and the list goes on working from there.
template <unsigned N>
void shrink_cases() {
  struct ShrinkCase {
    std::size_t grown_to;  // elements pushed first
    std::size_t kept;      // of which the first `kept` stay
    std::size_t reserved;  // room asked for before the pushes
  };
  const std::vector<ShrinkCase> all = {
      {0, 0, 0},              // never left the room
      {N, N, 0},              // full room
      {N + 1, N, 0},          // back into a full room
      {N + 2, 0, 0},          // back into an empty room
      {N + 4, N + 1, 0},      // still too many: an exact block
      {N + 2, N + 2, 0},      // a grown block with spare room
      {0, 0, 8},              // reserved, never used
      {N + 3, N + 3, N + 3},  // an exact block already
  };
  for (const ShrinkCase& c : all) {
    InlineList<std::string, N> list;
    std::vector<std::string> expected;
    list.reserve(c.reserved);
    for (std::size_t i = 0; i < c.grown_to; ++i) list.push_back(text(std::to_string(i)));
    for (std::size_t i = 0; i < c.kept; ++i) expected.push_back(text(std::to_string(i)));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(c.kept), list.end());
    list.shrink_to_fit();
    const std::string label = "room " + std::to_string(N) + ", grown to " +
                              std::to_string(c.grown_to) + ", kept " + std::to_string(c.kept) +
                              ", reserved " + std::to_string(c.reserved);
    EXPECT_EQ(contents(list), expected) << label;
    EXPECT_EQ(list.capacity(), std::max<std::size_t>(N, c.kept)) << label;
    if (c.kept > 0) {
      EXPECT_EQ(inside(list), c.kept <= N) << label;
    }
    list.push_back(text("after"));
    expected.push_back(text("after"));
    EXPECT_EQ(contents(list), expected) << label;
    InlineList<std::string, N> moved(std::move(list));
    EXPECT_EQ(contents(moved), expected) << label;
  }
}

TEST(SmallList, ShrinksBackIntoItsRoom) {
  shrink_cases<0>();
  shrink_cases<1>();
  shrink_cases<3>();
}

// A list that gave its block away keeps its own room: it fills that before taking a block.
TEST(SmallList, AMovedFromListUsesItsRoomAgain) {
  InlineList<std::string, 1> list{text("a"), text("b")};
  InlineList<std::string, 1> taker(std::move(list));
  EXPECT_EQ(contents(taker), (std::vector<std::string>{text("a"), text("b")}));
  EXPECT_EQ(list.capacity(), 1u);  // NOLINT: moved-from state is defined
  list.push_back(text("c"));
  EXPECT_TRUE(inside(list));
  EXPECT_EQ(contents(list), std::vector<std::string>{text("c")});
}

TEST(SmallList, ReadingsCopyTheirComponentsDeeply) {
  InlineList<tir::MorphData, 1> readings{tir::MorphData("Nn-Std", "houseboat", 1.0)};
  readings.front().mutable_components().emplace_back("Nn-Std", "house", 1.0);
  readings.front().mutable_components().emplace_back("Nn-Std", "boat", 1.0);
  InlineList<tir::MorphData, 1> copy = readings;
  readings.front().mutable_components().front().stem = "changed";
  readings.emplace_back("Vb-Inf", "houseboat", 0.5);  // moves the first reading to a heap block
  ASSERT_EQ(copy.size(), 1u);
  ASSERT_EQ(copy.front().components().size(), 2u);
  EXPECT_EQ(copy.front().components().front().stem, "house");
  EXPECT_EQ(readings.front().components().front().stem, "changed");
  EXPECT_EQ(readings.front().components().back().stem, "boat");
}

}  // namespace

/*
 * Fixes the text form of attribute lists, name=value items separated by ';', in both directions.
 * Reading is checked from raw text to ordered pairs, writing from pairs to text and back through
 * the reader, and lookup by name on a list in memory. The tests share no state, and tables drive
 * the larger ones.
 */
#include "foundation/attribute_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An item splits at its first '=', so "b=x=y" gives the value "x=y". An item without '=' is
// dropped, but "=z" keeps its empty name; order and duplicates survive.
TEST(AttributeText, Reading) {
  struct Case {
    std::string text;
    Pairs expected;
  };
  const std::vector<Case> cases = {
      {"a=1;b=x=y;;c;=z;d=", {{"a", "1"}, {"b", "x=y"}, {"", "z"}, {"d", ""}}},
      {"", {}},
      {";;;", {}},
      {"a=1;", {{"a", "1"}}},
      {";a=1", {{"a", "1"}}},
      {"a=1;a=2", {{"a", "1"}, {"a", "2"}}},
      {"z=1;a=2", {{"z", "1"}, {"a", "2"}}},
      {"noequals", {}},
      {"=", {{"", ""}}},
      {"k=caf\xC3\xA9", {{"k", "caf\xC3\xA9"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tir::string2attributes(c.text), c.expected) << c.text;
    EXPECT_EQ(tir::string2attributes(c.text.data(), static_cast<int>(c.text.size())), c.expected)
        << c.text;
  }
  // Only length bytes are read.
  EXPECT_EQ(tir::string2attributes("a=1;b=2", 3), (Pairs{{"a", "1"}}));
}

TEST(AttributeText, NullText) {
  EXPECT_TRUE(tir::string2attributes(nullptr, 0).empty());
  try {
    // Null is accepted only with length 0; a non-zero length must throw before any byte is read.
    tir::string2attributes(nullptr, 4);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "basic_string::_S_construct null not valid");
  }
}

TEST(AttributeText, WritingReadsBackTheSame) {
  struct Case {
    Pairs pairs;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{"a", "1"}, {"b", "2"}}, "a=1;b=2"},
      {{}, ""},
      {{{"k", ""}}, "k="},
      {{{"b", "x=y"}, {"b", "z"}}, "b=x=y;b=z"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    out << c.pairs;
    EXPECT_EQ(out.str(), c.text);
    EXPECT_EQ(tir::string2attributes(out.str()), c.pairs);
  }
  std::ostringstream one;
  one << std::pair<std::string, std::string>("n", "v");
  EXPECT_EQ(one.str(), "n=v");
}

TEST(AttributeText, GetAttributeTakesTheFirstMatch) {
  const Pairs pairs{{"a", "1"}, {"b", "2"}, {"b", "3"}};
  EXPECT_EQ(tir::get_attribute(pairs, "b"), "2");
  EXPECT_EQ(tir::get_attribute(pairs, "a"), "1");
  const std::string& absent = tir::get_attribute(pairs, "c");
  EXPECT_EQ(absent, "");
  // Addresses are compared because the returned reference must not point into the list, which here
  // is a temporary.
  EXPECT_EQ(&absent, &tir::get_attribute(Pairs{}, "x")) << "one empty text for every miss";
}

}  // namespace

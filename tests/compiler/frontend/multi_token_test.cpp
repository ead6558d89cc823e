#include "compiler/frontend/multi_token.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace d = tir::compiler::detail;
using Pieces = std::vector<std::string>;

TEST(MultiTokenSplit, BlanksOutsideGroupsAndBrackets) {
  struct Case {
    std::string text;
    Pieces pieces;
  };
  const std::vector<Case> cases = {
      {"new york", {"new", "york"}},
      {"a  b", {"a", "b"}},
      {" a b ", {"a", "b"}},
      {"word", {"word"}},
      {"", {""}},
      {"   ", {"   "}},
      {"a\tb", {"a\tb"}},  // only 0x20 splits
      {"new (york|paris)", {"new", "(york|paris)"}},
      // Blanks inside a group or a bracket range belong to it.
      {"(new york|paris)", {"(new york|paris)"}},
      {"(new york|paris) city", {"(new york|paris)", "city"}},
      {"((a b) c)+ d", {"((a b) c)+", "d"}},
      {"[a b]", {"[a b]"}},
      {"x [:#a b#:] y", {"x", "[:#a b#:]", "y"}},
      {"[:#a ] b#:] c", {"[:#a ] b#:]", "c"}},  // a rewritten range ends only at "#:]"
      {"[\\] ]x y", {"[\\] ]x", "y"}},
      {"[(] a", {"[(]", "a"}},  // a parenthesis in a bracket opens no group
      {"([)] b) c", {"([)] b)", "c"}},
      // Escaped bytes are part of the word.
      {"a\\ b c", {"a\\ b", "c"}},
      {"\\( a", {"\\(", "a"}},
      {"caf\xC3\xA9 cr\xC3\xA8me", {"caf\xC3\xA9", "cr\xC3\xA8me"}},
  };
  for (const auto& c : cases) {
    const auto split = d::split_multi_token_text(c.text);
    EXPECT_EQ(split.pieces, c.pieces) << c.text;
    EXPECT_TRUE(split.error.empty()) << c.text << ": " << split.error;
  }
}

TEST(MultiTokenSplit, MalformedTextStaysWhole) {
  struct Case {
    std::string text;
    std::string error;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {"a (b c", "unclosed '(' in a multi-word token", 2},
      {"(a (b) c", "unclosed '(' in a multi-word token", 0},
      {"a b) c", "unmatched ')' in a multi-word token", 3},
      {"a [b c", "unclosed '[' in a multi-word token", 2},
      {"a [:#b c#] d", "unclosed '[' in a multi-word token", 2},
      {"a [b\\]", "unclosed '[' in a multi-word token", 2},
      {"a b\\", "", 0},  // a trailing backslash escapes nothing and harms nothing
  };
  for (const auto& c : cases) {
    d::MultiTokenSplit split;
    ASSERT_NO_THROW(split = d::split_multi_token_text(c.text)) << c.text;
    EXPECT_EQ(split.error, c.error) << c.text;
    if (!c.error.empty()) {
      EXPECT_EQ(split.pieces, Pieces{c.text}) << c.text;
      EXPECT_EQ(split.error_offset, c.offset) << c.text;
    }
  }
}

TEST(MultiTokenSplit, LongInputIsHandledWhole) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "w ";
  EXPECT_EQ(d::split_multi_token_text(many).pieces.size(), 20000u);
  const std::string deep(100000, '(');
  const auto split = d::split_multi_token_text(deep + " x");
  EXPECT_FALSE(split.error.empty());
  EXPECT_EQ(split.pieces.size(), 1u);
}

TEST(MultiTokenPlan, FieldChoice) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt literal;
    Opt stem;
    d::MultiTokenField field;
    Pieces pieces;
    bool error;
  };
  const std::vector<Case> cases = {
      {"new york", std::nullopt, d::MultiTokenField::literal, {"new", "york"}, false},
      // The literal decides; the stem stays whole on every piece.
      {"new york", "x y", d::MultiTokenField::literal, {"new", "york"}, false},
      {std::nullopt, "go on", d::MultiTokenField::stem, {"go", "on"}, false},
      {"went", "go on", d::MultiTokenField::stem, {"go", "on"}, false},
      {"went", "go", d::MultiTokenField::none, {}, false},
      {std::nullopt, std::nullopt, d::MultiTokenField::none, {}, false},
      // A literal whose blanks are all in a group is one word; its stem is not split for it.
      {"(new york|paris)", "go on", d::MultiTokenField::none, {}, false},
      {"a (b", "go on", d::MultiTokenField::none, {}, true},
      {std::nullopt, "(go on", d::MultiTokenField::none, {}, true},
      {"  ", std::nullopt, d::MultiTokenField::none, {}, false},
  };
  for (const auto& c : cases) {
    const auto plan = d::plan_multi_token(c.literal, c.stem);
    const std::string name = c.literal.value_or("-") + " / " + c.stem.value_or("-");
    EXPECT_EQ(plan.field, c.field) << name;
    EXPECT_EQ(plan.pieces, c.pieces) << name;
    EXPECT_EQ(!plan.error.empty(), c.error) << name;
  }
}

}  // namespace

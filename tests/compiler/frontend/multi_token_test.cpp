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

namespace {

// A token with the fields the expansion reads, and one it must copy untouched.
struct Token {
  std::optional<std::string> literal;
  std::optional<std::string> stem;
  std::string closure;
  int id = 0;
};

// Elements of a list: a token or an operator, as a rule's element list holds them.
struct Element {
  Element(Token t) : token(std::move(t)) {}  // NOLINT: lists are built from tokens
  explicit Element(char op) : op(op) {}
  std::optional<Token> token;
  char op = 0;
};

std::vector<std::string> literals(const std::vector<Element>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) {
    out.push_back(e.token ? e.token->literal.value_or("-") + "/" + e.token->stem.value_or("-") +
                                "/" + e.token->closure + "/" + std::to_string(e.token->id)
                          : std::string(1, e.op));
  }
  return out;
}

TEST(MultiTokenExpansion, TokensAreInsertedInPlace) {
  struct Case {
    Token token;
    std::vector<std::string> list;
  };
  const std::vector<Case> cases = {
      {{"new york", std::nullopt, "+", 4}, {"|", "new/-/+/4", "york/-/+/4", "|"}},
      {{"new york", "x y", "", 1}, {"|", "new/x y//1", "york/x y//1", "|"}},
      {{std::nullopt, "go on", "?", 2}, {"|", "-/go/?/2", "-/on/?/2", "|"}},
      {{"a b c d", std::nullopt, "", 0}, {"|", "a/-//0", "b/-//0", "c/-//0", "d/-//0", "|"}},
      {{"(new york|paris)", std::nullopt, "", 0}, {"|", "(new york|paris)/-//0", "|"}},
      {{"word", std::nullopt, "", 0}, {"|", "word/-//0", "|"}},
  };
  for (const auto& c : cases) {
    std::vector<Element> list = {Element('|'), Element(c.token), Element('|')};
    // The token lives in the list it grows, as in a rule's element list.
    const auto plan = d::expand_multi_token(*list[1].token, list, 1);
    EXPECT_TRUE(plan.error.empty());
    EXPECT_EQ(literals(list), c.list) << c.token.literal.value_or("-");
  }
}

TEST(MultiTokenExpansion, MalformedTokenStaysAndHandsBackItsError) {
  std::vector<Element> list = {Element(Token{"a (b c", std::nullopt, "", 0})};
  const auto plan = d::expand_multi_token(*list[0].token, list, 0);
  EXPECT_EQ(plan.error, "unclosed '(' in a multi-word token");
  EXPECT_EQ(plan.error_offset, 2u);
  EXPECT_EQ(literals(list), (std::vector<std::string>{"a (b c/-//0"}));
}

}  // namespace

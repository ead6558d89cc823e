#include "compiler/frontend/entry_rewriting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/diagnostics.h"

namespace {

namespace action = tir::compiler::parser::action;
using tir::compiler::DiagnosticsScope;
using tir::compiler::DiagnosticsTarget;
namespace results = tir::compiler::results;

// Each test files its reports in a target of its own, keeping every warning code.
class EntryRewriting : public testing::Test {
 protected:
  EntryRewriting() : scope_(target_) {
    target_.source_filename = "lex.vex";
    target_.warning_mask = ~0ULL;
  }

  std::string rewritten(std::string entry, std::uint64_t line = 7) {
    action::replace_special_entries(entry, line);
    return entry;
  }

  DiagnosticsTarget target_;
  DiagnosticsScope scope_;
};

TEST_F(EntryRewriting, OptionalGroupsTakeTheBlankBesideThem) {
  struct Case {
    const char* entry;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"new (york)?", "new( york)?"},
      {"(new)? york", "(new )?york"},
      // A one-character group keeps a blank that is always required.
      {"a (b)?", "a( (b)?)"},
      {"(b)? a", "((b)? )a"},
      {"x (ab|cd)?", "x( (ab|cd))?"},
      {"(ab|cd)? x", "((ab|cd) )?x"},
      {"(ab)? cd (ef)?", "(ab )?cd( ef)?"},
      // After a group that took the blank following it, the last group is left alone.
      {"(a)? (b)?", "((a)? )(b)?"},
      {"new (york){0,1}", "new( york){0,1}"},
      {"new ((a)b)*", "new( (a)b)*"},
      {"x (a|bc)+ y", "x ((a|bc) )+y"},
      {"x ([ab])?", "x( ([ab])?)"},
      // No suffix, or a suffix that does not close the part: unchanged.
      {"(a) b", "(a) b"},
      {"(a)?b c", "(a)?b c"},
      {"new (york){2", "new (york){2"},
      // Groups the pass cannot analyse: nothing is rewritten, "<>" still is.
      {"x (a)(b)?", "x (a)(b)?"},
      {"x (a", "x (a"},
      {"x (a)(b)? <>", "x (a)(b)? (.)+"},
      // Blanks are kept as they stand, two in a row too.
      {"a  b", "a  b"},
      {"a b ", "a b "},
      {" a", " a"},
      {"", ""},
      {"one", "one"},
      // Any-token marks.
      {"new <>", "new (.)+"},
      {"<>", "(.)+"},
      {"a<>b c", "a(.)+b c"},
      // Written between three double quotes: as written.
      {"\"\"\"new (york)? <>\"\"\"", "\"\"\"new (york)? <>\"\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(rewritten(c.entry), c.expected);
  }
  EXPECT_STREQ(results::to_string(), R"({"return":true,"sink":null})");
}

TEST_F(EntryRewriting, AnyTokenStarIsReplacedWithAWarningAtTheEntrysLine) {
  EXPECT_EQ(rewritten("(.)*", 12), "(.)+");
  // The mark stays a word: the group pass does not take "(.)+" for an optional group.
  EXPECT_EQ(rewritten("big (.)* deal", 13), "big (.)+ deal");
  EXPECT_STREQ(results::to_string(),
               "{\"return\":true,\"sink\":{\"lex.vex\":["
               "{\"code\":16,\"column\":0,\"line\":12,"
               "\"msg\":\" '(.)*' will be replaced with (.)+ \",\"type\":\"warning\"},"
               "{\"code\":16,\"column\":0,\"line\":13,"
               "\"msg\":\" '(.)*' will be replaced with (.)+ \",\"type\":\"warning\"}]}}");
}

TEST_F(EntryRewriting, WarningMaskWithoutItsCodeDropsTheWarningNotTheRewrite) {
  target_.warning_mask = 0;
  EXPECT_EQ(rewritten("(.)*"), "(.)+");
  EXPECT_STREQ(results::to_string(), R"({"return":true,"sink":null})");
}

TEST(EntryParts, SplitAtBlanksOutsideGroups) {
  struct Case {
    const char* entry;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"one", {"one"}},
      {"new york", {"new", "york"}},
      {"a  b", {"a", "", "b"}},
      {"a ", {"a", ""}},
      {"new (new york|paris)? city", {"new", "(new york|paris)?", "city"}},
      {"x ([a b])? y", {"x", "([a b])?", "y"}},
      {"x (a b){1,2} y", {"x", "(a b){1,2}", "y"}},
      // A "{" never closed ends the scan: the rest is one part.
      {"x (a b){1 y", {"x", "(a b){1 y"}},
      // A group never closed runs to the end.
      {"x (a b", {"x", "(a b"}},
      // "(" inside a word is an ordinary character.
      {"a(b c)", {"a(b", "c)"}},
      {"(a)?b c", {"(a)?b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(action::split_lexicon_entry(c.entry), c.parts);
  }
}

TEST(EntryParts, ClosureAfterABracket) {
  struct Case {
    const char* part;
    std::size_t k;
    std::pair<std::size_t, std::size_t> closure;
  };
  const std::vector<Case> cases = {
      {"(a)?", 2, {3, 4}},     {"(a)*", 2, {3, 4}},  {"(a)+", 2, {3, 4}},
      {"(a){1,3}", 2, {3, 8}}, {"(a){1", 2, {3, 0}}, {"(a)", 2, {3, 3}},
      {"(a)b", 2, {3, 3}},     {"(a)?", 1, {1, 1}},  {"(a)?", 9, {9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " at " + std::to_string(c.k));
    EXPECT_EQ(action::get_closure(c.part, c.k), c.closure);
  }
}

TEST(EntryParts, GroupShape) {
  struct Case {
    const char* part;
    bool ok;
    bool alternatives;
    unsigned length;
    unsigned groups;
  };
  const std::vector<Case> cases = {
      {"(york)?", true, false, 4, 1},
      {"(b)?", true, false, 1, 1},
      {"(ab|cde)?", true, true, 3, 1},
      {"(abc|d)?", true, true, 3, 1},
      {"((a)b)*", true, false, 2, 2},
      {"([abc]d)?", true, false, 2, 1},
      // A "[" without its "]" is skipped, not counted.
      {"([ab)?", true, false, 2, 1},
      // The outer group closes before the part ends.
      {"(a)(b)?", false, false, 2, 2},
      {"(a", true, false, 0, 0},
      {"(a){1", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const action::GroupShape shape = action::is_multicharacter_token(c.part);
    EXPECT_EQ(shape.ok, c.ok);
    EXPECT_EQ(shape.alternatives, c.alternatives);
    EXPECT_EQ(shape.length, c.length);
    EXPECT_EQ(shape.groups, c.groups);
  }
}

TEST(EntryParts, OptionalClosuresAndClosingBrackets) {
  EXPECT_TRUE(action::has_optional_closure("(a)?", 2));
  EXPECT_TRUE(action::has_optional_closure("(a)*", 2));
  EXPECT_TRUE(action::has_optional_closure("(a){0,1}", 2));
  EXPECT_FALSE(action::has_optional_closure("(a){1,2}", 2));
  EXPECT_FALSE(action::has_optional_closure("(a)+", 2));
  EXPECT_FALSE(action::has_optional_closure("(a)", 2));
  EXPECT_FALSE(action::has_optional_closure("(a){", 2));
  EXPECT_FALSE(action::has_optional_closure("(a)?", 1));
  EXPECT_EQ(action::add_outer_brackets("((a)b)?(c)"), 3U);
  EXPECT_EQ(action::add_outer_brackets(""), 0U);
}

}  // namespace

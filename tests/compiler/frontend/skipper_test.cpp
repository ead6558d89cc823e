#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/frontend/grammar_support.h"
#include "tests/support/grammar_harness.h"

namespace {

namespace qi = tir::compiler::qi;

// What the skipper leaves before a word: the harness parses "x" after skipping.
TEST(Skipper, PassesOverBlanksAndClosedCommentsOnly) {
  struct Case {
    std::string source;
    bool matched;
    std::string rest;
  };
  const std::vector<Case> cases{
      {" \t\r\n\v\fx", true, ""},
      {"/* a * / b */ x", true, ""},
      {"/* a /* b */ x", true, ""},  // block comments do not nest
      {"// line\r\nx", true, ""},    // CR LF ends a line comment
      {"// line\rx", true, ""},      // so does a lone CR
      {"// line\nx", true, ""},      // and a lone LF
      {"//\n// two\n\nx", true, ""},
      {"/**/x", true, ""},
      {"/*/ a */x", true, ""},  // "/*/" opens a comment without closing it
      {"/* a\n// b */\t/* c */x", true, ""},
      {"/* a **/x", true, ""},
      {"/ x", false, "/ x"},
      {"/* a */ /* open x", false, "/* open x"},
      {"\v \xC2\xA0x", false, "\xC2\xA0x"},
      {"/* open x", false, "/* open x"},  // unclosed: not a comment
      {"// last line x", false, "// last line x"},
      {"\xC2\xA0x", false, "\xC2\xA0x"},  // a no-break space is text
  };
  for (const auto& c : cases) {
    tir::testing::GrammarHarness harness(c.source);
    qi::unused_type nothing;
    EXPECT_EQ(harness.phrase_parse(qi::lit('x'), nothing), c.matched) << c.source;
    EXPECT_EQ(harness.rest(), c.rest) << c.source;
  }
}

// A named production with a handler reports the expectation failure it catches, then fails.
TEST(GrammarSupport, RegisteredProductionReportsAndFailsSoftly) {
  using Iterator = tir::compiler::GrammarIterator;
  tir::testing::GrammarHarness harness("ab");
  qi::rule<Iterator> production;
  production = qi::lit('a') > qi::lit('c');
  tir::compiler::grammar::register_production(production, "test_production", "Expected a c.");
  qi::unused_type nothing;
  EXPECT_FALSE(harness.parse(production, nothing));
  EXPECT_EQ(harness.rest(), "ab");
  EXPECT_EQ(harness.messages(),
            (std::vector<std::string>{"1:2: Expected a c.", "-1:2: ... ab ...", "-1:2: -----^"}));
}

}  // namespace

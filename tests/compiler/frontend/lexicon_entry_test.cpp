/*
 * Pins down which entries count as raw: those that begin and end with three double quotes, where
 * one run of three serves as both ends, while two quotes or a single quoted end are not enough.
 */
#include "compiler/frontend/lexicon_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RawLexiconEntry, ThreeQuotesAtBothEnds) {
  struct Case {
    std::string text;
    bool raw;
  };
  const std::vector<Case> cases = {
      {R"("""New-York""")", true},
      {R"("""""")", true},
      {R"(""")", true},  // the opening and closing quotes overlap
      {R"("""")", true},
      {R"("""a)", false},
      {R"(a""")", false},
      {R"(""a"")", false},
      {R"("")", false},
      {"", false},
      {"new york", false},
      {"\xFF\"\"\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tir::compiler::is_raw_lexicon_entry(c.text), c.raw) << c.text;
  }
}

}  // namespace

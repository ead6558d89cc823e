/*
 * Checks a table of flag constants against a running mask: a flag passes if it is a single bit, is
 * not in the mask yet and fits the type of a token's flags field, and it then joins the mask.
 */
#include "document/token_flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "document/annotation.h"

namespace {

namespace flags = tir::token_flags;

// Stages far apart set and test these bits: a name that shared a bit with another would make
// one stage read what another meant.
TEST(TokenFlags, EachNameHoldsOneBitOfItsOwnThatATokenHasRoomFor) {
  struct Case {
    const char* name;
    std::uint64_t bit;
  };
  // A flag is checked only if it has a row here, so a new one needs its own.
  const Case cases[] = {
      {"compound_readings", flags::compound_readings},
      {"property_lookup", flags::property_lookup},
      {"token_map_reading", flags::token_map_reading},
      {"plain_or_quote_mark", flags::plain_or_quote_mark},
      {"tag", flags::tag},
      {"abbreviation_span", flags::abbreviation_span},
      {"apostrophe_token", flags::apostrophe_token},
      {"markup", flags::markup},
      {"measurement_part", flags::measurement_part},
      {"holds_unit", flags::holds_unit},
      {"final_readings", flags::final_readings},
      {"header_span", flags::header_span},
      {"ends_sentence", flags::ends_sentence},
  };
  std::uint64_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.bit, 0u);
    // Subtracting one clears the lowest set bit and sets those below it: 8 & 7 is 0, but 6 & 5 is
    // 4. Zero would pass too, hence the check before.
    EXPECT_EQ(c.bit & (c.bit - 1), 0u) << "more than one bit";
    EXPECT_EQ(seen & c.bit, 0u) << "a bit another name holds";
    EXPECT_LE(c.bit, std::numeric_limits<decltype(tir::Token::flags)>::max());
    seen |= c.bit;
  }
  EXPECT_EQ(flags::tag, tir::Token::tag_flag);
}

}  // namespace

/*
 * Pins the exact output of JSON string escaping with a table of inputs and results, then sweeps
 * the control range for a looser rule about the shape of each escape.
 */
#include "foundation/json_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(JsonEscaping, EscapesQuotesBackslashesAndControlBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain / text \x7F", "plain / text \x7F"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\tx\x01y\xC3\xA9", "\\tx\\u0001y\xC3\xA9"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},
      {std::string("\0", 1), "\\u0000"},
      {"\x0B\x0E\x1F", "\\u000b\\u000e\\u001f"},
      // Invalid UTF-8 is not this function's business.
      {"\xFF\xC3", "\xFF\xC3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tir::json::escape_string(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

TEST(JsonEscaping, EveryControlByteGetsAnEscape) {
  for (int byte = 0; byte < 0x20; ++byte) {
    const std::string escaped = tir::json::escape_string(std::string(1, static_cast<char>(byte)));
    ASSERT_GE(escaped.size(), 2u);
    EXPECT_EQ(escaped[0], '\\') << byte;
    EXPECT_TRUE(escaped.size() == 2 || escaped.size() == 6) << byte;
  }
}

}  // namespace

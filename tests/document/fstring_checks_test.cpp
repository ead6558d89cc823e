/*
 * Holds the two f-string validators to tables of accepted and rejected texts. One judges a single
 * braced variable and answers yes or no; the other scans a whole pattern and returns how many
 * variables it holds, or a negative code when one of them is bad. A failure prints the text
 * concerned, so the row can be found.
 */
#include "document/fstring_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tir::check_fstring_pattern;
using tir::check_fstring_variable;

// A head needs a step after it: "{capture}" fails where "{capture.text}" passes.
TEST(FstringVariable, StepsAfterTheHead) {
  const std::vector<std::pair<std::string, bool>> cases{
      // shape of the whole variable
      {"{ab}", false},
      {"capture.x", false},
      {"{capture.x", false},
      {"{capture}", false},
      {"{.x}", false},  // empty head
      {"{self.x}", false},
      {"{initial_caps.x}", true},
      // identifiers, calls and indexes
      {"{capture.text}", true},
      {"{capture.}", true},
      {"{capture.a.}", false},  // a trailing '.' after a step
      {"{capture..x}", true},
      {"{capture.a-b}", false},
      {"{this.name()}", true},
      {"{this.a(b, c).d}", true},
      {"{this.a()[0]}", true},
      {"{this.a()x}", false},
      {"{this.a(}", false},
      {"{rule.entity[1].value}", true},
      {"{rule.a[1])}", true},
      {"{rule.a[1]x}", false},
      {"{rule.a[1}", false},
      {"{rule[x].y}", false},
      {"{capture(x)}", false},
      {"{normalize(capture.text)}", false},
  };
  for (const auto& [variable, valid] : cases) {
    EXPECT_EQ(check_fstring_variable(variable), valid) << variable;
  }
}

// A result of zero or more counts the variables, -1 stands for a refused one and -2 for a
// malformed one. Doubled braces are literal text, so the row with {{c}} gives 3, not 4.
TEST(FstringPattern, EscapedBracesAreNotVariables) {
  const std::vector<std::pair<std::string, std::int32_t>> cases{
      {"", 0},
      {"plain", 0},
      {"{{capture.x}}", 0},
      {"{{capture.x}", 0},
      {"a {capture.x} b {{c}} {rule.y} {this.z}", 3},
      {"{capture.x} {capture}", -2},  // rejected even after a good variable
      {"{capture.x} {this.eval}", -1},
      {"{capture.x_y} {capture.__x-}", -2},  // malformed takes precedence over refused
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(check_fstring_pattern(text), expected) << text;
  }
}

}  // namespace

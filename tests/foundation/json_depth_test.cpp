// The nesting bound of JSON text from outside: deep values are refused before the JSON library
// builds what its recursive copies and writers could not take.
#include "foundation/json_depth.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

std::string nested(std::size_t depth, const std::string& inner = "") {
  std::string text;
  for (std::size_t k = 0; k < depth; ++k) text += k % 2 == 0 ? "[" : "{\"k\":";
  text += inner.empty() ? "1" : inner;
  for (std::size_t k = depth; k-- > 0;) text += k % 2 == 0 ? "]" : "}";
  return text;
}

// The message of the error check_depth throws, or "passed".
std::string outcome(const std::string& text) {
  try {
    tir::json::check_depth(text);
  } catch (const nlohmann::json::parse_error& error) {
    return error.what();
  }
  return "passed";
}

TEST(JsonDepth, ValuesNestedBeyondTheBoundAreRefusedWhereTheyGoTooDeep) {
  const std::size_t bound = tir::json::max_depth;
  const std::string refused = [&] {
    // The opener past the bound stands where the value of the deepest allowed level would.
    const std::size_t at = nested(bound).find('1');
    return "[json.exception.parse_error.101] parse error at byte " + std::to_string(at + 1) +
           ": arrays and objects nested deeper than " + std::to_string(bound) + " levels";
  }();
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"at the bound", nested(bound), "passed"},
      {"one past the bound", nested(bound + 1), refused},
      {"far past the bound", nested(100000), refused},
      {"blanks before the value", " \n\t" + nested(bound), "passed"},
      {"brackets inside strings",
       "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", "passed"},
      {"siblings add no depth", "[" + nested(bound - 1) + "," + nested(bound - 1) + "]", "passed"},
      {"a scalar first", "1 " + nested(100000), "passed"},
      {"a string first", "\"[[[\" " + nested(100000), "passed"},
      {"only the first value", nested(2) + nested(100000), "passed"},
      {"not JSON", std::string(10, '}') + std::string(10, ']'), "passed"},
      {"unterminated string", "[\"" + std::string(1000, '['), "passed"},
      {"empty", "", "passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(c.text), c.expected);
  }
}

TEST(JsonDepth, WhatPassesStillParsesAndWritesBack) {
  const std::string text = nested(tir::json::max_depth);
  tir::json::check_depth(text);
  EXPECT_EQ(nlohmann::json::parse(text).dump(), text);
}

}  // namespace

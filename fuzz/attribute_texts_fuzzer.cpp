// Both attribute grammars over any text: capture attributes and attribute conditions. Neither
// may crash; the only error either may raise is Spirit's expectation failure, and only at the
// faults that call for it: an unfinished f-string (capture grammar) and a backslash without a
// quote after it inside a quoted value (condition grammar).
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>

#include "rules/attribute_grammar.h"

namespace {

using Iterator = std::string::const_iterator;
using ExpectationFailure = boost::spirit::qi::expectation_failure<Iterator>;

// Drops the error lines of texts that do not parse, which are most of them.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void check_pairs(const tir::Attributes& pairs) {
  for (const auto& [name, value] : pairs) {
    if (name.empty()) __builtin_trap();
    (void)tir::to_string(value);
  }
}

// Every value of a condition is non-empty text; a quoted one keeps its opening quote and a
// pattern its opening slash.
void check_conditions(const tir::Attributes& pairs) {
  check_pairs(pairs);
  for (const auto& entry : pairs) {
    const auto* value = boost::any_cast<std::string>(&entry.second);
    if (value == nullptr || value->empty()) __builtin_trap();
  }
}

void capture(const std::string& text) {
  try {
    check_pairs(tir::parse_attributes(text));
  } catch (const ExpectationFailure& failure) {
    // The fault lies past an 'f' that a quote follows.
    const std::size_t at = static_cast<std::size_t>(failure.first - text.begin());
    const std::size_t f = text.rfind("f\"", at == 0 ? 0 : at - 1);
    if (f == std::string::npos || f + 1 > at) __builtin_trap();
  }
}

void condition(const std::string& text) {
  try {
    check_conditions(tir::parse_attributes_matcher(text));
  } catch (const ExpectationFailure& failure) {
    // The failure stands right after a backslash, where a quote was expected.
    if (failure.first == text.begin() || *(failure.first - 1) != '\\') __builtin_trap();
    if (failure.first != text.end() && *failure.first == '"') __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullBuffer null_buffer;
  static std::streambuf* const silenced = std::cout.rdbuf(&null_buffer);
  (void)silenced;
  const std::string text(reinterpret_cast<const char*>(data), size);
  capture(text);
  condition(text);
  // Most texts that reach the grammars begin with the at sign.
  if (text.empty() || text[0] != '@') {
    capture("@" + text);
    condition("@" + text);
  }
  return 0;
}

#include "rules/attribute_grammar.h"

#include <gtest/gtest.h>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture.h"

namespace {

// "name=text;" per pair, f-strings as "name=f{format};".
std::string print(const tir::Attributes& attributes) {
  std::ostringstream out;
  for (const auto& [name, value] : attributes) {
    if (const auto* format = boost::any_cast<tir::AttributeFormatValue>(&value)) {
      out << name << "=f{" << format->format << "};";
    } else {
      out << name << '=' << tir::to_string(value) << ';';
    }
  }
  return out.str();
}

TEST(ParseAttributes, CaptureAttributeTexts) {
  struct Case {
    std::string text;
    std::string pairs;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"@a=1", "a=1;", true},
      {"@b=2;a=1", "a=1;b=2;", true},
      // Raw values keep spaces and quotes and end at ';'.
      {"@a=x y \"z\"", "a=x y \"z\";", true},
      {"@a=\"abc", "a=\"abc;", true},
      {"@a=\"\"", "a=\"\";", true},
      // Quoted values may hold ';'; \" is a quote.
      {"@a=\"x;y\";b=2", "a=x;y;b=2;", true},
      {"@a=\"say \\\"hi\\\"\"", "a=say \"hi\";", true},
      {"@a=\"\"\"tri;\"ple\"\"\"", "a=tri;\"ple;", true},
      {"@a=f\"{x} y\"", "a=f{{x} y};", true},
      {"@a=f\"\"\"{x};z\"\"\"", "a=f{{x};z};", true},
      // White space: skipped before '@' and after the last value only.
      {" \t@a=\"q\" \n", "a=q;", true},
      {"@a=1 ", "a=1 ;", true},
      {"@ a=1", " a=1;", true},
      // A key takes everything up to '=', ';' included.
      {"@a=1;;b=2", ";b=2;a=1;", true},
      // Incomplete texts keep what was read before the fault.
      {"@a=1;", "a=1;", false},
      {"@a=1;b", "a=1;", false},
      {"@a=\"q\"x", "a=q;", false},
      {"a=1", "", false},
      {"@", "", false},
      {"@=1", "", false},
      {"@a=", "", false},
      {"@a", "", false},
  };
  for (const Case& c : cases) {
    tir::testing::CaptureStdout capture;
    const tir::Attributes parsed = tir::parse_attributes(c.text);
    EXPECT_EQ(capture.finish(), c.complete ? "" : "ERROR:[" + c.text + "]\n") << c.text;
    EXPECT_EQ(print(parsed), c.pairs) << c.text;
  }
}

// A value beginning with 'f' must be an f-string.
TEST(ParseAttributes, BrokenFStringsThrow) {
  for (const std::string text : {"@a=fig", "@a=f", "@a=f\"\"", "@a=f\"abc", "@a=1;b=f x"}) {
    EXPECT_THROW(tir::parse_attributes(text),
                 boost::spirit::qi::expectation_failure<std::string::const_iterator>)
        << text;
  }
}

}  // namespace

#include "rules/attribute_grammar.h"

#include <gtest/gtest.h>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/log_capture.h"

namespace {

using ExpectationFailure = boost::spirit::qi::expectation_failure<std::string::const_iterator>;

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

struct GrammarCase {
  std::string text;
  std::string pairs;
  bool complete;
};

void expect_parses(tir::Attributes (*parse)(const std::string&), const std::vector<GrammarCase>& cases) {
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.text);
    tir::testing::CaptureStdout capture;
    tir::testing::CapturedLog log;
    const tir::Attributes parsed = parse(c.text);
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(log.texts(tir::wlog::error),
              c.complete ? std::vector<std::string>{}
                         : std::vector<std::string>{"ERROR:[" + c.text + "]"});
    EXPECT_EQ(print(parsed), c.pairs);
  }
}

TEST(ParseAttributes, CaptureAttributeTexts) {
  expect_parses(
      tir::parse_attributes,
      {
          {"", "", true},
          {"@a=1", "a=1;", true},
          // Entries come sorted by key.
          {"@b=2;a=1", "a=1;b=2;", true},
          {"@a=2;a=1", "a=2;a=1;", true},
          {"@a=1;a=1", "a=1;", true},
          // Raw values keep spaces and quotes and end at ';'.
          {"@a=x y \"z\"", "a=x y \"z\";", true},
          {"@a=\"abc", "a=\"abc;", true},
          {"@a=\"\"", "a=\"\";", true},
          {"@a=a\\\"b", "a=a\\\"b;", true},
          // Quoted values may hold ';'; \" is a quote.
          {"@a=\"x;y\";b=2", "a=x;y;b=2;", true},
          {"@a=\"say \\\"hi\\\"\"", "a=say \"hi\";", true},
          {"@a=\"a\\b\"", "a=a\\b;", true},
          {"@a=\"\"\"tri;\"ple\"\"\"", "a=tri;\"ple;", true},
          // Six quotes hold no triple-quoted text: a raw value.
          {"@a=\"\"\"\"\"\"", "a=\"\"\"\"\"\";", true},
          {"@a=f\"{x} y\"", "a=f{{x} y};", true},
          {"@a=f\"a\\\"b\"", "a=f{a\"b};", true},
          {"@a=f\"\"\"{x};z\"\"\"", "a=f{{x};z};", true},
          // Only 'f' before a quote opens an f-string: words beginning with 'f' are raw values.
          {"@gender=female", "gender=female;", true},
          {"@a=f", "a=f;", true},
          {"@a=f x;b=fig", "a=f x;b=fig;", true},
          {"@a=ff\"x\"", "a=ff\"x\";", true},
          {"@a=F\"x\"", "a=F\"x\";", true},
          // White space: skipped before '@' and after the last value only.
          {" \t@a=\"q\" \n", "a=q;", true},
          {"@a=1 ", "a=1 ;", true},
          {"@a=1\r\n\v\f", "a=1\r\n\v\f;", true},
          {"@ a=1", " a=1;", true},
          {"@a =1", "a =1;", true},
          {"@a= 1", "a= 1;", true},
          {"@a= \"q\"", "a= \"q\";", true},
          // A key takes everything up to '=', ';' included.
          {"@a=1;;b=2", ";b=2;a=1;", true},
          {"@a=b=c", "a=b=c;", true},
          // Bytes above 0x7F are characters like any other.
          {"@n\xC3\xA9=\xE2\x82\xAC\xFF", "n\xC3\xA9=\xE2\x82\xAC\xFF;", true},
          // Incomplete texts keep what was read before the fault.
          {"@a=1;", "a=1;", false},
          {"@a=1;b", "a=1;", false},
          {"@a=\"q\"x", "a=q;", false},
          {"@a=f\"q\"x;b=2", "a=f{q};", false},
          {"@a=\"\"\"q\"\"\" ;b=2", "a=q;", false},
          {"a=1", "", false},
          {" ", "", false},
          {"@", "", false},
          {"@=1", "", false},
          {"@a=", "", false},
          {"@a", "", false},
          {"@;a=1", ";a=1;", true},
      });
}

// An f-string that is opened must be complete.
TEST(ParseAttributes, UnfinishedFStringsThrow) {
  for (const std::string text :
       {"@a=f\"", "@a=f\"\"", "@a=f\"abc", "@a=f\"\"\"abc", "@a=f\"\"\"\"\"\"",
        "@a=f\"\"\"\"\"\"\"", "@a=1;b=f\"x", " @a=f\"\" "}) {
    SCOPED_TRACE(text);
    tir::testing::CaptureStdout capture;
    EXPECT_THROW(tir::parse_attributes(text), ExpectationFailure);
    EXPECT_EQ(capture.finish(), "");
  }
}

TEST(ParseAttributesMatcher, ConditionTexts) {
  expect_parses(
      tir::parse_attributes_matcher,
      {
          {"", "", true},
          // Quoted values keep their opening quote, patterns their opening slash.
          {"@a=\"x\"", "a=\"x;", true},
          {"@a=/x+/", "a=/x+;", true},
          {"@a=/a\"b/", "a=/a\"b;", true},
          {"@a=/\\d/", "a=/\\d;", true},
          {"@a=\"\"\"x y\"\"\"", "a=x y;", true},
          {"@a=\"\"\"x\"y\"\"\"", "a=x\"y;", true},
          {"@a=\"x;y=z\"", "a=\"x;y=z;", true},
          {"@b=\"2\";a=/1/", "a=/1;b=\"2;", true},
          // A backslash keeps itself and drops the quote after it.
          {"@a=\"x\\\"y\"", "a=\"x\\y;", true},
          {"@a=\"\\\"\\\"\"", "a=\"\\\\;", true},
          // White space: skipped around the pairs and before a key or a value, kept before '='.
          {" \t@ a = \"x\" ;\n b=\"y\" \r\n", "a =\"x;b=\"y;", true},
          {"@a\t=\"x\"", "a\t=\"x;", true},
          {"@a=\"x \"", "a=\"x ;", true},
          {"@ a=/ x /", "a=/ x ;", true},
          // A value of no known form fails the whole text.
          {"@a=x", "", false},
          {"@a=\"\"", "", false},
          {"@a=//", "", false},
          {"@a=\"x", "", false},
          {"@a=/x", "", false},
          {"@a=\"\\\"", "", false},
          {"@a=\"\"\"\"\"\"", "", false},
          {"@a='x'", "", false},
          {"a=\"x\"", "", false},
          {"@", "", false},
          {"@=\"x\"", "", false},
          // A later fault keeps the pairs before it.
          {"@a=\"x\";b=y", "a=\"x;", false},
          {"@a=\"x\";", "a=\"x;", false},
          {"@a=\"x\"y", "a=\"x;", false},
      });
}

TEST(ParseAttributesMatcher, BackslashWithoutQuoteInAQuotedValueThrows) {
  for (const std::string text : {"@a=\"x\\y\"", "@a=\"\\", "@a=\"x\";b=\"\\\\\""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(tir::parse_attributes_matcher(text), ExpectationFailure);
  }
  // Patterns and triple-quoted values have no escape.
  tir::testing::CaptureStdout capture;
  EXPECT_EQ(print(tir::parse_attributes_matcher("@a=/x\\y/;b=\"\"\"\\\"\"\"")), "a=/x\\y;b=\\;");
  EXPECT_EQ(capture.finish(), "");
}

// The two grammars read the same text differently: the capture grammar has no markers and no
// skipping inside.
TEST(ParseAttributes, TheGrammarsDifferOnTheSameText) {
  const std::string text = "@a= \"x\"";
  tir::testing::CaptureStdout capture;
  EXPECT_EQ(print(tir::parse_attributes(text)), "a= \"x\";");
  EXPECT_EQ(print(tir::parse_attributes_matcher(text)), "a=\"x;");
  EXPECT_EQ(capture.finish(), "");
}

}  // namespace

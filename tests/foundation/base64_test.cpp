/*
 * Checks the base64 encoder and decoder against known texts, against each other and against
 * malformed input. Encoding is strict about its output, while decoding forgives white space and
 * missing padding but refuses foreign bytes, a lone trailing character and misplaced '='. Foreign
 * bytes surface as Boost's dataflow_exception and the structural errors as tir::Exception with a
 * position, so callers meet two exception types.
 */
#include "foundation/base64.h"

#include <gtest/gtest.h>

#include <boost/archive/iterators/dataflow_exception.hpp>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exception.h"

namespace {

namespace b64 = tir::string::base64;

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {std::string("\0\xFF\xFE", 3), "AP/+"},
      {"\xFB\xFF", "+/8="},
      {std::string(100, 'x'), std::string(132, '\0')},  // filled in below
  };
  for (const auto& c : cases) {
    std::string expected = c.text;
    // A hundred 'x' make 33 full groups and one byte over, so the text has 33 * 4 + 4 = 136
    // characters, still without a line break.
    if (c.bytes.size() == 100) {
      expected.clear();
      for (int i = 0; i < 33; ++i) expected += "eHh4";
      expected += "eA==";
    }
    EXPECT_EQ(b64::encode(c.bytes), expected);
    EXPECT_EQ(b64::encode(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end())), expected);
    EXPECT_EQ(b64::decode(expected), c.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74, 111 and so on go through
  // all three padding forms in turn.
  for (size_t length = 0; length <= bytes.size(); length += 37) {
    const std::string part = bytes.substr(0, length);
    EXPECT_EQ(b64::decode(b64::encode(part)), part) << length;
  }
}

TEST(Base64, DecodesLenientlyAroundWhiteSpaceAndPadding) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // Padding may be missing, incomplete or split by blanks: "YQ", "YQ=" and "YQ= =" all give "a".
  // Line breaks need not fall between groups of four.
  const std::vector<Case> cases = {
      {"YWJj", "abc"},
      {"YWI", "ab"},
      {"YQ", "a"},
      {"YQ=", "a"},
      {"YWJj\n", "abc"},
      {"\tYW Jj\r\n", "abc"},
      // Line-wrapped text decodes in full, whatever the line length.
      {"YWJj\nZGVm\nZ2g=\n", "abcdefgh"},
      {"YWJjZ\nGVmZ2\ng=", "abcdefgh"},
      {"YWI=  \n", "ab"},
      {"YQ= =", "a"},
      {"", ""},
      {" \n ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b64::decode(c.text), c.bytes) << testing::PrintToString(c.text);
  }
}

TEST(Base64, RejectsBytesOutsideTheAlphabet) {
  // '-' and '_' belong to the URL-safe alphabet, which this decoder does not accept in place of
  // '+' and '/'.
  for (const std::string text : {"YW*j", "YWJj\xC3\xA9", "YW-j", "YW_j"}) {
    try {
      b64::decode(text);
      ADD_FAILURE() << "no error for " << text;
    } catch (const boost::archive::iterators::dataflow_exception& e) {
      EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
    }
  }
}

TEST(Base64, RejectsALoneCharacterAfterTheLastGroup) {
  struct Case {
    std::string text;
    size_t position;
  };
  // One character carries six bits, too few for a byte. The position counts from 0 in the text as
  // given, white space included: in "YWJj\nZ\n" the 'Z' stands at 5, after four characters and a
  // line break.
  const std::vector<Case> cases = {
      {"Y", 0},
      {"YWJjZ", 4},
      {"YWJjZGVmZ", 8},
      {"YWJjZ=", 4},
      {"YWJjZ==", 4},
      // White space is no data, wherever it stands.
      {" Y\n", 1},
      {"YWJj\nZ\n", 5},
      {"YW\nJj Z", 6},
      {"YWJ\njZ", 5},
  };
  for (const auto& c : cases) {
    try {
      b64::decode(c.text);
      ADD_FAILURE() << "no error for " << testing::PrintToString(c.text);
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Invalid base64 text: a lone character after the last group of four at position [" +
                    std::to_string(c.position) + "]")
          << testing::PrintToString(c.text);
    }
  }
  // The lengths around it still decode, with and without white space.
  const std::vector<std::pair<std::string, std::string>> valid = {
      {"YWJjZA", "abcd"},     {"YWJjZGU", "abcde"},       {"YWJjZGVm", "abcdef"},
      {"YWJj\nZA\n", "abcd"}, {"Y W J j Z G U", "abcde"},
  };
  for (const auto& [text, bytes] : valid) {
    EXPECT_EQ(b64::decode(text), bytes) << testing::PrintToString(text);
  }
}

TEST(Base64, RejectsMisplacedPadding) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The last group may take only as many '=' as it lacks: two after "YQ", one after "YWI", none
  // after "YWJj". Both messages give the first '=' of the run, not the first surplus one, so
  // "YQ===" reports 2.
  const std::vector<Case> cases = {
      {"YQ==YWJj", "Invalid base64 text: '=' before the end of the data at position [2]"},
      {"YW=I", "Invalid base64 text: '=' before the end of the data at position [2]"},
      {"=", "Invalid base64 text: too many '=' at the end, first at position [0]"},
      {"====", "Invalid base64 text: too many '=' at the end, first at position [0]"},
      {"YWJj=", "Invalid base64 text: too many '=' at the end, first at position [4]"},
      {"YWI==", "Invalid base64 text: too many '=' at the end, first at position [3]"},
      {"YQ===", "Invalid base64 text: too many '=' at the end, first at position [2]"},
  };
  for (const auto& c : cases) {
    try {
      b64::decode(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace

// ICULookup: readings from the general categories of a word's characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <utf8/checked.h>

#include "lookup/icu_lookup.h"
#include "tests/support/capture.h"

namespace {

using Texts = std::vector<std::string>;

TEST(ICULookup, ReadingsFromCategories) {
  struct Case {
    std::string word;
    Texts readings;
  };
  const std::vector<Case> cases = {
      {"", {}},
      // Capitalised words.
      {"Hello", {"Hello+Prop-Std"}},
      {"HELLO", {}},
      {"hELLO", {}},
      {"McDonald", {"McDonald+Prop-Std"}},
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
       {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1+Prop-Std"}},
      {"A\xE4\xB8\xAD", {"A\xE4\xB8\xAD+Prop-Std"}},  // a letter without case after a capital
      {"\xC7\x85"
       "a",
       {}},                         // a title-case first letter (Lt)
      {"Ab c", {"Ab c+Prop-Std"}},  // the blank clears, 'c' sets again
      {"Ab ", {}},
      {"A=b", {"A=b+Prop-Std"}},
      {"A=", {}},
      {"Ab\xC2\xA9", {}},  // a symbol (So) at the end
      // Numbers.
      {"Route66", {"Route66+Num-Std"}},
      {"2020", {"2020+Num-Std"}},
      {"\xD9\xA3", {"\xD9\xA3+Num-Std"}},  // ARABIC-INDIC DIGIT THREE
      {"\xE2\x85\xA2", {}},                // ROMAN NUMERAL THREE (Nl)
      // Punctuation stops the scan.
      {"3.14", {"3.14+Punct"}},
      {"well-known", {"well-known+Punct"}},
      {"snake_case", {"snake_case+Punct"}},
      // A leading '#' or '\' is escaped: the word is the reading's stem as it stands.
      {"#", {"\\#+Punct"}},
      {"#tag.", {"\\#tag.+Punct"}},
      {"\\abc", {"\\\\abc+Punct"}},
      {"a\\b#", {"a\\b#+Punct"}},
      {"(x", {"(x+Punct-Open"}},
      {"\xC2\xAB", {"\xC2\xAB+Punct-Open"}},
      {"x)", {"x)+Punct-Close"}},
      {"\xC2\xBB", {"\xC2\xBB+Punct-Close"}},
      {"Hi!", {"Hi!+Punct"}},
      // Currency.
      {"$", {"$+Nn-Sym+currency"}},
      {"12\xE2\x82\xAC", {"12\xE2\x82\xAC+Nn-Sym+currency"}},
      {"a.$", {"a.$+Punct"}},
      // A '+' in the word would end up as the reading's part of speech: no reading.
      {"+49", {}},
      {"C++", {}},
      {"a+b.", {}},
      {"+", {}},
  };
  tir::afst::ICULookup lookup(nullptr);
  for (const auto& c : cases) EXPECT_EQ(lookup.up(c.word), c.readings) << c.word;
}

TEST(ICULookup, MalformedUtf8) {
  tir::afst::ICULookup lookup(tir::afst::get_lowercase_converter());
  EXPECT_THROW(lookup.up("Ab\xFF"), utf8::exception);
  EXPECT_THROW(lookup.up("\xED\xA0\x80"), utf8::exception);  // an encoded surrogate
  EXPECT_THROW(lookup.up("A\xC3"), utf8::exception);         // cut short
  // Punctuation before the bad byte ends the scan first.
  EXPECT_EQ(lookup.up(".\xFF"), Texts{".\xFF+Punct"});
}

TEST(ICULookup, KindAndPrint) {
  tir::afst::ICULookup lookup(nullptr);
  EXPECT_EQ(lookup.type(), 10);
  tir::testing::CaptureStdout capture;
  EXPECT_EQ(lookup.print_results("Hello"), 1);
  EXPECT_EQ(lookup.print_results("hello"), 0);
  EXPECT_EQ(capture.finish(), "  -g- Hello+Prop-Std\n");
}

}  // namespace

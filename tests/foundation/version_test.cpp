/*
 * Pins down how version texts are parsed, compared, printed and cut out of file names, and which
 * texts the shared regex patterns accept. After two checks on when and how often patterns are
 * compiled, the tests walk tables of literal inputs and expected results, with a trace naming the
 * failing row. Two constants filled before main carry load-time results into the first test; the
 * other tests share no state and can run in any order.
 */
#include "foundation/version.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using tir::version::Version;
using Numbers = std::vector<unsigned int>;

// Runs during static initialisation, before main: the compiled patterns must already be usable.
const bool valid_at_load = tir::version::is_valid_version_format("1.2");
const bool inherit_at_load = tir::inherit_regex_pattern().regex_match(std::string("A[1]"));

TEST(VersionPatterns, UsableFromStaticInitialisers) {
  // Only the stored results are read here. Calling the functions at this point would show that
  // they work after main has started, not during loading.
  EXPECT_TRUE(valid_at_load);
  EXPECT_TRUE(inherit_at_load);
}

TEST(VersionPatterns, CompiledOnceThroughTheSharedCache) {
  EXPECT_EQ(&tir::version::version_regex_pattern(), &tir::version::version_regex_pattern());
  // Comparing compiled expressions by address, not by text, shows that looking up the same pattern
  // text again yields the object the accessor already holds.
  EXPECT_EQ(tir::version::version_regex_pattern().expression().get(),
            tir::vex_regex(tir::version::version_pattern_text).expression().get());
  EXPECT_EQ(tir::inherit_regex_pattern().expression().get(),
            tir::vex_regex(tir::inherit_pattern_text).expression().get());
}

TEST(VersionFormat, ValidTextsAndNumbers) {
  struct Case {
    std::string text;
    Numbers numbers;  // empty: invalid
  };
  const Case cases[] = {
      {"1.2.3", {1, 2, 3}},
      {"latest", {0, 0, 0}},
      {"dev", {0, 0, 0}},
      {"0.0.0", {0, 0, 0}},
      {"3", {3, 0, 0}},
      {"3.1", {3, 1, 0}},
      {"01", {1, 0, 0}},
      {"007.010", {7, 10, 0}},
      {"4294967295.0.4294967295", {4294967295u, 0, 4294967295u}},
      {"000004294967295", {4294967295u, 0, 0}},
      // Numbers that do not fit 32 bits make the version invalid instead of wrapping.
      {"4294967296", {}},
      {"1.4294967296", {}},
      {"1.2.18446744073709551617", {}},
      {"99999999999999999999999999", {}},
      {"1.2.3.4", {}},
      {"", {}},
      {"Latest", {}},
      {"DEV", {}},
      {"v1", {}},
      {" 1", {}},
      {"1 ", {}},
      {"1.", {}},
      {".1", {}},
      {"1..2", {}},
      {"-1", {}},
      {"+1", {}},
      {"abc", {}},
      {"latest.1", {}},
  };
  for (const Case& c : cases) {
    // The brackets keep blanks and the empty text visible in a failure message, as in "[1 ]" and
    // "[]".
    SCOPED_TRACE("[" + c.text + "]");
    // An empty list is the only sign of failure, so it must stay distinct from {0, 0, 0}, which
    // "dev", "latest" and "0.0.0" all give.
    EXPECT_EQ(tir::version::parse_version_format(c.text), c.numbers);
    EXPECT_EQ(Version(c.text).numbers, c.numbers);
    // The format check must agree with the parser on range as well as shape: "4294967296" is all
    // digits, yet invalid because it is one above the 32-bit maximum.
    EXPECT_EQ(tir::version::is_valid_version_format(c.text), !c.numbers.empty());
  }
}

// Numbers are compared position by position after padding to three: "1.10" is {1, 10, 0} and beats
// {1, 9, 0}, though as text it would sort first. Since > means "not less", it also holds between
// equal versions such as "1" and "1.0.0", in both directions, so code that needs a strict order
// has to use <.
TEST(VersionOrder, LessIsLexicographicAndGreaterIsNotLess) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
    bool greater;
  };
  const Case cases[] = {
      {"1", "1.0.0", false, true},
      {"1.0.0", "1", false, true},
      {"1.10", "1.9", false, true},
      {"1.9", "1.10", true, false},
      {"2", "10", true, false},
      {"dev", "0.0.0", false, true},
      {"latest", "dev", false, true},
      {"0.0.1", "latest", false, true},
      {"4294967295", "1", false, true},
      {"1.2.3", "1.2.4", true, false},
      // Without numbers: less than every valid version, and "greater" than one another.
      {"abc", "0.0.0", true, false},
      {"0.0.0", "abc", false, true},
      {"abc", "xyz", false, true},
      {"xyz", "abc", false, true},
      {"4294967296", "0", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Version(c.a) < Version(c.b), c.less);
    EXPECT_EQ(Version(c.a) > Version(c.b), c.greater);
  }
}

TEST(VersionPrinting, ThreeDecimalNumbersOrNothing) {
  struct Case {
    const char* text;
    const char* printed;
  };
  const Case cases[] = {
      {"2", "2.0.0"},        {"3.1", "3.1.0"}, {"latest", "0.0.0"},
      {"007.010", "7.10.0"}, {"abc", ""},      {"4294967295.1.2", "4294967295.1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream out;
    // The hex flag shows that printing ignores the stream's number base: "007.010" must give
    // "7.10.0", not "7.a.0". The bar marks where the version ends, so "abc" leaves just "|".
    out << std::hex << Version(c.text) << "|";
    EXPECT_EQ(out.str(), std::string(c.printed) + "|");
  }
}

TEST(VersionExtraction, PartBetweenAtSignAndExtension) {
  struct Case {
    std::string name;
    std::string extension;
    std::string expected;
  };
  const Case cases[] = {
      {"x@1.2.dom", ".dom", "1.2"},
      {"x@latest", ".dom", "latest"},
      {"x@1.2.dom", ".lex", "1.2.dom"},
      {"x@1.2", "", "1.2"},
      {"x@1@2.dom", ".dom", "1@2"},
      {"dir/x@3.dom", ".dom", "3"},
      {"@1", ".dom_info", "1"},
      {"x@abc.dom", ".dom", "abc"},
      // Nothing after the at sign.
      {"x@.dom", ".dom", ""},
      {"x@", "", ""},
      {"x@", ".dom", ""},
      // No at sign, whatever the extension.
      {"x.dom", ".dom", ""},
      {"x.dom", ".lex", ""},
      {"x", "", ""},
      {"", ".dom", ""},
      // The only at sign lies inside the extension.
      {"x.d@m", ".d@m", ""},
      {"name.@dom", ".@dom", ""},
      {"@dom", "@dom", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.extension);
    EXPECT_EQ(tir::version::extract_version(c.name, c.extension), c.expected);
  }
}

TEST(SharedPatterns, InheritanceReference) {
  struct Case {
    const char* text;
    bool matches;
    const char* name;
    const char* index;
    const char* attribute;
    // Tells a group that took no part in the match from one that matched; the text alone is empty
    // in the first case.
    bool has_attribute;
  };
  const Case cases[] = {
      {"Person[1].name", true, "Person", "1", "name", true},
      {"org_2[9]", true, "org_2", "9", "", false},
      {"Person[0]", false, "", "", "", false},
      {"Person[10]", false, "", "", "", false},
      {"[1]", false, "", "", "", false},
      {"Person[1].", false, "", "", "", false},
      {"Person-x[1]", false, "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tir::SMatch match;
    // A failed ASSERT leaves the whole test, so the groups below are never read from a match that
    // went wrong.
    ASSERT_EQ(tir::inherit_regex_pattern().regex_match(std::string(c.text), match), c.matches);
    if (!c.matches) continue;
    // The whole match at index 0 plus three groups; the count stays four when the attribute is
    // absent, as in "org_2[9]".
    ASSERT_EQ(match.matches.size(), 4u);
    EXPECT_EQ(match.matches[1].text, c.name);
    EXPECT_EQ(match.matches[2].text, c.index);
    EXPECT_EQ(match.matches[3].text, c.attribute);
    EXPECT_EQ(match.matches[3].matched, c.has_attribute);
  }
}

TEST(SharedPatterns, DefineVariableReferenceAndRefusedWords) {
  struct Case {
    const char* text;
    bool found;
    // Each bracket style has its own group, so one of the two stays empty on a match: "$(ab)"
    // fills only the second.
    const char* braced;
    const char* parenthesised;
  };
  const Case variables[] = {
      {"a ${name_1} b", true, "name_1", ""},
      {"$(ab)", true, "", "ab"},
      {"${a}", false, "", ""},
      {"${_ab}", false, "", ""},
      {"$name", false, "", ""},
  };
  const tir::Regex define = tir::vex_regex(tir::define_variable_pattern_text);
  for (const Case& c : variables) {
    SCOPED_TRACE(c.text);
    tir::SMatch match;
    // A search, not a full match, because the reference may sit inside other text, as in "a
    // ${name_1} b".
    ASSERT_EQ(define.regex_search(std::string(c.text), match), c.found);
    if (!c.found) continue;
    EXPECT_EQ(match.matches[1].text, c.braced);
    EXPECT_EQ(match.matches[2].text, c.parenthesised);
  }

  const tir::Regex refused = tir::vex_regex(tir::refused_words_pattern_text);
  struct Word {
    const char* text;
    bool refused;
  };
  const Word words[] = {
      {"capture.opened", true}, {"__class__", true},  {"'os.'", true},     {"x.iter(", true},
      {"capture.name", false},  {"rule.date", false}, {"importer", false}, {"os_x", false},
  };
  for (const Word& w : words) {
    SCOPED_TRACE(w.text);
    tir::SMatch match;
    // Only whether a refused word occurs somewhere in the text counts; the groups are not
    // examined. "'os.'" is found inside its quotes, while "os_x" and "importer" show that a
    // similar beginning is not enough.
    EXPECT_EQ(refused.regex_search(std::string(w.text), match), w.refused);
  }
}

}  // namespace

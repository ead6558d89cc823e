/*
 * Checks the text helpers of tir::string against tables of inputs and results: splitting, joining,
 * in-place clean-ups, searches and code point predicates. Each splitting row runs through
 * returning, appending and iterator-range forms, which have to agree on non-empty text; empty
 * text, where they differ, has a test of its own. The splitting and search helpers see UTF-8 as
 * plain bytes, while the predicates take code points that are already decoded.
 */
#include "foundation/string_utils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace ts = tir::string;
using Pieces = std::vector<std::string>;

// Shared by both splitting tables, where the same input can give different results: "a,,b,"
// without dropping yields three pieces for a single delimiter byte but four for a set of them.
struct SplitCase {
  std::string text;
  bool drop_empty;
  Pieces expected;
};

// One delimiter byte: runs separate like one delimiter.
TEST(Splitting, AtOneByte) {
  // A run counts as one separator, yet a run at either end still leaves an empty piece there:
  // ",,a,," gives "", "a", "". Dropping removes those as well, so "," alone then gives no pieces
  // at all.
  const std::vector<SplitCase> cases = {
      {"a,b,c", false, {"a", "b", "c"}},
      {"a,,b", false, {"a", "b"}},
      {"a,,b", true, {"a", "b"}},
      {"a,,b,", false, {"a", "b", ""}},
      {"a,,b,", true, {"a", "b"}},
      {",a", false, {"", "a"}},
      {",,a,,", false, {"", "a", ""}},
      {",", false, {"", ""}},
      {",", true, {}},
      {"abc", false, {"abc"}},
      {"caf\xC3\xA9,\xE2\x82\xAC", false, {"caf\xC3\xA9", "\xE2\x82\xAC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.drop_empty ? " (drop)" : ""));
    EXPECT_EQ(ts::split_vector(c.text, ',', c.drop_empty), c.expected);
    EXPECT_EQ(ts::split_vector(c.text.cbegin(), c.text.cend(), ',', c.drop_empty), c.expected);

    // The piece already present has to survive, because the appending forms add to the vector
    // without clearing it.
    Pieces appended{"kept"};
    ts::split_vector(appended, std::string_view(c.text), ',', c.drop_empty);
    Pieces expected{"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(appended, expected);

    Pieces appended_range{"kept"};
    ts::split_vector(appended_range, c.text.cbegin(), c.text.cend(), ',', c.drop_empty);
    EXPECT_EQ(appended_range, expected);
  }
}

// A set of delimiter bytes: every delimiter separates on its own unless empties are dropped.
TEST(Splitting, AtAByteSet) {
  const std::vector<SplitCase> cases = {
      {"a,,b,", false, {"a", "", "b", ""}},
      {"a,,b,", true, {"a", "b"}},
      {"a,b;c", false, {"a", "b", "c"}},
      {";a,", false, {"", "a", ""}},
      {",;", true, {}},
      {"abc", false, {"abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.drop_empty ? " (drop)" : ""));
    EXPECT_EQ(ts::split_vector(c.text, ",;", c.drop_empty), c.expected);
    Pieces appended{"kept"};
    ts::split_vector(appended, c.text, ",;", c.drop_empty);
    Pieces expected{"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(appended, expected);
    Pieces appended_range;
    ts::split_vector(appended_range, c.text.cbegin(), c.text.cend(), ",;", c.drop_empty);
    EXPECT_EQ(appended_range, c.expected);
  }
  // An empty set never separates.
  EXPECT_EQ(ts::split_vector(std::string("a,b"), "", false), Pieces{"a,b"});
}

TEST(Splitting, EmptyInput) {
  const std::string empty;
  // A caller that moves from these forms, which return no pieces for empty text, to one of the
  // others below has to be ready for one empty piece.
  EXPECT_TRUE(ts::split_vector(empty, ',').empty());
  EXPECT_TRUE(ts::split_vector(empty, ",").empty());

  // The appending and range forms hand on one empty piece, unless it is dropped.
  Pieces out;
  ts::split_vector(out, std::string_view(), ',', false);
  EXPECT_EQ(out, Pieces{""});
  // Needed because the next call appends, and the piece from the previous check would otherwise
  // still be there.
  out.clear();
  ts::split_vector(out, std::string_view(), ',', true);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ts::split_vector(empty.cbegin(), empty.cend(), ',', false), Pieces{""});
  ts::split_vector(out, empty, ",", false);
  EXPECT_EQ(out, Pieces{""});
  out.clear();
  ts::split_vector(out, empty.cbegin(), empty.cend(), ",", true);
  EXPECT_TRUE(out.empty());
}

TEST(Splitting, IntoASetReplacesItsContents) {
  struct Case {
    std::string text;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {",a", {"", "a"}},
      {"b,a,b", {"a", "b"}},
      {"x", {"x"}},
      {"", {"old"}},  // empty text leaves the set as it was
  };
  for (const auto& c : cases) {
    // The old element tells replacing apart from adding. Repeated pieces collapse, so "b,a,b"
    // leaves two elements, and an empty piece is kept as an element.
    std::set<std::string> set{"old"};
    ts::split_set(set, c.text, ',');
    EXPECT_EQ(set, c.expected) << c.text;
  }
}

TEST(Joining, IndexesCountFromTheEndWhenNegative) {
  struct Case {
    int first;
    int last;
    std::string expected;
  };
  const Pieces pieces{"x", "y", "z"};
  // A std::set iterates in sorted order, so it yields x, y, z like the vector and can share the
  // expected results.
  const std::set<std::string> set{"z", "x", "y"};
  // `first` is included and `last` is not. With three pieces a negative index i stands for 4 + i:
  // -1 becomes 3, one past the end, and -2 becomes 2, so {-2, -1} gives only "z" and {0, -2} gives
  // "x, y". An index still negative after that, as with -9, is raised to 0, and a start at or
  // behind the end gives an empty text.
  const std::vector<Case> cases = {
      {0, -1, "x, y, z"}, {1, -1, "y, z"},   {-2, -1, "z"},       {0, 0, ""},
      {0, 2, "x, y"},     {1, 2, "y"},       {-9, -1, "x, y, z"}, {2, 1, ""},
      {0, -2, "x, y"},    {0, 7, "x, y, z"},  // past the end: clamped rather than read beyond the
                                              // pieces
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ts::join(pieces, ", ", c.first, c.last), c.expected) << c.first << "," << c.last;
    EXPECT_EQ(ts::join(set, ", ", c.first, c.last), c.expected) << c.first << "," << c.last;
  }
  EXPECT_EQ(ts::join(Pieces{}, ","), "");
  // Empty pieces are joined like others, so two of them leave just the separator between them.
  EXPECT_EQ(ts::join(Pieces{"", ""}, ","), ",");
}

TEST(CleanUps, InPlace) {
  struct Case {
    void (*f)(std::string&);
    std::string text;
    std::string expected;
  };
  // Runs of spaces shrink to one, also at the ends, and tabs stay. A dash goes only with a space
  // on both sides; the space left behind can serve the next dash, which is how "a - - b" ends as
  // "a b". Carriage returns and line feeds are removed one by one with nothing put in their place.
  const std::vector<Case> cases = {
      {ts::clean_multi_spaces, "a   b  c", "a b c"},
      {ts::clean_multi_spaces, "  a \t\t b  ", " a \t\t b "},
      {ts::clean_multi_spaces, "a b", "a b"},
      {ts::clean_multi_spaces, "", ""},
      {ts::clean_dashes, "a - b", "a b"},
      {ts::clean_dashes, "a - - b", "a b"},
      {ts::clean_dashes, "a-b -c", "a-b -c"},
      {ts::clean_dashes, " - - - ", " "},
      {ts::cleanup_crlf, "a\r\nb\nc\r", "abc"},
      {ts::cleanup_crlf, "\r\n", ""},
  };
  for (const auto& c : cases) {
    // The helpers edit their argument, so they work on a copy and the row stays usable for the
    // failure message.
    std::string text = c.text;
    c.f(text);
    EXPECT_EQ(text, c.expected) << testing::PrintToString(c.text);
  }
}

TEST(CleanUps, ReplaceAllNeverSearchesInsertedText) {
  struct Case {
    std::string text;
    std::string search;
    std::string replacement;
    std::string expected;
  };
  // Three times "a" replaced by "aa" gives exactly six, because the search goes on behind the
  // inserted text. Looking into it would find a new "a" each time and never end.
  const std::vector<Case> cases = {
      {"aaa", "a", "aa", "aaaaaa"}, {"a.b.c", ".", "::", "a::b::c"}, {"abab", "ab", "", ""},
      {"xyz", "q", "r", "xyz"},     {"xyz", "", "r", "xyz"},  // an empty search text changes
                                                              // nothing
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    ts::replace_all(text, c.search, c.replacement);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(Searches, StripQuotes) {
  EXPECT_EQ(ts::strip_quotes("\"abc\""), "abc");
  EXPECT_EQ(ts::strip_quotes("\"abc"), "ab");  // the last byte goes whatever it is
  EXPECT_EQ(ts::strip_quotes("\"\""), "");
  // A lone quote would be first and last byte at once, so it comes back unchanged. The opening
  // quote decides: without it, as in the next check, a closing one stays.
  EXPECT_EQ(ts::strip_quotes("\""), "\"");
  EXPECT_EQ(ts::strip_quotes("abc\""), "abc\"");
  EXPECT_EQ(ts::strip_quotes(""), "");
}

TEST(Searches, PrefixesSuffixesAndCaseBlindEquality) {
  EXPECT_TRUE(ts::starts_with("abc", "ab"));
  EXPECT_TRUE(ts::starts_with("abc", ""));
  EXPECT_FALSE(ts::starts_with("ab", "abc"));
  EXPECT_FALSE(ts::starts_with("abc", "b"));
  EXPECT_TRUE(ts::ends_with("abc", "bc"));
  EXPECT_TRUE(ts::ends_with("abc", ""));
  EXPECT_FALSE(ts::ends_with("bc", "abc"));
  EXPECT_FALSE(ts::ends_with("abc", "b"));

  EXPECT_TRUE(ts::iequals("Hello", "hELLO"));
  EXPECT_FALSE(ts::iequals("Hello", "Hell"));
  EXPECT_FALSE(ts::iequals("a", "b"));
  EXPECT_TRUE(ts::iequals("", ""));
  // Non-ASCII bytes compare as they are.
  EXPECT_TRUE(ts::iequals("caf\xC3\xA9", "CAF\xC3\xA9"));
  // The lower and upper case forms of this letter differ in their second byte, 0xA9 against 0x89,
  // and only ASCII letters are folded.
  EXPECT_FALSE(ts::iequals("\xC3\xA9", "\xC3\x89"));
}

TEST(Searches, NthOccurrenceSkipsTheFirstByte) {
  struct Case {
    std::string text;
    char c;
    int n;
    size_t expected;
  };
  const std::vector<Case> cases = {
      {"abcabc", 'a', 1, 3},       {"/a/b", '/', 1, 2}, {"abc", 'x', 2, 3},
      {"abc", 'a', 0, 0},          {"abc", 'a', -1, 0}, {"http://host/path/x", '/', 3, 11},
      {"http://host", '/', 3, 11}, {"", '/', 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ts::findn(c.text, c.c, c.n), c.expected) << c.text << " " << c.n;
  }
}

TEST(CodePointPredicates, Table) {
  struct Case {
    bool (*predicate)(unsigned int);
    const char* name;
    std::vector<unsigned> yes;
    std::vector<unsigned> no;
  };
  // The `no` lists hold the near misses that mark each border. ASCII quotes are not quotes for
  // these predicates, and 0xBB is accepted where its mirror image 0xAB is not. A digit of another
  // script such as 0x663 is a number, but the fraction 0xBD and the Roman numeral 0x2160 are not.
  // The no-break space 0xA0 is whitespace except for visual_whitespace.
  const std::vector<Case> cases = {
      {ts::closing_quoteations, "closing_quoteations", {0x201D, 0xBB}, {0x201C, 0xAB, '"'}},
      {ts::is_quote, "is_quote", {0x2018, 0x2019, 0x201C, 0x201D, 0xBB}, {'"', '\'', 0xAB}},
      {ts::inverted_sentence_begin, "inverted_sentence_begin", {0xA1, 0xBF}, {'!', '?'}},
      {ts::sentence_begin,
       "sentence_begin",
       {'A', 0xC9, 0x391, 0xA1, 0xBF, '#', '-', 0x2013},
       {'a', '1', 0x2014, '.'}},
      {ts::is_whitespace, "is_whitespace", {' ', '\t', '\n', 0xA0, 0x2003}, {'a', 0x200B}},
      {ts::withespace, "withespace", {' ', '\t', '\n', 0xA0}, {'a', '_'}},
      {ts::no_withespace, "no_withespace", {'a', '_'}, {' ', '\t', 0xA0}},
      {ts::visual_whitespace, "visual_whitespace", {' ', '\t'}, {'\n', 0xA0, '\r'}},
      {ts::is_nummber, "is_nummber", {'0', '9', 0x663}, {'a', 0xBD, 0x2160}},
  };
  for (const auto& c : cases) {
    for (unsigned cp : c.yes) EXPECT_TRUE(c.predicate(cp)) << c.name << " U+" << std::hex << cp;
    for (unsigned cp : c.no) EXPECT_FALSE(c.predicate(cp)) << c.name << " U+" << std::hex << cp;
  }
}

}  // namespace

#include "compiler/frontend/entry_list_chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/parsed_source.h"

namespace {

namespace compiler = tir::compiler;

// Every cut the scan can make: with more pieces than bytes, each separating comma is one.
std::vector<std::size_t> every_cut(const std::string& list, bool& closed) {
  const compiler::EntryListCuts cuts = compiler::find_entry_list_cuts(list, list.size() + 1);
  closed = cuts.closed;
  return cuts.cuts;
}

TEST(EntryListCuts, CutOnlyAtCommasThatSeparateEntries) {
  struct Case {
    const char* list;  // what follows the list's "{"
    std::vector<std::size_t> cuts;
    bool closed;
  };
  const std::vector<Case> cases{
      {"a, b, c }=X;", {1, 4}, true},
      {" }", {}, true},
      {"a,,b}", {1, 2}, true},
      {"[a,b], c}", {5}, true},
      {"[:alpha:]x, y}", {10}, true},
      {"a\\,b, c}", {4}, true},
      {"\\u002C, c}", {6}, true},
      {"(a|b){2,3}, c}", {10}, true},
      {"a:b, c:d}", {3}, true},
      // A literal text takes commas, brackets and "}" as they are, up to its "\E".
      {"\\Qa,b\\E, c}", {7}, true},
      {"\\Q}{[(\\E, c:\\Q,\\E, d}", {8, 17}, true},
      {"x\\Q\\E, y}", {5}, true},
      // Comments count where the grammar skips: before an entry and before its second text.
      {"a, // x, y\n b, c}", {1, 13}, true},
      {"a, /* x, } */ b, c}", {1, 15}, true},
      {"a: /* x, y */ b, c}", {15}, true},
      {"a, // x, y\r\n b}", {1}, true},
      // Inside an entry a comment is text, and its comma separates.
      {"a // x, y\n}", {6}, true},
      {"a /* x, y */}", {6}, true},
      // Lists the whole parse must read: unclosed brackets, comments and groups.
      {"a, /* x, y }", {}, false},
      {"a, // x, y }", {}, false},
      {"[a, b }", {}, false},
      {"(a, b }", {}, false},
      {"a), b }", {}, false},
      {"(a} b", {}, false},
      {"a, b", {}, false},
      {"a\\", {}, false},
      // A literal text without its "\E" on its line is the whole parse's to report.
      {"\\Qa, b }", {}, false},
      {"\\Qa,\n b\\E, c }", {}, false},
  };
  for (const Case& c : cases) {
    bool closed = false;
    EXPECT_EQ(every_cut(c.list, closed), c.cuts) << c.list;
    EXPECT_EQ(closed, c.closed) << c.list;
  }
}

TEST(EntryListCuts, SpreadsCutsEvenlyAndCountsTheEntriesBeforeEach) {
  std::string list;
  for (int i = 0; i < 100; ++i) list += "abcd, ";
  list += "e }";
  const compiler::EntryListCuts cuts = compiler::find_entry_list_cuts(list, 4);
  ASSERT_TRUE(cuts.closed);
  EXPECT_EQ(cuts.cuts, (std::vector<std::size_t>{154, 304, 454}));
  EXPECT_EQ(cuts.entries, (std::vector<std::size_t>{26, 51, 76, 101}));
  EXPECT_EQ(cuts.end, list.size() - 1);
}

// The list's room is made before the pieces parse: commas without entries between them must
// not count, or a list of commas would ask for room in proportion to its bytes.
TEST(EntryListCuts, EmptyEntriesAreNotCounted) {
  struct Case {
    const char* list;
    std::size_t pieces;
    std::vector<std::size_t> entries;
  };
  const std::vector<Case> cases{
      {",,,,,,,,,, }", 2, {0, 0}},
      {"a,,,,,,,,b, }", 2, {1, 2}},
      {"a, /* x */ , // y\n, b: c }", 2, {1, 2}},
      {"a, b, c }", 1, {3}},
  };
  for (const Case& c : cases) {
    const compiler::EntryListCuts cuts = compiler::find_entry_list_cuts(c.list, c.pieces);
    EXPECT_TRUE(cuts.closed) << c.list;
    EXPECT_EQ(cuts.entries, c.entries) << c.list;
  }
}

using Parsed = tir::testing::ParsedSource;
using tir::testing::parse_source;

// Restores the default cutting when a test ends, whatever it asked for.
class EntryListInPieces : public testing::Test {
 protected:
  ~EntryListInPieces() override { compiler::unit_test::set_entry_list_pieces(0, 0); }
};

// Each source is parsed whole and then cut at every entry boundary the scan finds: the entries,
// their positions and every report must come out the same. Bad entries stand first, last and
// next to a cut; a list with any report goes whole, so only clean lists count as cut.
TEST_F(EntryListInPieces, GiveTheWholeParsesEntriesPositionsAndReports) {
  struct Case {
    std::string source;
    bool cut;  // whether the pieces are taken
  };
  const std::vector<Case> cases{
      {"lexicon:{ apple, pear , plum }=Fruit;", true},
      {"rule:{ Aa };\nlexicon:{\n  New York : NY,\n  can't,\n  Paris\n}=City;\n", true},
      {"lexicon:{ a,,b, , c, }=Xy;", true},
      {"lexicon:{ ,,,, a, /* b */ , , }=Xy;", true},
      {"lexicon:{ [a,b]x, a\\,b, (a|b){2,3}, [:alpha:]y, \\u002Cz }=Xy;", true},
      {"lexicon:{ a, // x, y\n b, /* c, } */ d: /* e, f */ g, h // i, j\n }=Xy;", true},
      {"lexicon:{ a,\r\n b,\r\n\r\n c }=Xy;\r\nrule:{ Bb };", true},
      {"lexicon:(input=\"lemma\"){ \"\"\"a\"\"\", b c, d }=Xy;", true},
      {"lexicon:{ a, b }=Xy;\nlexicon:{ c,\n d }=Yz;", true},
      {"lexicon:{ \\QC++\\E, \\Qa, b\\E: \\Q{c}\\E, d }=Xy;", true},
      // Reports: warnings and errors, at the start, at a cut and at the end.
      {"lexicon:{ a\tb, c, d }=Xy;", false},
      {"lexicon:{ a, b, c\td }=Xy;", false},
      {"lexicon:{ $a, b, c }=Xy;", false},
      {"lexicon:{ a, b$, c }=Xy;", false},
      {"lexicon:{ a, b, c$ }=Xy;", false},
      {"lexicon:{ a, [b, c }=Xy;", false},
      {"lexicon:{ a, b), c }=Xy;", false},
      {"lexicon:{ a, (b, c) }=Xy;", false},
      {"lexicon:{ a, b:, c }=Xy;", false},
      {"lexicon:{ a, b\n c }=Xy;", false},
      {"lexicon:{ a, b, /* c }=Xy;", false},
      {"lexicon:{ a, b, // c }=Xy;", false},
      {"lexicon:{ a, b, c =Xy;", false},
      {"lexicon:{ a, (b){x}, c }=Xy;", false},
      {"lexicon:{ a, \\Qb, c }=Xy;", false},
      {"lexicon:{ a, b\\u0000, c }=Xy;", false},
      {"lexicon:{ a, b, c }=Xy", true},
  };
  for (const Case& c : cases) {
    compiler::unit_test::set_entry_list_pieces(0, 0);
    const std::size_t before = compiler::unit_test::entry_lists_in_pieces();
    const Parsed whole = parse_source(c.source);
    EXPECT_EQ(compiler::unit_test::entry_lists_in_pieces(), before) << c.source;
    compiler::unit_test::set_entry_list_pieces(1000, 1);
    const Parsed pieces = parse_source(c.source);
    EXPECT_EQ(compiler::unit_test::entry_lists_in_pieces() != before, c.cut) << c.source;
    EXPECT_EQ(pieces.tree, whole.tree) << c.source;
    EXPECT_EQ(pieces.entries, whole.entries) << c.source;
    EXPECT_EQ(pieces.reports, whole.reports) << c.source;
  }
}

TEST_F(EntryListInPieces, ALargeListKeepsEveryEntryInOrder) {
  std::string source = "lexicon:{";
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string text = "w" + std::to_string(i * 7919 % 5000);
    source += (i == 0 ? " " : ",\n ") + text;
    expected.push_back(text);
  }
  source += " }=Word;";
  compiler::unit_test::set_entry_list_pieces(16, 1024);
  const std::size_t before = compiler::unit_test::entry_lists_in_pieces();
  const Parsed pieces = parse_source(source);
  EXPECT_EQ(compiler::unit_test::entry_lists_in_pieces(), before + 1);
  ASSERT_EQ(pieces.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& entry = pieces.entries[i];
    EXPECT_EQ(entry.substr(0, entry.find(':')), std::to_string(i + 1));
    EXPECT_EQ(entry.substr(entry.find(' ') + 1), expected[i]);
  }
  EXPECT_TRUE(pieces.reports.empty());
}

}  // namespace

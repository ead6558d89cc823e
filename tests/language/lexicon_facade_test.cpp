#include "language/lexicon_facade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core-afst/serialization.h"
#include "foundation/exception.h"
#include "foundation/unicode.h"
#include "lookup/word_lookup.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/lookup_networks.h"
#include "tests/support/temp_dir.h"

namespace {

using tir::core::LexiconFacade;
using tir::testing::LexiconEntry;
using Pairs = std::vector<std::pair<int, std::string>>;
using Texts = std::vector<std::string>;
using Attributes = std::vector<std::pair<std::string, std::string>>;

std::shared_ptr<fst::StdVectorFst> city_network() {
  return tir::testing::domain_lexicon_network({{"new york", "City"},
                                               {"new york city", "City@size=big"},
                                               {"new yo", "Cut"},
                                               {"york", "York+City"},
                                               {"york", "Place"}});
}

Pairs walk(const LexiconFacade& facade, const std::string& text) {
  return facade.up(text.data(), text.data() + text.size());
}

// The facade's matches over `text`, with the table's answer taken as it is where there is one.
Pairs matches(const LexiconFacade& facade, const std::string& text) {
  Pairs scratch;
  const LexiconFacade::Results* found =
      facade.matches(text.data(), text.data() + text.size(), scratch);
  return found != nullptr ? *found : Pairs{};
}

// Expects `answer` (a way of the facade to walk `text`) to give the general walk's results, or
// to raise its error.
template <typename Answer>
void expect_general_walk(const LexiconFacade& facade, const std::string& text,
                         const std::string& name, Answer answer) {
  Pairs general;
  std::string general_error;
  try {
    general = facade.lookup->up(text.data(), text.data() + text.size(),
                                tir::afst::WordLookup::end_on_space{});
  } catch (const std::exception& error) {
    general_error = error.what();
  }
  try {
    EXPECT_EQ(answer(facade, text), general) << name << " [" << text << "]";
    EXPECT_EQ(general_error, "") << name << " [" << text << "]";
  } catch (const std::exception& error) {
    EXPECT_EQ(error.what(), general_error) << name << " [" << text << "]";
  }
}

TEST(LexiconFacade, InputStreamAndAttributesFromTheAttributeText) {
  struct Case {
    std::string text;
    tir::text_stream_type stream;
    Attributes attributes;
  };
  const std::vector<Case> cases = {
      {"", tir::literal_stream, {}},
      {"input=stem", tir::stem_stream, {{"input", "stem"}}},
      {"input=lemma", tir::stem_stream, {{"input", "lemma"}}},
      {"input=normalized_lemma", tir::normalized_stem_stream, {{"input", "normalized_lemma"}}},
      {"input=normalized_literal",
       tir::normalized_literal_stream,
       {{"input", "normalized_literal"}}},
      {"input=component", tir::component_stream, {{"input", "component"}}},
      {"input=head", tir::head_stream, {{"input", "head"}}},
      {"input=canonical", tir::canonical_stream, {{"input", "canonical"}}},
      // The first "input" wins; repeated keys and the text order stay.
      {"input=stem;input=head", tir::stem_stream, {{"input", "stem"}, {"input", "head"}}},
      // Items without '=' are left out; the value runs from the first '='.
      {"name=a=b;flag;input=literal", tir::literal_stream, {{"name", "a=b"}, {"input", "literal"}}},
      {"lang=en", tir::literal_stream, {{"lang", "en"}}},
  };
  for (const Case& c : cases) {
    const LexiconFacade facade(city_network(), "test", c.text);
    EXPECT_EQ(facade.input_stream, c.stream) << c.text;
    EXPECT_EQ(facade.attributes, c.attributes) << c.text;
    EXPECT_NE(facade.lookup, nullptr);
    EXPECT_NE(facade.network, nullptr);
  }
}

TEST(LexiconFacade, InputNamingNoStreamFails) {
  for (const std::string text : {"input=Stem", "input=", "input=words", "x=1;input=LITERAL"}) {
    try {
      LexiconFacade facade(city_network(), "test", text);
      ADD_FAILURE() << "no error for " << text;
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "map::at") << text;
    }
  }
}

TEST(LexiconFacade, NullNetworkIsUnreadable) {
  try {
    LexiconFacade facade(std::shared_ptr<fst::StdVectorFst>(), "test", "");
    FAIL() << "no error";
  } catch (const tir::Exception& error) {
    EXPECT_STREQ(error.what(), "Could not read data from stream.");
  }
}

TEST(LexiconFacade, WholeWordLookupGivesDistinctSortedOutputs) {
  const LexiconFacade facade(city_network(), "test", "");
  struct Case {
    std::string word;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"york", {"Place", "York+City"}},
      {"new york", {"City"}},
      {"new york city", {"City@size=big"}},
      {"new", {}},         // a prefix of entries
      {"new york c", {}},  // stops inside an entry
      {"new york  ", {}},  // more than the entry
      {"", {}},
      {"NEW YORK", {}},  // no converter: case counts
  };
  for (const Case& c : cases) EXPECT_EQ(facade.up(c.word), c.expected) << c.word;
}

TEST(LexiconFacade, RangeWalkReportsMatchesThatEndBeforeASpace) {
  const LexiconFacade facade(city_network(), "test", "");
  struct Case {
    std::string text;
    Pairs expected;
  };
  const std::vector<Case> cases = {
      // Three words each followed by one space: the two spans, in the order the walk finds them;
      // "new yo" ends inside a word and gives nothing.
      {"new york city ", {{8, "City"}, {13, "City@size=big"}}},
      {"new york", {{8, "City"}}},  // the end of the range also ends a match
      {"new yorker ", {}},
      {"york york ", {{4, "York+City"}, {4, "Place"}}},  // outputs as walked, not sorted
      {"old york ", {}},                                 // matches start only at the first byte
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(facade, c.text), c.expected) << c.text;
}

// The pass asks may_match before every walk: a refusal where the walk would find something loses
// a match. Every short text over the networks' own characters (and a few others, a two-byte one
// among them) is tried, alone and before more text, on networks that begin with plain
// characters, with a one-character entry, and with labels of other conventions at the first
// or second step, which the filter must leave to the walk, and epsilons it looks through.
TEST(LexiconFacade, StartFilterRefusesOnlyTextsWithoutMatches) {
  struct Case {
    const char* name;
    std::shared_ptr<fst::StdVectorFst> network;
    std::vector<std::string> refused;   // texts the filter must refuse
    std::vector<std::string> admitted;  // texts it must let through
  };
  const std::vector<Case> cases = {
      {"cities", city_network(), {"old york ", "nx", "x", "Y"}, {"new york ", "yo", "ne"}},
      {"one character",
       tir::testing::domain_lexicon_network({{"a", "A"}, {"ab c", "B"}, {"\xc3\xa9", "E"}}),
       {"ax", "b", "aa"},
       {"a", "a ", "ab", "\xc3\xa9 "}},
      {"any second", tir::testing::arc_network({"0 1 x", "1 2 ??", "2"}), {"y", "q?"}, {"xq"}},
      {"class second",
       tir::testing::arc_network({"0 1 k", "1 2 :alpha", "2"}),
       {"x"},
       {"kq", "k "}},
      {"epsilon first", tir::testing::arc_network({"0 1 eps", "1 2 q", "2"}), {"x"}, {"q", "q "}},
      {"any first", tir::testing::arc_network({"0 1 ??", "1 2 q", "2"}), {}, {"x", "y "}},
      // An epsilon to a final state matches the empty text before a space.
      {"empty entry", tir::testing::arc_network({"0 1 eps", "1 2 q", "1", "2"}), {}, {" x", "x"}},
  };
  const std::vector<std::string> pieces = {"",  "n", "e", "w", "y", "o", "r", "k", "a",
                                           "b", "c", "x", "q", " ", "?", "\xc3\xa9"};
  for (const Case& c : cases) {
    const LexiconFacade facade(c.network, "test", "");
    for (const std::string& text : c.refused) {
      EXPECT_FALSE(facade.may_match(text.data(), text.data() + text.size())) << c.name << text;
      EXPECT_EQ(walk(facade, text), Pairs{}) << c.name << text;
    }
    for (const std::string& text : c.admitted) {
      EXPECT_TRUE(facade.may_match(text.data(), text.data() + text.size())) << c.name << text;
    }
    for (const std::string& a : pieces) {
      for (const std::string& b : pieces) {
        for (const std::string& d : pieces) {
          for (const char* tail : {"", " york city "}) {
            const std::string text = a + b + d + tail;
            if (facade.may_match(text.data(), text.data() + text.size())) continue;
            EXPECT_EQ(walk(facade, text), Pairs{}) << c.name << " [" << text << "]";
          }
        }
      }
    }
  }
}

// Over a network of plain characters with one arc per character and state, the facade follows
// the one path itself: its results, their order, the walk's bounds (21 results, the arcs it may
// pass) and its errors must be the general walk's. Texts that lead into states of another shape,
// and networks that begin with one, are the general walk's.
TEST(LexiconFacade, OnePathWalkGivesTheGeneralWalksResults) {
  // Arc lines of a state with `count` arcs on the characters U+0100 onwards, to state 1; the
  // last one is U+0100 itself, so reaching it passes every other arc of the state first.
  const auto wide_state = [](std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = count; i-- > 0;) {
      std::string label;
      tir::string::append_utf8(label, static_cast<unsigned>(0x100 + i));
      lines.push_back("0 1 " + label + (i == 0 ? " Far" : " eps"));
    }
    lines.emplace_back("1");
    return lines;
  };
  std::string wide_text;
  tir::string::append_utf8(wide_text, 0x100u);
  // Arc lines of a start state with `count` epsilons into one dead end (final when `output` is
  // given) before the character a: each epsilon costs the walk two passes.
  const auto dead_ends = [](std::size_t count, const std::string& output) {
    std::vector<std::string> lines(count, "0 1 eps " + output);
    lines.emplace_back("0 2 a A");
    if (!output.empty()) lines.emplace_back("1");
    lines.emplace_back("2");
    return lines;
  };
  struct Case {
    const char* name;
    std::shared_ptr<fst::StdVectorFst> network;
    bool one_path;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"cities",
       tir::testing::arc_network({"0 1 n City", "1 2 e", "2 3 w", "3 4 \\s", "4 5 y", "5 6 o",
                                  "6 7 r", "7 8 k", "8", "8 9 \\s", "9 10 c Big", "10 11 i",
                                  "11 12 t", "12 13 y", "13", "0 14 y Place", "14 15 o",
                                  "15 16 r", "16 17 k", "17", "0 18 a A", "18"}),
       true,
       {"new york city ", "new york", "new yorker ", "york york ", "a", "a b", "ab", "",
        "new york cit", "yo", "\xC3\xA9", "new \xff", "a\xff", "york\xff"}},
      // Each "a " ends another match: the walk keeps the first 21.
      {"repeats",
       tir::testing::arc_network({"0 1 a A", "1 2 \\s", "2 1 a A", "1"}),
       true,
       {std::string(60, 'a'), [] {
          std::string text;
          for (int i = 0; i < 30; ++i) text += "a ";
          return text;
        }()}},
      {"wide state 10000", tir::testing::arc_network(wide_state(10000)), true, {wide_text}},
      {"wide state 10001", tir::testing::arc_network(wide_state(10001)), true, {wide_text}},
      {"two arcs on one character",
       tir::testing::arc_network({"0 1 a X", "0 2 a Y", "1", "2"}),
       false,
       {"a"}},
      // Plain at the start, not further on: a text that reaches the other states is walked
      // again by the general walk.
      {"a class later",
       tir::testing::arc_network({"0 1 a", "1 2 :alpha", "2", "0 3 b B", "3"}),
       true,
       {"ab", "a1", "a", "b ", "ba"}},
      {"an output on an epsilon",
       tir::testing::arc_network(
           {"0 1 t", "1 2 h", "2 3 e", "3 4 eps Common", "4", "0 5 a A", "5", "5 6 n", "6"}),
       true,
       {"the ", "the", "th", "a ", "an ", "x"}},
      {"epsilons", city_network(), false, {"new york "}},
      // Outputs on epsilons into dead ends, as the compiler writes entries: before the state's
      // characters they end entries on the one path; after them, or into a state that goes on,
      // they are the general walk's. A dead end need not be final.
      {"outputs before characters",
       tir::testing::arc_network({"0 1 a", "1 2 eps A", "1 3 eps A2", "1 4 eps Not", "1 5 n",
                                  "5 6 eps An", "5 7 d", "7 8 eps And", "2", "3", "6", "8"}),
       true,
       {"a", "a ", "an ", "and", "and ", "andx", "ax", "a\xff", "an\xff", "x"}},
      {"an output after the characters",
       tir::testing::arc_network({"0 1 a", "1 3 n", "1 2 eps A", "3 4 eps An", "2", "4"}),
       true,
       {"a ", "an ", "b"}},
      {"an epsilon that goes on",
       tir::testing::arc_network({"0 1 a", "1 2 eps", "2 3 b B", "3", "1 4 eps A", "4"}),
       true,
       {"a ", "ab ", "ab"}},
      // The first step reads a table of the start's ASCII characters; characters beside them
      // outside ASCII take the search.
      {"a wide start beside ASCII",
       tir::testing::arc_network([&wide_state] {
         std::vector<std::string> lines = wide_state(300);
         lines.emplace_back("0 2 b B");
         lines.emplace_back("0 3 ~ T");
         lines.emplace_back("2");
         lines.emplace_back("3");
         return lines;
       }()),
       true,
       {"b", "b ", "~", "a", wide_text, "bb"}},
      {"ASCII and wider first characters",
       tir::testing::arc_network(
           {"0 1 \xC3\xA9 E", "0 2 z Z", "2 3 \xC3\xA9", "0 4 \x7F D", "1", "3", "4"}),
       true,
       {"\xC3\xA9", "z\xC3\xA9 ", "z", "\x7F", "\xC3\xA9z", "y"}},
      {"30 results at one place", tir::testing::arc_network(dead_ends(30, "E")), true, {"a", " "}},
      {"dead ends 4999", tir::testing::arc_network(dead_ends(4999, "")), true, {"a"}},
      {"dead ends 5000", tir::testing::arc_network(dead_ends(5000, "")), true, {"a"}},
      {"an output at the start",
       tir::testing::arc_network({"0 1 eps Empty", "0 2 a A", "1", "2"}),
       true,
       {"", " a", "a", "\xff", "x "}},
  };
  for (const Case& c : cases) {
    const LexiconFacade facade(c.network, "test", "");
    EXPECT_EQ(facade.walks_one_path(), c.one_path) << c.name;
    for (const std::string& text : c.texts) expect_general_walk(facade, text, c.name, walk);
    try {
      const char* const begin = wide_text.data();
      facade.up(begin + 1, begin);
      ADD_FAILURE() << c.name << ": no error for a range that ends before it begins";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "Invalid utf-8 iterator position") << c.name;
    }
  }
}

// A lexicon answers a walk from its table of words: where the table answers alone (`answered`),
// it must give the general walk's results, in order, and find none exactly where the walk finds
// none; and every text's matches, read from the table and taken up after the first space where
// entries go on, are the general walk's. Networks with cycles or arcs on classes of characters
// have no table, and texts the table cannot judge (a first word that is empty, not followed by a
// space, outside ASCII or with a NUL) go to the walk.
TEST(LexiconFacade, WordTableGivesTheWalksResults) {
  struct Case {
    const char* name;
    std::shared_ptr<fst::StdVectorFst> network;
    bool table;
    std::vector<std::string> texts;
    std::vector<std::string> answered;  // texts the table must answer
  };
  const std::vector<Case> cases = {
      {"single words",
       tir::testing::domain_lexicon_network({{"the", "Common"},
                                             {"of", "Common"},
                                             {"of", "Frequent"},
                                             {"a", "A"},
                                             {"an", "A+Article"},
                                             {"and", "And@kind=joining"}}),
       true,
       {"the ", "the", "them ", "th ", "of x", "an", "a an", "The ", "x", "", " the", "th\xff",
        "the\xff ", std::string("of\0 ", 4), "and  ", "andy", "a", "andy ", "x ", "of of"},
       {"the ", "them ", "th ", "of x", "a an", "The ", "and  ", "andy ", "x ", "of of"}},
      // Where a word ends in two lexicons, an end marker leads to the second one's output; the
      // marker also takes its own first character.
      {"an end marker",
       tir::testing::arc_network(
           {"0 1 o", "1 2 f", "2 3 eps Common", "2 4 #end1", "4 3 eps Frequent", "3"}),
       true,
       {"of ", "o ", "off ", "of# ", "of#", "of #", "#of "},
       {"of ", "o ", "off ", "of# ", "of #", "#of "}},
      {"an output on an epsilon",
       tir::testing::arc_network(
           {"0 1 t", "1 2 h", "2 3 e", "3 4 eps Common", "4", "0 5 a A", "5", "5 6 n", "6"}),
       true,
       {"the ", "the", "th", "a ", "an ", "x", "ann", "ann ", "x y"},
       {"the ", "a ", "an ", "ann ", "x y"}},
      {"outputs before characters",
       tir::testing::arc_network({"0 1 a", "1 2 eps A", "1 3 eps A2", "1 4 eps Not", "1 5 n",
                                  "5 6 eps An", "5 7 d", "7 8 eps And", "2", "3", "6", "8"}),
       true,
       {"a", "a ", "an ", "and", "and ", "andx", "ax", "a\xff", "an\xff", "x", "andx "},
       {"a ", "an ", "and ", "andx "}},
      {"ASCII and wider first characters",
       tir::testing::arc_network(
           {"0 1 \xC3\xA9 E", "0 2 z Z", "2 3 \xC3\xA9", "0 4 \x7F D", "1", "3", "4"}),
       true,
       {"\xC3\xA9", "z\xC3\xA9 ", "z", "\x7F", "\xC3\xA9z", "y", "z ", "\x7F ", "y z"},
       {"z ", "\x7F ", "y z"}},
      {"30 results at one place",
       [] {
         std::vector<std::string> lines(30, "0 1 eps E");
         lines.emplace_back("0 2 a A");
         lines.emplace_back("1");
         lines.emplace_back("2");
         return tir::testing::arc_network(lines);
       }(),
       true,
       {"a", " ", "a ", "", "b", "b "},
       {"a ", "b "}},
      {"entries with spaces",
       city_network(),
       true,
       {"york ", "new york ", "new york city ", "new york city", "new york cityx ", "new yo ",
        "new yor ", "new  york ", "new", "new ", "new york\xff", "new \xff", "york new york ",
        "newyork ", "new york new york ", "new york \xff"},
       {"york ", "york new york ", "newyork "}},
      {"one-word and multi-word entries sharing a prefix",
       tir::testing::domain_lexicon_network({{"new", "Word"},
                                             {"new york", "City"},
                                             {"newark", "City"},
                                             {"new", "Other"},
                                             {"ne w", "Split"},
                                             {"york", "York"}}),
       true,
       {"new ", "new york ", "ne w ", "ne wx ", "newark ", "ne ", "new newark ", "new yorker ",
        "newar ", "york york "},
       {"newark ", "newar ", "york york "}},
      // Epsilons before and after the space, with outputs on both sides, and an entry that ends
      // with the space itself: it counts only before another space or the end.
      {"epsilons around the space",
       tir::testing::arc_network({"0 1 a A", "1 2 eps", "2 3 \\s", "3 4 eps E", "4 5 b B", "5",
                                  "1 6 eps A1", "6", "2 7 \\s S", "7", "7 8 c C", "8", "3 9 c",
                                  "9 10 eps C2", "10"}),
       true,
       {"a ", "a  ", "a  b", "a b ", "a b", "a c ", "a c", "a x ", "a cc ", "ab ", "a b\xff",
        "a \xff"},
       {"ab "}},
      // The results fill after the space: the walk stops at the first that finds them full,
      // whether the table's word gave it or the walk after the space.
      {"results full after the space",
       [] {
         std::vector<std::string> lines = {"0 1 a A", "1", "1 2 \\s"};
         for (int i = 0; i < 15; ++i) lines.emplace_back("2 3 eps E");
         lines.emplace_back("3");
         lines.emplace_back("1 4 \\s S");
         lines.emplace_back("4");
         for (int i = 0; i < 10; ++i) lines.emplace_back("1 5 eps W");
         lines.emplace_back("5");
         return tir::testing::arc_network(lines);
       }(),
       true,
       {"a ", "a b", "a  ", "a b ", "b a "},
       {"b a "}},
      // The passes the walk after the space spends count against the walk's bound with those of
      // the first word: a text after the space that costs many passes stops the walk before the
      // word's last result.
      {"passes spent after the space",
       [] {
         std::vector<std::string> lines = {"0 1 a", "1 2 \\s"};
         for (int i = 0; i < 6000; ++i) lines.emplace_back("2 3 b");
         lines.emplace_back("1 4 eps A2");
         lines.emplace_back("4");
         lines.emplace_back("2 5 c C");
         lines.emplace_back("5");
         return tir::testing::arc_network(lines);
       }(),
       true,
       {"a b ", "a c ", "a ", "a c", "a bb ", "a x "},
       {}},
      // Two states entered after the space, each walked on from the table: the passes of the
      // first walk count against the second, so that the two together stop the walk before the
      // word's last result, as one walk of the whole text does.
      {"passes of one walk after the space carried into the next",
       [] {
         std::vector<std::string> lines = {"0 1 a", "1 2 \\s"};
         for (int i = 0; i < 3000; ++i) lines.emplace_back("2 3 b");
         lines.emplace_back("1 4 \\s");
         for (int i = 0; i < 3000; ++i) lines.emplace_back("4 5 b B");
         lines.emplace_back("5");
         lines.emplace_back("1 6 eps A2");
         lines.emplace_back("6");
         return tir::testing::arc_network(lines);
       }(),
       true,
       {"a b ", "a bb ", "a c ", "a "},
       {}},
      {"a cycle", tir::testing::arc_network({"0 1 a A", "1 0 b", "1"}), false, {"a ", "aba "}, {}},
      {"a class later",
       tir::testing::arc_network({"0 1 a", "1 2 :alpha", "2", "0 3 b B", "3"}),
       false,
       {"ab ", "b "},
       {}},
  };
  for (const Case& c : cases) {
    const LexiconFacade facade(c.network, "test", "");
    EXPECT_EQ(facade.has_word_table(), c.table) << c.name;
    for (const std::string& text : c.texts) {
      expect_general_walk(facade, text, c.name, matches);
      const LexiconFacade::Results* answer = nullptr;
      const bool answered = facade.word_answer(text.data(), text.data() + text.size(), answer);
      const bool expected =
          std::find(c.answered.begin(), c.answered.end(), text) != c.answered.end();
      EXPECT_EQ(answered, expected) << c.name << " [" << text << "]";
      if (!answered) continue;
      const auto table = [answer](const LexiconFacade&, const std::string&) {
        return answer != nullptr ? *answer : Pairs{};
      };
      expect_general_walk(facade, text, c.name, table);
      if (answer != nullptr) {
        EXPECT_FALSE(answer->empty()) << c.name << " [" << text << "]";
      }
    }
  }
}

// Over every text of up to three words drawn from a lexicon's own words and a stranger, the
// matches read through the table are the walk's, for lexicons whose entries share first words,
// prefixes and ends, as written and as the builder minimises them.
TEST(LexiconFacade, WordTableAgreesWithTheWalkOverWordSequences) {
  const std::vector<std::string> lines = {
      "new:[Word]",      "new york:[City]",     "new york city:[Big]", "newark:[City]",
      "york:[Place]",    "york new:[Turn]",     "ne w:[Split]",        "new yo:[Cut]",
      "san jose:[City]", "san jose del:[Cape]", "jose:[Name]",         "saint new york:[Far]"};
  const std::vector<std::string> words = {"new", "york", "city", "newark", "ne",    "w",
                                          "yo",  "san",  "jose", "del",    "saint", "x"};
  std::vector<std::string> texts;
  for (const std::string& a : words) {
    texts.push_back(a + " ");
    for (const std::string& b : words) {
      texts.push_back(a + " " + b);
      texts.push_back(a + " " + b + " ");
      for (const std::string& c : words) texts.push_back(a + " " + b + " " + c + " ");
    }
  }
  for (const bool optimise : {false, true}) {
    const std::string name = optimise ? "minimised" : "as written";
    const LexiconFacade facade(tir::testing::lexicon_network(lines, optimise), "test", "");
    ASSERT_TRUE(facade.has_word_table()) << name;
    for (const std::string& text : texts) expect_general_walk(facade, text, name, matches);
  }
}

// A large list of names has far more words than its minimal network has states and arcs, and
// its words share one answer: the table keeps that answer once, so such a list still gets its
// table within the bounds, and answers as the walk does. Here 10,000 words of four letters a to
// j, each an entry with the output on an epsilon at its end, as the compiler writes entries.
TEST(LexiconFacade, ManyWordsOfOneAnswerOverASmallNetworkGetTheWordTable) {
  std::vector<std::string> lines;
  for (int layer = 0; layer < 4; ++layer) {
    for (char letter = 'a'; letter <= 'j'; ++letter) {
      lines.push_back(std::to_string(layer) + " " + std::to_string(layer + 1) + " " + letter +
                      " eps");
    }
  }
  lines.emplace_back("4 5 eps Place");
  lines.emplace_back("5");
  const LexiconFacade facade(tir::testing::arc_network(lines), "test", "");
  ASSERT_TRUE(facade.has_word_table());
  for (const std::string text :
       {"abcd ", "jjjj ", "abcd efgh ", "abc ", "abcde ", "abck ", "aaaa", "a b c d "}) {
    expect_general_walk(facade, text, "four letters", matches);
  }
  EXPECT_EQ(matches(facade, "ghij x"), (Pairs{{4, "Place"}}));
}

// Every word of four letters from the first `letters` of the alphabet, each an entry with the
// output on an epsilon at its end: over one state per letter place (layered), or over a tree
// of states with one path per word, as a network written without minimising has them.
std::vector<std::string> four_letter_words(int letters, bool layered) {
  std::vector<std::string> lines;
  int first = 0;  // the first state of the current depth
  int width = 1;  // states at the current depth
  for (int depth = 0; depth < 4; ++depth) {
    const int next = first + width;
    for (int from = 0; from < width; ++from) {
      for (int letter = 0; letter < letters; ++letter) {
        const int to = layered ? next : next + from * letters + letter;
        lines.push_back(std::to_string(first + from) + " " + std::to_string(to) + " " +
                        static_cast<char>('a' + letter) + " eps");
      }
    }
    first = next;
    width = layered ? 1 : width * letters;
  }
  const int final_state = first + width;
  for (int from = 0; from < width; ++from) {
    lines.push_back(std::to_string(first + from) + " " + std::to_string(final_state) +
                    " eps Place");
  }
  lines.push_back(std::to_string(final_state));
  return lines;
}

// A table past a mebibyte of slots is fronted by a filter of its words: every word of the
// table still gets its answer, and words it lacks (one letter off, a letter short or over, two
// words) answer as the walk does, with or without the filter.
TEST(LexiconFacade, TheFilterOfALargeTableRefusesOnlyWordsTheTableLacks) {
  struct Case {
    const char* name;
    int letters;
    bool layered;
    bool filter;
  };
  const std::vector<Case> cases = {{"10,000 words over four states", 10, true, false},
                                   {"38,416 words over a tree", 14, false, true}};
  for (const Case& c : cases) {
    const LexiconFacade facade(tir::testing::arc_network(four_letter_words(c.letters, c.layered)),
                               "test", "");
    ASSERT_TRUE(facade.has_word_table()) << c.name;
    EXPECT_EQ(facade.has_word_filter(), c.filter) << c.name;
    const char last = static_cast<char>('a' + c.letters - 1);
    const char beyond = static_cast<char>(last + 1);
    std::string word = "aaaa";
    for (int n = 0;; ++n) {
      ASSERT_EQ(matches(facade, word + " x"), (Pairs{{4, "Place"}})) << c.name << " " << word;
      if (n % 97 == 0) {
        for (const std::string& other :
             {word.substr(1) + beyond + " ", beyond + word.substr(1) + " ", word.substr(1) + " ",
              word + "a ", word.substr(0, 2) + " " + word.substr(2) + " "}) {
          expect_general_walk(facade, other, c.name, matches);
        }
      }
      // The next word, as a number written in the letters from its last one.
      int place = 3;
      while (place >= 0 && word[static_cast<std::size_t>(place)] == last) {
        word[static_cast<std::size_t>(place--)] = 'a';
      }
      if (place < 0) break;
      ++word[static_cast<std::size_t>(place)];
    }
  }
}

// A list of many first and second letters, as names of several languages are: each walk of the
// load passes about a hundred arcs before the ones it takes, far more than the network has
// states and arcs per word, and the list still gets its table. Here 93 x 93 two-letter starts
// (every printable character but the blank and the backslash), each followed by one of 24
// letters into a shared end: 207,576 words.
TEST(LexiconFacade, AListOfManyFirstLettersGetsItsTable) {
  std::vector<char> starts;
  for (char c = '!'; c <= '~'; ++c) {
    if (c != '\\') starts.push_back(c);
  }
  const int fan = static_cast<int>(starts.size());
  constexpr int lasts = 24;
  const int second = 1 + fan;            // the first state of the second level
  const int third = second + fan * fan;  // the first state of the third level
  const int end = third;                 // after the last letter, shared
  const int final_state = end + 1;
  std::vector<std::string> lines;
  for (int a = 0; a < fan; ++a) {
    lines.push_back("0 " + std::to_string(1 + a) + " " + starts[static_cast<std::size_t>(a)] +
                    " eps");
    for (int b = 0; b < fan; ++b) {
      const int state = second + a * fan + b;
      lines.push_back(std::to_string(1 + a) + " " + std::to_string(state) + " " +
                      starts[static_cast<std::size_t>(b)] + " eps");
      for (int c = 0; c < lasts; ++c) {
        lines.push_back(std::to_string(state) + " " + std::to_string(end) + " " +
                        static_cast<char>('a' + c) + " eps");
      }
    }
  }
  lines.push_back(std::to_string(end) + " " + std::to_string(final_state) + " eps Place");
  lines.push_back(std::to_string(final_state));
  const LexiconFacade facade(tir::testing::arc_network(lines), "test", "");
  ASSERT_TRUE(facade.has_word_table());
  for (const std::string text : {"!!a ", "~~x ", "Az{ b", "q[k ", "!!y ", "!! ", "!!aa ", "a!a "}) {
    expect_general_walk(facade, text, "many first letters", matches);
  }
  EXPECT_EQ(matches(facade, "}(m x"), (Pairs{{3, "Place"}}));
}

// The load walk that gathers the table's words is bounded in its steps, its depth and the bytes
// it keeps, in proportion to the network: a network past them gets no table, loads quickly and
// walks every text as before.
TEST(LexiconFacade, HostileNetworksGetNoWordTable) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> texts;
  };
  // Layers of states joined by two epsilons and a character each: paths without end.
  std::vector<std::string> branching;
  for (int i = 0; i < 64; ++i) {
    const std::string from = std::to_string(i);
    const std::string to = std::to_string(i + 1);
    branching.push_back(from + " " + to + " eps");
    branching.push_back(from + " " + to + " eps X");
    branching.push_back(from + " " + to + " a");
  }
  branching.emplace_back("64");
  // Words of up to 21 letters a and b, every one an entry: 2^22 words kept.
  std::vector<std::string> layered;
  for (int i = 0; i < 21; ++i) {
    const std::string from = std::to_string(i);
    const std::string to = std::to_string(i + 1);
    layered.push_back(from + " " + to + " a A");
    layered.push_back(from + " " + to + " b");
    layered.push_back(to);
  }
  const std::vector<Case> cases = {
      {"branching epsilon chains", branching, {"a ", "aa ", "aaa a ", ""}},
      {"an epsilon cycle", {"0 0 eps", "0 1 a A", "1", "1 1 eps E"}, {"a ", "a a ", "b "}},
      {"a word per path",
       layered,
       {"a ", "ab ", "aaaaaaaaaaaaaaaaaaaaa ", "bbbbbbbbbbbbbbbbbbbbbb "}},
  };
  for (const Case& c : cases) {
    const LexiconFacade facade(tir::testing::arc_network(c.lines), "test", "");
    EXPECT_FALSE(facade.has_word_table()) << c.name;
    for (const std::string& text : c.texts) expect_general_walk(facade, text, c.name, matches);
  }
}

TEST(LexiconFacade, FromADatabaseRow) {
  tir::testing::TempDir dir;
  const auto path = dir.path() / "cities.dom";
  tir::testing::write_domain_file(
      path, {{"entities_stem", "input=stem;lang=en", {{"paris", "City"}, {"rome", "City"}}}});
  auto db = tir::afst::serialization::open_file(path);

  const LexiconFacade facade(db, "entities_stem");
  EXPECT_EQ(facade.input_stream, tir::stem_stream);
  EXPECT_EQ(facade.attributes, (Attributes{{"input", "stem"}, {"lang", "en"}}));
  EXPECT_EQ(facade.up("rome"), Texts{"City"});
  EXPECT_EQ(walk(facade, "paris rome "), (Pairs{{5, "City"}}));
}

TEST(LexiconFacade, UnreadableRowsFail) {
  tir::testing::TempDir dir;
  const auto path = dir.path() / "broken.dom";
  tir::testing::write_domain_file(path, {{"entities_literal", "", {{"a", "A"}}}});
  auto db = tir::afst::serialization::open_file(path);
  const std::string garbage = "not a network";
  tir::afst::serialization::store_binary_data(db.get(), "entities_stem", "input=stem",
                                              garbage.data(), garbage.size());
  tir::afst::serialization::store_binary_data(db.get(), "entities_head", "input=head", "", 0);

  for (const std::string row : {"entities_missing", "entities_stem", "entities_head"}) {
    try {
      LexiconFacade facade(db, row);
      ADD_FAILURE() << "no error for " << row;
    } catch (const tir::Exception& error) {
      EXPECT_STREQ(error.what(), "Could not read data from stream.") << row;
    }
  }
  try {
    LexiconFacade facade(std::shared_ptr<sqlite3>(), "entities_literal");
    FAIL() << "no error without a database";
  } catch (const tir::Exception& error) {
    EXPECT_STREQ(error.what(), "Could not read data from stream.");
  }
}

TEST(EncoderFacade, NetworkOfTheRowOrNull) {
  tir::testing::TempDir dir;
  const auto path = dir.path() / "encoder.dom";
  tir::testing::write_domain_file(path, {{"token_encoder", "", {{"ab", "X"}}}});
  auto db = tir::afst::serialization::open_file(path);

  const tir::EncoderFacade encoder(db, "token_encoder");
  ASSERT_NE(encoder.network, nullptr);
  EXPECT_EQ(encoder.network->NumStates(),
            tir::testing::domain_lexicon_network({{"ab", "X"}})->NumStates());
  EXPECT_EQ(tir::EncoderFacade(db, "missing").network, nullptr);
  EXPECT_EQ(tir::EncoderFacade(std::shared_ptr<sqlite3>(), "token_encoder").network, nullptr);
}

// Domain lexicons are shared by every document of the domain: both lookups keep their walks in
// the call, so threads may use one facade at the same time.
TEST(LexiconFacade, OneFacadeServesSeveralThreads) {
  const LexiconFacade facade(city_network(), "test", "");
  const std::string text = "new york city ";
  constexpr int thread_count = 8;
  std::vector<int> failures(thread_count, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        if ((i + t) % 2 == 0) {
          if (facade.up("york") != Texts{"Place", "York+City"}) ++failures[t];
          if (facade.up("new york") != Texts{"City"}) ++failures[t];
        } else if (walk(facade, text) != Pairs{{8, "City"}, {13, "City@size=big"}}) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(thread_count, 0));
}

}  // namespace

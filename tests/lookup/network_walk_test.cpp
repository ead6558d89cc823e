// The label conventions of both walk families side by side, their collectors and their limits.
// The whole-word family runs through WordLookup::up(word); the symbol-table family through an
// ArcMatcher that may end a result anywhere. The walks over the network's index (walk_word and
// the text walk of WordLookup) are held to the plain template walks they replace: the same
// results in the same order, the same passes, on the cases below and on random networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <utf8/checked.h>

#include "lookup/indexed_walk.h"
#include "lookup/word_lookup.h"
#include "tests/support/lookup_networks.h"

namespace {

using tir::afst::AFst;
using tir::afst::WordLookup;
using Texts = std::vector<std::string>;
using Pairs = std::vector<std::pair<int, std::string>>;
using Lines = std::vector<std::string>;

// Looks the word up as written: no converter is passed, so a case mismatch between word and label
// stays a mismatch. Readings come back sorted and without duplicates, which is why the rows below
// list "a" before "b" even when the arc with output b comes first.
Texts whole_word(const std::shared_ptr<AFst>& network, const std::string& word) {
  WordLookup lookup(network, nullptr);
  return lookup.up(word);
}

// Symbol-table walk with results allowed at every position.
Pairs anywhere(const AFst& network, const std::string& text, long* passes = nullptr) {
  using Iterator = utf8::iterator<const char*>;
  using Collector = tir::afst::EndOffsetResultCollector<Pairs>;
  // Each pair is the byte offset where a result ended and its output, so the two-byte é gives {2,
  // "X"}. The collector writes into this vector, which therefore has to be declared before it and
  // is complete only once match() has returned.
  Pairs results;
  Collector collector(results);
  tir::afst::BaseMatcher<tir::afst::ArcMatcher<fst::StdArc, Iterator, std::string,
                                               tir::afst::AlwasyTrueEndPolicy, Collector>>
      matcher(*network.network, collector);
  // utf8::iterator checks against the range given with each position. Both iterators get the same
  // begin and end, so a sequence cut short at the end of the text raises an exception instead of
  // reading on.
  const char* begin = text.data();
  const char* end = begin + text.size();
  const long spent = matcher.match(Iterator(begin, begin, end), Iterator(end, begin, end));
  if (passes != nullptr) *passes = spent;
  return results;
}

// One network and input with the results of both families. A network line with four fields is an
// arc (source, target, input label, output label), and a line with a single number makes that
// state final: {"0 1 a X", "1"} reads "a" from state 0 into final state 1 and writes X.
struct LabelCase {
  const char* what;
  Lines network;
  std::string input;
  Texts whole_word;  // AFSTArcMatcher through WordLookup::up
  Pairs anywhere;    // ArcMatcher with every position allowed to end a result
};

// Rows where the two result columns differ pin the conventions that must not be merged. For input
// "ab" over two arcs with output "in", the whole-word walk copies the characters and gives "ab",
// while this ArcMatcher writes the output label itself and gives "inin". The offsets also show
// that ArcMatcher reports results before the end of the input, which the whole-word walk never
// does in these rows.
TEST(WalkLabels, BothFamilies) {
  const std::vector<LabelCase> cases = {
      {"empty input: epsilon arcs and markers into non-final states",
       {"0 1 eps x", "1", "0 2 #mark y", "2 3 eps z", "3"},
       "",
       {"x", "yz"},
       {{0, "x"}, {0, "yz"}}},
      {"a final start state alone yields nothing", {"0"}, "", {}, {}},
      {"a literal consumes by its first code point", {"0 1 abc X", "1"}, "a", {"X"}, {{1, "X"}}},
      {"literal longer than 5 bytes", {"0 1 abcdef X", "1"}, "a", {"X"}, {}},
      {"multi-byte literal", {"0 1 \xC3\xA9t\xC3\xA9 X", "1"}, "\xC3\xA9", {"X"}, {{2, "X"}}},
      {"?? takes a character", {"0 1 ?? X", "1"}, "q", {"X"}, {{1, "X"}}},
      {"?? never takes a blank", {"0 1 ?? X", "1"}, " ", {}, {}},
      {"a blank is taken by a blank label", {"0 1 \\s X", "1"}, " ", {"X"}, {{1, "X"}}},
      {"named class", {"0 1 :upper: U", "1"}, "Q", {"U"}, {{1, "U"}}},
      {"named class refuses", {"0 1 :upper: U", "1"}, "q", {}, {}},
      {"listed class", {"0 1 :#a-c#: L", "1"}, "b", {"L"}, {{1, "L"}}},
      {"a colon is the first code point of every class label",
       {"0 1 :upper: U", "1"},
       ":",
       {"U"},
       {}},
      {"a 4-byte #end is an ordinary label", {"0 1 #end E", "1"}, "#", {"E"}, {{1, "E"}}},
      {"a 4-byte #end consumes nothing", {"0 1 #end E", "1"}, "", {}, {}},
      {"#end marker into a final state ends a result",
       {"0 1 #end_x E", "1"},
       "",
       {"E"},
       {{0, "E"}}},
      {"other markers into a final state end nothing", {"0 1 #mark E", "1"}, "", {}, {}},
      {"a marker meets '#': literal in the whole-word walk, marker when longer than 5 bytes",
       {"0 1 #end_x E", "1"},
       "#",
       {"E"},
       {{0, "E"}}},
      {"a 5-byte marker meets '#': literal in both", {"0 1 #end_ E", "1"}, "#", {"E"}, {{1, "E"}}},
      {"after a #end result only the whole-word walk goes on",
       {"0 1 #end_x A", "1", "1 2 eps B", "2"},
       "",
       {"A", "AB"},
       {{0, "A"}}},
      {"EPS output is text, eps is nothing",
       {"0 1 a EPS", "1 2 b eps", "2"},
       "ab",
       {"EPS"},
       {{2, "EPS"}}},
      {"in copies the input character", {"0 1 a in", "1 2 b in", "2"}, "ab", {"ab"}, {{2, "inin"}}},
      {"input gives the whole input",
       {"0 1 ?? input", "1 2 ?? eps", "2"},
       "xy",
       {"xy"},
       {{2, "input"}}},
      {"other stack outputs move the copy cursor",
       {"0 1 a X", "1 2 b in", "2"},
       "ab",
       {"Xb"},
       {{2, "Xin"}}},
      {"input is ignored once text came before",
       {"0 1 a X", "1 2 b input", "2"},
       "ab",
       {"X"},
       {{2, "Xinput"}}},
      {"a label without text is never taken",
       {"0 1 <none> X", "0 1 eps Y", "1"},
       "",
       {"Y"},
       {{0, "Y"}}},
      {"a path passing a final state yields a result there and goes on",
       {"0 1 a X", "1", "1 2 eps Y", "2", "2 3 b Z", "3"},
       "ab",
       {"XYZ"},
       {{1, "X"}, {1, "XY"}, {2, "XYZ"}}},
      {"after the end of the input nothing is consumed",
       {"0 1 a X", "1", "1 2 a Y", "2"},
       "a",
       {"X"},
       {{1, "X"}}},
      {"duplicates: once and sorted, or in the order found",
       {"0 1 a b", "1", "0 2 a a", "2", "0 3 a b", "3"},
       "a",
       {"a", "b"},
       {{1, "b"}, {1, "a"}, {1, "b"}}},
      {"a network without a start state", {}, "a", {}, {}},
  };
  for (const auto& c : cases) {
    // A default StdVectorFst has no states and so no start state; the row with an empty line list
    // wraps one directly. Both walks must give an empty result for it rather than an error.
    auto network = c.network.empty() ? tir::testing::wrap(std::make_shared<fst::StdVectorFst>())
                                     : tir::testing::arc_afst(c.network);
    EXPECT_EQ(whole_word(network, c.input), c.whole_word) << c.what;
    EXPECT_EQ(anywhere(*network, c.input), c.anywhere) << c.what;
  }
}

// The arc with the unknown id stands ahead of a usable arc for 'a'. The whole-word walk raises as
// soon as it meets that label, although Y could still be found; the symbol-table walk passes over
// the arc and goes on to Y.
TEST(WalkLabels, LabelIdBeyondTheTables) {
  const auto network = tir::testing::arc_afst({"0 1 <id=999> X", "1", "0 1 a Y"});
  EXPECT_THROW(whole_word(network, "a"), std::out_of_range);
  EXPECT_EQ(anywhere(*network, "a"), (Pairs{{1, "Y"}}));
}

// Text is not validated up front: an error appears only when an arc makes the walk decode the bad
// byte. Checking the whole input first would change the result for a network without arcs, which
// is expected to be empty.
TEST(WalkLabels, MalformedUtf8IsRaisedWhenReached) {
  const auto walked = tir::testing::arc_afst({"0 1 a X", "1"});
  EXPECT_THROW(whole_word(walked, "\xFF"), utf8::invalid_utf8);
  EXPECT_THROW(anywhere(*walked, "\xFF"), utf8::invalid_utf8);
  // Nothing is tried at the bad byte: no error, no result.
  const auto no_arcs = tir::testing::arc_afst({"1"});
  EXPECT_EQ(whole_word(no_arcs, "\xFF"), Texts{});
  // Here the input is well formed and the label is not: \xC3 opens a two-byte sequence that has no
  // second byte. The expectation names the base exception, since a sequence cut short and an
  // invalid one raise different types.
  const auto bad_label = tir::testing::arc_afst({"0 1 \xC3 X", "1"});
  EXPECT_THROW(whole_word(bad_label, "a"), utf8::exception);
}

// A chain of `length` epsilon arcs followed by 'a' into a final state.
std::shared_ptr<AFst> epsilon_chain(int length) {
  // States run from 0 to length + 1, the last being final. A length of 2 gives "0 1 eps eps", "1 2
  // eps eps", "2 3 a X" and "3", so the only result lies behind exactly `length` arcs that consume
  // nothing.
  Lines lines;
  for (int i = 0; i < length; ++i) {
    lines.push_back(std::to_string(i) + " " + std::to_string(i + 1) + " eps eps");
  }
  lines.push_back(std::to_string(length) + " " + std::to_string(length + 1) + " a X");
  lines.push_back(std::to_string(length + 1));
  return tir::testing::arc_afst(lines);
}

TEST(WalkLimits, ArcMatcherStopsAfterTenThousandPasses) {
  long passes = 0;
  // The result arc is tried on pass length + 1.
  EXPECT_EQ(anywhere(*epsilon_chain(9999), "a", &passes), (Pairs{{1, "X"}}));
  // One more epsilon arc moves the result arc to pass 10001. The walk then ends quietly with no
  // result, and the returned count equals the limit, which is how a caller can tell that it was
  // cut off.
  EXPECT_EQ(anywhere(*epsilon_chain(10000), "a", &passes), Pairs{});
  EXPECT_EQ(passes, tir::afst::kArcMatcherMaxPasses);
}

// Thirty parallel arcs all match 'a', so there are thirty results at offset 1. The first
// twenty-one in arc order, r0 to r20, are kept and the later ones are dropped without an error.
TEST(WalkLimits, EndOffsetCollectorKeepsTwentyOne) {
  Lines lines = {"1"};
  for (int i = 0; i < 30; ++i) lines.push_back("0 1 a r" + std::to_string(i));
  Pairs expected;
  for (int i = 0; i < 21; ++i) expected.emplace_back(1, "r" + std::to_string(i));
  EXPECT_EQ(anywhere(*tir::testing::arc_afst(lines), "a"), expected);
}

// Finds the exact edge of the depth bound. The start entry takes one place, which leaves
// kAfstMaxDepth - 1 for the chain; a chain one arc longer loses its result without raising
// anything.
TEST(WalkLimits, WholeWordWalkBoundsItsDepth) {
  // The start entry and the chain's entries share the depth bound.
  const auto reachable = static_cast<int>(tir::afst::kAfstMaxDepth) - 1;
  EXPECT_EQ(whole_word(epsilon_chain(reachable), "a"), Texts{"X"});
  EXPECT_EQ(whole_word(epsilon_chain(reachable + 1), "a"), Texts{});
}

// Epsilon and marker arcs consume nothing, so a cycle of them could be followed forever. The
// limits have to stop the walk and still leave the result beyond the loop reachable where there is
// one.
TEST(WalkLimits, EpsilonCyclesEndTheWalk) {
  struct Case {
    const char* what;
    Lines network;
    Texts whole_word;
  };
  const std::vector<Case> cases = {
      {"one epsilon loop", {"0 0 eps eps", "0 1 a X", "1"}, {"X"}},
      {"two epsilon loops", {"0 0 eps eps", "0 0 EPS eps", "0 1 a X", "1"}, {"X"}},
      {"a marker cycle", {"0 1 #mark m", "1 0 #mark m", "0 2 a X", "2"}, {"X"}},
      {"a cycle that never reaches a result", {"0 1 eps p", "1 0 EPS q", "1 2 eps r"}, {}},
  };
  for (const auto& c : cases) {
    const auto network = tir::testing::arc_afst(c.network);
    tir::afst::DefaultResultCollector collector;
    const std::string word = "a";
    // walk_word is called directly because the test needs the pass count, which whole_word() does
    // not return. The count may exceed the pass limit, but by no more than the depth bound.
    const long spent =
        tir::afst::walk_word(*network, word.data(), word.data() + word.size(), collector);
    EXPECT_LE(spent, tir::afst::kAfstMaxPasses + static_cast<long>(tir::afst::kAfstMaxDepth))
        << c.what;
    // Outputs of non-consuming loops pile up in front of X; only the tail is fixed.
    Texts tails;
    // Going twice through the marker cycle's two arcs writes "mm" before X, and cutting at X
    // leaves the same tail for any number of rounds. A result without X would make substr() throw,
    // so the row that reaches no result relies on the collector being empty.
    for (const auto& text : collector.take()) tails.push_back(text.substr(text.find('X')));
    // std::unique removes only neighbouring duplicates, which is enough here: the tails expected
    // of a row are all the same "X".
    tails.erase(std::unique(tails.begin(), tails.end()), tails.end());
    EXPECT_EQ(tails, c.whole_word) << c.what;
    // The symbol-table walk may spend its passes inside the loop; it only has to end.
    EXPECT_LE(anywhere(*network, word).size(), tir::afst::kEndOffsetMaxResults) << c.what;
  }
}

}  // namespace

namespace {

// The plain template walks, as the reference for the walks over the index.
struct Reference {
  Texts words;  // whole-word results in the order found, duplicates kept
  // The counts are compared along with the results. A walk over the index must therefore report
  // the work of the plain walk, including arcs that the index lets it skip.
  long word_work = 0;
  Pairs text;  // text walk results (end at the end or before a space)
  long text_passes = 0;
};

Reference reference_walks(const AFst& network, const std::string& input) {
  Reference out;
  const char* begin = input.data();
  const char* end = begin + input.size();
  // The unsorted collector keeps order and duplicates. A sorting one would hide an index that
  // returns the right readings in the wrong order.
  tir::afst::ResultCollectorUnsorted words;
  tir::afst::AFstWordMatcher<tir::afst::ResultCollectorUnsorted> word_matcher(network, words);
  out.word_work = word_matcher.match(begin, end);
  out.words = words.results;
  using Iterator = utf8::iterator<const char*>;
  using Collector = tir::afst::EndOffsetResultCollector<Pairs>;
  Collector collector(out.text);
  // Differs from the matcher in anywhere() in two ways: SpaceEndPolicy restricts where a result
  // may end, and the label conventions come from AFstSymbolTraits, built from the AFst.
  tir::afst::BaseMatcher<
      tir::afst::ArcMatcher<fst::StdArc, Iterator, std::string, tir::afst::SpaceEndPolicy,
                            Collector, tir::afst::AFstSymbolTraits>>
      text_matcher(*network.network, tir::afst::AFstSymbolTraits(network), collector);
  out.text_passes = text_matcher.match(Iterator(begin, begin, end), Iterator(end, begin, end));
  return out;
}

// Runs the word walk before the text walk, as reference_walks() does. If the first raises, the
// second is not run on either side, so the two outcomes stay comparable.
Reference indexed_walks(const AFst& network, const std::string& input) {
  Reference out;
  const char* begin = input.data();
  const char* end = begin + input.size();
  tir::afst::ResultCollectorUnsorted words;
  out.word_work = tir::afst::walk_word(network, begin, end, words);
  out.words = words.results;
  out.text_passes = tir::afst::walk_text(network, begin, end, out.text);
  return out;
}

// Both walks of `input`, or the type of what they raised.
template <class Walk>
std::string outcome(Walk walk, const AFst& network, const std::string& input) {
  // An exception becomes part of the compared text, so two walks that fail in the same way count
  // as equal. The utf8 and out_of_range handlers must stand before the one for std::exception,
  // their base, which would otherwise catch both.
  try {
    const Reference r = walk(network, input);
    // Long result lists (epsilon loops) are cut short in the text; their count is kept.
    auto cut = [](const std::string& item) { return item.substr(0, 40); };
    std::string text =
        "work " + std::to_string(r.word_work) + " words " + std::to_string(r.words.size()) + " [";
    // Only the first 25 words are written out, each cut to 40 bytes. Beyond that, two walks are
    // told apart by the number of words and the work count alone.
    for (std::size_t i = 0; i < r.words.size() && i < 25; ++i) text += cut(r.words[i]) + "|";
    text += "] passes " + std::to_string(r.text_passes) + " [";
    for (const auto& [length, output] : r.text)
      text += std::to_string(length) + ":" + cut(output) + "|";
    return text + "]";
  } catch (const utf8::exception&) {
    return "utf8 error";
  } catch (const std::out_of_range&) {
    return "out of range";
  } catch (const std::exception& error) {
    return std::string("error ") + error.what();
  }
}

// A single string comparison covers results, order, duplicates, counts and kind of error. `what`
// and the input only label a failure.
void expect_same_walks(const AFst& network, const std::string& input, const std::string& what) {
  EXPECT_EQ(outcome(indexed_walks, network, input), outcome(reference_walks, network, input))
      << what << " on [" << input << "]";
}

TEST(IndexedWalks, MatchThePlainWalksOnTheLabelCases) {
  // There is no field for expected results: the plain walks supply them, so a row is just a
  // network and the inputs to try on it.
  struct Case {
    const char* what;
    Lines network;
    std::vector<std::string> inputs;
  };
  const std::vector<Case> cases = {
      {"every convention at the start state",
       {"0 1 a A", "0 2 ?? Q", "0 3 :upper: U", "0 4 eps E", "0 5 #end_1 M", "0 6 #mark K",
        "0 7 abcdef L", "0 8 <none> N", "0 9 \\s S", "0 1 a B", "1", "2", "3", "4", "5", "7", "9",
        "6 5 b in", "8 9 a X"},
       {"", "a", "A", "?", ":", "#", " ", "a ", "ab", "\xC3\xA9", "b", "a b"}},
      {"literals of one character kept in the network's order around special arcs",
       {"0 1 b 1", "0 1 ?? 2", "0 1 b 3", "0 1 eps 4", "0 1 b 5", "1", "1 1 b in"},
       {"b", "bb", "c", "", "b b"}},
      {"outputs in, input, EPS and eps",
       {"0 1 a in", "1 2 b input", "2 3 c EPS", "3 4 eps eps", "4", "1 4 b x", "2"},
       {"ab", "abc", "abc ", "a"}},
      {"a label id beyond the tables, tried before and after others",
       {"0 1 a X", "0 1 <id=999> Y", "0 1 a Z", "1"},
       {"a", "", "b"}},
      {"malformed text and a malformed label",
       {"0 1 a X", "1", "1 2 \xC3 Y", "2"},
       {"a", "\xFF", "a\xFF", "aa"}},
      {"a network without arcs from a final start", {"0"}, {"", "a"}},
  };
  for (const auto& c : cases) {
    const auto network = tir::testing::arc_afst(c.network);
    for (const auto& input : c.inputs) expect_same_walks(*network, input, c.what);
  }
}

TEST(IndexedWalks, MatchThePlainWalksOnRandomNetworks) {
  const std::vector<std::string> inputs_labels = {
      "a",   "b",      "c",     "\\s",  "??",     ":upper:", ":#a-b#:",  "eps",
      "EPS", "#end_1", "#mark", "#end", "abcdef", "<none>",  "\xC3\xA9", "A"};
  const std::vector<std::string> output_labels = {"x", "y", "eps", "in", "input", "EPS"};
  const std::string alphabet[] = {"a", "b", "c", "A", " ", "#", "?", "\xC3\xA9"};
  // The fixed seed repeats the same networks from run to run with a given standard library. The
  // standard does not fix how uniform_int_distribution draws its values, so another library may
  // produce other networks.
  std::mt19937 rng(20261213);
  // Returns an index from 0 to n - 1. n must not be 0, because n - 1 would wrap around to the
  // largest std::size_t; the calls below pass at least 2.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 120; ++round) {
    const std::size_t states = 2 + pick(6);
    Lines lines;
    const std::size_t arcs = 1 + pick(states * 4);
    for (std::size_t i = 0; i < arcs; ++i) {
      // Source and target are drawn independently, so self-loops, epsilon cycles and unreachable
      // states all occur, and some walks can run into their limits.
      lines.push_back(std::to_string(pick(states)) + " " + std::to_string(pick(states)) + " " +
                      inputs_labels[pick(inputs_labels.size())] + " " +
                      output_labels[pick(output_labels.size())]);
    }
    for (std::size_t s = 0; s < states; ++s) {
      // About one state in three is final. A network may end up with no final state, in which case
      // both walks have to agree on that as well.
      if (pick(3) == 0) lines.push_back(std::to_string(s));
    }
    const auto network = tir::testing::arc_afst(lines);
    for (int word = 0; word < 6; ++word) {
      std::string input;
      const std::size_t length = pick(5);
      for (std::size_t i = 0; i < length; ++i) input += alphabet[pick(std::size(alphabet))];
      // The message carries every line of the network, so a failing round can be copied into a
      // fixed case without rerunning the generator.
      std::string what = "round " + std::to_string(round) + ":";
      for (const auto& line : lines) what += " {" + line + "}";
      expect_same_walks(*network, input, what);
    }
  }
}

TEST(IndexedWalks, CountPassesAsThePlainWalksAtTheirLimits) {
  // Arcs passed over count: a wide state whose last arc is the only one taken.
  Lines wide = {"1"};
  // An index could jump straight to the arc for 'a', but the plain walk has to step over 20000
  // arcs for 'b' first. Both must count those arcs and give up at the same point.
  for (int i = 0; i < 20000; ++i) wide.push_back("0 1 b X");
  wide.push_back("0 1 a Y");
  expect_same_walks(*tir::testing::arc_afst(wide), "a", "a state wider than the pass limit");
  expect_same_walks(*epsilon_chain(9999), "a", "an epsilon chain just inside the limit");
  expect_same_walks(*epsilon_chain(10000), "a", "an epsilon chain at the limit");
}

}  // namespace

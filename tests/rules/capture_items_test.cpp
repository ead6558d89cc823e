/*
 * Checks the two steps that turn a match into captures. make_items reads the labels along a match
 * and builds a Result of items; prune then removes results in place from a list of them. Both
 * tests use one sentence and a short notation: 1:a-c is capture 1 from a up to but not including
 * c, @ introduces attribute text, ! marks a shortest capture and ~ is the position after the last
 * annotation. The first test goes from labelled steps to this text, the second from text to
 * results and back.
 */
#include "rules/capture_items.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/document_builder.h"
#include "tests/support/scripted_rules.h"

namespace {

using tir::Annotation;
using tir::optimisation::Item;
using tir::optimisation::Result;
using tir::optimisation::Results;
using tir::testing::capture_begin_label;
using tir::testing::capture_end_label;

// "Sentence a b c d e /Sentence $": "/Sentence" (an end annotation) and "$" (the end of
// stream) both stand at the sentence's end offset.
class SentenceFixture : public ::testing::Test {
 protected:
  // The flag adds the Sentence concept, which brings the end annotation. named is built from the
  // sentence that builder returns, so builder has to stay declared before it.
  SentenceFixture() : named(*builder.add_sentence("a b c d e", true)) {}

  const Annotation* at(const std::string& name) const { return named(name); }

  tir::testing::DocumentBuilder builder;
  tir::testing::NamedAnnotations named;
};

// The symbols of the matcher's network, indexed by output label.
const std::vector<std::string> symbols = {"<eps>", "@key=value", "@match=\"shortest\"",
                                          "@match=shortest", "@a=1;match=\"shortest\";b=2"};

using CaptureItems = SentenceFixture;

// An item opens at a begin label and closes at the first later end label with the same id.
// Captures without an end, or whose end does not lie behind their begin, give no item. Items come
// in the order of their begin labels, so an outer capture precedes the one nested in it.
TEST_F(CaptureItems, OneItemPerCaptureThatCoversText) {
  struct Step {
    const char* at;
    unsigned label;
  };
  struct Case {
    const char* what;
    // One annotation may appear in several steps in a row, as when c carries an end label and then
    // an output label.
    std::vector<Step> path;
    std::vector<std::string> items;
  };
  constexpr unsigned B1 = capture_begin_label(1), E1 = capture_end_label(1);
  constexpr unsigned B2 = capture_begin_label(2), E2 = capture_end_label(2);
  // An output label counts as attribute text only in the step that follows an end label. In the
  // path a B1, c E1, c 1 the 1 picks symbols[1], which gives 1:a-c@@key=value: one @ from the
  // notation and one from the symbol. Labels 2 and 4 also set the shortest mark, since their
  // symbols hold match="shortest" with the quotes; label 3 lacks them and does not.
  const std::vector<Case> cases = {
      {"one capture", {{"a", B1}, {"c", E1}}, {"1:a-c"}},
      {"nested, in opening order",
       {{"a", B1}, {"b", B2}, {"c", E2}, {"d", E1}},
       {"1:a-d", "2:b-c"}},
      {"overlapping", {{"a", B1}, {"b", B2}, {"c", E1}, {"d", E2}}, {"1:a-c", "2:b-d"}},
      {"begin without end", {{"a", B1}, {"b", B2}, {"c", E2}}, {"2:b-c"}},
      {"end without begin", {{"a", E1}, {"b", B2}, {"c", E2}}, {"2:b-c"}},
      {"empty capture", {{"b", B1}, {"b", E1}, {"c", B2}, {"d", E2}}, {"2:c-d"}},
      {"end before begin", {{"c", B1}, {"b", E1}}, {}},
      {"the first later end closes", {{"a", B1}, {"b", E1}, {"d", E1}}, {"1:a-b"}},
      {"one id captured twice", {{"a", B1}, {"b", E1}, {"c", B1}, {"d", E1}}, {"1:a-b", "1:c-d"}},
      {"another id's end does not close", {{"a", B1}, {"b", E2}, {"c", E1}}, {"1:a-c"}},
      {"attribute text", {{"a", B1}, {"c", E1}, {"c", 1}}, {"1:a-c@@key=value"}},
      {"attribute of the inner capture",
       {{"a", B1}, {"b", B2}, {"c", E2}, {"c", 1}, {"d", E1}},
       {"1:a-d", "2:b-c@@key=value"}},
      {"shortest", {{"a", B1}, {"c", E1}, {"c", 2}}, {"1:a-c@@match=\"shortest\"!"}},
      {"shortest among others",
       {{"a", B1}, {"c", E1}, {"c", 4}},
       {"1:a-c@@a=1;match=\"shortest\";b=2!"}},
      {"shortest needs the quotes", {{"a", B1}, {"c", E1}, {"c", 3}}, {"1:a-c@@match=shortest"}},
      {"an output label elsewhere is no attribute", {{"a", B1}, {"a", 1}, {"c", E1}}, {"1:a-c"}},
      {"a capture label after the end is no attribute",
       {{"a", B1}, {"c", E1}, {"c", B2}, {"d", E2}},
       {"1:a-c", "2:c-d"}},
      {"a sub-kind is no capture", {{"a", 0x61000001u}, {"c", E1}}, {}},
      {"closing at the end position runs to the end", {{"d", B1}, {"~", E1}}, {"1:d-~"}},
      {"opening at the end position covers nothing", {{"~", B1}, {"~", E1}}, {}},
      {"opening on the end of stream covers nothing", {{"$", B1}, {"~", E1}}, {}},
      {"no labels", {}, {}},
  };
  tir::testing::Log log;
  tir::testing::MatchScript script;
  script.symbols = symbols;
  // make_items gets the symbol table through the matcher, so the script needs nothing but symbols.
  const tir::testing::ScriptedMatcher matcher("R", script, log);
  for (const Case& c : cases) {
    tir::matcher::Match match;
    for (const Step& step : c.path) match.emplace_back(at(step.at), step.label);
    const Result made = tir::optimisation::make_items(match, matcher);
    std::vector<std::string> described;
    for (const Item& piece : made) described.push_back(named.describe(piece));
    EXPECT_EQ(described, c.items) << c.what;
  }
}

// The table has five symbols, so label 99 after a closed capture has no text. The lookup must
// throw and not read past the end.
TEST_F(CaptureItems, AttributeLabelOutsideTheSymbolsThrows) {
  tir::testing::Log log;
  tir::testing::MatchScript script;
  script.symbols = symbols;
  const tir::testing::ScriptedMatcher matcher("R", script, log);
  const tir::matcher::Match match = {
      {at("a"), capture_begin_label(1)}, {at("b"), capture_end_label(1)}, {at("b"), 99}};
  EXPECT_THROW(tir::optimisation::make_items(match, matcher), std::out_of_range);
}

using Pruning = SentenceFixture;

// Results that start at the same annotation are weighed in pairs, an earlier one, the anchor,
// against a later one. The outcome depends on the order of the list, which is why many cases
// appear twice with their results swapped.
TEST_F(Pruning, KeepsTheResultsTheAlgorithmKeeps) {
  struct Case {
    const char* what;
    std::vector<std::string> results;
    std::vector<std::string> kept;
  };
  // Items are compared from the first on, and equal or overlapping ones pass the decision to the
  // next pair. If one contains the other, the wider wins, unless the anchor is marked shortest and
  // the later one stops earlier: 1:a-c! against 1:a-b leaves 1:a-b, but 1:a-c against 1:a-b!
  // leaves 1:a-c. Equal spans keep the later result, except that a sole end on an end annotation
  // wins. For 1:a-b, 1:a-c, 1:a-b the second removes the first, becomes the anchor and removes the
  // third.
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one result", {"1:a-c"}, {"1:a-c"}},
      {"different starts all stay", {"1:a-d", "1:b-c", "1:c-e"}, {"1:a-d", "1:b-c", "1:c-e"}},
      {"fewer items in the anchor", {"1:a-c 2:a-b", "1:a-c 2:a-b 3:b-c"}, {"1:a-c 2:a-b 3:b-c"}},
      {"fewer items in the later one", {"1:a-c 2:a-b 3:b-c", "1:a-c 2:a-b"}, {"1:a-c 2:a-b 3:b-c"}},
      // Removing the later result for its fewer items also hands the turn on: the first and
      // the third are never weighed, though their spans are equal.
      {"fewer items hand the turn on",
       {"1:a-c 2:a-b 3:b-c", "1:a-c 2:a-b", "1:a-c 2:a-b 3:b-c"},
       {"1:a-c 2:a-b 3:b-c", "1:a-c 2:a-b 3:b-c"}},
      {"different capture ids", {"1:a-c", "2:a-c"}, {"1:a-c", "2:a-c"}},
      // A different id hands the turn on: the first and the third are never weighed.
      {"different ids hand the turn on", {"1:a-c", "2:a-c", "1:a-b"}, {"1:a-c", "2:a-c", "1:a-b"}},
      {"equal spans keep the later", {"1:a-c", "1:a-c"}, {"1:a-c"}},
      {"equal spans, only the anchor ends on an end annotation",
       {"1:a-/Sentence", "1:a-$"},
       {"1:a-/Sentence"}},
      {"equal spans, only the later ends on an end annotation",
       {"1:a-$", "1:a-/Sentence"},
       {"1:a-/Sentence"}},
      {"equal spans, both end on end annotations",
       {"1:a-/Sentence", "1:a-/Sentence!"},
       {"1:a-/Sentence!"}},
      {"equal first items, the second decides", {"1:a-d 2:a-b", "1:a-d 2:a-c"}, {"1:a-d 2:a-c"}},
      {"equal spans up to the last item", {"1:a-d 2:b-c", "1:a-d 2:b-c"}, {"1:a-d 2:b-c"}},
      {"same start, the later stops later", {"1:a-b", "1:a-c"}, {"1:a-c"}},
      {"same start, the later stops later, the anchor shortest", {"1:a-b!", "1:a-c"}, {"1:a-c"}},
      {"same start, the later stops earlier", {"1:a-c", "1:a-b"}, {"1:a-c"}},
      {"same start, the later stops earlier, the anchor shortest", {"1:a-c!", "1:a-b"}, {"1:a-b"}},
      {"same start, the later stops earlier and is shortest", {"1:a-c", "1:a-b!"}, {"1:a-c"}},
      {"the first contains the next two", {"1:a-d", "1:a-b", "1:a-c"}, {"1:a-d"}},
      {"the new anchor after a removal", {"1:a-b", "1:a-c", "1:a-b"}, {"1:a-c"}},
      {"a later start is skipped, not ended", {"1:a-c", "1:b-c", "1:a-b"}, {"1:a-c", "1:b-c"}},
      {"inner capture of the anchor contains", {"1:a-e 2:a-d", "1:a-e 2:b-c"}, {"1:a-e 2:a-d"}},
      {"inner capture of the anchor contains, stopping together",
       {"1:a-e 2:a-d", "1:a-e 2:b-d"},
       {"1:a-e 2:a-d"}},
      {"inner capture of the shortest anchor contains",
       {"1:a-e 2:a-d!", "1:a-e 2:b-c"},
       {"1:a-e 2:b-c"}},
      {"inner captures overlap, the anchor first",
       {"1:a-e 2:a-c", "1:a-e 2:b-d"},
       {"1:a-e 2:a-c", "1:a-e 2:b-d"}},
      {"inner captures overlap, the later first",
       {"1:a-e 2:b-d", "1:a-e 2:a-c"},
       {"1:a-e 2:b-d", "1:a-e 2:a-c"}},
      {"inner capture of the later contains", {"1:a-e 2:b-c", "1:a-e 2:a-d"}, {"1:a-e 2:a-d"}},
      {"inner capture of the later contains, stopping together",
       {"1:a-e 2:b-d!", "1:a-e 2:a-d"},
       {"1:a-e 2:a-d"}},
      {"overlap goes on to the next item",
       {"1:a-e 2:a-c 3:d-e", "1:a-e 2:b-d 3:d-e"},
       {"1:a-e 2:b-d 3:d-e"}},
      {"an id differing after equal items",
       {"1:a-e 2:a-c", "1:a-e 3:a-c"},
       {"1:a-e 2:a-c", "1:a-e 3:a-c"}},
      // A capture that runs to the end position stops after every annotation.
      {"running to the end contains", {"1:a-~", "1:a-c"}, {"1:a-~"}},
      {"running to the end equals the end of stream", {"1:a-~", "1:a-$"}, {"1:a-$"}},
      // Results with other starts between them are weighed as if those were not there, and the
      // survivors keep their order.
      {"interleaved starts, each weighed with its own",
       {"1:a-b", "1:b-c", "1:a-c", "1:b-d"},
       {"1:a-c", "1:b-d"}},
      {"a removed anchor hands on to the next of its start",
       {"1:b-c", "1:a-b", "1:b-d", "1:c-d", "1:b-c"},
       {"1:a-b", "1:b-d", "1:c-d"}},
      {"a turn handed on skips other starts",
       {"1:a-c", "1:c-d", "2:a-c", "1:b-c", "1:a-b"},
       {"1:a-c", "1:c-d", "2:a-c", "1:b-c", "1:a-b"}},
      {"no captures stay in place", {"1:a-b", "", "1:a-c"}, {"", "1:a-c"}},
  };
  for (const Case& c : cases) {
    Results results;
    // An empty text stands for a result without items; prune must leave it in its place.
    for (const std::string& text : c.results) results.push_back(named.result(text));
    tir::optimisation::prune(results);
    std::vector<std::string> kept;
    // The survivors are read in list order, so a prune that reordered them would fail as well.
    for (const Result& r : results) kept.push_back(named.describe(r));
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

}  // namespace

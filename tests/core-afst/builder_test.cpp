// The Builder's item tree, arcs, labels and symbol tables.
#include "core-afst/builder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/fst_paths.h"

namespace {

using tir::afst::Builder;
using tir::afst::stack_item;
using tir::testing::LabelPairs;
using tir::testing::TextPairs;
using Network = fst::StdVectorFst;

// Keys are read from 0 up to the symbol count, so this suits only tables without gaps. A table
// holding keys 0, 1, 2 and 5 has four symbols: key 3 would come back as an empty text and key 5
// would not be read.
std::vector<std::string> texts_of(const fst::SymbolTable& table) {
  std::vector<std::string> texts;
  for (long key = 0; key < static_cast<long>(table.NumSymbols()); ++key) {
    texts.push_back(table.Find(key));
  }
  return texts;
}

// Texts come from the symbol tables attached to the network, so the tests call setProperties or
// build before they ask for the language.
TextPairs built_language(const Network& network) { return tir::testing::accepted_texts(network); }

// (input label, output label) of every arc leaving a state, in stored order.
std::vector<std::pair<int, int>> arcs_of(const Network& network, int state) {
  std::vector<std::pair<int, int>> arcs;
  for (fst::ArcIterator<Network> it(network, state); !it.Done(); it.Next()) {
    arcs.emplace_back(it.Value().ilabel, it.Value().olabel);
  }
  return arcs;
}

TEST(BuilderStart, OneRootAndSeededTables) {
  Builder builder;
  ASSERT_EQ(builder.stack.size(), 1U);
  EXPECT_EQ(builder.current, builder.stack.front().get());
  EXPECT_EQ(builder.current->parent, nullptr);
  EXPECT_FALSE(builder.read_only_tables);
  EXPECT_EQ(builder.lower->Name(), "lower");
  EXPECT_EQ(builder.upper->Name(), "upper");
  // The seeds take keys 0 and 1, so the first text a test adds gets key 2. The label numbers
  // expected further down rest on this.
  EXPECT_EQ(texts_of(*builder.lower), (std::vector<std::string>{"eps", "EPS"}));
  EXPECT_EQ(texts_of(*builder.upper), (std::vector<std::string>{"eps", "EPS"}));
}

TEST(BuilderStart, ClearKeepsReadOnlyAndReplacesTables) {
  Builder builder;
  builder.open_rule();
  builder.pushArc("a");
  // The flag is set after the arc is pushed, because a locked table would already have refused the
  // new text "a".
  builder.set_read_only_tables(true);
  builder.clear();
  EXPECT_TRUE(builder.read_only_tables);
  ASSERT_EQ(builder.stack.size(), 1U);
  EXPECT_TRUE(builder.stack.front()->children.empty());
  EXPECT_EQ(texts_of(*builder.lower), (std::vector<std::string>{"eps", "EPS"}));
  builder.open_rule();
  // "a" was in both tables before clear. Its refusal now shows two things at once: the old text is
  // gone, and the kept flag still takes effect on the new tables.
  EXPECT_THROW(builder.pushArc("a"), std::runtime_error);
}

TEST(BuilderArcs, SameTextTwiceGivesOneKey) {
  Builder builder;
  builder.open_rule();
  builder.pushArc("x");
  builder.pushArc("x");
  builder.close_rule();
  EXPECT_EQ(builder.lower->Find("x"), 2);
  EXPECT_EQ(builder.upper->Find("x"), 2);
  // A path is compared as its input labels followed by its output labels. This is one path that
  // reads 2 2 and writes 2 2, not a list of two arcs.
  EXPECT_EQ(tir::testing::accepted_labels(*builder.current->network),
            (LabelPairs{{{2, 2}, {2, 2}}}));
}

TEST(BuilderArcs, EachTableNumbersItsOwnTexts) {
  Builder builder;
  builder.open_rule();
  builder.pushArc("a", "b");
  builder.pushArc("b", "a");
  builder.close_rule();
  // Keys go by order of arrival in each table: "a" is 2 below but 3 above, and "b" the reverse.
  // The arcs therefore carry 2:2 and 3:3, and only the tables reveal that their two sides differ.
  EXPECT_EQ(texts_of(*builder.lower), (std::vector<std::string>{"eps", "EPS", "a", "b"}));
  EXPECT_EQ(texts_of(*builder.upper), (std::vector<std::string>{"eps", "EPS", "b", "a"}));
  builder.setProperties();
  EXPECT_EQ(built_language(*builder.current->network), (TextPairs{{"ab", "ba"}}));
}

TEST(BuilderArcs, RawIdsBypassTheTables) {
  Builder builder;
  builder.open_rule();
  builder.pushArcIDs(0x90000000L, 0);
  builder.pushArcIDs(0x1234567890L, 7);  // only the low 32 bits count
  builder.close_rule();
  EXPECT_EQ(builder.lower->NumSymbols(), 2U);
  EXPECT_EQ(builder.upper->NumSymbols(), 2U);
  // 0x90000000 does not fit a positive 32-bit int, so the expected label is the negative number
  // with the same bits. 0x1234567890 loses its leading 0x12 and leaves 0x34567890. Output label 0
  // is epsilon and drops out of the path, which is why two inputs face a single 7.
  EXPECT_EQ(tir::testing::accepted_labels(*builder.current->network),
            (LabelPairs{{{static_cast<int>(0x90000000U), 0x34567890}, {7}}}));
}

TEST(BuilderArcs, Utf8ArcsAndAddedArcsIgnoreReadOnly) {
  Builder builder;
  builder.set_read_only_tables(true);
  builder.open_rule();
  // "ab" enters the lower table as one text on one arc; it is not split into letters.
  builder.pushUtf8Arc("ab", "c");
  // States 0 and 1 are the ones the first arc joins, so this arc runs beside it. The language
  // gains a second path instead of a longer one.
  builder.addArc(0, 1, "d", "e");
  builder.close_rule();
  EXPECT_EQ(builder.lower->Find("ab"), 2);
  EXPECT_EQ(builder.upper->Find("c"), 2);
  builder.setProperties();
  EXPECT_EQ(built_language(*builder.current->network), (TextPairs{{"ab", "c"}, {"d", "e"}}));
}

// The table is a member pointer with the texts expected on each side afterwards. Every case gets
// its own Builder, so no text carries over from the case before.
TEST(BuilderArcs, LabelAddersOnlyTouchTheirTables) {
  struct Case {
    void (Builder::*add)(const std::string&);
    std::vector<std::string> lower;
    std::vector<std::string> upper;
  };
  const std::vector<Case> cases = {
      {&Builder::push_lable, {"eps", "EPS", "t"}, {"eps", "EPS", "t"}},
      {&Builder::push_lower_lable, {"eps", "EPS", "t"}, {"eps", "EPS"}},
      {&Builder::push_upper_lable, {"eps", "EPS"}, {"eps", "EPS", "t"}},
  };
  for (const auto& c : cases) {
    Builder builder;
    (builder.*c.add)("t");
    (builder.*c.add)("t");
    // The repeated add must find the text already there, and addEpsilon must add nothing, since
    // the expected lists hold "eps", "EPS" and "t" at most once.
    builder.addEpsilon();
    EXPECT_EQ(texts_of(*builder.lower), c.lower);
    EXPECT_EQ(texts_of(*builder.upper), c.upper);
  }
}

// Locks the tables after filling them unevenly: "a" is known on both sides, "k" only on the lower
// one. That lets a test miss on the upper side alone. The arc pushed under the lock is accepted
// because its text is known, and it gives the rule its second state.
class ReadOnlyTables : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.push_lower_lable("a");
    builder.push_upper_lable("a");
    builder.push_lower_lable("k");
    builder.set_read_only_tables(true);
    builder.open_rule();
    builder.pushArc("a");
  }
  Builder builder;
};

TEST_F(ReadOnlyTables, MissingLabelsAreRefusedLowerFirst) {
  struct Case {
    std::string lower;
    std::string upper;
    std::string message;
  };
  // With "k" the lower lookup succeeds and the upper one is reported. With "z" and "b" both texts
  // are missing, yet the message names only the lower, so the order of the two lookups is fixed by
  // these cases.
  const std::vector<Case> cases = {
      {"k", "b",
       "ERROR: afst:builder::pushArc (upper) table is read only and label is not found[b]"},
      {"z", "b",
       "ERROR: afst:builder::pushArc (lower) table is read only and label is not found[z]"},
      {"z", "a",
       "ERROR: afst:builder::pushArc (lower) table is read only and label is not found[z]"},
  };
  for (const auto& c : cases) {
    try {
      builder.pushArc(c.lower, c.upper);
      ADD_FAILURE() << "no error for " << c.lower << ":" << c.upper;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // A refusal must not leave half an entry: lower still has the two seeds, "a" and "k", upper the
  // two seeds and "a".
  EXPECT_EQ(builder.lower->NumSymbols(), 4U);
  EXPECT_EQ(builder.upper->NumSymbols(), 3U);
}

// A refused arc leaves no state behind, so arcs pushed afterwards still follow the chain.
TEST_F(ReadOnlyTables, RefusedArcLeavesTheChainIntact) {
  EXPECT_THROW(builder.pushArc("z"), std::runtime_error);
  // The two states are the start and the end of the arc pushed in SetUp.
  EXPECT_EQ(builder.current->network->NumStates(), 2);
  builder.pushArc("a");
  builder.close_rule();
  builder.setProperties();
  EXPECT_EQ(built_language(*builder.current->network), (TextPairs{{"aa", "aa"}}));
}

TEST(BuilderStack, RulesAreChildrenOfTheRoot) {
  Builder builder;
  for (const char* text : {"a", "b", "c"}) {
    builder.open_rule();
    builder.pushArc(text);
    builder.close_rule();
    // close_rule leaves the closed rule current rather than the root. The next open_rule must
    // still attach to the root, or the rules would nest and the count below would be 1.
    EXPECT_EQ(builder.current->parent, builder.stack.front().get());
  }
  EXPECT_EQ(builder.stack.front()->children.size(), 3U);
}

TEST(BuilderStack, PopOnTheRootThrowsAndChangesNothing) {
  Builder builder;
  try {
    builder.pop();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "AFST Builder fatal error:To many pops.");
  }
  EXPECT_EQ(builder.current, builder.stack.front().get());
  EXPECT_EQ(builder.stack.size(), 1U);
}

TEST(BuilderStack, PopMakesThePreviousSiblingOrTheParentCurrent) {
  Builder builder;
  builder.open_rule();
  stack_item* rule = builder.current;
  builder.open_group();
  stack_item* first = builder.current;
  // separator records its kind on the parent of the current group and opens an empty sibling next
  // to it, so the rule now has two members.
  builder.separator("union");
  EXPECT_EQ(rule->_separator_type, "union");
  EXPECT_EQ(rule->children.size(), 2U);
  // After this pop a sibling is left, and it becomes current. The next pop takes the last member,
  // so current climbs to the rule.
  builder.pop();
  EXPECT_EQ(builder.current, first);
  builder.pop();
  EXPECT_EQ(builder.current, rule);
}

TEST(BuilderStack, PushIntoAGroupKeepsCurrent) {
  Builder builder;
  builder.open_rule();
  stack_item* rule = builder.current;
  // The returned pointer does not own the item; the parent's children list does. Unlike push
  // without an argument, this form leaves current where it was, so the caller has to keep the
  // pointer to reach the new item.
  stack_item* added = builder.push(rule);
  EXPECT_EQ(builder.current, rule);
  EXPECT_EQ(added->parent, rule);
  EXPECT_EQ(rule->children.back().get(), added);
  // A stack item starts with one state that is already the start state, whereas newNetwork alone
  // returns a network with none.
  EXPECT_EQ(added->network->NumStates(), 1);
  EXPECT_EQ(added->network->Start(), 0);
}

TEST(BuilderStack, UnorderedSeparatorTakesOnlyItsThreeKinds) {
  struct Case {
    std::string kind;
    std::string separator_type;
    std::size_t members;
  };
  const std::vector<Case> cases = {
      {"adjacent", "unordered:adjacent", 2},
      {"shortest", "unordered:shortest", 2},
      {"longest", "unordered:longest", 2},
      {"other", "", 1},
      {"", "", 1},
  };
  for (const auto& c : cases) {
    Builder builder;
    builder.open_rule();
    stack_item* rule = builder.current;
    // The separator type is written to the parent of the current item, so a group has to be open
    // inside the rule for the rule to receive it.
    builder.open_group();
    builder.pushArc("a");
    builder.unordered_separator(c.kind);
    // A known kind is stored behind the prefix "unordered:" and opens a second member. An unknown
    // kind changes neither the type nor the member count, and unorderit then answers false.
    EXPECT_EQ(rule->_separator_type, c.separator_type) << c.kind;
    EXPECT_EQ(rule->children.size(), c.members) << c.kind;
    EXPECT_EQ(builder.unorderit(), c.members == 2) << c.kind;
  }
}

TEST(BuilderStack, ClosingAnEmptyCollectingItemRemovesIt) {
  Builder builder;
  builder.open_rule();
  // The rule itself is not marked as a collecting item, so the call does nothing and says so by
  // returning false.
  EXPECT_FALSE(builder.closing_concat_group());
  stack_item* rule = builder.current;
  builder.push();
  // The mark is set by hand on the item that push has just made current. With no arcs in it,
  // closing removes the item from the rule instead of appending an empty network.
  builder.current->concat_group = true;
  EXPECT_TRUE(builder.closing_concat_group());
  EXPECT_EQ(builder.current, rule);
  EXPECT_TRUE(rule->children.empty());
}

TEST(BuilderStack, ClosingACollectingItemWithArcsAppendsIt) {
  Builder builder;
  builder.open_rule();
  builder.pushArc("a");
  stack_item* rule = builder.current;
  builder.push();
  builder.current->concat_group = true;
  // This arc goes into the pushed item, not the rule. Closing appends that item's network to the
  // rule's own, so "a" followed by "b" becomes "ab".
  builder.pushArc("b");
  EXPECT_TRUE(builder.closing_concat_group());
  EXPECT_EQ(builder.current, rule);
  builder.close_rule();
  builder.setProperties();
  EXPECT_EQ(built_language(*rule->network), (TextPairs{{"ab", "ab"}}));
}

TEST(BuilderStack, ConcatJoinsTheLastTwoSiblings) {
  Builder builder;
  for (const char* text : {"a", "b", "c"}) {
    builder.open_rule();
    builder.pushArc(text);
    builder.close_rule();
  }
  // From a, b, c the last two merge in their order, leaving a and bc. The merged item takes the
  // last place and is current.
  builder.concat();
  auto& rules = builder.stack.front()->children;
  ASSERT_EQ(rules.size(), 2U);
  EXPECT_EQ(builder.current, rules[1].get());
  builder.setProperties();
  EXPECT_EQ(built_language(*builder.current->network), (TextPairs{{"bc", "bc"}}));
}

TEST(BuilderStack, SwapOnlyExchangesAPair) {
  for (std::size_t count : {2U, 3U}) {
    Builder builder;
    for (std::size_t i = 0; i < count; ++i) builder.open_rule();
    // This copies the list of shared pointers, so the items stay alive and the comparisons below
    // are by identity, not by content.
    const auto before = builder.stack.front()->children;
    builder.swap();
    const auto& after = builder.stack.front()->children;
    if (count == 2) {
      EXPECT_EQ(after[0], before[1]);
      EXPECT_EQ(after[1], before[0]);
    } else {
      // Three children are left alone altogether; unlike concat, swap does not pick out the last
      // two.
      EXPECT_EQ(after, before);
    }
  }
}

// Networks under construction hold no share of the tables: a share would make every new
// text copy the whole table while the network lives (lexicons with a text per entry grew
// quadratically). The tables arrive with setProperties and so with build.
TEST(BuilderNetworks, NetworksGetTheTablesWhenBuilt) {
  Builder builder;
  auto fresh = builder.newNetwork();
  EXPECT_EQ(fresh->NumStates(), 0);
  EXPECT_EQ(fresh->InputSymbols(), nullptr);
  EXPECT_EQ(fresh->OutputSymbols(), nullptr);

  std::vector<stack_item*> rules;
  for (const char* text : {"a", "b", "c"}) {
    builder.open_rule();
    builder.pushArc(text, std::string(text) + "+");
    builder.close_rule();
    // These raw pointers stay usable because the root's children list owns the rules while the
    // loop adds more.
    rules.push_back(builder.current);
  }
  for (const stack_item* rule : rules) {
    EXPECT_EQ(rule->network->InputSymbols(), nullptr);
    EXPECT_EQ(rule->network->OutputSymbols(), nullptr);
  }
  builder.applyUnion(0);
  EXPECT_EQ(builder.current->network->InputSymbols(), nullptr);

  const Network* built = builder.build(true);
  ASSERT_NE(built->InputSymbols(), nullptr);
  ASSERT_NE(built->OutputSymbols(), nullptr);
  EXPECT_EQ(built->InputSymbols()->Name(), "lower");
  EXPECT_EQ(built->OutputSymbols()->Name(), "upper");
  // Names and texts are compared instead of table addresses, so the check does not depend on
  // whether the network shares a table or holds a copy.
  EXPECT_EQ(texts_of(*built->InputSymbols()), texts_of(*builder.lower));
  EXPECT_EQ(texts_of(*built->OutputSymbols()), texts_of(*builder.upper));
  EXPECT_EQ(built_language(*built), (TextPairs{{"a", "a+"}, {"b", "b+"}, {"c", "c+"}}));
}

TEST(BuilderNetworks, CopyCarriesNoTables) {
  Builder builder;
  builder.open_rule();
  builder.pushArc("a");
  builder.close_rule();
  // build has attached the tables to the source network, so the null pointers below show that the
  // copy drops them. The labels stay as plain numbers, 2 for "a".
  auto copy = builder.newNetwork(builder.build(true));
  EXPECT_EQ(copy->InputSymbols(), nullptr);
  EXPECT_EQ(copy->OutputSymbols(), nullptr);
  EXPECT_EQ(tir::testing::accepted_labels(*copy), (LabelPairs{{{2}, {2}}}));
}

TEST(BuilderNetworks, SimpleCopySharesTheNetwork) {
  Builder builder;
  builder.open_rule();
  builder.pushArc("a");
  builder.close_rule();
  // Nothing has called setProperties here, and a closed rule has no tables yet, so simple_copy
  // itself must attach them for the lookup below to work. It returns the same network object, not
  // a duplicate.
  auto network = builder.simple_copy();
  EXPECT_EQ(network, builder.current->network);
  EXPECT_EQ(network->InputSymbols()->Find("a"), 2);
}

// The sorted flag that setProperties writes must be true of the arcs.
TEST(BuilderProperties, ArcsAreSortedStablyByInputLabel) {
  Builder builder;
  // Adding the texts first fixes their keys in alphabetical order; otherwise "z", pushed first,
  // would get 2.
  for (const char* text : {"a", "m", "z"}) builder.push_lable(text);  // a=2, m=3, z=4
  builder.open_rule();
  builder.pushArc("z", "z");
  builder.addArc(0, 1, "m", "a");
  builder.addArc(0, 1, "z", "m");
  builder.addArc(0, 1, "a", "a");
  builder.addArc(0, 1, "z", "a");
  builder.close_rule();
  builder.setProperties();
  const Network& network = *builder.current->network;
  // The input labels were stored as 4, 3, 4, 2, 4. Sorting brings 2 and 3 to the front, while the
  // three "z" arcs keep their insertion order with outputs 4, 3, 2. A sort that also looked at the
  // output label would give 2, 3, 4.
  EXPECT_EQ(arcs_of(network, 0),
            (std::vector<std::pair<int, int>>{{2, 2}, {3, 2}, {4, 4}, {4, 3}, {4, 2}}));
  // With false, Properties returns only the stored bits; with true, it checks the arcs as well.
  // Both have to agree that the arcs are sorted.
  EXPECT_EQ(network.Properties(fst::kILabelSorted, false), fst::kILabelSorted);
  EXPECT_EQ(network.Properties(fst::kILabelSorted, true), fst::kILabelSorted);
  // Arcs such as m:a have different labels, so the stored bits must not claim an acceptor.
  EXPECT_EQ(network.Properties(fst::kAcceptor, false), 0U);
  EXPECT_EQ(network.InputSymbols()->Name(), "lower");
  EXPECT_EQ(network.OutputSymbols()->Name(), "upper");
}

TEST(BuilderTables, InvertAndReplaceTables) {
  Builder builder;
  builder.push_lower_lable("a");
  // The old pointers are kept to show that invert exchanges the table objects themselves and makes
  // no copies.
  auto lower = builder.lower;
  auto upper = builder.upper;
  builder.invert();
  EXPECT_EQ(builder.lower, upper);
  EXPECT_EQ(builder.upper, lower);
  auto table = std::make_shared<fst::SymbolTable>("shared");
  builder.set_lower_table(table);
  builder.set_upper_table(table);
  EXPECT_EQ(builder.lower, table);
  EXPECT_EQ(builder.upper, table);
}

TEST(MergeTables, MapsSourceKeysUpToTheFirstGap) {
  fst::SymbolTable target("target");
  target.AddSymbol("eps");
  target.AddSymbol("EPS");
  target.AddSymbol("b");
  fst::SymbolTable source("source");
  source.AddSymbol("eps", 0);
  source.AddSymbol("a", 1);
  source.AddSymbol("b", 2);
  source.AddSymbol("c", 5);
  // Each pair is a source key and its key in the target. "eps" is found at 0, "a" is new and gets
  // 3, "b" is found at 2. Source key 3 does not exist, so the walk stops there and "c" at key 5 is
  // never merged.
  const auto pairs = tir::afst::merge_tables(&target, &source);
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}, {2, 2}}));
  EXPECT_EQ(texts_of(target), (std::vector<std::string>{"eps", "EPS", "b", "a"}));
  EXPECT_EQ(target.Find("c"), fst::kNoSymbol);
}

TEST(BuilderDiagnostics, SymbolTableListing) {
  Builder builder;
  builder.open_rule();
  builder.push_lower_lable("a");
  tir::testing::CaptureStdout capture;
  builder.print_lower("lower table");
  builder.print_upper("upper table");
  EXPECT_EQ(capture.finish(),
            "lower table\n0:0=eps\n1:1=EPS\n2:2=a\nupper table\n0:0=eps\n1:1=EPS\n");
}

TEST(BuilderDiagnostics, StackListing) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  builder.separator("union");
  auto root = builder.stack.front();
  auto rule = root->children.front();
  // The listing prints item addresses, so the expected text has to be put together at run time.
  // Depth shows as two spaces per level, and group_size is the number of children: 1 for the root,
  // 2 for the rule, 0 for its members.
  std::ostringstream expected;
  expected << static_cast<const void*>(root.get()) << "_separator_type: group_size:1\n"
           << "  " << static_cast<const void*>(rule.get())
           << "_separator_type:union group_size:2\n";
  for (const auto& member : rule->children) {
    expected << "    " << static_cast<const void*>(member.get())
             << "_separator_type: group_size:0\n";
  }
  tir::testing::CaptureStdout capture;
  // The two calls together yield a single listing of the tree, and the word passed to print_stack
  // does not appear in it.
  builder.print_stack("ignored");
  builder.print_stack_item(0, root);
  EXPECT_EQ(capture.finish(), expected.str());
}

TEST(BuilderDiagnostics, FatalErrorPrefix) {
  Builder builder;
  try {
    builder.throw_exception("x");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    // The prefix is joined to the text without a space, the same form the failed pop on the root
    // reports.
    EXPECT_EQ(std::string(error.what()), "AFST Builder fatal error:x");
  }
}

}  // namespace

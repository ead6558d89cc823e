// Closing groups (sequences, unions, unordered groups), repetition and the union of rules.
#include "core-afst/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core-afst/text_format.h"
#include "tests/support/bounded_language.h"
#include "tests/support/fst_paths.h"

namespace {

using tir::afst::Builder;
using tir::afst::stack_item;
using tir::testing::TextPairs;

// Inputs of the accepted words of the current network once built, up to `max_symbols` input
// symbols. Every arc here copies its input (gap arcs have no output), which is checked too.
std::set<std::string> accepted(Builder& builder, std::size_t max_symbols = 8) {
  std::set<std::string> result;
  const auto words = tir::testing::accepted_texts_up_to(*builder.build(true), max_symbols);
  for (const auto& [input, output] : words) {
    std::string copied = input;
    for (const char* gap : {"<0x80000000>", "<0x90000000>"}) {
      for (auto at = copied.find(gap); at != std::string::npos; at = copied.find(gap)) {
        copied.erase(at, std::string(gap).size());
      }
    }
    EXPECT_EQ(output, copied) << input;
    result.insert(input);
  }
  return result;
}

// One rule: `before`, then a group of the given members (each a text pushed letter by letter)
// joined by `separator`, closed with `modifier`, then `after`.
void group_rule(Builder& builder, const std::string& before,
                const std::vector<std::string>& members,
                const std::function<void(Builder&)>& separator, const std::string& modifier,
                const std::string& after) {
  auto push_text = [&](const std::string& text) {
    for (const char c : text) builder.pushArc(std::string(1, c));
  };
  builder.open_rule();
  push_text(before);
  builder.open_group();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) separator(builder);
    push_text(members[i]);
  }
  builder.close_group(modifier);
  push_text(after);
  builder.close_rule();
}

void no_separator(Builder&) {}
void union_separator(Builder& builder) { builder.separator("union"); }
std::function<void(Builder&)> unordered(const std::string& kind) {
  return [kind](Builder& builder) { builder.unordered_separator(kind); };
}

// x, then a group holding "a" with the modifier, then b.
std::set<std::string> repeated(const std::string& modifier) {
  Builder builder;
  group_rule(builder, "x", {"a"}, no_separator, modifier, "b");
  return accepted(builder, 7);
}

std::set<std::string> xab_with_counts(const std::set<unsigned>& counts) {
  std::set<std::string> result;
  for (unsigned n : counts) result.insert("x" + std::string(n, 'a') + "b");
  return result;
}

TEST(Repetition, Modifiers) {
  struct Case {
    std::string modifier;
    std::set<unsigned> counts;  // of a, within the 7 arcs read
  };
  const std::vector<Case> cases = {
      {"", {1}},
      {"?", {0, 1}},
      {"*", {0, 1, 2, 3, 4, 5}},
      {"+", {1, 2, 3, 4, 5}},
      {"3", {3}},
      {"2,3", {2, 3}},
      {"0,2", {0, 1, 2}},
      {"1,1", {1}},
      {"4,5", {4, 5}},
      // A zero upper bound leaves only the empty sequence.
      {"0", {0}},
      {"0,0", {0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repeated(c.modifier), xab_with_counts(c.counts)) << c.modifier;
  }
}

// A unit with several ends (here one ending in a closed star group) is repeated as a whole.
TEST(Repetition, UnitWithSeveralEnds) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  builder.pushArc("x");
  builder.open_group();
  builder.pushArc("a");
  builder.close_group("*");
  builder.close_group("1,2");
  builder.close_rule();
  EXPECT_EQ(accepted(builder, 4), (std::set<std::string>{"x", "xa", "xaa", "xaaa", "xx", "xxa",
                                                         "xxaa", "xax", "xaxa", "xaax"}));
}

TEST(Repetition, BadModifiersChangeNothing) {
  struct Case {
    std::string modifier;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"1,2,3", "ERROR: Invalid iterator type or range"},
      {"2,1", "ERROR: first range should be bigger then the second value"},
      {"10001", "ERROR: repetition count is too large [10001], at most 10000 are allowed"},
      {"0,10001", "ERROR: repetition count is too large [10001], at most 10000 are allowed"},
      // 2^32 + 1 would wrap to 1 as a 32-bit count.
      {"4294967297",
       "ERROR: repetition count is too large [4294967297], at most 10000 are allowed"},
      {"-1", "ERROR: repetition count is too large [-1], at most 10000 are allowed"},
  };
  for (const auto& c : cases) {
    Builder builder;
    builder.open_rule();
    builder.pushArc("x");
    builder.open_group();
    builder.pushArc("a");
    stack_item* member = builder.current;
    try {
      builder.close_group(c.modifier);
      ADD_FAILURE() << "no error for " << c.modifier;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(builder.current, member) << c.modifier;
    builder.close_group("2");
    builder.close_rule();
    EXPECT_EQ(accepted(builder), (std::set<std::string>{"xaa"})) << c.modifier;
  }
}

TEST(Repetition, NumbersAreCheckedByTheStandardReader) {
  for (const std::string modifier : {"x", "2,", ",2", ""}) {
    Builder builder;
    builder.open_rule();
    builder.open_group();
    builder.pushArc("a");
    if (modifier.empty()) {
      EXPECT_THROW(builder.closure_modifier(modifier), std::runtime_error);
    } else {
      EXPECT_THROW(builder.close_group(modifier), std::invalid_argument) << modifier;
    }
  }
  Builder builder;
  builder.open_rule();
  EXPECT_THROW(builder.closure_modifier("99999999999999999999999"), std::out_of_range);
  EXPECT_THROW(builder.closure(3U, 2U), std::runtime_error);
  EXPECT_THROW(builder.closure(20000U), std::runtime_error);
}

// Nested counts multiply: ((a){1000}){1000} is a million copies of a. Their product is held
// to the limit of a single count, and a refused count changes nothing.
TEST(Repetition, NestedCountsMultiply) {
  struct Case {
    std::string pattern;
    std::string message;  // empty when accepted
  };
  const std::vector<Case> cases = {
      {"((a){1000}){1000}",
       "ERROR: nested repetition count is too large [1000*1000=1000000], at most 10000 are "
       "allowed"},
      {"((a){10000}){10000}",
       "ERROR: nested repetition count is too large [10000*10000=100000000], at most 10000 are "
       "allowed"},
      {"(((a){10}){10}){101}",
       "ERROR: nested repetition count is too large [100*101=10100], at most 10000 are "
       "allowed"},
      {"((a){2,200}|b){0,51}",
       "ERROR: nested repetition count is too large [200*51=10200], at most 10000 are allowed"},
      {"(x(a){5001}b){2}",
       "ERROR: nested repetition count is too large [5001*2=10002], at most 10000 are allowed"},
      {"((a){100}(b){101}){100}",
       "ERROR: nested repetition count is too large [101*100=10100], at most 10000 are "
       "allowed"},
      {"((ab){100}){100}", ""},
      {"(((a){10}){10}){100}", ""},
      {"((a){200}|b){50}", ""},
      {"(x(a){5000}(b){5000}){2}", ""},
      {"((a){10000})*", ""},
      {"((a)*){10000}", ""},
      {"((a){0}){10000}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Builder builder;
    builder.open_rule();
    try {
      tir::afst::add_formatted_string(&builder, c.pattern);
      EXPECT_EQ(c.message, "") << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// The copies a count makes are bounded by their states, not by the count alone: ten labels
// repeated ten thousand times are over a hundred thousand states for every later pass.
TEST(Repetition, CopiesAreBoundedByTheirStates) {
  struct Case {
    std::string pattern;
    std::string message;  // empty when accepted
  };
  const std::vector<Case> cases = {
      {"(abcdefghij){10000}",
       "ERROR: repetition makes too many states [11*10000=110000], at most 50000 are allowed"},
      {"(abcd){0,10000}", ""},
      // An end state joins a unit with more than one final state: it counts too.
      {"(abcdefghi(x)?){10000}",
       "ERROR: repetition makes too many states [13*10000=130000], at most 50000 are allowed"},
      // Nested counts multiply the states as well.
      {"((abcdefghij){10}){1000}",
       "ERROR: repetition makes too many states [110*1000=110000], at most 50000 are allowed"},
      {"((abc){100}){100}", ""},
      // One copy, or any number of them through a loop, makes nothing new.
      {"(abcdefghij){1}", ""},
      {"(abcdefghij)*", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Builder builder;
    builder.open_rule();
    try {
      tir::afst::add_formatted_string(&builder, c.pattern);
      EXPECT_EQ(c.message, "") << "accepted";
    } catch (const tir::afst::size_limit_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(Repetition, NestedCountsKeepTheirLanguage) {
  struct Case {
    std::string pattern;
    std::set<std::string> words;
  };
  const std::vector<Case> cases = {
      {"((ab){2}){3}", {"abababababab"}},
      {"((a){2}|b){2}", {"aaaa", "aab", "baa", "bb"}},
      {"((a){1,2}){2}", {"aa", "aaa", "aaaa"}},
      {"(x(a){2}){0,2}", {"", "xaa", "xaaxaa"}},
  };
  for (const auto& c : cases) {
    Builder builder;
    builder.open_rule();
    tir::afst::add_formatted_string(&builder, c.pattern);
    builder.close_rule();
    std::set<std::string> words;
    for (const auto& [input, output] :
         tir::testing::accepted_texts_up_to(*builder.build(true), 16)) {
      words.insert(input);
    }
    EXPECT_EQ(words, c.words) << c.pattern;
  }
}

// The largest product allowed builds every copy.
TEST(Repetition, TheLargestNestedCountIsBuilt) {
  Builder builder;
  builder.open_rule();
  tir::afst::add_formatted_string(&builder, "((ab){100}){100}");
  builder.close_rule();
  std::string expected;
  for (int i = 0; i < 10000; ++i) expected += "ab";
  const auto words = tir::testing::accepted_texts_up_to(*builder.build(true), 20001);
  ASSERT_EQ(words.size(), 1U);
  EXPECT_EQ(words.begin()->first, expected);
}

// The copies a closed group holds are counted where it closes, so the outer count is checked
// against them then. The refusal is a size limit (the compiler reports it at the group), and the
// rule is given up, as for too many states.
TEST(Repetition, NestedCountsAreCheckedWhereTheGroupCloses) {
  const auto x_then_a_200_times = [](Builder& builder) {
    builder.open_rule();
    builder.pushArc("x");
    builder.open_group();
    builder.open_group();
    builder.pushArc("a");
    builder.close_group("200");
  };
  Builder refused;
  x_then_a_200_times(refused);
  try {
    refused.close_group("51");
    ADD_FAILURE() << "accepted";
  } catch (const tir::afst::size_limit_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "ERROR: nested repetition count is too large [200*51=10200], at most 10000 are "
              "allowed");
  }

  Builder accepted_twice;
  x_then_a_200_times(accepted_twice);
  accepted_twice.close_group("2");
  accepted_twice.close_rule();
  EXPECT_EQ(accepted(accepted_twice, 401), (std::set<std::string>{"x" + std::string(400, 'a')}));
}

TEST(Groups, SequenceUnionAndNesting) {
  struct Case {
    std::string before;
    std::vector<std::string> members;
    std::function<void(Builder&)> separator;
    std::string modifier;
    std::string after;
    std::set<std::string> accepted;
  };
  const std::vector<Case> cases = {
      {"a", {"bc"}, no_separator, "", "d", {"abcd"}},
      {"a", {"b", "c"}, union_separator, "", "d", {"abd", "acd"}},
      {"", {"ab", "a", "b"}, union_separator, "", "", {"ab", "a", "b"}},
      // A member without arcs adds nothing, not even the empty string.
      {"", {"a", "b", ""}, union_separator, "", "", {"a", "b"}},
      {"x", {"a", "bc"}, union_separator, "?", "", {"x", "xa", "xbc"}},
      {"x", {"a", "b"}, union_separator, "2", "y", {"xaay", "xaby", "xbay", "xbby"}},
      {"", {"a", "b"}, union_separator, "*", "", {"", "a", "b", "aa", "ab", "ba", "bb"}},
  };
  for (const auto& c : cases) {
    Builder builder;
    group_rule(builder, c.before, c.members, c.separator, c.modifier, c.after);
    EXPECT_EQ(accepted(builder, 2 + c.before.size() + c.after.size()), c.accepted)
        << c.before << "(" << c.members.size() << " members)" << c.modifier << c.after;
  }
}

// The calls of the worked example: a, then b or c, then d.
TEST(Groups, StackDuringAUnionGroup) {
  Builder builder;
  builder.open_rule();
  stack_item* rule = builder.current;
  builder.pushArc("a");
  builder.open_group();
  builder.pushArc("b");
  builder.separator("union");
  EXPECT_TRUE(builder.orit());
  builder.pushArc("c");
  builder.close_group("");
  EXPECT_TRUE(builder.current->concat_group);
  EXPECT_EQ(builder.current->parent, rule);
  EXPECT_EQ(rule->children.size(), 1U);
  EXPECT_EQ(rule->_separator_type, "union");
  builder.pushArc("d");
  builder.close_rule();
  EXPECT_EQ(builder.current, rule);
  EXPECT_TRUE(rule->children.empty());
  EXPECT_EQ(accepted(builder), (std::set<std::string>{"abd", "acd"}));
}

TEST(Groups, NestedGroups) {
  Builder builder;
  builder.open_rule();
  builder.pushArc("a");
  builder.open_group();
  builder.open_group();
  builder.pushArc("b");
  builder.separator("union");
  builder.pushArc("c");
  builder.close_group("");
  builder.pushArc("d");
  builder.separator("union");
  builder.pushArc("e");
  builder.close_group("");
  builder.pushArc("f");
  builder.close_rule();
  EXPECT_EQ(accepted(builder), (std::set<std::string>{"abdf", "acdf", "aef"}));
}

// A closed group joins what stood before it in whichever of the two networks is larger; the
// language must not depend on which: what stood before may end in several final states, loop,
// or be nothing at all.
TEST(Groups, ClosedGroupsFollowWhatStoodBefore) {
  struct Case {
    std::string pattern;
    std::set<std::string> accepted;
  };
  const std::vector<Case> cases = {
      {"(((a)))", {"a"}},
      {"x(y(z(w)))", {"xyzw"}},
      {"(a)?(bcd)", {"bcd", "abcd"}},
      {"(a|b)(c(de)?)", {"ac", "acde", "bc", "bcde"}},
      {"(a)*(bcd)", {"bcd", "abcd", "aabcd"}},
      {"ab(c(d(e)?)?)", {"abc", "abcd", "abcde"}},
      {"(a)((b)(c)(d))(e)", {"abcde"}},
      {"(ab)?(c)?(d(e)+)",
       {"de", "cde", "dee", "abde", "cdee", "deee", "abcde", "abdee", "cdeee", "deeee"}},
      // What stood before is the larger network: the groups are copied into it one by one,
      // and each must still follow every end of what came before.
      {"wx(a)?(b)?(c)", {"wxc", "wxac", "wxbc", "wxabc"}},
      {"wx(a|b)*(c)", {"wxc", "wxac", "wxbc", "wxaac", "wxabc", "wxbac", "wxbbc"}},
      {"wx(z)?(a)(b)?", {"wxa", "wxza", "wxab", "wxzab"}},
  };
  for (const auto& c : cases) {
    Builder builder;
    builder.open_rule();
    tir::afst::add_formatted_string(&builder, c.pattern);
    builder.close_rule();
    std::set<std::string> words;
    for (const auto& [input, output] :
         tir::testing::accepted_texts_up_to(*builder.build(true), 5)) {
      words.insert(input);
    }
    EXPECT_EQ(words, c.accepted) << c.pattern;
  }
}

TEST(UnorderedGroups, MembersInEveryOrder) {
  struct Case {
    std::string kind;
    std::vector<std::string> members;
    std::set<std::string> accepted;
  };
  const std::string s = "<0x80000000>";
  const std::string l = "<0x90000000>";
  const std::vector<Case> cases = {
      {"adjacent", {"a", "b"}, {"ab", "ba"}},
      {"adjacent", {"a", "bc", "d"}, {"abcd", "adbc", "bcad", "bcda", "dabc", "dbca"}},
      {"shortest", {"a", "b"}, {"a" + s + "b", "b" + s + "a"}},
      {"longest",
       {"a", "b"},
       {"ab", "ba", "a" + l + "b", "b" + l + "a", "a" + l + l + "b", "b" + l + l + "a"}},
      {"adjacent", {"a"}, {"a"}},
      // A member without arcs is an empty piece in every order.
      {"adjacent", {"a", "", "b"}, {"ab", "ba"}},
      {"shortest",
       {"a", "", "b"},
       {"a" + s + s + "b", "b" + s + s + "a", s + "a" + s + "b", s + "b" + s + "a",
        "a" + s + "b" + s, "b" + s + "a" + s}},
  };
  for (const auto& c : cases) {
    Builder builder;
    group_rule(builder, "", c.members, unordered(c.kind), "", "");
    EXPECT_EQ(accepted(builder, 4), c.accepted) << c.kind << " " << c.members.size();
  }
}

// Members that end in a closure, and what follows and repeats the group.
TEST(UnorderedGroups, ClosuresInsideAndAround) {
  struct Case {
    std::string modifier;
    std::set<std::string> accepted;
  };
  const std::vector<Case> cases = {
      {"", {"xbd", "xabd", "xaabd", "xbad", "xbaad"}},
      {"2", {"xbbd", "xabbd", "xbabd", "xbbad"}},
  };
  for (const auto& c : cases) {
    Builder builder;
    builder.open_rule();
    builder.pushArc("x");
    builder.open_group();
    builder.open_group();
    builder.pushArc("a");
    builder.close_group("*");
    builder.unordered_separator("adjacent");
    builder.pushArc("b");
    builder.close_group(c.modifier);
    builder.pushArc("d");
    builder.close_rule();
    EXPECT_EQ(accepted(builder, 5), c.accepted) << c.modifier;
  }
}

// Each order is determinised before the orders are joined, which renumbers its states: the
// join must still end every order at its true end. Which order comes last depends on where
// the members lie in memory, so the group is built several times, in both member orders.
TEST(UnorderedGroups, OrdersEndingInAClosedUnion) {
  const std::set<std::string> expected = {"c",   "ac",  "bc",  "ca",  "cb",  "aac", "abc",
                                          "bac", "bbc", "caa", "cab", "cba", "cbb"};
  for (int round = 0; round < 10; ++round) {
    for (const bool closure_first : {true, false}) {
      Builder builder;
      builder.open_rule();
      builder.open_group();
      auto closed_union = [&] {
        builder.open_group();
        builder.pushArc("a");
        builder.separator("union");
        builder.pushArc("b");
        builder.close_group("*");
      };
      if (closure_first)
        closed_union();
      else
        builder.pushArc("c");
      builder.unordered_separator("adjacent");
      if (closure_first)
        builder.pushArc("c");
      else
        closed_union();
      builder.close_group("");
      builder.close_rule();
      ASSERT_EQ(accepted(builder, 3), expected) << round << closure_first;
    }
  }
}

// Every order of up to eight members, with the gap of each kind between neighbours and none
// before the first or after the last, and nothing else.
TEST(UnorderedGroups, EveryOrderOfUpToEightMembers) {
  struct Case {
    std::string kind;
    std::string gap;
    std::vector<std::string> members;
  };
  const std::string s = "<0x80000000>";
  const std::vector<Case> cases = {
      {"adjacent", "", {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"adjacent", "", {"ab", "a", "b", "ba"}},
      {"adjacent", "", {"a", "a", "b"}},
      {"shortest", s, {"a", "b", "cd", "e"}},
      {"shortest", s, {"a", "ab", "b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> order = c.members;
    std::sort(order.begin(), order.end());
    std::set<std::string> expected;
    std::size_t symbols = 0;
    do {
      std::string word;
      for (std::size_t i = 0; i < order.size(); ++i) word += (i > 0 ? c.gap : "") + order[i];
      expected.insert(word);
      symbols = std::max(symbols, word.size());
    } while (std::next_permutation(order.begin(), order.end()));
    Builder builder;
    group_rule(builder, "", c.members, unordered(c.kind), "", "");
    // Room for one symbol more than the orders hold: nothing longer is accepted either.
    EXPECT_EQ(accepted(builder, c.members.size() * 2 + 1), expected)
        << c.kind << " " << c.members.size();
  }
}

// Large members multiply the states of the orders: nested unordered groups of eight members
// each would need minutes. The group is refused by its size before any order is made.
TEST(UnorderedGroups, OrdersTooLargeAreRefusedBeforeAnythingChanges) {
  Builder builder;
  builder.open_rule();
  stack_item* rule = builder.current;
  builder.open_group();
  const std::string long_member(60, 'x');
  for (std::size_t i = 0; i < Builder::max_unordered_members; ++i) {
    if (i > 0) builder.unordered_separator("shortest");
    for (const char c : long_member) builder.pushArc(std::string(1, c));
  }
  stack_item* last = builder.current;
  try {
    builder.close_group("");
    ADD_FAILURE() << "no error";
  } catch (const tir::afst::size_limit_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "ERROR: unordered group makes too many states [63744], at most 50000 are allowed");
  }
  EXPECT_EQ(rule->children.size(), 8U);
  EXPECT_EQ(builder.current, last);
}

TEST(UnorderedGroups, TooManyMembersAreRefusedBeforeAnythingChanges) {
  Builder builder;
  builder.open_rule();
  stack_item* rule = builder.current;
  builder.open_group();
  for (std::size_t i = 0; i <= Builder::max_unordered_members; ++i) {
    if (i > 0) builder.unordered_separator("adjacent");
    builder.pushArc(std::string(1, static_cast<char>('a' + i)));
  }
  stack_item* last = builder.current;
  try {
    builder.close_group("");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "ERROR: unordered group has too many members [9], at most 8 are allowed");
  }
  EXPECT_EQ(rule->children.size(), 9U);
  EXPECT_EQ(builder.current, last);
}

TEST(UnorderedGroups, UnknownKindFailsWithSeveralMembers) {
  Builder builder;
  builder.open_rule();
  builder.open_group();
  builder.pushArc("a");
  builder.separator("unordered:other");
  builder.pushArc("b");
  EXPECT_THROW(builder.close_group(""), std::bad_function_call);
}

class RuleUnion : public ::testing::Test {
 protected:
  void add_rules(const std::vector<std::string>& words) {
    for (const auto& word : words) {
      builder.open_rule();
      for (const char c : word) builder.pushArc(std::string(1, c));
      builder.close_rule();
    }
  }
  Builder builder;
};

TEST_F(RuleUnion, AllRulesBecomeOne) {
  add_rules({"ab", "c", "ab", "de"});
  builder.applyUnion(0);
  auto& rules = builder.stack.front()->children;
  ASSERT_EQ(rules.size(), 1U);
  EXPECT_EQ(builder.current, rules[0].get());
  EXPECT_EQ(accepted(builder), (std::set<std::string>{"ab", "c", "de"}));
}

TEST_F(RuleUnion, FromAnIndexOn) {
  add_rules({"a", "b", "c"});
  builder.applyUnion(1);
  auto& rules = builder.stack.front()->children;
  ASSERT_EQ(rules.size(), 2U);
  EXPECT_EQ(builder.current, rules[1].get());
  EXPECT_EQ(accepted(builder), (std::set<std::string>{"b", "c"}));
}

TEST_F(RuleUnion, OneRuleIsLeftAlone) {
  builder.open_rule();
  builder.pushArc("a");  // no close_rule: the end is not final yet
  builder.applyUnion(0);
  EXPECT_EQ(builder.current->network->Final(1), fst::TropicalWeight::Zero());
  EXPECT_TRUE(accepted(builder).empty());
}

TEST(UnionNetworks, MembersWithoutArcsAreSkipped) {
  Builder builder;
  auto acc = builder.newNetwork();
  auto empty = std::make_shared<stack_item>();
  empty->network = builder.newNetwork();
  empty->network->SetStart(empty->network->AddState());
  empty->network->SetFinal(0, fst::TropicalWeight::One());
  tir::afst::union_networks(acc, empty);
  EXPECT_EQ(acc->NumStates(), 0);
}

}  // namespace

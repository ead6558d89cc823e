// Candidate pre-selection: the walk of a rule's candidate network over a sentence's labels, the
// candidate collections that hand rules to a sentence, and what loading a rule reads of its
// candidate row (the network and the first-label list).
#include "rules/rule_candidates.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/exception.h"
#include "tests/rules/afst_rule_rows.h"

namespace {

using namespace tir::testing::afst_rules;

// Names the set type, so that even an empty braced list can be assigned to a sentence's labels
// without ambiguity.
tir::LabelSet labels_of(std::initializer_list<unsigned> labels) { return labels; }

// Each case stores its network as the candidate row of a rule, loads the rule and asks
// is_candidate for a sentence that holds nothing but labels. The walk may take an arc when the
// sentence's set holds the arc's label, and the answer is true once it reaches a final state. The
// set has no order, so a candidate may still fail to match; the walk only rules sentences out.
TEST(CandidateWalk, PathsOfLabelsTheSentenceHolds) {
  struct Case {
    const char* name;
    Network candidates;
    tir::LabelSet labels;
    bool expected;
  };
  // Both labels are needed, one after the other: {TK(1)} stops after the first arc.
  const auto chain = Sketch().path({TK(1), CNCPT(2)}).build();
  // Two arcs join the same pair of states, so either label alone is enough.
  const auto choice = Sketch().arc(0, TK(1), 1).arc(0, TK(2), 1).final(1).build();
  // A cycle of present labels: the walk follows it depth-first until its bound unless the way
  // out, tried first, is open.
  const auto cycle = Sketch().arc(0, TK(1), 1).arc(1, TK(9), 2).arc(1, TK(1), 0).final(2).build();
  // Only TK(1) and CNCPT(2) are looked up in the set here; the GAP and ANY arcs are passed without
  // a label. With {TK(1)} the walk gets over three arcs and fails at the last.
  const auto gap = Sketch().path({GAP, TK(1), ANY, CNCPT(2)}).build();
  const auto epsilon = Sketch().path({0, TK(1)}).build();
  const std::vector<Case> cases{
      {"a final start state accepts an empty sentence", accept_all(), {}, true},
      {"every label of the path present", chain, {TK(1), CNCPT(2), TK(5)}, true},
      {"one label of the path missing", chain, {TK(1)}, false},
      {"a label of another kind with the same id", chain, {TK(1), TK(2)}, false},
      {"one branch of a choice", choice, {TK(2)}, true},
      {"no branch of a choice", choice, {TK(3)}, false},
      {"a cycle cut at the step bound", cycle, {TK(1)}, false},
      {"a cycle that leads to a final state", cycle, {TK(1), TK(9)}, true},
      {"gaps and any-tokens ask for no label", gap, {TK(1), CNCPT(2)}, true},
      {"gaps do not stand for missing labels", gap, {TK(1)}, false},
      {"an epsilon asks for nothing", epsilon, {TK(1)}, true},
      {"no start state", Sketch().path({TK(1)}).without_start().build(), {TK(1)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuleRows rows;
    // The rule's own network is the same single any-token path in every case, so a differing
    // answer can come only from c.candidates.
    auto rule = rows.facade(rows.add("cand", Sketch().path({ANY}).build(), "{}", c.candidates));
    tir::Sentence sentence(0, 0);
    sentence.labels = c.labels;
    EXPECT_EQ(rule->is_candidate(&sentence), c.expected);
  }
}

// A rule that is a candidate when the sentence holds its label.
class CandidateRule : public tir::RuleInterface {
 public:
  CandidateRule(std::string id, unsigned label) : id_(std::move(id)), label_(label) {}
  const std::string& id() const override { return id_; }
  // The answer is the id whatever attribute is asked for.
  const std::string& attribute(const std::string&) const override { return id_; }
  bool is_candidate(const tir::Sentence* sentence) const override {
    return sentence->labels.count(label_) != 0;
  }
  // There is no matcher behind this rule, so it serves tests that select and compare rules, not
  // tests that run them.
  std::shared_ptr<tir::matcher::MatcherInterface> get_matcher() override { return nullptr; }
  std::shared_ptr<tir::afst::AFst> bitset_fsm() const override { return nullptr; }

 private:
  std::string id_;
  unsigned label_;
};

// Keeps the order of the collection, so comparing with an Ids list checks the order of the rules
// as well as which ones are there.
std::vector<std::string> ids(const tir::RuleCandidateCollectionBase& collection) {
  std::vector<std::string> out;
  for (const auto* rule : collection) out.push_back(rule->id());
  return out;
}

using Ids = std::vector<std::string>;

// The collections get pointers to the fixture's own rules. They are locals of the test bodies and
// so go before the rules do, and each test starts with fresh rules and a fresh sentence.
class Collections : public testing::Test {
 protected:
  // A template, so that push_back is called on the collection's own type; the rules go in as R1,
  // R2, R3.
  template <class Collection>
  void fill(Collection& collection) {
    for (auto* rule : {&r1, &r2, &r3}) collection.push_back(rule);
  }

  CandidateRule r1{"R1", TK(1)};
  CandidateRule r2{"R2", TK(2)};
  CandidateRule r3{"R3", TK(3)};
  tir::Sentence sentence{0, 0};
};

// Candidates are moved out of a plain collection, while the rules that were not chosen wait for a
// later call. With TK(2) present R2 leaves and R1 and R3 stay.
TEST_F(Collections, PlainCollectionOffersEachRuleOnce) {
  tir::RuleCandidateCollection collection;
  fill(collection);
  sentence.labels = labels_of({TK(2)});
  const auto first = collection.get_candidates(&sentence);
  EXPECT_EQ(ids(first), (Ids{"R2"}));
  EXPECT_EQ(first.kind, 0);
  EXPECT_EQ(ids(collection), (Ids{"R1", "R3"}));

  // The sentence changed: only the rules that were no candidates before can be offered.
  sentence.labels = labels_of({TK(1), TK(2)});
  // R2 would qualify again under these labels, but it left with the first call, so only R1 is
  // offered.
  EXPECT_EQ(ids(collection.get_candidates(&sentence)), (Ids{"R1"}));
  EXPECT_EQ(ids(collection), (Ids{"R3"}));
}

// One call uses up the whole group: R2 is returned, and R1 and R3 are dropped although they were
// no candidates.
TEST_F(Collections, PriorityGroupOffersItsRulesOncePerSentence) {
  tir::PriorityGroupRuleCandidateCollection collection;
  fill(collection);
  sentence.labels = labels_of({TK(2)});
  const auto first = collection.get_candidates(&sentence);
  EXPECT_EQ(ids(first), (Ids{"R2"}));
  EXPECT_EQ(first.kind, 1);
  EXPECT_TRUE(collection.empty());
  sentence.labels = labels_of({TK(1), TK(2), TK(3)});
  // All three labels are present now, so an empty result shows that the group was emptied and not
  // that the labels failed to fit.
  EXPECT_TRUE(collection.get_candidates(&sentence).empty());
}

// The base class hands out nothing even though R1 fits the sentence. Its result has kind 0, not
// the kind 1 of the source, and the three rules stay where they are.
TEST_F(Collections, BaseCollectionOffersNothing) {
  tir::RuleCandidateCollectionBase collection(1);
  fill(collection);
  sentence.labels = labels_of({TK(1)});
  const auto result = collection.get_candidates(&sentence);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(result.kind, 0);
  EXPECT_EQ(collection.size(), 3u);
}

// Kinds 0 and 1 are carried over by both factories. For kind 2 they differ: make_new_collection
// falls back to kind 0, while the v1 form returns null, which its callers have to check for.
TEST_F(Collections, NewCollectionsOfTheSourceKind) {
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    tir::RuleCandidateCollectionBase source(kind);
    fill(source);
    const auto made = tir::make_new_collection(source);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(made.kind, kind == 1 ? 1 : 0);

    const auto made_v1 = tir::make_new_collection_v1(source);
    if (kind == 2) {
      EXPECT_EQ(made_v1, nullptr);
      continue;
    }
    ASSERT_NE(made_v1, nullptr);
    EXPECT_TRUE(made_v1->empty());
    EXPECT_EQ(made_v1->kind, kind);
    // The made collection behaves as its kind: a priority group empties itself.
    made_v1->push_back(&r1);
    // Without labels R1 is no candidate, so a plain collection keeps it and has size 1, while a
    // priority group drops it and has size 0.
    sentence.labels = labels_of({});
    made_v1->get_candidates(&sentence);
    EXPECT_EQ(made_v1->size(), kind == 1 ? 0u : 1u);
  }
}

// Rules are matched by id and not by address: r2_again is another object than r2, yet it is taken
// too. The list R1, R2, R3, R2 meets two entries of R2 and is left with R1, R3.
TEST_F(Collections, RemoveTakesOneRulePerEntryById) {
  CandidateRule r2_again{"R2", TK(7)};
  tir::RuleCandidateCollection collection;
  fill(collection);
  collection.push_back(&r2_again);
  auto other = std::make_shared<tir::RuleCandidateCollectionBase>();
  other->push_back(&r2);
  other->push_back(&r2);
  collection.remove(other);
  EXPECT_EQ(ids(collection), (Ids{"R1", "R3"}));

  // Nothing to take from an empty list; ids it lacks are passed over.
  tir::RuleCandidateCollection empty;
  empty.remove(other);
  EXPECT_TRUE(empty.empty());
  other->push_back(&r1);
  // The other list is now R2, R2, R1. The collection has no R2 left, so those entries change
  // nothing, and R1 is taken.
  collection.remove(other);
  EXPECT_EQ(ids(collection), (Ids{"R3"}));
}

// A rule needs two rows that share a suffix, rule_x for its network and bitset_x for its
// candidates. Each half is stored alone here, and the error has to name the rule that was asked
// for.
TEST(RuleLoading, RowsWithoutNetworksAreRefusedNamingTheRule) {
  RuleRows rows;
  const auto rule = Sketch().path({TK(1), CE(1)}).build();
  // Only the rule row.
  tir::afst::serialization::store_fsm(rule, rows.db(), "rule_lonely", "rt=1");
  try {
    rows.facade("rule_lonely");
    FAIL() << "loaded a rule without candidate row";
  } catch (const tir::Exception& error) {
    EXPECT_EQ(std::string(error.what()), "Rule has no candidate network [rule_lonely]");
  }
  // Only the candidate row.
  tir::afst::serialization::store_fsm(accept_all(), rows.db(), "bitset_orphan", "{}");
  try {
    rows.facade("rule_orphan");
    FAIL() << "loaded a rule without network";
  } catch (const tir::Exception& error) {
    EXPECT_EQ(std::string(error.what()), "Rule has no network [rule_orphan]");
  }
  // The name is shorter than the five characters of the rule_ prefix, so it has no suffix to look
  // for.
  EXPECT_THROW(rows.facade("rule"), std::out_of_range);
}

// An absent, null or empty list, or a text that is no object, loads as a rule without a list and
// is no error. Numbers are converted to 32 bits: true becomes 1, 7.9 becomes 7 and -1 becomes
// 0xFFFFFFFF. The label 2415919104 means no list when it stands alone, but is kept as a label
// beside others. An object with two entries gives its values in key order, so a comes before b.
TEST(RuleLoading, FirstLabelList) {
  struct Case {
    const char* text;
    bool has_list;
    std::vector<std::uint32_t> labels;
  };
  const std::vector<Case> cases{
      {R"({"tlb":[268435461,536870914]})", true, {0x10000005u, 0x20000002u}},
      {R"({"tlb":[2415919104]})", false, {}},
      {R"({"tlb":[2415919104,268435461]})", true, {0x90000000u, 0x10000005u}},
      {R"({"tlb":[]})", false, {}},
      {R"({"tlb":null})", false, {}},
      {R"({"tlb":{}})", false, {}},
      {R"({"other":[1]})", false, {}},
      {R"([1,2])", false, {}},
      {R"("text")", false, {}},
      {R"({"tlb":[true,false,7.9,-1]})", true, {1u, 0u, 7u, 0xFFFFFFFFu}},
      {R"({"tlb":{"b":2,"a":1}})", true, {1u, 2u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RuleRows rows;
    auto facade = rows.load("tlb", Sketch().path({TK(1)}).build(), c.text);
    EXPECT_EQ(facade->has_top_level_id(), c.has_list);
    EXPECT_EQ(facade->first_labels, c.labels);
    for (const auto label : c.labels) EXPECT_TRUE(facade->contains_top_level_id(label));
  }
}

TEST(RuleLoading, MalformedFirstLabelListsRefuseTheRule) {
  struct Case {
    const char* text;
    std::string message;  // empty: only the exception type is checked
  };
  const std::vector<Case> parse_errors{{"", ""}, {"{\"tlb\":[1,", ""}, {"not json", ""}};
  for (const auto& c : parse_errors) {
    SCOPED_TRACE(c.text);
    RuleRows rows;
    // Text that is not complete JSON fails in the parser, before any list is looked for.
    EXPECT_THROW(rows.load("bad", Sketch().path({TK(1)}).build(), c.text),
                 nlohmann::json::parse_error);
  }
  // The json library gives a string, a number and a boolean the size 1, like an object with one
  // entry, and these four fail on the numeric index. Error 302 comes from an element that is no
  // number, also when a good one precedes it.
  const std::vector<Case> type_errors{
      {R"({"tlb":"x"})",
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with string"},
      {R"({"tlb":5})",
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with number"},
      {R"({"tlb":true})",
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with "
       "boolean"},
      {R"({"tlb":{"a":1}})",
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with object"},
      {R"({"tlb":["x"]})", "[json.exception.type_error.302] type must be number, but is string"},
      {R"({"tlb":[1,null]})", "[json.exception.type_error.302] type must be number, but is null"},
      {R"({"tlb":[1,[2]]})", "[json.exception.type_error.302] type must be number, but is array"},
  };
  for (const auto& c : type_errors) {
    SCOPED_TRACE(c.text);
    RuleRows rows;
    try {
      rows.load("bad", Sketch().path({TK(1)}).build(), c.text);
      FAIL() << "loaded";
    } catch (const nlohmann::json::type_error& error) {
      // The whole library message is compared, so a json release that words its errors differently
      // breaks this test and not the loader.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // A fraction beyond every label cannot be converted.
  RuleRows rows;
  EXPECT_THROW(rows.load("bad", Sketch().path({TK(1)}).build(), R"({"tlb":[1e300,2]})"),
               tir::Exception);
}

}  // namespace

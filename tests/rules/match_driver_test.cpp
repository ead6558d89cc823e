// The match driver: passes over a sentence while it changes, the candidates each pass offers
// (with and without the collections' candidate index), the collections a run picks, the steps
// at the end of a cluster and the traces.
#include "rules/match_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core-afst/afst.h"
#include "domain/domain_facade.h"
#include "foundation/logging.h"
#include "rules/candidate_index.h"
#include "rules/token_stream_encoder.h"
#include "tests/support/capture.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

using tir::RuleCandidateCollectionBase;
using tir::RuleCollectionBase;
using tir::Sentence;

// A candidate whenever the sentence holds its label (always with label 0); it never matches.
class FakeRule : public tir::RuleInterface {
 public:
  FakeRule(std::string id, unsigned label) : id_(std::move(id)), label_(label) {}

  const std::string& id() const override { return id_; }
  const std::string& attribute(const std::string&) const override { return empty_; }
  bool is_candidate(const Sentence* sentence) const override {
    return label_ == 0 || sentence->labels.count(label_) != 0;
  }
  std::shared_ptr<tir::matcher::MatcherInterface> get_matcher() override { return nullptr; }
  std::shared_ptr<tir::afst::AFst> bitset_fsm() const override { return nullptr; }

 private:
  std::string id_;
  unsigned label_;
  std::string empty_;
};

// One executor call: the kind and rule ids it was offered.
struct Call {
  int kind;
  std::vector<std::string> rules;
  bool operator==(const Call& other) const { return kind == other.kind && rules == other.rules; }
};

std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << call.kind << ":[";
  for (const auto& rule : call.rules) out << rule << ' ';
  return out << ']';
}

std::vector<std::string> ids_of(const RuleCandidateCollectionBase& rules) {
  std::vector<std::string> ids;
  for (const tir::RuleInterface* rule : rules) ids.push_back(rule->id());
  return ids;
}

class FakeExecutor : public tir::IExecuteCandidates {
 public:
  void operator()(RuleCandidateCollectionBase& candidates,
                  const tir::AnnotationCollection& sentence) override {
    calls.push_back({candidates.kind, ids_of(candidates)});
    lists.push_back(&sentence);
    if (after_call) after_call(calls.size());
  }

  std::vector<Call> calls;
  std::vector<const tir::AnnotationCollection*> lists;
  // Called with the number of calls so far.
  std::function<void(std::size_t)> after_call;
};

RuleCollectionBase collection_of(const std::vector<std::shared_ptr<tir::RuleInterface>>& rules,
                                 tir::RuleCollectionBaseId kind, bool indexed) {
  RuleCollectionBase collection("grammar", "grammar_test", kind);
  collection.rules = rules;
  if (indexed) collection.candidate_index = std::make_shared<const tir::CandidateIndex>(rules);
  return collection;
}

TEST(RunSentence, PassesWhileTheSentenceChangesAtMostNineteen) {
  struct Case {
    const char* name;
    bool changed_before;  // as the encoder leaves a sentence
    int changing_calls;   // the first calls that change the sentence; -1 every call
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {"unchanged", false, 0, 1},
      {"changed before its turn", true, 0, 2},
      {"three changing passes", false, 3, 4},
      {"changed before and by two passes", true, 2, 3},
      {"every pass changes", false, -1, 19},
      {"changed before and every pass changes", true, -1, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sentence sentence(0, 1);
    sentence.changed = c.changed_before;
    FakeExecutor executor;
    executor.after_call = [&](std::size_t n) {
      if (c.changing_calls < 0 || n <= static_cast<std::size_t>(c.changing_calls)) {
        sentence.insert_label(0x10000001);
      }
    };
    tir::RuleCandidateCollection candidates;
    tir::run_sentence(&sentence, candidates, executor);
    EXPECT_EQ(executor.calls.size(), c.calls);
    EXPECT_FALSE(sentence.changed);
    for (const auto* list : executor.lists) EXPECT_EQ(list, &sentence.annotations);
  }
}

// A pass that leaves the sentence as its candidate test found it is followed, if at all, by an
// empty pass of the same kind whose rules are not tested again: the test would hand out none.
// A pass that changed the sentence is followed by a tested one, as is the first pass.
TEST(RunSentence, APassThatChangesNothingIsFollowedByAnUntestedEmptyOne) {
  // Counts the tests; otherwise a plain or priority-group collection of every rule.
  class Counting : public RuleCandidateCollectionBase {
   public:
    Counting(std::unique_ptr<RuleCandidateCollectionBase> inner, int kind)
        : RuleCandidateCollectionBase(kind), inner_(std::move(inner)) {}
    RuleCandidateCollectionBase get_candidates(const Sentence* sentence) override {
      ++tests;
      return inner_->get_candidates(sentence);
    }
    int tests = 0;

   private:
    std::unique_ptr<RuleCandidateCollectionBase> inner_;
  };
  constexpr unsigned x = 0x20000007;
  const auto always = std::make_shared<FakeRule>("always", 0);
  const auto needs_x = std::make_shared<FakeRule>("needs_x", x);
  struct Case {
    const char* name;
    int kind;
    bool changed_before;
    std::size_t changing_calls;  // the first calls add label X
    std::vector<Call> calls;
    int tests;
  };
  const std::vector<Case> cases = {
      {"unchanged", 0, false, 0, {{0, {"always"}}}, 1},
      {"changed before its turn", 0, true, 0, {{0, {"always"}}, {0, {}}}, 1},
      {"changed before its turn, priority group", 1, true, 0, {{1, {"always"}}, {1, {}}}, 1},
      {"changed by the first pass", 0, false, 1, {{0, {"always"}}, {0, {"needs_x"}}}, 2},
      {"changed before and by the first pass", 0, true, 1, {{0, {"always"}}, {0, {"needs_x"}}}, 2},
      {"changed before and by two passes",
       0,
       true,
       2,
       {{0, {"always"}}, {0, {"needs_x"}}, {0, {}}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RuleCandidateCollectionBase> inner;
    if (c.kind == 0) {
      inner = std::make_unique<tir::RuleCandidateCollection>();
    } else {
      inner = std::make_unique<tir::PriorityGroupRuleCandidateCollection>();
    }
    inner->push_back(always.get());
    inner->push_back(needs_x.get());
    Counting candidates(std::move(inner), c.kind);
    Sentence sentence(0, 1);
    sentence.changed = c.changed_before;
    FakeExecutor executor;
    executor.after_call = [&](std::size_t n) {
      if (n <= c.changing_calls) sentence.insert_label(x);
    };
    tir::run_sentence(&sentence, candidates, executor);
    EXPECT_EQ(executor.calls, c.calls);
    EXPECT_EQ(candidates.tests, c.tests);
    EXPECT_FALSE(sentence.changed);
  }
}

// A pass that throws leaves the sentence marked changed when it was before the pass.
TEST(RunSentence, APassThatThrowsKeepsTheChangedMark) {
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before);
    Sentence sentence(0, 1);
    sentence.changed = before;
    FakeExecutor executor;
    executor.after_call = [](std::size_t) { throw std::runtime_error("pass failed"); };
    tir::RuleCandidateCollection candidates;
    EXPECT_THROW(tir::run_sentence(&sentence, candidates, executor), std::runtime_error);
    EXPECT_EQ(sentence.changed, before);
  }
}

// R1 needs label X, R2 is always a candidate, R3 needs label Y; the first pass adds X.
TEST(RunSentence, EachKindHandsOutItsRulesPassByPassWithOrWithoutIndex) {
  constexpr unsigned x = 0x20000007;
  constexpr unsigned y = 0x10000009;
  const std::vector<std::shared_ptr<tir::RuleInterface>> rules = {
      std::make_shared<FakeRule>("rule_1", x), std::make_shared<FakeRule>("rule_2", 0),
      std::make_shared<FakeRule>("rule_3", y)};
  struct Case {
    tir::RuleCollectionBaseId kind;
    std::vector<Call> calls;
  };
  const std::vector<Case> cases = {
      {tir::plain_collection, {{0, {"rule_2"}}, {0, {"rule_1"}}}},
      {tir::priority_group, {{1, {"rule_2"}}, {1, {}}}},
  };
  for (const Case& c : cases) {
    for (const bool indexed : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << static_cast<int>(c.kind) << (indexed ? " indexed" : ""));
      const RuleCollectionBase collection = collection_of(rules, c.kind, indexed);
      EXPECT_EQ(collection.usable_index() != nullptr, indexed);
      tir::AnnotationCollection sentences;
      auto* sentence = new Sentence(0, 1);
      sentence->changed = false;
      sentences.push_back(sentence);
      FakeExecutor executor;
      executor.after_call = [&](std::size_t n) {
        if (n == 1) sentence->insert_label(x);
      };
      tir::match_sentence(sentences, collection, executor, tir::run_sentence);
      EXPECT_EQ(executor.calls, c.calls);
    }
  }
}

TEST(MatchSentence, OnlySentencesOfKnownKindsGetACollectionOfEveryRule) {
  const std::vector<std::shared_ptr<tir::RuleInterface>> rules = {
      std::make_shared<FakeRule>("rule_a", 0x10000001), std::make_shared<FakeRule>("rule_b", 0)};
  tir::AnnotationCollection sentences;
  auto* first = new Sentence(0, 3);
  sentences.push_back(first);
  sentences.push_back(new tir::Token(4, 5, "x"));
  sentences.push_back(new tir::Concept(4, 5, "Loose"));
  auto* second = new Sentence(6, 9);
  sentences.push_back(second);

  struct Case {
    tir::RuleCollectionBaseId kind;
    bool indexed;
    std::size_t steps;
  };
  const std::vector<Case> cases = {
      {tir::plain_collection, false, 2},        {tir::plain_collection, true, 2},
      {tir::priority_group, false, 2},          {tir::priority_group, true, 2},
      {tir::RuleCollectionBaseId(2), false, 0}, {tir::RuleCollectionBaseId(2), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << static_cast<int>(c.kind) << (c.indexed ? " indexed" : ""));
    const RuleCollectionBase collection = collection_of(rules, c.kind, c.indexed);
    FakeExecutor executor;
    std::vector<Sentence*> stepped;
    tir::match_sentence(
        sentences, collection, executor,
        [&](Sentence* sentence, RuleCandidateCollectionBase& candidates,
            tir::IExecuteCandidates& passed) {
          stepped.push_back(sentence);
          EXPECT_EQ(&passed, &executor);
          EXPECT_EQ(candidates.kind, static_cast<int>(c.kind));
          // A fresh collection for each sentence: every rule, in list order, still to offer.
          std::vector<std::string> offered;
          if (auto* indexed = dynamic_cast<tir::IndexedCandidateCollection*>(&candidates)) {
            for (const auto* rule : indexed->remaining()) offered.push_back(rule->id());
          } else {
            offered = ids_of(candidates);
          }
          EXPECT_EQ(offered, (std::vector<std::string>{"rule_a", "rule_b"}));
          candidates.get_candidates(sentence);  // uses the collection up
        });
    EXPECT_EQ(stepped.size(), c.steps);
    if (c.steps == 2) {
      EXPECT_EQ(stepped, (std::vector<Sentence*>{first, second}));
    }
  }
}

// Whether the rule tells its start pairs and none of them stands in the sentence: a token with a
// first id right before a token with a second one.
bool starts_apart(const tir::RuleInterface& rule, const Sentence& sentence) {
  std::vector<std::uint32_t> firsts;
  std::vector<std::uint32_t> seconds;
  if (!rule.start_pairs(firsts, seconds)) return false;
  const tir::Token* previous = nullptr;
  for (const tir::Annotation* at = sentence.annotations.head; at != nullptr; at = at->next) {
    if (at->type != tir::Token::type_id) continue;
    const auto* token = static_cast<const tir::Token*>(at);
    for (const std::uint32_t first : firsts) {
      for (const std::uint32_t second : seconds) {
        if (previous != nullptr && previous->has(first) && token->has(second)) return false;
      }
    }
    previous = token;
  }
  return true;
}

// The candidates each pass offers must not depend on whether the collection has an index, but
// for the rules of a plain pass whose start pairs stand apart in the sentence (they cannot
// match there, and the index leaves them out): random sentences over a compiled domain, with
// labels added between passes as concept insertion adds them.
TEST(CandidateIndex, IndexedCollectionsHandOutWhatThePlainWalkHandsOutPassByPass) {
  std::mt19937 random(20261212);
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::vector<std::string> words = {"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7"};
  std::string source;
  for (int i = 0; i < 40; ++i) {
    const std::string a = "<\"" + words[pick(words.size())] + "\">";
    const std::string b = "<\"" + words[pick(words.size())] + "\">";
    const std::string c = "<\"" + words[pick(words.size())] + "\">";
    std::string body;
    switch (i % 6) {
      case 0:
        body = a + " " + b;
        break;
      case 1:
        body = "( " + a + " | " + b + " ) " + c;
        break;
      case 2:
        body = i > 6 ? "R" + std::to_string(pick(static_cast<std::size_t>(i))) + " " + a : a;
        break;
      case 3:
        body = a + "? " + b;
        break;
      case 4:
        body = "<> " + a;
        break;
      default:
        body = a + " .. " + b;
        break;
    }
    source += "rule:{ " + body + " } = R" + std::to_string(i) + ";\n";
  }
  tir::testing::TempDir folder;
  const auto domain = tir::testing::load_test_domain(
      tir::testing::compile_domain(folder.path(), {{"random.vex", source}}));
  std::vector<std::shared_ptr<tir::RuleInterface>> rules;
  for (const auto& entry : domain->rule_collections) {
    // The loader gives every collection that has rules its index.
    EXPECT_EQ(entry.second.usable_index() != nullptr, !entry.second.rules.empty());
    rules.insert(rules.end(), entry.second.rules.begin(), entry.second.rules.end());
  }
  ASSERT_EQ(rules.size(), 40u);
  // The labels the candidate networks ask for: what a pass may add.
  std::vector<unsigned> asked;
  for (const auto& rule : rules) {
    const auto& network = *rule->bitset_fsm()->network;
    for (fst::StateIterator<fst::VectorFst<fst::StdArc>> state(network); !state.Done();
         state.Next()) {
      for (fst::ArcIterator<fst::VectorFst<fst::StdArc>> arc(network, state.Value()); !arc.Done();
           arc.Next()) {
        asked.push_back(static_cast<unsigned>(arc.Value().ilabel));
      }
    }
  }
  ASSERT_FALSE(asked.empty());

  tir::testing::LexiconDocument doc;
  for (int i = 0; i < 60; ++i) {
    std::string text;
    const std::size_t length = 1 + pick(6);
    for (std::size_t w = 0; w < length; ++w) text += (w ? " " : "") + words[pick(words.size())];
    doc.add_sentence(text);
  }
  tir::encode_stream(*doc.blackboard, domain);

  std::size_t handed_out = 0;
  std::size_t offers = 0;
  std::size_t left_apart = 0;
  for (const auto kind : {tir::plain_collection, tir::priority_group}) {
    const RuleCollectionBase collection = collection_of(rules, kind, true);
    tir::IndexedCandidateCollection indexed(*collection.usable_index(), kind);
    for (tir::Annotation& annotation : *doc.blackboard->annotations) {
      if (annotation.type != Sentence::type_id) continue;
      auto& sentence = static_cast<Sentence&>(annotation);
      const tir::LabelSet labels = sentence.labels;
      std::unique_ptr<RuleCandidateCollectionBase> walked;
      if (kind == tir::plain_collection) {
        walked = std::make_unique<tir::RuleCandidateCollection>();
      } else {
        walked = std::make_unique<tir::PriorityGroupRuleCandidateCollection>();
      }
      // Never handed out by the index in a plain pass, so never taken from what it has left.
      std::vector<tir::RuleInterface*> apart;
      for (const auto& rule : rules) {
        if (kind == tir::plain_collection && starts_apart(*rule, sentence)) {
          apart.push_back(rule.get());
          ++left_apart;
        } else {
          walked->push_back(rule.get());
        }
      }
      indexed.reset();
      for (int pass = 0; pass < 5; ++pass) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " pass " << pass);
        const RuleCandidateCollectionBase from_index = indexed.get_candidates(&sentence);
        const RuleCandidateCollectionBase from_walk = walked->get_candidates(&sentence);
        EXPECT_EQ(from_index.kind, from_walk.kind);
        EXPECT_EQ(ids_of(from_index), ids_of(from_walk));
        handed_out += from_walk.size();
        offers += from_walk.empty() ? 0 : 1;
        const auto remaining = indexed.remaining();
        std::vector<tir::RuleInterface*> left(walked->begin(), walked->end());
        left.insert(left.end(), apart.begin(), apart.end());
        std::vector<tir::RuleInterface*> in_order;
        for (const auto& rule : rules) {
          if (std::find(left.begin(), left.end(), rule.get()) != left.end()) {
            in_order.push_back(rule.get());
          }
        }
        EXPECT_EQ(std::vector<tir::RuleInterface*>(remaining.begin(), remaining.end()), in_order);
        for (std::size_t n = 1 + pick(3); n > 0; --n)
          sentence.insert_label(asked[pick(asked.size())]);
      }
      sentence.labels = labels;
    }
  }
  // The sentences must reach rules on first and later passes, and not every rule each time;
  // plain passes must leave some rules out for their start pairs.
  EXPECT_GT(offers, 120u);
  EXPECT_GT(left_apart, 0u);
  EXPECT_LT(handed_out, 2u * 60u * 40u);
}

// A collection leaves its room to the next one made on the thread: the rules it handed out must
// not count as handed out by the next, over a list of the same size or of another.
TEST(CandidateIndex, ACollectionLeavesNoHandedOutRulesToTheNext) {
  Sentence sentence(0, 1);
  for (const std::size_t size : {3u, 3u, 2u, 5u}) {
    SCOPED_TRACE(size);
    std::vector<std::shared_ptr<tir::RuleInterface>> rules;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < size; ++i) {
      ids.push_back("rule_" + std::to_string(i));
      rules.push_back(std::make_shared<FakeRule>(ids.back(), 0));
    }
    const RuleCollectionBase collection = collection_of(rules, tir::plain_collection, true);
    tir::IndexedCandidateCollection indexed(*collection.usable_index(), 0);
    EXPECT_EQ(indexed.remaining().size(), size);
    // Every rule handed out, and the collection ends without a reset.
    EXPECT_EQ(ids_of(indexed.get_candidates(&sentence)), ids);
    EXPECT_TRUE(indexed.remaining().empty());
  }
}

// A list given back after its pass lends its room to the next one, never its rules: the next
// sentence gets exactly its own candidates, whatever the list given back held. A collection of
// the base kinds keeps its own list as it was.
TEST(CandidateIndex, AListGivenBackLendsItsRoomButNoneOfItsRules) {
  constexpr unsigned x = 0x20000007;
  constexpr unsigned y = 0x20000008;
  const std::vector<std::shared_ptr<tir::RuleInterface>> rules = {
      std::make_shared<FakeRule>("needs_x", x), std::make_shared<FakeRule>("needs_y", y),
      std::make_shared<FakeRule>("always", 0)};
  for (const auto kind : {tir::plain_collection, tir::priority_group}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const RuleCollectionBase collection = collection_of(rules, kind, true);
    tir::IndexedCandidateCollection indexed(*collection.usable_index(), kind);
    Sentence with_x(0, 1);
    with_x.insert_label(x);
    Sentence with_y(2, 3);
    with_y.insert_label(y);
    Sentence bare(4, 5);

    RuleCandidateCollectionBase first = indexed.get_candidates(&with_x);
    EXPECT_EQ(ids_of(first), (std::vector<std::string>{"needs_x", "always"}));
    first.push_back(rules[1].get());  // what a pass might leave in the list
    indexed.give_back(std::move(first));
    indexed.reset();
    const RuleCandidateCollectionBase second = indexed.get_candidates(&with_y);
    EXPECT_EQ(second.kind, static_cast<int>(kind));
    EXPECT_EQ(ids_of(second), (std::vector<std::string>{"needs_y", "always"}));
    indexed.give_back(RuleCandidateCollectionBase(kind));  // no room: changes nothing
    indexed.reset();
    EXPECT_EQ(ids_of(indexed.get_candidates(&bare)), (std::vector<std::string>{"always"}));
  }
  tir::RuleCandidateCollection plain;
  plain.push_back(rules[2].get());
  RuleCandidateCollectionBase used(0);
  used.push_back(rules[0].get());
  plain.give_back(std::move(used));
  EXPECT_EQ(ids_of(plain), (std::vector<std::string>{"always"}));
}

TEST(CandidateIndex, AStaleIndexIsNotUsed) {
  const std::vector<std::shared_ptr<tir::RuleInterface>> rules = {
      std::make_shared<FakeRule>("rule_1", 0)};
  RuleCollectionBase collection = collection_of(rules, tir::plain_collection, true);
  EXPECT_NE(collection.usable_index(), nullptr);
  collection.rules.push_back(std::make_shared<FakeRule>("rule_2", 0));
  EXPECT_EQ(collection.usable_index(), nullptr);
  collection.rules.pop_back();
  collection.rules[0] = std::make_shared<FakeRule>("rule_1", 0);
  EXPECT_EQ(collection.usable_index(), nullptr);
}

// The answer is kept between changes: each change after a check that found the index usable
// must still be seen, whatever way the list or the index was changed.
TEST(CandidateIndex, AKeptAnswerFollowsEveryChange) {
  const auto first = std::make_shared<FakeRule>("rule_1", 0);
  const auto second = std::make_shared<FakeRule>("rule_2", 0);
  const std::vector<std::shared_ptr<tir::RuleInterface>> rules = {first, second};
  struct Step {
    const char* change;
    std::function<void(RuleCollectionBase&)> apply;
    bool usable;
  };
  const std::vector<Step> steps = {
      {"none", [](RuleCollectionBase&) {}, true},
      {"element replaced",
       [](RuleCollectionBase& c) { c.rules[1] = std::make_shared<FakeRule>("rule_2", 0); }, false},
      {"element put back", [&](RuleCollectionBase& c) { c.rules[1] = second; }, true},
      {"swapped through the vector",
       [](RuleCollectionBase& c) { std::swap(c.rules.edit()[0], c.rules.edit()[1]); }, false},
      {"swapped back through iterators",
       [](RuleCollectionBase& c) { std::iter_swap(c.rules.begin(), c.rules.begin() + 1); }, true},
      {"front replaced", [&](RuleCollectionBase& c) { c.rules.front() = second; }, false},
      {"front put back", [&](RuleCollectionBase& c) { c.rules.front() = first; }, true},
      {"index over other rules",
       [&](RuleCollectionBase& c) {
         c.candidate_index = std::make_shared<const tir::CandidateIndex>(
             std::vector<std::shared_ptr<tir::RuleInterface>>{second, first});
       },
       false},
      {"index over these rules",
       [&](RuleCollectionBase& c) {
         c.candidate_index = std::make_shared<const tir::CandidateIndex>(rules);
       },
       true},
      {"no index", [](RuleCollectionBase& c) { c.candidate_index.reset(); }, false},
  };
  RuleCollectionBase collection = collection_of(rules, tir::plain_collection, true);
  for (const Step& step : steps) {
    step.apply(collection);
    // Asked twice: the second answer comes from what the first kept.
    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_EQ(collection.usable_index() != nullptr, step.usable) << step.change;
      EXPECT_TRUE(collection.usable_index() == nullptr ||
                  collection.usable_index() == collection.candidate_index.get())
          << step.change;
    }
    // A copy checks its own list again and agrees.
    const RuleCollectionBase copy = collection;
    EXPECT_EQ(copy.usable_index() != nullptr, step.usable) << step.change;
  }
}

// A domain of empty collections whose namespace actions delete one concept per cluster, over
// a document holding those concepts and an entity whose token reading is a guess.
class MatchIds : public ::testing::Test {
 protected:
  explicit MatchIds(const std::string& analyzer_options = "{}",
                    const std::string& document_options = "{}")
      : doc(analyzer_options, document_options), domain(std::make_shared<tir::DomainFacade>("dn")) {
    const std::vector<std::pair<std::string, bool>> layout = {
        {"conjecture", true}, {"grammar", false},  {"grammar", true},
        {"entities", true},   {"instances", true}, {"anaphora", true}};
    for (const auto& [cluster, last] : layout) {
      RuleCollectionBase collection(cluster, cluster + "_ns", tir::plain_collection);
      collection.last_of_cluster = last;
      domain->rule_collections.emplace_back(cluster, collection);
      domain->namespace_actions[cluster].names.insert("Tmp_" + cluster);
    }
    domain->namespace_actions["last"].names.insert("Tmp_last");

    sentence = doc.add_sentence("c g e i a l person");
    const std::vector<std::string> uris = {"Tmp_conjecture", "Tmp_grammar",  "Tmp_entities",
                                           "Tmp_instances",  "Tmp_anaphora", "Tmp_last"};
    for (std::size_t i = 0; i < uris.size(); ++i) {
      doc.builder.add_concept(uris[i], doc.token(0, i), doc.token(0, i));
    }
    guessed = doc.token(0, 6);
    doc.builder.add_reading(guessed, "Noun", "person", {"guess"});
    doc.builder.add_concept("Person", guessed, guessed);
  }

  std::set<std::string> deleted() const {
    std::set<std::string> uris;
    for (const tir::Annotation& annotation : sentence->annotations) {
      if (annotation.type != tir::Concept::type_id) continue;
      const auto& concept_ = static_cast<const tir::Concept&>(annotation);
      if (concept_.is_deleted()) uris.insert(concept_.uri);
    }
    return uris;
  }

  tir::testing::LexiconDocument doc;
  std::shared_ptr<tir::DomainFacade> domain;
  Sentence* sentence = nullptr;
  tir::Token* guessed = nullptr;
};

TEST_F(MatchIds, RunsTheChosenClustersAndOnlyTheirEndSteps) {
  struct Case {
    const char* name;
    std::set<std::string> names;
    std::uint64_t flags;
    std::set<std::string> deleted;
    bool entities_fixed;
    bool ran;  // some collection went over the sentence (which clears its changed flag)
  };
  const std::set<std::string> all = {"Tmp_conjecture", "Tmp_grammar",  "Tmp_entities",
                                     "Tmp_instances",  "Tmp_anaphora", "Tmp_last"};
  const std::vector<Case> cases = {
      {"empty set: every cluster, conjecture too", {}, 0, all, true, true},
      {"every cluster but conjecture",
       tir::all_namespace_except_conjecture,
       0,
       {"Tmp_grammar", "Tmp_entities", "Tmp_instances", "Tmp_anaphora", "Tmp_last"},
       true,
       true},
      {"conjecture only", {"conjecture"}, 0, {"Tmp_conjecture", "Tmp_last"}, false, true},
      {"grammar only", {"grammar"}, 0, {"Tmp_grammar", "Tmp_last"}, false, true},
      {"no cluster of the list", {"other"}, 0, {"Tmp_last"}, false, false},
      {"anaphora and instance flags",
       {"anaphora", "instances"},
       3,
       {"Tmp_anaphora", "Tmp_instances", "Tmp_last"},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (tir::Annotation& annotation : sentence->annotations) {
      if (annotation.type == tir::Concept::type_id) {
        static_cast<tir::Concept&>(annotation).flags &= ~tir::Concept::deleted;
      }
    }
    guessed->readings.change([](tir::Readings& readings) {
      readings.front().set_pos("Noun");
      readings.front().mutable_extras() = {"guess"};
    });
    sentence->changed = true;
    domain->flags = c.flags;

    EXPECT_TRUE(tir::match_ids(*doc.blackboard, domain, c.names));
    EXPECT_EQ(deleted(), c.deleted);
    EXPECT_EQ(guessed->readings.front().pos, c.entities_fixed ? "Prop-Std" : "Noun");
    EXPECT_EQ(sentence->changed, !c.ran);
  }
}

// Collections without rules (every collection of this domain) clear the changed flags of the
// sentences, as their passes would, but only those of the kinds that pass over sentences.
TEST_F(MatchIds, CollectionsWithoutRulesClearTheFlagsOfTheirKindsOnly) {
  struct Case {
    tir::RuleCollectionBaseId kind;
    bool cleared;
  };
  const std::vector<Case> cases = {
      {tir::plain_collection, true},
      {tir::priority_group, true},
      {tir::RuleCollectionBaseId(2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    for (auto& entry : domain->rule_collections) {
      ASSERT_TRUE(entry.second.rules.empty());
      entry.second.kind = c.kind;
    }
    sentence->changed = true;
    EXPECT_TRUE(tir::match_ids(*doc.blackboard, domain, {"grammar"}));
    EXPECT_EQ(sentence->changed, !c.cleared);
    // The cluster's end steps run either way.
    EXPECT_EQ(deleted().count("Tmp_grammar"), 1u);
  }
}

TEST_F(MatchIds, OneCollectionRunsWithoutEndSteps) {
  sentence->changed = true;
  const RuleCollectionBase& entities = domain->rule_collections[3].second;
  ASSERT_TRUE(entities.last_of_cluster);
  EXPECT_TRUE(tir::match_ids(*doc.blackboard, domain, entities, *doc.blackboard->collector));
  EXPECT_TRUE(deleted().empty());
  EXPECT_EQ(guessed->readings.front().pos, "Noun");
  EXPECT_FALSE(sentence->changed);
}

class MatchIdsWithoutAnaphora : public MatchIds {
 protected:
  MatchIdsWithoutAnaphora() : MatchIds("{}", R"({"anaphora":"false"})") {}
};

TEST_F(MatchIdsWithoutAnaphora, TheAnaphoraClusterStillEndsWithItsNamespaceActions) {
  domain->flags = tir::DomainFacade::domain_flag_anaphora;
  EXPECT_FALSE(tir::anaphora_wanted(*doc.blackboard, *domain));
  EXPECT_TRUE(tir::match_ids(*doc.blackboard, domain, {"anaphora"}));
  EXPECT_EQ(deleted(), (std::set<std::string>{"Tmp_anaphora", "Tmp_last"}));
}

TEST(AnaphoraWanted, NeedsTheDomainFlagAndTheDocumentOption) {
  struct Case {
    std::uint64_t flags;
    const char* document_options;
    bool wanted;
  };
  const std::vector<Case> cases = {
      {0, "{}", false},
      {tir::DomainFacade::domain_flag_instances, "{}", false},
      {0, R"({"anaphora":"true"})", false},
      {tir::DomainFacade::domain_flag_anaphora, "{}", true},
      {tir::DomainFacade::domain_flag_anaphora, R"({"anaphora":"true"})", true},
      {tir::DomainFacade::domain_flag_anaphora, R"({"anaphora":"false"})", false},
      {3, R"({"anaphora":"false"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << ' ' << c.document_options);
    tir::testing::LexiconDocument doc("{}", c.document_options);
    tir::DomainFacade domain("d");
    domain.flags = c.flags;
    EXPECT_EQ(tir::anaphora_wanted(*doc.blackboard, domain), c.wanted);
  }
}

class MatchIdsTraced : public MatchIds {
 protected:
  MatchIdsTraced() : MatchIds(R"({"dbg":"insertion"})") {}
};

TEST_F(MatchIdsTraced, NamesEveryCollectionOfTheListSkippedOrNot) {
  std::vector<std::string> expected;
  for (const auto& [cluster, collection] : domain->rule_collections) {
    expected.push_back("Cluster: dn:" + cluster + ":" + collection.name);
  }
  tir::testing::CaptureStdout capture;
  tir::testing::CapturedLog log;
  tir::match_ids(*doc.blackboard, domain, {"grammar"});
  EXPECT_EQ(capture.finish(), "");
  EXPECT_EQ(log.texts(tir::wlog::debug), expected);
}

TEST_F(MatchIdsTraced, NamesTheOneCollection) {
  tir::testing::CaptureStdout capture;
  tir::testing::CapturedLog log;
  tir::match_ids(*doc.blackboard, domain, domain->rule_collections[1].second,
                 *doc.blackboard->collector);
  EXPECT_EQ(capture.finish(), "");
  EXPECT_EQ(log.texts(tir::wlog::debug), std::vector<std::string>{"Cluster: grammar:grammar_ns"});
}

TEST_F(MatchIds, TracesNothingWithoutTheSwitch) {
  tir::testing::CaptureStdout capture;
  tir::testing::CapturedLog log;
  tir::match_ids(*doc.blackboard, domain, std::set<std::string>{});
  tir::match_ids(*doc.blackboard, domain, domain->rule_collections[1].second,
                 *doc.blackboard->collector);
  EXPECT_EQ(capture.finish(), "");
  EXPECT_EQ(log.count_prefix("Cluster: "), 0u);
}

}  // namespace

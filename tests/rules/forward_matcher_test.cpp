// The forward matcher over hand-built single-path networks (exact labels, state ids and final
// states) and over rules compiled by the domain builder.
#include "rules/forward_matcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core-afst/afst.h"
#include "core-afst/serialization.h"
#include "domain/stored_types.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "rules/rule_collection.h"
#include "rules/rule_labels.h"
#include "tests/support/capture.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace serialization = tir::afst::serialization;
using tir::matcher::forward::Matcher;
using tir::matcher::forward::Network;
using tir::matcher::forward::RuleFacade;
using tir::testing::DocumentBuilder;

constexpr unsigned kCapBeg = 0x60000007u;
constexpr unsigned kCapEnd = 0x70000007u;
constexpr unsigned kGap = 0x80000000u;
constexpr unsigned kAny = 0x90000000u;

// Token ids by word; a document token gets the id of its literal.
const std::map<std::string, unsigned> kWordIds = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4},
                                                  {"x", 5}, {"y", 6}, {"w", 7}};
constexpr unsigned kConceptId = 40;

unsigned tk(const std::string& word) { return 0x10000000u | kWordIds.at(word); }
unsigned cncpt(unsigned id = kConceptId) { return 0x20000000u | id; }

// How a match item names its annotation: a token by its literal, a concept by its uri, an end
// annotation as "/" and the uri of its first concept, the end of the list as "<end>".
std::string describe(const tir::Annotation* annotation) {
  if (annotation == nullptr) return "<end>";
  switch (annotation->type) {
    case tir::Token::type_id:
      return std::string(static_cast<const tir::Token*>(annotation)->text());
    case tir::Concept::type_id:
      return static_cast<const tir::Concept*>(annotation)->uri;
    case tir::EndAnnotation::type_id: {
      const auto& concepts = static_cast<const tir::EndAnnotation*>(annotation)->concepts;
      return "/" + (concepts.empty() ? std::string() : concepts.front()->uri.str());
    }
    case tir::EndOfStream::type_id:
      return "<eos>";
    default:
      return "?";
  }
}

using Described = std::vector<std::vector<std::pair<std::string, unsigned>>>;

Described describe(const tir::matcher::MatchList& matches) {
  Described result;
  for (const auto& match : matches) {
    auto& items = result.emplace_back();
    for (const auto& [annotation, label] : match) items.emplace_back(describe(annotation), label);
  }
  return result;
}

// One rule network: a path through states 0..n in label order. Texts become plain labels
// (their symbol index); "att:" and "prop:" texts become attribute and property labels.
struct PathSpec {
  std::vector<std::string> steps;
  // States whose final weight is One; by default only the last.
  std::set<int> finals;
};

class ForwardMatcherTest : public testing::Test {
 protected:
  ForwardMatcherTest() {
    db_ = serialization::open_file(dir_.path() / "rules.dom");
    serialization::create_cbf_table(db_.get());
    // Every rule has a candidate row; the forward matcher does not read it.
    fst::VectorFst<fst::StdArc> candidates;
    candidates.SetStart(candidates.AddState());
    candidates.SetFinal(0, fst::TropicalWeight::One());
    serialization::store_fsm(candidates, db_, "bitset_" + name_.substr(5), R"({"tlb":[]})");
  }

  // The label of one step: "TK x", "CNCPT", "ANYTK", "GAP", "CAPBEG", "CAPEND", "0x..." (a raw
  // label), "att:<text>" and "prop:<text>" (symbol texts behind an attribute or property
  // label) and any other text, a plain label over that symbol text.
  unsigned label_of(const std::string& step, fst::SymbolTable& symbols) {
    if (step.rfind("TK ", 0) == 0) return tk(step.substr(3));
    if (step == "CNCPT") return cncpt();
    if (step == "ANYTK") return kAny;
    if (step == "GAP") return kGap;
    if (step == "CAPBEG") return kCapBeg;
    if (step == "CAPEND") return kCapEnd;
    if (step.rfind("0x", 0) == 0) return static_cast<unsigned>(std::stoul(step, nullptr, 16));
    if (step.rfind("att:", 0) == 0)
      return 0x50000000u | static_cast<unsigned>(symbols.AddSymbol(step.substr(4)));
    if (step.rfind("prop:", 0) == 0)
      return 0xA0000000u | static_cast<unsigned>(symbols.AddSymbol(step.substr(5)));
    return static_cast<unsigned>(symbols.AddSymbol(step));
  }

  std::shared_ptr<Network> network(const PathSpec& spec) {
    fst::SymbolTable symbols("lower");
    symbols.AddSymbol("eps", 0);
    auto net = std::make_shared<Network>();
    net->SetStart(net->AddState());
    labels_.clear();
    for (const auto& step : spec.steps) {
      const unsigned label = label_of(step, symbols);
      labels_.push_back(label);
      const auto from = net->NumStates() - 1;
      const auto to = net->AddState();
      net->AddArc(from, fst::StdArc(static_cast<int>(label), 0, fst::TropicalWeight::One(), to));
    }
    std::set<int> finals = spec.finals;
    if (finals.empty()) finals.insert(net->NumStates() - 1);
    for (int state : finals) net->SetFinal(state, fst::TropicalWeight::One());
    net->SetInputSymbols(&symbols);
    return net;
  }

  std::unique_ptr<RuleFacade> facade(const PathSpec& spec) {
    return std::make_unique<RuleFacade>(db_, name_, Pairs{}, network(spec));
  }

  // A document of one sentence whose tokens carry the ids of their words.
  tir::Sentence* sentence(const std::string& words) {
    tir::Sentence* s = doc_->add_sentence(words);
    last_sentence_ = sentences_++;
    for (tir::Token* token : tir::testing::tokens_of(s)) {
      const auto id = kWordIds.find(std::string(token->text()));
      if (id != kWordIds.end()) token->push(id->second);
    }
    return s;
  }

  // A concept over tokens first..last of the last sentence, with the test's concept id.
  tir::Concept* concept(const std::string& uri, std::size_t first, std::size_t last,
                        const std::vector<std::pair<std::string, std::string>>& attributes = {},
                        unsigned id = kConceptId) {
    const std::size_t s = last_sentence_;
    tir::Concept* added =
        doc_->add_concept(uri, doc_->token(s, first), doc_->token(s, last), attributes);
    added->push(id);
    return added;
  }

  void new_document() {
    doc_ = std::make_unique<DocumentBuilder>();
    sentences_ = 0;
  }

  static tir::matcher::Position begin(tir::Sentence* s) {
    return tir::matcher::make_position(s->annotations.front());
  }
  static tir::matcher::Position end() { return tir::matcher::make_position(nullptr); }

  static tir::matcher::Position at(tir::Annotation* annotation) {
    return tir::matcher::make_position(annotation);
  }

  Described run(const RuleFacade& rule, tir::Sentence* s) {
    auto matcher = tir::matcher::forward::make_matcher(&rule);
    matcher->match(begin(s), end());
    return describe(matcher->matches());
  }

  using Pairs = std::vector<std::pair<std::string, std::string>>;

  tir::testing::TempDir dir_;
  std::shared_ptr<sqlite3> db_;
  const std::string name_ = "rule_test_$MCF:f__l001_rule:1";
  std::unique_ptr<DocumentBuilder> doc_ = std::make_unique<DocumentBuilder>();
  std::size_t sentences_ = 0;
  std::size_t last_sentence_ = 0;
  // The labels of the last network built, step by step.
  std::vector<unsigned> labels_;
};

TEST_F(ForwardMatcherTest, FlattensTheStartStateFirstAndKeepsConsumingEntriesApart) {
  auto rule = facade({{"CAPBEG", "TK x", "att:@k=\"v\"", "CAPEND", "@out"}, {}});
  ASSERT_EQ(rule->states.size(), 5u);
  for (std::size_t i = 0; i < rule->states.size(); ++i) {
    EXPECT_EQ(static_cast<unsigned>(rule->states[i].ilabel), labels_[i]) << i;
    EXPECT_EQ(rule->states[i].nextstate, static_cast<int>(i + 1)) << i;
  }
  EXPECT_EQ(rule->states[1].kind_bits, 0x10000000u);
  EXPECT_EQ(rule->states[1].label_id, kWordIds.at("x"));
  // A plain label keeps its whole value as kind bits and has id 0.
  EXPECT_EQ(rule->states[4].kind_bits, labels_[4]);
  EXPECT_EQ(rule->states[4].label_id, 0u);
  ASSERT_EQ(rule->consuming_states.size(), 2u);
  EXPECT_EQ(static_cast<unsigned>(rule->consuming_states[0].ilabel), tk("x"));
  EXPECT_EQ(static_cast<unsigned>(rule->consuming_states[1].ilabel), labels_[4]);
  EXPECT_EQ(rule->top_level_id, tk("x"));
  EXPECT_TRUE(rule->has_top_level_id());
}

TEST_F(ForwardMatcherTest, CollectStatesVisitsTheStartStateBeforeTheOthersInIdOrder) {
  // Start state 2: its arc comes first although its id is the highest.
  auto net = std::make_shared<Network>();
  for (int i = 0; i < 4; ++i) net->AddState();
  net->SetStart(2);
  net->AddArc(2, fst::StdArc(static_cast<int>(tk("a")), 0, 0, 0));
  net->AddArc(0, fst::StdArc(static_cast<int>(kCapEnd), 0, 0, 1));
  net->AddArc(1, fst::StdArc(static_cast<int>(tk("b")), 0, 0, 3));
  net->SetFinal(3, fst::TropicalWeight::One());
  const auto lists = tir::matcher::forward::collect_states(net);
  std::vector<unsigned> order;
  for (const auto& state : lists.second) order.push_back(static_cast<unsigned>(state.ilabel));
  EXPECT_EQ(order, (std::vector<unsigned>{tk("a"), kCapEnd, tk("b")}));
  EXPECT_EQ(lists.first.size(), 2u);
  EXPECT_TRUE(tir::matcher::forward::is_forward_matchable(*net));
  EXPECT_TRUE(tir::matcher::forward::collect_states(std::make_shared<Network>()).second.empty());
}

TEST_F(ForwardMatcherTest, TopLevelIdFiltersStartPositions) {
  struct Case {
    std::uint32_t top;
    std::uint32_t label;
    bool has;
    bool contains;
  };
  const Case cases[] = {
      {tk("x"), tk("x"), true, true},
      {tk("x"), tk("a"), true, false},
      {cncpt(), cncpt(), true, true},
      // Any token: token labels pass, concept labels do not.
      {kAny, tk("a"), false, true},
      {kAny, cncpt(), false, false},
  };
  auto rule = facade({{"TK x", "@out"}, {}});
  for (const auto& c : cases) {
    rule->top_level_id = c.top;
    EXPECT_EQ(rule->has_top_level_id(), c.has) << std::hex << c.top;
    EXPECT_EQ(rule->contains_top_level_id(c.label), c.contains)
        << std::hex << c.top << " " << c.label;
  }
}

struct MatchCase {
  const char* name;
  PathSpec path;
  std::string words;
  // Concepts over token ranges of the sentence: uri, first, last, attributes.
  std::vector<std::tuple<std::string, std::size_t, std::size_t,
                         std::vector<std::pair<std::string, std::string>>>>
      concepts;
  // Per match, per item: the annotation's description and the index of the step whose label
  // the item carries.
  std::vector<std::vector<std::pair<std::string, std::size_t>>> expected;
};

TEST_F(ForwardMatcherTest, RunsRecordTheCaptureAndOutputLabelsOfEachMatch) {
  const std::vector<MatchCase> cases = {
      // The capture end pairs with the annotation after the consumed token; runs start at x.
      {"capture around a token",
       {{"CAPBEG", "TK x", "CAPEND", "@out"}, {}},
       "a x b",
       {},
       {{{"x", 0}, {"b", 2}, {"b", 3}}}},
      // Two output labels that both lead into final states: two matches in one run.
      {"two outputs into final states",
       {{"TK x", "@one", "@two"}, {2, 3}},
       "x",
       {},
       {{{"<eos>", 1}}, {{"<eos>", 2}}}},
      // Any token first: runs at every token and at no concept.
      {"any token starts at tokens only",
       {{"CAPBEG", "ANYTK", "CAPEND", "@out"}, {}},
       "a b",
       {{"C", 0, 0, {}}},
       {{{"a", 0}, {"/C", 2}, {"/C", 3}}, {{"b", 0}, {"<eos>", 2}, {"<eos>", 3}}}},
      // A token test after a consumed token passes over concepts to the next token.
      {"token test passes over concepts",
       {{"TK a", "TK b", "@out"}, {}},
       "a b",
       {{"C", 1, 1, {}}},
       {{{"/C", 2}}}},
      // A concept test finds the concept's end annotation and leaves the run there.
      {"concept then attribute test",
       {{"CAPBEG", "CNCPT", "att:@kind=\"big\"", "CAPEND", "@out"}, {}},
       "a b c",
       {{"C", 0, 1, {{"kind", "big"}}}},
       {{{"C", 0}, {"/C", 3}, {"/C", 4}}}},
      {"attribute test that fails",
       {{"CNCPT", "att:@kind=\"small\"", "@out"}, {}},
       "a b",
       {{"C", 0, 1, {{"kind", "big"}}}},
       {}},
      // A second attribute test finds the end annotation on the stack, which is no concept.
      {"second attribute test fails",
       {{"CNCPT", "att:@kind=\"big\"", "att:@kind=\"big\"", "@out"}, {}},
       "a b",
       {{"C", 0, 1, {{"kind", "big"}}}},
       {}},
      // No '@': no conditions, which fail.
      {"attribute text without conditions",
       {{"CNCPT", "att:kind", "@out"}, {}},
       "a",
       {{"C", 0, 0, {{"kind", "big"}}}},
       {}},
      // Case is ignored and the value may sit anywhere in the canonical text.
      {"contains in the canonical text",
       {{"CNCPT", "att:@_contains=\"abc\"", "@out"}, {}},
       "a",
       {{"C", 0, 0, {{"canonical", "xABCy"}}}},
       {{{"/C", 2}}}},
      {"contains in the covered text",
       {{"CNCPT", "att:@_contains=\"b c\"", "@out"}, {}},
       "a b c d",
       {{"C", 1, 2, {{"canonical", "other"}}}},
       {{{"/C", 2}}}},
      {"match is case-sensitive and whole",
       {{"CNCPT", "att:@_match=/X.*/", "@out"}, {}},
       "a",
       {{"C", 0, 0, {{"canonical", "xABCy"}}}},
       {}},
      {"match of the whole canonical text",
       {{"CNCPT", "att:@_match=/x[A-C]+y/", "@out"}, {}},
       "a",
       {{"C", 0, 0, {{"canonical", "xABCy"}}}},
       {{{"/C", 2}}}},
      // The gap finds the first x at or after the current position; the entry after the token
      // is tested next (a second x would be needed otherwise).
      {"gap then token", {{"TK a", "GAP", "TK x", "@out"}, {}}, "a b c x d", {}, {{{"d", 3}}}},
      {"gap without the token", {{"TK a", "GAP", "TK x", "@out"}, {}}, "a b c d", {}, {}},
      // When an entry after the one found fails, the gap tries the rest from its next position.
      {"gap retries the rest of the rule",
       {{"TK a", "GAP", "TK x", "TK y", "@out"}, {}},
       "a x b x y c",
       {},
       {{{"c", 4}}}},
      {"gap without a position for the rest",
       {{"TK a", "GAP", "TK x", "TK y", "@out"}, {}},
       "a x b x c y",
       {},
       {}},
      // The first x is not followed by w: the outer gap moves on before the inner one opens.
      {"two gaps, the outer one moving on",
       {{"TK a", "GAP", "TK x", "TK w", "GAP", "TK y", "@out"}, {}},
       "a x b x w c y d",
       {},
       {{{"d", 6}}}},
      // Property of the token, of a reading, and one property test after another.
      {"property of the token", {{"TK a", "prop:+plural", "@out"}, {}}, "a b", {}, {{{"b", 2}}}},
      {"two property tests test the same token",
       {{"TK a", "prop:+plural", "prop:+proper", "@out"}, {}},
       "a b",
       {},
       {{{"b", 3}}}},
      {"property missing", {{"TK b", "prop:+plural", "@out"}, {}}, "a b", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    new_document();
    tir::Sentence* s = sentence(c.words);
    for (const auto& [uri, first, last, attributes] : c.concepts)
    concept(uri, first, last, attributes);
    // Token a has the property "plural" itself and "proper" in a reading's extras.
    for (tir::Token* token : tir::testing::tokens_of(s)) {
      if (token->text() == "a") {
        token->properties.insert("plural");
        doc_->add_reading(token, "Nn", "a", {"proper"});
      }
    }
    auto rule = facade(c.path);
    Described expected;
    for (const auto& match : c.expected) {
      auto& items = expected.emplace_back();
      for (const auto& [where, step] : match) items.emplace_back(where, labels_.at(step));
    }
    EXPECT_EQ(run(*rule, s), expected);
  }
}

TEST_F(ForwardMatcherTest, TokenTestAsTheFirstConsumingTestIsAnchored) {
  tir::Sentence* s = sentence("a b");
  tir::Concept* c = concept("C", 1, 1);
  auto rule = facade({{"TK b", "@out"}, {}});
  auto matcher = rule->get_matcher();
  matcher->match_location(at(c), end(), true);
  EXPECT_TRUE(matcher->matches().empty());
  matcher->match_location(at(c), end(), false);
  EXPECT_EQ(describe(matcher->matches()), (Described{{{"/C", labels_[1]}}}));
  // match: only b starts a run (top-level id TK b).
  matcher->clear();
  matcher->match(begin(s), end());
  EXPECT_EQ(matcher->matches().size(), 1u);
}

TEST_F(ForwardMatcherTest, ReportsInvalidKindsAndEndsTheRun) {
  const std::pair<const char*, const char*> cases[] = {
      {"0x30000001", "30000000"},  // concept begin
      {"0x40000001", "40000000"},  // concept end
      {"0xC0000000", "c0000000"},  // negation
      {"0x11000005", "11000000"},  // a token label with a sub-kind
  };
  for (const auto& [label, printed] : cases) {
    SCOPED_TRACE(label);
    new_document();
    tir::Sentence* s = sentence("a b");
    auto rule = facade({{"TK a", label, "@out"}, {}});
    tir::testing::CaptureStdout out;
    tir::testing::CapturedLog log;
    EXPECT_TRUE(run(*rule, s).empty());
    EXPECT_EQ(out.finish(), "") << "a host's output is not the library's";
    EXPECT_EQ(log.texts(tir::wlog::error),
              std::vector<std::string>{std::string("invalid id_type: ") + printed});
  }
}

TEST_F(ForwardMatcherTest, ResultsCapEmptiesTheStackButTheRunGoesOn) {
  // '@first' leads into a final state and the path goes on to a capture end and '@out'.
  const PathSpec path{{"CAPBEG", "TK a", "@first", "CAPEND", "@out"}, {3, 5}};
  struct Case {
    long cap;
    bool second_has_capture_begin;
  };
  const Case cases[] = {{100, true}, {1, false}, {0, false}, {-1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    new_document();
    tir::Sentence* s = sentence("a");
    auto rule = facade(path);
    Matcher matcher(*rule, c.cap);
    matcher.match(begin(s), end());
    Described expected{{{"a", labels_[0]}, {"<eos>", labels_[2]}}, {}};
    if (c.second_has_capture_begin) expected[1].emplace_back("a", labels_[0]);
    expected[1].emplace_back("<eos>", labels_[3]);
    expected[1].emplace_back("<eos>", labels_[4]);
    EXPECT_EQ(describe(matcher.matches()), expected);
  }
}

TEST_F(ForwardMatcherTest, UndefinedReadsOfTheStackAndListFailTheTest) {
  tir::Sentence* s = sentence("a b");
  tir::Concept* c = concept("C", 0, 0, {{"kind", "big"}});
  struct Case {
    const char* name;
    PathSpec path;
    tir::Annotation* from;
  };
  const Case cases[] = {
      // The gap is the last entry: there is no entry to search for.
      {"gap at the end", {{"TK a", "GAP"}, {}}, c->next},
      // Nothing on the stack to take a concept or a token from.
      {"attribute test on an empty stack", {{"att:@kind=\"big\"", "@out"}, {}}, c},
      {"property test on an empty stack", {{"prop:+plural", "@out"}, {}}, c->next},
      // A property text without '+' names no property.
      {"property text without plus", {{"TK a", "prop:plural", "@out"}, {}}, c->next},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto rule = facade(test.path);
    auto matcher = rule->get_matcher();
    matcher->match_location(at(test.from), end(), true);
    matcher->match(begin(s), end());
    EXPECT_TRUE(matcher->matches().empty());
  }
  // A concept whose end annotation is not in the range.
  auto rule = facade({{"CNCPT", "@out"}, {}});
  auto matcher = rule->get_matcher();
  matcher->match_location(at(c), at(c->next), true);
  EXPECT_TRUE(matcher->matches().empty());
}

TEST_F(ForwardMatcherTest, WithoutConsumingEntriesRunsStartAtEveryTokenAndConcept) {
  tir::Sentence* s = sentence("a b c");
  concept("Small", 0, 0, {{"kind", "small"}});
  concept("Big", 2, 2, {{"kind", "big"}});
  auto rule = facade({{"CAPBEG", "att:@kind=\"big\"", "CAPEND"}, {}});
  EXPECT_TRUE(rule->starts_anywhere());
  EXPECT_EQ(rule->top_level_id, tir::matcher::invalid_id);
  EXPECT_EQ(run(*rule, s), (Described{{{"Big", labels_[0]}, {"Big", labels_[2]}}}));
}

TEST_F(ForwardMatcherTest, SymbolIndexOutsideTheTableThrowsOutOfRange) {
  tir::Sentence* s = sentence("a");
  auto rule = facade({{"TK a", "0x00000063"}, {}});
  auto matcher = rule->get_matcher();
  EXPECT_THROW(matcher->match(begin(s), end()), std::out_of_range);
  EXPECT_THROW(matcher->input_symbol(1000), std::out_of_range);
  EXPECT_THROW(matcher->input_symbol(-1), std::out_of_range);
  EXPECT_EQ(matcher->input_symbol(0), "eps");
}

TEST_F(ForwardMatcherTest, ClearForgetsMatchesAndMatchesGrowUntilThen) {
  tir::Sentence* s = sentence("x a x");
  auto rule = facade({{"TK x", "@out"}, {}});
  auto matcher = rule->get_matcher();
  matcher->match(begin(s), end());
  matcher->match(begin(s), end());
  EXPECT_EQ(matcher->matches().size(), 4u);
  matcher->clear();
  EXPECT_TRUE(matcher->matches().empty());
}

TEST_F(ForwardMatcherTest, APathologicalRuleOverALongSentenceStopsAtTheBudget) {
  // Every token starts a run and the gap tries every later position for a token that is not
  // there: positions squared entry tests.
  std::string words = "w";
  for (int i = 1; i < 3000; ++i) words += " w";
  tir::Sentence* s = sentence(words);
  auto rule = facade({{"ANYTK", "GAP", "TK y", "@out"}, {}});
  Matcher matcher(*rule);
  tir::testing::CapturedLog log;
  matcher.match(begin(s), end());
  EXPECT_TRUE(matcher.stopped_at_budget());
  EXPECT_TRUE(matcher.matches().empty());
  EXPECT_EQ(log.count_prefix("forward matcher: match of rule " + name_), 1u);

  // The budget is per call.
  new_document();
  tir::Sentence* short_one = sentence("a y");
  matcher.match(begin(short_one), end());
  EXPECT_FALSE(matcher.stopped_at_budget());
  EXPECT_EQ(matcher.matches().size(), 1u);
}

TEST_F(ForwardMatcherTest, ASmallBudgetStopsMatchLocationToo) {
  tir::Sentence* s = sentence("a b c d x");
  auto rule = facade({{"TK a", "GAP", "TK x", "@out"}, {}});
  Matcher matcher(*rule, 100, 3);
  tir::testing::CapturedLog log;
  matcher.match_location(begin(s), end(), true);
  EXPECT_TRUE(matcher.stopped_at_budget());
  EXPECT_TRUE(matcher.matches().empty());
  EXPECT_EQ(log.count_prefix("forward matcher: match_location of rule"), 1u);
}

// Runs from the token index skip the starts whose next token fails the rule's second token
// test without running them: they must find what the scan of every annotation finds, and stop
// at the same point of a small budget.
TEST_F(ForwardMatcherTest, StartsFromTheTokenIndexFindWhatTheScanFinds) {
  struct Case {
    const char* what;
    PathSpec path;
    std::string words;
    // Concept over tokens first..last of the sentence, when last >= first.
    std::size_t first = 1;
    std::size_t last = 0;
  };
  const std::vector<Case> cases = {
      {"two tokens, some starts without the second", {{"CAPBEG", "TK a", "TK b", "CAPEND", "@out"}, {}},
       "a x b a b a a b a"},
      {"the second after a concept and its end", {{"CAPBEG", "TK a", "TK b", "CAPEND", "@out"}, {}},
       "a x b a b", 1, 1},
      {"the last token starts: no second", {{"TK a", "CAPBEG", "TK b", "CAPEND", "@out"}, {}},
       "b a b a"},
      // A capture end before the second token reaches a final state: the run records a match
      // there, whatever follows.
      {"a match before the second token", {{"CAPBEG", "TK a", "CAPEND", "TK b", "@out"}, {3}},
       "a x a b"},
      {"a test that may fail before the second", {{"TK a", "att:@k=\"v\"", "TK b", "@out"}, {}},
       "a b a x", 0, 0},
      {"a gap before the second", {{"CAPBEG", "TK a", "GAP", "TK b", "CAPEND", "@out"}, {}},
       "a x b a x"},
      {"any token second", {{"CAPBEG", "TK a", "ANYTK", "CAPEND", "@out"}, {}}, "a x a"},
  };
  for (const Case& c : cases) {
    new_document();
    tir::Sentence* s = sentence(c.words);
    if (c.last >= c.first) concept("C", c.first, c.last, {{"k", "v"}});
    auto rule = facade(c.path);
    // Budgets from none to more than the sentence needs: a start skipped costs the tests its
    // run would have made, and a run that would stop at the budget still runs.
    for (long budget = 0; budget <= 40; ++budget) {
      Matcher scanning(*rule, 100, budget);
      scanning.match(begin(s), end());
      Matcher indexed(*rule, 100, budget);
      tir::matcher::TokenStarts starts;
      starts.reset(s->annotations.head);
      indexed.match_at_tokens(begin(s), end(), starts);
      EXPECT_EQ(describe(indexed.matches()), describe(scanning.matches()))
          << c.what << ", budget " << budget;
      EXPECT_EQ(indexed.stopped_at_budget(), scanning.stopped_at_budget())
          << c.what << ", budget " << budget;
    }
  }
}

TEST_F(ForwardMatcherTest, ARuleRowWithoutNetworkIsAnErrorNamingTheRule) {
  try {
    RuleFacade rule(db_, name_, {});
    FAIL() << "no exception";
  } catch (const tir::Exception& error) {
    EXPECT_NE(std::string(error.what()).find(name_), std::string::npos) << error.what();
  }
  EXPECT_THROW(tir::matcher::forward::make_matcher(nullptr), tir::Exception);
}

TEST(ForwardMatchable, OnlySinglePathsOfRunnableKindsInCollectionOrder) {
  auto path = [](const std::vector<unsigned>& labels) {
    auto net = std::make_shared<Network>();
    net->SetStart(net->AddState());
    for (unsigned label : labels) {
      const auto from = net->NumStates() - 1;
      net->AddArc(from, fst::StdArc(static_cast<int>(label), 0, 0, net->AddState()));
    }
    net->SetFinal(net->NumStates() - 1, fst::TropicalWeight::One());
    return net;
  };
  struct Case {
    const char* name;
    std::shared_ptr<Network> net;
    bool matchable;
  };
  std::vector<Case> cases = {
      {"tokens, captures, gap, property, attribute",
       path({kCapBeg, tk("a"), kGap, 0x50000001u, kAny, 0xA0000002u, cncpt(), kCapEnd, 3u}), true},
      {"concept begin", path({tk("a"), 0x30000001u, 3u}), false},
      {"concept end", path({tk("a"), 0x40000001u, 3u}), false},
      {"negation", path({0xC0000000u, tk("a"), 3u}), false},
      {"sub-kind", path({0x61000007u, tk("a"), 3u}), false},
      {"no start state", std::make_shared<Network>(), false},
      // The first consuming entry filters start positions: a gap or an output label there
      // would never let the rule start.
      {"gap first", path({kCapBeg, kGap, tk("a"), kCapEnd}), false},
      {"output label first", path({kCapBeg, 3u, tk("a"), kCapEnd}), false},
      {"concept first", path({kCapBeg, cncpt(), kCapEnd}), true},
      {"captures and attributes only", path({kCapBeg, 0x50000001u, kCapEnd}), true},
  };
  // A state with two arcs (an alternative).
  auto fork = path({tk("a"), 3u});
  fork->AddArc(0, fst::StdArc(static_cast<int>(tk("b")), 0, 0, 1));
  cases.push_back({"two arcs", fork, false});
  // Ids that fall along the path: 0 -> 2 -> 1 -> 3 would be flattened as a, c, b.
  auto falling = std::make_shared<Network>();
  for (int i = 0; i < 4; ++i) falling->AddState();
  falling->SetStart(0);
  falling->AddArc(0, fst::StdArc(static_cast<int>(tk("a")), 0, 0, 2));
  falling->AddArc(2, fst::StdArc(static_cast<int>(tk("b")), 0, 0, 1));
  falling->AddArc(1, fst::StdArc(static_cast<int>(tk("c")), 0, 0, 3));
  falling->SetFinal(3, fst::TropicalWeight::One());
  cases.push_back({"falling ids", falling, false});
  // An arc on a state the path does not reach.
  auto off = path({tk("a"), 3u});
  off->AddArc(off->AddState(), fst::StdArc(static_cast<int>(tk("b")), 0, 0, 1));
  cases.push_back({"arc off the path", off, false});
  // A loop back to the start.
  auto loop = path({tk("a"), tk("b")});
  loop->AddArc(2, fst::StdArc(static_cast<int>(tk("c")), 0, 0, 0));
  cases.push_back({"cycle", loop, false});
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(tir::matcher::forward::is_forward_matchable(*c.net, &why), c.matchable)
        << c.name << ": " << why;
    if (!c.matchable) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
}

// Rules compiled by the domain builder: the rows marked "rt" 2 become forward facades whose
// runs find the text the rules describe.
class CompiledForwardRules : public testing::Test {
 protected:
  CompiledForwardRules() {
    dom_ = tir::testing::compile_domain(dir_.path(),
                                        {{"rules.vex",
                                          "namespace grammar {\n"
                                          "  rule:{ <\"b\"> <\"c\"> } = Pair;\n"
                                          "  rule:{ Pair .. <\"e\"> } = Later@(k=\"v\");\n"
                                          "  rule:{ <\"g\"> { <\"h\"> } = Inner } = Outer;\n"
                                          "  rule:{ <+cap> } = Capital;\n"
                                          "  rule:{ Pair@(kind=\"big\") } = BigPair;\n"
                                          "}\n"}});
    db_ = tir::testing::open_domain(dom_);
    tokens_ = serialization::get_object_exact<tir::compiler::Id2Info>(db_.get(), "uniq_token_map");
    concepts_ =
        serialization::get_object_exact<tir::compiler::Id2Info>(db_.get(), "uniq_concept_map");
  }

  // The (name, attribute text) of the rule row that makes the concept.
  std::pair<std::string, std::string> rule_row(const std::string& concept_name) {
    for (const auto& [name, attributes] : tir::testing::rule_rows(db_)) {
      if (name.find("_rule:" + concept_name) == std::string::npos) continue;
      EXPECT_NE(attributes.find("rt=2"), std::string::npos) << attributes;
      return {name, attributes};
    }
    ADD_FAILURE() << "no rule row for " << concept_name;
    return {};
  }

  std::shared_ptr<tir::RuleInterface> rule(const std::string& concept_name) {
    const auto row = rule_row(concept_name);
    if (row.first.empty()) return nullptr;
    return tir::make_rule(db_, row.first, row.second, 1);
  }

  // A sentence whose tokens carry the ids the builder gave their literals.
  tir::Sentence* sentence(const std::string& words) {
    tir::Sentence* s = doc_.add_sentence(words);
    for (tir::Token* token : tir::testing::tokens_of(s)) {
      const auto id = tokens_.find("l" + std::string(token->text()) + "l");
      if (id != tokens_.end()) token->push(static_cast<unsigned>(id->second));
    }
    return s;
  }

  // The labels of a match.
  static std::vector<std::string> run(tir::RuleInterface& rule, tir::Sentence* s) {
    auto matcher = rule.get_matcher();
    matcher->match(tir::matcher::make_position(s->annotations.front()),
                   tir::matcher::make_position(nullptr));
    std::vector<std::string> result;
    for (const auto& match : matcher->matches()) {
      std::string text;
      for (const auto& [annotation, label] : match) {
        if (!text.empty()) text += ' ';
        text += describe(annotation) + ":";
        if ((label & 0xFF000000u) == 0) {
          text += matcher->input_symbol(static_cast<int>(label));
        } else {
          std::ostringstream hex;
          hex << std::hex << (label & 0xFF000000u);
          text += hex.str();
        }
      }
      result.push_back(text);
    }
    return result;
  }

  tir::testing::TempDir dir_;
  std::filesystem::path dom_;
  std::shared_ptr<sqlite3> db_;
  tir::compiler::Id2Info tokens_;
  tir::compiler::Id2Info concepts_;
  DocumentBuilder doc_;
};

TEST_F(CompiledForwardRules, LinearRulesBecomeForwardFacades) {
  for (const char* name : {"Pair", "Later", "Outer", "Capital", "BigPair"}) {
    auto made = rule(name);
    ASSERT_NE(made, nullptr);
    const auto* forward = dynamic_cast<const RuleFacade*>(made.get());
    ASSERT_NE(forward, nullptr) << name;
    std::string why;
    EXPECT_TRUE(tir::matcher::forward::is_forward_matchable(*forward->network->network, &why))
        << name << ": " << why;
  }
}

TEST_F(CompiledForwardRules, CompiledRulesFindTheirText) {
  tir::Sentence* s = sentence("a b c d e g h");
  auto pair = rule("Pair");
  EXPECT_EQ(run(*pair, s), (std::vector<std::string>{"b:60000000 d:70000000"}));

  // The gap rule starts at a concept Pair and reaches e.
  tir::Concept* found = doc_.add_concept("Pair", doc_.token(0, 1), doc_.token(0, 2));
  found->push(static_cast<unsigned>(concepts_.at("Pair")));
  auto later = rule("Later");
  EXPECT_EQ(run(*later, s), (std::vector<std::string>{"Pair:60000000 g:70000000 g:@k=\"v\""}));

  // Nested captures: both begins and ends, in path order.
  auto outer = rule("Outer");
  EXPECT_EQ(run(*outer, s),
            (std::vector<std::string>{"g:60000000 h:60000000 <eos>:70000000 <eos>:70000000"}));
}

TEST_F(CompiledForwardRules, PropertyAndAttributeConditions) {
  tir::Sentence* s = sentence("Paris is big");
  tir::Token* paris = doc_.token(0, 0);
  paris->push(static_cast<unsigned>(tokens_.at("cap")));
  auto capital = rule("Capital");
  EXPECT_TRUE(run(*capital, s).empty());
  paris->properties.insert("cap");
  EXPECT_EQ(run(*capital, s), (std::vector<std::string>{"Paris:60000000 is:70000000"}));

  tir::Concept* pair = doc_.add_concept("Pair", doc_.token(0, 1), doc_.token(0, 2));
  pair->push(static_cast<unsigned>(concepts_.at("Pair")));
  auto big = rule("BigPair");
  EXPECT_TRUE(run(*big, s).empty());
  pair->add("kind", "big", tir::CAST_Own);
  EXPECT_EQ(run(*big, s), (std::vector<std::string>{"Pair:60000000 /Pair:70000000"}));
}

TEST_F(CompiledForwardRules, ForwardAndBacktrackingMatchersAgreeOnLinearRules) {
  tir::Sentence* s = sentence("Paris b c d e g h b c");
  doc_.token(0, 0)->push(static_cast<unsigned>(tokens_.at("cap")));
  doc_.token(0, 0)->properties.insert("cap");
  tir::Concept* pair = doc_.add_concept("Pair", doc_.token(0, 1), doc_.token(0, 2));
  pair->push(static_cast<unsigned>(concepts_.at("Pair")));
  pair->add("kind", "big", tir::CAST_Own);
  for (const char* name : {"Pair", "Later", "Outer", "Capital", "BigPair"}) {
    SCOPED_TRACE(name);
    const auto row = rule_row(name);
    const auto forward = tir::make_rule(db_, row.first, row.second, 1);
    const auto backtracking = tir::make_rule(db_, row.first, row.second, 0);
    ASSERT_NE(dynamic_cast<const RuleFacade*>(forward.get()), nullptr);
    ASSERT_EQ(dynamic_cast<const RuleFacade*>(backtracking.get()), nullptr);
    const auto found = run(*forward, s);
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(found, run(*backtracking, s));
  }
}

}  // namespace

// The candidate index offers a sentence exactly the rules whose candidate test passes, in the
// order of the rule list, whatever the first element of a rule is.
#include "rules/candidate_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core-afst/afst.h"
#include "document/annotation.h"
#include "domain/domain_facade.h"
#include "rules/token_stream_encoder.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

using Rules = std::vector<std::shared_ptr<tir::RuleInterface>>;

Rules all_rules(const tir::DomainFacade& domain) {
  Rules rules;
  for (const auto& [cluster, collection] : domain.rule_collections) {
    rules.insert(rules.end(), collection.rules.begin(), collection.rules.end());
  }
  return rules;
}

// The index must offer exactly the rules whose own candidate test passes, in list order.
std::vector<tir::RuleInterface*> expect_offers_the_rules_that_pass(const tir::CandidateIndex& index,
                                                                   const Rules& rules,
                                                                   tir::Sentence* sentence) {
  std::vector<tir::RuleInterface*> every_rule_tested;
  for (const auto& rule : rules) {
    if (rule->is_candidate(sentence)) every_rule_tested.push_back(rule.get());
  }
  std::vector<tir::RuleInterface*> offered;
  index.candidates(sentence, offered);
  EXPECT_EQ(offered, every_rule_tested);
  return offered;
}

std::string word_of(int i) { return "w" + std::to_string(i); }

// A domain of `count` rules "R<i>", rule i matching the words `words(i)` in a row.
template <typename Words>
auto numbered_rules(const std::filesystem::path& folder, int count, const Words& words) {
  std::string source;
  for (int i = 0; i < count; ++i) {
    source += "rule:{";
    for (const std::string& w : words(i)) source += " <\"" + w + "\">";
    source += " } = R" + std::to_string(i) + ";\n";
  }
  return tir::testing::load_test_domain(
      tir::testing::compile_domain(folder, {{"many.vex", source}}));
}

struct Sentence {
  std::string words;
  // Person over the token at this index, when it is not negative.
  int person;
};

TEST(CandidateIndex, OffersExactlyTheRulesWhoseCandidateTestPasses) {
  tir::testing::TempDir folder;
  const auto dom = tir::testing::compile_domain(folder.path(),
                                                {{"a.vex",
                                                  "rule:{ <\"a\"> <\"b\"> } = Ab;\n"
                                                  "rule:{ <> <\"b\"> } = AnyB;\n"
                                                  "rule:{ !( <\"a\"> ) <\"c\"> } = NotAC;\n"
                                                  "rule:{ Person <\"b\"> } = PersonB;\n"
                                                  "rule:{ ( <\"a\"> | <\"d\"> ) <\"e\"> } = AdE;\n"
                                                  "rule:{ <\"a\">? <\"b\"> } = MaybeAB;\n"
                                                  "rule:{ ( <\"a\"> %% <\"b\"> ) } = BothAB;\n"
                                                  "rule:{ <\"a\"> .. <\"e\"> } = AGapE;\n"
                                                  "rule:{ <\"z\"> } = Zz;\n"}});
  const auto domain = tir::testing::load_test_domain(dom);
  const auto rules = all_rules(*domain);
  ASSERT_EQ(rules.size(), 9u);
  const tir::CandidateIndex index(rules);

  const std::vector<Sentence> sentences = {
      {"a b", -1}, {"b", -1}, {"q c", -1}, {"Ann b", 0}, {"d e", -1},
      {"a e", -1}, {"z", -1}, {"x y", -1}, {"b a", -1},  {"Ann a b c d e z", 0},
  };
  tir::testing::BlackboardFactory factory;
  for (const auto& s : sentences) {
    SCOPED_TRACE(s.words);
    auto document = factory.make();
    tir::testing::DocumentBuilder builder(*document->annotations);
    tir::Sentence* sentence = builder.add_sentence(s.words);
    if (s.person >= 0) {
      builder.add_concept("Person", builder.token(0, static_cast<std::size_t>(s.person)),
                          builder.token(0, static_cast<std::size_t>(s.person)));
    }
    tir::encode_stream(*document, domain);

    expect_offers_the_rules_that_pass(index, rules, sentence);
  }
}

// A plain pass offers, of the rules whose candidate test passes, those whose first two words may
// stand side by side in the sentence: every rule that matches the sentence among them, and none
// whose words stand there only apart. A pass of a priority group, and the plain test, offer every
// rule that passes.
TEST(CandidateIndex, PlainPassesSkipRulesWhoseWordsStandApart) {
  tir::testing::TempDir folder;
  const auto dom = tir::testing::compile_domain(
      folder.path(), {{"a.vex",
                       "rule:{ <\"a\"> <\"b\"> } = Ab;\n"
                       "rule:{ <> <\"b\"> } = AnyB;\n"
                       "rule:{ Person <\"b\"> } = PersonB;\n"
                       "rule:{ ( <\"a\"> | <\"d\"> ) <\"e\"> } = AdE;\n"
                       "rule:{ <\"a\">? <\"b\"> <\"c\"> } = MaybeABC;\n"
                       "rule:{ <\"a\"> <\"b\">? <\"c\"> } = AMaybeBC;\n"
                       "rule:{ <\"a\"> .. <\"e\"> } = AGapE;\n"
                       "rule:{ <\"b\"> <\"a\"> <\"c\"> } = Bac;\n"
                       "rule:{ { <\"c\"> }=Cap <\"d\"> } = CapturedCd;\n"}});
  const auto domain = tir::testing::load_test_domain(dom);
  const auto rules = all_rules(*domain);
  // In the order of the source.
  const char* const kNames[] = {"Ab",       "AnyB",  "PersonB", "AdE",       "MaybeABC",
                                "AMaybeBC", "AGapE", "Bac",     "CapturedCd"};
  ASSERT_EQ(rules.size(), std::size(kNames));
  const tir::CandidateIndex index(rules);
  struct Case {
    Sentence sentence;
    // Rules (by name) the plain pass must leave out: their candidate test passes.
    std::vector<std::string> apart;
  };
  const std::vector<Case> cases = {
      {{"a b", -1}, {}},
      {{"b a", -1}, {"Ab"}},
      {{"b q a", -1}, {"Ab"}},
      // The first tests of MaybeABC take "a" or "b", its second ones "b" or "c": "a c" lets it
      // through, as a pair that may begin a match.
      {{"a c b", -1}, {"Ab", "Bac"}},
      {{"b c a b", -1}, {"Bac"}},
      {{"e d a", -1}, {"AdE"}},
      {{"a q e", -1}, {"AdE"}},
      {{"d c", -1}, {"CapturedCd"}},
      {{"c d", -1}, {}},
      {{"Ann b", 0}, {}},
      {{"b Ann", 1}, {}},
      {{"b a c a b c d e", -1}, {}},
      // Without a label of any rule filed by its pairs, none of them stands to be offered.
      {{"q r", -1}, {}},
      {{"e q", -1}, {}},
  };
  tir::testing::BlackboardFactory factory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence.words);
    auto document = factory.make();
    tir::testing::DocumentBuilder builder(*document->annotations);
    tir::Sentence* sentence = builder.add_sentence(c.sentence.words);
    if (c.sentence.person >= 0) {
      const auto at = static_cast<std::size_t>(c.sentence.person);
      builder.add_concept("Person", builder.token(0, at), builder.token(0, at));
    }
    tir::encode_stream(*document, domain);
    const auto passing = expect_offers_the_rules_that_pass(index, rules, sentence);

    std::vector<std::uint32_t> every;
    index.candidate_positions(sentence, {}, every, false);
    std::vector<std::uint32_t> plain;
    index.candidate_positions(sentence, {}, plain, true);
    ASSERT_EQ(every.size(), passing.size());
    std::vector<std::string> left_out;
    for (const std::uint32_t position : every) {
      tir::RuleInterface* rule = index.rule(position);
      const bool offered = std::find(plain.begin(), plain.end(), position) != plain.end();
      if (!offered) left_out.push_back(kNames[position]);
      auto matcher = rule->get_matcher();
      matcher->match(tir::matcher::make_position(sentence->annotations.head),
                     tir::matcher::make_position(nullptr));
      EXPECT_TRUE(offered || matcher->matches().empty()) << kNames[position] << " is left out";
    }
    EXPECT_TRUE(std::is_sorted(plain.begin(), plain.end()));
    std::vector<std::string> apart = c.apart;
    std::sort(apart.begin(), apart.end());
    std::sort(left_out.begin(), left_out.end());
    EXPECT_EQ(left_out, apart);
  }
}

// Enough labels that the index's table grows several times and its look-ups meet collisions
// and wrap around: each rule still comes through its own label, and no other.
TEST(CandidateIndex, ManyLabelsEachLeadToTheirRules) {
  constexpr int kWords = 300;
  const auto word = word_of;
  tir::testing::TempDir folder;
  const auto domain = numbered_rules(folder.path(), kWords, [&word](int i) {
    return std::vector<std::string>{word(i), word((i * 7 + 3) % kWords)};
  });
  const auto rules = all_rules(*domain);
  ASSERT_EQ(rules.size(), static_cast<std::size_t>(kWords));
  const tir::CandidateIndex index(rules);

  const std::vector<std::string> sentences = {
      word(0) + " " + word(3),
      word(299) + " " + word(1) + " " + word(2) + " " + word(10) + " " + word(24) + " " + word(73),
      word(150) + " " + word(150) + " " + word(153) + " q",
      "q r s",
  };
  tir::testing::BlackboardFactory factory;
  for (const auto& words : sentences) {
    SCOPED_TRACE(words);
    auto document = factory.make();
    tir::testing::DocumentBuilder builder(*document->annotations);
    tir::Sentence* sentence = builder.add_sentence(words);
    tir::encode_stream(*document, domain);
    const auto offered = expect_offers_the_rules_that_pass(index, rules, sentence);
    EXPECT_EQ(offered.empty(), words == "q r s");
  }
}

// Sentences that many rules fit, one after another: every rule that passes comes once and in
// list order, however many there are, and none is left over for the next sentence.
TEST(CandidateIndex, ManyRulesThatPassComeInListOrder) {
  constexpr int kRules = 200;
  const auto word = word_of;
  tir::testing::TempDir folder;
  const auto domain = numbered_rules(folder.path(), kRules,
                                     [&word](int i) { return std::vector<std::string>{word(i)}; });
  const auto rules = all_rules(*domain);
  ASSERT_EQ(rules.size(), static_cast<std::size_t>(kRules));
  const tir::CandidateIndex index(rules);

  // The words of the rules whose number `keep` picks, last first.
  const auto words_of = [&word](auto keep) {
    std::string words;
    for (int i = kRules - 1; i >= 0; --i) {
      if (keep(i)) words += (words.empty() ? "" : " ") + word(i);
    }
    return words;
  };
  struct Case {
    std::string words;
    std::size_t offered;
  };
  const std::vector<Case> cases = {
      {words_of([](int) { return true; }), 200},
      {words_of([](int i) { return i % 3 == 0; }), 67},
      {words_of([](int i) { return i == 63 || i == 64 || i == 199; }), 3},
      {words_of([](int i) { return i >= 31 && i < 64; }), 33},
      {words_of([](int i) { return i % 5 == 1; }), 40},
  };
  tir::testing::BlackboardFactory factory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    auto document = factory.make();
    tir::testing::DocumentBuilder builder(*document->annotations);
    tir::Sentence* sentence = builder.add_sentence(c.words);
    tir::encode_stream(*document, domain);
    EXPECT_EQ(expect_offers_the_rules_that_pass(index, rules, sentence).size(), c.offered);
  }
}

// A rule that needs the labels of a hand-made candidate network: one path through them all.
class LabelRule : public tir::RuleInterface {
 public:
  explicit LabelRule(const std::vector<unsigned>& labels) {
    auto network = std::make_shared<fst::VectorFst<fst::StdArc>>();
    network->SetStart(network->AddState());
    for (const unsigned label : labels) {
      const auto next = network->AddState();
      network->AddArc(next - 1, fst::StdArc(static_cast<int>(label), static_cast<int>(label),
                                            fst::StdArc::Weight::One(), next));
    }
    network->SetFinal(network->NumStates() - 1, fst::StdArc::Weight::One());
    network_ = std::make_shared<tir::afst::AFst>(network);
  }
  const std::string& id() const override { return id_; }
  const std::string& attribute(const std::string&) const override { return id_; }
  bool is_candidate(const tir::Sentence*) const override { return false; }
  std::shared_ptr<tir::matcher::MatcherInterface> get_matcher() override { return nullptr; }
  std::shared_ptr<tir::afst::AFst> bitset_fsm() const override { return network_; }

 private:
  std::string id_ = "rule_label";
  std::shared_ptr<tir::afst::AFst> network_;
};

// Labels of every kind and any id, near 0 or at the top of the id range, lead to their rules and
// to no rule of a label of another kind with the same id.
TEST(CandidateIndex, TokenLabelsNearAndFarLeadToTheirRules) {
  constexpr unsigned kToken = 0x10000000u;
  constexpr unsigned kConcept = 0x20000000u;
  struct Case {
    const char* name;
    std::vector<std::vector<unsigned>> rules;
    std::vector<unsigned> sentence;
    std::vector<std::size_t> offered;
  };
  const std::vector<Case> cases = {
      {"dense ids", {{kToken | 3, kToken | 5}, {kToken | 5}, {kConcept | 3}},
       {kToken | 3, kToken | 5}, {0, 1}},
      {"dense ids and a concept", {{kToken | 3, kToken | 5}, {kToken | 5}, {kConcept | 3}},
       {kToken | 4, kToken | 5, kConcept | 3}, {1, 2}},
      // A token label with the concept's id is not the concept's label.
      {"token with a concept's id", {{kConcept | 3}}, {kToken | 3}, {}},
      {"id past the table", {{kToken | 3}, {kToken | 5}}, {kToken | 3, kToken | 0xFFFFFF}, {0}},
      {"one id far out", {{kToken | 3}, {kToken | 0xFFFF00, kToken | 4}},
       {kToken | 4, kToken | 0xFFFF00}, {1}},
      {"far id missing", {{kToken | 3}, {kToken | 0xFFFF00, kToken | 4}},
       {kToken | 3, kToken | 4, kToken | 0xFFFF01}, {0}},
      // Rules of three labels: filed under one, held back by either of the other two.
      {"three labels, the commoner other missing",
       {{kToken | 3, kToken | 5, kToken | 7}, {kToken | 5}, {kToken | 5, kToken | 7}},
       {kToken | 3, kToken | 7}, {}},
      {"three labels, the rarest other missing",
       {{kToken | 3, kToken | 5, kToken | 7}, {kToken | 5}, {kToken | 5, kToken | 7}},
       {kToken | 3, kToken | 5}, {1}},
      {"three labels held", {{kToken | 3, kToken | 5, kToken | 7}, {kToken | 5}},
       {kToken | 3, kToken | 5, kToken | 7}, {0, 1}},
      {"four labels, one missing", {{kToken | 3, kToken | 5, kToken | 7, kConcept | 9}},
       {kToken | 3, kToken | 5, kToken | 7}, {}},
      {"four labels held", {{kToken | 3, kToken | 5, kToken | 7, kConcept | 9}},
       {kToken | 3, kToken | 5, kToken | 7, kConcept | 9}, {0}},
      // Label 0 marks a free place of the index's table: a sentence holding it finds no rule.
      {"label 0 held", {{kToken | 3}}, {0, kToken | 4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rules rules;
    for (const auto& labels : c.rules) rules.push_back(std::make_shared<LabelRule>(labels));
    const tir::CandidateIndex index(rules);
    tir::Sentence sentence(0, 0);
    for (const unsigned label : c.sentence) sentence.labels.insert(label);
    std::vector<tir::RuleInterface*> expected;
    for (const std::size_t at : c.offered) expected.push_back(rules[at].get());
    std::vector<tir::RuleInterface*> offered;
    index.candidates(&sentence, offered);
    EXPECT_EQ(offered, expected);
  }
}

TEST(CandidateIndex, AnEmptyListOrNoSentenceOffersNothing) {
  const tir::CandidateIndex index({});
  std::vector<tir::RuleInterface*> offered;
  tir::Sentence sentence(0, 0);
  index.candidates(&sentence, offered);
  index.candidates(nullptr, offered);
  EXPECT_TRUE(offered.empty());
}

}  // namespace

// The facts a build stores in each rule row so that a domain load reads no network: their text
// is read only as written, and a rule loaded with them answers as the same rule read whole, before
// and after it reads its networks on first use, from any number of threads at once.
#include "rules/rule_load_facts.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core-afst/afst.h"
#include "rules/afst_rule_facade.h"
#include "rules/forward_matcher.h"
#include "rules/rule_collection.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;
using tir::RuleLoadFacts;

// Each sample must survive writing and reading unchanged, and texts that differ from the written
// form, even by a leading zero or a blank, must be refused rather than read leniently.
TEST(RuleLoadFacts, TextsAreReadOnlyAsTheWriterWritesThem) {
  RuleLoadFacts backtracking;
  backtracking.needs.required = {0x10000001u, 0x10000002u};
  backtracking.needs.exact = true;
  // The flag and the list go together: the reader refuses first labels without the flag and the
  // flag without first labels.
  backtracking.has_first_labels = true;
  backtracking.first_labels = {0x10000001u, 0x20000003u};
  backtracking.has_start = true;
  backtracking.second_token_ids = {2, 7};
  backtracking.second_concept_ids = {4};
  RuleLoadFacts forward;
  forward.forward = true;
  forward.needs.required = {0x10000001u};
  forward.top_level_id = 0x90000000u;
  // The largest 32-bit value must come back intact; one more, 4294967296, is among the refused
  // texts below.
  forward.second_token_id = 4294967295u;
  forward.lead_tests = 3;
  RuleLoadFacts never;
  never.needs.never = true;
  for (const RuleLoadFacts& facts : {backtracking, forward, never, RuleLoadFacts{}}) {
    const std::string text = tir::write_load_facts(facts);
    SCOPED_TRACE(text);
    const auto read = tir::read_load_facts(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, facts);
  }
  // Fixes the stored form itself: the version, then nine zeros. A round trip alone would still
  // pass if writer and reader changed together, although rows already stored could no longer be
  // read.
  EXPECT_EQ(tir::write_load_facts(RuleLoadFacts{}), "1,0,0,0,0,0,0,0,0,0");

  // The fifth number counts the required labels that follow it. In "1,0,0,0,2,9,8,0,0,0,0,0" it
  // announces two, 9 and 8, which are refused because labels must strictly rise; 8,8 fails for the
  // same reason. The count 4000000000 fits in 32 bits, so that text is refused for the labels it
  // lacks, not for its size.
  const struct {
    const char* what;
    const char* text;
  } refused[] = {
      {"empty", ""},
      {"the version alone", "1,"},
      {"another version", "2,0,0,0,0,0,0,0,0,0"},
      {"a number short", "1,0,0,0,0,0,0,0,0"},
      {"a number more", "1,0,0,0,0,0,0,0,0,0,0"},
      {"a trailing comma", "1,0,0,0,0,0,0,0,0,0,"},
      {"an empty number", "1,0,0,0,0,,0,0,0,0"},
      {"a leading zero", "1,0,0,0,0,0,0,0,0,00"},
      {"a sign", "1,0,0,0,0,0,0,0,0,-0"},
      {"a blank", "1,0,0,0,0,0,0,0,0, 0"},
      {"a number past 32 bits", "1,0,0,0,1,4294967296,0,0,0,0,0"},
      {"eleven digits", "1,0,0,0,1,00000000001,0,0,0,0,0"},
      {"a flag of 2", "1,2,0,0,0,0,0,0,0,0"},
      {"a count past the text", "1,0,0,0,4000000000,0,0,0,0,0"},
      {"required labels out of order", "1,0,0,0,2,9,8,0,0,0,0,0"},
      {"a required label twice", "1,0,0,0,2,8,8,0,0,0,0,0"},
      {"first labels without the flag", "1,0,0,0,0,0,1,5,0,0,0"},
      {"the flag without first labels", "1,0,0,0,0,1,0,0,0,0"},
      {"a forward rule cut short", "1,1,0,0,0,268435457,0,2,2,0"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(tir::read_load_facts(c.text).has_value());
  }
}

// Rules of the shapes the builder compiles to either matcher: plain and forward rules, gaps,
// alternatives, optional and repeated tokens, concepts first and second, any token first.
const char* const kRules =
    "namespace grammar { rule:{ <\"a\"> <\"b\"> } = Pair; }\n"
    "rule:{ ( <\"x\"> | <\"y\"> ) <\"z\"> } = Letters;\n"
    "rule:{ <\"w\"> .. ( Pair | Letters ) <\"v\">? } = Found;\n"
    "rule:{ Pair <\"c\"> } = After;\n"
    "rule:{ <\"d\"> Pair } = Before;\n"
    "rule:{ <+cap> .. <\"f\"> } = Loose;\n"
    "rule:{ <\"q\">{1,2} <\"r\"> } = Repeat;\n"
    "rule:{ <\"s\"> } = Single;\n";

// Collects the rules in collection order, then rule order, so that two domains loaded from copies
// of one file can be compared index by index. The pointers are borrowed: the facade must outlive
// them.
std::vector<tir::RuleInterface*> rules_of(const tir::DomainFacade& facade) {
  std::vector<tir::RuleInterface*> rules;
  for (const auto& entry : facade.rule_collections) {
    for (const auto& rule : entry.second.rules) rules.push_back(rule.get());
  }
  return rules;
}

// The same rule's answers: its kind, name, attributes, start pairs and candidate needs.
void expect_same_answers(const tir::RuleInterface& loaded, const tir::RuleInterface& whole) {
  SCOPED_TRACE(whole.id());
  // Compares the dynamic types, so a rule loaded with facts must get the same matcher class as the
  // one read whole.
  EXPECT_EQ(typeid(loaded), typeid(whole));
  EXPECT_EQ(loaded.id(), whole.id());
  EXPECT_EQ(loaded.attribute("rt"), whole.attribute("rt"));
  // The stored facts are not to show up as an attribute of the loaded rule.
  EXPECT_EQ(loaded.attribute(tir::kLoadFactsAttribute), "");
  std::vector<std::uint32_t> loaded_firsts;
  std::vector<std::uint32_t> loaded_seconds;
  std::vector<std::uint32_t> whole_firsts;
  std::vector<std::uint32_t> whole_seconds;
  // Both the returned value and the two filled lists must agree.
  EXPECT_EQ(loaded.start_pairs(loaded_firsts, loaded_seconds),
            whole.start_pairs(whole_firsts, whole_seconds));
  EXPECT_EQ(loaded_firsts, whole_firsts);
  EXPECT_EQ(loaded_seconds, whole_seconds);
  const auto whole_facts = tir::load_facts_of(whole);
  ASSERT_TRUE(whole_facts.has_value());
  // Guards the dereference below. A failed ASSERT leaves only this helper, so the caller's loop
  // goes on to the next rule.
  ASSERT_NE(loaded.stored_candidate_needs(), nullptr);
  EXPECT_EQ(*loaded.stored_candidate_needs(), whole_facts->needs);
}

// Gives each test two domain files that differ only in their load facts: the compiled one, and a
// copy whose facts are blanked so that its rules have to be read whole.
class LoadedRules : public ::testing::Test {
 protected:
  void SetUp() override {
    compiled = tir::testing::compile_domain(dir.path() / "src", {{"rules.vex", kRules}});
    whole_file = dir.path() / "whole.dom";
    fs::copy_file(compiled, whole_file);
    // As a build that stored no facts wrote it.
    ASSERT_EQ(tir::testing::change_load_facts(whole_file, "",
                                              [](const std::string&) { return std::string(); }),
              8);
  }

  tir::testing::TempDir dir;
  fs::path compiled;
  fs::path whole_file;
};

TEST_F(LoadedRules, AnswerAsTheSameRulesReadWholeBeforeAndAfterTheirFirstUse) {
  const auto loaded = tir::testing::load_test_domain(compiled);
  const auto whole = tir::testing::load_test_domain(whole_file);
  const auto loaded_rules = rules_of(*loaded);
  const auto whole_rules = rules_of(*whole);
  // Add a rule to kRules and this count must change, as must the one in SetUp.
  ASSERT_EQ(loaded_rules.size(), 8u);
  ASSERT_EQ(loaded_rules.size(), whole_rules.size());
  bool forward = false;
  bool backtracking = false;
  for (std::size_t i = 0; i < whole_rules.size(); ++i) {
    // Read whole, a rule tells no stored needs; loaded with its facts, it has read no network.
    EXPECT_EQ(whole_rules[i]->stored_candidate_needs(), nullptr);
    // The network is looked at through the field rather than through an accessor such as
    // bitset_fsm(), which could itself cause the first read.
    const auto* facade = dynamic_cast<const tir::RuleBaseFacade*>(loaded_rules[i]);
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->bitset_network, nullptr);
    expect_same_answers(*loaded_rules[i], *whole_rules[i]);
    forward |= tir::exact_facade<tir::matcher::forward::RuleFacade>(whole_rules[i]) != nullptr;
    backtracking |= tir::exact_facade<tir::matcher::afst::RuleFacade>(whole_rules[i]) != nullptr;
  }
  // Without these two checks the comparison could pass while kRules exercised only one of the two
  // matchers.
  EXPECT_TRUE(forward);
  EXPECT_TRUE(backtracking);

  // From here on the loaded rules have their networks. The same answers are asked again, stored
  // needs included, to show that the first use changes none of them.
  tir::testing::read_every_rule(*loaded);
  for (std::size_t i = 0; i < whole_rules.size(); ++i) {
    ASSERT_NE(loaded_rules[i]->bitset_fsm(), nullptr);
    expect_same_answers(*loaded_rules[i], *whole_rules[i]);
    // Facts worked out from the loaded rule are compared only now, after its network has been
    // read.
    EXPECT_EQ(tir::load_facts_of(*loaded_rules[i]), tir::load_facts_of(*whole_rules[i]));
  }
}

TEST_F(LoadedRules, ReadTheirNetworksOnceWhicheverThreadsComeFirst) {
  const auto loaded = tir::testing::load_test_domain(compiled);
  const auto rules = rules_of(*loaded);
  constexpr int kThreads = 8;
  // Sized before any thread starts, so each thread appends to its own inner list and no lock is
  // needed.
  std::vector<std::vector<const void*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&rules, &seen, t] {
      // Each thread takes the rules in its own order, by both ways of first use.
      for (std::size_t k = 0; k < rules.size(); ++k) {
        // Thread 3 takes rules 3 to 7, then 0 to 2. With eight threads and eight rules each thread
        // begins at a different rule, and all of them soon meet on rules that others are reading.
        tir::RuleInterface* rule = rules[(k + static_cast<std::size_t>(t)) % rules.size()];
        if (t % 2 == 0) {
          rule->is_candidate(nullptr);
        } else {
          rule->get_matcher();
        }
      }
      // Recorded in the common order, not the thread's own, so that the lists can be compared
      // position by position.
      for (tir::RuleInterface* rule : rules) seen[t].push_back(rule->bitset_fsm().get());
    });
  }
  // The lists may be read only once every writer has finished.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    // Addresses are compared, not contents: two threads that each read a network of their own
    // would show different pointers here.
    EXPECT_EQ(seen[t], seen[0]);
    // Lists made up of nulls would also be equal, so nulls are ruled out separately.
    EXPECT_EQ(std::count(seen[t].begin(), seen[t].end(), nullptr), 0);
  }
}

}  // namespace

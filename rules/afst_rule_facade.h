// The compiled rule as the backtracking matcher runs it: the rule network and the labels that
// can begin a match (the candidate row's "tlb" list), read when the domain loads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rules/rule_interface.h"

namespace tir::matcher::afst {

class RuleFacade final : public RuleBaseFacade {
 public:
  // Reads the rule row `name` and its candidate row. Refuses the rule with tir::Exception when
  // a row is missing or holds no network, and with the JSON library's errors when the candidate
  // row's text is no JSON or its "tlb" member is malformed (not an array of numbers).
  RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& attributes);
  // Over the candidate row and rule network the caller read, with the same checks.
  RuleFacade(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& attributes,
             std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> bitset_row,
             std::shared_ptr<fst::VectorFst<fst::StdArc>> rule_network);

  // A rule loaded with its stored facts: the rows are read through `rows` on first use.
  RuleFacade(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& attributes,
             std::shared_ptr<RuleRowReader> rows, std::shared_ptr<const RuleLoadFacts> facts);

  std::shared_ptr<MatcherInterface> get_matcher() override;
  void want_starts(TokenStarts& starts) const override;
  bool may_match_at_tokens(const TokenStarts& starts) const override;
  bool start_pairs(std::vector<std::uint32_t>& firsts,
                   std::vector<std::uint32_t>& seconds) const override;

  // A rule that may begin with any token or with a negation has no list: every token and
  // concept is a start position.
  bool has_top_level_id() const { return has_first_labels; }
  bool contains_top_level_id(const unsigned& label) const;

  std::shared_ptr<tir::afst::AFst> network;
  // What the matchers read of `network`.
  RuleNetwork parts;
  std::vector<std::uint32_t> first_labels;
  bool has_first_labels = false;
  // When every path opens with a token test and meets a second token or concept test next,
  // with only capture begins and ends that lead to no final state around them: the ids the
  // second tests take, of tokens and of concepts. Both empty otherwise.
  std::vector<std::uint32_t> second_token_ids;
  std::vector<std::uint32_t> second_concept_ids;
  // Whether the rule network has a start state (known before the network is read).
  bool has_start = false;

 private:
  void take_networks(RuleRowReader& rows, const RuleLoadFacts& facts) override;
};

// A new backtracking matcher over `rule`, which must be a RuleFacade of this namespace.
std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule);

}  // namespace tir::matcher::afst

// Which rules of a rule list a sentence can hold a match of, without walking every rule's
// candidate network. A candidate walk leaves its start state by one of the start state's arcs,
// and every arc but a free move needs its label in the sentence's label set; so a rule is filed
// under the labels of its start arcs, and a rule whose candidate network accepts at once or
// leaves its start state by a free move is tested for every sentence. A sentence then costs its
// own labels' lists instead of one walk per rule of the list.
//
// Built once per rule list (when the domain loads) and only read afterwards: safe to share
// between threads. The rules must outlive the index.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rules/rule_interface.h"

namespace tir {

class CandidateIndex {
 public:
  explicit CandidateIndex(const std::vector<std::shared_ptr<RuleInterface>>& rules);

  // Appends to `out` the rules whose candidate test passes on the sentence, in list order:
  // exactly the rules of the list for which is_candidate(sentence) is true.
  void candidates(const Sentence* sentence, std::vector<RuleInterface*>& out) const;

  // The same as positions in the rule list (ascending), leaving out the rules whose bit is set
  // in `skip` (which may be shorter than the list: missing bits are clear) without testing
  // them. `scratch` is working room the caller keeps between calls, so that a sentence pass
  // allocates nothing once it has grown.
  void candidate_positions(const Sentence* sentence, const std::vector<bool>& skip,
                           std::vector<std::uint32_t>& scratch,
                           std::vector<std::uint32_t>& out) const;

  std::size_t size() const { return rules_.size(); }
  RuleInterface* rule(std::uint32_t position) const { return rules_[position]; }

 private:
  std::vector<RuleInterface*> rules_;
  // Start-arc label to the positions (ascending) of the rules filed under it.
  std::unordered_map<unsigned, std::vector<std::uint32_t>> by_label_;
  // Positions (ascending) of the rules tested for every sentence.
  std::vector<std::uint32_t> always_;
};

}  // namespace tir

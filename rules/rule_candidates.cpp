#include "rules/rule_candidates.h"

namespace tir {

RuleCandidateCollectionBase RuleCandidateCollectionBase::get_candidates(const Sentence*) {
  return RuleCandidateCollectionBase(0);
}

void RuleCandidateCollectionBase::remove(std::shared_ptr<RuleCandidateCollectionBase> other) {
  if (other == nullptr) return;
  for (const RuleInterface* rule : *other) {
    if (empty()) return;
    for (auto it = begin(); it != end(); ++it) {
      if ((*it)->id() == rule->id()) {
        erase(it);
        break;
      }
    }
  }
}

RuleCandidateCollectionBase RuleCandidateCollection::get_candidates(const Sentence* sentence) {
  RuleCandidateCollectionBase result = make_new_collection(*this);
  for (auto it = begin(); it != end();) {
    if ((*it)->is_candidate(sentence)) {
      result.push_back(*it);
      it = erase(it);
    } else {
      ++it;
    }
  }
  return result;
}

RuleCandidateCollectionBase PriorityGroupRuleCandidateCollection::get_candidates(
    const Sentence* sentence) {
  RuleCandidateCollectionBase result = make_new_collection(*this);
  for (RuleInterface* rule : *this) {
    if (rule->is_candidate(sentence)) result.push_back(rule);
  }
  clear();
  return result;
}

RuleCandidateCollectionBase make_new_collection(const RuleCandidateCollectionBase& source) {
  return RuleCandidateCollectionBase(source.kind == 1 ? 1 : 0);
}

std::shared_ptr<RuleCandidateCollectionBase> make_new_collection_v1(
    const RuleCandidateCollectionBase& source) {
  switch (source.kind) {
    case 0:
      return std::make_shared<RuleCandidateCollection>();
    case 1:
      return std::make_shared<PriorityGroupRuleCandidateCollection>();
    default:
      return nullptr;
  }
}

}  // namespace tir

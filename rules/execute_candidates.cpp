#include "rules/execute_candidates.h"

namespace tir {

std::atomic<int> global_debug_rule_counter{0};

void ExecuteCandidates::operator()(RuleCandidateCollectionBase& /*candidates*/,
                                   const AnnotationCollection& /*sentence*/) {}

std::shared_ptr<IExecuteCandidates> create_matcher(Blackboard& /*document*/,
                                                   const std::shared_ptr<DomainFacade>& /*domain*/,
                                                   IAddConcept& /*sink*/) {
  return std::make_shared<ExecuteCandidates>();
}

}  // namespace tir

#include "rules/match_driver.h"

namespace tir {

bool match_ids(Blackboard& /*document*/, const std::shared_ptr<DomainFacade>& /*domain*/,
               const std::set<std::string>& /*names*/) {
  return true;
}

bool match_ids(Blackboard& /*document*/, const std::shared_ptr<DomainFacade>& /*domain*/,
               const RuleCollectionBase& /*collection*/, IAddConcept& /*sink*/) {
  return true;
}

}  // namespace tir

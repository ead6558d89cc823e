#include "domain/domain.h"

namespace tir {

bool domain_match_rules(Blackboard& /*blackboard*/, const std::shared_ptr<DomainFacade>& /*domain*/) {
  return true;
}

}  // namespace tir

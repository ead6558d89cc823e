#include "domain/domain_facade.h"

namespace tir {

DomainInterface::~DomainInterface() = default;

DomainFacade::DomainFacade(const std::string& name) : domain_name(name) {}

}  // namespace tir

#include "domain/domain_facade.h"

#include <ctime>

#include "engine/file_time.h"

namespace tir {

DomainInterface::~DomainInterface() = default;

DomainFacade::DomainFacade(const std::string& name) : domain_name(name) {}

void DomainFacade::touch() {
  last_access_time.exchange(static_cast<std::int64_t>(std::time(nullptr)));
}

void DomainFacade::update_build_time() { build_time.exchange(get_file_time(sqlite_filename)); }

}  // namespace tir

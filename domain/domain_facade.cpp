#include "domain/domain_facade.h"

#include <ctime>

namespace tir {

DomainFacade::DomainFacade(const std::string& name) : domain_name(name) {}

void DomainFacade::touch() {
  last_access_time.exchange(static_cast<std::int64_t>(std::time(nullptr)));
}

void DomainFacade::index_concept_ids() {
  concept_id_index.clear();
  concept_id_index.reserve(concept_group_ids.size());
  for (const auto& [uri, id] : concept_group_ids) concept_id_index.emplace(uri, id);
}

void DomainFacade::update_build_time() {
  file_stamp = get_file_stamp(sqlite_filename);
  build_time.exchange(file_stamp.seconds);
}

}  // namespace tir

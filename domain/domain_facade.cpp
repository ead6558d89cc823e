/*
 * Fills a facade's hashed name tables and keeps its times; the tables are copies of
 * concept_group_ids, so after a change there they must be made again before the next lookup.
 */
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
  concept_id_words_.clear();
  concept_words_.clear();
  concept_words_complete_ = true;
  concept_id_words_.reserve(concept_group_ids.size());
  concept_words_.reserve(concept_group_ids.size());
  for (const auto& [uri, id] : concept_group_ids) {
    // The empty name has no word: a table that holds it is looked up by text.
    const PooledName& name = concept_words_.emplace_back(uri);
    const std::uintptr_t word = name.pooled_entry();
    if (word == 0) {
      concept_words_complete_ = false;
      continue;
    }
    concept_id_words_.emplace(word, id);
  }
}

void DomainFacade::update_build_time() {
  // One reading of the file feeds both members, so build_time is the seconds of file_stamp and not
  // of a later state.
  file_stamp = get_file_stamp(sqlite_filename);
  build_time.exchange(file_stamp.seconds);
}

}  // namespace tir

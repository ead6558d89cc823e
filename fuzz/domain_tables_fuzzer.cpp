// The tables of a domain file as the loader reads them: any text as the data of each table row
// ("sdk_version", the concept and capture maps, the concept definitions). A row that is not its
// record raises a tir::Exception; anything else escaping, or tables that contradict each other,
// is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "core-afst/serialization.h"
#include "domain/domain_tables.h"
#include "foundation/exception.h"
#include "fuzz/fuzz_support.h"

namespace ser = tir::afst::serialization;

namespace {

const char* const table_rows[] = {"sdk_version", "uniq_concept_map", "uniq_capture_map",
                                  "uniq_concept_definitions"};

// One container per process, its rows rewritten for every input.
const std::shared_ptr<sqlite3>& container() {
  static const tir::fuzz::InputFile file(".dom");
  static const std::shared_ptr<sqlite3> db = [] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((file.path() + suffix).c_str());
    }
    auto opened = ser::open_file(file.path());
    ser::create_cbf_table(opened.get());
    return opened;
  }();
  return db;
}

void check_ids(const std::shared_ptr<sqlite3>& db) {
  for (const bool all : {true, false}) {
    std::map<std::uint32_t, std::string> ids;
    try {
      ids = tir::core::load_concept_groups_pairs(db, all);
    } catch (const tir::Exception&) {
      return;
    }
    // Every name of the reversed map is filed under an id that holds it.
    for (const auto& [name, id] : tir::core::reverse_map(ids)) {
      if (ids.at(id) != name) __builtin_trap();
    }
    if (!all) {
      for (const auto& entry : ids) {
        if (!entry.second.empty() && entry.second.front() == '$') __builtin_trap();
      }
    }
  }
}

void check_annotations(const std::shared_ptr<sqlite3>& db) {
  try {
    for (const auto& name : tir::core::get_dom_db_annotations(db)) {
      if (!name.empty() && name.front() == '$') __builtin_trap();
    }
  } catch (const tir::Exception&) {
  }
}

void check_definitions(const std::shared_ptr<sqlite3>& db) {
  std::map<std::string, tir::ConceptDefinition> definitions;
  try {
    definitions = tir::core::load_concept_definitions(db);
  } catch (const tir::Exception&) {
    return;
  }
  const auto actions = tir::core::dispatch_concept_definitions(definitions);
  for (const auto& [name, definition] : definitions) {
    if (definition.attributes.has_attribute("scope")) __builtin_trap();
  }
  for (const auto& [scope, action] : actions) {
    for (const auto& name : action.names) {
      if (definitions.count(name) == 0) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const auto& db = container();
  for (const char* row : table_rows) {
    ser::store_binary_data(db.get(), row, "", reinterpret_cast<const char*>(data), size);
  }
  const std::string version = tir::core::load_sdk_version(db);
  if (version.find_first_of(" \t\n\v\f\r") != std::string::npos) __builtin_trap();
  check_ids(db);
  check_annotations(db);
  check_definitions(db);
  return 0;
}

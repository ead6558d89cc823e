#include "domain/domain_loader.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "compiler/builder/domain_database.h"
#include "core-afst/serialization.h"
#include "domain/compile_check.h"
#include "domain/domain_facade.h"
#include "domain/domain_info.h"
#include "domain/domain_tables.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/logging.h"
#include "language/domain_lexicons.h"
#include "language/lexicon_facade.h"
#include "rules/candidate_index.h"
#include "rules/rule_collection.h"
#include "rules/rule_ids.h"
#include "rules/rule_rows.h"

namespace tir {

namespace fs = std::filesystem;
namespace serialization = afst::serialization;

namespace {

// A path in double quotes, with quotes and backslashes escaped, as error messages show it.
std::string quoted(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out << '\\';
    out << c;
  }
  out << '"';
  return out.str();
}

[[noreturn]] void fail(const std::string& text) { throw Exception(text); }

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

void dispatch(RuleCollections& target, const std::string& cluster,
              const std::vector<std::shared_ptr<RuleInterface>>& rules) {
  RuleDispatcher dispatcher{"invalid_namespace", cluster, &target};
  for (const auto& rule : rules) dispatcher(rule);
}

// A version text as a message shows it: a damaged row may hold any number of bytes.
std::string shown_version(const std::string& version) {
  constexpr std::size_t shown = 32;
  return version.size() <= shown ? version : version.substr(0, shown) + "...";
}

// The builder's version of the file. Refuses a file that a build still writes, or one whose
// builder this engine does not know, before any of its rows is read.
std::string readable_version(const std::shared_ptr<sqlite3>& db, const std::string& file) {
  if (serialization::has_binary_data_exact(db.get(), compiler::rows::busy)) {
    fail("Cannot load domain file " + quoted(file) +
         ": it is still being built (it holds the row [" + compiler::rows::busy + "])");
  }
  const std::string version = core::load_sdk_version(db);
  if (version.empty()) fail("Corrupt Domain file, Could not find version nr. " + quoted(file));
  if (!core::is_readable_sdk_version(version)) {
    fail("Cannot load domain file " + quoted(file) + ": it was built by version " +
         shown_version(version) + ", and this engine reads versions " +
         core::oldest_readable_sdk_version + " to " + compiler::rows::sdk_version_value);
  }
  return version;
}

std::string build_stamp_of(const std::shared_ptr<sqlite3>& db) {
  const auto row = serialization::get_binary_data_exact(db.get(), compiler::rows::build_stamp);
  return std::string(row.second.begin(), row.second.end());
}

// Everything the loader reads from the opened container.
void read_container(DomainFacade& facade, const std::shared_ptr<sqlite3>& db,
                    const std::string& file) {
  const std::string version = readable_version(db, file);
  // From the same handle as the rows: the stamp names the build that was loaded.
  facade.build_stamp = build_stamp_of(db);
  load_lexicons(facade, db);
  load_lexicon_info(facade, db);
  facade.token_encoder = std::make_unique<EncoderFacade>(db, "token_encoder");
  load_rule_clusters(facade, db);

  facade.concept_groups = core::load_concept_groups_pairs(db, true);
  facade.concept_group_ids = core::reverse_map(facade.concept_groups);
  facade.index_concept_ids();
  facade.concept_definitions = core::load_concept_definitions(db);
  facade.namespace_actions = core::dispatch_concept_definitions(facade.concept_definitions);

  auto& dom = (*facade.info)["dom"];
  dom["sdk_version"] = version;
  dom["rules"] = count_rule(facade);
  dom["concepts"] = core::get_dom_db_annotations(db);
}

// Any member that is not a string or list of strings is the JSON library's type error.
void insert_names(std::set<std::string>& names, const nlohmann::json& value) {
  if (value.is_null()) return;
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) names.insert(item.get<std::string>());
  } else {
    names.insert(value.get<std::string>());
  }
}

void apply_flag(std::uint64_t& flags, const nlohmann::json& description, const char* key,
                std::uint64_t flag) {
  const auto found = description.find(key);
  if (found == description.end()) return;
  if (found->get<bool>()) {
    flags |= flag;
  } else {
    flags &= ~flag;
  }
}

// Every rule name ("rule_" + cluster name + "_%rule:%" for a cluster's rules) fits it.
constexpr const char* kAnyRule = "rule_%rule:%";

struct RuleRow {
  std::string name;
  std::string attributes;
};

// The rows whose names fit kAnyRule, as the container's rule walk gives them (ordered by name,
// rows without a name left out), read in the table's own order and then put in name order:
// byte order, as the name index keeps them.
std::vector<RuleRow> read_rule_rows(const std::shared_ptr<sqlite3>& db) {
  std::vector<RuleRow> rows;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(),
                         "SELECT uri,attributes FROM FILES NOT INDEXED WHERE FILES.URI LIKE ?1;",
                         -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return rows;
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (sqlite3_bind_text(raw, 1, kAnyRule, -1, SQLITE_STATIC) != SQLITE_OK) return rows;
  const auto text = [raw](int column) {
    const void* bytes = sqlite3_column_blob(raw, column);
    const int size = sqlite3_column_bytes(raw, column);
    if (bytes == nullptr || size <= 0) return std::string();
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
  };
  while (sqlite3_step(raw) == SQLITE_ROW) {
    if (sqlite3_column_type(raw, 0) == SQLITE_NULL) continue;
    rows.push_back({text(0), text(1)});
  }
  std::sort(rows.begin(), rows.end(),
            [](const RuleRow& a, const RuleRow& b) { return a.name < b.name; });
  return rows;
}

}  // namespace

std::string read_build_stamp(const std::string& path) {
  const auto db = serialization::open_shared_db(path.c_str(), SQLITE_OPEN_READONLY);
  return build_stamp_of(db);
}

void load_rule_clusters(DomainFacade& facade, const std::shared_ptr<sqlite3>& db) {
  auto& collections = facade.rule_collections;
  const auto reader = std::make_shared<RuleRowReader>(db);
  // Rules loaded with their stored facts read their rows on first use, through this reader.
  const std::string& file = facade.sqlite_filename;
  reader->set_failure_prefix("Cannot load domain file " + quoted(file) + ": ");
  // Every rule row in one pass over the table, in the order of their names: a pass per cluster,
  // each row found through the name index, read the file's pages over and over.
  std::vector<RuleRow> rows = read_rule_rows(db);
  // A row is read by the first pattern that matches it, so a rule that a cluster took is not
  // read again as "unnamed".
  std::vector<bool> taken(rows.size(), false);
  const auto take = [&](const std::string& pattern) {
    std::vector<std::shared_ptr<RuleInterface>> rules;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (taken[i] || sqlite3_strlike(pattern.c_str(), rows[i].name.c_str(), 0) != 0) continue;
      rules.push_back(make_rule(reader, rows[i].name, rows[i].attributes, optimization_level()));
      taken[i] = true;
    }
    return rules;
  };
  for (const auto& cluster : rule_cluster) {
    const std::vector<std::shared_ptr<RuleInterface>> rules = take("rule_" + cluster + "_%rule:%");
    if (!rules.empty()) {
      dispatch(collections, cluster, rules);
    } else if (cluster == "instances" || cluster == "unknown_things") {
      // Empty, so that the steps at the end of these clusters (instance resolution) still run.
      collections.emplace_back(cluster, RuleCollectionBase(cluster, cluster, plain_collection));
    }
    if (collections.empty()) continue;
    auto& last = collections.back().second;
    last.last_of_cluster = true;
    if (cluster == "anaphora" && !last.rules.empty()) {
      facade.flags |= DomainFacade::domain_flag_anaphora;
    }
  }
  dispatch(collections, "unnamed", take(kAnyRule));
  if (!collections.empty()) collections.back().second.last_of_cluster = true;

  // Built once here, read by every document: the per-sentence candidate test then costs the
  // rules a sentence's labels can reach rather than every rule of the collection.
  for (auto& entry : collections) {
    RuleCollectionBase& collection = entry.second;
    if (!collection.rules.empty() && collection.usable_index() == nullptr) {
      collection.candidate_index = std::make_shared<const CandidateIndex>(collection.rules);
    }
  }
}

bool load_domain(DomainFacade& facade, const std::vector<std::string>& paths,
                 const std::string& name) {
  std::vector<fs::path> converted;
  converted.reserve(paths.size());
  for (const std::string& path : paths) converted.emplace_back(path);
  return load_domain_with_paths(facade, converted, name);
}

bool load_domain_with_paths(DomainFacade& facade, const std::vector<fs::path>& paths,
                            const std::string& name) {
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << "[domain]: load domain " << facade.get_sqlite_filename();
  });
  if (name.empty()) return true;

  facade.info = std::make_shared<nlohmann::json>();
  *facade.info = core::get_domain_info(name, paths);
  const nlohmann::json& dom = (*facade.info)["dom"];
  if (!dom.is_object() || !dom.contains("dom_filename")) {
    fail("Cannot load domain (or dependency) " + name);
  }
  const std::string file = dom.at("dom_filename").get<std::string>();

  facade.sqlite_filename = file;
  set_domain_flags_configfile(facade);

  std::error_code error;
  if (fs::is_directory(name, error)) {
    // A folder of sources is compiled first, into the first data folder.
    const nlohmann::json options{{"trimel", paths.empty() ? std::string() : paths.front().string()},
                                 {"domains", name}};
    std::string message;
    if (check_domain_file(options.dump(), message) != 0) {
      fail("Cannot build domain:" + name + ":\n" + message);
    }
    facade.update_build_time();
  }

  facade.concept_filter = core::get_dom_info_concepts(facade.info);
  // The compiled capture names stand in when the description lists none; a file that is not
  // there has none to offer, and its absence is answered below.
  if (facade.concept_filter->begin() == facade.concept_filter->end() && exists(file)) {
    try {
      facade.concept_filter = core::get_output_filter(file);
    } catch (const std::exception& e) {
      fail("Cannot load domain file " + quoted(file) + ": " + e.what());
    }
  }

  if (!exists(file)) {
    wlog::log_general(wlog::trace, [&](std::ostream& out) {
      out << "Domain file does not exists " << quoted(file);
    });
    return false;
  }

  std::shared_ptr<sqlite3> db;
  try {
    // Recorded before the file is read: a change from here on makes the next request reload it.
    facade.update_build_time();
    db = serialization::open_file(file);
  } catch (const serialization::FileFormatException&) {
    return false;
  }
  if (!db) return false;

  // SQLite reads a file that is no database, or one without the container's table, as empty
  // tables; say what it is instead of reporting a missing version.
  if (!serialization::has_table(db.get(), "FILES")) {
    fail("Cannot load domain file " + quoted(file) + ": not a domain file");
  }
  try {
    read_container(facade, db, file);
  } catch (const Exception& e) {
    // The loader's own messages already name the file; the readers' name only the row.
    const std::string what = e.what();
    if (what.find(file) != std::string::npos) throw;
    fail("Cannot load domain file " + quoted(file) + ": " + what);
  } catch (const std::exception& e) {
    fail("Cannot load domain file " + quoted(file) + ": " + e.what());
  }
  return true;
}

void set_domain_flags_configfile(DomainFacade& facade) {
  if (!facade.info || !facade.info->is_object() || !facade.info->contains("dom_info")) return;
  const nlohmann::json description = facade.info->at("dom_info");
  if (!description.is_object()) return;
  apply_flag(facade.flags, description, "anaphora", DomainFacade::domain_flag_anaphora);
  apply_flag(facade.flags, description, "instances", DomainFacade::domain_flag_instances);
  const auto no_crlf = description.find("no_crlf");
  if (no_crlf != description.end()) insert_names(facade.no_crlf, *no_crlf);
}

}  // namespace tir

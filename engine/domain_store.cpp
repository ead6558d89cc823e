/*
 * Turns a domain name into an ordered collection of loaded facades, reusing those in the engine's
 * store while they still match their files. A request takes the engine mutex, reuses or loads the
 * domain, then walks the "dependencies" of its description, putting each newly found one into both
 * the store and the collection. Collection order matters: a dependency is inserted ahead of the
 * domain that asked for it, behind those of its own dependencies already present. The rest
 * reports, under the same mutex, what is loaded and which languages the data folders offer.
 */
#include "engine/domain_store.h"

#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/domain_facade.h"
#include "domain/domain_loader.h"
#include "domain/pipeline.h"
#include "engine/engine.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/json_depth.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "language/language_module.h"

namespace tir {

namespace fs = std::filesystem;

namespace {

const char* const kDomainTag = "[Domain] ";
const char* const kDependenciesTag = "[Dependencies] ";
const char* const kSourceExtension = ".vex";
const char* const kLanguageExtension = ".language";
const char* const kUnversioned = "none";
const char* const kSdkVersion = "3.1.2";
const char* const kBuildType = "release";

[[noreturn]] void fail(const std::string& text) { throw Exception(text); }

// A new facade loaded from `file`; a file that cannot be found or opened fails, so that a
// facade without rules never enters a store or a collection.
std::shared_ptr<DomainFacade> load_facade(const std::string& file,
                                          const std::vector<std::string>& paths) {
  auto facade = std::make_shared<DomainFacade>(file);
  if (!load_domain(*facade, paths, file)) fail("Cannot find domain file " + file);
  return facade;
}

// The data folders a dependency is searched in: the folder of the domain that needs it first.
std::vector<std::string> dependency_paths(const DomainFacade& depending,
                                          const std::vector<std::string>& data_paths) {
  std::vector<std::string> paths;
  paths.reserve(data_paths.size() + 1);
  paths.push_back(fs::path(depending.get_sqlite_filename()).parent_path().string());
  paths.insert(paths.end(), data_paths.begin(), data_paths.end());
  return paths;
}

// The description's "dependencies" as names: an array's elements, an object's values, or one
// text. Non-text values are the JSON library's type error.
const nlohmann::json* dependencies_of(const DomainFacade& facade) {
  // Returns a pointer into the facade's own description, valid as long as that facade and its info
  // live. Null means that no dependencies are declared.
  if (!facade.info || !facade.info->is_object()) return nullptr;
  const auto description = facade.info->find("dom_info");
  if (description == facade.info->end() || !description->is_object()) return nullptr;
  const auto dependencies = description->find("dependencies");
  if (dependencies == description->end()) return nullptr;
  return &*dependencies;
}

// The facade of a dependency: the store's (or its parents') when it holds the file, else one
// loaded afresh, searched first in the folder of the domain that needs it.
std::shared_ptr<DomainFacade> dependency_facade(const std::string& file,
                                                const DomainFacade& depending,
                                                const std::vector<std::string>& data_paths,
                                                DomainStore& store, bool trace_load) {
  const auto found = store.find(file);
  if (found != store.domains.end()) {
    wlog::log_general(wlog::trace, [&](std::ostream& out) {
      out << kDependenciesTag << " - from store:" << file;
    });
    return found->second;
  }
  // The flag affects logging alone; the facade is loaded either way. The caller is the one who
  // enters it in the store.
  if (trace_load) {
    wlog::log_general(wlog::trace, [&](std::ostream& out) {
      out << kDependenciesTag << " - load_domain: " << file;
    });
  }
  return load_facade(file, dependency_paths(depending, data_paths));
}

std::vector<std::string> names_of(const nlohmann::json& dependencies) {
  std::vector<std::string> names;
  if (dependencies.is_array() || dependencies.is_object()) {
    // Iterating a JSON object visits its values, so {"a":"x","b":"y"} gives x and y, the same as
    // the array ["x","y"].
    for (const auto& item : dependencies) names.push_back(item.get<std::string>());
  } else if (!dependencies.is_null()) {
    names.push_back(dependencies.get<std::string>());
  }
  return names;
}

}  // namespace

// Inserts the facade behind the dependencies it finds in the collection, or at the front when it
// finds none. With [A, B, Main] and the dependencies {A}, the position becomes 1 and the result is
// [A, New, B, Main]. Dependencies are compared by sqlite filename, not by the name stored in the
// pair.
void add_domain(DomainCollection& collection, const std::string& name,
                const std::shared_ptr<DomainFacade>& facade,
                const std::set<std::string>& dependencies) {
  const std::size_t count = collection.size();
  std::size_t position = 0;
  for (const std::string& dependency : dependencies) {
    if (position >= count) break;
    // The search starts at the current position, so the position can move only forward. A
    // dependency that already stands before it needs no further move and is simply not found.
    for (std::size_t i = position; i < count; ++i) {
      if (collection[i].second->get_sqlite_filename() != dependency) continue;
      // The position never passes the last entry, so what was last in the collection stays last.
      // In a collection begun by get_domain_collection that is the requested domain.
      if (i + 1 < count) position = i + 1;
      break;
    }
  }
  collection.insert(collection.begin() + static_cast<std::ptrdiff_t>(position),
                    std::make_pair(name, facade));
}

// Tells whether a stored facade must be loaded again, going from cheap checks to costlier ones:
// the recorded build time, the file's metadata, the build stamp read from the file, and last the
// source files. A value of -1 for the build time or for the file's seconds asks for a reload at
// once.
bool domains_need_to_be_recompiled(const DomainFacade& facade, const std::string& name) {
  const std::int64_t built = facade.build_time.load();
  if (built == -1) return true;
  const FileStamp on_file = get_file_stamp(facade.get_sqlite_filename());
  if (on_file.seconds == -1) return true;
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << "timestamp: name=" << name << " on_file_ts=" << on_file.seconds
        << " > in_cache_ts=" << built;
  });
  // Any difference, not only a later time: a rebuild within the second of the load, or an
  // older file copied over the loaded one, is another domain all the same.
  if (on_file != facade.file_stamp) return true;
  // Equal metadata proves nothing: the builder sets whole-second times, equal sources give equal
  // sizes and a replaced file may get the freed inode back. The stamp names the build.
  try {
    if (read_build_stamp(facade.get_sqlite_filename()) != facade.build_stamp) return true;
  } catch (const std::exception&) {
    return true;  // the reload reports what is wrong with the file
  }
  std::error_code error;
  // Sources are looked for only when the domain was named by a folder. For any other name the
  // matching stamps settle the answer.
  if (!fs::is_directory(name, error)) return false;
  bool newer = false;
  for (const auto& entry : fs::directory_iterator(name, error)) {
    std::error_code entry_error;
    if (!entry.is_regular_file(entry_error)) continue;
    if (entry.path().extension() != kSourceExtension) continue;
    // Sources are measured against the stamp of the loaded domain file, not against the moment it
    // was loaded. Subfolders are not searched.
    if (get_file_stamp(entry.path().string()).newer_than(facade.file_stamp)) newer = true;
  }
  return newer;
}

// Appends to value["support"] what the language file at `path` configures. The first append turns
// a null value into an object with an array, so a file with none of these keys leaves the value
// null. A missing file is passed over, while text that is not JSON raises the parse error to the
// caller.
void add_support_level(nlohmann::json& value, const std::string& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return;
  const std::string text = file::load(path.c_str());
  // The depth is checked on the raw text, so this has to come before the parser builds a value
  // from it.
  json::check_depth(text);
  const nlohmann::json config = nlohmann::json::parse(text);
  if (!config.is_object()) return;
  // At most one tokenizer entry is reported, and "tokenizer" takes precedence when both keys are
  // present.
  if (config.contains("tokenizer")) {
    value["support"].push_back("tokenizer");
  } else if (config.contains("tokenizer_locale")) {
    value["support"].push_back("tokenizer_locale");
  }
  if (config.contains("morph_chain")) value["support"].push_back("morphology");
}

// A path that exists is returned unchanged, before any pipeline expansion. Otherwise the name is
// expanded over the data paths and the first result supplies the file; an empty expansion, or a
// first result carrying "exception_msg", throws.
std::string Engine::get_domain_filename(const std::string& domain) const {
  std::error_code error;
  if (fs::exists(domain, error)) return domain;
  const nlohmann::json expanded = pipeline::expand2json(domain, data_paths, true, true, "");
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << "-- [PIPELINE][EXPANSION]:(" << domain << ") -> " << expanded.dump();
  });
  if (!expanded.is_array() || expanded.empty() || expanded.front().contains("exception_msg")) {
    fail("Domain file not found. " + domain);
  }
  return expanded.front().at("filename").get<std::string>();
}

DomainCollection Engine::get_domains(const std::string& domain, bool cache) const {
  DomainCollection collection;
  get_domain_collection(collection, domain, cache);
  return collection;
}

// Adds the domain and its dependencies to a collection that may already hold others. The store key
// is the name exactly as requested, whereas dependencies are stored under their resolved file
// names.
void Engine::get_domain_collection(DomainCollection& collection, const std::string& domain,
                                   bool cache) const {
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << kDomainTag << "get_domain_collection " << domain << "cache:" << (cache ? 1 : 0);
  });
  // Held through loading, the dependency walk and the purge. The helpers called below change the
  // store without locking it themselves, so they rely on this lock, and code run under it must not
  // take the same std::mutex again.
  std::lock_guard<std::mutex> lock(*get_mutex());
  const auto found = domain_store->find(domain);
  const bool stored = found != domain_store->domains.end();
  if (stored && !domains_need_to_be_recompiled(*found->second, domain)) {
    wlog::log_general(wlog::info, [&](std::ostream& out) {
      out << kDomainTag << "[" << domain_store->name << "]: using cached : " << domain;
    });
    // Copies the shared pointer, so the facade stays alive even if its store entry is replaced
    // while the dependencies are loaded.
    const auto facade = found->second;
    add_domain(collection, domain, facade, {});
    load_domain_dependencies(facade, collection, domain_store);
    facade->touch();
  } else {
    wlog::log_general(wlog::info, [&](std::ostream& out) {
      out << kDomainTag << "[" << domain_store->name << "]: " << (stored ? "reload: " : "load : ")
          << domain;
    });
    // A reload that fails leaves the stored facade as it was: the engine answers with an error
    // instead of handing out a facade without rules.
    const auto facade = load_facade(domain, data_paths);
    // With no dependencies given, the domain goes to the front of the collection. It has to be
    // there before the walk, which inserts relative to it and recognises it as present if a
    // dependency names it in turn.
    add_domain(collection, domain, facade, {});
    load_domain_dependencies(facade, collection, domain_store);
    // The store is updated last, so an exception from a dependency also leaves the former entry in
    // place. Without `cache` the domain itself is not entered, though the dependencies loaded
    // above are.
    if (cache) {
      facade->touch();
      domain_store->domains[domain] = facade;
    }
  }
  // The collection holds its own shared pointers, so the facades just handed out do not depend on
  // their store entries remaining.
  check_domain_purge();
}

// Adds the listed dependencies that the collection lacks, then does the same for each one added.
// The caller must hold the engine mutex and have put `facade` in the collection already.
void Engine::load_domain_dependencies(const std::shared_ptr<DomainFacade>& facade,
                                      DomainCollection& collection,
                                      const std::shared_ptr<DomainStore>& store) const {
  if (!facade->info) return;
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << kDependenciesTag << "load_domain_dependencies " << facade->get_sqlite_filename();
  });
  const nlohmann::json* dependencies = dependencies_of(*facade);
  if (dependencies == nullptr) return;
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << kDependenciesTag << "dom_info dependencies:" << dependencies->dump();
  });
  const std::vector<std::string> names = names_of(*dependencies);
  // Goes backwards because insertion is at the front by default: for [X, Y], first Y then X gives
  // [X, Y, Main]. If X itself needs Y, add_domain places it behind Y instead, giving [Y, X, Main].
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    const std::string file = get_domain_filename(*name);
    const std::shared_ptr<DomainFacade> dependency =
        dependency_facade(file, *facade, data_paths, *store, true);
    // Identity is the sqlite filename, so a domain reached by two routes appears once. This also
    // ends the recursion when domains depend on each other, since each is added to the collection
    // before its own dependencies are walked.
    bool present = false;
    for (const auto& entry : collection) {
      if (entry.second->get_sqlite_filename() == dependency->get_sqlite_filename()) {
        present = true;
        break;
      }
    }
    if (present) continue;
    // Stored before its dependencies are examined, so a domain that names this file again gets
    // this same facade from the store instead of loading a second one.
    store->domains[file] = dependency;
    std::set<std::string> needs;
    collect_dependencies(dependency, needs, store);
    add_domain(collection, file, dependency, needs);
    load_domain_dependencies(dependency, collection, store);
  }
}

// Fills the set with the sqlite filenames of the facade's listed dependencies, the form add_domain
// compares with. It loads and stores those not yet in the store, so it changes the store as well
// as the set and needs the engine mutex held.
void Engine::collect_dependencies(const std::shared_ptr<DomainFacade>& facade,
                                  std::set<std::string>& dependencies,
                                  const std::shared_ptr<DomainStore>& store) const {
  if (!facade->info || dependencies.count(facade->get_sqlite_filename()) != 0) return;
  const nlohmann::json* listed = dependencies_of(*facade);
  if (listed == nullptr) return;
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << kDependenciesTag << "dom_info dependencies:" << listed->dump();
  });
  for (const std::string& name : names_of(*listed)) {
    const std::string file = get_domain_filename(name);
    const std::shared_ptr<DomainFacade> dependency =
        dependency_facade(file, *facade, data_paths, *store, false);
    dependency->touch();
    // A dependency listed twice is passed over the second time, once its file is in the set.
    if (dependencies.count(file) != 0) continue;
    store->domains[file] = dependency;
    dependencies.insert(dependency->get_sqlite_filename());
    collect_dependencies(dependency, dependencies, store);
  }
}

std::string Engine::info() const {
  std::lock_guard<std::mutex> lock(*get_mutex());
  nlohmann::json report = nlohmann::json::object();
  nlohmann::json languages_loaded = nlohmann::json::array();
  for (const auto& entry : language_modules) {
    languages_loaded.push_back(
        {{"name", entry.first}, {"last_access", entry.second->last_access.load()}});
  }
  nlohmann::json domains_loaded = nlohmann::json::array();
  for (const auto& entry : domain_store->domains) {
    domains_loaded.push_back({{"name", entry.first}, {"last_access", entry.second->last_access()}});
  }
  report["languages"] = std::move(languages_loaded);
  report["domains"] = std::move(domains_loaded);
  // The options text is parsed so that it is nested in the report as JSON rather than as one
  // quoted string.
  report["options"] = nlohmann::json::parse(options->str());
  report["type"] = kBuildType;
  report["sdk_version"] = kSdkVersion;
  return report.dump();
}

// Lists the language files of the data folders as language, then version, then support levels. The
// text of each listed file is read, so a malformed one makes the call throw.
std::string Engine::languages() const {
  std::lock_guard<std::mutex> lock(*get_mutex());
  nlohmann::json result = nlohmann::json::object();
  for (const std::string& folder : data_paths) {
    // A data folder the package lacks (the derived "vexlan" one, say) offers no languages.
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::error_code entry_error;
      if (!entry.is_regular_file(entry_error)) continue;
      if (entry.path().extension() != kLanguageExtension) continue;
      const auto pieces = string::split_vector(entry.path().stem().string(), "@", true);
      if (pieces.empty()) continue;
      const std::string& language = pieces[0];
      const std::string version = pieces.size() > 1 ? pieces[1] : kUnversioned;
      // The first file met for a language wins, so earlier data folders take precedence and one
      // version per language is reported.
      if (result.contains(language)) continue;
      nlohmann::json levels;
      add_support_level(levels, entry.path().string());
      result[language][version] = std::move(levels);
    }
  }
  return result.dump();
}

}  // namespace tir

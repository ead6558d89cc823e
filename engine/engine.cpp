/*
 * Settles the engine's folders, options and eviction policy, then acts as the lock boundary for
 * its caches. The constructor fixes the data folders first, then builds the resource manager and
 * picks the plug-in folder. Releasing one language or domain takes the engine mutex and delegates
 * to a _no_lock function, which code already holding the mutex calls directly. Erasing an entry
 * drops only the cache's shared reference, so an object still held elsewhere lives on.
 */
#include "engine/engine.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <utility>

#include "engine/domain_store.h"
#include "engine/resource_manager.h"
#include "foundation/data_roots.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "language/language_module.h"
#include "plugins/plugin_calls.h"
#include "plugins/plugin_collection.h"

namespace tir {

namespace {

const char* const kRootPath = "root_path";
const char* const kTrimel = "trimel";
const char* const kResourceManagerConfig = "resource_manager_config";
const char* const kDataFolderSuffix = "trimel";
const char* const kDerivedSubfolder = "vexlan";

}  // namespace

void normalize_paths(std::vector<std::string>& paths) {
  // The canonical form drops a trailing separator and resolves links, so a folder given as
  // /d/trimel/ can pass the suffix test in the constructor.
  for (std::string& path : paths) path = std::filesystem::canonical(path).string();
}

Engine::Engine(const std::shared_ptr<IOptions>& options)
    : options(options),
      domain_store(std::make_shared<DomainStore>("Engine", nullptr)),
      plugins(std::make_shared<plugins::PluginCollection>()) {
  wlog::set_environment_logger();
  fill_in_sdk_paths(options);
  root_path = options->get(kRootPath);

  data_paths = string::split_vector(options->get(kTrimel), ":", false);
  normalize_paths(data_paths);
  // The additions go to a copy, since growing data_paths inside the loop over it would invalidate
  // the iteration.
  std::vector<std::string> search_paths = data_paths;
  for (const std::string& folder : data_paths) {
    if (string::ends_with(folder, kDataFolderSuffix)) {
      // Folders /d/trimel and /e give /d/trimel, /e, /d/trimel/vexlan: derived folders follow all
      // the given ones and are not checked for existence.
      search_paths.push_back((std::filesystem::path(folder) / kDerivedSubfolder).string());
    }
  }
  data_paths = std::move(search_paths);
  for (const std::string& folder : data_paths) {
    wlog::log_general(wlog::info,
                      [&](std::ostream& out) { out << "TRIMEL_PATH:[" << folder << "]"; });
  }
  options->add(kTrimel, string::join(data_paths, ":"));

  const std::string config = options->get(kResourceManagerConfig, "{}");
  // Takes a raw pointer, because shared_from_this cannot work before a std::shared_ptr owns the
  // engine.
  resource_manager = std::make_shared<ResourceManagment>(this, config);

  if (options->has(kRootPath)) {
    const std::string root = options->get(kRootPath);
    wlog::log_general(wlog::trace,
                      [&](std::ostream& out) { out << "[PLUGIN]:TIR root : [" << root << "]"; });
    check_plugin_folder((std::filesystem::path(root) / "lib").string());
  } else {
    check_plugin_folder("plugins");
  }
}

Engine::~Engine() {
  try {
    plugins::release_document(this);
  } catch (const std::exception& e) {
    // The log call needs its own guard: an exception thrown inside one handler is not caught by
    // the handlers beside it.
    try {
      wlog::log_general(wlog::error, [&](std::ostream& out) {
        out << "[PLUGIN]:release_document failed: " << e.what();
      });
    } catch (...) {
    }
  } catch (...) {
    // A plug-in that throws something else must not end the process from a destructor.
  }
}

// Language modules: engine/language_modules.cpp.

plugins::PluginCollection* Engine::get_plugins() const { return plugins.get(); }

std::shared_ptr<plugins::PluginCollection> Engine::get_plugins_ptr() const { return plugins; }

void Engine::release_domains() {
  std::lock_guard<std::mutex> lock(*get_mutex());
  domain_store->domains.clear();
}

bool Engine::release_language(const std::string& key) {
  std::lock_guard<std::mutex> lock(*get_mutex());
  return release_language_no_lock(key);
}

bool Engine::release_domain(const std::string& domain) {
  std::lock_guard<std::mutex> lock(*get_mutex());
  return release_domain_no_lock(domain);
}

bool Engine::purge_domains(const std::string& config) {
  // A policy for this call alone; the engine's own resource_manager keeps its configuration.
  ResourceManagment once(this, config);
  // Before the lock: the warm-up may load a plug-in, which takes the engine mutex itself.
  warm_up_plugin(this);
  std::lock_guard<std::mutex> lock(*get_mutex());
  once.purge_languages(false);
  once.purge_domains(false);
  return true;
}

void Engine::init_plugins() { warm_up_plugin(this); }

void Engine::collect_volume_size(std::uint64_t) const {}

std::string Engine::property(const std::string& name) const {
  std::string value = options->get(name.c_str());
  // An option that is set to an empty text throws too.
  if (value.empty()) {
    throw Exception("Unkown attribute. [" + name + "] ");
  }
  return value;
}

// Domains, their collections and the engine reports: engine/domain_store.cpp.

void Engine::check_language_purge() const {
  // The pointer is null until the constructor has assigned it.
  if (resource_manager) resource_manager->purge_languages(true);
}

void Engine::check_domain_purge() const {
  if (resource_manager) resource_manager->purge_domains(true);
}

Regex Engine::get_regex(const std::string& pattern) const {
  return regex_factory.make_regex(pattern, false, regex_mutex);
}

// The mutex is not recursive: a thread that holds it must use the _no_lock functions or it would
// block on itself.
std::mutex* Engine::get_mutex() const { return &mutex; }

bool Engine::release_language_no_lock(const std::string& key) const {
  // The map key is the configuration file's path, as load_language_data stores it, not the shorter
  // module key.
  const auto entry = language_modules.find(key);
  if (entry == language_modules.end()) return false;
  wlog::log_general(wlog::debug,
                    [&](std::ostream& out) { out << "[Language] Release language: " << key; });
  language_modules.erase(entry);
  return true;
}

bool Engine::release_domain_no_lock(const std::string& domain) {
  // Searches the engine's own map instead of DomainStore::find, whose iterator may belong to a
  // parent's map and could not be erased from this one.
  const auto entry = domain_store->domains.find(domain);
  if (entry == domain_store->domains.end()) return false;
  wlog::log_general(wlog::debug,
                    [&](std::ostream& out) { out << "[Domain] Purge domain" << domain; });
  domain_store->domains.erase(entry);
  return true;
}

}  // namespace tir

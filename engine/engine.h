// tir::Engine: the root object behind every engine handle. It settles its root, data and
// plug-in folders when built and owns everything loaded on demand afterwards: language
// modules, domains, networks, plug-ins and the eviction policy. Always created with new and
// handed at once to a std::shared_ptr (shared_from_this must work). Operations that touch the
// caches take the engine mutex themselves, except the _no_lock ones, get_afst and the purge
// checks, whose callers hold it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "document/engine_interface.h"
#include "foundation/regex.h"

namespace tir {

class DomainStore;
class LanguageModuleData;
class ResourceManagment;

class Engine : public EngineInterface, public std::enable_shared_from_this<Engine> {
 public:
  // Settles the folders (tir::fill_in_sdk_paths), makes the data folders canonical, adds the
  // "vexlan" subfolder of every folder ending in "trimel", writes the list back to option
  // "trimel", builds the resource manager from "resource_manager_config" and fixes the plug-in
  // folder. Loads nothing. Throws when a folder is missing or the configuration is bad.
  explicit Engine(const std::shared_ptr<IOptions>& options);
  // Asks the plug-ins to forget what they keep for this engine first; never throws.
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::shared_ptr<LanguageModule> get_language_module(
      const std::shared_ptr<IOptions>& options) const override;
  std::shared_ptr<LanguageModule> get_language_module(const std::string& language) const override;
  DomainCollection get_domains(const std::string& domain, bool cache) const override;
  std::string get_domain_filename(const std::string& domain) const override;
  plugins::PluginCollection* get_plugins() const override;
  std::shared_ptr<plugins::PluginCollection> get_plugins_ptr() const override;
  const std::shared_ptr<vexlan::plugins::API>& get_plugin(const std::string& name) const override;
  void release_domains() override;
  bool release_language(const std::string& key) override;
  bool release_domain(const std::string& domain) override;
  bool purge_domains(const std::string& config) override;
  void init_plugins() override;
  void collect_volume_size(std::uint64_t bytes) const override;
  std::string property(const std::string& name) const override;
  std::string info() const override;
  std::string languages() const override;
  std::shared_ptr<afst::AFst> get_language_identifier_data() const override;
  void check_language_purge() const override;
  void check_language_file(const std::string& config_path) const override;
  void check_domain_purge() const override;
  Regex get_regex(const std::string& pattern) const override;
  std::mutex* get_mutex() const override;
  bool release_language_no_lock(const std::string& key) const override;
  bool release_domain_no_lock(const std::string& domain) override;

  // The plug-in folder becomes VEXLAN_PLUGIN_DIR when that is set, and then `folder` when it
  // exists, so an existing `folder` wins. Never throws.
  void check_plugin_folder(const std::string& folder) const;
  // Loads a plug-in library and registers it under `basename` (and "python" for the Python
  // bridge) when its initialize agrees. Takes the engine mutex; called by get_plugin only.
  void load_plugin(const std::string& file, const std::string& basename) const;

  // The module of the language named by option "language" (a name, a versioned or prefixed
  // name, or a configuration path), with option "project_path" as the last search folder.
  // Loads the configuration on first use and again once its file is newer; falls back to the
  // "generic" configuration for the known languages that have none. Expects the engine mutex
  // held; throws tir::Exception for a language that cannot be found and passes on load errors.
  std::shared_ptr<LanguageModule> get_language_module_nolock(
      const std::shared_ptr<IOptions>& options) const;

  // The network of a file, cached by the path text as given and read again when the file's
  // time becomes greater than the cached copy's. Throws what tir::load_afst throws; nothing is
  // cached then. Expects the engine mutex held.
  std::shared_ptr<afst::AFst> get_afst(const std::string& path) const;
  std::shared_ptr<afst::AFst> network(const std::string& path) const override {
    return get_afst(path);
  }

  // Appends the domain and its dependencies to `collection` in run order, loading what the
  // store lacks or holds out of date; `cache` keeps the requested domain stored (dependencies
  // always are). Takes the engine mutex. A domain file that cannot be found or read fails the
  // call and leaves the store as it was for that file.
  void get_domain_collection(DomainCollection& collection, const std::string& domain,
                             bool cache) const;
  // Adds the database file names of the facade's transitive dependencies to `dependencies`,
  // loading and storing those the store lacks. Expects the engine mutex held.
  void collect_dependencies(const std::shared_ptr<DomainFacade>& facade,
                            std::set<std::string>& dependencies,
                            const std::shared_ptr<DomainStore>& store) const;
  // Places the facade's direct dependencies, and recursively theirs, into the collection before
  // the domains that need them. Expects the engine mutex held.
  void load_domain_dependencies(const std::shared_ptr<DomainFacade>& facade,
                                DomainCollection& collection,
                                const std::shared_ptr<DomainStore>& store) const;

  // In declaration order, which is the order of construction.
  mutable std::string plugin_folder;
  std::string root_path;
  std::vector<std::string> data_paths;
  std::shared_ptr<IOptions> options;
  mutable std::map<std::string, std::shared_ptr<LanguageModuleData>> language_modules;
  std::shared_ptr<DomainStore> domain_store;
  mutable std::mutex mutex;
  std::shared_ptr<plugins::PluginCollection> plugins;
  mutable std::map<std::string, std::shared_ptr<afst::AFst>> afst_cache;
  mutable std::shared_ptr<afst::AFst> lid_data;
  mutable RegexFactory regex_factory;
  std::shared_ptr<ResourceManagment> resource_manager;

 private:
  // Guards regex_factory: its cache has no lock of its own, and get_regex runs from any thread
  // without the engine mutex.
  mutable std::mutex regex_mutex;
};

// Replaces every folder by its canonical form, in place; throws std::filesystem::filesystem_error
// for a folder that does not exist.
void normalize_paths(std::vector<std::string>& paths);

}  // namespace tir

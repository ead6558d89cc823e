// The engine as every other component sees it: language modules, domains, plug-ins, networks,
// reports and its mutex. Held by shared_ptr by analyzers, documents and domains, so it lives
// while any of them does. Callers reach the engine only through these virtual operations, in
// this order; operations named _no_lock expect the caller to hold the mutex of get_mutex().
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/options.h"
#include "foundation/regex.h"

namespace vexlan::plugins {
class API;
}

namespace tir {

class DomainFacade;
class LanguageModule;

namespace afst {
class AFst;
}

namespace plugins {
class PluginCollection;
}

// The domain files that one domain handle runs, in run order: dependencies first, the
// requested domain last. The name is the file name under which a domain was requested.
using DomainCollection = std::vector<std::pair<std::string, std::shared_ptr<DomainFacade>>>;

// tir::Engine overrides every operation. Those that are not pure have bodies here only so
// that stand-in engines of tests need not provide all of them: the value-giving ones throw
// tir::Exception naming the operation, except network, which reads the file; the notifications
// (collect_volume_size and the purge checks) do nothing.
class EngineInterface {
 public:
  // The module of the language that the options select (key "language"), loaded on first use
  // under the engine's mutex. Load failures propagate.
  virtual std::shared_ptr<LanguageModule> get_language_module(
      const std::shared_ptr<IOptions>& options) const = 0;
  // The same for a language given as text.
  virtual std::shared_ptr<LanguageModule> get_language_module(const std::string& language) const;
  // A new collection holding the domain and its dependencies; `cache` keeps the domain stored.
  virtual DomainCollection get_domains(const std::string& domain, bool cache) const;
  virtual std::string get_domain_filename(const std::string& domain) const;
  // The engine's plug-in collection itself, not shared.
  virtual plugins::PluginCollection* get_plugins() const = 0;
  // A new owner of the engine's plug-in collection.
  virtual std::shared_ptr<plugins::PluginCollection> get_plugins_ptr() const = 0;
  // The plug-in registered under `name`, loaded on first use; an empty pointer when none can be
  // found. The reference stays valid while the collection lives.
  virtual const std::shared_ptr<vexlan::plugins::API>& get_plugin(
      const std::string& name) const = 0;
  virtual void release_domains();
  virtual bool release_language(const std::string& key);
  virtual bool release_domain(const std::string& domain);
  // A forced purge under a one-off configuration (JSON text); always true.
  virtual bool purge_domains(const std::string& config);
  virtual void init_plugins();
  // Told the byte length of every analysed text.
  virtual void collect_volume_size(std::uint64_t bytes) const;
  // The engine option's text; tir::Exception when it is missing or empty.
  virtual std::string property(const std::string& name) const;
  // Compact JSON reports: what the engine holds, and which languages its data folders offer.
  virtual std::string info() const;
  virtual std::string languages() const;
  // The language-identification network, read once; tir::Exception when none can be read.
  virtual std::shared_ptr<afst::AFst> get_language_identifier_data() const;
  // The network file of `path` as lookups read it, with what tir::load_afst throws: read anew
  // on each call here; the engine keeps one copy per path. Expects the engine mutex held.
  virtual std::shared_ptr<afst::AFst> network(const std::string& path) const;
  virtual void check_language_purge() const;
  virtual void check_language_file(const std::string& config_path) const;
  virtual void check_domain_purge() const;
  // Case-sensitive, from the engine's own cache of compiled expressions.
  virtual Regex get_regex(const std::string& pattern) const;
  virtual ~EngineInterface();
  // The engine mutex: plain, not recursive.
  virtual std::mutex* get_mutex() const;
  virtual bool release_language_no_lock(const std::string& key) const;
  virtual bool release_domain_no_lock(const std::string& domain);
};

}  // namespace tir

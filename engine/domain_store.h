// The loaded domain files of an engine, keyed by resolved file name. A store may fall back to a
// parent store when it lacks a name. Guarded by the engine mutex.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "document/engine_interface.h"

namespace tir {

class DomainFacade;

class DomainStore {
 public:
  using Domains = std::map<std::string, std::shared_ptr<DomainFacade>>;

  DomainStore(std::string name, std::shared_ptr<DomainStore> parent)
      : name(std::move(name)), parent(std::move(parent)) {}

  // The entry of this store, else the parent chain's; this store's end when none has it, so
  // callers test the result against `domains.end()` of this store.
  Domains::iterator find(const std::string& domain) {
    const auto own = domains.find(domain);
    if (own != domains.end() || !parent) return own;
    const auto inherited = parent->find(domain);
    return inherited != parent->domains.end() ? inherited : domains.end();
  }

  std::string name;  // for log lines
  Domains domains;
  std::shared_ptr<DomainStore> parent;
};

// Inserts (name, facade) right after the last of its dependencies (database file names) that
// the collection holds before its last entry; at the front when it holds none of them.
void add_domain(DomainCollection& collection, const std::string& name,
                const std::shared_ptr<DomainFacade>& facade,
                const std::set<std::string>& dependencies);

// True when a stored facade is out of date: no build time recorded, its .dom file missing or
// not the file the load stamped (time to the nanosecond, size, device and inode) or of another
// build (its build stamp), or (for a source folder) a .vex file directly in the folder written
// after the .dom file.
bool domains_need_to_be_recompiled(const DomainFacade& facade, const std::string& name);

// Appends to value["support"] the levels the language configuration at `path` offers:
// "tokenizer" (else "tokenizer_locale") and "morphology". Nothing when the file is missing.
void add_support_level(nlohmann::json& value, const std::string& path);

}  // namespace tir

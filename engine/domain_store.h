// The loaded domain files of an engine, keyed by resolved file name. A store may fall back to a
// parent store when it lacks a name. Guarded by the engine mutex.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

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

}  // namespace tir

// A loaded compiled domain as documents see it: its name, the path of its .dom container, the
// namespace actions (concepts deleted when a rule cluster ends), its lexicons and information
// document. Shared by shared_ptr between domain handles and documents; read-only while
// documents run over it.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "document/text_streams.h"

namespace tir {

namespace core {
class LexiconFacade;
}

class DomainInterface {
 public:
  virtual const std::string& get_sqlite_filename() const = 0;
  virtual const std::string& name() const = 0;
  virtual ~DomainInterface();
};

// The concept names that declared one scope.
struct NamespaceAction {
  std::set<std::string> names;
};

class DomainFacade : public DomainInterface {
 public:
  explicit DomainFacade(const std::string& name);

  const std::string& get_sqlite_filename() const override { return sqlite_filename; }
  const std::string& name() const override { return domain_name; }

  std::string domain_name;
  // Scope name to the concepts that are flagged deleted when the rule cluster of that name (or
  // the whole run, "last") ends.
  std::map<std::string, NamespaceAction> namespace_actions;
  std::string sqlite_filename;  // path of the .dom file; empty until loaded
  // The domain lexicons, at most one per text stream, filed under the stream of their row.
  std::map<text_stream_type, std::shared_ptr<core::LexiconFacade>> lexicons;
  // The facade's information document; null until a load creates it.
  std::shared_ptr<nlohmann::json> info;
};

}  // namespace tir

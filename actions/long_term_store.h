// The long-term instance store: identities that an outside knowledge source, a plug-in module
// named by the analyzer option "instance_module", gives to concepts and that stay the same
// across documents. One per analyzer, shared by its documents and only read after
// construction; what a document learns (the instances of its ids) is cached on its blackboard.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "actions/instances.h"

namespace tir {
class EngineInterface;
class IOptions;
}  // namespace tir

namespace tir::instances::long_term {

class Store : public IStore {
 public:
  // Asks the module which concept uris it tracks; without a module nothing is tracked and no
  // plug-in is called. An answer that is not a JSON array throws (tir::Exception, or the JSON
  // library's parse error for a text that is not JSON); elements other than strings are passed
  // over.
  Store(const EngineInterface* engine, const std::shared_ptr<IOptions>& options);

  bool is_instance(Concept* concept) override;
  // Asks the module for the id of a tracked concept that has none, through the rule-time call,
  // which calls nothing when the document forbids plug-ins. "false" and an empty answer mean
  // the module knows no such entity: the concept keeps no id.
  void check_concept(Blackboard& blackboard, Concept* concept) override;
  // The instance of the concept's long-term id, asked of the module once per document. An
  // answer that is not JSON throws the JSON library's parse error and is not cached.
  std::shared_ptr<Instance> get_instance(Blackboard& blackboard, const Concept* concept) override;

  const std::set<std::string>& tracked() const { return uris_; }

 private:
  std::string module_;
  std::string get_uri_;
  std::string check_uri_;
  std::set<std::string> uris_;
};

// The analyzer's store; null when the module tracks no uri (or no module is named).
std::shared_ptr<IStore> create_store(std::shared_ptr<EngineInterface> engine,
                                     const std::shared_ptr<IOptions>& options);

}  // namespace tir::instances::long_term

// Instance stores: the interface through which instance resolution gives concepts a common
// identity, and the document's short-term store, made when its blackboard is built.
#pragma once

#include <memory>

namespace tir {
class Blackboard;
class Concept;
}  // namespace tir

namespace tir::instances {

class Instance;

class IStore {
 public:
  // Whether the store tracks concepts with this concept's uri.
  virtual bool is_instance(Concept* concept) = 0;
  // Resolves the identity of one concept and records it on the concept.
  virtual void check_concept(Blackboard& blackboard, Concept* concept) = 0;
  // Null when the concept has no instance in this store.
  virtual std::shared_ptr<Instance> get_instance(Blackboard& blackboard,
                                                 const Concept* concept) = 0;
  // Finishes work that waits for the end of a pass.
  virtual void close();
  virtual ~IStore();
};

namespace short_term {

// The document's short-term store, configured from its options; null when it tracks nothing.
// Called while the blackboard is built, once its options, option view and analyzer are set.
std::shared_ptr<IStore> create_store(Blackboard& blackboard);

}  // namespace short_term

}  // namespace tir::instances

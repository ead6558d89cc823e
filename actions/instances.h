// Instance resolution: the stores that give the concepts denoting one entity a common identity
// and a shared attribute set, and the pass that hands a document's concepts to them. Stores
// hold raw concept pointers they do not own; a store belongs to one document or, read-only
// after construction, to one analyzer. No locks.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "document/attributes.h"

namespace tir {
class Blackboard;
class Concept;
}  // namespace tir

namespace tir::instances {

// The identity record of one entity. Attributes added with the default store type land in the
// shared part, which every concept of the entity comes to hold.
class Instance {
 public:
  Instance();
  // A non-empty text must be JSON (the JSON library's parse error otherwise). The string
  // members of an object, and the strings of its array members, become own attributes of the
  // instance; other values are passed over.
  explicit Instance(const std::string& text);

  SharedAttributes attributes;
};

std::shared_ptr<Instance> convert_string_to_instance(const std::string& text);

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
  // Lets go of concepts about to be destroyed; stores that keep no concepts ignore it.
  virtual void forget(const std::unordered_set<const Concept*>& /*gone*/) {}
  virtual ~IStore();
};

// The instance pass: every live concept of the document's sentences that has no long-term id
// goes, in document order, to the stores that track it; the concepts inside a handed concept
// are passed over. Closes the short-term store at the end. Nothing happens when the document
// has neither store. Plug-in errors pass through.
void apply(Blackboard* blackboard);

namespace short_term {

// The document's short-term store, configured from its options; null when it tracks nothing.
// Called while the blackboard is built, once its options, option view and analyzer are set.
std::shared_ptr<IStore> create_store(Blackboard& blackboard);

}  // namespace short_term

}  // namespace tir::instances

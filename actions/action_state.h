// What the rule actions keep per document: the short-term instance store and the long-term
// instances fetched so far, the anaphora referents, the memento store and the conjecture
// collector. Made when the document is opened; the stores made on first use stay null until then.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "document/blackboard.h"
#include "document/stage_states.h"

namespace tir {

class MementoStore;

namespace anaphora {
class Store;
}
namespace conjecture {
class Conjector;
}
namespace instances {
class IStore;
class Instance;
}  // namespace instances

struct ActionState {
  static constexpr StageFloor floor = StageFloor::actions;

  // Null when the document's options track no instance type.
  std::shared_ptr<instances::IStore> short_term_store;
  // The analyzer's long-term instances this document has asked for, by id.
  std::map<std::string, std::shared_ptr<instances::Instance>> long_term_instances;
  std::shared_ptr<anaphora::Store> anaphora_store;
  std::shared_ptr<MementoStore> memento_store;
  std::shared_ptr<conjecture::Conjector> conjecture_collector;
};

inline ActionState& action_state(Blackboard& document) {
  return *document.stages.find<ActionState>();
}
inline const ActionState& action_state(const Blackboard& document) {
  return *document.stages.find<ActionState>();
}

}  // namespace tir

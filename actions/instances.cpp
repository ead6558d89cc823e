#include "actions/instances.h"

namespace tir::instances {

void IStore::close() {}

IStore::~IStore() = default;

namespace short_term {

std::shared_ptr<IStore> create_store(Blackboard& /*blackboard*/) {
  // No store kind exists yet, so a document tracks nothing.
  return nullptr;
}

}  // namespace short_term

}  // namespace tir::instances

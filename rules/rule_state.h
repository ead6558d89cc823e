// What rule matching keeps per document: the profiler, made when the document's options ask for
// one (option "profiler"), whose presence also decides the kind of the document's collector.
#pragma once

#include <memory>

#include "document/blackboard.h"
#include "document/stage_states.h"

namespace tir {

namespace profiler {
class Profiler;
}

struct RuleState {
  static constexpr StageFloor floor = StageFloor::rules;

  std::shared_ptr<profiler::Profiler> profiler;
};

inline RuleState& rule_state(Blackboard& document) { return *document.stages.find<RuleState>(); }
inline const RuleState& rule_state(const Blackboard& document) {
  return *document.stages.find<RuleState>();
}

}  // namespace tir

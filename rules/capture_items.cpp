#include "rules/capture_items.h"

namespace tir::optimisation {

Result make_items(const matcher::Match& /*match*/, const matcher::MatcherInterface& /*matcher*/) {
  return {};
}

void prune(Results& /*results*/) {}

}  // namespace tir::optimisation

// From matches to concepts: the capture items of one match, the pruning of a rule's matches
// that other matches of the same rule make redundant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/rule_interface.h"

namespace tir::optimisation {

// One capture of one match.
struct Item {
  std::uint32_t capture_id = 0;         // low 24 bits of the capture labels
  const Annotation* begin = nullptr;    // first annotation inside the capture
  const Annotation* end = nullptr;      // first annotation after the capture
  std::string attributes;               // the capture's attribute text, may be empty
  bool shortest = false;                // attributes hold match="shortest"
};

using Result = std::vector<Item>;
using Results = std::vector<Result>;

// The items of one match, in the order their captures open; empty when no capture covers text.
// An attribute label outside the matcher's symbols raises std::out_of_range.
Result make_items(const matcher::Match& match, const matcher::MatcherInterface& matcher);

// Removes, in place, the results that another result of the same rule with the same start
// makes redundant.
void prune(Results& results);

}  // namespace tir::optimisation

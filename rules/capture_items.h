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
  std::uint32_t capture_id = 0;       // low 24 bits of the capture labels
  const Annotation* begin = nullptr;  // first annotation inside the capture
  const Annotation* end = nullptr;    // first annotation after the capture; null: the list's end
  std::string attributes;             // the capture's attribute text, may be empty
  bool shortest = false;              // attributes hold match="shortest"
};

using Result = std::vector<Item>;
using Results = std::vector<Result>;

// The items of one match, in the order their captures open; empty when no capture covers text.
// A capture closing at the null position runs to the end of the list, one opening there covers
// nothing. An attribute label outside the matcher's symbols raises std::out_of_range.
Result make_items(const matcher::Match& match, const matcher::MatcherInterface& matcher);
// The same appended to `items`, whose room a caller running rule after rule keeps.
void make_items(const matcher::Match& match, const matcher::MatcherInterface& matcher,
                Result& items);

// Removes, in place, the results that another result of the same rule with the same start
// makes redundant. The earliest standing result is weighed against each later one that starts
// where it starts: the one with fewer items goes; capture by capture, a capture inside the
// other's goes (the outer one instead when the earlier result asks for the shortest match);
// equal spans keep the later result unless only the earlier one ends on an end annotation; a
// different capture id, or a later result with fewer items, hands the turn to the next result
// without weighing the rest.
void prune(Results& results);

}  // namespace tir::optimisation

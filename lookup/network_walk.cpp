/*
 * Inserts walk results at their sorted place, dropping repeats.
 */
#include "lookup/network_walk.h"

#include <algorithm>

namespace tir::afst {

// The binary search needs `results` still sorted from earlier calls.
void DefaultResultCollector::add(const std::string& text) {
  const auto at = std::lower_bound(results.begin(), results.end(), text);
  if (at == results.end() || *at != text) results.insert(at, text);
}

}  // namespace tir::afst

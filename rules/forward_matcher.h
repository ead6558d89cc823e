// The forward matcher: rules whose network is one path ("rt" = 2) are flattened once, when the
// domain loads, into a list of entries that a matcher runs in order from each start position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rules/rule_interface.h"

namespace tir::matcher::forward {

class RuleFacade : public RuleBaseFacade {
 public:
  RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& attributes);

  std::shared_ptr<MatcherInterface> get_matcher() override;
};

}  // namespace tir::matcher::forward

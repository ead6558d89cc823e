// PLACEHOLDER: the forward matcher replaces this file.
#include "rules/forward_matcher.h"

#include <stdexcept>

namespace tir::matcher::forward {

RuleFacade::RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes)
    : RuleBaseFacade(2, std::move(db), name, attributes) {}

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() {
  throw std::logic_error("the forward matcher is not built yet");
}

}  // namespace tir::matcher::forward

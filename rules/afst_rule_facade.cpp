// PLACEHOLDER: the backtracking matcher's facade replaces this file.
#include "rules/afst_rule_facade.h"

#include <algorithm>
#include <stdexcept>

#include "core-afst/afst.h"
#include "core-afst/serialization.h"

namespace tir::matcher::afst {

RuleFacade::RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes)
    : RuleBaseFacade(1, db, name, attributes) {
  auto fst = tir::afst::serialization::get_fsm(db, name);
  if (fst != nullptr) network = std::make_shared<tir::afst::AFst>(fst);
}

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() { return make_matcher(this); }

bool RuleFacade::contains_top_level_id(const unsigned& label) const {
  return std::find(first_labels.begin(), first_labels.end(), label) != first_labels.end();
}

std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* /*rule*/) {
  throw std::logic_error("the backtracking matcher is not built yet");
}

}  // namespace tir::matcher::afst

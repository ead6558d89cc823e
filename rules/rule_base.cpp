#include <stdexcept>

#include "core-afst/afst.h"
#include "core-afst/serialization.h"
#include "document/attributes.h"
#include "rules/rule_interface.h"

namespace tir {

std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_fsm_bitset(
    std::shared_ptr<sqlite3> database, const std::string& rule_name) {
  return afst::serialization::get_fsm_attr(std::move(database), "bitset_" + rule_name.substr(5));
}

RuleBaseFacade::RuleBaseFacade(unsigned long matcher_type, std::shared_ptr<sqlite3> database,
                               const std::string& id,
                               const std::vector<std::pair<std::string, std::string>>& attributes)
    : matcher_type(matcher_type), id_(id), attributes(attributes) {
  bitset = get_fsm_bitset(std::move(database), id_);
  // PLACEHOLDER (candidate test): the owner of the candidate test decides how a missing
  // candidate network is handled.
  if (bitset.second != nullptr) bitset_network = std::make_shared<afst::AFst>(bitset.second);
}

const std::string& RuleBaseFacade::attribute(const std::string& key) const {
  static const std::string empty;
  for (const auto& [name, value] : attributes) {
    if (name == key) return value;
  }
  return empty;
}

// PLACEHOLDER: the candidate walk replaces this.
bool RuleBaseFacade::is_candidate(const Sentence* /*sentence*/) const { return true; }

}  // namespace tir

#include "rules/afst_rule_facade.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "foundation/exception.h"
#include "rules/afst_matcher.h"
#include "rules/rule_labels.h"
#include "rules/rule_rows.h"

namespace tir::matcher::afst {

namespace {

// A label of the list: booleans count as 0 and 1, integers wrap to 32 bits, fractions lose
// their fractional part. Anything that is no number is the JSON library's type error.
std::uint32_t first_label(const nlohmann::json& value, const std::string& rule) {
  if (!value.is_number_float()) return value.get<std::uint32_t>();
  const double number = std::trunc(value.get<double>());
  // Converting a double outside the target's range is undefined: such a label is refused.
  if (!(number > -9.2e18 && number < 9.2e18)) {
    std::ostringstream message;
    message << "First label of the rule out of range [" << rule << "]";
    throw tir::Exception(message);
  }
  return static_cast<std::uint32_t>(static_cast<long long>(number));
}

}  // namespace

RuleFacade::RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes)
    : RuleBaseFacade(1, db, name, attributes) {
  auto fst = get_rule_network_row(db, name).second;
  if (fst == nullptr) {
    std::ostringstream message;
    message << "Rule has no network [" << name << "]";
    throw tir::Exception(message);
  }
  network = std::make_shared<tir::afst::AFst>(fst);
  parts = RuleNetwork(*network);

  const nlohmann::json record = nlohmann::json::parse(bitset.first);
  if (!record.is_object() || !record.contains("tlb")) return;
  const nlohmann::json& labels = record["tlb"];
  if (labels.is_null() || labels.empty()) return;
  // Like the list of one any-token label, a string, number or boolean has size 1; reading its
  // element 0 is then the JSON library's type error, which refuses the rule.
  if (labels.size() == 1 && labels[0] == kind_any_token) return;
  has_first_labels = true;
  first_labels.clear();
  for (const auto& value : labels) first_labels.push_back(first_label(value, name));
}

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() { return make_matcher(this); }

void RuleFacade::want_starts(TokenStarts& starts) const {
  // The labels match_at_tokens asks for: a rule that may start at a concept scans the list.
  if (!has_top_level_id()) return;
  for (const std::uint32_t label : first_labels) {
    if ((label & kind_concept) == kind_concept) return;
  }
  for (const std::uint32_t label : first_labels) {
    if ((label & kind_token) == kind_token) starts.want(label);
  }
}

bool RuleFacade::contains_top_level_id(const unsigned& label) const {
  return std::find(first_labels.begin(), first_labels.end(), label) != first_labels.end();
}

}  // namespace tir::matcher::afst

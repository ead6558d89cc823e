#include "rules/rule_ids.h"

#include <string_view>

#include "domain/domain_facade.h"

namespace tir {

namespace {

constexpr std::string_view kRulePrefix = "rule_";

bool has_rule_prefix(const std::string& rule_id) {
  return rule_id.compare(0, kRulePrefix.size(), kRulePrefix) == 0;
}

}  // namespace

// Both read every name of a domain as it loads: plain searches from the end keep that one pass
// over the name, where a backtracking pattern of two greedy runs could take many.

std::string get_namespace(const std::string& rule_id) {
  // Greedy: a namespace path may hold underscores itself, and runs up to the last "_$MCF:".
  static constexpr std::string_view mark = "_$MCF:";
  if (!has_rule_prefix(rule_id)) return {};
  const std::size_t found = rule_id.rfind(mark);
  if (found == std::string::npos || found < kRulePrefix.size()) return {};
  return rule_id.substr(kRulePrefix.size(), found - kRulePrefix.size());
}

std::string get_priority_group(const std::string& rule_id) {
  // Greedy: from the last "$GRUUID:" that an underscore follows, up to the last '_' of the name.
  static constexpr std::string_view mark = "$GRUUID:";
  if (!has_rule_prefix(rule_id)) return {};
  const std::size_t end = rule_id.rfind('_');
  if (end == std::string::npos || end < kRulePrefix.size() + mark.size()) return {};
  const std::size_t found = rule_id.rfind(mark, end - mark.size());
  if (found == std::string::npos || found < kRulePrefix.size()) return {};
  const std::size_t begin = found + mark.size();
  return rule_id.substr(begin, end - begin);
}

std::uint32_t count_rule(const DomainFacade& domain) {
  std::uint32_t count = 0;
  for (const auto& entry : domain.rule_collections) {
    count += static_cast<std::uint32_t>(entry.second.rules.size());
  }
  return count;
}

}  // namespace tir

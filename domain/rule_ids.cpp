#include "domain/rule_ids.h"

#include "domain/domain_facade.h"
#include "foundation/regex.h"

namespace tir {

namespace {

// Group 1 of a whole-text match, or an empty text.
std::string first_group(const Regex& regex, const std::string& text) {
  SMatch match;
  if (!regex.regex_match(text, match) || match.matches.size() < 2) return {};
  return match.matches[1].text;
}

}  // namespace

std::string get_namespace(const std::string& rule_id) {
  // Greedy: a namespace path may hold underscores itself, and runs up to the last "_$MCF:".
  static const Regex pattern = vex_regex("rule_(.*)_\\$MCF:.*");
  return first_group(pattern, rule_id);
}

std::string get_priority_group(const std::string& rule_id) {
  // Greedy: from the last "$GRUUID:" up to the last '_' of the name.
  static const Regex pattern = vex_regex("rule_.*\\$GRUUID:(.*)_.*");
  return first_group(pattern, rule_id);
}

std::uint32_t count_rule(const DomainFacade& domain) {
  std::uint32_t count = 0;
  for (const auto& entry : domain.rule_collections) {
    count += static_cast<std::uint32_t>(entry.second.rules.size());
  }
  return count;
}

}  // namespace tir

// What rule names say about their rules. A rule name is "rule_" + namespace path + "_$MCF:" +
// source position, with "$GRUUID:" + group + '-' + counter + '_' for a rule of a priority group.
#pragma once

#include <cstdint>
#include <string>

namespace tir {

class DomainFacade;

// The namespace path of a rule name; empty when the name does not have the rule form.
std::string get_namespace(const std::string& rule_id);
// The priority group of a rule name (up to its last '_'); empty when it has none.
std::string get_priority_group(const std::string& rule_id);
// The number of rules over all of a domain's collections.
std::uint32_t count_rule(const DomainFacade& domain);

}  // namespace tir

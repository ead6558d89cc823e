#include "tests/support/test_domain_rules.h"

#include <set>
#include <string>
#include <vector>

#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "rules/rule_collection.h"

namespace tir::testing {

namespace {

void dispatch(RuleCollections& target, const std::string& cluster,
              const std::vector<std::shared_ptr<RuleInterface>>& rules) {
  RuleDispatcher dispatcher{"invalid_namespace", cluster, &target};
  for (const auto& rule : rules) dispatcher(rule);
}

}  // namespace

void load_test_rule_collections(tir::DomainFacade& facade, const std::shared_ptr<sqlite3>& db) {
  auto& collections = facade.rule_collections;
  // One set for the whole load: a row is read by the first pattern that matches it.
  std::set<std::string> taken;
  for (const auto& cluster : rule_cluster) {
    std::vector<std::shared_ptr<RuleInterface>> rules;
    afst::serialization::foreach_rule(db, push_rule_fst{db, &rules, &taken},
                                      "rule_" + cluster + "_%rule:%");
    if (!rules.empty()) {
      dispatch(collections, cluster, rules);
    } else if (cluster == "instances" || cluster == "unknown_things") {
      // Empty, so that the steps at the end of these clusters still run.
      collections.emplace_back(cluster, RuleCollectionBase(cluster, cluster, plain_collection));
    }
    if (collections.empty()) continue;
    auto& last = collections.back().second;
    last.last_of_cluster = true;
    if (cluster == "anaphora" && !last.rules.empty())
      facade.flags |= DomainFacade::domain_flag_anaphora;
  }
  std::vector<std::shared_ptr<RuleInterface>> rules;
  afst::serialization::foreach_rule(db, push_rule_fst{db, &rules, &taken}, "rule_%rule:%");
  dispatch(collections, "unnamed", rules);
  if (!collections.empty()) collections.back().second.last_of_cluster = true;
}

}  // namespace tir::testing

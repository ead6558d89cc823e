/*
 * Hands the facade and the open database to the domain loader's cluster reader.
 */
#include "tests/support/test_domain_rules.h"

#include "domain/domain_loader.h"

namespace tir::testing {

void load_test_rule_collections(tir::DomainFacade& facade, const std::shared_ptr<sqlite3>& db) {
  load_rule_clusters(facade, db);
}

}  // namespace tir::testing

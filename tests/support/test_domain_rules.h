// Reads a compiled domain's rule rows into a domain facade's collection list with the domain
// loader's own cluster reader, for tests that hold the database but not a whole domain.
#pragma once

#include <memory>

struct sqlite3;

namespace tir {
class DomainFacade;
}

namespace tir::testing {

// Fills `facade.rule_collections` (appending) and sets its anaphora flag when the anaphora
// cluster gives rules.
void load_test_rule_collections(tir::DomainFacade& facade, const std::shared_ptr<sqlite3>& db);

}  // namespace tir::testing

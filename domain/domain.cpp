#include "domain/domain.h"

#include <ostream>
#include <sstream>

#include "actions/conjecture.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "rules/match_driver.h"
#include "rules/token_stream_encoder.h"

namespace tir {

bool domain_match_rules(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain) {
  if (domain == nullptr) {
    std::ostringstream message;
    message << "match rules: no domain";
    throw Exception(message);
  }
  wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
    out << "Component : domain match_rules" << domain->get_sqlite_filename();
  });
  encode_stream(blackboard, domain);

  // The store outlives this domain: later domains of the same run add to it.
  if (blackboard.conjecture_collector == nullptr) {
    blackboard.conjecture_collector = create_conjecture_collector(blackboard);
  }
  for (const auto& [cluster, collection] : domain->rule_collections) {
    if (cluster == "conjecture") {
      match_ids(blackboard, domain, collection, *blackboard.conjecture_collector);
    }
  }
  apply_conjecture(blackboard);

  match_ids(blackboard, domain, all_namespace_except_conjecture);
  return true;
}

}  // namespace tir

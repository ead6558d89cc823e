#include "domain/domain.h"

#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "actions/conjecture.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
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

// ---- not built yet: the domain handle and the passes of its run ----
namespace tir {

namespace {
[[noreturn]] void not_built(const char* what) {
  std::ostringstream message;
  message << "not built yet: " << what;
  throw Exception(message);
}
}  // namespace

Domain::Domain(const std::shared_ptr<EngineInterface>&, const char*,
               const std::shared_ptr<IOptions>&) {
  not_built("Domain");
}
Domain::~Domain() = default;
void Domain::process(Blackboard&) const { not_built("Domain::process"); }
const char* Domain::info() const { not_built("Domain::info"); }
std::shared_ptr<OutputFilter> make_output_filter(const std::shared_ptr<DomainFacade>&,
                                                 const std::string&) {
  not_built("make_output_filter");
}
bool needs_to_run_domain(Blackboard&, const std::shared_ptr<DomainFacade>&) {
  not_built("needs_to_run_domain");
}
void domain_done_processing(Blackboard&, const std::shared_ptr<DomainFacade>&) {
  not_built("domain_done_processing");
}
void mark_output_concepts_as_import(Blackboard&, const std::shared_ptr<OutputFilter>&) {
  not_built("mark_output_concepts_as_import");
}
void purge_deleted_concepts(Blackboard&) { not_built("purge_deleted_concepts"); }
void remove_intermediate_concepts(Blackboard&) { not_built("remove_intermediate_concepts"); }
nlohmann::json to_json(const std::map<std::string, NamespaceAction>&) { not_built("to_json"); }
std::string get_domain_filename(const char*) { not_built("get_domain_filename"); }

}  // namespace tir

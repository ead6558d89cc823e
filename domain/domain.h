// A domain's run over a document.
#pragma once

#include <memory>

namespace tir {

class Blackboard;
class DomainFacade;

// Matches the domain's rules over the document: encodes the token stream, runs the
// "conjecture" collections into the document's conjecture collector (made on first use),
// spreads the conjectures, then runs every other cluster. Returns true.
bool domain_match_rules(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain);

}  // namespace tir

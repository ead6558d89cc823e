// Copying attributes between the concepts of one match: "vex::push_att" (concepts chosen by
// filters, exact names or patterns between slashes) and "vex::inherit" (exact names only). Both
// are queued calls, so every concept of their match exists when they run; neither changes the
// function concept itself.
#pragma once

#include <string>
#include <vector>

#include "document/annotation.h"

namespace tir {

namespace runtime {
class Context;
}

// Adds `from`'s own, then shared, attributes to `to`, the way a concept receives attributes
// (its shared store when it has one, own store for private names); an entry already there is
// not added again. A non-empty `pattern` keeps only the names it selects (exact name, or a
// pattern between slashes); a pattern that does not compile copies nothing. `from` may be `to`.
void inherit_attributes(const Concept* from, Concept* to, const std::string& pattern);

// The live concepts named exactly `uri` from the first annotation of `concept_`'s span (the
// run of annotations before it with its very offsets) up to its end annotation, in list order.
std::vector<Concept*> find_concepts(Concept* concept_, const std::string& uri);

// Arguments "from", "to", optional "attributes". Copies from the sibling of the function
// concept that "from" selects (else from the function concept) to every concept of the match's
// capture group that "to" selects, or, outside a match, to the selected sibling of the source.
// A call from a concept definition takes "from" and "to" from the context's arguments.
struct PushAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Arguments "from", "to", optional "attributes": copies from the first concept named "from" to
// the first concept named "to" at the function concept's position.
struct InheritAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

}  // namespace tir

// The run-time side of a domain's `on` statements: the attributes and actions a concept
// definition attaches to every new concept of its name.
#pragma once

#include <map>
#include <string>

#include "document/concept_definition.h"

namespace tir {

class AddConceptToCollection;
class Concept;

namespace runtime {
class Context;
}

// Applies the definition of the concept's uri, when there is one: its attributes (formatted
// values resolved with `context`) are added to the concept, then its actions run in order. A
// "vex::push_att" action is dispatched with `context` renamed and given the action's arguments
// (the change stays in effect); any other action inserts a concept of its uri over the
// concept's span through `collector`, with every step of the insertion. Exceptions of attribute
// resolution, functions and nested insertions pass to the caller.
void apply_concept_definitions(AddConceptToCollection& collector,
                               const std::map<std::string, ConceptDefinition>& definitions,
                               Concept* concept_, runtime::Context& context);

}  // namespace tir

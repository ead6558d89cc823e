#include "rules/concept_definitions.h"

namespace tir {

void apply_concept_definitions(AddConceptToCollection& /*collector*/,
                               const std::map<std::string, ConceptDefinition>& /*definitions*/,
                               Concept* /*concept_*/, runtime::Context& /*context*/) {}

}  // namespace tir

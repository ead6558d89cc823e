#include "rules/add_concept.h"

#include <sstream>

#include "document/blackboard.h"
#include "foundation/exception.h"

namespace tir {

IAddConcept::~IAddConcept() = default;

AddConceptToCollection::AddConceptToCollection(Blackboard& blackboard)
    : blackboard(blackboard),
      insertion(blackboard.debug_options["insertion"]),
      rule_info(blackboard.blackboard_options.rule_info),
      overlap(blackboard.debug_options["overlap"]) {}

Concept* AddConceptToCollection::operator()(RawPtrIterator /*begin*/, RawPtrIterator /*end*/,
                                            const std::string& uri,
                                            const std::string& /*attribute_text*/,
                                            Concept* /*capture*/, const std::string& /*rule_id*/) {
  std::ostringstream message;
  message << "Concept insertion is not available [" << uri << "]";
  throw Exception(message);
}

Concept* AddConceptToCollection::operator()(const Annotation* begin, const Annotation* end,
                                            const std::string& uri,
                                            const std::string& attribute_text, Concept* capture,
                                            const std::string& rule_id) {
  IAddConcept& collector = *this;
  return collector(RawPtrIterator(const_cast<Annotation*>(begin)),
                   RawPtrIterator(const_cast<Annotation*>(end)), uri, attribute_text, capture,
                   rule_id);
}

std::shared_ptr<IAddConcept> create_collector(Blackboard& blackboard) {
  if (blackboard.profiler) return std::make_shared<AddConceptToCollectionProfiler>(blackboard);
  return std::make_shared<AddConceptToCollection>(blackboard);
}

}  // namespace tir

/*
 * Files a concept under the end annotation that closes it, reusing one at the given position or
 * just before it and otherwise inserting a new one. Either way the link is set in both directions.
 */
#include "rules/concept_collector.h"

#include <algorithm>

namespace tir {

namespace {

void register_concept(EndAnnotation* closing, Concept* concept_) {
  EndConcepts& concepts = closing->concepts;
  // Stops at the first begin not greater than the new one: 5 put into 9, 5, 2 lands before the old
  // 5.
  auto position = std::find_if(concepts.begin(), concepts.end(), [concept_](const Concept* other) {
    return other->begin <= concept_->begin;
  });
  concepts.insert(position, concept_);
  concept_->end_annotation = closing;
}

// Accepts null, so callers can pass `prev` unchecked.
bool is_end_annotation(const Annotation* annotation) {
  return annotation != nullptr && annotation->type == EndAnnotation::type_id;
}

}  // namespace

void add_end_annotation(vexlan::common::RawPtrList<Annotation>& list, RawPtrIterator /*first*/,
                        RawPtrIterator end, Concept* concept_) {
  Annotation* at = end.get();
  if (at == nullptr) return;
  switch (at->type) {
    case Token::type_id:
    case Concept::type_id:
    case EndOfStream::type_id:
      if (is_end_annotation(at->prev)) {
        register_concept(static_cast<EndAnnotation*>(at->prev), concept_);
      } else {
        // Zero-width: begins and ends at the concept's end offset.
        auto* closing = new EndAnnotation(concept_->end, concept_->end);
        list.insert_before(at, closing);
        register_concept(closing, concept_);
      }
      break;
    case EndAnnotation::type_id:
      // Of two adjacent end annotations, the earlier takes the concept.
      register_concept(static_cast<EndAnnotation*>(is_end_annotation(at->prev) ? at->prev : at),
                       concept_);
      break;
    default:
      break;
  }
}

}  // namespace tir

// The two tests the concept collector runs on a concept it has just inserted or updated. A
// concept that fails is not unlinked: it gets the deleted flag and stays in its sentence list,
// where matchers and the result writer skip it.
#pragma once

#include "document/annotation.h"

namespace tir {

class Blackboard;

// Keeps the concept only when the part-of-speech sequence of its tokens matches one of its own
// "pos" patterns: a literal sequence of class names, or "/expression/" matched against the whole
// sequence. Blanks in a pattern are ignored. The "pos" attributes are removed. A concept without
// "pos" passes untouched; one whose "pos" is only shared has no pattern and is deleted. True when
// the concept passes. The list is not used.
bool apply_pos_filter(AnnotationCollection& list, Concept* concept_);

// Keeps the concept only when each of its "_condition" attributes (key=value) names a memento
// that holds at the concept's begin offset; the lookups stop at the first that fails. On a
// document where no memento was ever set every condition fails. A value without '=' names no
// memento value and fails too. The "_condition" attributes stay on the concept.
void apply_conditions(Blackboard& blackboard, Concept* concept_);

}  // namespace tir

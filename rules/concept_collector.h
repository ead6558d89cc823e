// Concept insertion into a sentence's annotation list. For now: registering an inserted concept
// with the end annotation that closes it.
#pragma once

#include "document/annotation.h"

namespace tir {

// Registers `concept_` with the end annotation standing at `end` (the annotation directly after
// the concept's last covered annotation), creating one there when none stands there, and points
// the concept's end_annotation at it. The end annotation's concepts stay in descending order of
// begin, the newest first among equal begins. `first` is not used. Nothing happens when `end`
// is the end of the list or a sentence.
void add_end_annotation(vexlan::common::RawPtrList<Annotation>& list, RawPtrIterator first,
                        RawPtrIterator end, Concept* concept_);

}  // namespace tir

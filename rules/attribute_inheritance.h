// Attribute inheritance: a concept whose rule gives it "inherit" attributes takes over
// attributes of other concepts in its span. "true" takes those of the nested concepts of its
// own name; a reference Name[n] or Name[n].attribute those of the n-th concept called Name within
// the span. Private attributes (names beginning with '_') are never inherited. The list
// arguments are not used: the walks follow the annotations' own links.
#pragma once

#include <string>

#include "document/annotation.h"
#include "document/attributes.h"

namespace tir {

// Resolves and removes every own "inherit" attribute of the concept and adds what they collect,
// in attribute order. A "vex::anaphora" concept is left as it is: its "inherit" attributes are
// for the anaphora pass.
void apply_inheritance(AnnotationCollection& list, Concept* concept_);

// The value "true": from the live nested concepts with the concept's uri, each key once, taken
// from the nested concept that comes last in the text (its first value only).
Attributes collect_inheritance_attribute(AnnotationCollection& list, Concept* concept_);

// A reference Name[n] or Name[n].attribute (n from 1 to 9): every public attribute (or every
// value of the one attribute) of the n-th live concept called Name in the span, counted from the
// first concept of the span that has exactly the concept's begin and end; the concept itself is
// not counted. A reference that does not parse logs at debug level and collects nothing.
Attributes collect_inheritance_attribute(AnnotationCollection& list, Concept* concept_,
                                         const std::string& reference);

}  // namespace tir

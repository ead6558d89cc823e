// The developer's dump of a document's annotations: one indented plain-text line per
// annotation, readings on lines of their own, flushed after every record. Made on the stack
// over a stream for one dump; callers hand it each top-level annotation in order:
//   tir::RawAnnotationPrinter printer(std::cout);
//   for (const tir::Annotation& a : collection) printer.visit(&a);
#pragma once

#include <ostream>

#include "document/annotation.h"
#include "document/text_streams.h"

namespace tir {

class RawAnnotationPrinter : public Visitor<RawAnnotationPrinter> {
 public:
  explicit RawAnnotationPrinter(std::ostream& out) : out(&out) {}

  std::ostream* out;
};

// Writes one annotation (a sentence with everything it holds); always true. Annotations of an
// unknown kind write nothing.
template <>
bool Visitor<RawAnnotationPrinter>::visit(const Annotation* annotation);

}  // namespace tir

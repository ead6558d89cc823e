// Whether a tokenized sentence is a header (a title or heading line rather than running text),
// judged from its tokens' case properties, readings and header-prefix flag.
#pragma once

#include "document/annotation.h"

namespace tir {

class Blackboard;

// Off when the document setting "detect_headers" is off. True when the first token is a line
// mark ("Punct-Line") or closes a header-prefix span; otherwise the first token must be
// capitalised, no lower-case token may be longer than 5 bytes, at most 3 may be short, and the
// capitalised tokens must outnumber them. Numbers and punctuation count as neither.
bool is_header(Blackboard& blackboard, AnnotationCollection& list);

// A looser test: the first token is capitalised and no lower-case token is longer than 5 bytes.
bool is_header_new(AnnotationCollection& list);

}  // namespace tir

// Success hooks of the grammars: they record where a node starts in the source. The match start
// a rule reports lies before the blanks and comments its skipper passed over, so each hook first
// moves past them, and never beyond the end of the parsed text.
#pragma once

#include <cstdint>

#include "compiler/frontend/ast.h"

namespace tir::compiler {

// The first position in [first, last) that is neither white space (tab, line feed, vertical tab,
// form feed, carriage return, blank) nor a comment ("/* ... */", or "//" up to and including a
// line break); an unclosed block comment, or a line comment with no line break after it, is not
// a comment. `last` when only blanks and comments remain.
ast::Iterator skip_blanks_and_comments(ast::Iterator first, const ast::Iterator& last);

// Stores the node's start in its `location` (tokens, lexicon entries, decorators).
struct AnnotationLocation {
  template <typename Node>
  AnnotationLocation(Node& attribute, const ast::Iterator& start, const ast::Iterator& end) {
    attribute.location = skip_blanks_and_comments(start, end);
  }
};

// Stores the line of the node's start in its `line` (rules, lexicons, "on" statements).
struct AnnotationOffset {
  template <typename Node>
  AnnotationOffset(Node& attribute, const ast::Iterator& start, const ast::Iterator& end) {
    attribute.line = static_cast<std::int32_t>(skip_blanks_and_comments(start, end).position());
  }
};

}  // namespace tir::compiler

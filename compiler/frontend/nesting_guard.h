// Recursive productions (groups, captures, namespaces, entry groups) recurse once per nesting
// level of the source, and hostile sources can nest without end. Rather than cap the depth at a
// number that suits one build type and one thread size, the grammars ask before each level
// whether the parsing thread still has stack to spare.
#pragma once

#include "compiler/frontend/parser_actions.h"

namespace tir::compiler {

// True while the calling thread has room to parse another nesting level. Otherwise reports
// "The source nests too deeply to be parsed." at the start of `range` and ends the parse with
// ParseException.
bool check_nesting_room(const parser::SourceRange& range);

// Bytes of stack the calling thread has left below the current frame; the largest size when
// the frame is not on the stack the system reports for the thread.
std::size_t stack_room();

}  // namespace tir::compiler

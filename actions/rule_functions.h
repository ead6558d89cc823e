// Running rule functions: which concept names are function calls, and the run of the calls a
// document has queued until later. One thread per document.
#pragma once

#include <string>

namespace tir {

class Blackboard;
class Concept;

// True for names beginning with "vex::" (built-in functions) or "::" (plug-in functions).
bool is_function(const std::string& uri);

// Document order: by begin offset, then by end offset.
bool operator<(const Concept& left, const Concept& right);

// Runs the document's queued calls in document order of their function concepts, then empties
// the queue. A call that throws stops the run; the queue then stays as sorted, not emptied.
void apply_delayed_functions(Blackboard& blackboard);

}  // namespace tir

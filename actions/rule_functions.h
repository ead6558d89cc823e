// Running rule functions: which concept names are function calls, the fixed table of built-in
// functions, the dispatch of one call (at once or queued on the document) and the run of the
// calls a document has queued. One thread per document; the table is read-only after load.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <boost/function.hpp>

#include "document/call_context.h"

namespace tir {

class Blackboard;
class Concept;

// When a built-in function runs: inside the insertion of its concept, or from the queue.
enum class execution_time : std::uint32_t { immediate = 0, delayed = 1 };

using RuleFunction = boost::function<std::string(const runtime::Context&)>;

// The built-in functions by exact name, built once when the library loads.
extern const std::map<std::string, std::pair<execution_time, RuleFunction>> function_registry;

// True for names beginning with "vex::" (built-in functions) or "::" (plug-in functions).
bool is_function(const std::string& uri);

// True for "_rule" and "_domain", which the debug switches "rule_info" and "rule_info_short"
// give every concept to say where it came from. They are never an argument of a call: a
// function that reads its concept's attributes as arguments leaves them out, so that switching
// the debug output on does not change what rules find.
bool is_rule_info_attribute(const std::string& name);

// Document order: by begin offset, then by end offset.
bool operator<(const Concept& left, const Concept& right);

// Runs or queues one call by its context's name: a registered immediate function runs now, a
// registered delayed one is queued; an unregistered name beginning with "vex::filter" runs the
// filter now; a plug-in name ("::...") is queued for the plug-in host; any other name does
// nothing. Exceptions of a function run now pass to the caller.
void apply_function(Blackboard& blackboard, const runtime::Context& context);

// Runs the document's queued calls in document order of their function concepts (calls without
// a concept first), then empties the queue. Only the calls queued when the run starts run; calls
// queued while it runs wait for the next run. A call that throws stops the run and its exception
// passes on: the calls that completed and the call that threw are dropped from the queue (the
// one that threw may have done part of its work), and the queue keeps the calls after it,
// followed by the calls queued during the run.
void apply_delayed_functions(Blackboard& blackboard);

}  // namespace tir

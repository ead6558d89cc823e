// Calls from the engine into plug-ins: the common call path, the rule-time trigger, the
// per-thread match context that rule actions set right before a trigger, and the walk that
// asks plug-ins to forget a document. An error that a plug-in reports is raised as the
// exception its record names: 1 tir::Exception, 2 and 3 std::runtime_error, 4 std::logic_error,
// 5 tir::JSONThrowException; other codes count as success.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "document/call_context.h"
#include "plugins/vexlan_plugin.h"

namespace tir {
class Blackboard;
class EngineInterface;
}  // namespace tir

namespace tir::plugins {

// Picks one of the call operations of vexlan::plugins::API.
using OperationSelector =
    std::function<const char*(vexlan::plugins::API&, const char*, const char*,
                              const std::vector<vexlan::plugins::DataObject>&, tir_exception*)>;

// Raises the error a plug-in left in its record; does nothing for type 0 and unknown types.
void raise_plugin_error(const tir_exception& error);

// Runs `operation`, a plug-in operation after which the caller may let the library go
// (initialize, finalize). Whatever it throws is caught here and raised again as a
// tir::Exception carrying the message: the thrown object's type may live in the plug-in's
// library, and once that is unmapped no handler can match or destroy the object. `plugin`
// and `name` (the operation's) only go into the message of an exception without one.
void contain_plugin_exceptions(const std::string& plugin, const char* name,
                               const std::function<void()>& operation);

// Calls the operation of the plug-in named by `uri` ("::plugin::module::function") after handing
// it this thread's match context. Empty text for a malformed uri, a missing plug-in or a null
// answer.
std::string call_function_context(const EngineInterface* engine, OperationSelector operation,
                                  const std::string& uri,
                                  const std::vector<vexlan::plugins::DataObject>& arguments);
// The same call handing the plug-in `record` instead: the document hooks, which run outside
// any match, pass their own document and nothing else.
std::string call_function_record(const EngineInterface* engine, OperationSelector operation,
                                 const std::string& uri,
                                 const std::vector<vexlan::plugins::DataObject>& arguments,
                                 const vexlan::plugins::PluginContext& record);

// The rule-time call; empty text without calling anything when the document does not allow
// plug-ins.
std::string trigger(Blackboard& blackboard, const std::string& function,
                    const std::vector<vexlan::plugins::DataObject>& arguments);

// This thread's match context, default-constructed on first use.
runtime::Context& get_match_context();
// Copies the document, name, sentence, function concept and capture group into this thread's
// match context; the explicit arguments are not copied.
void set_match_context(const runtime::Context& context);
// Hands this thread's match context to the plug-in.
void set_plugin_context(vexlan::plugins::API& plugin);

// Asks every plug-in of the document's engine but the "python" entry to forget the document.
// Nothing happens without an engine. The first reported error is raised and ends the walk.
// This thread's match context is cleared first when it names the document.
void release_document(Blackboard& blackboard);
// The same walk over the engine's own collection; the engine runs it before it goes.
void release_document(const EngineInterface* engine);

// The direct path: the plug-in's call operation, without the match context. Empty text for a
// malformed uri (logged), a missing plug-in (silently) or a null answer.
std::string call(const EngineInterface* engine, const std::string& uri,
                 const std::vector<vexlan::plugins::DataObject>& arguments);
std::string call(const EngineInterface* engine, const std::string& uri);

}  // namespace tir::plugins

namespace tir {

// Lets the Python bridge prepare itself ("::python::vexlan.plugin::warmup"); its answer is
// dropped. Does nothing visible when there is no such plug-in. Must not run under the engine
// mutex: it may load the plug-in.
void warm_up_plugin(EngineInterface* engine);

}  // namespace tir

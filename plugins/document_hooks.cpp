/*
 * Works in two layers. The functions in the plugins namespace take an engine and a call uri and
 * run with whatever match the calling thread has set. The ones that take a document check its
 * permission and options first, pass its id as the single argument and supply a record made for
 * that document alone.
 */
#include "plugins/document_hooks.h"

#include "document/blackboard.h"
#include "plugins/plugin_calls.h"

namespace tir {

namespace plugins {

std::string open_document(const EngineInterface* engine, const std::string& uri,
                          const std::vector<vexlan::plugins::DataObject>& arguments) {
  return call_function_context(engine, &vexlan::plugins::API::open_document, uri, arguments);
}

std::string close_document(const EngineInterface* engine, const std::string& uri,
                           const std::vector<vexlan::plugins::DataObject>& arguments) {
  return call_function_context(engine, &vexlan::plugins::API::close_document, uri, arguments);
}

}  // namespace plugins

namespace {

constexpr char kOpenDocument[] = "open_document";
constexpr char kCloseDocument[] = "close_document";

std::string document_id(const Blackboard& document) {
  return document.options->has("id") ? document.options->get("id") : std::string("none");
}

}  // namespace

// The hooks run outside any rule match: the plug-in sees their own document and no match,
// never what the thread's last rule call left behind (possibly a document that is gone).
vexlan::plugins::PluginContext hook_record(Blackboard& document) {
  // The fields are document, sentence, capture and concept, in that order.
  return {&document, nullptr, nullptr, nullptr};
}

bool open_document(Blackboard& document) {
  // A document without the option, or without permission for plug-ins, goes on to be analysed.
  if (!document.allow_plugins() || !document.options->has(kOpenDocument)) return true;
  const std::string id = document_id(document);
  const std::vector<vexlan::plugins::DataObject> arguments{{1, id.c_str()}};
  // A malformed uri or an unknown plug-in gives an empty answer, which is not "false", so such a
  // document is still analysed.
  return plugins::call_function_record(document.engine(), &vexlan::plugins::API::open_document,
                                       document.options->get(kOpenDocument), arguments,
                                       hook_record(document)) != "false";
}

void close_document(Blackboard& document) {
  if (!document.allow_plugins() || !document.options->has(kCloseDocument)) return;
  const std::string id = document_id(document);
  // The argument is built from a pointer into id, so id stays a named local until the call is
  // over.
  const std::vector<vexlan::plugins::DataObject> arguments{{1, id.c_str()}};
  plugins::call_function_record(document.engine(), &vexlan::plugins::API::close_document,
                                document.options->get(kCloseDocument), arguments,
                                hook_record(document));
}

}  // namespace tir

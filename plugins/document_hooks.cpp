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

bool open_document(Blackboard& document) {
  if (!document.allow_plugins() || !document.options->has(kOpenDocument)) return true;
  const std::string id = document_id(document);
  const std::vector<vexlan::plugins::DataObject> arguments{{1, id.c_str()}};
  return plugins::open_document(document.engine(), document.options->get(kOpenDocument),
                                arguments) != "false";
}

void close_document(Blackboard& document) {
  if (!document.allow_plugins() || !document.options->has(kCloseDocument)) return;
  const std::string id = document_id(document);
  const std::vector<vexlan::plugins::DataObject> arguments{{1, id.c_str()}};
  plugins::close_document(document.engine(), document.options->get(kCloseDocument), arguments);
}

}  // namespace tir

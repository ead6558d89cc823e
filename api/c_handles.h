// The objects behind the handles that the exports take, checked: a null handle, a handle of
// another kind or an empty one throws tir::Exception with the message of its kind of argument.
#pragma once

#include <sstream>

#include "api/analyzer_handle.h"
#include "api/document_handle.h"
#include "api/domain_handle.h"
#include "api/engine_handle.h"
#include "api/frame.h"

namespace tir::api {

[[noreturn]] inline void fail_handle(const char* message) {
  std::ostringstream text;
  text << message;
  throw Exception(text);
}

inline tir::Engine& engine_of(tir_object* handle) {
  Engine& engine = checked_handle<Engine>(handle, kNoEngine);
  if (!engine.engine) fail_handle(kNoEngine);
  return *engine.engine;
}

inline tir::Analyzer& analyzer_of(Analyzer& handle) {
  if (!handle.analyzer) fail_handle(kNoAnalyzer);
  return *handle.analyzer;
}

inline tir::Analyzer& analyzer_of(tir_object* handle) {
  return analyzer_of(checked_handle<Analyzer>(handle, kNoAnalyzer));
}

inline tir::Blackboard& document_of(tir_object* handle) {
  Blackboard& document = checked_handle<Blackboard>(handle, kNoDocument);
  if (!document.blackboard) fail_handle(kNoDocument);
  return *document.blackboard;
}

inline tir::Domain& domain_of(tir_object* handle, const char* message = kNoDomain) {
  Domain& domain = checked_handle<Domain>(handle, message);
  if (!domain.domain) fail_handle(message);
  return *domain.domain;
}

}  // namespace tir::api

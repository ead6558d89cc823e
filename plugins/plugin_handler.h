// The handler of rule functions whose name is a plug-in uri ("::plugin::module::function"): the
// runner of queued calls reaches the plug-in through it, handing over the call's match.
#pragma once

#include <string>

#include "document/call_context.h"

namespace tir::plugins {

// Stateless, so that every queued plug-in call can hold its own copy.
struct PluginHandler {
  // Makes the context this thread's match context and triggers the plug-in function the
  // context's name gives, without data objects; answers what the plug-in answers, or empty text
  // when plug-ins are not allowed or cannot be reached. A context without a document answers
  // empty text and changes nothing.
  std::string operator()(const runtime::Context& context) const;
};

}  // namespace tir::plugins

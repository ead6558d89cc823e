/*
 * Turns a queued call's context into a plug-in trigger.
 */
#include "plugins/plugin_handler.h"

#include <vector>

#include "plugins/plugin_calls.h"

namespace tir::plugins {

std::string PluginHandler::operator()(const runtime::Context& context) const {
  if (context.blackboard == nullptr) return std::string();
  // Must come before trigger, which gets the match only through this thread's context.
  set_match_context(context);
  return trigger(*context.blackboard, context.name, {});
}

}  // namespace tir::plugins

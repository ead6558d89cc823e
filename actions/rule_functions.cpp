#include "actions/rule_functions.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "actions/anaphora.h"
#include "actions/attribute_transfer.h"
#include "actions/filters.h"
#include "actions/memento.h"
#include "actions/metadata.h"
#include "actions/rewrite.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "plugins/plugin_handler.h"

namespace tir {

namespace {

// The filter function, for the names that only begin with "vex::filter" (the insertion of a
// filter call appends a key made of its arguments to the name, so that two filters over one span
// stay two concepts).
void run_filter(const runtime::Context& context) { FilterHandler()(context); }

bool begins_with(const std::string& text, const char* prefix, std::size_t length) {
  return text.compare(0, length, prefix) == 0;
}

std::map<std::string, std::pair<execution_time, RuleFunction>> make_registry() {
  constexpr auto immediate = execution_time::immediate;
  constexpr auto delayed = execution_time::delayed;
  return {
      {"vex::anaphora", {delayed, anaphora::Handler()}},
      {"vex::filter", {immediate, FilterHandler()}},
      {"vex::delete", {immediate, FilterHandler()}},
      {"vex::rewrite", {immediate, RewriteHandler()}},
      {"vex::push_att", {delayed, PushAttHandler()}},
      {"vex::inherit", {delayed, InheritAttHandler()}},
      {"vex::set_document_date", {immediate, SetDocumentDateAttHandler()}},
      {"vex::resolve_date", {delayed, ResolveDateAttHandler()}},
      {"vex::set_memento", {immediate, SetMementoHandler()}},
      {"vex::has_memento", {immediate, HasMementoHandler()}},
      {"vex::set_metadata", {delayed, SetMetaDataHandler()}},
  };
}

}  // namespace

const std::map<std::string, std::pair<execution_time, RuleFunction>> function_registry =
    make_registry();

void apply_function(Blackboard& blackboard, const runtime::Context& context) {
  const auto found = function_registry.find(context.name);
  if (found != function_registry.end()) {
    const auto& [time, handler] = found->second;
    if (time == execution_time::delayed) {
      blackboard.delayed_functions.emplace_back(handler, context);
    } else {
      handler(context);
    }
    return;
  }
  if (begins_with(context.name, "vex::filter", 11)) {
    run_filter(context);
  } else if (begins_with(context.name, "::", 2)) {
    blackboard.delayed_functions.emplace_back(plugins::PluginHandler(), context);
  }
  // Any other name is ignored without a word.
}

bool is_function(const std::string& uri) {
  return uri.compare(0, 5, "vex::") == 0 || uri.compare(0, 2, "::") == 0;
}

bool is_rule_info_attribute(const std::string& name) {
  return name == "_rule" || name == "_domain";
}

bool operator<(const Concept& left, const Concept& right) {
  if (left.begin != right.begin) return left.begin < right.begin;
  return left.end < right.end;
}

void apply_delayed_functions(Blackboard& blackboard) {
  auto& queue = blackboard.delayed_functions;
  if (queue.empty()) return;
  if (queue.size() > 1) {
    std::sort(queue.begin(), queue.end(), [](const auto& a, const auto& b) {
      const Concept* left = a.second.concept;
      const Concept* right = b.second.concept;
      if (left == nullptr || right == nullptr) return left == nullptr && right != nullptr;
      return *left < *right;
    });
  }
  // The run works on its own copy of the queue: a handler that queues a call must not move the
  // entry that is running. Calls queued during the run wait for the next run.
  auto running = std::move(queue);
  queue.clear();
  std::size_t next = 0;
  try {
    for (; next < running.size(); ++next) {
      auto& [handler, context] = running[next];
      handler(context);
    }
  } catch (...) {
    // The call that threw is dropped with the ones that completed: it may have done part of its
    // work, and running it again would repeat that part.
    running.erase(running.begin(), running.begin() + static_cast<std::ptrdiff_t>(next + 1));
    running.insert(running.end(), std::make_move_iterator(queue.begin()),
                   std::make_move_iterator(queue.end()));
    queue.swap(running);
    throw;
  }
  // The storage goes back to the queue for the next run unless calls were queued meanwhile.
  if (queue.empty()) {
    running.clear();
    queue.swap(running);
  }
}

}  // namespace tir

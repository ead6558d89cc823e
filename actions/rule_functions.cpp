#include "actions/rule_functions.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "document/blackboard.h"

namespace tir {

// Filled as the built-in functions are written.
const std::map<std::string, std::pair<execution_time, RuleFunction>> function_registry;

void apply_function(Blackboard& /*blackboard*/, const runtime::Context& /*context*/) {}

bool is_function(const std::string& uri) {
  return uri.compare(0, 5, "vex::") == 0 || uri.compare(0, 2, "::") == 0;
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
  try {
    for (auto& [handler, context] : running) handler(context);
  } catch (...) {
    running.insert(running.end(), std::make_move_iterator(queue.begin()),
                   std::make_move_iterator(queue.end()));
    queue = std::move(running);
    throw;
  }
}

}  // namespace tir

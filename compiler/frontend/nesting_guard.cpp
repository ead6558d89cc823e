#include "compiler/frontend/nesting_guard.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/error_messages.h"
#include "compiler/frontend/parse_context.h"

namespace tir::compiler {

namespace {

struct StackBounds {
  std::uintptr_t low = 0;  // the lowest usable address: stacks grow down on x86-64
  std::uintptr_t high = 0;
};

// This thread's stack, found once; both bounds 0 when the system does not tell.
const StackBounds& stack_bounds() {
  thread_local const StackBounds bounds = [] {
    StackBounds found;
    pthread_attr_t attributes;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        found.low = reinterpret_cast<std::uintptr_t>(low);
        found.high = found.low + size;
      }
      pthread_attr_destroy(&attributes);
    }
    return found;
  }();
  return bounds;
}

// What must stay free for the actions, reporters and library calls made at the deepest level.
constexpr std::size_t reserve = 256 * 1024;

}  // namespace

std::size_t stack_room() {
  // The frame itself, not a local's address: with sanitizers, locals may live off the stack.
  const auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const StackBounds& bounds = stack_bounds();
  if (at <= bounds.low || at > bounds.high)
    return std::numeric_limits<std::size_t>::max();  // not a stack we know
  return at - bounds.low;
}

bool check_nesting_room(const parser::SourceRange& range) {
  if (stack_room() > reserve) return true;
  const int line = static_cast<int>(boost::spirit::get_line(range.begin()));
  int column = 0;
  if (const ThreadLocalGrammarContext* ctx = get_ctx_ptr(); ctx != nullptr && ctx->blackboard) {
    column = get_location(ctx->text_begin.base(), range.begin().base(), line).second;
  }
  compiler_error("The source nests too deeply to be parsed.", line, column, "", 0);
  throw ParseException();
}

}  // namespace tir::compiler

#include "compiler/frontend/nesting_guard.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/error_messages.h"
#include "compiler/frontend/parse_context.h"

namespace tir::compiler {

namespace {

// The lowest usable address of this thread's stack (stacks grow down on x86-64), found once.
std::uintptr_t stack_floor() {
  thread_local const std::uintptr_t floor = [] {
    pthread_attr_t attributes;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstack(&attributes, &low, &size);
      pthread_attr_destroy(&attributes);
    }
    return reinterpret_cast<std::uintptr_t>(low);
  }();
  return floor;
}

// What must stay free for the actions, reporters and library calls made at the deepest level.
constexpr std::size_t reserve = 256 * 1024;

}  // namespace

std::size_t stack_room() {
  char here = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(&here);
  const auto floor = stack_floor();
  return at > floor ? at - floor : 0;
}

bool check_nesting_room(const parser::SourceRange& range) {
  if (stack_floor() == 0 || stack_room() > reserve) return true;
  const int line = static_cast<int>(boost::spirit::get_line(range.begin()));
  int column = 0;
  if (const ThreadLocalGrammarContext* ctx = get_ctx_ptr(); ctx != nullptr && ctx->blackboard) {
    column = get_location(ctx->text_begin.base(), range.begin().base(), line).second;
  }
  compiler_error("The source nests too deeply to be parsed.", line, column, "", 0);
  throw ParseException();
}

}  // namespace tir::compiler

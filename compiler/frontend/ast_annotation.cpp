#include "compiler/frontend/ast_annotation.h"

namespace tir::compiler {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Past the comment starting at `at`, or `at` itself when none starts there.
ast::Iterator skip_comment(const ast::Iterator& at, const ast::Iterator& last) {
  auto second = at;
  if (at == last || *at != '/' || ++second == last) return at;
  auto i = second;
  ++i;
  if (*second == '*') {
    for (; i != last; ++i) {
      if (*i != '*') continue;
      auto next = i;
      if (++next != last && *next == '/') return ++next;
    }
    return at;
  }
  if (*second == '/') {
    for (; i != last; ++i) {
      if (!is_line_break(*i)) continue;
      auto next = i;
      ++next;
      if (*i == '\r' && next != last && *next == '\n') ++next;
      return next;
    }
  }
  return at;
}

}  // namespace

ast::Iterator skip_blanks_and_comments(ast::Iterator first, const ast::Iterator& last) {
  while (first != last) {
    if (is_blank(*first)) {
      ++first;
      continue;
    }
    auto after = skip_comment(first, last);
    if (after == first) break;
    first = after;
  }
  return first;
}

}  // namespace tir::compiler

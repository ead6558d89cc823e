// Rule elements made by hand, for tests and benchmarks that build rule trees deeper or larger
// than a source would.
#pragma once

#include <string>

#include "compiler/frontend/ast.h"

namespace tir::testing {

inline compiler::ast::node::RuleToken literal_token(const std::string& text) {
  compiler::ast::node::RuleToken token;
  token.literal = text;
  return token;
}

inline compiler::ast::node::RuleOperator alternative_operator() {
  compiler::ast::node::RuleOperator op;
  op.type = compiler::ast::node::RuleOperator::alternative;
  return op;
}

}  // namespace tir::testing

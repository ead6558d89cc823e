// The `define` statement, «define: name = value;». The source grammar builds it reporting its own
// failures; the define-only parser builds it silent and lets an expectation failure reach its
// own handler, so the same statement is reported once, by whichever grammar is reading.
#pragma once

#include "compiler/frontend/ast.h"
#include "compiler/frontend/grammar_support.h"

namespace tir::compiler {

template <typename Iterator>
struct VariableGrammar : qi::grammar<Iterator, ast::node::Variable(), Skipper<Iterator>> {
  // `report`: the start production is named "variable", registers its message and reports the
  // failures it catches; otherwise it is "variable_start_rule" and lets failures pass.
  explicit VariableGrammar(bool report);

  qi::rule<Iterator, ast::node::Variable(), Skipper<Iterator>> variable;
};

extern template struct VariableGrammar<GrammarIterator>;

}  // namespace tir::compiler

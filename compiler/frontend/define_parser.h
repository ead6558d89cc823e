// The parser that reads only the `define` statements of a text, before any source of the build is
// parsed: a statement is recognised wherever "define" stands outside comments, every other
// character is passed over. Built afresh for each parse, on the parsing thread.
#pragma once

#include "compiler/frontend/ast.h"
#include "compiler/frontend/grammar_support.h"
#include "compiler/frontend/variable_grammar.h"

namespace tir::compiler {

template <typename Iterator>
struct DefineParser : qi::grammar<Iterator, ast::node::Root(), Skipper<Iterator>> {
  DefineParser();

  // Silent: a failure inside a statement is reported by `vexlanian`.
  VariableGrammar<Iterator> variable_grammar;
  // Registers no message of its own: its reports use what the thread's table holds under its
  // name, which is the source grammar's message once a source grammar was built on the thread.
  qi::rule<Iterator, ast::node::Root(), Skipper<Iterator>> vexlanian;
};

extern template struct DefineParser<GrammarIterator>;

}  // namespace tir::compiler

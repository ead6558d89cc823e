// The grammars of the statements that are neither rules nor lexicons: annotation definitions
// «on Person, Place :{ scope = "sentence" };» and decorator lines «@test: some text». Building
// one registers its messages in the calling thread's table, so build, use and destroy it on one
// thread.
#pragma once

#include <string>

#include "compiler/frontend/attribute_grammars.h"
#include "compiler/frontend/grammar_support.h"

namespace tir::compiler {

// Once "on" has matched, the statement must be a whole annotation definition.
template <typename Iterator>
struct AnnotationDefinitionGrammar
    : qi::grammar<Iterator, ast::node::AnnotationDefinition(), Skipper<Iterator>> {
  AnnotationDefinitionGrammar();

  AttributesAnyGrammar<Iterator> attributes_any;
  qi::rule<Iterator, ast::node::AnnotationDefinition(), Skipper<Iterator>> gr_on_annotation;
};

// "@", a keyword, ":" and the rest of the line, the line end included; nothing may stand between
// "@", the keyword and ":".
template <typename Iterator>
struct StatementDecoratorGrammar : qi::grammar<Iterator, ast::node::StatementDecorator()> {
  StatementDecoratorGrammar();

  // Adds `keyword` as a decorator keyword; an empty or known one changes nothing.
  void add_keyword(const std::string& keyword);

  qi::symbols<char, std::string> decorator_keywords;  // longest prefix wins
  qi::rule<Iterator, std::string()> decorator_text;
  qi::rule<Iterator, ast::node::StatementDecorator()> statement_decorator;
};

}  // namespace tir::compiler

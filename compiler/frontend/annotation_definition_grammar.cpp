#include <boost/phoenix/bind.hpp>
#include <boost/phoenix/object/construct.hpp>
#include <boost/phoenix/operator.hpp>

#include "compiler/frontend/ast_annotation.h"
#include "compiler/frontend/statement_grammars.h"

namespace tir::compiler {

template <typename Iterator>
AnnotationDefinitionGrammar<Iterator>::AnnotationDefinitionGrammar()
    : AnnotationDefinitionGrammar::base_type(gr_on_annotation, "AnnotationDefinitionGrammar") {
  using ast::node::AnnotationDefinition;
  using qi::lit;
  using qi::standard::char_;

  // The name list is kept as written, blanks before ":" included; splitting it is left to its
  // readers. It stops at a line break, a tab or a comment.
  gr_on_annotation =
      lit("on") > qi::lexeme[qi::as_string[+char_("A-Za-z0-9_, ")]]
                            [phx::bind(&AnnotationDefinition::names, qi::_val) = qi::_1] >
      lit(':') > lit('{') >
      attributes_any[phx::bind(&AnnotationDefinition::properties, qi::_val) = qi::_1] > lit('}') >
      lit(';');
  grammar::register_production(gr_on_annotation, "gr_on_annotation",
                               "Invalid on annotation section: syntax: on Annotation :{ ... }");
  qi::on_success(gr_on_annotation, phx::construct<AnnotationOffset>(qi::_val, qi::_1, qi::_3));
}

template struct AnnotationDefinitionGrammar<GrammarIterator>;

}  // namespace tir::compiler

#include "compiler/frontend/variable_grammar.h"

#include <string>

#include <boost/phoenix/bind/bind_function.hpp>

namespace tir::compiler {

namespace {

void set_variable_name(ast::node::Variable& variable, const std::string& name) {
  variable.name = name;
}

void set_variable_value(ast::node::Variable& variable, const std::string& value) {
  variable.value = value;
}

}  // namespace

template <typename Iterator>
VariableGrammar<Iterator>::VariableGrammar(bool report)
    : VariableGrammar::base_type(variable, "VariableGrammar") {
  using qi::as_string;
  using qi::lexeme;
  using qi::lit;
  using qi::standard::char_;

  // "define" and ":" may fail softly: the statement is committed only once both have matched.
  // The value runs up to the ";" with nothing skipped inside it, so line breaks, quotes and
  // comment markers are part of it, and so are blanks before the ";".
  variable =
      (lit("define") >> lit(':')) >
      lexeme[as_string[+char_("a-zA-Z0-9_")]][phx::bind(&set_variable_name, qi::_val, qi::_1)] >
      lit('=') >
      lexeme[as_string[+(char_ - ';')]][phx::bind(&set_variable_value, qi::_val, qi::_1)] >
      lit(';');

  if (report) {
    grammar::register_production(variable, "variable", "Could not parse Variable");
  } else {
    variable.name("variable_start_rule");
  }
}

template struct VariableGrammar<GrammarIterator>;

}  // namespace tir::compiler

/*
 * Parses the repetition suffix of an element: "*", "+", "?" or a count in braces, such as {2} or
 * {2,5}.
 */
#include <boost/phoenix/bind/bind_function.hpp>

#include "compiler/frontend/entry_grammars.h"
#include "compiler/frontend/parser_actions.h"

namespace tir::compiler {

template <typename Iterator>
ClosureGrammar<Iterator>::ClosureGrammar()
    : ClosureGrammar::base_type(r_closure, "closure_grammar") {
  using parser::action::check_repetition_count;
  using qi::lit;
  using qi::standard::char_;
  // The raw text between the braces, "2,5" say, goes to the count check, which can refuse the
  // match through _pass. "{2,}" does not match, as digits must follow the comma. "%=" keeps the
  // automatic attribute despite the action.
  r_closure %= (lit('{') >> qi::raw[+char_("0-9") >> -(lit(',') >> +char_("0-9"))]
                                   [qi::_pass = phx::bind(&check_repetition_count, qi::_1)] >>
                lit('}')) |
               char_('*') | char_('+') | char_('?');
  grammar::register_production(r_closure, "r_closure", "Invalid closure.");
}

template struct ClosureGrammar<GrammarIterator>;

}  // namespace tir::compiler

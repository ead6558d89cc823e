/*
 * Defines the grammar of group names, with parts joined by "::". The matched text becomes the
 * rule's value, and check_concept_names then decides whether the match stands.
 */
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/object/construct.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/phoenix/stl/container.hpp>

#include "compiler/frontend/entry_grammars.h"
#include "compiler/frontend/statement_actions.h"

namespace tir::compiler {

template <typename Iterator>
GroupIdentifier<Iterator>::GroupIdentifier()
    : GroupIdentifier::base_type(r_group_identifier, "group_identifier") {
  using qi::_1;
  using qi::standard::char_;
  // After one colon the second is mandatory. In "ab:c" this rule reports the single colon and
  // fails softly, so the optional separator matches nothing and the name ends as "ab". Dots are
  // allowed from the second character on, and a separator may also open or close the matched text.
  r_namespace_separator %= char_(':') > char_(':');
  // The first character stands apart, so a name has at least two and "a::b" is no name.
  r_group_identifier = qi::raw[(char_("A-Za-z0-9_") | r_namespace_separator) >
                               +(+char_("A-Za-z0-9_.") >> -r_namespace_separator)]
                              [qi::_val = phx::construct<std::string>(phx::begin(_1), phx::end(_1)),
                               qi::_pass = phx::bind(&parser::action::check_concept_names, _1)];
  grammar::register_production(r_namespace_separator, "r_namespace_separator",
                               "Invalid group name namespace separator be '::' not ':' ");
  grammar::register_production(
      r_group_identifier, "r_group_identifier",
      "Invalid group name should be more than one Character and only contain A-Za-z0-9_:");
}

template struct GroupIdentifier<GrammarIterator>;

}  // namespace tir::compiler

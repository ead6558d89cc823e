#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/object/construct.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/phoenix/stl/container.hpp>

#include "compiler/frontend/entry_grammars.h"
#include "compiler/frontend/nesting_guard.h"
#include "compiler/frontend/parser_actions.h"

namespace tir::compiler {

template <typename Iterator>
EntryProductions<Iterator>::EntryProductions(const char* refused, const char* entry_text_name) {
  using parser::action::check_character_class;
  using parser::action::check_closure_value;
  using parser::action::check_closure_value_location;
  using parser::action::hex_to_string;
  using qi::_1;
  using qi::_pass;
  using qi::_val;
  using qi::lit;
  using qi::standard::char_;

  unicode_escape = lit("\\u") >> qi::repeat(4)[char_("0-9A-Fa-f")];
  // The class name's set holds "(", ")" and "\" so that old range spellings reach the check.
  character_class =
      char_('[') >> char_(':') >> +char_("a-zA-Z0-9_()\\-") >> char_(':') >> char_(']');
  // Taken literally up to the first "]"; the check reads the range form.
  bracket_range =
      lit('[') >> qi::as_string[+(char_ - lit(']'))][_val = "[:range(" + _1 + "):]"] >> lit(']');
  group_closure =
      qi::raw[(char_('{') >> +char_("0-9") >> -(char_(',') >> +char_("0-9")) >> char_('}')) |
              char_('+') | char_('*') | char_('?')]
             [_val = phx::construct<std::string>(phx::begin(_1), phx::end(_1)),
              _pass = phx::bind(&check_closure_value_location, _1)];
  // Groups nest inside groups: each level asks for stack room first.
  entry_group = qi::omit[qi::raw[qi::eps][qi::_pass = phx::bind(&check_nesting_room, qi::_1)]] >>
                lit('(') >> entry_text[_val = "(" + _1 + ")"] >> lit(')') >>
                -group_closure[_val += phx::bind(&check_closure_value, _1)];
  // No line break inside, so that a forgotten "\E" is reported on the line of its "\Q".
  literal_text = (lit("\\Q") >>
                  qi::as_string[*(char_ - lit("\\E") - char_("\r\n"))]
                               [_val = phx::bind(&parser::action::quote_literal_text, _1)]) >
                 lit("\\E");
  grammar::register_production(literal_text, "literal_text",
                               "A literal text \\Q... must end with \\E on the same line");
  escaped_character = char_('\\') >> char_;
  plain_character = ~char_(refused);
  entry_text =
      +(literal_text[_val += _1] | unicode_escape[_val += phx::bind(&hex_to_string, _1)] |
        character_class[_val += phx::bind(&check_character_class, _1)] |
        bracket_range[_val += phx::bind(&check_character_class, _1)] | entry_group[_val += _1] |
        escaped_character[_val += _1] | plain_character[_val += _1]);
  if (entry_text_name != nullptr) entry_text.name(entry_text_name);
}

template struct EntryProductions<GrammarIterator>;

}  // namespace tir::compiler

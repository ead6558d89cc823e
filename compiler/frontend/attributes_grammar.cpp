#include <boost/fusion/include/std_pair.hpp>
#include <boost/phoenix/bind.hpp>
#include <boost/phoenix/operator.hpp>

#include "compiler/frontend/attribute_grammars.h"
#include "compiler/frontend/statement_actions.h"

namespace tir::compiler {

std::pair<std::string, std::string> make_attribute_value(const std::string& text) {
  return {"__json__", text};
}

template <typename Iterator>
AttributesGrammar<Iterator>::AttributesGrammar()
    : AttributesGrammar::base_type(attribute_list, "AttributesGrammar") {
  using qi::lit;
  using qi::raw;
  using qi::standard::char_;
  const auto triple_quote = lit("\"\"\"");

  attribute_list = attribute_pair % ',';
  attribute_pair = attribute_key > lit('=') > attribute_value;

  // The key check only reports (in strict mode); it never refuses a key.
  attribute_key %= raw[char_("A-Za-z_") >> *char_("A-Za-z0-9_:")]
                      [qi::_pass = phx::bind(&parser::action::check_attribute_key_names, qi::_1)];

  quoted_char = ~char_('"');
  raw_string_value = triple_quote >> +(char_ - triple_quote) >> triple_quote;

  // Quoted text and patterns keep their delimiters and escapes as written (a unicode escape
  // included), so that later stages can tell the kinds apart.
  attribute_value =
      raw_string_value                                                                           //
      | raw[lit('"') >> +(entry.unicode_escape | entry.escaped_character | quoted_char) >> '"']  //
      | raw[lit('/') >> +(char_ - '/') >> '/']                                                   //
      | fstring;
  grammar::register_production(attribute_value, "attribute_value", "Invalid attribute value.");
}

template struct AttributesGrammar<GrammarIterator>;

}  // namespace tir::compiler

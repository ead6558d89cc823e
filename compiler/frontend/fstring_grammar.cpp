/*
 * Defines the f-string grammar: an f followed by a non-empty text in single or triple double
 * quotes. The matched source range goes to check_formated_attributes_fn, whose answer decides
 * whether the match stands.
 */
#include <boost/phoenix/bind.hpp>
#include <boost/phoenix/operator.hpp>

#include "compiler/frontend/attribute_grammars.h"
#include "compiler/frontend/statement_actions.h"

namespace tir::compiler {

template <typename Iterator>
FStringGrammar<Iterator>::FStringGrammar()
    : FStringGrammar::base_type(qr_fstring, "FStringGrammar") {
  using qi::lit;
  using qi::standard::char_;
  const auto triple_quote = lit("\"\"\"");

  // Line breaks and lone backslashes pass too; a double quote inside the short form can get in
  // only through one of the two escape rules.
  quoted_char = ~char_('"');

  // The check needs the f-string as written, so the value is the matched text itself.
  qr_fstring %=
      qi::raw[lit('f') >>
              ((triple_quote >> +(char_ - triple_quote) >> triple_quote) |
               (lit('"') >> +(entry.unicode_escape | entry.escaped_character | quoted_char) >>
                lit('"')))]
             [qi::_pass = phx::bind(&parser::action::check_formated_attributes_fn, qi::_1)];
  grammar::register_production(qr_fstring, "qr_fstring", "Invalid fstring value check.");
}

template struct FStringGrammar<GrammarIterator>;

}  // namespace tir::compiler

/*
 * Builds the production for one rule entry: the shared entry productions read the text, and a
 * cleaning step then decides whether the match stands.
 */
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/operator.hpp>

#include "compiler/frontend/entry_grammars.h"
#include "compiler/frontend/parser_actions.h"

namespace tir::compiler {

template <typename Iterator>
RuleEntryGrammar<Iterator>::RuleEntryGrammar()
    : RuleEntryGrammar::base_type(rule_grammar, "RuleEntryGrammar"),
      EntryProductions<Iterator>("}{()+*?[]\"'$", nullptr) {
  using qi::_1;
  using qi::_val;
  // The inner action fills _val first, so the cleaner receives both the raw source range and the
  // stored string.
  rule_grammar =
      qi::raw[this->entry_text[_val = _1]]
             [qi::_pass = phx::bind(&parser::action::cleanup_location_token_entry, _1, _val)];
  grammar::register_production(rule_grammar, "rule_grammar", "Could not parse rule entry");
}

template struct RuleEntryGrammar<GrammarIterator>;

}  // namespace tir::compiler

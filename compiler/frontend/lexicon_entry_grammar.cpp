/*
 * Defines the grammar of one lexicon entry text on top of the shared entry productions, with a
 * final check chosen when the grammar is built.
 */
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/operator.hpp>

#include "compiler/frontend/entry_grammars.h"
#include "compiler/frontend/parser_actions.h"

namespace tir::compiler {

template <typename Iterator>
LexiconEntryGrammar<Iterator>::LexiconEntryGrammar(bool main_text)
    : LexiconEntryGrammar::base_type(lexicon_grammar, "LexiconEntryGrammar"),
      // "," separates entries and ":" opens an entry's second text; quotes are ordinary here.
      EntryProductions<Iterator>(",:}{()+*?[]$", "lexicon_entry") {
  using qi::_1;
  using qi::_val;
  // Both checks share one signature, so a plain function pointer can select between them.
  bool (*const check)(const parser::SourceRange&, std::string&) =
      main_text ? &parser::action::check_lexicon_entry
                : &parser::action::cleanup_location_lexicon_entry;
  // The value is set from entry_text before the check runs, because the check receives it by
  // reference together with the matched source range and may rewrite it. A false answer fails the
  // match.
  lexicon_grammar = qi::raw[this->entry_text[_val = _1]][qi::_pass = phx::bind(check, _1, _val)];
  grammar::register_production(lexicon_grammar, "lexicon_grammar",
                               "Could not parse lexicon entry.");
}

template struct LexiconEntryGrammar<GrammarIterator>;

}  // namespace tir::compiler

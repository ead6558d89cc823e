#include "compiler/frontend/entry_grammars.h"

namespace tir::compiler {

template <typename Iterator>
ClosureGrammar<Iterator>::ClosureGrammar()
    : ClosureGrammar::base_type(r_closure, "closure_grammar") {
  using qi::lit;
  using qi::standard::char_;
  r_closure %= (lit('{') >> qi::raw[+char_("0-9") >> -(lit(',') >> +char_("0-9"))] >> lit('}')) |
               char_('*') | char_('+') | char_('?');
  grammar::register_production(r_closure, "r_closure", "Invalid closure.");
}

template struct ClosureGrammar<GrammarIterator>;

}  // namespace tir::compiler

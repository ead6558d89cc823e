// The rule token: the pattern element of a rule body that matches one word of a document, in its
// bracket form («<"a", 'b', Nn>») or its bare form («"a",'b'», «Nn»), with an optional
// repetition suffix. Built, used and destroyed on one thread (its messages go to that thread's
// table).
#pragma once

#include <cstdint>
#include <string>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/entry_grammars.h"
#include "compiler/frontend/grammar_support.h"

namespace tir::compiler {

template <typename Iterator>
struct TokenGrammar : qi::grammar<Iterator, ast::node::RuleToken(), Skipper<Iterator>> {
  using Text = qi::rule<Iterator, std::string()>;
  using Lexical = qi::rule<Iterator>;

  TokenGrammar();

  RuleEntryGrammar<Iterator> rule_entry;
  ClosureGrammar<Iterator> closure;

  qi::rule<Iterator, ast::node::RuleToken(), Skipper<Iterator>> token;
  Lexical qr_token_open;
  Lexical qr_token_close;  // blanks only (no tab or line break) before ">"
  Text qr_literal;
  Text qr_stem;
  Lexical qr_stem_close;
  Text head_stem;
  Text component_stem;
  Text qr_property;
  Text part_of_speech;
  qi::rule<Iterator, ast::node::RuleToken::Length()> qr_length_closure;  // "length(5,)": max 200
  qi::rule<Iterator, std::int16_t()> qr_short;
  Lexical close_round_bracket;
};

}  // namespace tir::compiler

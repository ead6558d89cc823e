/*
 * Builds the grammar that reads one rule token into a RuleToken. Small productions match a single
 * item each, and the actions attached to them in the constructor store the result in the token's
 * fields. The bracket and bare forms share the item alternatives but differ in how they fail:
 * after "<" a mismatch is an expectation failure, while a bare token can fail softly and leave the
 * input to other productions.
 */
#include "compiler/frontend/token_grammar.h"

#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/bind/bind_member_variable.hpp>
#include <boost/phoenix/object/construct.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/phoenix/stl/container.hpp>
#include <boost/spirit/include/qi_copy.hpp>

#include "compiler/frontend/ast_annotation.h"
#include "compiler/frontend/parser_actions.h"

namespace tir::compiler {

template <typename Iterator>
TokenGrammar<Iterator>::TokenGrammar() : TokenGrammar::base_type(token, "TokenGrammar") {
  using ast::node::RuleToken;
  using parser::action::check_length_closure_value_location;
  using parser::action::is_valid_pos;
  using parser::action::is_valid_pos_iter;
  using parser::action::is_valid_property;
  using qi::_1;
  using qi::_pass;
  using qi::_val;
  using qi::lit;
  using qi::standard::char_;
  using Length = RuleToken::Length;

  qr_token_open = lit('<');
  qr_token_close = *lit(' ') >> lit('>');
  qr_literal %= lit('"') > rule_entry > lit('"');
  // The entry and its closing quote are expected as one unit, so a failure in either is raised for
  // the whole sequence; head_stem and component_stem expect the quote separately.
  qr_stem %= lit('\'') > (rule_entry >> qr_stem_close);
  qr_stem_close = lit('\'');
  head_stem %= lit("h'") > rule_entry > qr_stem_close;
  component_stem %= lit("c'") > rule_entry > qr_stem_close;
  // as_string gathers the run into one string for both the store and the check. The '+' has
  // already matched, so a refused property is an expectation failure and no other alternative is
  // tried.
  qr_property = lit('+') > qi::no_skip[qi::as_string[+char_("A-Za-z0-9_\\-")]]
                                      [_val = _1, _pass = phx::bind(&is_valid_property, _1)];
  part_of_speech %= qi::no_skip[+char_("A-Za-z0-9_-")];
  qr_short = qi::short_;
  close_round_bracket = lit(')');
  // "length(5,10)" stores 5 and 10. For "length(5,)" the first branch takes the comma, finds no
  // number and backtracks, then the second reads the comma again and stores 200. For "length(5)"
  // neither branch matches and `second` keeps its initial value.
  qr_length_closure = lit("length(") > qr_short[phx::bind(&Length::first, _val) = _1] >
                      -((lit(',') >> qr_short[phx::bind(&Length::second, _val) = _1]) |
                        lit(',')[phx::bind(&Length::second, _val) = std::int16_t{200}]) >
                      close_round_bracket;

  // Items 1 to 6 are the same in both forms; they differ in how a part of speech is checked.
  const auto items =
      qi::copy(qr_literal[phx::bind(&RuleToken::literal, _val) = _1] |
               qr_stem[phx::bind(&RuleToken::stem, _val) = _1] |
               head_stem[phx::bind(&RuleToken::head, _val) = _1] |
               component_stem[phx::insert(phx::bind(&RuleToken::components, _val), _1)] |
               qr_property[phx::insert(phx::bind(&RuleToken::properties, _val), _1)] |
               qi::raw[qr_length_closure[phx::bind(&RuleToken::length, _val) = _1]]
                      [_pass = phx::bind(&check_length_closure_value_location, _1)]);
  // Inside brackets an unknown tag is reported; a bare word that is no tag may still be a
  // concept name, so it only fails.
  const auto bracket_pos = qi::copy(qi::raw[part_of_speech[phx::bind(&RuleToken::pos, _val) = _1]]
                                           [_pass = phx::bind(&is_valid_pos_iter, _1)]);
  // The check runs before the store, so a refused word leaves `pos` untouched. The bracket variant
  // stores first.
  const auto bare_pos = qi::copy(
      part_of_speech[_pass = phx::bind(&is_valid_pos, _1)][phx::bind(&RuleToken::pos, _val) = _1]);
  // qi::copy is required with auto: a plain expression would keep references to temporaries that
  // are gone after this statement.
  const auto token_closure = qi::copy(-closure[phx::bind(&RuleToken::closure, _val) = _1]);

  // The items must precede the part of speech, whose characters would also match the "h" of "h'"
  // or the "length" of "length(". In brackets each list element is optional, so "<>" and doubled
  // commas match. A repetition suffix must directly follow ">", and lexeme forbids blanks between
  // the items of a bare token.
  token = (qr_token_open > -(items | bracket_pos) % ',' >
           qi::no_skip[qr_token_close >> token_closure]) |
          qi::lexeme[(items | bare_pos) % ',' >> token_closure];

  grammar::register_production(
      token, "token",
      "Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing "
      "for the POS.");
  grammar::register_production(qr_token_open, "qr_token_open", "Missing open token <");
  grammar::register_production(qr_token_close, "qr_token_close", "Missing close token >");
  grammar::register_production(qr_literal, "qr_literal", "Invalid character in token literal");
  grammar::register_production(qr_stem, "qr_stem",
                               "Invalid character in the stem section of the token");
  grammar::register_production(qr_stem_close, "qr_stem_close", "Missing closing stem delimiter '");
  grammar::register_production(qr_property, "qr_property",
                               "Properties should be in lowercase in strict mode.");
  grammar::register_production(qr_length_closure, "qr_length_closure",
                               "Invalid Token length format.");
  grammar::register_production(
      qr_short, "qr_short",
      "Invalid Token length format, requires a value, ex: length(5) or length(5,10)");
  close_round_bracket.name("close_round_bracket");
  // Here _1 is where the match began and _3 where it stopped; _2 would be the end of the whole
  // input.
  qi::on_success(token, phx::construct<AnnotationLocation>(_val, _1, qi::_3));
}

template struct TokenGrammar<GrammarIterator>;

}  // namespace tir::compiler

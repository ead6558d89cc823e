// The rule body of the source grammar: capture groups, elements, concept references, groups,
// negations and operators.
#include <string>
#include <utility>

#include <boost/phoenix/object/construct.hpp>

#include "compiler/frontend/ast_annotation.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/domain_parser.h"
#include "compiler/frontend/grammar_actions.h"
#include "compiler/frontend/nesting_guard.h"

namespace tir::compiler {

namespace {

void report_mixed_operators() {
  compiler_error("Cannot mix operators in a group '()'", -1, 0, "", 0);
}

struct AddSequenceOperator {
  using result_type = void;
  void operator()(ast::node::RuleGroup& group, OperatorMix& mix,
                  const ast::node::RuleOperator& op) const {
    mix.add(op.type);
    grammar::append_node(group.elements, op);
  }
};

// A group operator joins the group only when the group then still holds one kind of operator.
struct AddGroupOperator {
  using result_type = bool;
  bool operator()(ast::node::RuleGroup& group, OperatorMix& mix,
                  const ast::node::RuleOperator& op) const {
    if (mix.mixed_with(op.type)) {
      report_mixed_operators();
      return false;
    }
    mix.add(op.type);
    grammar::append_node(group.elements, op);
    return true;
  }
};

}  // namespace

bool check_group_operators(const ast::node::Elements& elements) {
  OperatorMix mix;
  for (const auto& element : elements) {
    const auto* op = boost::get<ast::node::RuleOperator>(&element);
    if (op == nullptr) continue;
    if (mix.mixed_with(op->type)) {
      report_mixed_operators();
      return false;
    }
    mix.add(op->type);
  }
  return true;
}

template <typename Iterator>
void DomainParser<Iterator>::define_rule_body() {
  using namespace ast::node;
  using grammar::append_element;
  using grammar::move_into;
  using qi::lit;
  using qi::labels::_1;
  using qi::labels::_a;
  using qi::labels::_pass;
  using qi::labels::_val;
  const phx::function<AddSequenceOperator> add_sequence_operator;
  const phx::function<AddGroupOperator> add_group_operator;
  const std::string anchor = "*";

  qr_capture_group =
      lit('{') > +(qr_capture_group_node[append_element(_val, _1)] >>
                   -sequence_operator[append_element(_val, _1)]) > qr_close_curly_bracket >
      -(lit('=') > assignment_grammar[move_into(phx::bind(&RuleCapture::annotation, _val), _1)]);

  // Every nesting level of a rule body passes here. Each alternative's node is moved into the
  // element: an automatic attribute would copy it, and with it the whole subtree below, once
  // per level.
  qr_capture_group_node = qi::omit[qi::raw[qi::eps][_pass = phx::bind(&check_nesting_room, _1)]] >>
                          (group[move_into(_val, _1)] | qr_capture_group[move_into(_val, _1)] |
                           token_grammar[move_into(_val, _1)] | concept_ref[move_into(_val, _1)]);
  negatable_element = token_grammar[move_into(_val, _1)] | concept_ref[move_into(_val, _1)];

  concept_ref =
      group_identifier[move_into(phx::bind(&RuleConcept::name, _val), _1)] >
      -(lit("@(") > attributes_grammar[move_into(phx::bind(&RuleConcept::attributes, _val), _1)] >
        qr_close_round_bracket) >
      -(lit('[') > -caret[phx::bind(&RuleConcept::begin_anchor, _val) = anchor] >
        +(qr_capture_group_node[append_element(_val, _1)] >>
          -sequence_operator[append_element(_val, _1)]) >
        -caret[phx::bind(&RuleConcept::end_anchor, _val) = anchor] > qr_close_square_bracket) >
      qr_concept_without_closure;
  // "?" and "*" never begin what may follow a concept; "+" begins a bare token's property and "{"
  // a capture group, so those two count only when they stand right after the concept and look
  // like a repetition. The ones written right after it are tried first: the other alternative's
  // skipping would pass over the blanks before them.
  qr_concept_without_closure =
      !(qi::no_skip[(lit('+') >> !qi::standard::char_("A-Za-z0-9_-")) | (lit('{') >> qi::digit)] |
        qi::standard::char_("?*"));

  // A negation holds tokens and concepts only and takes no closure; "!" and "(" stand together.
  group = ((qi::eps >> qi::no_skip[bang >> lit('(')])[phx::bind(&RuleGroup::negated, _val) = true] >
           +negatable_element[append_element(_val, _1)] > qr_negation_close_round_bracket) |
          (lit('(') > +(qr_capture_group_node[append_element(_val, _1)] >>
                        -(sequence_operator[add_sequence_operator(_val, _a, _1)] |
                          group_operator[_pass = add_group_operator(_val, _a, _1)])) >
           qi::no_skip[qr_close_round_bracket >
                       -closure_grammar[move_into(phx::bind(&RuleGroup::closure, _val), _1)]]);

  // A group's size limits are checked when its network is built, long after the parse.
  qi::on_success(group, phx::construct<AnnotationLocation>(_val, _1, qi::_3));

  sequence_operator = sequence_operator_symbols[phx::bind(&RuleOperator::type, _val) = _1];
  group_operator = group_operator_symbols[phx::bind(&RuleOperator::type, _val) = _1];
  caret = lit('^');
  bang = lit('!');
  qr_negation_close_round_bracket = lit(')');
  qr_close_square_bracket = lit(']');

  const phx::function<grammar::MarkLocation> mark_location;
  qi::on_success(concept_ref, mark_location(_val, qi::labels::_1, qi::labels::_2));

  qr_capture_group.name("qr_capture_group");
  using grammar::register_production;
  register_production(qr_capture_group_node, "qr_capture_group_node",
                      "Invalid expression. Missing < for a token or an invalid group name");
  register_production(qr_negation_close_round_bracket, "qr_negation_close_round_bracket",
                      "Invalid negation expression. Only tokens or concepts are allowed in "
                      "expression. Operators, Capture and Groups are not allowed. ");
  register_production(qr_close_square_bracket, "qr_close_square_bracket",
                      "Missing closing bracket ']'");
  register_production(qr_concept_without_closure, "qr_concept_without_closure",
                      "A concept takes no repetition ('?', '*', '+' or a count): put it in round "
                      "brackets, ex: ( Concept )?");
}

template void DomainParser<GrammarIterator>::define_rule_body();

}  // namespace tir::compiler

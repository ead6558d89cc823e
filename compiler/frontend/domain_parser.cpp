// The statement level of the source grammar; the rule body is defined in rule_body_grammar.cpp.
#include "compiler/frontend/domain_parser.h"

#include <utility>

#include "compiler/frontend/ast_annotation.h"
#include "compiler/frontend/entry_list_chunks.h"
#include "compiler/frontend/grammar_actions.h"
#include "compiler/frontend/nesting_guard.h"
#include "compiler/frontend/statement_actions.h"

namespace tir::compiler {

// The base class only refers to the start rule, so `vexlanian` may be named before it is
// constructed. Rules also hold one another by reference, which lets the statements use
// qr_capture_group before define_rule_body has defined it.
template <typename Iterator>
DomainParser<Iterator>::DomainParser() : DomainParser::base_type(vexlanian, "vexlanian") {
  using Type = ast::node::RuleOperator::Type;
  // Symbol tables take the longest match whatever the order of their entries: "..." is not read as
  // ".." and a dot, nor "%%%" as "%%" and "%".
  sequence_operator_symbols.add("...", Type::any_tokens)("..", Type::skip)(".?",
                                                                           Type::skip_shortest);
  group_operator_symbols.add("|", Type::alternative)("%", Type::permutation)(
      "%%", Type::permutation_shortest)("%%%", Type::permutation_longest);
  define_statements();
  define_rule_body();
}

// Alternatives are tried in order. After the keyword of a rule, lexicon, namespace or chain the
// parts are joined with `>`, so a mismatch there raises an expectation failure and does not fall
// back to the next alternative. The catch-all must stay last, because it accepts any text that is
// left.
template <typename Iterator>
void DomainParser<Iterator>::define_statements() {
  using namespace ast::node;
  using grammar::append_element;
  using grammar::append_statement;
  using grammar::move_into;
  using qi::lit;
  using qi::labels::_1;
  using qi::labels::_2;
  using qi::labels::_pass;
  using qi::labels::_val;
  using qi::standard::char_;

  // The catch-all: the rest of the text is reported as an invalid statement (unless an error
  // came first) and the repetition ends there.
  vexlanian = *(
      qr_rule_statement[append_statement(_val, _1)] |
      qr_lexicon_statement[append_statement(_val, _1)] |
      annotation_definition_grammar[append_statement(_val, _1)] |
      qr_namespace[append_statement(_val, _1)] | qr_priority_group[append_statement(_val, _1)] |
      variable_grammar[append_statement(_val, _1)] | decorator_grammar[append_statement(_val, _1)] |
      qi::raw[qi::lexeme[+char_]]
             [_pass = phx::bind(&invalid_statement, _1, std::string("Invalid statement:"))]);

  qr_rule_statement = lit("rule") > lit(':') >
                      qr_capture_group[move_into(phx::bind(&Rule::capture, _val), _1)] > lit(';');

  // The reset runs at the colon, ahead of the optional attributes, so it cannot undo the stream
  // type they set. Their action passes the attributes to that check before move_into takes them,
  // and a false result fails the statement.
  qr_lexicon_statement =
      lit("lexicon") > qr_lexicon_colon[phx::bind(&reset_lexicon_input_fn)] >
      -(lit('(') > attributes_grammar[_pass = phx::bind(&set_global_lexicon_input_stream_type, _1),
                                      move_into(phx::bind(&Lexicon::options, _val), _1)] >
        qr_close_round_bracket) > qr_lexicon_open_bracket >
      qr_lexicon_entry_list[move_into(phx::bind(&Lexicon::entries, _val), _1)] >
      qr_close_curly_bracket > lit('=') >
      assignment_grammar[move_into(phx::bind(&Lexicon::annotation, _val), _1)] > qr_statement_end;

  // Large lists go in pieces; a list that fails is the whole production's, under its name.
  qr_lexicon_entry_list %=
      EntryListParser<Production<std::vector<LexiconEntry>>>(qr_lexicon_entries);
  // The list has no message of its own; it borrows the name under which qr_lexicon_entries is
  // registered below.
  qr_lexicon_entry_list.name("qr_lexicon_entries");
  // Each entry is optional, so this production accepts an empty list, a doubled comma and a
  // trailing one; something is appended only where qr_lexicon_entry matches.
  qr_lexicon_entries = qi::eps > -qr_lexicon_entry[append_element(_val, _1)] >
                       *(lit(',') > -qr_lexicon_entry[append_element(_val, _1)]);

  qr_lexicon_entry =
      lexicon_entry_text[move_into(phx::bind(&LexiconEntry::text, _val), _1)] >
      -(lit(':') >
        lexicon_entry_canonical[move_into(phx::bind(&LexiconEntry::canonical, _val), _1)]) >
      qr_valid_lexicon_entry_end;

  // Only looks ahead: the comma or brace stays in the input for the list or the statement to
  // consume. An entry whose text stops early at a character it does not take fails here.
  qr_valid_lexicon_entry_end = &(lit(',') | lit('}'));

  // Namespaces nest by recursion, so the room is checked at the current position before the
  // keyword is even tried. The `>>` lets a refused check or another keyword fail quietly, leaving
  // the next alternative its turn. Annotation definitions and `define` are not among the
  // statements accepted inside.
  qr_namespace =
      (qi::omit[qi::raw[qi::eps][_pass = phx::bind(&check_nesting_room, _1)]] >> lit("namespace")) >
      namespace_name[move_into(phx::bind(&Namespace::name, _val), _1)] > lit('{') >
      *(qr_rule_statement[append_statement(_val, _1)] |
        qr_lexicon_statement[append_statement(_val, _1)] |
        qr_namespace[append_statement(_val, _1)] | qr_priority_group[append_statement(_val, _1)] |
        decorator_grammar[append_statement(_val, _1)]) > lit('}');
  // Has no skipper, so the name ends at the first space or other character: "a::b" stops after
  // "a", and the '{' expected next is missing.
  namespace_name = +char_("a-zA-Z0-9_");

  // Holds rules and decorators only. With no namespace or chain inside, it does not recurse and
  // needs no nesting check.
  qr_priority_group =
      lit("chain") > lit('[') > *(qr_rule_statement[append_statement(_val, _1)] |
                                  decorator_grammar[append_statement(_val, _1)]) > lit(']');

  // Single characters get rules of their own so that each can carry its own message when it is
  // missing.
  qr_lexicon_colon = lit(':');
  qr_lexicon_open_bracket = lit('{');
  qr_close_curly_bracket = lit('}');
  qr_close_round_bracket = lit(')');
  qr_statement_end = lit(';');

  const phx::function<grammar::MarkLine> mark_line;
  const phx::function<grammar::MarkLocation> mark_location;
  // on_success wraps the parser a rule holds at this moment, so it must come after the rule's
  // definition; assigning the rule again would lose the handler. The handler runs only once the
  // whole production has matched, with _1 at its start.
  qi::on_success(qr_rule_statement, mark_line(_val, _1, _2));
  qi::on_success(qr_lexicon_statement, mark_line(_val, _1, _2));
  qi::on_success(qr_lexicon_entry, mark_location(_val, _1, _2));

  using grammar::register_production;
  register_production(qr_valid_lexicon_entry_end, "qr_valid_lexicon_entry_end",
                      "Invalid regular expression character, if you want to use this character "
                      "as is you will need to escape it");
  register_production(qr_lexicon_entry, "qr_lexicon_entry",
                      "Begin of invalid lexicon entry, check for special characters.");
  register_production(qr_lexicon_entries, "qr_lexicon_entries",
                      "Invalid lexicon syntax statement.");
  register_production(qr_lexicon_colon, "qr_lexicon_colon", "Missing ':' after keyword");
  register_production(qr_lexicon_open_bracket, "qr_lexicon_open_bracket",
                      "Missing '{' after keyword");
  register_production(qr_close_curly_bracket, "qr_close_curly_bracket",
                      "Missing closing bracket '}', or maybe you used a operator without round "
                      "brackets. ( left %% right )");
  register_production(qr_close_round_bracket, "qr_close_round_bracket",
                      "Missing closing bracket ')'");
  register_production(qr_statement_end, "qr_statement_end", "Missing ';' or '@' for attributes");
  register_production(qr_lexicon_statement, "qr_lexicon_statement",
                      "Error in lexicon statement, syntax: 'lexicon:{ entry, ... } = Annotation;'");
  register_production(qr_rule_statement, "qr_rule_statement", "Invalid rule syntax: rule:{ ... };");
  register_production(qr_namespace, "qr_namespace",
                      "Invalid namespace syntax ex: namespace my_name {...}");
  register_production(qr_priority_group, "qr_priority_group",
                      "Invalid chain syntax , ex: chain [ ... ] ");
  register_production(vexlanian, "vexlanian", "Invalid vexlanian syntax ");
}

// The constructor and define_statements are visible only in this source, so other units link
// against this instantiation; a different iterator type would need its own.
template struct DomainParser<GrammarIterator>;

}  // namespace tir::compiler

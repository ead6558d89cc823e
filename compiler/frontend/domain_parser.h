// The grammar of a whole Vexlanian source: statements (rules, lexicons, "on" definitions,
// namespaces, chains, `define` and decorators), the lexicon statement with its entry list, and
// the rule body. It is built afresh for each parse on the parsing thread: its constructor
// registers the messages of all its productions in that thread's table.
#pragma once

#include <string>
#include <vector>

#include "compiler/frontend/attribute_grammars.h"
#include "compiler/frontend/entry_grammars.h"
#include "compiler/frontend/grammar_support.h"
#include "compiler/frontend/statement_grammars.h"
#include "compiler/frontend/token_grammar.h"
#include "compiler/frontend/variable_grammar.h"

namespace tir::compiler {

// Which operators a round-bracket group holds so far. A group may hold one kind of operator
// only; the grammar keeps this beside the group as it grows, so checking an operator does not
// rescan the group.
class OperatorMix {
 public:
  using Type = ast::node::RuleOperator::Type;

  // Whether the group would hold two kinds once `type` joins it.
  bool mixed_with(Type type) const {
    return mixed_ || (type != Type::sequence && seen_ != Type::sequence && type != seen_);
  }
  void add(Type type) {
    mixed_ = mixed_with(type);
    if (seen_ == Type::sequence) seen_ = type;
  }

 private:
  Type seen_ = Type::sequence;
  bool mixed_ = false;
};

// False, after reporting "Cannot mix operators in a group '()'", when `elements` hold operators
// of two different kinds (the plain sequence does not count).
bool check_group_operators(const ast::node::Elements& elements);

template <typename Iterator>
struct DomainParser : qi::grammar<Iterator, ast::node::Root(), Skipper<Iterator>> {
  using Skip = Skipper<Iterator>;
  template <typename Attribute>
  using Production = qi::rule<Iterator, Attribute(), Skip>;
  template <typename Attribute>
  using Lexeme = qi::rule<Iterator, Attribute()>;

  DomainParser();

  // Sub-grammars and tables, in construction order.
  LexiconEntryGrammar<Iterator> lexicon_entry_text{true};
  LexiconEntryGrammar<Iterator> lexicon_entry_canonical{false};
  VariableGrammar<Iterator> variable_grammar{true};
  StatementDecoratorGrammar<Iterator> decorator_grammar;
  AttributesGrammar<Iterator> attributes_grammar;
  AnnotationDefinitionGrammar<Iterator> annotation_definition_grammar;
  qi::symbols<char, ast::node::RuleOperator::Type> sequence_operator_symbols;
  qi::symbols<char, ast::node::RuleOperator::Type> group_operator_symbols;
  ClosureGrammar<Iterator> closure_grammar;
  GroupIdentifier<Iterator> group_identifier;
  TokenGrammar<Iterator> token_grammar;
  AssignmentGrammar<Iterator> assignment_grammar;

  // Statements.
  Production<ast::node::Root> vexlanian;
  Production<ast::node::Rule> qr_rule_statement;
  Production<ast::node::Lexicon> qr_lexicon_statement;
  Production<ast::node::Namespace> qr_namespace;
  Lexeme<std::string> namespace_name;
  Production<ast::node::PriorityGroup> qr_priority_group;
  Production<std::vector<ast::node::LexiconEntry>> qr_lexicon_entry_list;
  Production<std::vector<ast::node::LexiconEntry>> qr_lexicon_entries;
  Production<ast::node::LexiconEntry> qr_lexicon_entry;
  qi::rule<Iterator> qr_valid_lexicon_entry_end;
  qi::rule<Iterator> qr_lexicon_colon;
  qi::rule<Iterator> qr_lexicon_open_bracket;
  qi::rule<Iterator> qr_close_curly_bracket;
  qi::rule<Iterator> qr_close_round_bracket;
  qi::rule<Iterator> qr_statement_end;

  // The rule body.
  Production<ast::node::RuleCapture> qr_capture_group;
  Production<ast::node::Element> qr_capture_group_node;
  Production<ast::node::Element> negatable_element;
  Production<ast::node::RuleConcept> concept_ref;
  qi::rule<Iterator, ast::node::RuleGroup(), qi::locals<OperatorMix>, Skip> group;
  Production<ast::node::RuleOperator> sequence_operator;
  Production<ast::node::RuleOperator> group_operator;
  qi::rule<Iterator> caret;
  qi::rule<Iterator> bang;
  qi::rule<Iterator> qr_negation_close_round_bracket;
  qi::rule<Iterator> qr_close_square_bracket;
  qi::rule<Iterator, Skip> qr_concept_without_closure;

 private:
  void define_statements();
  void define_rule_body();
};

}  // namespace tir::compiler

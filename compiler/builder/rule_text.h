// Rules as text. The identity form is compact and keys the identifier maps and rule rows; the
// source-like form is close to Vexlanian and meant for people. Both only read the tree.
//
// `make_id` turns the identity form into an identifier without apostrophes or double quotes
// (row keys are pasted between single quotes into SQL): the quotes the form itself writes around
// literals, stems, components and heads become the letters l and s, and every text taken from the
// source is escaped with '~' so that no text can imitate another ('~' as "~~", apostrophe "~a",
// double quote "~q", ',' "~c", ';' "~p"). Texts without those five characters keep the plain
// form, for example lhel,plural;sg for a token with the literal he and two properties.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/ast_visitor.h"

namespace tir::compiler {

std::string make_id(const ast::node::RuleConcept& concept_reference);  // its name
std::string make_id(const ast::node::RuleCapture& capture);            // its uri
std::string make_id(const ast::node::RuleToken& token);
std::string make_id(const ast::node::Rule& rule);

// The identity form as written, quotes unchanged.
std::ostream& operator<<(std::ostream& stream, const ast::node::RuleToken& token);
std::ostream& operator<<(std::ostream& stream, const ast::node::Rule& rule);
std::ostream& operator<<(std::ostream& stream, const ast::node::RuleConcept& concept_reference);
std::ostream& operator<<(std::ostream& stream, const ast::node::RuleCapture& capture);

// "@(" name=value pairs joined by ';' ")"; nothing for no pairs.
struct attribute_printer {
  const std::vector<std::pair<std::string, std::string>>& attributes;
};
std::ostream& operator<<(std::ostream& stream, const attribute_printer& printer);

// Writes elements in the identity form, or with `as_id` in the form `make_id` gives.
class StreamRule {
 public:
  explicit StreamRule(std::ostream& stream, bool as_id = false) : stream_(stream), as_id_(as_id) {}

  void enter(const ast::node::Rule& rule);
  void enter(const ast::node::RuleCapture& capture);
  void leave(const ast::node::RuleCapture& capture);
  void enter(const ast::node::RuleToken& token);
  void enter(const ast::node::RuleConcept& concept_reference);
  void leave(const ast::node::RuleConcept& concept_reference);
  void enter(const ast::node::RuleGroup& group);
  void leave(const ast::node::RuleGroup& group);
  void enter(const ast::node::RuleOperator& op);
  // Statements other than rules have no identity form.
  template <typename Other>
  bool enter(const Other&) {
    return false;
  }

 private:
  void text(const std::string& value);
  void quoted(char quote, const std::string& value);
  void attributes(const ast::node::PairList& pairs);

  std::ostream& stream_;
  bool as_id_;
};

// The source-like form.
void ast_print(std::ostream& stream, const ast::node::Rule& rule);
void print_vex_token(std::ostream& stream, const ast::node::RuleToken& token);
// "@(" name=value pairs joined by ',' ")"; nothing for no pairs.
void print_attributes(std::ostream& stream,
                      const std::vector<std::pair<std::string, std::string>>& attributes);

// Writes elements in the source-like form, each followed by one blank.
class PrintRule {
 public:
  explicit PrintRule(std::ostream& stream) : stream_(stream) {}

  void enter(const ast::node::Rule&) {}
  void enter(const ast::node::RuleCapture& capture);
  void leave(const ast::node::RuleCapture& capture);
  void enter(const ast::node::RuleToken& token);
  void enter(const ast::node::RuleConcept& concept_reference);
  void leave(const ast::node::RuleConcept& concept_reference);
  void enter(const ast::node::RuleGroup& group);
  void leave(const ast::node::RuleGroup& group);
  void enter(const ast::node::RuleOperator& op);
  template <typename Other>
  bool enter(const Other&) {
    return false;
  }

 private:
  std::ostream& stream_;
};

// The operator's symbol in the identity form (">>") or the source-like form (" ", ".. ", ...);
// a type outside the table throws tir::Exception.
const char* operator_symbol(ast::node::RuleOperator::Type type, bool source_like);

// n blanks on standard output.
void tab(int n);

}  // namespace tir::compiler

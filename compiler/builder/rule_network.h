// Rule networks: a rule's syntax tree pushed into a tir::afst::Builder as label texts, the
// relabelling of a built network to numeric rule labels (compiler/builder/rule_labels.h), the
// walker over built networks that the relabelling and the candidate networks share, and the
// rule's specialisation type. Pushing writes into the tree: a capture (or the rule) holding ".?"
// gets the pair match="shortest" appended once, and keeps it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fst/arc.h>
#include <fst/mutable-fst.h>
#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "compiler/frontend/ast.h"
#include "compiler/builder/network_thread.h"
#include "core-afst/builder.h"

struct sqlite3;

namespace tir::afst {

// Walks a built network in place: the start state first, then every other state by increasing
// number. Subclasses may rewrite the input label of the arc being visited; the network is the
// one the builder holds, so its next build starts from the changed arcs.
class Visitor {
 public:
  using Network = fst::VectorFst<fst::StdArc>;

  explicit Visitor(Network& network);
  virtual ~Visitor();
  Visitor(const Visitor&) = delete;
  Visitor& operator=(const Visitor&) = delete;

  // By default visits every arc of the state in arc order.
  virtual void visit(const int& state);
  virtual void visit(const int& state, const fst::StdArc& arc);

  void travers();

 protected:
  // Only inside visit(state, arc) as called by the default visit(state).
  void set_input_label(fst::StdArc::Label label);

  Network& network_;
  const fst::SymbolTable* input_symbols_;
  const fst::SymbolTable* output_symbols_;

 private:
  fst::MutableArcIterator<Network>* current_ = nullptr;
};

}  // namespace tir::afst

namespace tir::compiler {

namespace detail {

// No literal, stem, part of speech, property, component, head or length condition (the closure
// does not count): such a token matches every token. Rule networks give it its own label and the
// token encoder no path.
bool is_any_token(const ast::node::RuleToken& token);

// A repetition (or an unordered group) the builder refused for its size, with the 1-based line
// and column of the token or group that carries it (column 0 when unknown). The column is
// counted on the thread that threw, from the text its parse context knows; `location` lets a
// thread that knows the text count it again.
class ElementTooLarge : public std::runtime_error {
 public:
  ElementTooLarge(const std::string& message, int line, int column, ast::Position location)
      : std::runtime_error(message), line(line), column(column), location(location) {}
  int line;
  int column;
  ast::Position location;
};

// Pushes one rule (the rule being its outermost capture) into a builder between open_rule and
// close_rule of the caller. Throws ElementTooLarge when a closure or group is refused for its
// size.
class PushRuleFst {
 public:
  explicit PushRuleFst(std::shared_ptr<tir::afst::Builder> builder);

  void enter(ast::node::RuleCapture& capture);
  void leave(ast::node::RuleCapture& capture);
  void enter(ast::node::RuleToken& token);
  void enter(ast::node::RuleConcept& reference);
  void leave(ast::node::RuleConcept& reference);
  void enter(ast::node::RuleGroup& group);
  void leave(ast::node::RuleGroup& group);
  void enter(ast::node::RuleOperator& op);

  void push_token(const ast::node::RuleToken& token);
  void leave_capture(ast::node::RuleCapture& capture);

 private:
  void push_label(unsigned label);
  void push_any_loop();
  void close_group(const std::string& closure, const ast::Position& location);

  std::shared_ptr<tir::afst::Builder> builder_;
  std::vector<bool> shortest_flags;
};

void push_ast_node(std::shared_ptr<tir::afst::Builder>& builder, ast::node::Rule& rule);
// open_rule, push_ast_node, close_rule, build(true); the network stays the builder's.
fst::VectorFst<fst::StdArc>& push_ast_rule(std::shared_ptr<tir::afst::Builder>& builder,
                                           ast::node::Rule& rule);

std::string get_rule_uuid(const std::string& prefix, const std::string& rule_id);

// Relabels label texts to numbers: ATT and PROP texts keep their symbol index under the kind.
class ReplaceVisitor : public tir::afst::Visitor {
 public:
  explicit ReplaceVisitor(Network& network);
  void visit(const int& state, const fst::StdArc& arc) override;
};

// "captures=" ids ";" "groups=" ids ";": the rule's own capture id and those of every capture
// group, and the ids of every concept named at any depth, each list ascending.
std::string rule_ids_text(const ast::node::Rule& rule);

}  // namespace detail

// Rewrites, in place, every input label whose text starts with "0x" to its numeric rule label.
// Labels without such a text (the capture attribute arcs, the builder's raw gap labels) stay.
void replace_rule_ids(fst::VectorFst<fst::StdArc>& network);

namespace rule::specialization {

constexpr unsigned long FSM = 1;   // needs the general network matcher
constexpr unsigned long FWRD = 2;  // the forward matcher can run it

unsigned long rule_specialization_type(const ast::node::Rule& rule);
const std::string& specialization_type_name(unsigned long type);

}  // namespace rule::specialization

// What a rule's rows need besides the rule: the open domain database and the debug id of the
// current source (the last three components of its path).
struct RuleRowTarget {
  std::shared_ptr<sqlite3> database;
  std::string debug_id;
};

// Compiles one rule into its builder and writes the rows "rule_" + rule_id (the rule network
// with its attribute text) and "bitset_" + rule_id (the candidate network with {"tlb":[...]}).
// Style warnings are the caller's: run them after this call, when the tree holds the pairs
// that pushing appended. A repetition too large to build is reported as a compiler error at its
// token or group, and the rule gets no rows.
void compile_rule(std::shared_ptr<tir::afst::Builder> builder, const RuleRowTarget& target,
                  const std::string& rule_id, ast::node::Rule& rule);
// The same with a builder of its own, its networks built on `thread` (see network_thread.h);
// reports and rows are made on the calling thread.
void compile_rule(NetworkThread& thread, const RuleRowTarget& target, const std::string& rule_id,
                  ast::node::Rule& rule);

}  // namespace tir::compiler

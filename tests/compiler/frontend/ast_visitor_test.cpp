/*
 * Walks one hand-built tree with several small clients to pin how Visitor calls them: enter and
 * leave run around a node's children in source order, a false answer from enter cuts off the
 * subtree, and nodes without a hook are still descended into. The clients gather what they see in
 * their own strings, which the tests read after the walk, so Visitor has to work on the client it
 * was given and not on a copy.
 */
#include "compiler/frontend/ast_visitor.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <string>

namespace {

namespace node = tir::compiler::ast::node;
using tir::compiler::ast::Visitor;

// The literal is set here because the token hooks below dereference it without a check.
node::RuleToken token(const std::string& literal) {
  node::RuleToken t;
  t.literal = literal;
  return t;
}

// namespace n { rule {("a" | "b") Person["c"] {"d"}=Inner}=Outer; chain [ rule {"e"}; ] }
// define v = x; and an Instance.
node::Root sample_tree() {
  node::RuleGroup group;
  group.elements = {token("a"), node::RuleOperator{node::RuleOperator::alternative}, token("b")};
  node::RuleConcept person;
  person.name = "Person";
  person.elements = {token("c")};
  node::RuleCapture inner;
  inner.elements = {token("d")};
  inner.annotation.uri() = "Inner";
  node::Rule rule;
  rule.capture.elements = {group, person, inner};
  rule.capture.annotation.uri() = "Outer";
  // This rule's capture gets no annotation, so its empty uri shows up as "cap:(" in the traces.
  node::Rule chained;
  chained.capture.elements = {token("e")};
  node::Namespace space;
  space.name = "n";
  space.statements = {rule, node::PriorityGroup{{chained}}};
  node::Root root;
  root.statements = {space, node::Variable{"v", "x"}, node::Instance{"i", {}}};
  return root;
}

// Records every hook in order.
struct Recorder {
  std::string trace;
  std::string skip_concept;  // children of this concept are not visited

  void enter(const node::Root&) { trace += "root("; }
  void leave(const node::Root&) { trace += ")"; }
  void enter(const node::Namespace& n) { trace += "ns:" + n.name + "("; }
  void leave(const node::Namespace&) { trace += ")"; }
  void enter(const node::PriorityGroup&) { trace += "chain("; }
  void leave(const node::PriorityGroup&) { trace += ")"; }
  void enter(const node::Rule&) { trace += "rule("; }
  void leave(const node::Rule&) { trace += ")"; }
  void enter(const node::RuleCapture& c) { trace += "cap:" + c.annotation.uri() + "("; }
  void leave(const node::RuleCapture&) { trace += ")"; }
  void enter(const node::RuleToken& t) { trace += *t.literal + " "; }
  // The bool answer decides whether the walk goes on below the concept; hooks returning void do
  // not stop it. An empty skip_concept matches no name in the sample tree, so Person is then
  // visited in full.
  bool enter(const node::RuleConcept& c) {
    trace += c.name + "[";
    return c.name != skip_concept;
  }
  void leave(const node::RuleConcept&) { trace += "]"; }
  void enter(const node::RuleGroup&) { trace += "grp("; }
  void leave(const node::RuleGroup&) { trace += ")"; }
  // The type is written as a number, so the alternative operator between "a" and "b" appears as
  // "op2 ".
  void enter(const node::RuleOperator& o) { trace += "op" + std::to_string(o.type) + " "; }
  void enter(const node::Variable& v) { trace += "define:" + v.name + " "; }
  void enter(const node::Instance&) { trace += "instance "; }
};

TEST(TreeWalk, HooksRunInSourceOrderAroundChildren) {
  struct Case {
    std::string skip_concept;
    std::string trace;
  };
  const Case cases[] = {
      {"",
       "root(ns:n(rule(cap:Outer(grp(a op2 b )Person[c ]cap:Inner(d )))chain(rule(cap:(e ))))"
       "define:v )"},
      // An enter answering false hides the children and the leave of that node only.
      {"Person",
       "root(ns:n(rule(cap:Outer(grp(a op2 b )Person[cap:Inner(d )))chain(rule(cap:(e ))))"
       "define:v )"},
  };
  const node::Root root = sample_tree();
  for (const auto& c : cases) {
    Recorder recorder{"", c.skip_concept};
    Visitor visitor(recorder);
    visitor(root);
    EXPECT_EQ(recorder.trace, c.trace) << c.skip_concept;
  }
}

// Nodes a client has no hook for are passed over, but their children are still reached.
TEST(TreeWalk, NodesWithoutHooksStillLeadToTheirChildren) {
  struct Tokens {
    std::string seen;
    void enter(const node::RuleToken& t) { seen += *t.literal; }
  };
  Tokens tokens;
  const node::Root root = sample_tree();
  for (const auto& statement : root.statements) {
    Visitor<Tokens> visitor(tokens);
    // The visitor also serves as a boost::apply_visitor visitor, so a walk can begin at a single
    // statement or, as below, at a single element.
    boost::apply_visitor(visitor, statement);
  }
  // The group gives a and b, the concept c, the inner capture d and the rule in the priority group
  // e; the Variable and Instance statements add no token.
  EXPECT_EQ(tokens.seen, "abcde");

  Tokens one;
  const node::Element element =
      boost::get<node::Rule>(boost::get<node::Namespace>(root.statements[0]).statements[0])
          .capture.elements[0];
  Visitor<Tokens> visitor(one);
  boost::apply_visitor(visitor, element);
  EXPECT_EQ(one.seen, "ab");
}

// Passes that rewrite the tree in place walk it mutably.
TEST(TreeWalk, MutableTreeIsRewrittenInPlace) {
  // The hooks are const because the visitor below is a Visitor<const Upper>, and they take mutable
  // nodes because they change them.
  struct Upper {
    void enter(node::RuleToken& t) const { *t.literal = "<" + *t.literal + ">"; }
    void enter(node::RuleCapture& c) const { c.id = 7; }
  };
  Upper upper;
  node::Root root = sample_tree();
  const Visitor<const Upper> rewrite(upper);
  rewrite(root);

  struct Collect {
    std::string seen;
    void enter(const node::RuleToken& t) { seen += *t.literal; }
    void enter(const node::RuleCapture& c) { seen += std::to_string(c.id); }
  };
  Collect collect;
  const Visitor<Collect> read(collect);
  // The cast makes this a walk over a const tree, matching the const node parameters of Collect's
  // hooks.
  read(static_cast<const node::Root&>(root));
  // A 7 comes from entering each of the three captures, ahead of its contents: the outer one, the
  // inner one around d, and the one around e.
  EXPECT_EQ(collect.seen, "7<a><b><c>7<d>7<e>");
}

}  // namespace

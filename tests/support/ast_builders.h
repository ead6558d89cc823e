// Rule-language syntax trees made by hand, for the passes that walk parsed sources. Nodes come
// without source positions; set those where a test needs them. Header-only.
#pragma once

#include <string>
#include <utility>

#include "compiler/frontend/ast.h"

namespace tir::testing::ast {

namespace node = tir::compiler::ast::node;

// With no `attributes` and an empty `uri` the annotation stays blank, and dump() then prints the
// braces without the "=" part.
inline node::RuleCapture capture(std::string uri, node::PairList attributes = {},
                                 node::Elements elements = {}) {
  node::RuleCapture c;
  c.annotation.uri() = std::move(uri);
  c.annotation.attributes() = std::move(attributes);
  c.elements = std::move(elements);
  return c;
}

// Fills in `literal` only, which counts as set even when the string is empty; a test that needs a
// stem, part of speech, length or closure sets it on the returned node.
inline node::RuleToken token(std::string literal) {
  node::RuleToken t;
  t.literal = std::move(literal);
  return t;
}

inline node::RuleOperator op(node::RuleOperator::Type type) {
  node::RuleOperator o;
  o.type = type;
  return o;
}

// Pass a counted `closure` without braces, as dump() adds them: "1,3" prints as {1,3}. The
// default, an empty string, stands for no closure.
inline node::RuleGroup group(node::Elements elements, std::string closure = {}) {
  node::RuleGroup g;
  g.elements = std::move(elements);
  g.closure = std::move(closure);
  return g;
}

// A concept reference; `elements` is its sub-pattern.
inline node::RuleConcept concept_ref(std::string name, node::Elements elements = {}) {
  node::RuleConcept c;
  c.name = std::move(name);
  c.elements = std::move(elements);
  return c;
}

inline node::Rule rule(int line, node::RuleCapture top) {
  node::Rule r;
  r.capture = std::move(top);
  r.line = line;
  return r;
}

// `attributes` belong to the annotation, not to the lexicon's own options. Options and entries are
// left for the caller to add, so lexicon(3, "x") dumps as lexicon@3{}=x.
inline node::Lexicon lexicon(int line, std::string uri, node::PairList attributes = {}) {
  node::Lexicon l;
  l.annotation.uri() = std::move(uri);
  l.annotation.attributes() = std::move(attributes);
  l.line = line;
  return l;
}

inline node::Namespace name_space(std::string name, node::Statements statements) {
  node::Namespace n;
  n.name = std::move(name);
  n.statements = std::move(statements);
  return n;
}

inline node::PriorityGroup chain(node::Statements statements) {
  node::PriorityGroup p;
  p.statements = std::move(statements);
  return p;
}

inline node::Root root(node::Statements statements) {
  node::Root r;
  r.statements = std::move(statements);
  return r;
}

}  // namespace tir::testing::ast

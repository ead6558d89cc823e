// Rules parsed from source snippets with their identifiers numbered as the builder's id pass
// would: the rule's own capture 1, inner captures 2, 3, ... in tree order, tokens and concepts
// from 1 in order of first appearance (equal tokens share one). Header-only.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/variant/get.hpp>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/parse.h"

namespace tir::testing {

namespace snippet_detail {

namespace node = tir::compiler::ast::node;

struct Numbering {
  std::map<std::string, node::Id> tokens;
  std::map<std::string, node::Id> concepts;
  node::Id captures = 0;

  void enter(node::RuleCapture& capture) { capture.id = ++captures; }
  void enter(node::RuleToken& token) {
    std::string key =
        token.literal.value_or("") + "|" + token.stem.value_or("") + "|" + token.pos.value_or("");
    for (const auto& property : token.properties) key += "+" + property;
    const auto next = static_cast<node::Id>(tokens.size() + 1);
    token.id = tokens.emplace(key, next).first->second;
  }
  void enter(node::RuleConcept& reference) {
    const auto next = static_cast<node::Id>(concepts.size() + 1);
    reference.id = concepts.emplace(reference.name, next).first->second;
  }
};

}  // namespace snippet_detail

// The first rule of `source` (a whole statement such as `rule:{ <"a"> };`); throws when the
// snippet does not parse.
inline tir::compiler::ast::node::Rule parse_rule(const std::string& source) {
  auto parsed = tir::compiler::unit_test::parse_data(source);
  if (!parsed.ok || parsed.root.statements.empty()) {
    std::string errors;
    for (const auto& e : parsed.errors) errors += "\n" + e;
    throw std::invalid_argument("snippet does not parse: " + source + errors);
  }
  auto rule = boost::get<tir::compiler::ast::node::Rule>(parsed.root.statements[0]);
  snippet_detail::Numbering numbering;
  tir::compiler::ast::Visitor<snippet_detail::Numbering>{numbering}(rule);
  return rule;
}

}  // namespace tir::testing

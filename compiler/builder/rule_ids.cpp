/*
 * Numbers the elements of a rule in two passes over its syntax tree. The first pass only reads the
 * tree and fills the identifier maps, and the second only reads the maps and fills the tree, so it
 * must follow the first on the same maps or its lookups throw. In both, ast::Visitor hands each
 * node to the matching `enter` overload of a small collector. The last part reads the numbers back
 * off the tree as a flat list and therefore needs both passes done.
 */
#include "compiler/builder/rule_ids.h"

#include <sstream>
#include <string>

#include "compiler/builder/rule_text.h"
#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/diagnostics.h"
#include "foundation/exception.h"

namespace tir::compiler {

namespace node = ast::node;

namespace {

// The size is read before the insertion, so an empty map gives 1 and a map of two keys gives 3.
// For a known key the new number is dropped and the stored one returned. Numbers stay unique only
// while no key is erased.
IdInfo enter(Id2Info& map, const std::string& key, bool* is_new = nullptr) {
  const auto [position, inserted] = map.try_emplace(key, map.size() + 1);
  if (is_new) *is_new = inserted;
  return position->second;
}

IdInfo find(const Id2Info& map, const std::string& key, const char* kind) {
  const auto position = map.find(key);
  if (position == map.end()) {
    throw tir::Exception("No identifier for the " + std::string(kind) + " [" + key + "]");
  }
  return position->second;
}

}  // namespace

IdInfo RuleIdMaps::add_token(const node::RuleToken& token) {
  bool is_new = false;
  const IdInfo id = enter(tokens, make_id(token), &is_new);
  // The token is already in the map here, so if the callback throws, the entry stays and a later
  // call no longer counts it as new.
  if (is_new && on_new_token) on_new_token(token, id);
  return id;
}

IdInfo RuleIdMaps::add_concept(const node::RuleConcept& concept_reference) {
  return enter(concepts, make_id(concept_reference));
}

IdInfo RuleIdMaps::add_capture(const node::RuleCapture& capture) {
  const std::string uri = make_id(capture);
  // This number is dropped: the two maps grow apart, so the same uri may be 2 here and 9 among the
  // concepts.
  enter(captures, uri);
  return enter(concepts, uri);
}

IdInfo RuleIdMaps::get_id(const node::RuleToken& token) const {
  return find(tokens, make_id(token), "token");
}

IdInfo RuleIdMaps::get_id(const node::RuleConcept& concept_reference) const {
  return find(concepts, make_id(concept_reference), "concept");
}

IdInfo RuleIdMaps::get_id(const node::RuleCapture& capture) const {
  return find(concepts, make_id(capture), "capture");
}

void collect_ids(RuleIdMaps& maps, const node::Rule& rule) {
  detail::IDCollector collector(maps);
  ast::Visitor visitor(collector);
  visitor(rule);
}

bool assign_ids(const RuleIdMaps& maps, node::Rule& rule) {
  detail::aitt::TokensVisitor assigner(maps, rule.line);
  ast::Visitor visitor(assigner);
  visitor(rule);
  return assigner.ok();
}

namespace detail::aitt {

// 16777215 (0xFFFFFF) is still written; from 16777216 on the node keeps its former id and the walk
// goes on.
void TokensVisitor::assign(node::Id& id, IdInfo number) {
  if (number <= max_label_id) {
    id = static_cast<node::Id>(number);
    return;
  }
  // A larger number would spill into the label's kind bits and turn the arc into another kind
  // of arc, so the rule cannot be compiled; one report per rule is enough to say why.
  if (ok_) {
    compiler_error("Too many identifiers in the domain: identifier " + std::to_string(number) +
                       " does not fit into a rule label (at most " + std::to_string(max_label_id) +
                       ")",
                   line_, 0, "", 0);
  }
  ok_ = false;
}

}  // namespace detail::aitt

namespace rule::specialization {

void IDCollector::enter(const node::RuleToken& token) {
  ids.push_back(static_cast<std::uint32_t>(token.id));
}

void IDCollector::enter(const node::RuleConcept& concept_reference) {
  ids.push_back(static_cast<std::uint32_t>(concept_reference.id));
}

void IDCollector::enter(const node::RuleOperator& op) {
  switch (op.type) {
    case node::RuleOperator::sequence:
    case node::RuleOperator::skip:
    case node::RuleOperator::any_tokens:
      ids.push_back(gap_marker);
      break;
    default:
      break;
  }
}

IDCollection collect_ids(const node::Rule& rule) {
  IDCollector collector;
  ast::Visitor visitor(collector);
  visitor(rule);
  // A member of a local object is not moved on return by itself, so without std::move the list
  // would be copied.
  return std::move(collector.ids);
}

}  // namespace rule::specialization

}  // namespace tir::compiler

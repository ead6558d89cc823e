// Numbers for the captures, tokens and concept references of one rule. `collect_ids` enters
// every key into the identifier maps (a new key gets the map's size + 1); `assign_ids` then writes
// the numbers into the tree, where the rule-network builder turns them into arc labels. Both run
// on the build thread, one rule at a time, on maps the caller owns.
#pragma once

#include <cstdint>
#include <functional>

#include "compiler/frontend/ast.h"
#include "domain/stored_types.h"

namespace tir::compiler {

// Arc labels keep an identifier in their low 24 bits.
inline constexpr IdInfo max_label_id = (IdInfo{1} << 24) - 1;

// The three identifier maps of a build: tokens by text form ("uniq_token_map"), concepts by name
// ("uniq_concept_map") and capture uris ("uniq_capture_map").
struct RuleIdMaps {
  Id2Info& tokens;
  Id2Info& concepts;
  Id2Info& captures;
  // Called once for each token new to `tokens`, with its number; the token encoder adds its path
  // here, so a failure there leaves the walk.
  std::function<void(const ast::node::RuleToken&, IdInfo)> on_new_token;

  IdInfo add_token(const ast::node::RuleToken& token);
  IdInfo add_concept(const ast::node::RuleConcept& concept_reference);
  // Enters the uri as a capture and as a concept name; returns the concept number, which is the
  // one a capture node carries.
  IdInfo add_capture(const ast::node::RuleCapture& capture);

  // Numbers of keys entered before; an unknown key throws tir::Exception.
  IdInfo get_id(const ast::node::RuleToken& token) const;
  IdInfo get_id(const ast::node::RuleConcept& concept_reference) const;
  IdInfo get_id(const ast::node::RuleCapture& capture) const;  // from the concept map
};

// Enters the rule's own uri, then its captures, tokens and concept references depth first, a node
// before its children.
void collect_ids(RuleIdMaps& maps, const ast::node::Rule& rule);

// Writes the numbers into the id members, in the same order. A number that does not fit into an
// arc label is reported as a compiler error at the rule's line (once per rule) and not written;
// returns false then, and the rule must not be compiled.
bool assign_ids(const RuleIdMaps& maps, ast::node::Rule& rule);

namespace detail {

class IDCollector {
 public:
  explicit IDCollector(RuleIdMaps& maps) : maps_(maps) {}

  void enter(const ast::node::RuleCapture& capture) { maps_.add_capture(capture); }
  void enter(const ast::node::RuleToken& token) { maps_.add_token(token); }
  void enter(const ast::node::RuleConcept& concept_reference) {
    maps_.add_concept(concept_reference);
  }

 private:
  RuleIdMaps& maps_;
};

namespace aitt {

class TokensVisitor {
 public:
  TokensVisitor(const RuleIdMaps& maps, ast::node::Line line) : maps_(maps), line_(line) {}

  void enter(ast::node::RuleCapture& capture) { assign(capture.id, maps_.get_id(capture)); }
  void enter(ast::node::RuleToken& token) { assign(token.id, maps_.get_id(token)); }
  void enter(ast::node::RuleConcept& concept_reference) {
    assign(concept_reference.id, maps_.get_id(concept_reference));
  }

  bool ok() const { return ok_; }

 private:
  void assign(ast::node::Id& id, IdInfo number);

  const RuleIdMaps& maps_;
  ast::node::Line line_;
  bool ok_ = true;
};

}  // namespace aitt
}  // namespace detail

namespace rule::specialization {

// Written for the sequence operators ">>", ".." and "..." in place of a number.
inline constexpr std::uint32_t gap_marker = 0x80000000U;

class IDCollector {
 public:
  void enter(const ast::node::RuleToken& token);
  void enter(const ast::node::RuleConcept& concept_reference);
  void enter(const ast::node::RuleOperator& op);

  IDCollection ids;
};

// The numbers of a rule after `assign_ids`, in walk order; the rule's own capture adds none.
IDCollection collect_ids(const ast::node::Rule& rule);

}  // namespace rule::specialization

}  // namespace tir::compiler

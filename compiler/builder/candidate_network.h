// Candidate networks of rules: the labels a sentence must hold for a rule to have a chance to
// match (optional parts, gaps and any-tokens left out), and the top-level labels with which a
// match can begin. Both use the rule labels of compiler/builder/rule_labels.h.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/builder/rule_network.h"
#include "compiler/frontend/ast.h"
#include "core-afst/builder.h"

namespace tir::compiler {

namespace detail {

// True when the closure lets the element occur zero times: "*", "?", or a count from 0.
bool can_optimize_closure(const std::string& closure);

// Pushes the required labels of a rule's elements.
class PushRuleBitsetFST {
 public:
  explicit PushRuleBitsetFST(std::shared_ptr<tir::afst::Builder> builder);
  void push(const ast::node::Elements& elements);

 private:
  void push(const ast::node::Element& element);
  std::shared_ptr<tir::afst::Builder> builder_;
};

// First pass: the first single-arc occurrence of a label keeps it, later ones become epsilon.
class OptimizeArcsVisitor : public tir::afst::Visitor {
 public:
  OptimizeArcsVisitor(Network& network, std::set<fst::StdArc::Label>& required);
  void visit(const int& state) override;

 private:
  std::set<fst::StdArc::Label>& required_;
};

// Second pass: a choice all of whose labels are required anyway asks for nothing more.
class OptimizeMultiArcsVisitor : public tir::afst::Visitor {
 public:
  OptimizeMultiArcsVisitor(Network& network, std::set<fst::StdArc::Label>& required);
  void visit(const int& state) override;

 private:
  std::set<fst::StdArc::Label>& required_;
};

// Chain test: every state's arcs lead to one state. Collects (arc count, state) while it holds.
class CollectArcCountVisitor : public tir::afst::Visitor {
 public:
  CollectArcCountVisitor(Network& network, std::multimap<unsigned, int>& counts, bool& chain);
  void visit(const int& state) override;

 private:
  std::multimap<unsigned, int>& counts_;
  bool& chain_;
};

// Turns the builder's gap labels between the members of unordered groups into epsilon: a gap
// asks for no token, so it must never become a required label.
class GapArcsVisitor : public tir::afst::Visitor {
 public:
  explicit GapArcsVisitor(Network& network);
  void visit(const int& state, const fst::StdArc& arc) override;
};

// Leaves the builder's current network built, or pushes a chain of the required labels in a new
// rule and says so (true): that one is still to be built.
bool optimize_bitset(std::shared_ptr<tir::afst::Builder> builder);

}  // namespace detail

namespace top_arcs {

class PushRuleTopLevelFST {
 public:
  explicit PushRuleTopLevelFST(std::shared_ptr<tir::afst::Builder> builder);
  void push(const ast::node::Elements& elements);

 private:
  void push(const ast::node::Element& element);
  std::shared_ptr<tir::afst::Builder> builder_;
};

class TopLevelArcsVisitor : public tir::afst::Visitor {
 public:
  TopLevelArcsVisitor(Network& network, std::vector<unsigned>& labels);
  void visit(const int& state, const fst::StdArc& arc) override;

 private:
  std::vector<unsigned>& labels_;
};

void collect_toplevel_arcs(std::shared_ptr<tir::afst::Builder> builder,
                           std::vector<unsigned>& labels);

}  // namespace top_arcs

// Pushes the rule's candidate network into a fresh builder and optimises it; the builder then
// holds the built network, still with label texts (relabel it with replace_rule_ids).
void make_bitset_fst(std::shared_ptr<tir::afst::Builder> builder, const ast::node::Rule& rule);

// The labels a match can begin with; empty or {0x90000000} when the start cannot be narrowed.
std::vector<unsigned> toplevel_arcs_fst(const ast::node::Rule& rule);

}  // namespace tir::compiler

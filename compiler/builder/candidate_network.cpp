#include "compiler/builder/candidate_network.h"

#include <algorithm>
#include <utility>

#include <boost/variant/get.hpp>

#include "compiler/builder/rule_labels.h"

namespace tir::compiler {

namespace node = ast::node;
using labels::Label;
using Arc = fst::StdArc;

namespace {

const char* const kEps = "eps";

void push_label(tir::afst::Builder& builder, Label label) {
  builder.pushArc(detail::make_string_id(label), kEps);
}

// The unordered separators of operators 3 to 5 and the bar; the others ask for no label.
void push_operator(tir::afst::Builder& builder, const node::RuleOperator& op) {
  switch (op.type) {
    case node::RuleOperator::alternative:
      builder.separator("union");
      break;
    case node::RuleOperator::permutation:
      builder.unordered_separator("adjacent");
      break;
    case node::RuleOperator::permutation_shortest:
      builder.unordered_separator("shortest");
      break;
    case node::RuleOperator::permutation_longest:
      builder.unordered_separator("longest");
      break;
    default:
      break;
  }
}

// What the candidate and the top-level networks push alike: a capture's elements, a concept's
// label and then its elements, operators. Tokens and groups each network pushes its own way.
template <typename PushElements, typename PushToken, typename PushGroup>
void push_element(tir::afst::Builder& builder, const node::Element& element,
                  PushElements push_elements, PushToken push_token, PushGroup push_group) {
  switch (element.which()) {
    case 0:
      push_elements(boost::get<node::RuleCapture>(element).elements);
      break;
    case 1:
      push_token(boost::get<node::RuleToken>(element));
      break;
    case 2: {
      const auto& reference = boost::get<node::RuleConcept>(element);
      push_label(builder, labels::make_label(labels::CNCPT, reference.id, "concept"));
      push_elements(reference.elements);
      break;
    }
    case 3:
      push_group(boost::get<node::RuleGroup>(element));
      break;
    default:
      push_operator(builder, boost::get<node::RuleOperator>(element));
      break;
  }
}

// The builder inserts these raw labels (no symbol text) between the members of unordered groups.
bool is_gap_label(Arc::Label label) {
  const auto value = static_cast<Label>(label);
  return value == labels::SHRTMATCH || value == labels::ANYTK;
}

bool can_be_empty(const node::Elements& elements, bool candidates);

// Whether the element can push no label at all: candidate networks push nothing for the
// any-token and for negations, top-level networks push a label for both.
bool can_be_empty(const node::Element& element, bool candidates) {
  switch (element.which()) {
    case 0:
      return can_be_empty(boost::get<node::RuleCapture>(element).elements, candidates);
    case 1: {
      const auto& token = boost::get<node::RuleToken>(element);
      return detail::can_optimize_closure(token.closure) ||
             (candidates && detail::is_any_token(token));
    }
    case 2:
      return false;
    case 3: {
      const auto& group = boost::get<node::RuleGroup>(element);
      if (group.negated) return candidates;
      return detail::can_optimize_closure(group.closure) ||
             can_be_empty(group.elements, candidates);
    }
    default:
      return true;
  }
}

// True when one alternative (or the whole list, without "|") can push no label.
bool can_be_empty(const node::Elements& elements, bool candidates) {
  bool branch_empty = true;
  for (const auto& element : elements) {
    const auto* op = boost::get<node::RuleOperator>(&element);
    if (op != nullptr && op->type == node::RuleOperator::alternative) {
      if (branch_empty) return true;
      branch_empty = true;
    } else if (branch_empty && !can_be_empty(element, candidates)) {
      branch_empty = false;
    }
  }
  return branch_empty;
}

}  // namespace

namespace detail {

bool can_optimize_closure(const std::string& closure) {
  return closure == "*" || closure == "?" || (!closure.empty() && closure[0] == '0');
}

// ---- candidate network --------------------------------------------------------------------

PushRuleBitsetFST::PushRuleBitsetFST(std::shared_ptr<tir::afst::Builder> builder)
    : builder_(std::move(builder)) {}

void PushRuleBitsetFST::push(const node::Elements& elements) {
  for (const auto& element : elements) push(element);
}

void PushRuleBitsetFST::push(const node::Element& element) {
  const auto push_elements = [this](const node::Elements& inner) { push(inner); };
  const auto push_token = [this](const node::RuleToken& token) {
    if (is_any_token(token) || can_optimize_closure(token.closure)) return;
    push_label(*builder_, labels::make_label(labels::TK, token.id, "token"));
  };
  const auto push_group = [this](const node::RuleGroup& group) {
    // The builder drops a union member without arcs, which would leave the other members
    // required: a group with an alternative that asks for nothing asks for nothing.
    if (group.negated || can_optimize_closure(group.closure) ||
        can_be_empty(group.elements, true)) {
      return;
    }
    builder_->open_group();
    push(group.elements);
    builder_->close_group(group.closure == "+" ? std::string() : group.closure);
  };
  push_element(*builder_, element, push_elements, push_token, push_group);
}

OptimizeArcsVisitor::OptimizeArcsVisitor(Network& network, std::set<Arc::Label>& required)
    : Visitor(network), required_(required) {}

void OptimizeArcsVisitor::visit(const int& state) {
  if (network_.NumArcs(state) != 1) return;
  fst::MutableArcIterator<Network> it(&network_, state);
  Arc arc = it.Value();
  if (!required_.insert(arc.ilabel).second) {
    arc.ilabel = 0;
    it.SetValue(arc);
  }
}

OptimizeMultiArcsVisitor::OptimizeMultiArcsVisitor(Network& network, std::set<Arc::Label>& required)
    : Visitor(network), required_(required) {}

void OptimizeMultiArcsVisitor::visit(const int& state) {
  if (network_.NumArcs(state) < 2) return;
  for (fst::ArcIterator<Network> it(network_, state); !it.Done(); it.Next()) {
    if (required_.count(it.Value().ilabel) == 0) return;
  }
  for (fst::MutableArcIterator<Network> it(&network_, state); !it.Done(); it.Next()) {
    Arc arc = it.Value();
    arc.ilabel = 0;
    it.SetValue(arc);
  }
}

CollectArcCountVisitor::CollectArcCountVisitor(Network& network,
                                               std::multimap<unsigned, int>& counts, bool& chain)
    : Visitor(network), counts_(counts), chain_(chain) {}

void CollectArcCountVisitor::visit(const int& state) {
  int target = fst::kNoStateId;
  for (fst::ArcIterator<Network> it(network_, state); !it.Done(); it.Next()) {
    const int next = it.Value().nextstate;
    if (target != fst::kNoStateId && next != target) {
      chain_ = false;
      counts_.clear();
      return;
    }
    target = next;
  }
  if (chain_) counts_.emplace(static_cast<unsigned>(network_.NumArcs(state)), state);
}

GapArcsVisitor::GapArcsVisitor(Network& network) : Visitor(network) {}

void GapArcsVisitor::visit(const int&, const Arc& arc) {
  if (is_gap_label(arc.ilabel)) set_input_label(0);
}

namespace {

bool has_gap_labels(const fst::VectorFst<Arc>& network) {
  for (fst::StateIterator<fst::VectorFst<Arc>> s(network); !s.Done(); s.Next()) {
    for (fst::ArcIterator<fst::VectorFst<Arc>> it(network, s.Value()); !it.Done(); it.Next()) {
      if (is_gap_label(it.Value().ilabel)) return true;
    }
  }
  return false;
}

}  // namespace

bool optimize_bitset(std::shared_ptr<tir::afst::Builder> builder) {
  std::set<Arc::Label> required;
  std::multimap<unsigned, int> counts;
  bool chain = true;

  auto* network = builder->build(true);
  // A gap between the members of an unordered group asks for no token: as a required label it
  // would keep the rule from ever being a candidate.
  if (has_gap_labels(*network)) {
    GapArcsVisitor gaps(*network);
    gaps.travers();
    network = builder->build(true);
  }
  OptimizeArcsVisitor first(*network, required);
  first.travers();

  network = builder->build(true);
  OptimizeMultiArcsVisitor second(*network, required);
  second.travers();

  network = builder->build(true);
  CollectArcCountVisitor third(*network, counts, chain);
  third.travers();
  // Built, and only read since: the caller takes it as it is.
  if (!chain) return false;

  // The states counted are those of this network: building it again could number them anew.
  // The next rule gets a network of its own; this one must stay readable while it is pushed.
  // Only the input labels are read; the outputs stay empty, as in every other candidate
  // network. Once the labels are renumbered, outputs copied from the inputs would no longer
  // equal them, and minimising would push each state's whole remaining chain of outputs
  // towards the start: a square of the rule's length in time and memory.
  const auto chain_network = builder->current->network;
  builder->open_rule();
  for (const auto& [count, state] : counts) {
    if (count == 0) continue;
    if (count == 1) {
      fst::ArcIterator<fst::VectorFst<Arc>> it(*chain_network, state);
      builder->pushArcIDs(it.Value().ilabel, 0);
      continue;
    }
    builder->open_group();
    bool first_label = true;
    for (fst::ArcIterator<fst::VectorFst<Arc>> it(*chain_network, state); !it.Done(); it.Next()) {
      if (!first_label) builder->separator("union");
      builder->pushArcIDs(it.Value().ilabel, 0);
      first_label = false;
    }
    builder->close_group("");
  }
  builder->close_rule();
  return true;
}

}  // namespace detail

void make_bitset_fst(std::shared_ptr<tir::afst::Builder> builder, const node::Rule& rule) {
  builder->open_rule();
  detail::PushRuleBitsetFST(builder).push(rule.capture.elements);
  builder->close_rule();
  // Building costs a determinisation and a minimisation: only a network pushed anew needs one.
  if (detail::optimize_bitset(builder)) builder->build(true);
}

// ---- top-level labels ---------------------------------------------------------------------

namespace top_arcs {

PushRuleTopLevelFST::PushRuleTopLevelFST(std::shared_ptr<tir::afst::Builder> builder)
    : builder_(std::move(builder)) {}

void PushRuleTopLevelFST::push(const node::Elements& elements) {
  for (const auto& element : elements) push(element);
}

void PushRuleTopLevelFST::push(const node::Element& element) {
  const auto push_elements = [this](const node::Elements& inner) { push(inner); };
  const auto push_token = [this](const node::RuleToken& token) {
    const Label label = detail::is_any_token(token)
                            ? labels::ANYTK
                            : labels::make_label(labels::TK, token.id, "token");
    if (!detail::can_optimize_closure(token.closure)) {
      push_label(*builder_, label);
      return;
    }
    // A token that may be left out can still begin the match, just as the same token in an
    // optional group can: leaving it out would start "old man" at "man".
    builder_->open_group();
    push_label(*builder_, label);
    builder_->close_group("?");
  };
  const auto push_group = [this](const node::RuleGroup& group) {
    if (group.negated) {
      push_label(*builder_, labels::NEGATION_OPEN);
      return;
    }
    builder_->open_group();
    push(group.elements);
    // An alternative without labels would be dropped from the union, hiding the labels that
    // follow the group; such a group is optional.
    const bool optional =
        detail::can_optimize_closure(group.closure) || can_be_empty(group.elements, false);
    builder_->close_group(optional ? "?" : "");
  };
  push_element(*builder_, element, push_elements, push_token, push_group);
}

TopLevelArcsVisitor::TopLevelArcsVisitor(Network& network, std::vector<unsigned>& labels)
    : Visitor(network), labels_(labels) {}

void TopLevelArcsVisitor::visit(const int& state, const Arc& arc) {
  if (state != network_.Start()) return;
  // A gap of an unordered group whose first member asks for nothing can lead the network: it
  // has no text, and a match may begin anywhere before it.
  if (is_gap_label(arc.ilabel)) {
    labels_.push_back(labels::ANYTK);
    return;
  }
  const std::string text = input_symbols_ != nullptr && arc.ilabel >= 0
                               ? input_symbols_->Find(arc.ilabel)
                               : std::string();
  labels_.push_back(labels::read_label_text(text));
}

void collect_toplevel_arcs(std::shared_ptr<tir::afst::Builder> builder,
                           std::vector<unsigned>& labels) {
  auto* network = builder->build(true);
  TopLevelArcsVisitor visitor(*network, labels);
  visitor.travers();
  if (std::find(labels.begin(), labels.end(), labels::NEGATION_OPEN) != labels.end()) {
    labels.clear();
  } else if (std::find(labels.begin(), labels.end(), labels::ANYTK) != labels.end()) {
    labels.assign(1, labels::ANYTK);
  }
}

}  // namespace top_arcs

std::vector<unsigned> toplevel_arcs_fst(const node::Rule& rule) {
  auto builder = std::make_shared<tir::afst::Builder>();
  builder->open_rule();
  top_arcs::PushRuleTopLevelFST(builder).push(rule.capture.elements);
  builder->close_rule();
  std::vector<unsigned> labels;
  top_arcs::collect_toplevel_arcs(builder, labels);
  return labels;
}

}  // namespace tir::compiler

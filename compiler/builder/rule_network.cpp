/*
 * Turns a rule's syntax tree into stored network rows. The tree walk pushes each node into a
 * builder as label texts, the builder makes a network of them, and a second walk over the finished
 * arcs replaces the texts with numeric labels. A candidate network is made from the same tree in a
 * builder of its own, and both are serialised in memory before anything goes to the database, so a
 * rule that is too large leaves no row behind. Node ids must already be assigned, since they are
 * packed into the labels.
 */
#include "compiler/builder/rule_network.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "compiler/builder/candidate_network.h"
#include "compiler/builder/rule_labels.h"
#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/error_messages.h"
#include "compiler/frontend/parse_context.h"
#include "core-afst/afst.h"
#include "core-afst/serialization.h"
#include "foundation/attribute_text.h"
#include "foundation/exception.h"
#include "rules/rule_load_facts.h"

namespace tir::afst {

Visitor::Visitor(Network& network)
    : network_(network),
      input_symbols_(network.InputSymbols()),
      output_symbols_(network.OutputSymbols()) {}

Visitor::~Visitor() = default;

// Each arc is copied out before the call, so a subclass sees the old label even after it has set a
// new one. `current_` points at a local iterator and is therefore cleared once the loop ends.
void Visitor::visit(const int& state) {
  for (fst::MutableArcIterator<Network> it(&network_, state); !it.Done(); it.Next()) {
    current_ = &it;
    const fst::StdArc arc = it.Value();
    visit(state, arc);
  }
  current_ = nullptr;
}

void Visitor::visit(const int&, const fst::StdArc&) {}

void Visitor::set_input_label(fst::StdArc::Label label) {
  // Only the input label changes; output label, weight and target state are taken over from the
  // arc as it stands.
  fst::StdArc arc = current_->Value();
  arc.ilabel = label;
  current_->SetValue(arc);
}

// A network without a start state is left untouched. The start state is skipped in the loop
// because it has been visited already, and a second visit would relabel labels that are already
// numeric.
void Visitor::travers() {
  const int start = network_.Start();
  if (start == fst::kNoStateId) return;
  visit(start);
  const int count = network_.NumStates();
  for (int state = 0; state < count; ++state) {
    if (state != start) visit(state);
  }
}

}  // namespace tir::afst

namespace tir::compiler {

namespace node = ast::node;
using labels::Label;

namespace detail {

namespace {

std::string pairs_text(const node::PairList& pairs) {
  std::ostringstream out;
  out << pairs;
  return out.str();
}

const char* const kEps = "eps";

// Columns count from the start of the line, which only the text the tree points into knows:
// 0 when that is not the text being compiled (or the node was made by hand).
int column_of(const ast::Position& location, int line) {
  const ThreadLocalGrammarContext* context = get_ctx_ptr();
  if (context == nullptr || context->parsed_text_data == nullptr) return 0;
  // A default-constructed iterator points at nothing and must not be dereferenced below.
  if (location.base() == std::string::const_iterator()) return 0;
  const char* at = &*location.base();
  const char* begin = context->parsed_text_data;
  const std::less<const char*> before;  // pointers into different texts
  if (before(at, begin) || !before(at, begin + context->parsed_text_size)) return 0;
  // `at - begin` is the offset in the text, so stepping the iterator back by it gives the start of
  // the text: a token at offset 40 steps back 40. The result's second part is the column.
  return get_location(location.base() - (at - begin), location.base(), line).second;
}

}  // namespace

bool is_any_token(const node::RuleToken& token) {
  return !token.literal && !token.stem && !token.pos && token.properties.empty() &&
         token.components.empty() && !token.head && !token.length;
}

PushRuleFst::PushRuleFst(std::shared_ptr<tir::afst::Builder> builder)
    : builder_(std::move(builder)) {}

void PushRuleFst::push_label(unsigned label) { builder_->pushArc(make_string_id(label), kEps); }

void PushRuleFst::push_any_loop() {
  builder_->open_group();
  push_label(labels::ANYTK);
  builder_->close_group("*");
}

// Translates the builder's size error into one that knows its place in the source. The builder's
// own "ERROR: " prefix is cut off so that it does not end up in the middle of the new message.
void PushRuleFst::close_group(const std::string& closure, const ast::Position& location) {
  try {
    builder_->close_group(closure);
  } catch (const tir::afst::size_limit_error& error) {
    std::string message = error.what();
    const std::string prefix = "ERROR: ";
    if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
    const int line = static_cast<int>(location.position());
    throw ElementTooLarge("Invalid closure, " + message, line, column_of(location, line), location);
  }
}

// Opens one entry in `shortest_flags` for each open capture; the back entry always belongs to the
// innermost one, and `leave_capture` removes it.
void PushRuleFst::enter(node::RuleCapture& capture) {
  push_label(labels::make_label(labels::CAPBEG, capture.id, "capture"));
  shortest_flags.push_back(false);
}

void PushRuleFst::leave(node::RuleCapture& capture) { leave_capture(capture); }

void PushRuleFst::leave_capture(node::RuleCapture& capture) {
  push_label(labels::make_label(labels::CAPEND, capture.id, "capture"));
  auto& pairs = capture.annotation.attributes();
  // Has to come before the attribute arc is pushed, so that the arc's text already includes the
  // pair. `pairs` refers into the tree, which is how the pair stays there.
  if (!shortest_flags.empty() && shortest_flags.back()) pairs.emplace_back("match", "\"shortest\"");
  // This text starts with "@" and not with "0x", so the relabelling passes over it and the arc
  // keeps its symbol index.
  if (!pairs.empty()) builder_->pushArc("@" + pairs_text(pairs), kEps);
  if (!shortest_flags.empty()) shortest_flags.pop_back();
}

void PushRuleFst::push_token(const node::RuleToken& token) {
  if (is_any_token(token)) {
    push_label(labels::ANYTK);
    return;
  }
  push_label(labels::make_label(labels::TK, token.id, "token"));
  // Each property becomes an arc of its own after the token, with a text such as
  // "0xa0000000+name". The kind can be read from the front because "+" ends the hex digits, and
  // the whole text is the symbol that the relabelling refers to.
  for (const auto& property : token.properties) {
    builder_->pushArc(make_string_id(labels::PROP) + "+" + property, kEps);
  }
}

void PushRuleFst::enter(node::RuleToken& token) {
  if (token.closure.empty()) {
    push_token(token);
    return;
  }
  // The group encloses the token arc together with its property arcs, so a repetition repeats them
  // as one unit.
  builder_->open_group();
  push_token(token);
  close_group(token.closure, token.location);
}

void PushRuleFst::enter(node::RuleConcept& reference) {
  const bool nested = !reference.elements.empty();
  push_label(
      labels::make_label(nested ? labels::CNCPT_BEG : labels::CNCPT, reference.id, "concept"));
  if (!reference.attributes.empty()) {
    builder_->pushArc(make_string_id(labels::ATT) + "@" + pairs_text(reference.attributes), kEps);
  }
  // Without a begin anchor, any number of tokens may stand between the concept's start and its
  // first element; `leave` does the same before the end label.
  if (nested && !reference.begin_anchor) push_any_loop();
}

void PushRuleFst::leave(node::RuleConcept& reference) {
  // A concept without elements was pushed as a single CNCPT label, so there is nothing to close.
  if (reference.elements.empty()) return;
  if (!reference.end_anchor) push_any_loop();
  push_label(labels::make_label(labels::CNCPT_END, reference.id, "concept"));
}

void PushRuleFst::enter(node::RuleGroup& group) {
  if (!group.negated) {
    builder_->open_group();
    return;
  }
  // The arcs take the shape OPEN ( ( WITH elements END ) union ( WITHOUT ) ). The first group
  // holds the two branches and the second holds the branch with the elements, which is why two
  // groups are opened here and `leave` must close both.
  push_label(labels::NEGATION_OPEN);
  builder_->open_group();
  builder_->open_group();
  push_label(labels::NEGATION_WITH);
}

void PushRuleFst::leave(node::RuleGroup& group) {
  if (!group.negated) {
    close_group(group.closure, group.location);
    return;
  }
  // A negation is never repeated: its closure is not applied.
  push_label(labels::VEX_NEGATION_END);
  // Ends only the inner group. The outer one has to stay open so that the union sets the WITHOUT
  // branch beside it; the last call closes it.
  builder_->close_group("");
  builder_->separator("union");
  builder_->open_group();
  push_label(labels::NEGATION_WITHOUT);
  builder_->close_group("");
  builder_->close_group("");
}

void PushRuleFst::enter(node::RuleOperator& op) {
  // Switching on the plain int lets a value outside the enumeration reach the default case and
  // throw.
  switch (static_cast<int>(op.type)) {
    case node::RuleOperator::sequence:
      // Arcs pushed one after another already follow each other, so a sequence needs no label.
      break;
    case node::RuleOperator::skip:
      push_label(labels::SHRTMATCH);
      break;
    case node::RuleOperator::alternative:
      builder_->separator("union");
      break;
    case node::RuleOperator::permutation:
      builder_->unordered_separator("adjacent");
      break;
    case node::RuleOperator::permutation_shortest:
      builder_->unordered_separator("shortest");
      break;
    case node::RuleOperator::permutation_longest:
      builder_->unordered_separator("longest");
      break;
    case node::RuleOperator::skip_shortest:
      push_label(labels::SHRTMATCH);
      // Marks the innermost open capture only; the mark turns into an attribute when that capture
      // is left.
      if (!shortest_flags.empty()) shortest_flags.back() = true;
      break;
    case node::RuleOperator::any_tokens:
      push_any_loop();
      break;
    default: {
      throw tir::Exception("Vexlanian Parser: invalid operator.[" +
                           std::to_string(static_cast<int>(op.type)) + "]");
    }
  }
}

void push_ast_node(std::shared_ptr<tir::afst::Builder>& builder, node::Rule& rule) {
  PushRuleFst pusher(builder);
  // The rule is its own outermost capture.
  ast::Visitor<PushRuleFst>{pusher}(rule.capture);
}

// The returned reference points into the builder, so the builder must outlive its use.
fst::VectorFst<fst::StdArc>& push_ast_rule(std::shared_ptr<tir::afst::Builder>& builder,
                                           node::Rule& rule) {
  builder->open_rule();
  push_ast_node(builder, rule);
  builder->close_rule();
  return *builder->build(true);
}

std::string get_rule_uuid(const std::string& prefix, const std::string& rule_id) {
  return prefix + rule_id;
}

ReplaceVisitor::ReplaceVisitor(Network& network) : Visitor(network) {}

// Rewrites one arc from its symbol text. "0x10000007" simply becomes that number. An attribute or
// property text carries its kind alone, so the arc's own symbol index is put in the low bits:
// symbol 300 with the text "0x50000000@k=v" becomes 0x5000012c, and the text can still be found
// through the symbol table.
void ReplaceVisitor::visit(const int&, const fst::StdArc& arc) {
  if (input_symbols_ == nullptr) return;
  // Arc labels are signed, so kinds from 0x80000000 up are negative once written; negative labels
  // are not looked up.
  const std::string text = arc.ilabel >= 0 ? input_symbols_->Find(arc.ilabel) : std::string();
  if (text.compare(0, 2, "0x") != 0) return;
  const Label value = labels::read_label_text(text);
  Label label = value;
  if (value == labels::ATT || value == labels::PROP) {
    label = labels::make_label(value, arc.ilabel,
                               value == labels::ATT ? "attribute symbol" : "property symbol");
  }
  set_input_label(static_cast<fst::StdArc::Label>(label));
}

namespace {

// Sets drop repeated ids and keep them ascending, so the text does not depend on the order or
// number of mentions in the rule.
struct IdCollector {
  std::set<node::Id> captures;
  std::set<node::Id> groups;

  void enter(const node::RuleCapture& capture) { captures.insert(capture.id); }
  void enter(const node::RuleConcept& reference) { groups.insert(reference.id); }
};

template <typename Ids>
void join(std::ostream& out, const Ids& ids) {
  bool first = true;
  for (const auto id : ids) {
    if (!first) out << ',';
    out << id;
    first = false;
  }
}

}  // namespace

// A rule with capture 3 that names concepts 7, 1 and 7 gives "captures=3;groups=1,7;". An empty
// list leaves its key with nothing after the equals sign.
std::string rule_ids_text(const node::Rule& rule) {
  IdCollector collector;
  ast::Visitor<IdCollector>{collector}(rule.capture);
  std::ostringstream out;
  out << "captures=";
  join(out, collector.captures);
  out << ";groups=";
  join(out, collector.groups);
  out << ';';
  return out.str();
}

}  // namespace detail

void replace_rule_ids(fst::VectorFst<fst::StdArc>& network) {
  detail::ReplaceVisitor visitor(network);
  visitor.travers();
}

namespace rule::specialization {

namespace {

// FWRD holds only for a flat run of plain tokens, plain concepts, sequencing and ".." gaps,
// with captures of the same kind that do not begin right after a gap.
struct Collector {
  // Starts as FWRD and can only change to FSM, so one unsuitable element anywhere decides the
  // whole rule.
  unsigned long type = FWRD;
  bool after_gap = false;

  void elements(const node::Elements& list) {
    for (const auto& element : list) {
      boost::apply_visitor([this](const auto& e) { visit(e); }, element);
    }
  }
  void visit(const node::RuleCapture& capture) {
    // Token, "..", capture gives FSM, while token, "..", token, capture can stay FWRD because the
    // second token clears the flag. The flag is not reset on entering or leaving a capture, so a
    // gap at the end of one capture still counts for a capture that follows it.
    if (after_gap) {
      type = FSM;
      return;
    }
    elements(capture.elements);
  }
  void visit(const node::RuleToken& token) {
    after_gap = false;
    if (!token.closure.empty()) type = FSM;
  }
  void visit(const node::RuleConcept& reference) {
    after_gap = false;
    if (!reference.elements.empty()) type = FSM;
  }
  void visit(const node::RuleGroup&) { type = FSM; }
  void visit(const node::RuleOperator& op) {
    // Leaves `after_gap` as it is: a sequence operator after a gap does not end the gap.
    if (op.type == node::RuleOperator::sequence) return;
    if (op.type == node::RuleOperator::skip) {
      after_gap = true;
      return;
    }
    type = FSM;
  }
};

}  // namespace

unsigned long rule_specialization_type(const node::Rule& rule) {
  Collector collector;
  collector.elements(rule.capture.elements);
  return collector.type;
}

// Returns references to static strings, so the result stays valid; a value other than the two
// types gives the empty `none`.
const std::string& specialization_type_name(unsigned long type) {
  static const std::string fsm = "FSM";
  static const std::string fwrd = "FWRD";
  static const std::string none;
  return type == FSM ? fsm : type == FWRD ? fwrd : none;
}

}  // namespace rule::specialization

namespace {

// The network as a row stores it.
std::string network_bytes(tir::afst::Builder& builder) {
  tir::afst::init_fst_flags();
  std::ostringstream stream(std::ios_base::out | std::ios_base::binary);
  builder.write(stream);
  return stream.str();
}

}  // namespace

namespace {

// What compile_rule writes for one rule.
struct RuleRows {
  std::string attributes;
  std::string network;
  std::string tlb;
  std::string candidates;
};

// The rule's networks built, relabelled and written out, with the attributes of both rows.
// Throws ElementTooLarge when a repetition or group is too large to build.
RuleRows make_rule_rows(const std::shared_ptr<tir::afst::Builder>& builder,
                        const std::string& debug_id, const std::string& rule_id,
                        node::Rule& rule) {
  // push_ast_rule takes a non-const reference to the pointer, so it gets a copy.
  auto builder_ref = builder;
  auto& network = detail::push_ast_rule(builder_ref, rule);
  const unsigned long type = rule::specialization::rule_specialization_type(rule);
  // Must come before network_bytes, as the stored row is to hold numeric labels and not symbol
  // indexes.
  replace_rule_ids(network);

  RuleRows rows;
  std::ostringstream attributes;
  attributes << detail::rule_ids_text(rule) << ";debug_info=" << debug_id << ':' << rule.line
             << ";rt=" << type;
  rows.network = network_bytes(*builder);

  // The candidate network is built after the rule network, so it sees the tree with the pairs that
  // pushing appended. It has its own builder and therefore needs its own relabelling.
  auto candidates = std::make_shared<tir::afst::Builder>();
  make_bitset_fst(candidates, rule);
  replace_rule_ids(*candidates->current->network);
  rows.candidates = network_bytes(*candidates);
  rows.tlb = nlohmann::json{{"tlb", toplevel_arcs_fst(rule)}}.dump();

  // What the load would find reading the rule whole, read from the bytes it will read, so that
  // a load need not read either network before the rule first runs.
  rows.attributes = attributes.str();
  const std::string facts =
      load_facts_text("rule_" + rule_id, rows.attributes, rows.tlb, rows.candidates, rows.network);
  if (!facts.empty()) rows.attributes += ";" + std::string(kLoadFactsAttribute) + "=" + facts;
  return rows;
}

void store_rule_rows(const RuleRowTarget& target, const std::string& rule_id,
                     const RuleRows& rows) {
  tir::afst::serialization::store_binary_data(target.database.get(), "rule_" + rule_id,
                                              rows.attributes, rows.network.data(),
                                              rows.network.size());
  tir::afst::serialization::store_binary_data(target.database.get(), "bitset_" + rule_id,
                                              rows.tlb, rows.candidates.data(),
                                              rows.candidates.size());
}

void report_too_large(const detail::ElementTooLarge& error) {
  // Counted here: the thread that built the rule may not know the text being compiled.
  const int column = detail::column_of(error.location, error.line);
  // A column of 0 means unknown, in which case the one counted where the error was thrown is used.
  compiler_error(error.what(), error.line, column != 0 ? column : error.column, "", 0);
}

}  // namespace

void compile_rule(std::shared_ptr<tir::afst::Builder> builder, const RuleRowTarget& target,
                  const std::string& rule_id, node::Rule& rule) {
  RuleRows rows;
  try {
    // Only ElementTooLarge is turned into a report. Other exceptions, such as the one make_label
    // throws for an identifier out of range, go on to the caller, and no row is written then
    // either.
    rows = make_rule_rows(builder, target.debug_id, rule_id, rule);
  } catch (const detail::ElementTooLarge& error) {
    report_too_large(error);
    return;
  }
  store_rule_rows(target, rule_id, rows);
}

void compile_rule(NetworkThread& thread, const RuleRowTarget& target, const std::string& rule_id,
                  node::Rule& rule) {
  RuleRows rows;
  try {
    // The task writes to locals of this call by reference and `rows` is read right afterwards.
    // This relies on run() returning only when the task has finished, and on passing its exception
    // on to the catch below.
    thread.run([&] {
      // Made, used and given back on the thread, so that none of its blocks outlive the task.
      const auto builder = std::make_shared<tir::afst::Builder>();
      rows = make_rule_rows(builder, target.debug_id, rule_id, rule);
    });
  } catch (const detail::ElementTooLarge& error) {
    report_too_large(error);
    return;
  }
  store_rule_rows(target, rule_id, rows);
}

}  // namespace tir::compiler

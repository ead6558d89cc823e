// Builder: the item tree, arcs, labels and symbol tables.
#include "core-afst/builder.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <stdexcept>

#include <fst/concat.h>

#include "core-afst/afst.h"
#include "foundation/string_utils.h"

namespace tir::afst {

namespace {

using Arc = fst::StdArc;
using Label = Arc::Label;

// The key of text, adding it when missing. Looks up first: adding to a table that networks
// still share copies the whole table, which a lookup never does.
Label add_label(fst::SymbolTable& table, const std::string& text) {
  const auto key = table.Find(text);
  if (key != fst::kNoSymbol) return static_cast<Label>(key);
  return static_cast<Label>(table.AddSymbol(text));
}

int last_state(const fst::VectorFst<Arc>& network) { return network.NumStates() - 1; }

// Copies `head` in front of `tail`, inside `tail`: head's finals lead on to tail's start by
// epsilon, and a new last state, reached by epsilon from tail's last one, takes over its final
// weight, so that the last state stays the end where arcs and groups continue. States are added
// one by one: reserving the exact count would move every state of `tail` on every call.
void prepend(const fst::VectorFst<Arc>& head, fst::VectorFst<Arc>& tail) {
  const int offset = tail.NumStates();
  const int tail_start = tail.Start();
  const int tail_end = offset - 1;
  for (fst::StateIterator<fst::VectorFst<Arc>> states(head); !states.Done(); states.Next()) {
    const int from = states.Value();
    const int state = tail.AddState();
    for (fst::ArcIterator<fst::VectorFst<Arc>> it(head, from); !it.Done(); it.Next()) {
      Arc arc = it.Value();
      arc.nextstate += offset;
      tail.AddArc(state, arc);
    }
    const auto weight = head.Final(from);
    if (weight != Arc::Weight::Zero()) tail.AddArc(state, Arc(0, 0, weight, tail_start));
  }
  tail.SetStart(head.Start() + offset);
  const int end = tail.AddState();
  tail.AddArc(tail_end, Arc(0, 0, Arc::Weight::One(), end));
  tail.SetFinal(end, tail.Final(tail_end));
  tail.SetFinal(tail_end, Arc::Weight::Zero());
}

// Copies `tail` after `head`, inside `head`: head's finals lead on to tail's start by epsilon
// and lose their finality. Only head's states from `finals_from` on can be final (the caller
// knows the rest are not), so joining one small group after another does not visit every state
// gathered so far, as fst::Concat would (it also reserves room for exactly the states it adds,
// which moves all of them each time).
void append(fst::VectorFst<Arc>& head, const fst::VectorFst<Arc>& tail, int finals_from) {
  const int offset = head.NumStates();
  const int tail_start = tail.Start();
  for (fst::StateIterator<fst::VectorFst<Arc>> states(tail); !states.Done(); states.Next()) {
    const int from = states.Value();
    const int state = head.AddState();
    head.SetFinal(state, tail.Final(from));
    head.ReserveArcs(state, tail.NumArcs(from));
    for (fst::ArcIterator<fst::VectorFst<Arc>> it(tail, from); !it.Done(); it.Next()) {
      Arc arc = it.Value();
      arc.nextstate += offset;
      head.AddArc(state, arc);
    }
  }
  for (int s = finals_from; s < offset; ++s) {
    const auto weight = head.Final(s);
    if (weight == Arc::Weight::Zero()) continue;
    head.SetFinal(s, Arc::Weight::Zero());
    if (tail_start != fst::kNoStateId) head.AddArc(s, Arc(0, 0, weight, tail_start + offset));
  }
}

// What append2ParentNode knows of an item's network: no state below `from` is final.
int known_final_free(const stack_item& item) {
  return item.final_free_network.lock() == item.network ? item.final_free_states : 0;
}

// `head` followed by `tail`, in whichever of the two is larger: copying the second network into
// the first, closing each of n nested groups would copy all the groups inside it again. A head
// of one state without arcs (an item that held nothing before the group) adds nothing at all.
// Afterwards `holder` notes how many leading states of the result are known not to be final.
void join(stack_item& holder, const stack_item& member) {
  const auto head = holder.network;
  const auto tail = member.network;
  int final_free = 0;
  if (head->NumStates() == 1 && head->NumArcs(head->Start()) == 0) {
    holder.network = tail;
    final_free = known_final_free(member);
  } else if (head->NumStates() >= tail->NumStates()) {
    final_free = head->NumStates();
    append(*head, *tail, known_final_free(holder));
  } else {
    // The states of the tail keep their place and finality; the head's copies end in epsilons.
    prepend(*head, *tail);
    holder.network = tail;
    final_free = known_final_free(member);
  }
  holder.final_free_network = holder.network;
  holder.final_free_states = final_free;
}

std::shared_ptr<fst::SymbolTable> fresh_table(const char* name) {
  return std::make_shared<fst::SymbolTable>(name);
}

}  // namespace

Builder::Builder() {
  // Networks of one Builder carry different table contents; OpenFst must not compare them.
  init_fst_flags();
  read_only_tables = false;
  clear();
}

Builder::~Builder() {
  upper.reset();
  lower.reset();
  stack.clear();
}

void Builder::clear() {
  stack.clear();
  current = nullptr;
  add_root();
  lower = fresh_table("lower");
  upper = fresh_table("upper");
  lower->AddSymbol("eps");
  upper->AddSymbol("eps");
  lower->AddSymbol("EPS");
  upper->AddSymbol("EPS");
}

void Builder::add_root() {
  auto network = newNetwork();
  network->SetStart(network->AddState());
  auto item = std::make_shared<stack_item>();
  item->network = std::move(network);
  item->parent = current;
  stack.push_back(item);
  current = item.get();
}

// Networks get no tables here (see newNetwork in the header): a network holding a share of
// a table makes the next new text copy the whole table.
Builder::NetworkPtr Builder::newNetwork() { return std::make_shared<Network>(); }

Builder::NetworkPtr Builder::newNetwork(Network* network) {
  auto copy = std::make_shared<Network>(*network);
  detach_tables(*copy);
  return copy;
}

void Builder::attach_tables(Network& network) const {
  network.SetInputSymbols(lower.get());
  network.SetOutputSymbols(upper.get());
}

void Builder::detach_tables(Network& network) {
  network.SetInputSymbols(nullptr);
  network.SetOutputSymbols(nullptr);
}

Builder::NetworkPtr Builder::simple_copy() {
  setProperties();
  return current->network;
}

void Builder::push_item(stack_item* parent, NetworkPtr network) {
  auto item = std::make_shared<stack_item>();
  item->network = std::move(network);
  item->parent = parent;
  parent->children.push_back(item);
}

void Builder::push() {
  auto network = newNetwork();
  network->SetStart(network->AddState());
  push_item(current, std::move(network));
  current = current->children.back().get();
}

stack_item* Builder::push(stack_item* group) {
  auto network = newNetwork();
  network->SetStart(network->AddState());
  push_item(group, std::move(network));
  return group->children.back().get();
}

void Builder::pop() {
  stack_item* parent = current->parent;
  if (parent == nullptr) throw_exception("To many pops.");
  parent->children.pop_back();
  current = parent->children.empty() ? parent : parent->children.back().get();
}

void Builder::open_rule() {
  current = stack.back().get();
  push();
}

void Builder::close_rule() {
  closing_concat_group();
  set_final();
}

void Builder::open_group() {
  closing_concat_group();
  set_final();
  push();
}

void Builder::separator(const std::string& type) {
  closing_concat_group();
  set_final();
  stack_item* group = current->parent;
  group->_separator_type = type;
  current = push(group);
}

void Builder::unordered_separator(const std::string& kind) {
  if (kind == "adjacent" || kind == "shortest" || kind == "longest") {
    separator("unordered:" + kind);
  }
}

bool Builder::closing_concat_group() {
  if (current == nullptr || !current->concat_group) return false;
  if (current->network->NumStates() > 1) {
    append2ParentNode();
  } else {
    pop();
  }
  return true;
}

void Builder::append2ParentNode() {
  stack_item* parent = current->parent;
  if (parent == nullptr || parent->children.size() != 1) return;
  Network& target = *parent->network;
  target.SetFinal(last_state(target), Arc::Weight::One());
  Network& tail = *current->network;
  tail.SetFinal(last_state(tail), Arc::Weight::One());
  join(*parent, *current);
  parent->repetition = std::max(parent->repetition, current->repetition);
  pop();
}

void Builder::concat() {
  stack_item* parent = current->parent;
  if (parent == nullptr || parent->children.size() < 2) return;
  auto& children = parent->children;
  stack_item& head = *children[children.size() - 2];
  fst::Concat(head.network.get(), *children.back()->network);
  head.repetition = std::max(head.repetition, children.back()->repetition);
  pop();
}

bool Builder::orit() const {
  return current != nullptr && current->parent != nullptr &&
         current->parent->_separator_type == "union";
}

bool Builder::unorderit() const {
  return current != nullptr && current->parent != nullptr &&
         tir::string::starts_with(current->parent->_separator_type, "unordered");
}

void Builder::swap() {
  stack_item* parent = current->parent;
  if (parent == nullptr || parent->children.size() != 2) return;
  std::swap(parent->children[0], parent->children[1]);
}

void Builder::set_final() { set_final(last_state(*current->network)); }

void Builder::set_final(int state) {
  current->final_free_states = std::min(current->final_free_states, state);
  current->network->SetFinal(state, Arc::Weight::One());
}

void Builder::setProperties() {
  Network& network = *current->network;
  // Stable, so that arcs with the same input label keep the order in which lookups meet them.
  std::vector<Arc> arcs;
  for (fst::StateIterator<Network> states(network); !states.Done(); states.Next()) {
    const auto state = states.Value();
    bool sorted = true;
    Label previous = 0;
    bool first = true;
    for (fst::ArcIterator<Network> it(network, state); !it.Done(); it.Next()) {
      if (!first && it.Value().ilabel < previous) {
        sorted = false;
        break;
      }
      previous = it.Value().ilabel;
      first = false;
    }
    if (sorted) continue;
    arcs.clear();
    for (fst::ArcIterator<Network> it(network, state); !it.Done(); it.Next()) {
      arcs.push_back(it.Value());
    }
    std::stable_sort(arcs.begin(), arcs.end(),
                     [](const Arc& a, const Arc& b) { return a.ilabel < b.ilabel; });
    network.DeleteArcs(state);
    for (const auto& arc : arcs) network.AddArc(state, arc);
  }
  network.SetProperties(0, fst::kAcceptor);
  network.SetProperties(fst::kILabelSorted, fst::kILabelSorted | fst::kNotILabelSorted);
  attach_tables(network);
}

void Builder::pushArc(const std::string& lower_text, const std::string& upper_text) {
  Label input;
  Label output;
  if (read_only_tables) {
    // Both labels are found before the state is added, so a refused arc leaves nothing behind.
    const auto lower_key = lower->Find(lower_text);
    if (lower_key == fst::kNoSymbol) {
      throw std::runtime_error(
          "ERROR: afst:builder::pushArc (lower) table is read only and label is not found[" +
          lower_text + "]");
    }
    const auto upper_key = upper->Find(upper_text);
    if (upper_key == fst::kNoSymbol) {
      throw std::runtime_error(
          "ERROR: afst:builder::pushArc (upper) table is read only and label is not found[" +
          upper_text + "]");
    }
    input = static_cast<Label>(lower_key);
    output = static_cast<Label>(upper_key);
  } else {
    output = add_label(*upper, upper_text);
    input = add_label(*lower, lower_text);
  }
  Network& network = *current->network;
  const int from = last_state(network);
  const int to = network.AddState();
  network.AddArc(from, Arc(input, output, Arc::Weight::One(), to));
}

void Builder::pushArc(const std::string& text) { pushArc(text, text); }

void Builder::pushUtf8Arc(const std::string& lower_text, const std::string& upper_text) {
  const Label output = add_label(*upper, upper_text);
  const Label input = add_label(*lower, lower_text);
  Network& network = *current->network;
  const int from = last_state(network);
  const int to = network.AddState();
  network.AddArc(from, Arc(input, output, Arc::Weight::One(), to));
}

void Builder::pushArcIDs(const long& lower_id, const long& upper_id) {
  // Ids are taken as raw 32-bit labels: kind-coded ids use the high bits.
  const auto input = static_cast<Label>(static_cast<std::uint32_t>(lower_id));
  const auto output = static_cast<Label>(static_cast<std::uint32_t>(upper_id));
  Network& network = *current->network;
  const int from = last_state(network);
  const int to = network.AddState();
  network.AddArc(from, Arc(input, output, Arc::Weight::One(), to));
}

void Builder::addArc(int from, int to, const std::string& lower_text,
                     const std::string& upper_text) {
  const Label output = add_label(*upper, upper_text);
  const Label input = add_label(*lower, lower_text);
  current->network->AddArc(from, Arc(input, output, Arc::Weight::One(), to));
}

void Builder::addEpsilon() {
  add_label(*lower, "eps");
  add_label(*upper, "eps");
}

void Builder::push_lable(const std::string& text) {
  add_label(*lower, text);
  add_label(*upper, text);
}

void Builder::push_lower_lable(const std::string& text) { add_label(*lower, text); }

void Builder::push_upper_lable(const std::string& text) { add_label(*upper, text); }

void Builder::invert() { std::swap(lower, upper); }

void Builder::set_lower_table(std::shared_ptr<fst::SymbolTable> table) { lower = std::move(table); }

void Builder::set_upper_table(std::shared_ptr<fst::SymbolTable> table) { upper = std::move(table); }

void Builder::set_read_only_tables(bool read_only) { read_only_tables = read_only; }

std::vector<std::pair<int, int>> merge_tables(fst::SymbolTable* target,
                                              const fst::SymbolTable* source) {
  std::vector<std::pair<int, int>> pairs;
  if (source == nullptr) return pairs;
  for (int key = 0;; ++key) {
    const std::string text = source->Find(key);
    if (text.empty()) break;
    pairs.emplace_back(key, add_label(*target, text));
  }
  return pairs;
}

void print_symbol_table(const std::string& title, const fst::SymbolTable* table) {
  std::cout << title << std::endl;
  const auto count = static_cast<long>(table->NumSymbols());
  for (long i = 0; i < count; ++i) {
    const auto key = table->GetNthKey(i);
    std::cout << i << ":" << key << "=" << table->Find(key) << std::endl;
  }
}

void Builder::print_lower(std::string title) { print_symbol_table(title, lower.get()); }

void Builder::print_upper(std::string title) { print_symbol_table(title, upper.get()); }

void Builder::print_stack(std::string) {}

void Builder::print_stack_item(int depth, std::shared_ptr<stack_item> item) {
  for (int i = 0; i < depth; ++i) std::cout << "  ";
  std::cout << std::hex << static_cast<const void*>(item.get()) << std::dec
            << "_separator_type:" << item->_separator_type
            << " group_size:" << item->children.size() << std::endl;
  for (const auto& child : item->children) print_stack_item(depth + 1, child);
}

void Builder::throw_exception(const std::string& message) const {
  throw std::runtime_error("AFST Builder fatal error:" + message);
}

}  // namespace tir::afst

// Builder: operations on whole networks, groups of two networks, and network input and output.
#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/connect.h>
#include <fst/determinize.h>
#include <fst/difference.h>
#include <fst/intersect.h>
#include <fst/minimize.h>
#include <fst/relabel.h>
#include <fst/replace.h>
#include <fst/reverse.h>
#include <fst/rmepsilon.h>

#include "core-afst/builder.h"
#include "core-afst/network_reader.h"

namespace tir::afst {

namespace {

using Arc = fst::StdArc;
using Network = fst::VectorFst<Arc>;

constexpr float kDelta = 1.0F / 1024.0F;

fst::DeterminizeOptions<Arc> determinize_options(Arc::Label subsequential_label) {
  return fst::DeterminizeOptions<Arc>(kDelta, Arc::Weight::Zero(), fst::kNoStateId,
                                      subsequential_label);
}

void remove_epsilon(Network* network) {
  fst::RmEpsilon(network, true, Arc::Weight::Zero(), fst::kNoStateId, kDelta);
}

fst::CacheOptions cache_options() { return fst::CacheOptions(FLAGS_fst_default_cache_gc, 0); }

std::string key_text(const fst::SymbolTable& table, Arc::Label key) {
  const std::string text = table.Find(key);
  return text.empty() ? "<" + std::to_string(key) + ">" : text;
}

// The distinct labels of one side of a network, ascending, epsilon left out.
std::vector<Arc::Label> side_labels(const Network& network, bool output) {
  std::vector<Arc::Label> labels;
  for (fst::StateIterator<Network> states(network); !states.Done(); states.Next()) {
    for (fst::ArcIterator<Network> it(network, states.Value()); !it.Done(); it.Next()) {
      const auto label = output ? it.Value().olabel : it.Value().ilabel;
      if (label != 0) labels.push_back(label);
    }
  }
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

// An operation that renumbers the states of an item's network in place leaves nothing known of
// which of them are final.
void renumbered(stack_item& item) { item.final_free_network.reset(); }

}  // namespace

void Builder::determinize() {
  auto result = newNetwork();
  fst::Determinize(*current->network, result.get(), determinize_options(1));
  current->network = std::move(result);
}

void Builder::minimize() {
  fst::Minimize(current->network.get(), static_cast<Network*>(nullptr), kDelta);
  renumbered(*current);
}

void Builder::removeEpsilon() {
  remove_epsilon(current->network.get());
  renumbered(*current);
}

void Builder::reverse() {
  auto result = newNetwork();
  fst::Reverse(*current->network, result.get());
  current->network = std::move(result);
}

Builder::Network* Builder::build(bool full) {
  setProperties();
  determinize();
  if (full) {
    setProperties();
    minimize();
    setProperties();
    removeEpsilon();
  }
  setProperties();
  return current->network.get();
}

bool Builder::two_network_group(const char* operation) const {
  if (current != nullptr && current->parent != nullptr && current->parent->children.size() == 2) {
    return true;
  }
  std::cout << "Warning : FstBuilderCommands : " << operation
            << " : Only works on a group of 2 networks." << std::flush;
  return false;
}

// The two-network operations below match the arcs of the first network's output side against
// the second's input side; OpenFst needs them sorted that way and fails otherwise. A failure
// inside OpenFst's delayed networks leaves their half-made parts behind, so whatever it would
// refuse is refused here first: the operands are sorted, their arcs checked, and they enter
// without symbol tables (OpenFst would compare whole tables; the texts are checked below).

void Builder::check_two_networks(const char* operation, bool acceptors) const {
  const stack_item* group = current->parent;
  const Network& first = *group->children[0]->network;
  const Network& second = *group->children[1]->network;
  auto refuse = [operation](const std::string& message) {
    throw std::runtime_error(std::string("ERROR: ") + operation + ": " + message);
  };
  if (acceptors) {
    const char* names[] = {"first", "second"};
    const Network* networks[] = {&first, &second};
    for (int n = 0; n < 2; ++n) {
      for (fst::StateIterator<Network> states(*networks[n]); !states.Done(); states.Next()) {
        for (fst::ArcIterator<Network> it(*networks[n], states.Value()); !it.Done(); it.Next()) {
          const Arc& arc = it.Value();
          // Keys alone would not do: one key may stand for two texts in the two tables.
          if (arc.ilabel == arc.olabel &&
              (arc.ilabel == 0 || lower->Find(arc.ilabel) == upper->Find(arc.olabel))) {
            continue;
          }
          refuse(std::string("the ") + names[n] + " network is not an acceptor: an arc reads [" +
                 key_text(*lower, arc.ilabel) + "] (key " + std::to_string(arc.ilabel) +
                 ") and writes [" + key_text(*upper, arc.olabel) + "] (key " +
                 std::to_string(arc.olabel) + ")");
        }
      }
    }
  }
  // The first network's output keys are keys of "upper", the second's input keys keys of
  // "lower". A key used on both sides must mean one text, and a text used on both sides must
  // have one key; otherwise arcs would meet that should not, or miss each other.
  const auto outputs = side_labels(first, true);
  const auto inputs = side_labels(second, false);
  std::map<std::string, Arc::Label> output_keys;
  for (const auto key : outputs) {
    const std::string text = upper->Find(key);
    if (!text.empty()) output_keys.emplace(text, key);
  }
  for (const auto key : inputs) {
    const std::string text = lower->Find(key);
    if (std::binary_search(outputs.begin(), outputs.end(), key)) {
      const std::string output_text = upper->Find(key);
      if (output_text != text) {
        refuse("the key " + std::to_string(key) + " is [" + key_text(*upper, key) +
               "] in the upper table and [" + key_text(*lower, key) +
               "] in the lower table; both tables must number these texts alike");
      }
    }
    if (text.empty()) continue;
    const auto found = output_keys.find(text);
    if (found != output_keys.end() && found->second != key) {
      refuse("the text [" + text + "] has the key " + std::to_string(found->second) +
             " in the upper table and " + std::to_string(key) +
             " in the lower table; both tables must number these texts alike");
    }
  }
}

// intersect and compose read the two members in step, the first by its output labels and the
// second by its input labels; the delayed `Pairing` network is expanded into the new member.
template <class Pairing>
void Builder::pair_members(const char* operation, bool acceptors, bool without_epsilons) {
  if (!two_network_group(operation)) return;
  check_two_networks(operation, acceptors);
  stack_item* group = current->parent;
  Network& first = *group->children[0]->network;
  Network& second = *group->children[1]->network;
  detach_tables(first);
  detach_tables(second);
  if (without_epsilons) {
    remove_epsilon(&first);
    remove_epsilon(&second);
    renumbered(*group->children[0]);
    renumbered(*group->children[1]);
  }
  fst::ArcSort(&first, fst::OLabelCompare<Arc>());
  fst::ArcSort(&second, fst::ILabelCompare<Arc>());
  stack_item* result = push(group);
  *result->network = Pairing(first, second, cache_options());
  fst::Connect(result->network.get());
  result->repetition = std::max(group->children[0]->repetition, group->children[1]->repetition);
}

void Builder::intersect() { pair_members<fst::IntersectFst<Arc>>("intersect", true, false); }

void Builder::compose() { pair_members<fst::ComposeFst<Arc>>("compose", false, true); }

void Builder::difference() {
  if (!two_network_group("difference")) return;
  check_two_networks("difference", true);
  stack_item* group = current->parent;
  Network& first = *group->children[0]->network;
  Network& second = *group->children[1]->network;
  detach_tables(first);
  detach_tables(second);
  remove_epsilon(&first);
  remove_epsilon(&second);
  renumbered(*group->children[0]);
  renumbered(*group->children[1]);
  auto subtrahend = newNetwork();
  fst::Determinize(second, subtrahend.get(), determinize_options(0));
  fst::ArcSort(subtrahend.get(), fst::ILabelCompare<Arc>());
  push();
  *current->network = fst::DifferenceFst<Arc>(first, *subtrahend, cache_options());
  fst::Connect(current->network.get());
  current->repetition = std::max(group->children[0]->repetition, group->children[1]->repetition);
}

void Builder::replace(const std::string& name) {
  if (!two_network_group("replace")) return;
  stack_item* group = current->parent;
  Network& first = *group->children[0]->network;
  Network& second = *group->children[1]->network;
  detach_tables(first);
  detach_tables(second);
  remove_epsilon(&first);
  remove_epsilon(&second);
  renumbered(*group->children[0]);
  renumbered(*group->children[1]);
  current = push(group);
  const auto label = static_cast<Arc::Label>(lower->Find(name));
  const Network root_copy(first);
  const Network inserted_copy(second);
  std::vector<std::pair<Arc::Label, const fst::Fst<Arc>*>> networks;
  networks.emplace_back(1, &root_copy);
  networks.emplace_back(label, &inserted_copy);
  fst::Replace(networks, current->network.get(), 1, true);
}

void Builder::relabel_into_tables(Network& network) {
  if (network.InputSymbols() == nullptr && network.OutputSymbols() == nullptr) return;
  const auto output_pairs = merge_tables(upper.get(), network.OutputSymbols());
  const auto input_pairs = merge_tables(lower.get(), network.InputSymbols());
  fst::Relabel(&network, input_pairs, output_pairs);
  // Its labels are now keys of this Builder's tables; the old tables would only mislead.
  detach_tables(network);
}

void Builder::push_network(NetworkPtr network) {
  relabel_into_tables(*network);
  stack_item* root = stack.front().get();
  push_item(root, std::move(network));
  current = root->children.back().get();
}

void Builder::push_network_inplace(NetworkPtr network) {
  relabel_into_tables(*network);
  push_item(current, std::move(network));
}

bool Builder::read_fst(std::string name) {
  NetworkPtr network = read_network_file(name);
  if (!network) return false;
  push_network(std::move(network));
  return true;
}

bool Builder::read(const std::string& name) {
  if (!read_fst(name)) throw std::runtime_error("Could not read from stream. [" + name + "]");
  return true;
}

bool Builder::write(std::string name) {
  Network& network = *current->network;
  if (network.InputSymbols() == nullptr) network.SetInputSymbols(lower.get());
  if (network.OutputSymbols() == nullptr) network.SetOutputSymbols(upper.get());
  return network.Write(name);
}

bool Builder::save(const std::string& name) {
  if (!write(name)) throw std::runtime_error("Could not save the " + name + ".");
  return true;
}

bool Builder::raw_save(const std::string& name) { return save(name); }

bool Builder::write(std::ostream& stream, const fst::FstWriteOptions& options) {
  Network& network = *current->network;
  if (network.InputSymbols() == nullptr) network.SetInputSymbols(lower.get());
  if (network.OutputSymbols() == nullptr) network.SetOutputSymbols(upper.get());
  return network.Write(stream, options);
}

void Builder::write(std::ostream& stream) {
  build(true);
  const fst::FstWriteOptions options("stream", true, true, true, FLAGS_fst_align);
  if (!write(stream, options)) throw std::runtime_error("Could not save to stream.");
}

}  // namespace tir::afst

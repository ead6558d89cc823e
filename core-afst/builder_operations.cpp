// Builder: operations on whole networks, groups of two networks, and network input and output.
#include <iostream>
#include <stdexcept>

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

}  // namespace

void Builder::determinize() {
  auto result = newNetwork();
  fst::Determinize(*current->network, result.get(), determinize_options(1));
  current->network = std::move(result);
}

void Builder::minimize() {
  fst::Minimize(current->network.get(), static_cast<Network*>(nullptr), kDelta);
}

void Builder::removeEpsilon() { remove_epsilon(current->network.get()); }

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
// the second's input side; OpenFst needs them sorted that way and fails otherwise.

void Builder::intersect() {
  if (!two_network_group("intersect")) return;
  stack_item* group = current->parent;
  Network& first = *group->children[0]->network;
  Network& second = *group->children[1]->network;
  fst::ArcSort(&first, fst::OLabelCompare<Arc>());
  fst::ArcSort(&second, fst::ILabelCompare<Arc>());
  stack_item* result = push(group);
  *result->network = fst::IntersectFst<Arc>(first, second, cache_options());
  fst::Connect(result->network.get());
}

void Builder::compose() {
  if (!two_network_group("compose")) return;
  stack_item* group = current->parent;
  Network& first = *group->children[0]->network;
  Network& second = *group->children[1]->network;
  remove_epsilon(&first);
  remove_epsilon(&second);
  fst::ArcSort(&first, fst::OLabelCompare<Arc>());
  fst::ArcSort(&second, fst::ILabelCompare<Arc>());
  stack_item* result = push(group);
  *result->network = fst::ComposeFst<Arc>(first, second, cache_options());
  fst::Connect(result->network.get());
}

void Builder::difference() {
  if (!two_network_group("difference")) return;
  stack_item* group = current->parent;
  Network& first = *group->children[0]->network;
  Network& second = *group->children[1]->network;
  remove_epsilon(&first);
  remove_epsilon(&second);
  auto subtrahend = newNetwork();
  fst::Determinize(second, subtrahend.get(), determinize_options(0));
  fst::ArcSort(subtrahend.get(), fst::ILabelCompare<Arc>());
  push();
  *current->network = fst::DifferenceFst<Arc>(first, *subtrahend, cache_options());
  fst::Connect(current->network.get());
}

void Builder::replace(const std::string& name) {
  if (!two_network_group("replace")) return;
  stack_item* group = current->parent;
  Network& first = *group->children[0]->network;
  Network& second = *group->children[1]->network;
  remove_epsilon(&first);
  remove_epsilon(&second);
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
  const auto output_pairs = merge_tables(upper.get(), network.OutputSymbols());
  const auto input_pairs = merge_tables(lower.get(), network.InputSymbols());
  fst::Relabel(&network, input_pairs, output_pairs);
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

bool Builder::write(std::string name) { return current->network->Write(name); }

bool Builder::save(const std::string& name) {
  if (!write(name)) throw std::runtime_error("Could not save the " + name + ".");
  return true;
}

bool Builder::raw_save(const std::string& name) { return save(name); }

bool Builder::write(std::ostream& stream, const fst::FstWriteOptions& options) {
  return current->network->Write(stream, options);
}

void Builder::write(std::ostream& stream) {
  build(true);
  const fst::FstWriteOptions options("stream", true, true, true, FLAGS_fst_align);
  if (!write(stream, options)) throw std::runtime_error("Could not save to stream.");
}

}  // namespace tir::afst

/*
 * Text descriptions become transducers through the Builder, either arc by arc or as a trie of
 * spellings. Both routes open a rule, add states and arcs to its network, and end in finish(),
 * which attaches the symbol tables.
 */
#include "tests/support/compound_networks.h"

#include <map>
#include <sstream>
#include <stdexcept>

#include "core-afst/builder.h"
#include "foundation/utf8.h"

namespace tir::testing {

namespace {

using Network = fst::StdVectorFst;

void ensure_state(Network& network, int state) {
  while (network.NumStates() <= state) network.AddState();
}

// Called after the last arc, so that the attached tables cover the labels of the whole network.
std::shared_ptr<Network> finish(tir::afst::Builder& builder) {
  auto network = builder.current->network;
  network->SetInputSymbols(builder.lower.get());
  network->SetOutputSymbols(builder.upper.get());
  return network;
}

}  // namespace

std::shared_ptr<fst::StdVectorFst> network_from_arcs(const std::string& lines) {
  tir::afst::Builder builder;
  builder.open_rule();
  Network& network = *builder.current->network;
  std::istringstream input(lines);
  std::string line;
  while (std::getline(input, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string field; fields >> field;) parts.push_back(field);
    if (parts.empty()) continue;
    // A "final" line with more fields falls through to the arc case, where std::stoi rejects the
    // word with std::invalid_argument.
    if (parts[0] == "final" && parts.size() == 2) {
      const int state = std::stoi(parts[1]);
      ensure_state(network, state);
      builder.set_final(state);
      continue;
    }
    if (parts.size() != 3 && parts.size() != 4) {
      throw std::invalid_argument("bad arc line [" + line + "]");
    }
    const int from = std::stoi(parts[0]);
    const int to = std::stoi(parts[1]);
    ensure_state(network, std::max(from, to));
    builder.addArc(from, to, parts[2], parts.size() == 4 ? parts[3] : parts[2]);
  }
  return finish(builder);
}

std::shared_ptr<fst::StdVectorFst> section_network(const Entries& entries) {
  tir::afst::Builder builder;
  builder.open_rule();
  Network& network = *builder.current->network;
  // Maps a state and a label to the state already reached by them, which is how prefixes are
  // shared. The entries "ab" and "ac" add five states to the start: one each for a, b and c, and
  // two final ones.
  std::map<std::pair<int, std::string>, int> children;
  for (const auto& [spelling, output] : entries) {
    int state = network.Start();
    const char* position = spelling.data();
    const char* const end = position + spelling.size();
    while (position != end) {
      const char* start = position;
      tir::string::unicode::next(position, end);
      const std::string label(start, position);
      const auto key = std::make_pair(state, label);
      const auto found = children.find(key);
      if (found != children.end()) {
        state = found->second;
        continue;
      }
      const int target = network.AddState();
      builder.addArc(state, target, label, "eps");
      children.emplace(key, target);
      state = target;
    }
    // Entries with the same spelling each get their own arc and final state here, so none of their
    // outputs is lost. An empty spelling puts this arc on the start state.
    const int final_state = network.AddState();
    builder.addArc(state, final_state, "eps", output);
    builder.set_final(final_state);
  }
  return finish(builder);
}

}  // namespace tir::testing

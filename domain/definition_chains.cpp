/*
 * Measures nesting by turning definitions into a directed graph of names, merging names that reach
 * each other into one component, and finding the path through the components that holds the most
 * names. definition_actions extracts the names, deepest_definition_chain builds the graph and
 * measures it, and definition_depth_error compares the depth with the bound and words the report.
 * Names are handled as indexes, and the graph points at the keys of the index map, so that map
 * must outlive it.
 */
#include "domain/definition_chains.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <unordered_map>

namespace tir::compiler {

namespace {

// Stands for "not visited", "no component" and "no next component"; as the largest size it cannot
// be a real index.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
// A report names this many names from the start of a longer chain, then its last one.
constexpr std::size_t shown_names = 4;

// The two vectors grow together: entry i of each belongs to the same name.
struct Graph {
  std::vector<const std::string*> names;
  std::vector<std::vector<std::size_t>> successors;

  std::size_t node(const std::string& name, std::unordered_map<std::string, std::size_t>& index) {
    // The next free index is offered; for a name already present the map keeps the old one, and
    // that is returned.
    const auto [found, added] = index.emplace(name, names.size());
    if (added) {
      // Pointers to the keys of an unordered_map stay valid when it rehashes, so later insertions
      // do not break them.
      names.push_back(&found->first);
      successors.emplace_back();
    }
    return found->second;
  }
};

Graph make_graph(const DefinitionActions& actions,
                 std::unordered_map<std::string, std::size_t>& index) {
  Graph graph;
  // Defined names get their nodes first, in map order, so `index.at` below cannot fail. For A
  // adding B and C, with B defined too, A is 0, B is 1 and C, met only as an action, is 2.
  for (const auto& entry : actions) graph.node(entry.first, index);
  for (const auto& [name, added] : actions) {
    const std::size_t from = index.at(name);
    for (const std::string& action : added) {
      if (adds_no_concept(action)) continue;
      // This may add a node and move `successors`, so it has to finish before `successors[from]`
      // is taken.
      const std::size_t to = graph.node(action, index);
      graph.successors[from].push_back(to);
    }
  }
  return graph;
}

// The strongly connected components, each one after every component it reaches (Tarjan's
// algorithm with an explicit stack of frames).
std::vector<std::vector<std::size_t>> components_of(const Graph& graph) {
  // `order` holds the visiting number, `low` the smallest number known to be reachable within the
  // open nodes, and `open` the nodes not yet given a component. If A adds B, and B adds A and C, C
  // closes first and then A and B close together.
  const std::size_t count = graph.names.size();
  std::vector<std::size_t> order(count, none);
  std::vector<std::size_t> low(count, 0);
  std::vector<bool> on_stack(count, false);
  std::vector<std::size_t> open;
  struct Frame {
    std::size_t node;
    std::size_t next;
  };
  std::vector<Frame> frames;
  std::vector<std::vector<std::size_t>> components;
  std::size_t counter = 0;
  const auto visit = [&](std::size_t node) {
    order[node] = low[node] = counter++;
    open.push_back(node);
    on_stack[node] = true;
    frames.push_back({node, 0});
  };
  for (std::size_t root = 0; root < count; ++root) {
    if (order[root] != none) continue;
    visit(root);
    while (!frames.empty()) {
      // Copied out, because a visit below can grow `frames` and move its elements.
      const std::size_t node = frames.back().node;
      const std::vector<std::size_t>& successors = graph.successors[node];
      if (frames.back().next < successors.size()) {
        // The position advances before the visit, so the frame resumes at its following successor.
        const std::size_t to = successors[frames.back().next++];
        if (order[to] == none) {
          visit(to);
        } else if (on_stack[to]) {
          low[node] = std::min(low[node], order[to]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) {
        std::size_t& caller = low[frames.back().node];
        caller = std::min(caller, low[node]);
      }
      // Only the node visited first in its component passes here; the others wait on `open` until
      // it collects them.
      if (low[node] != order[node]) continue;
      std::vector<std::size_t>& component = components.emplace_back();
      std::size_t member = none;
      do {
        member = open.back();
        open.pop_back();
        on_stack[member] = false;
        component.push_back(member);
      } while (member != node);
      // Sorting by index makes the order of names in a circle independent of the walk.
      std::sort(component.begin(), component.end());
    }
  }
  return components;
}

// The calls among the values of a definition's pairs.
struct CallNames : boost::static_visitor<void> {
  std::vector<std::string>* names;

  void operator()(const std::string&) const {}
  void operator()(const ast::node::AssignCaptureGroup& call) const { names->push_back(call.uri()); }
  void operator()(const std::vector<ast::node::AssignCaptureGroup>& calls) const {
    for (const auto& call : calls) names->push_back(call.uri());
  }
  void operator()(const ast::node::PairList&) const {}
};

}  // namespace

DefinitionActions definition_actions(const AttributeCollectionMap& definitions) {
  DefinitionActions actions;
  for (const auto& [name, pairs] : definitions) {
    // Creates the entry even when no pair holds a call, so a definition without actions still
    // counts as one level.
    std::vector<std::string>& names = actions[name];
    for (const auto& pair : pairs) boost::apply_visitor(CallNames{{}, &names}, pair.second);
  }
  return actions;
}

bool adds_no_concept(const std::string& action) {
  return action == "vex::push_att" || action == "vex::inherit";
}

DefinitionChain deepest_definition_chain(const DefinitionActions& actions) {
  std::unordered_map<std::string, std::size_t> index;
  const Graph graph = make_graph(actions, index);
  const std::vector<std::vector<std::size_t>> components = components_of(graph);
  std::vector<std::size_t> component_of(graph.names.size(), none);
  for (std::size_t c = 0; c < components.size(); ++c) {
    for (const std::size_t member : components[c]) component_of[member] = c;
  }

  // Every component comes after the ones it reaches, so their depths are known when it comes.
  std::vector<std::size_t> depth(components.size(), 0);
  std::vector<std::size_t> next(components.size(), none);
  std::size_t deepest = none;
  for (std::size_t c = 0; c < components.size(); ++c) {
    std::size_t below = 0;
    for (const std::size_t member : components[c]) {
      for (const std::size_t to : graph.successors[member]) {
        const std::size_t target = component_of[to];
        // Links inside the component are skipped, since its size already counts them. If A adds B
        // and C, and B adds C, the depths are C 1, B 2 and A 3, and the chain from A goes through
        // B.
        if (target != c && depth[target] > below) {
          below = depth[target];
          next[c] = target;
        }
      }
    }
    depth[c] = components[c].size() + below;
    if (deepest == none || depth[c] > depth[deepest]) deepest = c;
  }

  DefinitionChain chain;
  if (deepest == none) return chain;
  chain.depth = depth[deepest];
  // Each component contributes all its names, so the number of names equals `depth`.
  for (std::size_t c = deepest; c != none; c = next[c]) {
    for (const std::size_t member : components[c]) chain.names.push_back(*graph.names[member]);
  }
  return chain;
}

std::optional<std::string> definition_depth_error(const DefinitionActions& actions) {
  const DefinitionChain chain = deepest_definition_chain(actions);
  // A depth of exactly the bound passes; one more is refused.
  if (chain.depth <= max_definition_depth) return std::nullopt;
  std::ostringstream message;
  message << "concept definitions nest " << chain.depth << " deep, more than the "
          << max_definition_depth << " allowed: ";
  const std::vector<std::string>& names = chain.names;
  // Five names are written in full, since four and the last already cover them; with six, only the
  // fifth is replaced by dots.
  const bool shortened = names.size() > shown_names + 1;
  const std::size_t shown = shortened ? shown_names : names.size();
  for (std::size_t at = 0; at < shown; ++at) message << (at == 0 ? "" : " -> ") << names[at];
  if (shortened) message << " -> ... -> " << names.back();
  return message.str();
}

}  // namespace tir::compiler

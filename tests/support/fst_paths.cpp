/*
 * Lists the accepted paths of a network by a bounded depth-first walk and returns them as sets of
 * label pairs or text pairs. The public functions differ in how they test a state for being final
 * and how they turn labels into text; walk and PathWalk do the searching for them all. A bound
 * that cuts the walk short clears the complete flag, which fully_enumerated reports, while the
 * accepted_ functions return what was found until then. Because the results are sets, paths with
 * equal labels or texts fall together.
 */
#include "tests/support/fst_paths.h"

#include <cstdint>
#include <cstdio>
#include <functional>

#include "core-afst/afst.h"

namespace tir::testing {

namespace {

using StateId = fst::StdArc::StateId;
using Label = fst::StdArc::Label;

// State of one walk. While a state is being expanded, input and output hold the labels of the arcs
// leading to it, so they are one shorter than the stack of open states. The network and options
// are held by reference and must outlive the walk.
struct PathWalk {
  const fst::StdVectorFst& network;
  const PathOptions& options;
  std::function<bool(StateId)> is_final;

  std::vector<std::pair<Labels, Labels>> found;
  Labels input;
  Labels output;
  std::size_t steps = 0;
  bool complete = true;

  // Depth first with a stack of its own, so that a long path (a lexicon entry of many thousand
  // labels) cannot exhaust the thread's stack. Stops at the first bound that ends the walk.
  void visit(StateId start) {
    struct Open {
      StateId state;
      std::size_t next_arc;
    };
    std::vector<Open> path;
    // A final start state accepts the empty path, which is recorded before any arc is followed.
    if (!arrive(start)) return;
    path.push_back({start, 0});
    while (!path.empty()) {
      Open& top = path.back();
      fst::ArcIterator<fst::StdVectorFst> arcs(network, top.state);
      arcs.Seek(top.next_arc);
      // A state is left when its arcs are used up or the path has reached max_length. Only arcs
      // still unread in the second case mean that something was missed; the path ending here was
      // recorded on arrival.
      if (arcs.Done() || input.size() >= options.max_length) {
        if (!arcs.Done()) complete = false;
        path.pop_back();
        // The start state was entered by no arc, so there is no label to take back when it is
        // popped.
        if (!path.empty()) {
          input.pop_back();
          output.pop_back();
        }
        continue;
      }
      // With max_steps 2, two arcs are followed and the attempt at a third ends the whole walk,
      // not just this branch.
      if (++steps > options.max_steps) {
        complete = false;
        return;
      }
      const auto& arc = arcs.Value();
      // Advance before the push below: push_back may move the stack's elements, after which top no
      // longer refers to a valid one.
      ++top.next_arc;
      input.push_back(arc.ilabel);
      output.push_back(arc.olabel);
      if (!arrive(arc.nextstate)) return;
      path.push_back({arc.nextstate, 0});
    }
  }

  // Records the path so far when `state` ends one; false when that breaks the path bound.
  bool arrive(StateId state) {
    if (!is_final(state)) return true;
    // Tested before recording, so a network with exactly max_paths accepted paths still counts as
    // complete; only one more path breaks the bound. Paths are counted here, not distinct pairs.
    if (found.size() >= options.max_paths) {
      complete = false;
      return false;
    }
    found.emplace_back(input, output);
    return true;
  }
};

PathWalk walk(const fst::StdVectorFst& network, const PathOptions& options,
          std::function<bool(StateId)> is_final) {
  PathWalk w{network, options, std::move(is_final), {}, {}, {}, 0, true};
  // A network without a start state accepts nothing, and its walk is complete with no paths found.
  if (network.Start() != fst::kNoStateId) w.visit(network.Start());
  return w;
}

bool final_in_network(const fst::StdVectorFst& network, StateId state) {
  // Zero is the semiring's infinite weight, which OpenFst gives to states that are not final.
  return network.Final(state) != fst::TropicalWeight::Zero();
}

template <typename TextOf>
std::string join(const Labels& labels, const PathOptions& options, TextOf text_of) {
  std::string joined;
  bool first = true;
  for (Label label : labels) {
    std::string text = text_of(label);
    // Epsilons are dropped before the raw form is filled in. When they are kept, a label 0 without
    // a text comes out as <0x0>.
    if (!options.keep_epsilons && (label == 0 || text == "eps" || text == "EPS")) continue;
    if (text.empty()) text = raw_label_text(label);
    if (!first) joined += options.separator;
    joined += text;
    first = false;
  }
  return joined;
}

template <typename InputText, typename OutputText>
TextPairs texts_of(const std::vector<std::pair<Labels, Labels>>& paths, const PathOptions& options,
                   InputText input_text, OutputText output_text) {
  TextPairs pairs;
  for (const auto& path : paths) {
    pairs.emplace(join(path.first, options, input_text), join(path.second, options, output_text));
  }
  return pairs;
}

std::string table_text(const fst::SymbolTable* table, Label label) {
  // A negative label, such as 0x80000000 read as a signed number, gets an empty text here, and
  // join then writes its raw form.
  if (table == nullptr || label < 0) return std::string();
  return table->Find(label);
}

std::string vector_text(const std::vector<std::string>& texts, Label label) {
  // The sign is tested before the cast, which would turn a negative label into a huge index.
  if (label < 0 || static_cast<std::size_t>(label) >= texts.size()) return std::string();
  return texts[static_cast<std::size_t>(label)];
}

}  // namespace

std::string raw_label_text(Label label) {
  char text[16];
  // The unsigned form keeps the bit pattern, so -1 becomes <0xffffffff>. That is 12 characters and
  // the terminator, within the 16 of the buffer.
  std::snprintf(text, sizeof text, "<0x%x>",
                static_cast<unsigned>(static_cast<std::uint32_t>(label)));
  return text;
}

LabelPairs accepted_labels(const fst::StdVectorFst& network, const PathOptions& options) {
  const PathWalk w = walk(network, options, [&](StateId s) { return final_in_network(network, s); });
  LabelPairs pairs;
  for (const auto& path : w.found) {
    Labels input;
    Labels output;
    for (Label label : path.first) {
      // Only the number 0 is dropped here, from each side separately: 5 0 7 becomes 5 7, so the
      // two sides of a pair may differ in length.
      if (options.keep_epsilons || label != 0) input.push_back(label);
    }
    for (Label label : path.second) {
      if (options.keep_epsilons || label != 0) output.push_back(label);
    }
    pairs.emplace(std::move(input), std::move(output));
  }
  return pairs;
}

TextPairs accepted_texts(const fst::StdVectorFst& network, const PathOptions& options) {
  const PathWalk w = walk(network, options, [&](StateId s) { return final_in_network(network, s); });
  return texts_of(
      w.found, options, [&](Label l) { return table_text(network.InputSymbols(), l); },
      [&](Label l) { return table_text(network.OutputSymbols(), l); });
}

TextPairs accepted_texts(const tir::afst::AFst& network, const PathOptions& options) {
  const PathWalk w = walk(*network.network, options, [&](StateId s) {
    // A state beyond the end of final_states counts as not final.
    return s >= 0 && static_cast<std::size_t>(s) < network.final_states.size() &&
           network.final_states[static_cast<std::size_t>(s)];
  });
  return texts_of(
      w.found, options, [&](Label l) { return vector_text(network.input_texts, l); },
      [&](Label l) { return vector_text(network.output_texts, l); });
}

bool fully_enumerated(const fst::StdVectorFst& network, const PathOptions& options) {
  // A cycle reachable from the start gives false even if it leads to no final state, since the
  // walk through it must run into a bound.
  return walk(network, options, [&](StateId s) { return final_in_network(network, s); }).complete;
}

}  // namespace tir::testing

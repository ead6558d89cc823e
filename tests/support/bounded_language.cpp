/*
 * A depth-first walk with backtracking lists the texts of a network's accepted paths, even when
 * the network has cycles. Arcs with and without input text are counted against separate limits,
 * and these limits are what ends the walk on a cycle. One Walk holds the current path and the
 * pairs found so far, and serves a single call.
 */
#include "tests/support/bounded_language.h"

#include <vector>

namespace tir::testing {

namespace {

using Label = fst::StdArc::Label;
using StateId = fst::StdArc::StateId;

// Label texts as accepted_texts writes them; empty for labels that are dropped.
std::string text_of(const fst::SymbolTable* table, Label label) {
  // Label 0 is epsilon in OpenFst whatever the table calls it; a symbol spelled "eps" or "EPS"
  // under another number is dropped as well.
  if (label == 0) return std::string();
  std::string text;
  if (table != nullptr && label > 0) text = table->Find(label);
  if (text == "eps" || text == "EPS") return std::string();
  return text.empty() ? raw_label_text(label) : text;
}

struct Walk {
  const fst::StdVectorFst& network;
  std::size_t max_symbols;
  std::size_t max_silent;  // arcs without input symbol on one path
  const std::string& separator;
  TextPairs found;
  // `output` gets one piece per arc, even an empty one, while `input` gets pieces only from arcs
  // with input text. On any path output.size() equals input.size() + silent, which lets
  // backtracking undo exactly one arc.
  std::vector<std::string> input;
  std::vector<std::string> output;
  std::size_t silent = 0;

  static std::string join(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string joined;
    for (const auto& piece : pieces) {
      if (piece.empty()) continue;
      if (!joined.empty()) joined += separator;
      joined += piece;
    }
    return joined;
  }

  // Depth-first over an explicit stack: paths of tens of thousands of arcs (long fixed counts)
  // must not exhaust the call stack.
  void visit(StateId start) {
    struct Frame {
      StateId state;
      std::size_t next_arc;
      bool silent;  // the arc that entered this state had no input symbol
    };
    std::vector<Frame> stack;
    const auto enter = [&](StateId state, bool entered_silent) {
      if (network.Final(state) != fst::TropicalWeight::Zero()) {
        found.emplace(join(input, separator), join(output, separator));
      }
      stack.push_back({state, 0, entered_silent});
    };
    enter(start, false);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      fst::ArcIterator<fst::StdVectorFst> arcs(network, frame.state);
      arcs.Seek(frame.next_arc);
      bool descended = false;
      for (; !arcs.Done(); arcs.Next()) {
        const auto& arc = arcs.Value();
        std::string in = text_of(network.InputSymbols(), arc.ilabel);
        const bool is_silent = in.empty();
        if (is_silent ? silent >= max_silent : input.size() >= max_symbols) continue;
        if (is_silent) {
          ++silent;
        } else {
          input.push_back(std::move(in));
        }
        output.push_back(text_of(network.OutputSymbols(), arc.olabel));
        // Saved before enter, whose push_back may move the stack's storage and leave `frame`
        // dangling.
        frame.next_arc = arcs.Position() + 1;
        enter(arc.nextstate, is_silent);
        descended = true;
        break;
      }
      if (descended) continue;
      const bool entered_silent = frame.silent;
      stack.pop_back();
      // The start state was entered by no arc, so there is nothing to undo for it.
      if (stack.empty()) break;
      output.pop_back();
      if (entered_silent) {
        --silent;
      } else {
        input.pop_back();
      }
    }
  }
};

}  // namespace

TextPairs accepted_texts_up_to(const fst::StdVectorFst& network, std::size_t max_symbols,
                               const std::string& separator) {
  // With max_symbols 3 a path may have 3 arcs with input text and 10 without.
  Walk walk{network, max_symbols, 2 * max_symbols + 4, separator, {}, {}, {}, 0};
  if (network.Start() != fst::kNoStateId) walk.visit(network.Start());
  return walk.found;
}

}  // namespace tir::testing

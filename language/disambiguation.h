// Scores the readings of ambiguous tokens with a language's postagger network and prunes those
// below the best. One Engine per document run, used on one thread; the network is only read,
// so it may be shared between documents. reset() binds a sentence before its tokens are scored.
//
// The network reads a reading's part of speech character by character. Input labels: a label
// whose first code point is the next character consumes it; "eps"/"EPS" move without reading;
// "+Xd..."/"-Xd..." jump d tokens forward/back and read there the parts of speech (X = 'p'),
// the stems ('s') or test a property named by the label from its fifth byte on ('m'). Outputs
// "#<number>" along an accepted path add up to the reading's new weight; the first accepted path
// wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

#include "document/annotation.h"
#include "lookup/network_walk.h"

namespace tir::afst {
class AFst;
}
namespace tir::core {
class MorphData;
}

namespace tir::disambiguation {

// Bounds of one reading's search, so that a network with a cycle of non-consuming arcs cannot
// hang the analysis: passes (an arc tried or an item left), and stack entries (an arc that
// would push past the limit is not followed). A search that reaches the pass limit ends with
// the results found so far.
constexpr long kMaxSearchPasses = 1000000;
constexpr std::size_t kMaxStackDepth = 1000;

// Three positions in one UTF-8 text: its begin, its end and the current position.
struct InputState {
  InputState() = default;
  InputState(const char* first, const char* last) : begin(first), end(last), current(first) {}
  explicit InputState(const std::string& text)
      : InputState(text.data(), text.data() + text.size()) {}

  bool at_end() const { return current == end; }

  const char* begin = nullptr;
  const char* end = nullptr;
  const char* current = nullptr;
};

class Engine {
 public:
  using Arc = fst::StdArc;
  using StateId = Arc::StateId;
  // Outputs refer to texts of the network's output-symbol table.
  using StackItem = afst::StateItem<Arc, const char*, const std::string*>;

  // Takes the chain's postagger network; without one no reading is ever scored.
  explicit Engine(const core::MorphData& chain);

  // Binds the sentence whose tokens are scored next; empties the stack and the results.
  void reset(AnnotationCollection* sentence);
  // Gives every reading of the token that the network accepts the score of its first accepted
  // path as weight; the other readings keep theirs. Throws std::out_of_range for a label id the
  // network's symbol tables do not hold or an 'm' label shorter than four bytes, and utfcpp's
  // errors for malformed UTF-8.
  void operator()(RawPtrIterator token);
  // Removes the readings whose weight is below the token's largest.
  void remove_irrelevant(RawPtrIterator token);

  // The score of the path on the stack followed by `output`.
  double collect_result(const std::string& output) const;
  bool is_final(StateId state) const;
  // Tries the current arc of the top item; always moves that item on to its next arc.
  void check(StateId state, const Arc& arc, InputState& input);
  // A jump to the token `offset` places away (see tir::move_to_token).
  void match(int offset, const Arc& arc, const std::string& label);
  // Searches until the stack is back to `depth` items, over `input` from its start; returns the
  // stack size.
  std::size_t continue_matching(std::size_t depth, InputState& input);
  // Removes the top item; the input goes back to where the new top item's state was reached.
  void pop(StateId state, InputState& input);

 private:
  void search_step(InputState& input);
  void push(StateId state, const char* position, const std::string* output);
  void record(const std::string& output);

  AnnotationCollection* sentence_ = nullptr;
  const core::MorphData* chain_;
  std::shared_ptr<afst::AFst> network_;
  const std::vector<std::string>* input_texts_ = nullptr;
  const std::vector<std::string>* output_texts_ = nullptr;
  const std::vector<bool>* final_states_ = nullptr;
  std::vector<StackItem> stack_;
  const fst::VectorFst<Arc>* fst_ = nullptr;
  Token* token_ = nullptr;
  Token* jumped_ = nullptr;
  std::vector<double> results_;
  long passes_ = 0;
  std::string property_;  // scratch for 'm' jumps
};

}  // namespace tir::disambiguation

// tir::afst::WalkIndex: a network's arcs laid out for the lexicon walks, made once per network
// (AFst::walk_index()). Every label text is read once into a small integer record, and each
// state's arcs are split into plain literals, sorted by the code point they take so a step
// finds the arcs of one character by binary search, and the few arcs with a convention of their
// own ("eps", "??", character classes, markers, labels that raise when tried), kept in the
// network's order. Every arc remembers its place in its state, so a walk can visit the arcs
// that apply in the network's order and count the ones it passes over. Read-only once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

namespace tir::afst {

class AFst;

// What an input label does, from its text.
enum class InputKind : std::uint8_t {
  never,       // "": never taken
  literal,     // takes one character equal to the text's first code point
  epsilon,     // "eps", "EPS": taken without consuming
  any,         // "??": one character other than U+0020, or a literal '?'
  char_class,  // at least 5 bytes beginning with ':': one character of the class, or ':'
  marker,      // at least 5 bytes beginning with '#': see the walks; or a literal '#'
  end_marker,  // a marker that begins with "#end"
  malformed,   // the text does not begin with a UTF-8 character: raises when tried
};

struct InputLabel {
  std::string text;
  std::int64_t id = 0;
  std::uint32_t first = 0;  // first code point of the text (0 when there is none)
  InputKind kind = InputKind::never;
  // At most 5 bytes: the text walk takes such labels only as literals.
  bool short_text = true;
  // An id the AFst tables do not hold: the whole-word walk raises std::out_of_range on it, the
  // text walk reads the network's symbol table instead.
  bool outside_tables = false;
};

// What an output label adds to a result text.
enum class OutputKind : std::uint8_t {
  nothing,      // "eps" or ""
  input_char,   // "in": the whole-word walk copies the input character under its cursor
  whole_input,  // "input": the whole-word walk gives the walked input when nothing came before
  text,         // anything else: itself
};

struct OutputLabel {
  std::string text;
  std::int64_t id = 0;
  OutputKind kind = OutputKind::nothing;
  bool outside_tables = false;  // as for InputLabel
};

// One arc as the walks read it: label slots into the index's tables instead of label ids.
struct IndexedArc {
  std::uint32_t input;
  std::uint32_t output;
  std::int32_t target;
  std::uint32_t position;  // place among the state's arcs in the network
};

class WalkIndex {
 public:
  explicit WalkIndex(const AFst& afst);

  // The arcs of one state: `keyed` plain literals (with `keys`, their code points, sorted) and
  // then `special` arcs in the network's order; `arc_count` counts every arc of the state,
  // those no walk takes ("" labels) included.
  struct StateArcs {
    const IndexedArc* keyed;
    const std::uint32_t* keys;
    std::uint32_t keyed_count;
    const IndexedArc* special;
    std::uint32_t special_count;
    std::uint32_t arc_count;
  };
  StateArcs state(std::int32_t s) const {
    const StateSpan& span = states_[static_cast<std::size_t>(s)];
    const std::uint32_t split = span.begin + span.keyed_count;
    return {arcs_.data() + span.begin, keys_.data() + span.begin, span.keyed_count,
            arcs_.data() + split,      span.special_count,        span.arc_count};
  }
  bool has_state(std::int32_t s) const {
    return s >= 0 && static_cast<std::size_t>(s) < states_.size();
  }
  bool is_final(std::int32_t s) const {
    return s >= 0 && static_cast<std::size_t>(s) < final_.size() &&
           final_[static_cast<std::size_t>(s)] != 0;
  }
  const InputLabel& input(std::uint32_t slot) const { return inputs_[slot]; }
  const OutputLabel& output(std::uint32_t slot) const { return outputs_[slot]; }

 private:
  std::vector<InputLabel> inputs_;
  std::vector<OutputLabel> outputs_;
  // Where a state's arcs lie, in one record so a step reads one place per state.
  struct StateSpan {
    std::uint32_t begin;
    std::uint32_t keyed_count;
    std::uint32_t special_count;
    std::uint32_t arc_count;
  };
  std::vector<StateSpan> states_;
  std::vector<IndexedArc> arcs_;
  std::vector<std::uint32_t> keys_;  // parallel to arcs_; meaningful for keyed arcs
  std::vector<std::uint8_t> final_;
};

}  // namespace tir::afst

// tir::afst::AFst: the read-only wrapper every lookup walks, with label texts and acceptance
// precomputed once per network, and the lexicon walks' arc index made on first use. Shared
// through std::shared_ptr; neither it nor its network is changed after it is built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

namespace tir::afst {

class WalkIndex;
template <class Arc>
struct FlatArcs;

// Sets OpenFst's flags to the values the engine relies on (symbol-table compatibility check
// off, errors fatal, cache collection on, aligned writing off). Runs once, at load; code
// that may run from another load-time initialiser calls it before it uses OpenFst.
void init_fst_flags();

class AFst {
 public:
  // The network must not be null; a missing symbol table gives no label texts.
  explicit AFst(std::shared_ptr<fst::VectorFst<fst::StdArc>> network);

  std::shared_ptr<fst::VectorFst<fst::StdArc>> network;
  // Element l is the text of label l; labels at or past the end (raw labels) have no text,
  // so readers compare a label with the size first.
  std::vector<std::string> input_texts;
  std::vector<std::string> output_texts;
  // One element per state: its final weight is not the tropical Zero.
  std::vector<bool> final_states;
  // Seconds since the epoch of the file the network was loaded from; -1 when not loaded
  // from a file.
  std::int64_t time_stamp = -1;

  // The network's arcs laid out for the lexicon walks (core-afst/walk_index.h), made by the
  // first caller on any thread and kept; copies of this AFst share it.
  const WalkIndex& walk_index() const;
  // The network's arcs in one array (core-afst/walk.h), for walks that open a state at every
  // step; made by the first caller on any thread and kept, shared by copies as the index is.
  const FlatArcs<fst::StdArc>& flat_arcs() const;

 private:
  struct LazyWalkIndex;
  std::shared_ptr<LazyWalkIndex> walk_index_;
  struct LazyFlatArcs;
  std::shared_ptr<LazyFlatArcs> flat_arcs_;
};

}  // namespace tir::afst

/*
 * Wraps a network for lookups by copying its label texts and the finality of each state into plain
 * vectors when it is built. Two further arc layouts are costlier, so each is made on first request
 * under its own once flag and then kept. OpenFst's flags are set while the program loads.
 */
#include "core-afst/afst.h"

#include <limits>
#include <mutex>
#include <sstream>
#include <utility>

#include "core-afst/walk.h"
#include "core-afst/walk_index.h"

#include "foundation/exception.h"

DECLARE_bool(fst_compat_symbols);
DECLARE_bool(fst_error_fatal);
DECLARE_bool(fst_default_cache_gc);
DECLARE_bool(fst_align);

namespace tir::afst {

void init_fst_flags() {
  // OpenFst's flags are constant-initialised, so they hold their defaults before any
  // load-time code runs; the function-local static makes the first caller set them.
  static const bool done = [] {
    FLAGS_fst_compat_symbols = false;
    FLAGS_fst_error_fatal = true;
    FLAGS_fst_default_cache_gc = true;
    FLAGS_fst_align = false;
    return true;
  }();
  (void)done;
}

namespace {

const bool fst_flags_at_load = (init_fst_flags(), true);

std::vector<std::string> label_texts(const fst::SymbolTable* table) {
  std::vector<std::string> texts;
  if (table == nullptr) return texts;
  const auto count = table->NumSymbols();
  texts.reserve(count);
  // Reads keys 0 to count - 1, so that a text's position equals its label; a key missing in that
  // range yields an empty text.
  for (std::int64_t key = 0; key < static_cast<std::int64_t>(count); ++key) {
    texts.push_back(table->Find(key));
  }
  return texts;
}

}  // namespace

// A once_flag can be neither copied nor moved, so it lives behind a shared_ptr together with the
// index it guards.
struct AFst::LazyWalkIndex {
  std::once_flag once;
  std::unique_ptr<const WalkIndex> index;
};

const WalkIndex& AFst::walk_index() const {
  // Concurrent callers wait for the one building the index. If the build throws, the flag stays
  // unset and the next call tries again.
  std::call_once(walk_index_->once,
                 [this] { walk_index_->index = std::make_unique<const WalkIndex>(*this); });
  return *walk_index_->index;
}

struct AFst::LazyFlatArcs {
  std::once_flag once;
  std::unique_ptr<const FlatArcs<fst::StdArc>> arcs;
};

const FlatArcs<fst::StdArc>& AFst::flat_arcs() const {
  std::call_once(flat_arcs_->once, [this] {
    flat_arcs_->arcs = std::make_unique<const FlatArcs<fst::StdArc>>(*network);
  });
  return *flat_arcs_->arcs;
}

AFst::AFst(std::shared_ptr<fst::VectorFst<fst::StdArc>> net)
    : network(std::move(net)),
      walk_index_(std::make_shared<LazyWalkIndex>()),
      flat_arcs_(std::make_shared<LazyFlatArcs>()) {
  // Must come before the label tables are read, since that dereferences the network.
  if (!network) {
    throw tir::Exception("AFst: no network");
  }
  input_texts = label_texts(network->InputSymbols());
  output_texts = label_texts(network->OutputSymbols());
  final_states.reserve(network->NumStates());
  // Infinity is the tropical Zero, the weight of a non-final state; a weight of 0 is final.
  const float zero = std::numeric_limits<float>::infinity();
  for (fst::StateIterator<fst::VectorFst<fst::StdArc>> it(*network); !it.Done(); it.Next()) {
    // An inequality, so a NaN weight counts as final.
    final_states.push_back(network->Final(it.Value()).Value() != zero);
  }
}

}  // namespace tir::afst

// Minimal networks of finite word lists, built without a general determinisation. A lexicon is
// a finite set of paths whose arcs are (input, output) label pairs, so its networks are
// deterministic acyclic acceptors over those pairs: they are made minimal from the leaves up,
// one hash lookup per state, where a general determinisation and minimisation would sort and
// compare states over and over.
//
// Every result numbers its start first and ends with a final state without arcs, and sorts the
// arcs of each state by input label (then output label): Builder steps take a network's last
// state for its end.
#pragma once

#include <memory>
#include <vector>

#include <fst/const-fst.h>
#include <fst/vector-fst.h>

namespace tir::compiler {

using PairNetwork = fst::VectorFst<fst::StdArc>;

// The minimal network of a trie: a deterministic network whose states are numbered after their
// parents (state 0 is the start) and whose every leaf is final.
std::shared_ptr<PairNetwork> minimize_trie(const PairNetwork& trie);

// Any stored form of a network; the compact one keeps a state in 20 bytes where a PairNetwork
// state takes about 100, for the many parts a large word list is cut into.
using AnyPairNetwork = fst::ExpandedFst<fst::StdArc>;
using CompactPairNetwork = fst::ConstFst<fst::StdArc>;

// The minimal network of the union of `networks`, when each is acyclic and has no arc with an
// empty label pair; null when one is not (the caller falls back to a general union).
std::shared_ptr<PairNetwork> unite_acyclic(const std::vector<const PairNetwork*>& networks);
std::shared_ptr<PairNetwork> unite_any_acyclic(const std::vector<const AnyPairNetwork*>& networks);

}  // namespace tir::compiler

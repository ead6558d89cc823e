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

#include <cstdint>
#include <memory>
#include <vector>

#include <fst/const-fst.h>
#include <fst/vector-fst.h>

namespace tir::compiler {

using PairNetwork = fst::VectorFst<fst::StdArc>;

// A trie over label pairs in flat arrays, for a builder that fills one, makes it minimal and
// starts again many times: clearing keeps the arrays' room, so a refill allocates nothing and
// touches no fresh memory. State 0 is the start; states are numbered after their parents. Arcs
// of a state are chained from the last one added.
class FlatTrie {
 public:
  struct Step {
    int input = 0;
    int output = 0;
    int next = 0;
    int sibling = -1;  // the state's arc added before this one; -1: none
  };

  FlatTrie() { clear(); }
  // Back to the start state alone.
  void clear();
  int add_state();
  void add_arc(int from, int input, int output, int to);
  void set_final(int state) { final_[static_cast<std::size_t>(state)] = 1; }

  int states() const { return static_cast<int>(first_arc_.size()); }
  bool final(int state) const { return final_[static_cast<std::size_t>(state)] != 0; }
  int first_arc(int state) const { return first_arc_[static_cast<std::size_t>(state)]; }
  const Step& arc(int at) const { return arcs_[static_cast<std::size_t>(at)]; }

 private:
  std::vector<int> first_arc_;
  std::vector<unsigned char> final_;
  std::vector<Step> arcs_;
};

// A minimal acyclic network in flat arrays, as the parts of a large word list wait for their
// union: a state takes 5 bytes and an arc 12, where a compact OpenFst network takes 20 and 16,
// and it is made without an allocation per state.
struct FlatNetwork {
  struct Arc {
    int input;
    int output;
    int next;
  };
  int start = -1;  // -1: no state at all
  // The arcs of state s are arcs[first_arc[s], first_arc[s + 1]), sorted as a network's are.
  std::vector<std::uint32_t> first_arc;
  std::vector<unsigned char> final;
  std::vector<Arc> arcs;
};

// The minimal network of a trie: a deterministic network whose states are numbered after their
// parents (state 0 is the start) and whose every leaf is final.
std::shared_ptr<PairNetwork> minimize_trie(const PairNetwork& trie);
std::shared_ptr<PairNetwork> minimize_trie(const FlatTrie& trie);
// The same network in flat form.
FlatNetwork minimize_trie_flat(const FlatTrie& trie);

// Any stored form of a network; the compact one keeps a state in 20 bytes where a PairNetwork
// state takes about 100, for the many parts a large word list is cut into.
using AnyPairNetwork = fst::ExpandedFst<fst::StdArc>;
using CompactPairNetwork = fst::ConstFst<fst::StdArc>;

// The minimal network of the union of `networks`, when each is acyclic and has no arc with an
// empty label pair; null when one is not (the caller falls back to a general union).
std::shared_ptr<PairNetwork> unite_acyclic(const std::vector<const PairNetwork*>& networks);
std::shared_ptr<PairNetwork> unite_any_acyclic(const std::vector<const AnyPairNetwork*>& networks);
// The same for flat networks; null when an arc has the empty label pair.
std::shared_ptr<PairNetwork> unite_flat(const std::vector<const FlatNetwork*>& networks);
// The same in flat form, into `united`; false, with `united` untouched, when an arc has the empty
// label pair.
bool unite_flat(const std::vector<const FlatNetwork*>& networks, FlatNetwork& united);
// Gives every arc the labels `inputs[input]` and `outputs[output]` (a label beyond either list
// keeps its own) and sorts the arcs of each state again.
void relabel_flat(FlatNetwork& network, const std::vector<int>& inputs,
                  const std::vector<int>& outputs);
// The same network as a PairNetwork, states and arcs in their order.
std::shared_ptr<PairNetwork> to_pair_network(const FlatNetwork& network);

}  // namespace tir::compiler

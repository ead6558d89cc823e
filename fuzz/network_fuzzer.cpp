// Network files as the engine's network cache reads them, then walked the way the lookups walk
// them: from the start state along arcs, reading label texts and final states, through the
// lookups' own walks over the network's label index, and through the reading of the inputs it
// accepts, checked against the whole-word walk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/afst.h"
#include "core-afst/network_file.h"
#include "core-afst/network_reader.h"
#include "foundation/exception.h"
#include "fuzz/fuzz_support.h"
#include "lookup/accepted_inputs.h"
#include "lookup/indexed_walk.h"
#include "lookup/word_lookup.h"
#include "tests/support/lookup_networks.h"

namespace {

// Seeds in the binary form the engine's Builder writes.
void write_network_seeds(const std::filesystem::path& folder) {
  const std::vector<std::vector<std::string>> lexicons = {
      {"house:house[+Nn-Std]"},
      {"house:house[+Nn-Std]", "houses:house[+Nn-Pl]", "walk:walk[+Vb]", "walked:walk[+Vb-Past]"},
      {"a", "ab", "abc:x[+Sym]"},
  };
  for (std::size_t n = 0; n < lexicons.size(); ++n) {
    tir::testing::lexicon_network(lexicons[n], (n % 2) != 0)
        ->Write((folder / ("lexicon" + std::to_string(n) + ".fst")).string());
  }
  tir::testing::arc_network({"0 1 a b", "1 2 <none>", "2 0 c", "2"})
      ->Write((folder / "arcs.fst").string());
}

void walk(const tir::afst::AFst& afst) {
  const auto& network = *afst.network;
  const auto start = network.Start();
  if (start == fst::kNoStateId) return;
  std::vector<bool> seen(static_cast<std::size_t>(network.NumStates()), false);
  std::vector<fst::StdArc::StateId> todo{start};
  std::size_t text_bytes = 0;
  while (!todo.empty()) {
    const auto state = todo.back();
    todo.pop_back();
    // An arc to a state the network does not have: the reader should have refused the file.
    if (state < 0 || state >= network.NumStates()) __builtin_trap();
    if (seen[static_cast<std::size_t>(state)]) continue;
    seen[static_cast<std::size_t>(state)] = true;
    if (static_cast<std::size_t>(state) < afst.final_states.size() &&
        afst.final_states[static_cast<std::size_t>(state)])
      ++text_bytes;
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      if (arc.ilabel >= 0 && static_cast<std::size_t>(arc.ilabel) < afst.input_texts.size())
        text_bytes += afst.input_texts[static_cast<std::size_t>(arc.ilabel)].size();
      if (arc.olabel >= 0 && static_cast<std::size_t>(arc.olabel) < afst.output_texts.size())
        text_bytes += afst.output_texts[static_cast<std::size_t>(arc.olabel)].size();
      todo.push_back(arc.nextstate);
    }
  }
  (void)text_bytes;
}

// The lookups' walks over the network's label index (built here on first use), on a few words
// and on the input's own last bytes. A walk may refuse a label it cannot read with an
// exception, as the lookups do; a crash, a hang or a sanitizer report is a finding.
struct Results {
  std::vector<std::string> texts;
  void add(const std::string& text) {
    if (texts.size() < 64) texts.push_back(text);
  }
};

void walk_indexed(const tir::afst::AFst& afst, const char* data, std::size_t size) {
  const std::size_t tail = std::min<std::size_t>(size, 12);
  const std::vector<std::string> words = {"house", "walked", "abc",
                                          "a b",   "",       std::string(data + size - tail, tail)};
  for (const std::string& word : words) {
    Results results;
    std::vector<std::pair<int, std::string>> found;
    try {
      tir::afst::walk_word(afst, word.data(), word.data() + word.size(), results);
    } catch (const std::exception&) {
    }
    try {
      tir::afst::walk_text(afst, word.data(), word.data() + word.size(), found);
    } catch (const std::exception&) {
    }
  }
}

// The inputs a network is read to accept within a bound: an ASCII word within it that the
// whole-word walk finds anything for must never be ruled out.
void check_accepted_inputs(const std::shared_ptr<tir::afst::AFst>& afst, const char* data,
                           std::size_t size) {
  const tir::afst::AcceptedInputs inputs(afst, 7);
  const tir::afst::WordLookup lookup(afst, nullptr);
  const std::size_t tail = std::min<std::size_t>(size, 7);
  for (const std::string& word :
       {std::string("house"), std::string("a"), std::string("ab"), std::string("abc"),
        std::string("~ing"), std::string(data + size - tail, tail)}) {
    if (std::any_of(word.begin(), word.end(), [](char c) { return (c & 0x80) != 0; })) continue;
    std::vector<std::string> found;
    try {
      found = lookup.lookup(word);
    } catch (const std::exception&) {
      continue;
    }
    if (!found.empty() && !inputs.may_accept(word)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tir::fuzz::write_seeds_if_asked(write_network_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The in-memory road (FILES rows) answers null for what it refuses and never throws.
  const char* bytes = reinterpret_cast<const char*>(data);
  for (const auto rule : {tir::afst::LabelRule::raw_allowed, tir::afst::LabelRule::in_tables}) {
    const auto network = tir::afst::read_network(bytes, size, rule);
    if (network == nullptr) continue;
    // What the reader accepted keeps every arc and the start inside its states.
    const auto states = network->NumStates();
    if (network->Start() >= states) __builtin_trap();
    for (fst::StdArc::StateId state = 0; state < states; ++state) {
      for (fst::ArcIterator<fst::StdVectorFst> arcs(*network, state); !arcs.Done(); arcs.Next()) {
        if (arcs.Value().nextstate < 0 || arcs.Value().nextstate >= states) __builtin_trap();
      }
    }
  }
  static const tir::fuzz::InputFile file(".fst");
  if (!file.write(data, size)) return 0;
  std::shared_ptr<tir::afst::AFst> afst;
  try {
    afst = tir::load_afst(file.path());
  } catch (const tir::Exception&) {
    // The only answer the file road may give; anything else escapes and is a finding.
    return 0;
  }
  // A network the reader accepted must be safe to walk.
  walk(*afst);
  walk_indexed(*afst, reinterpret_cast<const char*>(data), size);
  check_accepted_inputs(afst, reinterpret_cast<const char*>(data), size);
  return 0;
}

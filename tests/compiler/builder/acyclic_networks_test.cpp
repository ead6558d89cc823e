// Minimal networks of word lists: the trie minimisation and the union of acyclic networks must
// accept exactly the paths they were given and be as small as a general determinisation and
// minimisation makes them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fst/fstlib.h>
#include <fst/statesort.h>

#include "compiler/builder/acyclic_networks.h"

namespace {

using tir::compiler::FlatNetwork;
using tir::compiler::FlatTrie;
using tir::compiler::minimize_trie;
using tir::compiler::minimize_trie_flat;
using tir::compiler::PairNetwork;
using tir::compiler::unite_acyclic;
using tir::compiler::unite_flat;
using Arc = fst::StdArc;
using Path = std::vector<std::pair<int, int>>;

// A word's path: its letters as input labels, then its tag as one output label, the shape of
// a lexicon entry.
Path path_of(const std::string& word) {
  Path path;
  std::string tag;
  bool in_tag = false;
  for (const char c : word) {
    if (c == '=') {
      in_tag = true;
    } else if (in_tag) {
      tag += c;
    } else {
      path.emplace_back(static_cast<unsigned char>(c), 0);
    }
  }
  if (!tag.empty()) path.emplace_back(0, 1000 + static_cast<unsigned char>(tag[0]));
  return path;
}

// A trie numbered the way the lexicon builds one: every state after its parent.
PairNetwork trie_of(const std::vector<std::string>& words) {
  PairNetwork trie;
  trie.SetStart(trie.AddState());
  std::map<std::pair<int, std::pair<int, int>>, int> children;
  for (const auto& word : words) {
    int state = 0;
    for (const auto& label : path_of(word)) {
      const auto found = children.find({state, label});
      if (found != children.end()) {
        state = found->second;
        continue;
      }
      const int next = trie.AddState();
      trie.AddArc(state, Arc(label.first, label.second, Arc::Weight::One(), next));
      children[{state, label}] = next;
      state = next;
    }
    trie.SetFinal(state, Arc::Weight::One());
  }
  return trie;
}

std::set<Path> paths_of(const PairNetwork& network) {
  std::set<Path> paths;
  if (network.Start() == fst::kNoStateId) return paths;
  std::vector<std::pair<int, Path>> open{{network.Start(), {}}};
  while (!open.empty()) {
    auto [state, path] = open.back();
    open.pop_back();
    if (network.Final(state) != Arc::Weight::Zero()) paths.insert(path);
    for (fst::ArcIterator<PairNetwork> it(network, state); !it.Done(); it.Next()) {
      Path longer = path;
      longer.emplace_back(it.Value().ilabel, it.Value().olabel);
      open.emplace_back(it.Value().nextstate, std::move(longer));
    }
  }
  return paths;
}

// The state count of the minimal network, the general way.
int minimal_states(const PairNetwork& network) {
  PairNetwork copy = network;
  fst::RmEpsilon(&copy);
  fst::EncodeMapper<Arc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(&copy, &encoder);
  PairNetwork deterministic;
  fst::Determinize(copy, &deterministic);
  fst::Minimize(&deterministic);
  return deterministic.NumStates();
}

// What the Builder's steps rely on: the start comes first, the last state is a final leaf, and
// the arcs of every state are sorted by input label.
void expect_builder_shape(const PairNetwork& network) {
  ASSERT_GT(network.NumStates(), 0);
  EXPECT_EQ(network.Start(), 0);
  const int last = network.NumStates() - 1;
  EXPECT_NE(network.Final(last), Arc::Weight::Zero());
  EXPECT_EQ(network.NumArcs(last), 0u);
  EXPECT_EQ(network.Properties(fst::kILabelSorted, true), fst::kILabelSorted);
}

struct WordLists {
  std::string name;
  std::vector<std::vector<std::string>> members;
};

const std::vector<WordLists>& cases() {
  static const std::vector<WordLists> lists{
      {"one word", {{"cat=N"}}},
      {"shared tails", {{"walked=V", "talked=V", "walks=V", "talks=V", "walk=V", "talk=V"}}},
      {"prefix of another, different tags", {{"in=P", "inn=N", "inner=A", "innermost=A"}}},
      {"same text, two tags", {{"run=V", "run=N"}}},
      {"members overlap", {{"car=N", "cart=N"}, {"car=N", "care=V"}, {"cared=V", "x=N"}}},
      {"disjoint members share tails", {{"aping=V", "bing=V"}, {"cing=V", "ding=N"}}},
      {"a member without paths", {{"dog=N"}, {}, {"dot=N"}}},
      {"words without tags", {{"ab", "abc", "b"}, {"abcd", "c"}}},
  };
  return lists;
}

TEST(AcyclicNetworks, TrieMinimisationKeepsThePathsAndIsMinimal) {
  for (const auto& list : cases()) {
    SCOPED_TRACE(list.name);
    std::vector<std::string> words;
    for (const auto& member : list.members) words.insert(words.end(), member.begin(), member.end());
    if (words.empty()) continue;
    const PairNetwork trie = trie_of(words);
    const auto minimal = minimize_trie(trie);
    EXPECT_EQ(paths_of(*minimal), paths_of(trie));
    EXPECT_EQ(minimal->NumStates(), minimal_states(trie));
    expect_builder_shape(*minimal);
  }
}

// The same trie in flat arrays, into a trie that may have held other words before.
void fill_flat_trie(const PairNetwork& network, FlatTrie& trie) {
  trie.clear();
  for (int state = 1; state < network.NumStates(); ++state) trie.add_state();
  for (int state = 0; state < network.NumStates(); ++state) {
    for (fst::ArcIterator<PairNetwork> it(network, state); !it.Done(); it.Next()) {
      trie.add_arc(state, it.Value().ilabel, it.Value().olabel, it.Value().nextstate);
    }
    if (network.Final(state) != Arc::Weight::Zero()) trie.set_final(state);
  }
}

// A flat trie, fresh or refilled after other words, makes the very network its network form
// makes: same states, same numbering, same arcs in the same order.
TEST(AcyclicNetworks, FlatTrieMinimisesAsTheNetworkTrieDoes) {
  FlatTrie reused;
  fill_flat_trie(trie_of({"zebra=N", "zebras=N", "zoo=N", "a=D"}), reused);
  for (const auto& list : cases()) {
    SCOPED_TRACE(list.name);
    std::vector<std::string> words;
    for (const auto& member : list.members) words.insert(words.end(), member.begin(), member.end());
    const PairNetwork network = trie_of(words);
    const auto expected = minimize_trie(network);
    FlatTrie fresh;
    fill_flat_trie(network, fresh);
    fill_flat_trie(network, reused);
    for (const FlatTrie* trie : {&fresh, &reused}) {
      ASSERT_EQ(trie->states(), network.NumStates());
      const auto minimal = minimize_trie(*trie);
      EXPECT_TRUE(fst::Equal(*minimal, *expected, 0.0f));
      EXPECT_EQ(minimal->NumStates(), expected->NumStates());
    }
  }
}

std::string bytes_of(const PairNetwork& network) {
  std::ostringstream out;
  network.Write(out, fst::FstWriteOptions("bytes"));
  return out.str();
}

// The network as it comes out when grown a state at a time from its last state back (children
// before parents) and then renumbered: the way these networks were first made, whose header
// (with its properties) the written lexicons keep.
PairNetwork grown_children_first(const PairNetwork& network) {
  const int count = network.NumStates();
  PairNetwork grown;
  for (int made = 0; made < count; ++made) {
    const int state = count - 1 - made;
    grown.AddState();
    grown.SetFinal(made, network.Final(state));
    for (fst::ArcIterator<PairNetwork> it(network, state); !it.Done(); it.Next()) {
      Arc arc = it.Value();
      arc.nextstate = count - 1 - arc.nextstate;
      grown.AddArc(made, arc);
    }
  }
  if (count == 0) return grown;
  grown.SetStart(count - 1 - network.Start());
  std::vector<int> reversed(static_cast<std::size_t>(count));
  for (int state = 0; state < count; ++state) reversed[state] = count - 1 - state;
  fst::StateSort(&grown, reversed);
  return grown;
}

// Minimised and united networks are written with the same bytes, properties included, as their
// grown form; the flat form of a part unites to the very network its OpenFst form unites to.
TEST(AcyclicNetworks, FlatPartsUniteToTheBytesOfGrownNetworks) {
  for (const auto& list : cases()) {
    SCOPED_TRACE(list.name);
    std::vector<PairNetwork> members;
    std::vector<FlatNetwork> flat_members;
    FlatTrie trie;
    for (const auto& words : list.members) {
      const PairNetwork network = words.empty() ? PairNetwork() : trie_of(words);
      fill_flat_trie(network, trie);
      members.push_back(words.empty() ? PairNetwork() : *minimize_trie(trie));
      flat_members.push_back(words.empty() ? FlatNetwork() : minimize_trie_flat(trie));
      EXPECT_EQ(bytes_of(members.back()), bytes_of(grown_children_first(members.back())));
    }
    std::vector<const PairNetwork*> pointers;
    std::vector<const FlatNetwork*> flat_pointers;
    for (std::size_t i = 0; i < members.size(); ++i) {
      pointers.push_back(&members[i]);
      flat_pointers.push_back(&flat_members[i]);
    }
    const auto united = unite_acyclic(pointers);
    const auto flat_united = unite_flat(flat_pointers);
    ASSERT_NE(united, nullptr);
    ASSERT_NE(flat_united, nullptr);
    EXPECT_EQ(bytes_of(*flat_united), bytes_of(*united));
    EXPECT_EQ(bytes_of(*united), bytes_of(grown_children_first(*united)));
  }
}

TEST(AcyclicNetworks, FlatUnionsStayFlatAndRelabelledMembersUniteToTheRelabelledUnion) {
  // Buckets wait for the stream's union in flat form and take the stream's labels then: the
  // union made that way must be the union of the networks relabelled, to the byte.
  const auto relabelled = [](const std::set<Path>& paths) {
    std::set<Path> mapped;
    for (Path path : paths) {
      for (auto& [input, output] : path) {
        input = input == 0 ? 0 : 300 - input;
        output = output == 0 ? 0 : output + 7;
      }
      mapped.insert(path);
    }
    return mapped;
  };
  std::vector<int> inputs(256);
  for (int label = 1; label < 256; ++label) inputs[static_cast<std::size_t>(label)] = 300 - label;
  std::vector<int> outputs(1256);
  for (int label = 1; label < 1256; ++label) outputs[static_cast<std::size_t>(label)] = label + 7;
  for (const auto& list : cases()) {
    SCOPED_TRACE(list.name);
    std::vector<FlatNetwork> members;
    std::vector<FlatNetwork> moved;
    FlatTrie trie;
    for (const auto& words : list.members) {
      fill_flat_trie(words.empty() ? PairNetwork() : trie_of(words), trie);
      members.push_back(words.empty() ? FlatNetwork() : minimize_trie_flat(trie));
      moved.push_back(members.back());
      tir::compiler::relabel_flat(moved.back(), inputs, outputs);
    }
    std::vector<const FlatNetwork*> pointers;
    std::vector<const FlatNetwork*> moved_pointers;
    for (std::size_t i = 0; i < members.size(); ++i) {
      pointers.push_back(&members[i]);
      moved_pointers.push_back(&moved[i]);
    }
    const auto united = unite_flat(pointers);
    ASSERT_NE(united, nullptr);
    FlatNetwork flat;
    ASSERT_TRUE(unite_flat(pointers, flat));
    const auto converted = tir::compiler::to_pair_network(flat);
    EXPECT_EQ(paths_of(*converted), paths_of(*united));
    EXPECT_EQ(converted->NumStates(), united->NumStates());
    const std::vector<const FlatNetwork*> alone = {&flat};
    EXPECT_EQ(bytes_of(*unite_flat(alone)), bytes_of(*united));

    const auto moved_united = unite_flat(moved_pointers);
    ASSERT_NE(moved_united, nullptr);
    EXPECT_EQ(paths_of(*moved_united), relabelled(paths_of(*united)));
    expect_builder_shape(*moved_united);
    // Relabelling the union gives the same network as uniting the relabelled members.
    FlatNetwork united_then_moved = flat;
    tir::compiler::relabel_flat(united_then_moved, inputs, outputs);
    const std::vector<const FlatNetwork*> one = {&united_then_moved};
    EXPECT_EQ(bytes_of(*unite_flat(one)), bytes_of(*moved_united));
  }
}

TEST(AcyclicNetworks, UnionKeepsEveryMembersPathsAndIsMinimal) {
  for (const auto& list : cases()) {
    SCOPED_TRACE(list.name);
    std::vector<PairNetwork> members;
    std::set<Path> expected;
    for (const auto& words : list.members) {
      members.push_back(words.empty() ? PairNetwork() : *minimize_trie(trie_of(words)));
      const auto paths = paths_of(members.back());
      expected.insert(paths.begin(), paths.end());
    }
    std::vector<const PairNetwork*> pointers;
    PairNetwork general;
    for (const auto& member : members) {
      pointers.push_back(&member);
      if (member.Start() == fst::kNoStateId) continue;
      if (general.Start() == fst::kNoStateId) {
        general = member;
      } else {
        fst::Union(&general, member);
      }
    }
    const auto united = unite_acyclic(pointers);
    ASSERT_NE(united, nullptr);
    EXPECT_EQ(paths_of(*united), expected);
    EXPECT_EQ(united->NumStates(), minimal_states(general));
    expect_builder_shape(*united);
  }
}

TEST(AcyclicNetworks, UnionRefusesWhatItCannotTake) {
  const PairNetwork word = *minimize_trie(trie_of({"ab=N"}));

  PairNetwork loop;
  loop.SetStart(loop.AddState());
  loop.SetFinal(0, Arc::Weight::One());
  loop.AddArc(0, Arc('a', 0, Arc::Weight::One(), 0));

  PairNetwork empty_pair = word;
  const int end = empty_pair.AddState();
  empty_pair.AddArc(0, Arc(0, 0, Arc::Weight::One(), end));
  empty_pair.SetFinal(end, Arc::Weight::One());

  EXPECT_EQ(unite_acyclic({&word, &loop}), nullptr);
  EXPECT_EQ(unite_acyclic({&empty_pair, &word}), nullptr);
  // No member at all is an empty network, not a refusal.
  const auto none = unite_acyclic({});
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->NumStates(), 0);
}

TEST(AcyclicNetworks, LongPathsNeedNoDeepRecursion) {
  // One word of 100,000 letters: the union walks it without recursion.
  const std::string word(100000, 'a');
  const PairNetwork trie = trie_of({word + "=N", "b=N"});
  const auto minimal = minimize_trie(trie);
  const auto united = unite_acyclic({minimal.get(), minimal.get()});
  ASSERT_NE(united, nullptr);
  EXPECT_EQ(united->NumStates(), minimal->NumStates());
}

}  // namespace

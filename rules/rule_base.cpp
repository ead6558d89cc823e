#include <sstream>
#include <stdexcept>

#include "core-afst/afst.h"
#include "core-afst/walk.h"
#include "document/attributes.h"
#include "foundation/exception.h"
#include "rules/rule_interface.h"
#include "rules/rule_labels.h"
#include "rules/rule_load_facts.h"
#include "rules/rule_rows.h"

namespace tir {

matcher::RuleNetwork::RuleNetwork(const afst::AFst& afst)
    : network(afst.network.get()),
      input_texts(&afst.input_texts),
      output_texts(&afst.output_texts),
      final_states(&afst.final_states),
      arcs(*afst.network) {}

namespace detail_candidate {

using Arc = fst::StdArc;

// A walk position: the arcs of its state still to try.
struct Position {
  const Arc* next;
  const Arc* end;
};

// The walk's positions, kept by the thread between calls: a stack made per call cost an
// allocation and its free, more than most of these walks. Reached through a call of its own,
// as the library reaches a thread's variable through a call, which the compiler made again at
// every push of the walk.
namespace {
[[gnu::noinline]] std::vector<Position>& walk_room() {
  thread_local std::vector<Position> room;
  return room;
}
}  // namespace

// Whether some path of a rule's candidate network lists only labels of the sentence: a
// depth-first walk that reads no text. A sentence asks this of many rules, one after another.
bool any_path_of_labels(const afst::AFst& candidate, const Sentence& sentence) {
  const fst::VectorFst<Arc>& network = *candidate.network;
  const std::vector<bool>& finals = candidate.final_states;
  const auto is_final = [&finals](Arc::StateId state) {
    return state >= 0 && static_cast<std::size_t>(state) < finals.size() &&
           finals[static_cast<std::size_t>(state)];
  };
  const Arc::StateId start = network.Start();
  if (start == fst::kNoStateId) return false;
  if (is_final(start)) return true;
  std::vector<Position>& stack = walk_room();
  stack.clear();
  const auto push = [&](Arc::StateId state) {
    Position position{nullptr, nullptr};
    if (state >= 0 && state < network.NumStates()) {
      fst::ArcIteratorData<Arc> data;
      network.InitArcIterator(state, &data);
      position = {data.arcs, data.arcs + data.narcs};
    }
    stack.push_back(position);
  };
  push(start);
  // Each arc tried and each position left is a step; a network whose paths multiply is given
  // up on after as many steps as any bounded walk, and then has no such path.
  for (long steps = afst::kWalkMaxSteps; !stack.empty();) {
    Position& top = stack.back();
    if (top.next == top.end) {
      stack.pop_back();
    } else {
      const Arc& arc = *top.next++;
      const auto label = static_cast<unsigned>(arc.ilabel);
      if (matcher::is_free_candidate_move(label) || sentence.labels.count(label) != 0) {
        if (is_final(arc.nextstate)) return true;
        push(arc.nextstate);
      }
    }
    if (--steps == 0) return false;
  }
  return false;
}

}  // namespace detail_candidate

std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_fsm_bitset(
    std::shared_ptr<sqlite3> database, const std::string& rule_name) {
  return get_rule_network_row(database, "bitset_" + rule_name.substr(5));
}

RuleBaseFacade::RuleBaseFacade(unsigned long matcher_type, std::shared_ptr<sqlite3> database,
                               const std::string& id,
                               const std::vector<std::pair<std::string, std::string>>& attributes)
    : RuleBaseFacade(matcher_type, id, attributes, get_fsm_bitset(std::move(database), id)) {}

RuleBaseFacade::RuleBaseFacade(
    unsigned long matcher_type, const std::string& id,
    const std::vector<std::pair<std::string, std::string>>& attributes,
    std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> bitset_row)
    : matcher_type(matcher_type), id_(id), attributes(attributes), bitset(std::move(bitset_row)) {
  // The builder writes a candidate row for every rule: a rule without one comes from a damaged
  // domain, which is refused rather than loaded with a rule that can never (or always) run.
  if (bitset.second == nullptr) {
    throw Exception("Rule has no candidate network [" + id_ + "]");
  }
  bitset_network = std::make_shared<afst::AFst>(bitset.second);
}

const std::string& RuleBaseFacade::attribute(const std::string& key) const {
  static const std::string empty;
  for (const auto& [name, value] : attributes) {
    if (name == key) return value;
  }
  return empty;
}

RuleBaseFacade::RuleBaseFacade(unsigned long matcher_type, const std::string& id,
                               const std::vector<std::pair<std::string, std::string>>& attributes,
                               std::shared_ptr<RuleRowReader> rows,
                               std::shared_ptr<const RuleLoadFacts> facts)
    : matcher_type(matcher_type),
      id_(id),
      attributes(attributes),
      rows_(std::move(rows)),
      facts_(std::move(facts)) {
  if (rows_ == nullptr || facts_ == nullptr) {
    throw std::invalid_argument("a rule loaded without its networks needs its rows and facts");
  }
}

const CandidateNeeds* RuleBaseFacade::stored_candidate_needs() const {
  return facts_ != nullptr ? &facts_->needs : nullptr;
}

void RuleBaseFacade::read_networks_once() const {
  std::lock_guard<std::mutex> lock(networks_mutex_);
  if (networks_read_.load(std::memory_order_relaxed)) return;
  // Built by the loader, never const: the networks are this object's own, read late. A throw
  // leaves the rule unread, so that every later use fails the same way.
  try {
    const_cast<RuleBaseFacade*>(this)->take_networks(*rows_, *facts_);
  } catch (const std::exception& e) {
    throw Exception(rows_->failure_prefix() + e.what());
  }
  networks_read_.store(true, std::memory_order_release);
}

void RuleBaseFacade::take_candidate_row(RuleBaseFacade& whole) {
  bitset = std::move(whole.bitset);
  bitset_network = std::move(whole.bitset_network);
}

bool RuleBaseFacade::is_candidate(const Sentence* sentence) const {
  read_networks();
  if (sentence == nullptr || bitset_network == nullptr) return false;
  return detail_candidate::any_path_of_labels(*bitset_network, *sentence);
}

}  // namespace tir

#include "rules/candidate_index.h"

#include <algorithm>

#include "core-afst/afst.h"
#include "rules/rule_labels.h"

namespace tir {

namespace {

// The labels a candidate walk of the network must find in the sentence to leave the start
// state; false when it can leave without one (or accepts at once, or has no network to ask).
bool start_labels(const RuleInterface& rule, std::vector<unsigned>& labels) {
  const auto candidate = rule.bitset_fsm();
  if (candidate == nullptr || candidate->network == nullptr) return false;
  const auto& network = *candidate->network;
  const auto start = network.Start();
  if (start == fst::kNoStateId) return true;  // never a candidate: filed under nothing
  if (network.Final(start) != fst::StdArc::Weight::Zero()) return false;
  for (fst::ArcIterator<fst::VectorFst<fst::StdArc>> arc(network, start); !arc.Done(); arc.Next()) {
    const auto label = static_cast<unsigned>(arc.Value().ilabel);
    if (matcher::is_free_candidate_move(label)) return false;
    labels.push_back(label);
  }
  return true;
}

}  // namespace

CandidateIndex::CandidateIndex(const std::vector<std::shared_ptr<RuleInterface>>& rules) {
  rules_.reserve(rules.size());
  std::vector<unsigned> labels;
  for (const auto& rule : rules) {
    const auto position = static_cast<std::uint32_t>(rules_.size());
    rules_.push_back(rule.get());
    labels.clear();
    if (!start_labels(*rule, labels)) {
      always_.push_back(position);
      continue;
    }
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    for (const unsigned label : labels) by_label_[label].push_back(position);
  }
}

void CandidateIndex::candidates(const Sentence* sentence, std::vector<RuleInterface*>& out) const {
  if (sentence == nullptr) return;
  std::vector<std::uint32_t> positions(always_);
  for (const unsigned label : sentence->labels) {
    const auto filed = by_label_.find(label);
    if (filed != by_label_.end()) {
      positions.insert(positions.end(), filed->second.begin(), filed->second.end());
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (const std::uint32_t position : positions) {
    RuleInterface* rule = rules_[position];
    if (rule->is_candidate(sentence)) out.push_back(rule);
  }
}

}  // namespace tir

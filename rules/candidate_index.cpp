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
  std::vector<std::uint32_t> scratch;
  std::vector<std::uint32_t> positions;
  candidate_positions(sentence, {}, scratch, positions);
  for (const std::uint32_t position : positions) out.push_back(rules_[position]);
}

void CandidateIndex::candidate_positions(const Sentence* sentence, const std::vector<bool>& skip,
                                         std::vector<std::uint32_t>& scratch,
                                         std::vector<std::uint32_t>& out) const {
  if (sentence == nullptr) return;
  const auto skipped = [&skip](std::uint32_t position) {
    return position < skip.size() && skip[position];
  };
  scratch.clear();
  for (const std::uint32_t position : always_) {
    if (!skipped(position)) scratch.push_back(position);
  }
  for (const unsigned label : sentence->labels) {
    const auto filed = by_label_.find(label);
    if (filed == by_label_.end()) continue;
    for (const std::uint32_t position : filed->second) {
      if (!skipped(position)) scratch.push_back(position);
    }
  }
  std::sort(scratch.begin(), scratch.end());
  scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
  for (const std::uint32_t position : scratch) {
    if (rules_[position]->is_candidate(sentence)) out.push_back(position);
  }
}

}  // namespace tir

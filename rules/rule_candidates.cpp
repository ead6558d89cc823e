#include "rules/rule_candidates.h"

#include "rules/candidate_index.h"

namespace tir {

RuleCandidateCollectionBase RuleCandidateCollectionBase::get_candidates(const Sentence*) {
  return RuleCandidateCollectionBase(0);
}

void RuleCandidateCollectionBase::remove(std::shared_ptr<RuleCandidateCollectionBase> other) {
  if (other == nullptr) return;
  for (const RuleInterface* rule : *other) {
    if (empty()) return;
    for (auto it = begin(); it != end(); ++it) {
      if ((*it)->id() == rule->id()) {
        erase(it);
        break;
      }
    }
  }
}

RuleCandidateCollectionBase RuleCandidateCollection::get_candidates(const Sentence* sentence) {
  RuleCandidateCollectionBase result = make_new_collection(*this);
  // The rules that stay move up over those handed out, keeping their order.
  auto kept = begin();
  for (RuleInterface* rule : *this) {
    if (rule->is_candidate(sentence)) {
      result.push_back(rule);
    } else {
      *kept++ = rule;
    }
  }
  erase(kept, end());
  return result;
}

RuleCandidateCollectionBase PriorityGroupRuleCandidateCollection::get_candidates(
    const Sentence* sentence) {
  RuleCandidateCollectionBase result = make_new_collection(*this);
  for (RuleInterface* rule : *this) {
    if (rule->is_candidate(sentence)) result.push_back(rule);
  }
  clear();
  return result;
}

namespace {

// The room of the last indexed collection that ended on this thread. A document makes one such
// collection per rule list, and a byte per rule of a list of thousands, allocated and freed
// again per document, cost more than the few sentences of a paragraph spent on the rules.
// Its bytes are all 0: a collection clears the marks it set before it leaves its room, so that
// the next one over a list of the same size need not write a byte per rule again.
struct SpareRoom {
  std::vector<std::uint8_t> handed_out;
  std::vector<std::uint32_t> handed;
  std::vector<std::uint32_t> found;
};
thread_local SpareRoom spare_room;

}  // namespace

IndexedCandidateCollection::IndexedCandidateCollection(const CandidateIndex& index, int kind)
    : RuleCandidateCollectionBase(kind), index_(&index), left_(index.size()) {
  // A collection made while another one lives on the thread finds no room and makes its own.
  handed_out_.swap(spare_room.handed_out);
  handed_.swap(spare_room.handed);
  found_.swap(spare_room.found);
  handed_out_.resize(index.size(), 0);
  handed_.clear();
  found_.clear();
}

IndexedCandidateCollection::~IndexedCandidateCollection() {
  reset();
  spare_room.handed_out.swap(handed_out_);
  spare_room.handed.swap(handed_);
  spare_room.found.swap(found_);
}

void IndexedCandidateCollection::reset() {
  for (const std::uint32_t position : handed_) handed_out_[position] = 0;
  handed_.clear();
  left_ = index_->size();
}

RuleCandidateCollectionBase IndexedCandidateCollection::get_candidates(const Sentence* sentence) {
  RuleCandidateCollectionBase result = make_new_collection(*this);
  if (left_ == 0) return result;
  found_.clear();
  // A plain pass runs its rules over the whole sentence: one whose words never stand side by
  // side records nothing there. A priority group offers every candidate at every position.
  index_->candidate_positions(sentence, handed_out_, found_, kind == 0);
  if (!found_.empty()) result.swap(spare_);
  result.reserve(found_.size());
  for (const std::uint32_t position : found_) result.push_back(index_->rule(position));
  if (kind == 1) {
    // A priority group offers its rules once per sentence, candidates or not: none is left,
    // and none needs its mark.
    left_ = 0;
  } else {
    for (const std::uint32_t position : found_) handed_out_[position] = 1;
    handed_.insert(handed_.end(), found_.begin(), found_.end());
    left_ -= found_.size();
  }
  return result;
}

void IndexedCandidateCollection::give_back(RuleCandidateCollectionBase&& used) {
  if (used.capacity() <= spare_.capacity()) return;
  used.clear();
  spare_.swap(used);
}

std::vector<RuleInterface*> IndexedCandidateCollection::remaining() const {
  std::vector<RuleInterface*> rules;
  if (left_ == 0) return rules;
  for (std::size_t i = 0; i < handed_out_.size(); ++i) {
    if (handed_out_[i] == 0) rules.push_back(index_->rule(static_cast<std::uint32_t>(i)));
  }
  return rules;
}

RuleCandidateCollectionBase make_new_collection(const RuleCandidateCollectionBase& source) {
  return RuleCandidateCollectionBase(source.kind == 1 ? 1 : 0);
}

std::shared_ptr<RuleCandidateCollectionBase> make_new_collection_v1(
    const RuleCandidateCollectionBase& source) {
  switch (source.kind) {
    case 0:
      return std::make_shared<RuleCandidateCollection>();
    case 1:
      return std::make_shared<PriorityGroupRuleCandidateCollection>();
    default:
      return nullptr;
  }
}

}  // namespace tir

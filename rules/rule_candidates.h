// The rules offered to one sentence of one rule collection. The collections hold raw pointers:
// the rule collection that the domain loaded owns the rules and outlives every candidate
// collection. A collection lives for one sentence and belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rules/rule_interface.h"

namespace tir {

class CandidateIndex;

// The rules in the order they run. A vector: a sentence pass fills one and walks it once.
class RuleCandidateCollectionBase : public std::vector<RuleInterface*> {
 public:
  // `kind`: 0 plain, 1 priority group (as RuleCollectionBaseId).
  explicit RuleCandidateCollectionBase(int kind = 0) : kind(kind) {}
  RuleCandidateCollectionBase(const RuleCandidateCollectionBase&) = default;
  RuleCandidateCollectionBase(RuleCandidateCollectionBase&&) = default;
  RuleCandidateCollectionBase& operator=(const RuleCandidateCollectionBase&) = default;
  RuleCandidateCollectionBase& operator=(RuleCandidateCollectionBase&&) = default;
  virtual ~RuleCandidateCollectionBase() = default;

  // The rules that may match the sentence, as a collection of this one's kind. The base type
  // offers nothing and keeps its list.
  virtual RuleCandidateCollectionBase get_candidates(const Sentence* sentence);

  // For each rule of `other` in order, takes out of this list the first rule with the same id.
  void remove(std::shared_ptr<RuleCandidateCollectionBase> other);

  // Takes back a collection that get_candidates handed out, once its pass is over, for its
  // room. The base type keeps nothing.
  virtual void give_back(RuleCandidateCollectionBase&& /*used*/) {}

  int kind = 0;
};

// Offers each rule once: a rule that was a candidate leaves the collection, so a later call on
// the same collection (after the sentence changed) only offers the rules not run yet.
class RuleCandidateCollection : public RuleCandidateCollectionBase {
 public:
  RuleCandidateCollection() : RuleCandidateCollectionBase(0) {}
  RuleCandidateCollectionBase get_candidates(const Sentence* sentence) override;
};

// Offers its rules once per sentence: the first call empties the collection.
class PriorityGroupRuleCandidateCollection : public RuleCandidateCollectionBase {
 public:
  PriorityGroupRuleCandidateCollection() : RuleCandidateCollectionBase(1) {}
  RuleCandidateCollectionBase get_candidates(const Sentence* sentence) override;
};

// The candidate collection of a rule collection that has a candidate index. It hands out the
// same rules, in the same order and pass by pass, as a RuleCandidateCollection (kind 0) or a
// PriorityGroupRuleCandidateCollection (kind 1) filled with every rule of the list, but it
// finds them through the index and keeps "already handed out" as one bit per rule instead of a
// list of every rule, so that a sentence costs the rules its labels can reach. Its own list
// stays empty. One object serves the sentences of a rule collection one after the other:
// reset() starts the next sentence and keeps the storage.
class IndexedCandidateCollection : public RuleCandidateCollectionBase {
 public:
  // `kind`: 0 plain, 1 priority group. The index must outlive the collection.
  IndexedCandidateCollection(const CandidateIndex& index, int kind);
  // Copies and moves keep the room of their own.
  IndexedCandidateCollection(const IndexedCandidateCollection&) = default;
  IndexedCandidateCollection(IndexedCandidateCollection&&) = default;
  IndexedCandidateCollection& operator=(const IndexedCandidateCollection&) = default;
  IndexedCandidateCollection& operator=(IndexedCandidateCollection&&) = default;
  // Leaves its room to the next collection made on the thread.
  ~IndexedCandidateCollection() override;

  RuleCandidateCollectionBase get_candidates(const Sentence* sentence) override;
  // Keeps the room of the list for the next get_candidates: a sentence that has candidates
  // would otherwise cost an allocation and its free.
  void give_back(RuleCandidateCollectionBase&& used) override;
  // Every rule is offered again, as to a fresh collection.
  void reset();
  // The rules a later call may still hand out, in list order: what the list of the
  // corresponding plain or priority-group collection would hold now.
  std::vector<RuleInterface*> remaining() const;

 private:
  const CandidateIndex* index_;
  // A byte per rule of the list, not 0 for a rule handed out since the last reset(), and the
  // positions of those rules, so that reset() clears what the sentence set rather than the
  // whole list.
  std::vector<std::uint8_t> handed_out_;
  std::vector<std::uint32_t> handed_;
  std::size_t left_ = 0;  // rules not handed out (plain) or not yet offered (priority group)
  std::vector<std::uint32_t> found_;
  // The room of the last list given back, empty.
  std::vector<RuleInterface*> spare_;
};

// An empty collection of the base type: kind 1 when the source's kind is 1, else 0.
RuleCandidateCollectionBase make_new_collection(const RuleCandidateCollectionBase& source);
// An empty collection of the source's kind; null for a kind other than 0 and 1.
std::shared_ptr<RuleCandidateCollectionBase> make_new_collection_v1(
    const RuleCandidateCollectionBase& source);

}  // namespace tir

// Anaphora: a rule marks an anaphor with the delayed function "vex::anaphora", whose concept's
// own attributes are its arguments (scope, concept, except, required, relevancy). After the
// "anaphora" cluster the pass looks, within the call's window of sentences, for concepts of the
// named uri before the anaphor, keeps the most relevant one per anaphor and adds over the
// anaphor a concept with that referent's uri and attributes. The store belongs to one document
// and one thread; it holds the document's concepts by raw pointer, so they must outlive it.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/call_context.h"

namespace tir {

class Blackboard;
class Concept;

namespace anaphora {

// One candidate of one call. A candidate with `before` false is a no-referent marker: a concept
// of the call's uri at or after the anaphor saying that the anaphor has no referent.
struct CandidateInfo {
  Concept* anaphor = nullptr;    // the function concept of the call
  Concept* candidate = nullptr;  // the concept offered as referent
  double relevancy = 0.0;
  bool before = false;
};

class Store {
 public:
  // Keeps a copy of the call; a call on a function concept recorded already replaces the earlier
  // one. Calls without a function concept are not kept. True when the call was appended.
  bool record(const runtime::Context& context);
  // Orders the contexts by the begin offsets of their function concepts.
  void sort_contexts();
  // Lets go of concepts about to be destroyed: the calls on them and the candidates naming them
  // go, a call whose capture group goes keeps no capture. Without this the next pass of the
  // same document would read the destroyed concepts.
  void forget(const std::unordered_set<const Concept*>& gone);

  // The candidates of the group of calls being resolved; after a pass, those of its last group.
  std::vector<CandidateInfo> candidates;
  // One call per function concept; never shrinks, so each later pass resolves every call again.
  std::vector<runtime::Context> contexts;

 private:
  void rebuild_index();

  // Where each function concept's call stands in `contexts`, so that recording stays constant
  // time however many calls a document has.
  std::unordered_map<const Concept*, std::size_t> index_;
};

// The document's store, made empty on first use.
Store* get_store(Blackboard& blackboard);

// Contexts in order of their function concepts' begin offsets (signed).
struct SortReferents {
  bool operator()(const runtime::Context& left, const runtime::Context& right) const;
};

// Candidates by their anaphors' begin offsets (signed), then by falling relevancy.
struct SortCandidates {
  bool operator()(const CandidateInfo& left, const CandidateInfo& right) const;
};

// The handler of "vex::anaphora": records the call in the document's store. Answers
// "return : true " when the call is new, an empty text when it replaced an earlier one.
struct Handler {
  std::string operator()(const runtime::Context& context) const;
};

// The pass run after the "anaphora" cluster: calls are grouped by the begin offset of their
// function concepts; each group's candidates are marked and then resolved together. Throws
// what mark_candidate throws; the candidates marked so far stay in the store.
void apply(Blackboard* blackboard);

// Adds the call's candidates to the store. The scope "first:last" counts sentences from the
// call's sentence (0 is that sentence, -1 the one before); a positive number, or a move past the
// document's start, gives the first sentence. tir::Exception "Anaphora attribute scope is not
// valid." when the scope does not have two pieces; std::stoi's exceptions for a piece that is
// not a number. False when the scope holds no text at all (its last sentence ends before its
// first begins), or when the call has no document or function concept.
bool mark_candidate(const runtime::Context& context);

// Whether the candidate satisfies the anaphor's "required" arguments (case-insensitively, own or
// shared attributes), and its relevancy: the weight of the first "relevancy" argument that the
// candidate's attribute values meet, less 0.1 for every value of that name met before it that
// differs. Arguments of the wrong form are skipped.
std::pair<bool, double> calculate_relevancy(Concept* anaphor, Concept* candidate);

// Whether b begins with a, ASCII letters compared without case.
bool compare_is(const std::string& a, const std::string& b);

// Resolves the store's candidate list: drops contradicted candidates and those that no-referent
// markers cancel, keeps the best candidate per anaphor and inserts its referent concept over the
// anaphor through the document's collector.
void apply_cluster(Blackboard* blackboard);

// Removes the entries whose candidates have an own attribute that contradicts one of the first
// entry's anaphor's "required" arguments (exact, case-sensitive comparison).
void filter_invalid_required_attributes(std::vector<CandidateInfo>& list);

// Takes the no-referent markers out; each removes the first remaining entry whose anaphor has
// the same person-canonical text as its own.
void filter_no_referent_attributes(std::vector<CandidateInfo>& list);

}  // namespace anaphora
}  // namespace tir

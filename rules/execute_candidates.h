// Running the candidate rules of one sentence pass and turning their matches into concepts:
// every rule over the whole sentence for a plain collection, a position-by-position scan where
// the first rule that matches wins for a priority group. The rule functions an insertion queued
// run after each rule's (or position's) insertions.
#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rules/capture_items.h"
#include "rules/rule_candidates.h"

namespace tir {

class Blackboard;
class DomainFacade;
class IAddConcept;

namespace profiler {
class Profiler;
}

class IExecuteCandidates {
 public:
  virtual void operator()(RuleCandidateCollectionBase& candidates,
                          const AnnotationCollection& sentence) = 0;
  virtual ~IExecuteCandidates() = default;
};

// Rule traces written so far by any document ("rule_trigger"); never reset. Atomic, since
// documents on several threads may trace at once.
extern std::atomic<int> global_debug_rule_counter;

class ExecuteCandidatesBase {
 public:
  ExecuteCandidatesBase();
  // Gives its pointable matchers to the next executor of the thread.
  ~ExecuteCandidatesBase();
  ExecuteCandidatesBase(const ExecuteCandidatesBase&) = delete;
  ExecuteCandidatesBase& operator=(const ExecuteCandidatesBase&) = delete;

  void dispatch_match_type(const RuleCandidateCollection& candidates,
                           const AnnotationCollection& sentence);
  void dispatch_match_type(const PriorityGroupRuleCandidateCollection& candidates,
                           const AnnotationCollection& sentence);
  // Inserts every result's captures as nested concepts through the sink: a capture's parent is
  // the latest concept of its result that ends at or after the capture's begin. The sink
  // refusing a result's outermost capture drops the whole result. With rule_info, the items'
  // attribute texts get the rule's "_rule" attribute; items opening on an end annotation are
  // moved to the annotation after it.
  void insert_optimized_results(std::vector<std::vector<optimisation::Item>>& results,
                                RuleInterface* rule);
  // A matcher for the rule, cleared. Rules run one at a time, so one matcher of each kind is
  // pointed at rule after rule and keeps its storage: a document's passes run many rules, and a
  // new matcher costs several allocations. A matcher that cannot be pointed at another rule is
  // made on its rule's first run by this executor and kept for that rule's later runs. The
  // matcher serves until the next call. Pointable matchers outlive the executor: the next
  // executor on the same thread (the next document's) takes them, since a document of a few
  // sentences would otherwise pay for new matchers again.
  matcher::MatcherInterface& matcher_for(RuleInterface* rule);

  Blackboard* document = nullptr;
  std::shared_ptr<DomainFacade> domain;
  IAddConcept* sink = nullptr;
  bool rule_trigger = false;  // debug switch "rule_trigger"
  bool rule_info = false;     // debug switch "rule_info" or "rule_info_short"
  profiler::Profiler* profiler = nullptr;
  std::vector<Concept*> parents;  // scratch stack of the insertion
  // A pass's results, and cleared results whose room the next matches take: most candidate
  // runs that match make a result or two, each a block of its own.
  optimisation::Results results;
  std::vector<optimisation::Result> spare_results;
  matcher::TokenStarts token_starts;  // the current pass's tokens, kept for its room
  std::vector<std::shared_ptr<matcher::MatcherInterface>> shared_matchers;
  std::unordered_map<const RuleInterface*, std::shared_ptr<matcher::MatcherInterface>> matchers;
};

// Runs kind 0 collections with the plain strategy, kind 1 with the priority group's, and
// nothing for other kinds; the candidates' list is the same after the call.
class ExecuteCandidates : public IExecuteCandidates {
 public:
  void operator()(RuleCandidateCollectionBase& candidates,
                  const AnnotationCollection& sentence) override;

  ExecuteCandidatesBase base;
};

// An executor over the document, the domain and the sink; the document and the sink must
// outlive it.
std::shared_ptr<IExecuteCandidates> create_matcher(Blackboard& document,
                                                   const std::shared_ptr<DomainFacade>& domain,
                                                   IAddConcept& sink);

}  // namespace tir

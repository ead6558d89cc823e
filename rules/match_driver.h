// Running a domain's rule collections over a document: each collection over every sentence,
// a sentence again while new concepts keep appearing in it (at most 19 passes), and the
// document-wide steps at the end of certain clusters.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "rules/execute_candidates.h"
#include "rules/rule_collection.h"

namespace tir {

class Blackboard;
class DomainFacade;
class IAddConcept;

using SentenceStep =
    std::function<void(Sentence*, RuleCandidateCollectionBase&, IExecuteCandidates&)>;

// Runs the domain's collections whose cluster is in `names` (every collection when empty) into
// the document's collector, each cluster followed by its end steps. Exceptions pass on with the
// concepts added so far kept. Returns true.
bool match_ids(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
               const std::set<std::string>& names);
// Runs one collection into `sink`, without cluster-end steps. Returns true.
bool match_ids(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
               const RuleCollectionBase& collection, IAddConcept& sink);

// One collection over every sentence of `sentences`.
void match_rules_on_document(const Blackboard& document, const RuleCollectionBase& collection,
                             const AnnotationCollection& sentences, IExecuteCandidates& executor);
// Builds each sentence's candidate collection and calls `step` with it.
void match_sentence(const AnnotationCollection& sentences, const RuleCollectionBase& collection,
                    IExecuteCandidates& executor, const SentenceStep& step);
// The passes over one sentence: while the sentence changes, at most 19.
void run_sentence(Sentence* sentence, RuleCandidateCollectionBase& candidates,
                  IExecuteCandidates& executor);

// At most this many passes of one collection over one sentence.
constexpr int max_sentence_passes = 19;

// Whether the end of the "anaphora" cluster resolves anaphora: the domain has anaphora rules
// (flag bit 1) and the document's option "anaphora" (default true) does not turn it off.
bool anaphora_wanted(const Blackboard& document, const DomainFacade& domain);

}  // namespace tir

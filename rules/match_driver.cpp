#include "rules/match_driver.h"

#include <optional>
#include <sstream>
#include <utility>

#include "actions/anaphora.h"
#include "actions/document_operations.h"
#include "actions/instances.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "rules/add_concept.h"
#include "rules/candidate_index.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"

namespace tir {

namespace {

constexpr unsigned entities_cluster_id = 3;
constexpr unsigned instances_cluster_id = 4;
constexpr unsigned anaphora_cluster_id = 5;

[[noreturn]] void fail(const char* text) { throw Exception(text); }

AnnotationCollection& sentences_of(Blackboard& document) {
  if (document.annotations == nullptr) fail("match rules: the document has no annotations");
  return *document.annotations;
}

// The document-wide steps that depend on a whole cluster having run.
void end_of_cluster(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
                    const RuleCollectionBase& collection, bool anaphora_on) {
  if (collection.cluster_id == anaphora_cluster_id && anaphora_on) {
    anaphora::apply(&document);
  } else if (collection.cluster_id == instances_cluster_id &&
             (domain->flags & DomainFacade::domain_flag_instances) != 0) {
    instances::apply(&document);
  }
  apply_namespace_actions(collection.cluster, document, domain);
  if (collection.cluster_id == entities_cluster_id) fix_entities(sentences_of(document));
}

// What the passes of a collection without rules leave: the real executor runs an empty pass as
// nothing, so each sentence's passes only clear its changed flag. Cleared here without them:
// a domain's clusters without rules cost every sentence a pass or two otherwise.
void pass_without_rules(const RuleCollectionBase& collection,
                        const AnnotationCollection& sentences) {
  if (collection.kind != plain_collection && collection.kind != priority_group) return;
  for (Annotation& annotation : sentences) {
    if (annotation.type == Sentence::type_id) static_cast<Sentence&>(annotation).changed = false;
  }
}

}  // namespace

bool anaphora_wanted(const Blackboard& document, const DomainFacade& domain) {
  if ((domain.flags & DomainFacade::domain_flag_anaphora) == 0) return false;
  return document.option_view == nullptr || document.option_view->get_bool("anaphora", true);
}

bool match_ids(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
               const std::set<std::string>& names) {
  if (domain == nullptr) fail("match rules: no domain");
  if (document.collector == nullptr) fail("match rules: the document has no concept collector");
  const bool trace = document.debug_options["insertion"];
  const std::shared_ptr<IExecuteCandidates> executor =
      create_matcher(document, domain, *document.collector);
  const bool anaphora_on = anaphora_wanted(document, *domain);
  AnnotationCollection& sentences = sentences_of(document);

  for (const auto& entry : domain->rule_collections) {
    const auto& cluster = entry.first;
    const auto& collection = entry.second;
    if (trace) {
      wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
        out << "Cluster: " << domain->name() << ':' << cluster << ':' << collection.name;
      });
    }
    if (!names.empty() && names.count(cluster) == 0) continue;
    if (collection.rules.empty()) {
      pass_without_rules(collection, sentences);
    } else {
      match_rules_on_document(document, collection, sentences, *executor);
    }
    if (collection.last_of_cluster) end_of_cluster(document, domain, collection, anaphora_on);
  }
  apply_namespace_actions("last", document, domain);
  return true;
}

bool match_ids(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
               const RuleCollectionBase& collection, IAddConcept& sink) {
  if (document.debug_options["insertion"]) {
    wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
      out << "Cluster: " << collection.cluster << ':' << collection.name;
    });
  }
  const std::shared_ptr<IExecuteCandidates> executor = create_matcher(document, domain, sink);
  match_rules_on_document(document, collection, sentences_of(document), *executor);
  return true;
}

void match_rules_on_document(const Blackboard& document, const RuleCollectionBase& collection,
                             const AnnotationCollection& sentences, IExecuteCandidates& executor) {
  if (rule_state(document).profiler != nullptr && !collection.rules.empty()) {
    rule_state(document).profiler->init(document.current_domain.get(), collection);
  }
  match_sentence(sentences, collection, executor, run_sentence);
}

void match_sentence(const AnnotationCollection& sentences, const RuleCollectionBase& collection,
                    IExecuteCandidates& executor, const SentenceStep& step) {
  if (collection.kind != plain_collection && collection.kind != priority_group) return;
  // With an index, one collection serves every sentence in turn; without one, each sentence
  // gets a list of every rule, tested one by one.
  std::optional<IndexedCandidateCollection> indexed;
  if (const CandidateIndex* index = collection.usable_index()) {
    indexed.emplace(*index, static_cast<int>(collection.kind));
  }
  for (Annotation& annotation : sentences) {
    if (annotation.type != Sentence::type_id) continue;
    auto* sentence = static_cast<Sentence*>(&annotation);
    if (indexed) {
      indexed->reset();
      step(sentence, *indexed, executor);
    } else if (collection.kind == plain_collection) {
      RuleCandidateCollection candidates;
      for (const auto& rule : collection.rules) candidates.push_back(rule.get());
      step(sentence, candidates, executor);
    } else {
      PriorityGroupRuleCandidateCollection candidates;
      for (const auto& rule : collection.rules) candidates.push_back(rule.get());
      step(sentence, candidates, executor);
    }
  }
}

void run_sentence(Sentence* sentence, RuleCandidateCollectionBase& candidates,
                  IExecuteCandidates& executor) {
  // A sentence that changed before its turn (the encoder sets the flag) gets a second pass. A
  // pass that left the sentence as its candidate test found it hands the next one no rule: a
  // plain collection handed out every rule that passed, a priority group every rule. That
  // pass is still run, empty, but its test is not made again: most sentences of a text match
  // no rule, and the second test cost as much as the first.
  bool unchanged_since_test = false;
  int kind = candidates.kind;
  for (int passes = max_sentence_passes;;) {
    const bool changed_before = sentence->changed;
    // Cleared while the pass runs, so that it tells what the pass changed; a pass that throws
    // leaves the flag as it would have been.
    struct Restore {
      Sentence& sentence;
      bool before;
      ~Restore() {
        if (before) sentence.changed = true;
      }
    } restore{*sentence, changed_before};
    sentence->changed = false;
    RuleCandidateCollectionBase pass = unchanged_since_test ? RuleCandidateCollectionBase(kind)
                                                            : candidates.get_candidates(sentence);
    kind = pass.kind;
    executor(pass, sentence->annotations);
    candidates.give_back(std::move(pass));
    const bool changed_by_pass = sentence->changed;
    restore.before = false;
    if (!changed_before && !changed_by_pass) return;
    sentence->changed = false;
    if (--passes == 0) return;
    unchanged_since_test = !changed_by_pass;
  }
}

}  // namespace tir

#include "rules/execute_candidates.h"

#include <string>
#include <utility>

#include "actions/rule_functions.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/logging.h"
#include "rules/add_concept.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"

namespace tir {

std::atomic<int> global_debug_rule_counter{0};

namespace {

using matcher::Position;

// The first annotation of the list that is not a deleted concept, as a matcher position.
Position start_position(const AnnotationCollection& sentence) {
  return matcher::make_position(sentence.head);
}

// Results kept cleared for their room; a sentence of many results leaves no more than these.
constexpr std::size_t kSpareResults = 64;

// Empties `results`, keeping the room of its results in `spare`.
void recycle(optimisation::Results& results, std::vector<optimisation::Result>& spare) {
  for (optimisation::Result& items : results) {
    if (spare.size() >= kSpareResults) break;
    items.clear();
    spare.push_back(std::move(items));
  }
  results.clear();
}

// The results of the matcher's matches, without the matches that give no item.
void collect_results(matcher::MatcherInterface& walker, optimisation::Results& results,
                     std::vector<optimisation::Result>& spare) {
  recycle(results, spare);
  for (const matcher::Match& match : walker.matches()) {
    optimisation::Result items;
    if (!spare.empty()) {
      items.swap(spare.back());
      spare.pop_back();
    }
    optimisation::make_items(match, walker, items);
    if (!items.empty()) {
      results.push_back(std::move(items));
    } else {
      spare.push_back(std::move(items));
    }
  }
}

// Whether `target` stands after `from` in their list. The walk covers the stretch the scan
// skips anyway, so it costs no more than the scan itself when the answer is yes.
bool lies_after(const Annotation* from, const Annotation* target) {
  for (const Annotation* at = from->next; at != nullptr; at = at->next) {
    if (at == target) return true;
  }
  return false;
}

const std::string no_uri;
const std::string debug_info_key = "debug_info";

// Matchers that finished executors of this thread left; each is pointed at its next rule before
// it runs, so the rules they ran before need not be alive. A few kinds exist: the cap only
// guards against executors nested in each other.
constexpr std::size_t kSpareMatchers = 8;

// Candidates of a pass from which their start positions come from an index of the tokens.
constexpr std::size_t kIndexedCandidates = 3;

// The bytes of a rule object that running it reads: its table pointer, names and the parts of
// its network the matchers take.
constexpr std::size_t kPrefetchedRuleBytes = 320;
thread_local std::vector<std::shared_ptr<matcher::MatcherInterface>> spare_matchers;

// The token index's storage, handed from executor to executor on the thread like the matchers:
// a document's first pass would otherwise grow it afresh. Storage grown past kSpareStartsRoom
// by a long sentence goes with its executor.
constexpr std::size_t kSpareStartsRoom = std::size_t{1} << 16;
thread_local matcher::TokenStarts spare_starts;

}  // namespace

ExecuteCandidatesBase::ExecuteCandidatesBase() {
  shared_matchers.swap(spare_matchers);
  token_starts.swap(spare_starts);
}

ExecuteCandidatesBase::~ExecuteCandidatesBase() {
  if (token_starts.room() <= kSpareStartsRoom && token_starts.room() > spare_starts.room()) {
    token_starts.swap(spare_starts);
  }
  for (auto& kept : shared_matchers) {
    if (spare_matchers.size() >= kSpareMatchers) break;
    spare_matchers.push_back(std::move(kept));
  }
}

void ExecuteCandidatesBase::insert_optimized_results(
    std::vector<std::vector<optimisation::Item>>& results, RuleInterface* rule) {
  const std::string& rule_id = rule->id();
  std::string rule_attribute;
  // The attribute list is searched by name: only a document that asked for rule information
  // pays for it.
  if (rule_info) {
    const std::string& debug_info = rule->attribute(debug_info_key);
    if (!debug_info.empty()) {
      rule_attribute = "_rule=\"";
      rule_attribute += document != nullptr ? document->full_rule_name(debug_info) : debug_info;
      rule_attribute += '"';
    }
  }

  for (std::vector<optimisation::Item>& result : results) {
    parents.clear();
    Concept* parent = nullptr;
    for (std::size_t index = 0; index < result.size(); ++index) {
      optimisation::Item& item = result[index];
      if (!rule_attribute.empty()) {
        item.attributes += item.attributes.empty() ? '@' : ';';
        item.attributes += rule_attribute;
      }
      const std::string* uri = &no_uri;
      if (domain) {
        const auto found = domain->concept_groups.find(item.capture_id);
        if (found != domain->concept_groups.end()) uri = &found->second;
      }

      Concept* added = (*sink)(item.begin, item.end, *uri, item.attributes, parent, rule_id);
      if (added != nullptr) {
        parents.push_back(added);
      } else if (parent == nullptr) {
        break;  // refused with no concept of the match around it: the rest goes too
      }
      if (index + 1 == result.size()) break;

      if (parents.empty()) {
        parent = nullptr;
        continue;
      }
      optimisation::Item& next = result[index + 1];
      // A capture that opens on an end annotation belongs to what follows it, not to the
      // concept the end annotation closes.
      if (next.begin != nullptr && next.begin->type == EndAnnotation::type_id &&
          next.begin->next != nullptr) {
        next.begin = next.begin->next;
      }
      if (next.begin == nullptr) {
        parents.clear();  // opening at the list's end: every concept ends before it
      } else {
        while (!parents.empty() && parents.back()->end < next.begin->begin) parents.pop_back();
      }
      parent = parents.empty() ? nullptr : parents.back();
    }
  }
}

matcher::MatcherInterface& ExecuteCandidatesBase::matcher_for(RuleInterface* rule) {
  // Rules a shared matcher cannot run are rare: most executors never file one.
  if (!matchers.empty()) {
    const auto kept = matchers.find(rule);
    if (kept != matchers.end()) {
      kept->second->clear();
      return *kept->second;
    }
  }
  for (const auto& shared : shared_matchers) {
    if (shared->rebind(*rule)) return *shared;
  }
  std::shared_ptr<matcher::MatcherInterface> made = rule->get_matcher();
  if (made->rebind(*rule)) return *shared_matchers.emplace_back(std::move(made));
  return *(matchers[rule] = std::move(made));
}

void ExecuteCandidatesBase::dispatch_match_type(const RuleCandidateCollection& candidates,
                                                const AnnotationCollection& sentence) {
  const Position end = matcher::make_position(nullptr);
  // With a few rules to run, indexing the sentence's tokens once costs less than each rule
  // testing every annotation for its start positions.
  const bool indexed = candidates.size() >= kIndexedCandidates;
  if (indexed) token_starts.reset(sentence.head);
  // The rules of a pass lie apart in memory and are seldom in the cache: asking for them all at
  // once lets their loads overlap instead of each rule waiting for its own.
  for (const RuleInterface* rule : candidates) {
    const char* const bytes = reinterpret_cast<const char*>(rule);
    for (std::size_t line = 0; line < kPrefetchedRuleBytes; line += 64) {
      __builtin_prefetch(bytes + line);
    }
  }
  if (indexed) {
    for (const RuleInterface* rule : candidates) rule->want_starts(token_starts);
  }
  for (RuleInterface* rule : candidates) {
    const std::string& id = rule->id();
    if (profiler != nullptr) profiler->start(id);
    if (!indexed || rule->may_match_at_tokens(token_starts)) {
      matcher::MatcherInterface* const walker = &matcher_for(rule);
      // Rules before this one may have put concepts in front of the old start.
      if (indexed) {
        walker->match_at_tokens(start_position(sentence), end, token_starts);
      } else {
        walker->match(start_position(sentence), end);
      }
      if (!walker->matches().empty()) {
        collect_results(*walker, results, spare_results);
        optimisation::prune(results);
        insert_optimized_results(results, rule);
        apply_delayed_functions(*document);
      }
    }
    if (profiler != nullptr) profiler->stop(id);
  }
}

void ExecuteCandidatesBase::dispatch_match_type(
    const PriorityGroupRuleCandidateCollection& candidates, const AnnotationCollection& sentence) {
  if (candidates.empty()) return;

  for (RuleInterface* rule : candidates) {
    if (rule_trigger) {
      const int number = ++global_debug_rule_counter;
      wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
        out << std::string(54, '=') << "MATCH RULE:(" << number << "):" << rule->id();
      });
    }
  }

  const Position end = matcher::make_position(nullptr);
  Position position = start_position(sentence);
  while (position != end) {
    const Annotation* next = nullptr;
    bool matched = false;
    for (RuleInterface* rule : candidates) {
      matcher::MatcherInterface* const walker = &matcher_for(rule);
      const std::string& id = rule->id();
      if (profiler != nullptr) profiler->start(id);
      walker->match_location(position, end, true);
      if (!walker->matches().empty()) collect_results(*walker, results, spare_results);
      // Matches without a capture leave nothing to insert and no place to go on from: the
      // rule counts as not matching here.
      if (walker->matches().empty() || results.empty()) {
        walker->clear();
        if (profiler != nullptr) profiler->stop(id);
        continue;
      }
      optimisation::prune(results);
      insert_optimized_results(results, rule);
      apply_delayed_functions(*document);
      walker->clear();
      next = results.front().front().end;
      if (profiler != nullptr) profiler->stop(id);
      matched = true;
      break;
    }

    // The scan moves on past the first capture, or by one annotation when there is nothing to
    // move to; never back or in place, whatever the matcher reported.
    if (matched && next != nullptr && lies_after(position.base().get(), next)) {
      position = matcher::make_position(const_cast<Annotation*>(next));
    } else {
      ++position;
    }
  }
}

void ExecuteCandidates::operator()(RuleCandidateCollectionBase& candidates,
                                   const AnnotationCollection& sentence) {
  // A pass without rules runs nothing of either kind: most sentences end with one.
  if (candidates.empty()) return;
  // The candidates come as the base type; their list moves into a collection of the kind they
  // name for the run, and back afterwards.
  using List = std::vector<RuleInterface*>;
  struct Lend {
    List& from;
    List& to;
    Lend(List& from, List& to) : from(from), to(to) { to.swap(from); }
    ~Lend() { to.swap(from); }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;
  };
  switch (candidates.kind) {
    case 0: {
      RuleCandidateCollection plain;
      Lend lend(candidates, plain);
      base.dispatch_match_type(plain, sentence);
      break;
    }
    case 1: {
      PriorityGroupRuleCandidateCollection group;
      Lend lend(candidates, group);
      base.dispatch_match_type(group, sentence);
      break;
    }
    default:
      break;
  }
}

std::shared_ptr<IExecuteCandidates> create_matcher(Blackboard& document,
                                                   const std::shared_ptr<DomainFacade>& domain,
                                                   IAddConcept& sink) {
  auto executor = std::make_shared<ExecuteCandidates>();
  ExecuteCandidatesBase& base = executor->base;
  base.document = &document;
  base.domain = domain;
  base.sink = &sink;
  // The blackboard's option flags carry no trace switch: it is read from the debug switches.
  base.rule_trigger = document.debug_options["rule_trigger"];
  base.rule_info = document.blackboard_options.rule_info;
  base.profiler = rule_state(document).profiler.get();
  return executor;
}

}  // namespace tir

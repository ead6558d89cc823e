/*
 * Resolves anaphors in two phases that share one store per document. Calls are first recorded, one
 * context per function concept; the later pass sorts them and treats each run of equal begin
 * offsets as a group. Within a group, candidates are marked into the store, filtered, sorted by
 * falling relevancy, cut down to one per anaphor and turned into referent concepts. The cut relies
 * on that sort, and the store's candidate list has to be cleared between groups. Insertions can
 * run rule code that touches the store, so the loops around them go by index and copy entries.
 */
#include "actions/anaphora.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "actions/action_state.h"
#include "actions/document_operations.h"
#include "document/annotation.h"
#include "document/annotation_strings.h"
#include "document/attributes.h"
#include "document/blackboard.h"
#include "document/concept_collector.h"
#include "foundation/exception.h"
#include "foundation/string_utils.h"

namespace tir::anaphora {

namespace {

constexpr const char* recorded_answer = "return : true ";
// The value of "_ana" that makes a concept a marker; it is looked at only on candidates that do
// not begin before the anaphor.
constexpr const char* no_referent = "no_referent";

// A context without a function concept gets the lowest offset, so it sorts ahead of the others
// instead of being dereferenced.
std::int32_t begin_of(const runtime::Context& context) {
  return context.concept != nullptr ? context.concept->begin : INT32_MIN;
}

// Every ':' separates on its own, so "a::b" has three pieces, the way the rule compiler counts
// them when it checks the arguments.
std::vector<std::string> colon_pieces(const std::string& text) {
  return string::split_vector(text, ":", false);
}

// The classic locale keeps '.' as the decimal point whatever the global locale is. Text that does
// not start with a number gives 0.0.
double parse_weight(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double weight = 0.0;
  if (!(in >> weight)) return 0.0;
  return weight;
}

// From "gender:female" come the key "gender" and the value "female"; pieces after the second are
// dropped.
struct Requirement {
  std::string key;
  std::string value;
};

// From "number:plural:0.5" come the key, the value and the weight 0.5.
struct Weight {
  std::string key;
  std::string value;
  double weight = 0.0;
};

// The "required" and "relevancy" arguments of one call, read once per call rather than once
// per candidate.
struct Conditions {
  // Reads the anaphor's own attributes only. Both names may occur several times, and each
  // occurrence adds one condition unless it has too few pieces.
  explicit Conditions(const Concept& anaphor) {
    const auto [first_required, last_required] = anaphor.attributes().own.equal_range("required");
    for (auto it = first_required; it != last_required; ++it) {
      auto pieces = colon_pieces(to_string(it->second));
      if (pieces.size() < 2) continue;
      required.push_back({std::move(pieces[0]), std::move(pieces[1])});
    }
    const auto [first_weight, last_weight] = anaphor.attributes().own.equal_range("relevancy");
    for (auto it = first_weight; it != last_weight; ++it) {
      auto pieces = colon_pieces(to_string(it->second));
      if (pieces.size() < 3) continue;
      // A weight that does not parse still joins the list as 0.0, so a candidate that meets it
      // stops the scoring there.
      weights.push_back({std::move(pieces[0]), std::move(pieces[1]), parse_weight(pieces[2])});
    }
  }

  std::vector<Requirement> required;
  std::vector<Weight> weights;
};

// Requirements are a gate, weights a score. With the weights "number:plural:0.5" and
// "gender:female:0.8", a candidate whose values are singular and female loses 0.1 on the first,
// gains 0.8 on the second and ends with 0.7.
std::pair<bool, double> relevancy_of(const Conditions& conditions, const Concept& candidate) {
  for (const auto& requirement : conditions.required) {
    if (!candidate.has_attribute(requirement.key)) return {false, 0.0};
    if (!string::iequals(candidate.get_attribute(requirement.key), requirement.value)) {
      return {false, 0.0};
    }
  }
  double relevancy = 0.0;
  for (const auto& weight : conditions.weights) {
    // True when a value of the key meets the weight's value; each other value costs 0.1.
    auto meets = [&](const Attributes& attributes) {
      const auto [first, last] = attributes.equal_range(weight.key);
      for (auto it = first; it != last; ++it) {
        // Compared exactly, case included, unlike the required values above.
        if (to_string(it->second) == weight.value) {
          relevancy += weight.weight;
          return true;
        }
        relevancy -= 0.1;
      }
      return false;
    };
    // Own values are tried before shared ones. Both calls add to the same sum, so penalties from
    // the own values carry over into the shared ones.
    if (meets(candidate.attributes().own)) return {true, relevancy};
    if (candidate.attributes().shared && meets(*candidate.attributes().shared)) {
      return {true, relevancy};
    }
  }
  // Meeting no weight does not reject the candidate: it stays with zero or a negative relevancy,
  // such as -0.2 after two differing values.
  return {true, relevancy};
}

// Null when the next annotation is missing or is not a sentence, so the type test both guards the
// cast and ends a walk over sentences.
Sentence* next_sentence(const Sentence* sentence) {
  Annotation* next = sentence->next;
  return next != nullptr && next->type == Sentence::type_id ? static_cast<Sentence*>(next)
                                                            : nullptr;
}

Sentence* previous_sentence(const Sentence* sentence) {
  Annotation* previous = sentence->prev;
  return previous != nullptr && previous->type == Sentence::type_id
             ? static_cast<Sentence*>(previous)
             : nullptr;
}

// The except window: the names of the "except" argument, each with the span of the occurrence
// that currently stands for it.
class ExceptWindow {
 public:
  // Repeated names are kept once. closes_in gives a span only to the first record of a name, so a
  // second record of it would stay without one and the window could not close.
  explicit ExceptWindow(const std::string& except) {
    for (auto& name : colon_pieces(except)) {
      const bool known = std::any_of(records_.begin(), records_.end(),
                                     [&](const Record& record) { return record.name == name; });
      if (!known) records_.push_back({std::move(name), std::nullopt});
    }
  }

  // The barrier: the end of the sentence in which occurrences of all the names nest within one
  // another, looking at the scope's last sentence and then at the one before it; -1 when the
  // window closes in neither.
  std::int32_t barrier(Sentence* last) {
    if (records_.empty()) return -1;
    if (closes_in(*last)) return last->end;
    Sentence* before = previous_sentence(last);
    // Spans from the last sentence are still recorded here; a named concept that neither lies in
    // the old window nor covers a recorded span discards them in take().
    if (before != nullptr && closes_in(*before)) return before->end;
    return -1;
  }

 private:
  struct Span {
    std::int32_t begin;
    std::int32_t end;
  };
  struct Record {
    std::string name;
    std::optional<Span> span;
  };

  // Feeds the live named concepts to take() in list order and stops at the first one that
  // completes the nest.
  bool closes_in(const Sentence& sentence) {
    for (const Annotation& annotation : sentence.annotations) {
      if (annotation.type != Concept::type_id) continue;
      const auto& concept_ = static_cast<const Concept&>(annotation);
      if (concept_.is_deleted()) continue;
      const auto found = std::find_if(records_.begin(), records_.end(), [&](const Record& record) {
        return record.name == concept_.uri;
      });
      if (found == records_.end()) continue;
      take(*found, Span{concept_.begin, concept_.end});
      if (closed()) return true;
    }
    return false;
  }

  // Fits one occurrence into the nest. With the names "a:b", a at 0-10 opens the window and b at
  // 2-5 falls inside it, which closes it. Had b stood at 12-15, a's span would be dropped and the
  // window would become 12-15, waiting for another a.
  void take(Record& record, Span span) {
    if (window_ && span.begin >= window_->begin && span.end <= window_->end) {
      record.span = span;
      return;
    }
    const bool covers = std::any_of(records_.begin(), records_.end(), [&](const Record& other) {
      return other.span && other.span->begin >= span.begin && other.span->end <= span.end;
    });
    // The new span encloses a recorded one without lying inside the window, so the window grows to
    // hold both. With a at 0-10 and c at 6-8 recorded, b at 5-12 covers c and the window becomes
    // 0-12.
    if (covers && window_) {
      record.span = span;
      window_->begin = std::min(window_->begin, span.begin);
      window_->end = std::max(window_->end, span.end);
      return;
    }
    // No nesting with what was found so far: the search starts again from this span, and old spans
    // must go so that closed() does not count them.
    for (auto& other : records_) other.span.reset();
    record.span = span;
    window_ = span;
  }

  // One name without a span keeps the window open. With a single name, its first occurrence is
  // enough to close it.
  bool closed() const {
    if (!window_) return false;
    return std::all_of(records_.begin(), records_.end(), [&](const Record& record) {
      return record.span && record.span->begin >= window_->begin &&
             record.span->end <= window_->end;
    });
  }

  std::vector<Record> records_;
  // The extent of the current nest, unset until the first named concept is met.
  std::optional<Span> window_;
};

// The sentence the call was made in: the context's, else the one at the function concept.
Sentence* call_sentence(const runtime::Context& context) {
  if (context.sentence != nullptr && context.sentence->sentence != nullptr) {
    return context.sentence->sentence;
  }
  // Reads the blackboard and the function concept unchecked; mark_candidate has tested both before
  // calling.
  const SentenceInfo* info =
      get_sentence(*context.blackboard, static_cast<unsigned int>(context.concept->begin));
  return info != nullptr ? info->sentence : nullptr;
}

// Without a sentence the result is INT32_MIN, so such a candidate loses a tie to one that has a
// sentence, and two such candidates are compared as if they shared one.
std::int32_t sentence_begin(Blackboard& blackboard, const Concept& concept_) {
  const SentenceInfo* info = get_sentence(blackboard, static_cast<unsigned int>(concept_.begin));
  return info != nullptr && info->sentence != nullptr ? info->sentence->begin : INT32_MIN;
}

// Of two equally relevant candidates for one anaphor, whether `challenger` replaces `kept`: the
// nearer sentence wins, and within one sentence the earlier candidate.
bool replaces(Blackboard& blackboard, const CandidateInfo& challenger, const CandidateInfo& kept) {
  // The markers are gone by now and the remaining candidates begin before the anaphor, so the
  // larger sentence offset is the nearer one. Given candidates at 40 and 55 in the sentence
  // beginning at 30, and one at 10 in the sentence beginning at 0, the one at 40 wins.
  const std::int32_t challenger_sentence = sentence_begin(blackboard, *challenger.candidate);
  const std::int32_t kept_sentence = sentence_begin(blackboard, *kept.candidate);
  if (challenger_sentence == kept_sentence) {
    return challenger.candidate->begin < kept.candidate->begin;
  }
  return challenger_sentence > kept_sentence;
}

// One entry per anaphor begin offset, the list being sorted.
void keep_best(Blackboard& blackboard, std::vector<CandidateInfo>& list) {
  // Compacts the list in place: `kept` never passes `i`, so no unread entry is overwritten.
  std::size_t kept = 0;
  double best = 0.0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CandidateInfo entry = list[i];
    if (kept == 0 || list[kept - 1].anaphor->begin != entry.anaphor->begin) {
      list[kept++] = entry;
      // The first entry of each anaphor's run has the highest relevancy because of SortCandidates;
      // later ones can only tie with it or fall below it.
      best = entry.relevancy;
      continue;
    }
    if (entry.relevancy < best) continue;
    if (replaces(blackboard, entry, list[kept - 1])) list[kept - 1] = entry;
  }
  list.resize(kept);
}

void add_referent(IAddConcept& collector, const CandidateInfo& entry) {
  Concept* anaphor = entry.anaphor;
  Concept* candidate = entry.candidate;
  // The insertion needs both ends of the anaphor's span.
  if (anaphor->end_annotation == nullptr) return;
  // Copied: the insertion may change the candidate.
  const std::string uri = candidate->uri;
  Concept* referent =
      collector(anaphor, anaphor->end_annotation, uri, std::string(), nullptr, "anaphora");
  if (referent == nullptr) return;
  // The collector may hand back the candidate itself, which needs no copying. Otherwise the own
  // entries are copied, while the shared store becomes one that both concepts hold.
  if (referent != candidate) {
    referent->edit_attributes().own = candidate->attributes().own;
    referent->edit_attributes().shared = candidate->attributes().shared;
  }
  if (!referent->has_attribute("canonical")) {
    referent->add("canonical", get_canonical(candidate), CAST_Default);
  }
  for (const auto& requirement : Conditions(*anaphor).required) {
    if (candidate->has_attribute(requirement.key)) continue;
    candidate->add(requirement.key, requirement.value, CAST_Default);
    referent->add(requirement.key, requirement.value, CAST_Default);
  }
}

}  // namespace

bool Store::record(const runtime::Context& context) {
  if (context.concept == nullptr) return false;
  auto found = index_.find(context.concept);
  // `contexts` is public, so the indexed slot is trusted only if it exists and still holds this
  // concept. Differing sizes show that calls were added or removed elsewhere.
  const bool stale = found != index_.end() && (found->second >= contexts.size() ||
                                               contexts[found->second].concept != context.concept);
  if (stale || index_.size() != contexts.size()) {
    // The contexts were changed behind the index's back.
    rebuild_index();
    found = index_.find(context.concept);
  }
  if (found != index_.end()) {
    // Replaced in place, so the call keeps its position and the index stays right.
    contexts[found->second] = context;
    return false;
  }
  // The size before the push is the position the new call will take.
  index_.emplace(context.concept, contexts.size());
  contexts.push_back(context);
  return true;
}

void Store::sort_contexts() {
  // Stable, so calls at the same offset are later marked in the order they were recorded. The
  // positions move, hence the new index.
  std::stable_sort(contexts.begin(), contexts.end(), SortReferents());
  rebuild_index();
}

void Store::forget(const std::unordered_set<const Concept*>& gone) {
  // Works on pointer values alone and reads none of the concepts.
  if (gone.empty()) return;
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [&](const CandidateInfo& entry) {
                                    return gone.count(entry.anaphor) != 0 ||
                                           gone.count(entry.candidate) != 0;
                                  }),
                   candidates.end());
  const auto kept = std::remove_if(contexts.begin(), contexts.end(), [&](const auto& context) {
    return gone.count(context.concept) != 0;
  });
  // Has to be worked out before the erase, which invalidates `kept`.
  const bool dropped = kept != contexts.end();
  contexts.erase(kept, contexts.end());
  for (auto& context : contexts) {
    if (gone.count(context.capture) != 0) context.capture = nullptr;
  }
  if (dropped) rebuild_index();
}

// If two contexts hold the same concept, the later one gets the index entry.
void Store::rebuild_index() {
  index_.clear();
  for (std::size_t i = 0; i < contexts.size(); ++i) index_[contexts[i].concept] = i;
}

// The action state keeps ownership; callers only borrow the pointer.
Store* get_store(Blackboard& blackboard) {
  std::shared_ptr<Store>& store = action_state(blackboard).anaphora_store;
  if (!store) store = std::make_shared<Store>();
  return store.get();
}

bool SortReferents::operator()(const runtime::Context& left, const runtime::Context& right) const {
  return begin_of(left) < begin_of(right);
}

bool SortCandidates::operator()(const CandidateInfo& left, const CandidateInfo& right) const {
  if (left.anaphor->begin != right.anaphor->begin) {
    return left.anaphor->begin < right.anaphor->begin;
  }
  return left.relevancy > right.relevancy;
}

std::string Handler::operator()(const runtime::Context& context) const {
  if (context.blackboard == nullptr || context.concept == nullptr) return std::string();
  return get_store(*context.blackboard)->record(context) ? recorded_answer : std::string();
}

// A change of offset resolves the group before it. For calls at 5, 5 and 9, both calls at 5 are
// marked, the call at 9 triggers their resolution, and the group at 9 is left to the final
// apply_cluster.
void apply(Blackboard* blackboard) {
  if (blackboard == nullptr) return;
  Store* store = get_store(*blackboard);
  if (!store->contexts.empty()) {
    store->sort_contexts();
    std::int32_t group = -1;
    // Indexed: resolving inserts concepts, which may queue calls (never run them) meanwhile.
    for (std::size_t i = 0; i < store->contexts.size(); ++i) {
      const std::int32_t begin = begin_of(store->contexts[i]);
      if (begin != group) {
        apply_cluster(blackboard);
        store->candidates.clear();
        group = begin;
      }
      mark_candidate(store->contexts[i]);
    }
  }
  // Resolves the last group or, when no call is recorded, whatever candidates the store already
  // holds.
  apply_cluster(blackboard);
}

bool mark_candidate(const runtime::Context& context) {
  if (context.blackboard == nullptr || context.concept == nullptr) return false;
  Blackboard& blackboard = *context.blackboard;
  Concept* anaphor = context.concept;
  const Attributes& arguments = anaphor->attributes().own;
  const std::string& scope = arguments.get_attribute("scope");
  const std::string& uri = arguments.get_attribute("concept");
  const std::string& except = arguments.get_attribute("except");

  // "-1:0" runs from the sentence before the call's up to the call's own; a missing scope lacks
  // the two pieces and throws as well.
  const std::vector<std::string> pieces = colon_pieces(scope);
  if (pieces.size() != 2) {
    throw Exception("Anaphora attribute scope is not valid.");
  }
  const int first_move = std::stoi(pieces[0]);
  const int last_move = std::stoi(pieces[1]);

  Sentence* here = call_sentence(context);
  Sentence* first = move_to_sentence(blackboard, here, first_move);
  Sentence* last = move_to_sentence(blackboard, here, last_move);
  if (first == nullptr || last == nullptr) return false;
  if (last->end <= first->begin) return false;

  // Candidates that begin before the barrier are left out: with 120, one at 80 is skipped and one
  // at 120 stays. The value -1 holds back no offset from 0 up. A nest that closes in the last
  // sentence puts the barrier at the end of the scope.
  const std::int32_t barrier = except.empty() ? -1 : ExceptWindow(except).barrier(last);
  const Conditions conditions(*anaphor);
  std::vector<CandidateInfo>& candidates = get_store(blackboard)->candidates;

  for (Sentence* sentence = first; sentence != nullptr;) {
    for (Annotation& annotation : sentence->annotations) {
      if (annotation.type != Concept::type_id) continue;
      auto& candidate = static_cast<Concept&>(annotation);
      if (candidate.is_deleted() || candidate.uri != uri || candidate.begin < barrier) continue;
      const auto [accepted, relevancy] = relevancy_of(conditions, candidate);
      if (!accepted) continue;
      // Position decides the role: before the anaphor a concept is a possible referent, from its
      // begin onwards it counts only as a marker. Markers have also passed the uri, barrier and
      // required tests.
      if (candidate.begin < anaphor->begin) {
        candidates.push_back({anaphor, &candidate, relevancy, true});
      } else if (candidate.get_attribute("_ana") == no_referent) {
        candidates.push_back({anaphor, &candidate, relevancy, false});
      }
    }
    // The last sentence is included; without this stop the walk would go on to the end of the
    // sentence chain.
    if (sentence == last) break;
    sentence = next_sentence(sentence);
  }
  return true;
}

std::pair<bool, double> calculate_relevancy(Concept* anaphor, Concept* candidate) {
  if (anaphor == nullptr || candidate == nullptr) return {false, 0.0};
  return relevancy_of(Conditions(*anaphor), *candidate);
}

bool compare_is(const std::string& a, const std::string& b) {
  // An empty `a` matches any `b`.
  if (b.size() < a.size()) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

void apply_cluster(Blackboard* blackboard) {
  if (blackboard == nullptr) return;
  std::vector<CandidateInfo>& list = get_store(*blackboard)->candidates;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const CandidateInfo& entry) {
                              return entry.anaphor == nullptr || entry.candidate == nullptr;
                            }),
             list.end());
  if (list.empty()) return;
  // A lone entry skips this filter, so it survives even if one of its own values differs from the
  // requirement, for instance in case.
  if (list.size() > 1) filter_invalid_required_attributes(list);
  // Must come before the sort and keep_best, or a marker could be chosen as a referent.
  filter_no_referent_attributes(list);
  if (list.empty()) return;
  std::stable_sort(list.begin(), list.end(), SortCandidates());
  keep_best(*blackboard, list);
  // Without a collector nothing is inserted, but the store's list stays reduced to the best
  // entries.
  if (blackboard->collector == nullptr) return;
  IAddConcept& collector = *blackboard->collector;
  // Indexed, and each entry copied: the insertion runs rule functions and definitions.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CandidateInfo entry = list[i];
    add_referent(collector, entry);
  }
}

void filter_invalid_required_attributes(std::vector<CandidateInfo>& list) {
  if (list.empty()) return;
  // The first entry's requirements are applied to the whole list, including entries of other
  // anaphors.
  const Conditions conditions(*list.front().anaphor);
  if (conditions.required.empty()) return;
  auto contradicts = [&](const CandidateInfo& entry) {
    const Attributes& own = entry.candidate->attributes().own;
    for (const auto& requirement : conditions.required) {
      const auto [first, last] = own.equal_range(requirement.key);
      for (auto it = first; it != last; ++it) {
        // One differing value is enough: for "gender:female", a candidate with both female and
        // male goes, and so does one with "Female", although relevancy_of accepts that spelling.
        if (to_string(it->second) != requirement.value) return true;
      }
    }
    return false;
  };
  list.erase(std::remove_if(list.begin(), list.end(), contradicts), list.end());
}

void filter_no_referent_attributes(std::vector<CandidateInfo>& list) {
  std::vector<CandidateInfo> markers;
  auto is_marker = [](const CandidateInfo& entry) { return !entry.before; };
  for (const auto& entry : list) {
    if (is_marker(entry)) markers.push_back(entry);
  }
  // Without markers the list stays as it is and no canonical text is built.
  if (markers.empty()) return;
  list.erase(std::remove_if(list.begin(), list.end(), is_marker), list.end());

  // Each anaphor's text is built once: a group's many entries share few anaphors.
  std::vector<std::pair<const Concept*, std::string>> texts;
  auto text_of = [&texts](const Concept* anaphor) -> const std::string& {
    for (const auto& known : texts) {
      if (known.first == anaphor) return known.second;
    }
    texts.emplace_back(anaphor, get_person_canonical(anaphor));
    return texts.back().second;
  };
  // Flags rather than erasing keep the indices steady and let each entry be cancelled once. With
  // two entries for "he" and one for "she", one marker on "he" removes the first "he"; a second
  // marker would remove the other.
  std::vector<bool> removed(list.size(), false);
  for (const auto& marker : markers) {
    // Copied, because text_of may grow `texts` in the loop below and move the string a reference
    // would point to.
    const std::string text = text_of(marker.anaphor);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (removed[i]) continue;
      if (text_of(list[i].anaphor) == text) {
        removed[i] = true;
        break;
      }
    }
  }
  // Closes the gaps while keeping the order of the remaining entries.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!removed[i]) list[kept++] = list[i];
  }
  list.resize(kept);
}

}  // namespace tir::anaphora

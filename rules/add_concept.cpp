#include "rules/add_concept.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "actions/document_operations.h"
#include "actions/rule_functions.h"
#include "document/annotation_strings.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "document/sentence_info.h"
#include "domain/domain_facade.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "rules/attribute_inheritance.h"
#include "rules/concept_collector.h"
#include "rules/concept_definitions.h"
#include "rules/lookup_conditions.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"

namespace tir {

namespace {

// The steps the "insertion" and "overlap" debug options ask to see, one line each.
template <typename Compose>
void debug_line(Compose&& compose) {
  wlog::write(wlog::general_channel, wlog::debug, std::forward<Compose>(compose));
}

constexpr unsigned int concept_label = 0x20000000;

// The blackboard extensions that hold the document's ConceptSpans and FunctionCalls.
const char* const spans_extension = "concept_spans";
const char* const calls_extension = "function_calls";

bool is_concept(const Annotation* annotation) {
  return annotation != nullptr && annotation->type == Concept::type_id;
}

// Whether the uri names a rule function. Nearly every concept is none, and its first byte
// tells: only then are the prefixes compared.
bool names_function(const std::string& uri) {
  return !uri.empty() && (uri.front() == 'v' || uri.front() == ':') && is_function(uri);
}

// The concept's end offset E: the end of the last token before `end`, else of the list's first
// token, else of the sentence.
std::int32_t span_end(RawPtrIterator end, const SentenceInfo& sentence) {
  if (const Annotation* last = find_previous_token(end, 1)) return last->end;
  for (const Annotation& member : *sentence.annotations) {
    if (member.type == Token::type_id) return member.end;
  }
  return sentence.sentence->end;
}

// Links a new concept: before `at` (at the tail when null); a concept made from the capture
// whose span it repeats goes right after that capture.
void link_concept(AnnotationCollection& list, Annotation* at, Concept* concept_,
                  const Concept* capture) {
  if (capture != nullptr && at != nullptr && at == capture && capture->begin == concept_->begin &&
      capture->end == concept_->end) {
    list.insert_before(at->next != nullptr ? at->next : at, concept_);
    return;
  }
  list.insert_before(at, concept_);
}

// The arguments of a call as one text: each (name, display text) but the rule-info ones, in
// list order, every part preceded by its length so that no two lists give the same text.
std::string call_key(const Attributes& attributes) {
  std::string key;
  const auto append = [&key](const std::string& part) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  };
  for (const auto& [name, value] : attributes) {
    if (is_rule_info_attribute(name)) continue;
    append(name);
    append(to_string(value));
  }
  return key;
}

// Insertions in progress on this thread. Definitions and functions insert further concepts
// inside the insertion of theirs, from whichever collector, so the count belongs to the thread.
thread_local unsigned insertion_depth = 0;

// One insertion in progress; refuses to begin one nested deeper than the bound.
class InsertionDepth {
 public:
  explicit InsertionDepth(const std::string& uri) {
    if (insertion_depth >= max_insertion_depth) {
      throw Exception(
          "Concept insertions nest more than " + std::to_string(max_insertion_depth) +
          " deep: concept definitions or rule functions keep adding concepts inside the "
          "insertion of others [" +
          uri + "]");
    }
    ++insertion_depth;
  }
  ~InsertionDepth() { --insertion_depth; }
  InsertionDepth(const InsertionDepth&) = delete;
  InsertionDepth& operator=(const InsertionDepth&) = delete;
};

}  // namespace

// The arguments each function concept of the document was made with. A concept's attributes
// change after it is made (the part-of-speech filter and inheritance take theirs away, formatted
// values are resolved, functions and plug-ins write to it), so they cannot tell later whether a
// call met again is the same call.
class FunctionCalls {
 public:
  void record(const Concept& function, std::string key) { keys_[&function] = std::move(key); }
  bool is_call(const Concept& function, const std::string& key) const {
    const auto found = keys_.find(&function);
    return found != keys_.end() ? found->second == key : call_key(function.attributes().own) == key;
  }

 private:
  std::unordered_map<const Concept*, std::string> keys_;
};

AddConceptToCollection::AddConceptToCollection(Blackboard& blackboard)
    : blackboard(blackboard),
      insertion(blackboard.debug_options["insertion"]),
      rule_info(blackboard.blackboard_options.rule_info),
      overlap(blackboard.debug_options["overlap"]) {}

Concept* AddConceptToCollection::add_parsed(const Annotation* begin, const Annotation* end,
                                            const ParsedConcept& concept_,
                                            const std::string& rule_id) {
  return (*this)(RawPtrIterator(const_cast<Annotation*>(begin)),
                 RawPtrIterator(const_cast<Annotation*>(end)), concept_.uri, concept_.attributes,
                 nullptr, rule_id);
}

Concept* AddConceptToCollection::operator()(RawPtrIterator begin, RawPtrIterator end,
                                            const std::string& uri, const Attributes& incoming,
                                            Concept* capture, const std::string& /*rule_id*/) {
  const InsertionDepth nested(uri);
  Annotation* first = align_begin(begin);
  if (first == nullptr) return nullptr;
  const auto B = static_cast<unsigned>(first->begin);
  SentenceInfo* sentence = sentence_at(B);
  if (sentence == nullptr || sentence->annotations == nullptr) return nullptr;
  AnnotationCollection& list = *sentence->annotations;
  const auto E = static_cast<unsigned>(span_end(end, *sentence));

  Attributes attributes = incoming;
  if (insertion) {
    debug_line([&](std::ostream& out) {
      out << "add concept:" << uri << ":" << B << ":" << E;
      if (!attributes.empty()) out << "@" << attributes;
      out << " [" << get_annotation_string(RawPtrIterator(first), end) << "]";
    });
  }
  if (rule_info && blackboard.current_domain) {
    attributes.add("_domain", std::filesystem::chop_filename(blackboard.current_domain->name(), 3));
  }

  if (!spans_) spans_ = concept_spans(blackboard);
  // Pooled once: the span table files the name by its pool word, and a new concept takes the
  // word as it is. A copy, as insertions nested in this one pool their own names.
  const PooledName name = pooled(uri);
  const bool shortest = !attributes.empty() && get_value(attributes, "match") == "shortest";
  if (Concept* bigger =
          has_bigger_concepts(RawPtrIterator(first), B, E, uri, spans_->longest(list, name))) {
    if (static_cast<unsigned>(bigger->end) < E) {
      if (!overlap) return nullptr;
      debug_line([&](std::ostream& out) {
        out << "! we have a overlapping issue. for " << B << ":" << E << ":" << uri;
      });
    } else if (shortest) {
      bigger->flags |= Concept::deleted;
    } else {
      return nullptr;
    }
  }

  const auto range = find_range(first, list);
  auto [kind, at] = find_insertion_point(range, B, E, uri);
  // A function concept is one call, known by its name, span and arguments. Met again with other
  // arguments over the same span, it is another call and gets a concept of its own, which runs
  // once with its own arguments. Merged into the first, it would run that one again with both
  // argument lists, or ask for its own concept again and never end.
  const bool function = names_function(uri);
  std::string call;
  if (function) {
    if (!calls_) calls_ = function_calls(blackboard);
    call = call_key(attributes);
    if (kind == insertion_kind::update) std::tie(kind, at) = place_call(range, B, E, uri, call);
  }
  if (insertion) {
    switch (kind) {
      case insertion_kind::add_new:
        debug_line([&](std::ostream& out) { out << " - add new:" << uri; });
        break;
      case insertion_kind::ignore:
        debug_line([&](std::ostream& out) { out << " - ignore:" << uri; });
        break;
      default:
        debug_line([&](std::ostream& out) { out << " - else case:" << uri; });
        break;
    }
  }

  if (kind == insertion_kind::add_new) {
    if (const DomainFacade* domain = blackboard.current_domain.get();
        domain != nullptr && domain->no_crlf.count(uri) != 0 && has_crlf(blackboard, B, E)) {
      return nullptr;
    }
    auto* added =
        new Concept(static_cast<std::int32_t>(B), static_cast<std::int32_t>(E), std::string());
    added->uri = name;
    added->add(attributes, CAST_Default);
    if (shortest) added->flags |= Concept::shorted_match;
    add_parent(added, capture);
    reset_encoding(blackboard, added, sentence->sentence);
    link_concept(list, at, added, capture);
    spans_->record(list, *added);
    if (function) calls_->record(*added, std::move(call));
    add_end_annotation(list, RawPtrIterator(first), end, added);
    if (!apply_pos_filter(list, added)) return added;
    apply_inheritance(list, added);
    if (!mark_childeren_as_deleted(RawPtrIterator(added), RawPtrIterator(added->end_annotation),
                                   uri, 0)) {
      added->flags |= Concept::deleted;
    }
    runtime::Context context(&blackboard, sentence, added, get_top_level_capture_group(capture));
    // A concept without extras has no attribute to resolve.
    if (added->has_extras()) resolve_attributes(blackboard, added->edit_attributes().own, context);
    if (function) apply_function(blackboard, context);
    // Held for the definitions' nested insertions, which read the domain's tables throughout.
    if (const std::shared_ptr<DomainFacade> domain = blackboard.current_domain) {
      apply_concept_definitions(*this, domain->concept_definitions, added, context);
      apply_conditions(blackboard, added);
    }
    return added;
  }

  if (kind != insertion_kind::update) return nullptr;
  auto* existing = static_cast<Concept*>(at);
  if ((existing->flags & Concept::filtered) != 0) {
    if (insertion) {
      debug_line([&](std::ostream& out) {
        out << " ! has been filtered (sorry):" << uri << "@" << existing->attributes();
      });
    }
    existing->flags |= Concept::deleted;
    return nullptr;
  }
  if (function) {
    // The same call met again: it ran, or was queued, when its concept was made, and whatever
    // it did to its concept (a function may flag it deleted) stands.
    add_parent(existing, capture);
    if (!existing->is_deleted()) {
      move_to_new_location(list, existing);
      sentence->sentence->insert_label(concept_label | existing->id);
    }
    return existing;
  }
  if (insertion) {
    debug_line([&](std::ostream& out) {
      out << (existing->is_deleted() ? 'x' : ' ') << " - update:" << uri << "@"
          << print_verbose(existing->attributes());
    });
  }
  add_parent(existing, capture);
  existing->flags &= ~Concept::deleted;
  runtime::Context context(&blackboard, sentence, existing, get_top_level_capture_group(capture));
  resolve_attributes(blackboard, attributes, context);
  existing->add(attributes, CAST_Default);
  if (apply_pos_filter(list, existing)) {
    apply_inheritance(list, existing);
    sentence->sentence->insert_label(concept_label | existing->id);
  }
  return existing;
}

const PooledName& AddConceptToCollection::pooled(const std::string& uri) {
  if (uri.empty()) return pooled_[0] = PooledName(uri);
  PooledName& slot = pooled_[(uri.size() + static_cast<unsigned char>(uri.back())) % kPooledSlots];
  if (slot.str() != uri) slot = PooledName(uri);
  return slot;
}

SentenceInfo* AddConceptToCollection::sentence_at(unsigned offset) {
  auto& index = blackboard.sentences;
  if (offset == 0 || index.empty()) return get_sentence(blackboard, offset);
  // The last entry that begins at or before the offset: the one found last when it is so still.
  std::size_t last = last_sentence_;
  if (last >= index.size() || offset < index[last].first ||
      (last + 1 < index.size() && index[last + 1].first <= offset)) {
    last = find_sentence_place(index, offset);
    if (last == index.size()) return nullptr;
    last_sentence_ = last;
  }
  return &index[last].second;
}

std::pair<insertion_kind, Annotation*> AddConceptToCollection::place_call(
    std::pair<const Annotation*, const Annotation*> range, unsigned begin, unsigned end,
    const std::string& uri, const std::string& call) const {
  Annotation* last = nullptr;
  for (auto* at = const_cast<Annotation*>(range.first); at != nullptr && at != range.second;
       at = at->next) {
    if (at->type != Concept::type_id) continue;
    const auto* same = static_cast<const Concept*>(at);
    if (same->uri != uri || static_cast<unsigned>(same->begin) != begin ||
        static_cast<unsigned>(same->end) != end) {
      continue;
    }
    if (calls_->is_call(*same, call)) return {insertion_kind::update, at};
    last = at;
  }
  // After the other calls of the name, so that none of them stands inside the new one's span
  // and is taken for a shorter concept of its name.
  return {insertion_kind::add_new,
          last != nullptr ? last->next : const_cast<Annotation*>(range.second)};
}

Concept* AddConceptToCollectionProfiler::operator()(RawPtrIterator begin, RawPtrIterator end,
                                                    const std::string& uri,
                                                    const std::string& attribute_text,
                                                    Concept* capture, const std::string& rule_id) {
  Concept* added =
      AddConceptToCollection::operator()(begin, end, uri, attribute_text, capture, rule_id);
  const auto& profiler = rule_state(blackboard).profiler;
  if (added != nullptr && profiler) profiler->hit(rule_id, added);
  return added;
}

Concept* AddConceptToCollectionProfiler::add_parsed(const Annotation* begin, const Annotation* end,
                                                    const ParsedConcept& concept_,
                                                    const std::string& rule_id) {
  Concept* added = AddConceptToCollection::add_parsed(begin, end, concept_, rule_id);
  const auto& profiler = rule_state(blackboard).profiler;
  if (added != nullptr && profiler) profiler->hit(rule_id, added);
  return added;
}

std::shared_ptr<IAddConcept> create_collector(Blackboard& blackboard) {
  if (rule_state(blackboard).profiler)
    return std::make_shared<AddConceptToCollectionProfiler>(blackboard);
  return std::make_shared<AddConceptToCollection>(blackboard);
}

Annotation* align_begin(RawPtrIterator it) {
  Annotation* at = it.get();
  while (at != nullptr && at->type == EndAnnotation::type_id) at = at->next;
  return at;
}

const Concept* align_begin_concept(const Concept* concept_) {
  const Concept* earliest = concept_;
  for (const Annotation* at = concept_->prev; is_concept(at); at = at->prev) {
    if (at->begin != concept_->begin || at->end != concept_->end) break;
    earliest = static_cast<const Concept*>(at);
  }
  return earliest;
}

bool has_crlf(const Blackboard& blackboard, unsigned begin, unsigned end) {
  if (blackboard.text == nullptr) return false;
  const auto length = static_cast<unsigned>(blackboard.text_length);
  for (unsigned at = begin; at < end && at < length; ++at) {
    if (blackboard.text[at] == '\n') return true;
  }
  return false;
}

// Why the bound holds: a concept stands in the block directly before the token it begins at,
// and tokens stand in the order of their offsets, so every concept standing before a token T
// begins at or before T. A concept named `uri` that covers `begin` ends after `begin` and spans
// at most `longest`, so it begins after `begin - longest`. Once a token T with
// T.begin <= begin - longest is reached, nothing before it can be that concept. This holds for
// every list the collectors build (rule results, lexicon and conjecture hits, concepts of
// functions and definitions, captures placed after their capture, functions moved within their
// block, overlapping concepts under the overlap switch): each is linked into the block of its
// first token.
Concept* has_bigger_concepts(const RawPtrIterator& it, unsigned begin, unsigned /*end*/,
                             const std::string& uri, std::int64_t longest) {
  if (longest < 0) return nullptr;
  const auto from = static_cast<std::int64_t>(begin);
  for (Annotation* at = it.get(); at != nullptr; at = at->prev) {
    if (at->type == Token::type_id) {
      if (from - at->begin >= longest) return nullptr;
      continue;
    }
    if (at->type != Concept::type_id) continue;
    auto* concept_ = static_cast<Concept*>(at);
    if (static_cast<unsigned>(concept_->begin) < begin &&
        static_cast<unsigned>(concept_->end) > begin && concept_->uri == uri) {
      return concept_;
    }
  }
  return nullptr;
}

std::int64_t ConceptSpans::longest(const AnnotationCollection& list, const PooledName& uri) {
  table(list);
  const Longest* const found = find(uri);
  return found == nullptr || found->generation != generation_ ? -1 : found->span;
}

void ConceptSpans::record(const AnnotationCollection& list, const Concept& concept_) {
  // Another list's concepts are counted by its scan, when it is next asked about.
  if (&list != list_) return;
  widen(entry(concept_.uri), concept_);
}

ConceptSpans::Longest& ConceptSpans::entry(const PooledName& name) {
  const std::uintptr_t word = name.pooled_entry();
  return word != 0 || name.empty() ? by_word_[word] : by_text_[name.str()];
}

const ConceptSpans::Longest* ConceptSpans::find(const PooledName& name) const {
  const std::uintptr_t word = name.pooled_entry();
  if (word != 0 || name.empty()) {
    const auto found = by_word_.find(word);
    return found == by_word_.end() ? nullptr : &found->second;
  }
  const auto found = by_text_.find(name.str());
  return found == by_text_.end() ? nullptr : &found->second;
}

void ConceptSpans::widen(Longest& entry, const Concept& concept_) const {
  const std::int64_t span = std::max<std::int64_t>(std::int64_t{concept_.end} - concept_.begin, 0);
  if (entry.generation != generation_) {
    entry = Longest{span, generation_};
  } else if (span > entry.span) {
    entry.span = span;
  }
}

void ConceptSpans::table(const AnnotationCollection& list) {
  if (&list == list_) return;
  list_ = &list;
  ++generation_;
  for (const Annotation& member : list) {
    if (member.type != Concept::type_id) continue;
    const auto& concept_ = static_cast<const Concept&>(member);
    widen(entry(concept_.uri), concept_);
  }
}

namespace {

template <typename Table>
std::shared_ptr<Table> extension(Blackboard& blackboard, const char* name) {
  std::shared_ptr<void>& slot = blackboard.extensions[name];
  if (!slot) slot = std::make_shared<Table>();
  return std::static_pointer_cast<Table>(slot);
}

}  // namespace

std::shared_ptr<ConceptSpans> concept_spans(Blackboard& blackboard) {
  return extension<ConceptSpans>(blackboard, spans_extension);
}

std::shared_ptr<FunctionCalls> function_calls(Blackboard& blackboard) {
  return extension<FunctionCalls>(blackboard, calls_extension);
}

void reset_encoding(Blackboard& blackboard, Concept* concept_, Sentence* sentence) {
  const DomainFacade* domain = blackboard.current_domain.get();
  if (domain == nullptr) return;
  const unsigned* id = domain->concept_id(concept_->uri);
  if (id == nullptr) return;
  concept_->push(*id);
  if (sentence != nullptr) sentence->insert_label(concept_label | *id);
}

std::pair<const Annotation*, const Annotation*> find_range(const Annotation* first,
                                                           const AnnotationCollection& list) {
  const Annotation* start = nullptr;
  const Annotation* at = first->prev;
  while (is_concept(at)) at = at->prev;
  if (at != nullptr) {
    start = at->next;
  } else {
    const Annotation* head = list.head;
    start = head != nullptr && head->next != nullptr ? head->next : head;
  }
  const Annotation* stop = start;
  while (is_concept(stop)) stop = stop->next;
  return {start, stop};
}

std::pair<insertion_kind, Annotation*> find_insertion_point(
    std::pair<const Annotation*, const Annotation*> range, unsigned begin, unsigned end,
    const std::string& uri) {
  auto* start = const_cast<Annotation*>(range.first);
  auto* stop = const_cast<Annotation*>(range.second);
  if (start == nullptr) return {insertion_kind::add_new, nullptr};
  if (start == stop) return {insertion_kind::add_new, stop};
  for (Annotation* at = start; at != nullptr && at != stop; at = at->next) {
    if (at->type != Concept::type_id) continue;
    auto* same = static_cast<Concept*>(at);
    if (same->uri != uri || static_cast<unsigned>(same->begin) != begin) continue;
    const auto same_end = static_cast<unsigned>(same->end);
    if (same_end == end) return {insertion_kind::update, same};
    if (same_end > end) return {insertion_kind::ignore, nullptr};
    Annotation* earliest = same;
    for (Annotation* prev = same->prev;
         is_concept(prev) && static_cast<unsigned>(prev->begin) == begin &&
         static_cast<unsigned>(prev->end) <= end;
         prev = prev->prev) {
      earliest = prev;
    }
    return {insertion_kind::add_new, earliest};
  }
  for (Annotation* at = start; at != nullptr && at != stop; at = at->next) {
    if (static_cast<unsigned>(at->begin) >= begin && static_cast<unsigned>(at->end) <= end) {
      return {insertion_kind::add_new, at};
    }
  }
  return {insertion_kind::add_new, stop};
}

void move_to_new_location(AnnotationCollection& list, Annotation* concept_) {
  Annotation* earliest = nullptr;
  Annotation* at = concept_->prev;
  for (; is_concept(at) && at->begin == concept_->begin && at->end <= concept_->end;
       at = at->prev) {
    earliest = at;
  }
  if (earliest == nullptr || at == nullptr) return;
  list.unlink(concept_);
  list.insert_before(earliest, concept_);
}

Concept* get_top_level_capture_group(Concept* concept_) {
  for (int step = 0;
       step < 5 && concept_ != nullptr && concept_->parents() && !concept_->parents()->empty();
       ++step) {
    concept_ = concept_->parents()->front();
  }
  return concept_;
}

}  // namespace tir

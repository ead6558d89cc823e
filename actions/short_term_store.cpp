/*
 * Each concept handed to check_concept gets the id of an entity seen earlier in the document, a
 * new id, or a place on a waiting list. Texts turn into keys, keys lead through index_ to lists of
 * ids, and ids lead to instances whose attributes the mentions share. In such a list the front is
 * the id first recorded under the key and the back the one recorded last, and lookups choose
 * between them on purpose. Mentions that come before their full name wait in waiting_ until
 * new_person takes them, or in unresolved_given_ until close retries them. Both lists hold raw
 * concept pointers, so forget must run before those concepts are destroyed.
 */
#include "actions/short_term_store.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "document/annotation_strings.h"
#include "document/blackboard.h"
#include "foundation/environment.h"
#include "foundation/unicode.h"

namespace tir::instances {

namespace {

const std::string kPerson = "Person";
const std::string kGivenName = "GivenName";
const std::string kPersonGiven = "PersonGiv";
const std::string kPersonFamily = "PersonFam";
const std::string kFamilyName = "FamilyName";

// The live concepts named `uri` inside `outer`, in list order. Concepts over exactly the span of
// `outer` that stand before it in the list count as inside too.
std::vector<Concept*> span_scan(Concept* outer, const std::string& uri) {
  std::vector<Concept*> found;
  const Annotation* const stop = outer->end_annotation;
  // Without an end annotation the extent of the span is unknown, so nothing counts as inside.
  if (stop == nullptr) return found;
  Annotation* start = outer;
  for (Annotation* before = outer->prev; before != nullptr; before = before->prev) {
    if (before->begin != outer->begin || before->end != outer->end) {
      start = before->next;
      break;
    }
  }
  for (Annotation* at = start; at != nullptr && at != stop; at = at->next) {
    // The type test must come before the cast, since the list also holds annotations that are not
    // concepts. The stop annotation itself is not examined, while `outer` is, and is returned if
    // it carries the uri.
    if (at->type != Concept::type_id) continue;
    auto* concept = static_cast<Concept*>(at);
    if (!concept->is_deleted() && concept->uri == uri) found.push_back(concept);
  }
  return found;
}

// ICU's tests on the byte's signed value: bytes of multi-byte characters are neither.
bool is_upper(char byte) { return u_isupper(static_cast<UChar32>(static_cast<signed char>(byte))); }
bool is_lower(char byte) { return u_islower(static_cast<UChar32>(static_cast<signed char>(byte))); }

}  // namespace

// Lookup keys are built from this result, so a change here changes which mentions meet in index_.
std::string get_normalized_index_string(const Concept* concept) {
  return string::normalize_word(get_person_canonical(concept));
}

// p walks `full` and q walks `short_form`. With "John Paul" and "J.P.", "J" matches, "." ends the
// word, p jumps past the blank to 5, "P" matches, and both run out together: true. With "J. P."
// the blank after the first "." is compared with "P": false.
bool compare_abbreviation_name(const std::string& full, const std::string& short_form) {
  if (short_form.empty()) return full.empty();
  std::size_t p = 0;
  std::size_t q = 0;
  for (;;) {
    // Reached when `full` has no more words but `short_form` still has text; what is left over is
    // accepted, so "J.P." also matches "John".
    if (p >= full.size()) return true;
    if (short_form[q] != full[p]) return false;
    ++q;
    while (q < short_form.size()) {
      const char c = short_form[q];
      if (is_lower(c)) {
        ++p;
        if (p >= full.size() || full[p] != c) return false;
        ++q;
      } else if (c == '-' || c == '.') {
        ++q;
        break;
      } else if (is_upper(c)) {
        break;
      } else {
        // Other bytes, such as digits, blanks and parts of multi-byte characters, are passed over
        // without being compared.
        ++q;
      }
    }
    const std::size_t blank = full.find(' ', p);
    p = blank == std::string::npos ? full.size() : blank + 1;
    // The short form is used up, so it matches only if `full` is too: "J." against "John Paul"
    // leaves p at 5 of 9 and fails.
    if (q >= short_form.size()) return p >= full.size();
  }
}

bool NoGender(const std::string& name) { return name != "gender"; }

namespace short_term {

Store::Store(std::set<std::string> uris, std::shared_ptr<IStore> long_term_store)
    : uris_(std::move(uris)), long_term_store_(std::move(long_term_store)) {
  if (uris_.count(kPerson) != 0) uris_.insert(kGivenName);
}

bool Store::is_instance(Concept* concept) { return uris_.count(concept->uri) != 0; }

// The reference points into a std::map slot, which stays valid while other ids are added.
std::shared_ptr<Instance>& Store::instance_of(std::int64_t id) {
  std::shared_ptr<Instance>& instance = instances_[id];
  if (!instance) instance = std::make_shared<Instance>();
  return instance;
}

void Store::assign(Concept* concept, std::int64_t id) {
  instance_of(id)->attributes.share_from_this(concept->edit_attributes(), &ConceptAttributes::CAFT_None);
  concept->edit_short_term_id() = id;
}

std::shared_ptr<Instance> Store::add_2_index(const std::string& key, std::int64_t id) {
  std::vector<std::int64_t>& ids = index_[key];
  // Only the last id is compared, so an older one may be recorded again: 1, 2, then 1 gives the
  // list 1, 2, 1. That keeps back() the id recorded most recently.
  if (ids.empty() || ids.back() != id) ids.push_back(id);
  const auto found = instances_.find(id);
  return found == instances_.end() ? nullptr : found->second;
}

void Store::check_concept(Blackboard& blackboard, Concept* concept) {
  // A concept that already has a long-term id gets no short-term one here. The long-term store
  // below still sees every concept, after the short-term step.
  if (!concept->long_term_id() && is_instance(concept)) {
    if (concept->uri == kPerson) {
      check_person(blackboard, concept);
    } else if (concept->uri == kGivenName) {
      std::string key = get_normalized_index_string(concept);
      const auto found = index_.find(key);
      if (found == index_.end()) {
        waiting_.emplace(std::move(key), concept);
      } else if (!found->second.empty()) {
        assign(concept, found->second.back());
      }
    } else {
      check_any(blackboard, concept);
    }
  }
  if (long_term_store_) long_term_store_->check_concept(blackboard, concept);
}

void Store::check_any(Blackboard& /*blackboard*/, Concept* concept) {
  const std::string key = get_normalized_index_string(concept);
  const auto found = index_.find(key);
  if (found != index_.end() && !found->second.empty()) {
    assign(concept, found->second.back());
    return;
  }
  const std::int64_t id = ++last_id_;
  // The canonical attribute is read before assign touches the concept's attributes.
  const std::string canonical = concept->get_attribute("canonical");
  std::shared_ptr<Instance>& instance = instances_[id];
  instance = std::make_shared<Instance>();
  instance->attributes.add("text", get_canonical(concept), CAST_Default);
  assign(concept, id);
  // The canonical text is indexed as it stands, without normalising, and the normalised key is
  // added when it differs. If both are empty, nothing is indexed and later mentions cannot find
  // this id by text.
  if (!canonical.empty()) {
    add_2_index(canonical, id);
    if (canonical != key) add_2_index(key, id);
  } else if (!key.empty()) {
    add_2_index(key, id);
  }
}

void Store::check_person(Blackboard& blackboard, Concept* concept) {
  const std::vector<Concept*> givens = span_scan(concept, kPersonGiven);
  // None or several given names are treated alike: the mention is matched by its single family
  // name. Without exactly one of those either, the whole text is looked up, and a miss leaves the
  // mention without an id and not waiting.
  if (givens.size() != 1) {
    const std::vector<Concept*> families = span_scan(concept, kPersonFamily);
    if (families.size() != 1) {
      const auto found = index_.find(get_normalized_index_string(concept));
      if (found != index_.end() && !found->second.empty()) assign(concept, found->second.back());
      return;
    }
    std::string family_key = get_normalized_index_string(families.front());
    const auto found = index_.find(family_key);
    if (found == index_.end()) {
      waiting_.emplace(std::move(family_key), concept);
    } else if (!found->second.empty()) {
      // A lone family name means the first person who carried it.
      assign(concept, found->second.front());
    }
    return;
  }

  Concept* const given = givens.front();
  const std::vector<Concept*> families = span_scan(concept, kPersonFamily);
  if (families.empty()) {
    std::string given_key = get_normalized_index_string(given);
    const auto found = index_.find(given_key);
    if (found == index_.end()) {
      // The person may still be named in full later in the document: retried at close.
      unresolved_given_.emplace_back(std::move(given_key), concept);
    } else if (!found->second.empty()) {
      // A lone given name means the person last recorded under it, unlike a lone family name,
      // which takes the first.
      assign(concept, found->second.back());
    }
    return;
  }

  PersonKeys keys;
  keys.family = families.front();
  // Both names start at the same place, so one of them may be a second reading of the same text.
  // Over equal spans, a second family name is used if there are exactly two. If the family name
  // reaches further, the given name is only its beginning and is dropped.
  if (given->begin == keys.family->begin) {
    if (given->end == keys.family->end) {
      if (families.size() == 2) keys.family = families[1];
    } else if (keys.family->end > given->end) {
      keys.has_given = false;
    }
  }
  keys.family_key = get_normalized_index_string(keys.family);
  if (keys.has_given) {
    keys.given_key = get_normalized_index_string(given);
    keys.given_canonical = get_person_canonical(given);
    keys.full_key = keys.given_key + ' ' + keys.family_key;
  } else {
    keys.full_key = keys.family_key;
  }

  const auto known = index_.find(keys.full_key);
  if (known != index_.end() && !known->second.empty()) {
    assign_person(blackboard, concept, keys, known->second.back());
    return;
  }

  // The full key is unknown, so candidates come from the FamilyName concepts inside the family
  // name. After "John Smith", the mention "J. Smith" finds that id through "Smith", and "J."
  // abbreviates the stored "John". The test runs one way: the stored given name is the full form
  // and the mention's is the short one.
  for (Concept* name : span_scan(keys.family, kFamilyName)) {
    const auto found = index_.find(get_normalized_index_string(name));
    if (found == index_.end()) continue;
    // Recording a key may grow the very list being walked, so each branch that does so returns at
    // once. The id is copied for the same reason.
    for (const std::int64_t id : found->second) {
      const std::string& stored_given = instance_of(id)->attributes.get_attribute("given");
      if (stored_given.empty() && keys.has_given) {
        // The person was first seen by family name alone: this mention names its given name.
        const std::shared_ptr<Instance> instance = add_2_index(keys.given_key, id);
        if (instance) instance->attributes.add("given", keys.given_key, CAST_Default);
        assign_person(blackboard, concept, keys, id);
        return;
      }
      // Without a given name the mention's text is empty, and then only a person stored without
      // one matches.
      if (stored_given == keys.given_canonical ||
          compare_abbreviation_name(stored_given, keys.given_canonical)) {
        assign_person(blackboard, concept, keys, id);
        return;
      }
    }
  }
  new_person(blackboard, concept, keys);
}

void Store::assign_person(Blackboard& blackboard, Concept* concept, const PersonKeys& keys,
                          std::int64_t id) {
  add_2_index(keys.family_key, id);
  // The genitive form gets its own key, so that a later inflected mention is found by plain
  // lookup: with a genitive of "s", "smith" is also recorded as "smiths".
  if (!blackboard.genitive.empty()) add_2_index(keys.family_key + blackboard.genitive, id);
  assign(concept, id);
}

void Store::new_person(Blackboard& blackboard, Concept* concept, const PersonKeys& keys) {
  const std::int64_t id = ++last_id_;
  std::shared_ptr<Instance> instance = std::make_shared<Instance>();
  instances_[id] = instance;
  const std::string& genitive = blackboard.genitive;
  add_2_index(keys.family_key, id);
  if (!genitive.empty()) add_2_index(keys.family_key + genitive, id);
  add_2_index(keys.full_key, id);
  if (keys.has_given) {
    add_2_index(keys.given_key, id);
    if (!genitive.empty()) add_2_index(keys.given_key + genitive, id);
  }
  // Each part of a compound family name becomes a key as well, because check_person searches by
  // these parts when the full key is unknown.
  for (Concept* name : span_scan(keys.family, kFamilyName)) {
    const std::string name_key = get_normalized_index_string(name);
    if (name_key != keys.family_key) add_2_index(name_key, id);
  }

  const std::string family = get_person_canonical(keys.family);
  instance->attributes.add("family", family, CAST_Default);
  if (keys.has_given) {
    instance->attributes.add("given", keys.given_canonical, CAST_Default);
    instance->attributes.add("canonical", keys.given_canonical + ' ' + family, CAST_Default);
  }
  assign(concept, id);

  const auto waiting = waiting_.equal_range(keys.family_key);
  for (auto it = waiting.first; it != waiting.second; ++it) {
    it->second->edit_short_term_id() = id;
    instance->attributes.share_from_this(it->second->edit_attributes(), &NoGender);
  }
  // The joined mentions leave the list, or the next new person with this family name would take
  // them over.
  waiting_.erase(waiting.first, waiting.second);
}

void Store::close() {
  // One sweep that keeps the entries still unknown, in their order: erasing each resolved entry
  // where it stands would move the rest of the list every time.
  std::size_t kept = 0;
  for (auto& entry : unresolved_given_) {
    const auto found = index_.find(entry.first);
    if (found != index_.end() && !found->second.empty()) {
      assign(entry.second, found->second.back());
      continue;
    }
    // The test avoids moving an entry onto itself, which could empty its key. With three entries
    // and the second resolved, the third moves to slot 1 and kept ends at 2.
    if (&unresolved_given_[kept] != &entry) unresolved_given_[kept] = std::move(entry);
    ++kept;
  }
  unresolved_given_.resize(kept);
}

// Only the two waiting lists need clearing, since index_ and instances_ refer to entities by id
// and not by concept.
void Store::forget(const std::unordered_set<const Concept*>& gone) {
  if (gone.empty()) return;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    it = gone.count(it->second) != 0 ? waiting_.erase(it) : std::next(it);
  }
  unresolved_given_.erase(
      std::remove_if(unresolved_given_.begin(), unresolved_given_.end(),
                     [&](const auto& entry) { return gone.count(entry.second) != 0; }),
      unresolved_given_.end());
}

std::shared_ptr<Instance> Store::get_instance(Blackboard& blackboard, const Concept* concept) {
  // The short-term id wins when a concept has both; the long-term store is asked only without one.
  // A concept with neither gives null.
  if (concept->short_term_id()) return instance_of(*concept->short_term_id());
  if (long_term_store_ && concept->long_term_id()) {
    return long_term_store_->get_instance(blackboard, concept);
  }
  return nullptr;
}

std::shared_ptr<IStore> create_store(Blackboard& blackboard) {
  std::set<std::string> uris;
  // The document's option view takes precedence over its plain options; with neither, only persons
  // are tracked.
  const std::shared_ptr<IOptions>& options =
      blackboard.option_view ? blackboard.option_view : blackboard.options;
  if (options) {
    args::parse_option_collection(uris, options, "instances", kPerson);
  } else {
    uris.insert(kPerson);
  }
  // An empty set of uris means no store at all, so callers must expect null. The long-term store
  // is then not consulted through this path either.
  if (uris.empty()) return nullptr;
  std::shared_ptr<IStore> long_term_store =
      blackboard.bound_settings ? blackboard.bound_settings->long_term_store : nullptr;
  return std::make_shared<Store>(std::move(uris), std::move(long_term_store));
}

}  // namespace short_term

}  // namespace tir::instances

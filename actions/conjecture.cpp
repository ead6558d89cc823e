/*
 * Wraps the document's own concept collector so that each accepted concept is also recorded under
 * the words it covers. A concept goes through the collector first; its stripped text then becomes
 * a map key, and further keys are derived from its "_ending" and "_replace" attributes. An entry
 * shares its attribute set with the concept that created it instead of keeping a separate copy.
 * Deleting sets a flag and leaves the entry in the map, which is what keeps the key from being
 * recorded again.
 */
#include "actions/conjecture.h"

#include <cstring>
#include <utility>
#include <vector>

#include "actions/action_state.h"
#include "actions/rule_functions.h"
#include "document/annotation_strings.h"
#include "document/blackboard.h"
#include "foundation/logging.h"
#include "foundation/regex.h"
#include "foundation/string_utils.h"

namespace tir {
namespace conjecture {

namespace {

// Characters a rule's words may carry that the keys leave out.
bool is_dropped(char c) { return std::strchr("(){}:.[]*+", c) != nullptr && c != '\0'; }

template <typename Compose>
void trace(Compose&& compose) {
  wlog::write(wlog::general_channel, wlog::trace, std::forward<Compose>(compose));
}

RawPtrIterator iterator_at(const Annotation* annotation) {
  // The lists hand out mutable nodes; reading a range through them changes nothing.
  return RawPtrIterator(const_cast<Annotation*>(annotation));
}

// The values of the concept's own attributes called `name`, copied: recording new keys moves
// attributes out of the own list while they are read.
std::vector<std::string> own_values(const Concept& concept_, const char* name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : concept_.attributes().own) {
    if (key == name) values.push_back(to_string(value));
  }
  return values;
}

}  // namespace

std::string make_key(const std::string& text) {
  std::string key;
  key.reserve(text.size());
  // Case, spaces and the bytes of multi-byte characters stay as they are: "Acme (U.S.)" becomes
  // "Acme US".
  for (const char c : text) {
    if (!is_dropped(c)) key.push_back(c);
  }
  return key;
}

Concept* Conjector::operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                               const std::string& attribute_text, Concept* capture,
                               const std::string& rule_id) {
  IAddConcept& self = *this;
  // The const pointers select the other overload, so both ways of calling record through the same
  // path.
  return self(static_cast<const Annotation*>(begin.get()),
              static_cast<const Annotation*>(end.get()), uri, attribute_text, capture, rule_id);
}

Concept* Conjector::operator()(const Annotation* begin, const Annotation* end,
                               const std::string& uri, const std::string& attribute_text,
                               Concept* capture, const std::string& rule_id) {
  // The text is read before the collector runs, so the key comes from the range exactly as the
  // caller passed it.
  const std::string text = get_annotation_string(iterator_at(begin), iterator_at(end));
  if (!blackboard->collector) return nullptr;
  IAddConcept& collector = *blackboard->collector;
  Concept* result = collector(begin, end, uri, attribute_text, capture, rule_id);
  // A concept the collector refuses leaves no entry behind.
  if (result == nullptr) return nullptr;
  // Intermediate concepts and function calls are no words worth spreading.
  if ((!uri.empty() && uri[0] == '$') || is_function(uri)) return result;

  const std::string key = make_key(text);
  // When the plain key is refused, no derived key is tried either; the concept itself stays in the
  // document.
  if (!add_entry(result, uri, key)) return result;

  for (const std::string& ending : own_values(*result, "_ending")) {
    // An ending is appended without a separator: key "Bank" with "s" also records "Banks". A
    // refused variant does not stop the next ones.
    add_entry(result, uri, key + ending);
  }
  for (const std::string& replace : own_values(*result, "_replace")) {
    // "/pattern/replacement/": exactly four pieces, text outside the slashes ignored.
    const std::vector<std::string> pieces = string::split_vector(replace, "/", false);
    // "/GmbH/AG/" splits into an empty piece, "GmbH", "AG" and an empty piece. A slash inside the
    // pattern gives more than four, and the value is skipped.
    if (pieces.size() != 4) continue;
    // The pattern runs on the stripped key, not on the covered text: "Acme GmbH" with the value
    // above also records "Acme AG".
    add_entry(result, uri, RegexReplace(key, vex_regex(pieces[1]), pieces[2]));
  }
  return result;
}

bool Conjector::add_entry(Concept* concept_, const std::string& uri, const std::string& key) {
  const auto found = entries.find(key);
  if (found == entries.end()) {
    trace([&](std::ostream& out) {
      out << "[CONJECTURE]:      --  " << key << '=' << uri << '@'
          << print_verbose(concept_->attributes());
    });
    auto entry = std::make_shared<ConceptData>();
    entry->uri = uri;
    entry->concept_ = concept_;
    entry->attributes.share_from_this(concept_->edit_attributes(), ConceptAttributes::CAFT_None);
    // The reference is taken from the map because `entry` has been moved from. The emplace must
    // insert, since the lookup above found no such key.
    const ConceptData& stored = *entries.emplace(key, std::move(entry)).first->second;
    trace([&](std::ostream& out) {
      out << "[CONJECTURE]:      -- store: " << print_verbose(stored.attributes);
    });
    trace([&](std::ostream& out) {
      out << "[CONJECTURE]:      -- concept:" << key << '=' << uri << '@'
          << print_verbose(concept_->attributes());
    });
    return true;
  }
  ConceptData& entry = *found->second;
  // Tested before the merge, so even the concept that created the entry cannot bring a deleted key
  // back.
  if (entry.deleted) return false;
  // Concepts are compared by address. A second mention with the same words and uri but its own
  // Concept object is therefore refused, and the first one keeps the key.
  if (entry.uri == uri && entry.concept_ == concept_) {
    entry.attributes.add(concept_->attributes().own, CAST_Default);
    trace([&](std::ostream& out) {
      out << "[CONJECTURE]:      -- store: " << print_verbose(entry.attributes);
    });
    return true;
  }
  trace([&](std::ostream& out) {
    out << "[CONJECTURE]: ! Cannot merge types  : " << key << " as " << entry.uri << " and " << uri;
  });
  return false;
}

void Conjector::mark_as_deleted(const Concept* concept_, const std::string& uri) {
  // A concept without an end annotation yields empty text, so the lookup below runs with an empty
  // key.
  const std::string text =
      concept_->end_annotation == nullptr
          ? std::string()
          : get_annotation_string(iterator_at(concept_), iterator_at(concept_->end_annotation));
  trace([&](std::ostream& out) { out << "[CONJECTURE]: remove:" << uri << ':' << text; });
  // The entry was stored under the key, not under the covered text.
  const auto found = entries.find(make_key(text));
  // The match is by uri, not by concept. Just the entry under the plain key is marked; entries
  // under derived keys have their own flag.
  if (found != entries.end() && found->second->uri == uri) found->second->deleted = true;
}

}  // namespace conjecture

std::shared_ptr<conjecture::Conjector> create_conjecture_collector(Blackboard& blackboard) {
  // The store keeps a plain pointer to the blackboard, which must outlive it. The collector is
  // looked up there on each call, so it may be set after the store is created.
  return std::make_shared<conjecture::Conjector>(blackboard);
}

void delete_conjecture(Blackboard& blackboard, const Concept* concept_, const std::string& uri) {
  const auto& store = action_state(blackboard).conjecture_collector;
  if (!store || store->entries.empty()) return;
  store->mark_as_deleted(concept_, uri);
}

std::ostream& add_to_stream(std::ostream& out, const Attributes& attributes) {
  // Written before the loop, so an empty list still gives "@"; two attributes give @a="1";b="2".
  out << '@';
  bool first = true;
  for (const auto& [name, value] : attributes) {
    if (!first) out << ';';
    first = false;
    out << name << "=\"" << to_string(value) << '"';
  }
  return out;
}

}  // namespace tir

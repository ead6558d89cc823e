/*
 * Replaces a concept's own "inherit" attributes with attributes copied from other concepts in the
 * linked annotation list. apply_inheritance picks a collector for each value: "true" gathers from
 * nested concepts of the same uri, and other text is parsed as a reference to a numbered concept.
 * Both collectors pass over deleted concepts and keys that start with an underscore. The concept
 * is changed only after all values have been collected.
 */
#include "rules/attribute_inheritance.h"

#include <vector>

#include "foundation/logging.h"
#include "foundation/regex.h"
#include "foundation/version.h"
#include "rules/add_concept.h"

namespace tir {

namespace {

bool is_private(const std::string& key) { return !key.empty() && key.front() == '_'; }

// Own attributes first, then the shared ones.
template <typename Visit>
void for_each_attribute(const Concept& concept_, Visit&& visit) {
  // The nested form keeps the first entry it meets for a key, so an own value hides a shared one.
  for (const auto& entry : concept_.attributes().own) visit(entry);
  if (concept_.attributes().shared) {
    for (const auto& entry : *concept_.attributes().shared) visit(entry);
  }
}

bool is_live_concept(const Annotation* annotation) {
  return annotation->type == Concept::type_id &&
         !static_cast<const Concept*>(annotation)->is_deleted();
}

}  // namespace

Attributes collect_inheritance_attribute(AnnotationCollection& /*list*/, Concept* concept_) {
  Attributes result;
  if (concept_->end_annotation == nullptr) return result;
  // Backwards, so that the nested concept last in the text is met first and supplies each key.
  for (const Annotation* at = concept_->end_annotation->prev; at != nullptr && at != concept_;
       at = at->prev) {
    if (!is_live_concept(at)) continue;
    const auto* nested = static_cast<const Concept*>(at);
    if (nested->uri != concept_->uri) continue;
    // If one nested concept holds color=red and size=1 and a later one color=blue, the result is
    // color=blue and size=1.
    for_each_attribute(*nested, [&](const Attributes::value_type& entry) {
      if (!is_private(entry.first) && !has(result, entry.first)) result.add(entry);
    });
  }
  return result;
}

Attributes collect_inheritance_attribute(AnnotationCollection& /*list*/, Concept* concept_,
                                         const std::string& reference) {
  Attributes result;
  SMatch match;
  if (!inherit_regex_pattern().regex_match(reference, match)) {
    wlog::write(wlog::general_channel, wlog::debug, [](std::ostream& out) {
      out << "Could not parse inherit attribute, check your rules";
    });
    // The caller still removes the "inherit" attribute, so an unreadable reference leaves the
    // concept with nothing in its place.
    return result;
  }
  const std::string& name = match.matches[1].text;
  int n = match.matches[2].text.front() - '0';
  // Null when the reference names no attribute; all keys but the private ones are then copied.
  const std::string* attribute =
      match.matches.size() > 3 && match.matches[3].matched ? &match.matches[3].text : nullptr;

  const Concept* start = align_begin_concept(concept_);
  // A null start ends the loop before start->end_annotation is read. The start concept itself can
  // be the source, unless it is the inheriting one.
  for (const Annotation* at = start; at != nullptr && at != start->end_annotation; at = at->next) {
    if (at == concept_ || !is_live_concept(at)) continue;
    const auto* source = static_cast<const Concept*>(at);
    if (source->uri != name) continue;
    // Counts down the concepts of that name: with n = 2 the first leaves 1 and is passed over, the
    // second leaves 0 and is taken. Both 0 and 1 take the first.
    if (--n > 0) continue;
    for_each_attribute(*source, [&](const Attributes::value_type& entry) {
      if (is_private(entry.first)) return;
      if (attribute != nullptr && entry.first != *attribute) return;
      result.add(entry);
    });
    // The search ends at the counted concept even when it lacks the wanted attribute; the result
    // is then empty.
    break;
  }
  return result;
}

void apply_inheritance(AnnotationCollection& list, Concept* concept_) {
  // Most concepts carry no attributes, so nothing to inherit: no name is compared.
  if (concept_->attributes().own.empty() || concept_->uri == "vex::anaphora") return;
  const auto range = concept_->attributes().own.equal_range("inherit");
  if (range.first == range.second) return;
  // Copied before anything is collected: the values go when the attributes are removed.
  std::vector<std::string> values;
  for (auto it = range.first; it != range.second; ++it) values.push_back(to_string(it->second));
  std::vector<Attributes> collected;
  collected.reserve(values.size());
  for (const auto& value : values) {
    collected.push_back(value == "true" ? collect_inheritance_attribute(list, concept_)
                                        : collect_inheritance_attribute(list, concept_, value));
  }
  // Removed before the adding, because a source's own "inherit" entry may be among the copies and
  // would otherwise be removed with the old ones.
  concept_->remove_attributes("inherit");
  for (const auto& attributes : collected) concept_->add(attributes, CAST_Default);
}

}  // namespace tir

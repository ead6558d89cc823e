/*
 * Restricts a document's output to the concepts a host names. A spec becomes a set of name
 * patterns, which is used in two ways: to clear the import flag on the document's concepts, or to
 * answer concept by concept as a writer's filter. Clearing the flag is enough for the default
 * writer, whose filter leaves out concepts without it. An empty set restricts nothing in either
 * use.
 */
#include "api/output_filter.h"

#include <string_view>
#include <unordered_map>

#include "foundation/string_utils.h"

namespace tir {

OutputFilter make_output_filter(const std::string& spec) {
  OutputFilter filter;
  // The bar wins over the comma, so "a,b|c" gives the two names "a,b" and "c".
  const char separator = spec.find('|') != std::string::npos ? '|' : ',';
  string::split_set(filter.names, spec, separator);
  filter.build();
  return filter;
}

bool do_not_return(const Concept& concept) {
  return concept.is_deleted() ||
         (!concept.uri.empty() && (concept.uri.str()[0] == ':' || concept.uri.str()[0] == '$'));
}

void filter_output_concepts(Blackboard& blackboard, const OutputFilter& filter) {
  if (filter.names.empty()) return;
  // A document names few concepts many times over: one match per distinct name.
  std::unordered_map<std::string_view, bool> answers;
  // The keys are views of the concepts' own names, so no name may change or be freed during the
  // walk. The loops below touch only flags.
  auto rejects = [&](const Concept& concept) {
    const auto [position, added] = answers.try_emplace(concept.uri.str(), false);
    // The false stored by try_emplace is a placeholder, replaced at once by the real answer when
    // the name is new.
    if (added) position->second = !filter.has(concept.uri);
    return position->second;
  };
  for (Annotation* annotation = blackboard.annotations->front(); annotation != nullptr;
       annotation = annotation->next) {
    // Concepts may sit inside a sentence or directly in the document's list, so both levels are
    // walked.
    if (annotation->type == Sentence::type_id) {
      for (Annotation* item = static_cast<Sentence*>(annotation)->annotations.front();
           item != nullptr; item = item->next) {
        if (item->type != Concept::type_id) continue;
        auto& concept = static_cast<Concept&>(*item);
        // The concept stays in the document and only loses its mark. Nothing here sets the mark
        // again, so a second filter can only narrow the result further.
        if (!concept.is_deleted() && rejects(concept)) concept.flags &= ~Concept::import;
      }
    } else if (annotation->type == Concept::type_id) {
      auto& concept = static_cast<Concept&>(*annotation);
      if (rejects(concept)) concept.flags &= ~Concept::import;
    }
  }
}

SetFilter::SetFilter(const OutputFilter& filter) : filter(filter) {}

// True means leave out. The hidden concepts are tested first, so naming one in the list does not
// bring it back.
bool SetFilter::operator()(const Concept& concept) const {
  if (do_not_return(concept)) return true;
  if (filter.names.empty()) return false;
  return !filter.has(concept.uri);
}

bool SetFilter::has(const std::string& name) const { return filter.has(name); }

Filter::Filter(const std::string& spec)
    : filter(std::make_shared<SetFilter>(make_output_filter(spec))) {}

void Filter::process(Blackboard& blackboard) const {
  // Whatever pointer a host still holds into the last result text dies here.
  blackboard.result_json.clear();
  filter_output_concepts(blackboard, filter->filter);
}

std::string Filter::info() const { return string::join(filter->filter.names, "|"); }

}  // namespace tir

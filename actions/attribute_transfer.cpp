#include "actions/attribute_transfer.h"

#include <memory>
#include <utility>

#include "actions/filters.h"
#include "document/call_context.h"
#include "foundation/logging.h"

namespace tir {

namespace {

// Adding to `to` may change a list that a walk over `from` is reading: the same concept, or two
// concepts holding one shared store (as the mentions of a conjecture do).
bool may_alias(const Concept* from, const Concept* to) {
  return from == to ||
         (from->attributes().shared && from->attributes().shared == to->attributes().shared);
}

// Own entries first, then shared ones.
template <typename Visit>
void for_each_entry(const ConceptAttributes& attributes, Visit&& visit) {
  for (const auto& entry : attributes.own) visit(entry);
  if (attributes.shared) {
    for (const auto& entry : *attributes.shared) visit(entry);
  }
}

template <typename Accept>
void copy_attributes(const Concept* from, Concept* to, const Accept& accept) {
  if (!may_alias(from, to)) {
    for_each_entry(from->attributes(), [&](const Attributes::value_type& entry) {
      if (accept(entry.first)) to->add(entry, CAST_Default);
    });
    return;
  }
  // Inserting into a vector that is being walked would move its entries under the walk, so the
  // entries are taken first and added afterwards.
  std::vector<Attributes::value_type> taken;
  for_each_entry(from->attributes(), [&](const Attributes::value_type& entry) {
    if (accept(entry.first)) taken.push_back(entry);
  });
  for (const auto& entry : taken) to->add(entry, CAST_Default);
}

// The first value of the first pair named `name`, or an empty text.
const std::string& argument(const std::vector<std::pair<std::string, std::string>>& arguments,
                            const std::string& name) {
  static const std::string none;
  for (const auto& [key, value] : arguments) {
    if (key == name) return value;
  }
  return none;
}

}  // namespace

void inherit_attributes(const Concept* from, Concept* to, const std::string& pattern) {
  if (from == nullptr || to == nullptr) return;
  if (pattern.empty()) {
    copy_attributes(from, to, [](const std::string&) { return true; });
    return;
  }
  const std::shared_ptr<BaseFilter> filter = get_filter(pattern);
  if (!filter) return;
  const BaseFilter& selects = *filter;
  copy_attributes(from, to, [&selects](const std::string& name) { return selects(name); });
}

std::vector<Concept*> find_concepts(Concept* concept_, const std::string& uri) {
  std::vector<Concept*> found;
  if (concept_ == nullptr) return found;
  const Annotation* last = concept_->end_annotation;
  Annotation* start = concept_;
  while (start->prev != nullptr && start->prev->begin == concept_->begin &&
         start->prev->end == concept_->end) {
    start = start->prev;
  }
  for (Annotation* at = start; at != nullptr && at != last; at = at->next) {
    if (at->type != Concept::type_id) continue;
    auto* candidate = static_cast<Concept*>(at);
    if (!candidate->is_deleted() && candidate->uri == uri) found.push_back(candidate);
  }
  return found;
}

std::string InheritAttHandler::operator()(const runtime::Context& context) const {
  Concept* function = context.concept;
  if (function == nullptr) return {};
  const std::string& to = function->attributes().get_attribute("to");
  const std::string& from = function->attributes().get_attribute("from");
  if (to.empty() || from.empty()) {
    wlog::write(wlog::general_channel, wlog::error, [](std::ostream& out) {
      out << "vex::inherit function requires a from and to attributes !";
    });
    return {};
  }
  const std::vector<Concept*> targets = find_concepts(function, to);
  if (targets.empty()) return {};
  const std::vector<Concept*> sources = find_concepts(function, from);
  if (sources.empty()) return {};
  // Copied: the copy may add to the function concept's own store, which holds the pattern.
  const std::string pattern = function->attributes().get_attribute("attributes");
  inherit_attributes(sources.front(), targets.front(), pattern);
  return {};
}

std::string PushAttHandler::operator()(const runtime::Context& context) const {
  Concept* function = context.concept;
  if (function == nullptr) return {};
  std::string to;
  std::string from;
  if (context.arguments) {
    to = argument(*context.arguments, "to");
    from = argument(*context.arguments, "from");
  } else {
    to = function->attributes().get_attribute("to");
    from = function->attributes().get_attribute("from");
  }
  if (to.empty() || from.empty()) {
    wlog::write(wlog::general_channel, wlog::error, [function](std::ostream& out) {
      out << "vex::push_att function requires a 'from' and 'to' attribute !"
          << function->attributes();
    });
    return {};
  }
  const std::shared_ptr<BaseFilter> from_filter = get_filter(from);
  if (!from_filter) return {};
  Concept* source = algin_to_top_sibling(from_filter, function);
  const std::shared_ptr<BaseFilter> to_filter = get_filter(to);
  if (!to_filter) return {};
  // Copied: the function concept may be a target, and its own store holds the pattern.
  const std::string pattern = function->attributes().get_attribute("attributes");

  if (context.capture == nullptr) {
    inherit_attributes(source, algin_to_top_sibling(to_filter, source), pattern);
    return {};
  }
  const BaseFilter& selects = *to_filter;
  const Annotation* last = context.capture->end_annotation;
  for (Annotation* at = context.capture; at != nullptr && at != last; at = at->next) {
    if (selects(at)) inherit_attributes(source, static_cast<Concept*>(at), pattern);
  }
  return {};
}

}  // namespace tir

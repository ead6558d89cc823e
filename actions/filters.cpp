/*
 * Selects concepts by uri and removes them, or some of their attributes, on behalf of a rule. The
 * handler turns the "concept" argument into a filter, moves to a selected concept of the same
 * span, and counts the arguments to choose between the two kinds of removal. Concepts are flagged
 * rather than unlinked, so neighbours and iterators stay valid during a walk. The filter must be
 * tested for null before it is passed on, because the helpers dereference it directly.
 */
#include "actions/filters.h"

#include <exception>

#include "actions/conjecture.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "foundation/logging.h"

namespace tir {

namespace {

bool is_pattern(const std::string& text) {
  // The length test keeps a single "/" an exact name, since that one byte is both front and back.
  return text.size() >= 2 && text.front() == '/' && text.back() == '/';
}

bool same_span(const Annotation* annotation, const Concept* concept_) {
  return annotation->type == Concept::type_id && annotation->begin == concept_->begin &&
         annotation->end == concept_->end;
}

std::size_t count_entries(const ConceptAttributes& attributes) {
  // The two parts are simply summed, so a name present in both counts twice.
  return attributes.own.size() + (attributes.shared ? attributes.shared->size() : 0);
}

// Each (name, value) of `listed` that the concept has by name is removed from it.
void remove_listed(Concept& concept_, const Attributes& listed) {
  for (const auto& [name, value] : listed) {
    if (concept_.has_attribute(name)) concept_.remove_attribute(name, to_string(value));
  }
}

}  // namespace

// Ignores the deleted flag; the call operator below adds that test, and the removal functions use
// the call operator.
bool EqualFilter::check(const Annotation* annotation) const {
  return annotation != nullptr && annotation->type == Concept::type_id &&
         static_cast<const Concept*>(annotation)->uri == text;
}

bool EqualFilter::operator()(const Annotation* annotation) const {
  return check(annotation) && !static_cast<const Concept*>(annotation)->is_deleted();
}

bool EqualFilter::operator()(const std::string& other) const { return other == text; }

std::shared_ptr<BaseFilter> get_filter(const std::string& text) {
  if (!is_pattern(text)) return std::make_shared<EqualFilter>(text);
  try {
    // The RegexFilter takes off the one pair of slashes itself and compiles through the shared
    // cache, so a pattern seen before costs a lookup.
    return std::make_shared<RegexFilter>(text);
  } catch (const std::exception& error) {
    wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
      out << "Could not parse regular expression. " << error.what() << ":" << text;
    });
    // Null makes the filter function return without removing anything, so a broken pattern does no
    // more than write the log entry.
    return nullptr;
  }
}

Concept* algin_to_top_sibling(std::shared_ptr<BaseFilter> filter, const Concept* concept_) {
  if (concept_ == nullptr) return nullptr;
  const BaseFilter& selects = *filter;
  // The walk ends at the first neighbour that is no concept or has another span, so a token
  // between two concepts of equal span separates them.
  for (const Annotation* at = concept_; at != nullptr && same_span(at, concept_); at = at->next) {
    if (selects(at)) return const_cast<Concept*>(static_cast<const Concept*>(at));
  }
  // Starts at the concept itself again, which merely repeats a test that has already failed.
  for (const Annotation* at = concept_; at != nullptr && same_span(at, concept_); at = at->prev) {
    if (selects(at)) return const_cast<Concept*>(static_cast<const Concept*>(at));
  }
  return const_cast<Concept*>(concept_);
}

unsigned count_valid_attributes(const ConceptAttributes& attributes) {
  auto count = static_cast<unsigned>(count_entries(attributes));
  if (count <= 1) return count;
  // Traced with "concept", "_rule" and "_domain": 3 becomes 2 here and 1 below. With just "_rule"
  // and "_domain", 2 becomes 1 and the early return keeps "_domain" from lowering it to 0.
  if (attributes.has_attribute("_rule")) {
    --count;
    if (count == 1) return 1;
  }
  if (attributes.has_attribute("_domain")) --count;
  return count;
}

void delete_concept(std::shared_ptr<BaseFilter> filter, RawPtrIterator first, RawPtrIterator last) {
  const BaseFilter& selects = *filter;
  // `last` is exclusive. When it is null, the walk runs on to the end of the list.
  for (RawPtrIterator at = first; at && at != last; ++at) {
    if (!selects(at.get())) continue;
    // The cast relies on the filter selecting nothing but concepts, as EqualFilter does by its
    // type test.
    auto* selected = static_cast<Concept*>(at.get());
    selected->flags |= Concept::deleted | Concept::filtered;
    mark_childeren_as_deleted(selected, 0);
    mark_childeren_as_deleted(selected, 3);
  }
}

void delete_concept_attributes(const std::shared_ptr<BaseFilter>& filter, RawPtrIterator first,
                               RawPtrIterator last, ConceptAttributes& attributes) {
  const BaseFilter& selects = *filter;
  for (RawPtrIterator at = first; at && at != last; ++at) {
    if (!selects(at.get())) continue;
    auto* selected = static_cast<Concept*>(at.get());
    if (&selected->attributes() == &attributes) {
      // The filter function deletes its own concept first, so only another caller gets here:
      // removing from the list being walked would skip and move entries under the walk.
      const Attributes removed = attributes.own;
      remove_listed(*selected, removed);
    } else {
      // Only the own attributes are used; values in the shared part remove nothing.
      remove_listed(*selected, attributes.own);
    }
  }
}

std::string FilterHandler::operator()(const runtime::Context& context) const {
  Concept* function = context.concept;
  if (function == nullptr) return {};
  const std::string& selection = function->attributes().get_attribute("concept");
  if (selection.empty()) return {};
  const std::shared_ptr<BaseFilter> filter = get_filter(selection);
  if (!filter) return {};
  // Not null, because the function concept is not. When nothing in the span is selected, the
  // target is the function concept itself.
  Concept* target = algin_to_top_sibling(filter, function);

  // A count of 1 means that "concept" is the only argument, so whole concepts are removed.
  if (count_valid_attributes(function->attributes()) == 1) {
    // The range reaches up to the target's end annotation, so selected concepts inside the target
    // go as well.
    delete_concept(filter, RawPtrIterator(target), RawPtrIterator(target->end_annotation));
    if (context.blackboard != nullptr) delete_conjecture(*context.blackboard, target, target->uri);
    // Set explicitly because the walk above flags only what the filter selects, and the target may
    // be the unselected function concept.
    target->flags |= Concept::deleted | Concept::filtered;
    function->flags |= Concept::deleted;
    mark_childeren_as_deleted(target, 0);
    mark_childeren_as_deleted(target, 3);
  } else {
    // Must come before the walk: a filter that passes over deleted concepts then skips the
    // function concept, whose own list supplies the attributes to remove.
    function->flags |= Concept::deleted;
    delete_concept_attributes(filter, RawPtrIterator(target),
                              RawPtrIterator(target->end_annotation), function->edit_attributes());
  }
  return {};
}

}  // namespace tir

// Concept and name selectors of the rule functions, and the function that removes concepts or
// their attributes ("vex::filter", alias "vex::delete"). A name written between two slashes is a
// whole-text pattern; anything else is compared exactly. Filters hold no mutable state and may
// be shared; the function runs on the document's thread.
#pragma once

#include <memory>
#include <string>

#include "document/annotation.h"
#include "document/attributes.h"
#include "document/filter.h"

namespace tir {

namespace runtime {
class Context;
}

// Byte-for-byte equality with one uri or name.
class EqualFilter : public BaseFilter {
 public:
  explicit EqualFilter(std::string text) : text(std::move(text)) {}

  bool check(const Annotation* annotation) const override;
  bool operator()(const Annotation* annotation) const override;
  bool operator()(const std::string& other) const override;

  std::string text;
};

// A RegexFilter for "/pattern/" (two bytes or more), an EqualFilter for any other text. A
// pattern that does not compile is reported on standard error and gives null.
std::shared_ptr<BaseFilter> get_filter(const std::string& text);

// The concept of `concept_`'s own span that the filter selects, looking forward through the
// concepts of that span first (from `concept_` itself on), then backward; `concept_` itself when
// none is selected; null for null.
Concept* algin_to_top_sibling(std::shared_ptr<BaseFilter> filter, const Concept* concept_);

// How many of the attributes are arguments: the rule-debugging attributes "_rule" and "_domain"
// are not, but the count never drops below 1 once there is any attribute.
unsigned count_valid_attributes(const ConceptAttributes& attributes);

// Flags deleted and filtered every live concept of [first, last) that the filter selects, and
// the concepts nested in it that belong to it.
void delete_concept(std::shared_ptr<BaseFilter> filter, RawPtrIterator first, RawPtrIterator last);

// Removes, from every live concept of [first, last) that the filter selects, each (name, value)
// of `attributes`' own store; a value between slashes is a pattern over whole values.
void delete_concept_attributes(const std::shared_ptr<BaseFilter>& filter, RawPtrIterator first,
                               RawPtrIterator last, ConceptAttributes& attributes);

// "vex::filter" and "vex::delete": the function concept names in "concept" what to remove at
// its position. With no other argument the selected concepts go (and their conjecture entries);
// with further arguments only those attributes are removed from them.
struct FilterHandler {
  std::string operator()(const runtime::Context& context) const;
};

}  // namespace tir

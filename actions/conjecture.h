// Conjecture: what the rules of the "conjecture" namespace recognise at one place is recorded
// under the covered words (the conjecture key) and then added wherever those words occur again
// in the document, every mention sharing the attribute set of the first one. A store belongs to
// one document and is used on that document's thread.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "document/attributes.h"
#include "document/concept_collector.h"

namespace tir {

class Blackboard;

namespace conjecture {

// One recorded key.
struct ConceptData {
  std::string uri;
  // The concept that created the entry; not owned, compared by identity on a merge.
  Concept* concept_ = nullptr;
  // Its shared part is the attribute set every concept linked to the entry holds.
  ConceptAttributes attributes;
  // Set once by mark_as_deleted; a deleted key is never recorded or spread again.
  bool deleted = false;
};

// The conjecture key of a covered text: the text without the characters ( ) { } : . [ ] * +,
// which a rule's words may carry but the lexicon made from the keys cannot read.
std::string make_key(const std::string& text);

// The concept collector the conjecture namespace runs with: every concept goes on to the
// document's own collector unchanged, and the ones it accepts are recorded under their key.
class Conjector : public IAddConcept {
 public:
  explicit Conjector(Blackboard& blackboard) : blackboard(&blackboard) {}

  Concept* operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override;
  Concept* operator()(const Annotation* begin, const Annotation* end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override;

  // True when an entry was created, or when the same concept with the same uri came back and
  // its own attributes were merged into the entry. A deleted key, or a key held by another uri
  // or another concept, is refused.
  bool add_entry(Concept* concept_, const std::string& uri, const std::string& key);

  // Marks the entry the concept created deleted, when its uri matches. The key is made from the
  // covered text exactly as when the concept was recorded, so a text with brackets or dots
  // reaches its entry.
  void mark_as_deleted(const Concept* concept_, const std::string& uri);

  Blackboard* blackboard;
  // Byte-wise key order.
  std::map<std::string, std::shared_ptr<ConceptData>> entries;
};

}  // namespace conjecture

// A new empty store bound to the document.
std::shared_ptr<conjecture::Conjector> create_conjecture_collector(Blackboard& blackboard);

// For the filter function: the concept's entry is marked deleted. Nothing happens when the
// document has no store or the store is empty.
void delete_conjecture(Blackboard& blackboard, const Concept* concept_, const std::string& uri);

// "@" then name="value" pairs separated by ";".
std::ostream& add_to_stream(std::ostream& out, const Attributes& attributes);

// Adds every live entry's uri wherever its key occurs in the document's literal text, through
// the document's collector, and links each concept to the entry's shared attribute set. The
// document must have a store.
void apply_conjecture(Blackboard& blackboard);

}  // namespace tir

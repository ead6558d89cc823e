// The interface through which every concept enters a document (rule matches, lexicon hits,
// rule functions), the document's collectors, and create_collector, which picks the collector
// of a new document. A collector belongs to its document and is used by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "document/annotation.h"

namespace tir {

class Blackboard;

class IAddConcept {
 public:
  // Inserts (or updates) the concept `uri` over the annotations from `begin` up to `end`
  // (exclusive) and returns it, or null when nothing was added. `attribute_text` is empty or
  // "@key=value;...". `rule_id` names the producer.
  virtual Concept* operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                              const std::string& attribute_text, Concept* capture,
                              const std::string& rule_id) = 0;
  virtual Concept* operator()(const Annotation* begin, const Annotation* end,
                              const std::string& uri, const std::string& attribute_text,
                              Concept* capture, const std::string& rule_id) = 0;
  virtual ~IAddConcept();
};

// The document's ordinary collector. Its switches are read once, when it is made.
class AddConceptToCollection : public IAddConcept {
 public:
  explicit AddConceptToCollection(Blackboard& blackboard);

  // Concept insertion arrives with rule matching; until then this throws tir::Exception.
  Concept* operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override;
  // Forwards to the iterator form through the virtual table.
  Concept* operator()(const Annotation* begin, const Annotation* end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override;

  Blackboard& blackboard;
  bool insertion;  // debug switch "insertion"
  bool rule_info;  // the document's rule-info flag
  bool overlap;    // debug switch "overlap"
};

// The collector of documents that have a rule profiler: it also reports what it adds.
class AddConceptToCollectionProfiler : public AddConceptToCollection {
 public:
  using AddConceptToCollection::AddConceptToCollection;
};

// The profiling collector when the blackboard has a profiler at the time of the call, the
// ordinary one otherwise.
std::shared_ptr<IAddConcept> create_collector(Blackboard& blackboard);

}  // namespace tir

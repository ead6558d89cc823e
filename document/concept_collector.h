// The interface through which every concept enters a document (rule matches, lexicon hits, rule
// functions, plug-ins). The document holds its collector; the collectors themselves and the
// insertion are the rule library's (rules/add_concept.h). A collector belongs to its document
// and is used by one thread at a time.
#pragma once

#include <string>

#include "document/annotation.h"
#include "document/attributes.h"

namespace tir {

// A concept as the text form of IAddConcept reads its uri and attribute text, read once for a
// caller that inserts the same output many times (a lexicon's results): the final uri and the
// parsed attributes, beside the texts they come from.
struct ParsedConcept {
  std::string text_uri;
  std::string attribute_text;
  std::string uri;
  Attributes attributes;
};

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
  // The same as the text form with the texts `concept_` was read from, which is what a
  // collector that does not override it does; without a capture.
  virtual Concept* add_parsed(const Annotation* begin, const Annotation* end,
                              const ParsedConcept& concept_, const std::string& rule_id) {
    return (*this)(begin, end, concept_.text_uri, concept_.attribute_text, nullptr, rule_id);
  }
  // Inline, so that the type's identity is emitted wherever it is used: the blackboard holds the
  // collector and plug-ins call it without linking the rule library.
  virtual ~IAddConcept() = default;
};

}  // namespace tir

// The argument of every rule function: the document, the function's name, optional explicit
// arguments, the sentence of the match, the function concept and the top-level capture group.
// Copied by value; the pointers are not owned and must outlive every queued copy.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tir {
class Blackboard;
class Concept;
class SentenceInfo;
}  // namespace tir

namespace tir::runtime {

class Context {
 public:
  Context() = default;
  // A context with a document and nothing else: no name, sentence or concepts.
  explicit Context(Blackboard* blackboard);
  // The name is the function concept's uri (empty for a null concept).
  Context(Blackboard* blackboard, SentenceInfo* sentence, Concept* concept, Concept* capture);
  Context(Blackboard* blackboard, const std::string& name, SentenceInfo* sentence, Concept* concept,
          Concept* capture);
  // A call about one concept outside any match: the concept is its own capture group and the
  // sentence is the document's sentence at the concept's begin offset. A null document or
  // concept leaves the sentence null (and a null concept the name empty).
  Context(Blackboard* blackboard, Concept* concept);

  Blackboard* blackboard = nullptr;
  std::string name;
  std::optional<std::vector<std::pair<std::string, std::string>>> arguments;
  SentenceInfo* sentence = nullptr;
  Concept* concept = nullptr;
  Concept* capture = nullptr;
};

}  // namespace tir::runtime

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
  // The name is the function concept's uri (empty for a null concept).
  Context(Blackboard* blackboard, SentenceInfo* sentence, Concept* concept, Concept* capture);
  Context(Blackboard* blackboard, const std::string& name, SentenceInfo* sentence, Concept* concept,
          Concept* capture);

  Blackboard* blackboard = nullptr;
  std::string name;
  std::optional<std::vector<std::pair<std::string, std::string>>> arguments;
  SentenceInfo* sentence = nullptr;
  Concept* concept = nullptr;
  Concept* capture = nullptr;
};

}  // namespace tir::runtime

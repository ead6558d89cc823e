/*
 * Fills the argument object of the rule functions, storing the given pointers as they are and
 * leaving the explicit arguments unset.
 */
#include "actions/context.h"

#include "document/annotation.h"

namespace tir::runtime {

// The name is a copy, so a later change of the concept's uri does not reach it.
Context::Context(Blackboard* blackboard, SentenceInfo* sentence, Concept* concept, Concept* capture)
    : blackboard(blackboard),
      name(concept != nullptr ? concept->uri : std::string()),
      sentence(sentence),
      concept(concept),
      capture(capture) {}

Context::Context(Blackboard* blackboard, const std::string& name, SentenceInfo* sentence,
                 Concept* concept, Concept* capture)
    : blackboard(blackboard), name(name), sentence(sentence), concept(concept), capture(capture) {}

}  // namespace tir::runtime

/*
 * Builds the argument of a rule function from what the caller has at hand. The constructors differ
 * in where the name and the sentence come from: passed in, read from the concept, or looked up in
 * the document; explicit arguments stay unset in all of them.
 */
#include "document/call_context.h"

#include "document/annotation.h"
#include "document/blackboard.h"
#include "document/sentence_info.h"

namespace tir::runtime {

Context::Context(Blackboard* blackboard) : blackboard(blackboard) {}

Context::Context(Blackboard* blackboard, SentenceInfo* sentence, Concept* concept, Concept* capture)
    : blackboard(blackboard),
      name(concept != nullptr ? concept->uri.str() : std::string()),
      sentence(sentence),
      concept(concept),
      capture(capture) {}

Context::Context(Blackboard* blackboard, const std::string& name, SentenceInfo* sentence,
                 Concept* concept, Concept* capture)
    : blackboard(blackboard), name(name), sentence(sentence), concept(concept), capture(capture) {}

// The null tests read the parameters, which hide the members of the same name; the member concept
// is not yet set when sentence is initialised.
Context::Context(Blackboard* blackboard, Concept* concept)
    : blackboard(blackboard),
      name(concept != nullptr ? concept->uri.str() : std::string()),
      sentence(blackboard != nullptr && concept != nullptr
                   ? find_sentence(blackboard->sentences, static_cast<unsigned int>(concept->begin))
                   : nullptr),
      concept(concept),
      capture(concept) {}

}  // namespace tir::runtime

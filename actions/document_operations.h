// Document operations that need more than the annotations: the blackboard's sentence index, a
// loaded domain or the plug-in layer. Used by rule matching and the rule functions; one thread
// per document.
#pragma once

#include <memory>
#include <string>

#include "document/attributes.h"
#include "document/blackboard.h"

namespace tir {

class DomainFacade;

namespace runtime {
class Context;
}

// The sentence containing `offset` from the sentence index: the last entry beginning at or
// before it, and the first entry for offset 0. Null when there is none.
const SentenceInfo* get_sentence(const Blackboard& blackboard, unsigned int offset);
SentenceInfo* get_sentence(Blackboard& blackboard, unsigned int offset);

// move_to_sentence(sentence, n), or the index's first sentence when that is null; null when
// the index is empty.
Sentence* move_to_sentence(Blackboard& blackboard, Sentence* sentence, int n);

// Flags deleted every live concept of the document's sentences whose uri the domain lists under
// the namespace `name`.
void apply_namespace_actions(const std::string& name, Blackboard& blackboard,
                             const std::shared_ptr<DomainFacade>& domain);

// The plug-in's answer for a formatted value with placeholders; empty text otherwise (or when
// plug-ins answer nothing). Sets the calling thread's match context to `context` first.
std::string resolve_attribute(Blackboard& blackboard, const std::string& format,
                              runtime::Context& context);

// Resolves the formatted values without a value in place; a value that stays unresolved (or any
// when plug-ins are not allowed) is removed. A plug-in error propagates with the values resolved
// so far kept and nothing removed.
void resolve_attributes(Blackboard& blackboard, Attributes& attributes, runtime::Context& context);

}  // namespace tir

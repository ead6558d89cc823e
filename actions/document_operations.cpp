/*
 * Carries out document-wide steps for rule matching: finding sentences, flagging the concepts a
 * domain lists for a namespace, and filling in formatted attribute values through a plug-in.
 * Resolving works in two passes over an attribute list: the first asks the plug-in and marks what
 * stays without a value, the second erases the marked entries.
 */
#include "actions/document_operations.h"

#include <algorithm>
#include <vector>

#include "document/call_context.h"
#include "document/fstring_checks.h"
#include "document/sentence_info.h"
#include "domain/domain_facade.h"
#include "plugins/plugin_calls.h"

namespace tir {

namespace {

bool is_unresolved_format(const boost::any& value) {
  // The pointer form of any_cast gives null for another type instead of throwing. An empty answer
  // from the plug-in counts as unresolved too.
  const auto* format = boost::any_cast<AttributeFormatValue>(&value);
  return format != nullptr && format->value.empty();
}

}  // namespace

const SentenceInfo* get_sentence(const Blackboard& blackboard, unsigned int offset) {
  return find_sentence(blackboard.sentences, offset);
}

SentenceInfo* get_sentence(Blackboard& blackboard, unsigned int offset) {
  return find_sentence(blackboard.sentences, offset);
}

Sentence* move_to_sentence(Blackboard& blackboard, Sentence* sentence, int n) {
  if (Sentence* moved = move_to_sentence(sentence, n)) return moved;
  if (blackboard.sentences.empty()) return nullptr;
  return blackboard.sentences.front().second.sentence;
}

void apply_namespace_actions(const std::string& name, Blackboard& blackboard,
                             const std::shared_ptr<DomainFacade>& domain) {
  if (!domain) return;
  const auto action = domain->namespace_actions.find(name);
  // An unknown namespace or an empty list ends here, before the document is walked.
  if (action == domain->namespace_actions.end() || action->second.names.empty()) return;
  const std::set<std::string>& names = action->second.names;
  for (Annotation& item : *blackboard.annotations) {
    if (item.type != Sentence::type_id) continue;
    for (Annotation& member : static_cast<Sentence&>(item).annotations) {
      if (member.type != Concept::type_id) continue;
      auto& concept = static_cast<Concept&>(member);
      // Concepts are only flagged and stay in the list, so the walk over it is not disturbed.
      if (!concept.is_deleted() && names.count(concept.uri) != 0) concept.flags |= Concept::deleted;
    }
  }
}

std::string resolve_attribute(Blackboard& blackboard, const std::string& format,
                              runtime::Context& context) {
  // Zero and negative results both return here, before the thread's match context is changed.
  if (check_fstring_pattern(format) <= 0) return std::string();
  plugins::set_match_context(context);
  // The context's document takes precedence for the call, while the function name comes from the
  // settings of the blackboard passed in.
  Blackboard& document = context.blackboard != nullptr ? *context.blackboard : blackboard;
  const std::vector<vexlan::plugins::DataObject> arguments{{1, format.c_str()}};
  return plugins::trigger(document, blackboard.settings->resolve_formated_attribute_function,
                          arguments);
}

void resolve_attributes(Blackboard& blackboard, Attributes& attributes, runtime::Context& context) {
  bool replaced = false;
  for (auto& entry : attributes) {
    // Values that already have text are passed over, so a second call does not ask the plug-in for
    // them again.
    if (!is_unresolved_format(entry.second)) continue;
    if (blackboard.allow_plugins()) {
      auto& format = boost::any_cast<AttributeFormatValue&>(entry.second);
      format.value = resolve_attribute(blackboard, format.format, context);
      if (!format.value.empty()) continue;
    }
    // Marked here and erased after the loop: erasing now would invalidate the iteration, and an
    // exception from a later plug-in call could no longer leave all names in place.
    entry.second = AttributeFormatInvalidValue{};
    replaced = true;
  }
  if (!replaced) return;
  for (auto it = attributes.begin(); it != attributes.end();) {
    // Goes by type alone, so a marker that was already in the list on entry is erased as well.
    if (boost::any_cast<AttributeFormatInvalidValue>(&it->second) != nullptr) {
      it = attributes.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tir

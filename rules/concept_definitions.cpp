#include "rules/concept_definitions.h"

#include <string>
#include <utility>
#include <vector>

#include "actions/document_operations.h"
#include "actions/rule_functions.h"
#include "document/call_context.h"
#include "rules/add_concept.h"

namespace tir {

namespace {

const char* const definitions_rule_id = "concept_definitions";

// A value written f"..." in an `on` statement reaches the domain with its prefix and quotes;
// it is resolved like a rule's formatted value, from the text between the quotes.
void mark_formatted_values(Attributes& attributes) {
  for (auto& entry : attributes) {
    const std::string& text = to_string(entry.second);
    if (text.size() < 2 || text[0] != 'f' || text[1] != '"') continue;
    std::string format = text.size() > 2 ? text.substr(2, text.size() - 3) : std::string();
    entry.second = AttributeFormatValue{std::move(format), std::string()};
  }
}

}  // namespace

void apply_concept_definitions(AddConceptToCollection& collector,
                               const std::map<std::string, ConceptDefinition>& definitions,
                               Concept* concept_, runtime::Context& context) {
  const auto found = definitions.find(concept_->uri);
  if (found == definitions.end()) return;
  const ConceptDefinition& definition = found->second;
  Blackboard& blackboard = collector.blackboard;

  if (!definition.attributes.empty()) {
    Attributes attributes = definition.attributes;
    mark_formatted_values(attributes);
    resolve_attributes(blackboard, attributes, context);
    for (const auto& [key, value] : attributes) concept_->add(key, to_string(value), CAST_Default);
  }

  for (const VexFunctionPlaceHolder& action : definition.functions) {
    if (action.name == "vex::push_att" || action.name == "vex::inherit") {
      // Dispatched with the context itself, the action's arguments in it, and no concept of
      // its own. An `on` statement's "vex::inherit" gets the same treatment, with the concept's
      // own uri added as its target ("to"), since the statement can name no other; the context
      // keeps the change for the actions after it.
      context.name = action.name;
      std::vector<std::pair<std::string, std::string>> arguments =
          convert_attributes(action.attributes);
      if (action.name == "vex::inherit") arguments.emplace_back("to", concept_->uri);
      context.arguments = std::move(arguments);
      apply_function(blackboard, context);
      continue;
    }
    // Without an end annotation the concept's span cannot be named to the collector.
    if (concept_->end_annotation == nullptr) continue;
    // A definition naming a concept that names it back stops there: the second insertion over
    // the same span is an update, and updates do not run definitions.
    collector(RawPtrIterator(concept_), RawPtrIterator(concept_->end_annotation), action.name,
              action.attributes, nullptr, definitions_rule_id);
  }
}

}  // namespace tir

/*
 * Walks a document's sentences and hands concepts to the stores that settle which entity they
 * denote, the short-term store first and then the long-term one. The stores record their findings
 * on the concepts, so the walk reads a concept's state again between the two. An instance itself
 * is built from JSON text, whose strings become attributes in its own part, not in the shared one.
 */
#include "actions/instances.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "actions/action_state.h"
#include "document/annotation.h"
#include "document/blackboard.h"

namespace tir::instances {

namespace {

void add_value(Instance& instance, const std::string& name, const nlohmann::json& value) {
  if (value.is_string()) instance.attributes.own.add(name, value.get<std::string>());
}

// The concept the walk goes on after: its end annotation when it has one in this list.
Annotation* resume_after(Concept* concept) {
  if (concept->end_annotation == nullptr) return concept;
  return concept->end_annotation;
}

}  // namespace

Instance::Instance() = default;

Instance::Instance(const std::string& text) {
  if (text.empty()) return;
  std::istringstream in(text);
  // Extraction reads one JSON value and stops there, so text after that value is not looked at.
  nlohmann::json value;
  in >> value;
  if (!value.is_object()) return;
  // For example {"a": "x", "b": ["y", 3]} gives a=x and b=y; the 3 is dropped, and so is an array
  // inside an array.
  for (const auto& [name, member] : value.items()) {
    if (member.is_array()) {
      for (const auto& element : member) add_value(*this, name, element);
    } else {
      add_value(*this, name, member);
    }
  }
}

std::shared_ptr<Instance> convert_string_to_instance(const std::string& text) {
  return std::make_shared<Instance>(text);
}

void IStore::close() {}

IStore::~IStore() = default;

void apply(Blackboard* blackboard) {
  if (blackboard == nullptr || blackboard->annotations == nullptr) return;
  IStore* const short_term_store = action_state(*blackboard).short_term_store.get();
  IStore* const long_term_store =
      blackboard->bound_settings ? blackboard->bound_settings->long_term_store.get() : nullptr;
  if (short_term_store == nullptr && long_term_store == nullptr) return;

  for (Annotation& top : *blackboard->annotations) {
    if (top.type != Sentence::type_id) continue;
    auto& sentence = static_cast<Sentence&>(top);
    for (Annotation* at = sentence.annotations.front(); at != nullptr; at = at->next) {
      if (at->type != Concept::type_id) continue;
      auto* concept = static_cast<Concept*>(at);
      if (concept->is_deleted() || concept->long_term_id()) continue;
      bool handed = false;
      if (short_term_store != nullptr && short_term_store->is_instance(concept)) {
        short_term_store->check_concept(*blackboard, concept);
        handed = true;
      }
      // The id is tested anew in case the short-term store has just set one.
      if (!concept->long_term_id() && long_term_store != nullptr &&
          long_term_store->is_instance(concept)) {
        long_term_store->check_concept(*blackboard, concept);
        handed = true;
      }
      // The loop steps on from the annotation set here, so moving to the end annotation jumps over
      // the concepts nested in between.
      if (handed) at = resume_after(concept);
    }
  }
  if (short_term_store != nullptr) short_term_store->close();
}

}  // namespace tir::instances

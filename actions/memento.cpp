/*
 * Records a rule's arguments as values at a byte offset and later tests whether such values are in
 * force at another offset. Each key has its own list sorted by location; both add and has find
 * their place in it by binary search, so the order must hold after each insertion. The set handler
 * fills the document's store from its function concept; the has handler reads it and, when its
 * conditions hold, inserts a new concept through the collector.
 */
#include "actions/memento.h"

#include <algorithm>
#include <memory>

#include "actions/action_state.h"
#include "actions/rule_functions.h"
#include "document/annotation.h"
#include "document/attributes.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "document/concept_collector.h"
#include "foundation/logging.h"

namespace tir {

namespace {

// Gives the first memento at or after the location, or the end. With locations 3 and 8, asking for
// 8 gives the second and asking for 9 gives the end.
Memento::const_iterator lower_bound(const Memento& memento, unsigned location) {
  return std::lower_bound(memento.begin(), memento.end(), location,
                          [](const MementoData& data, unsigned at) { return data.location < at; });
}

// The call's arguments: own attributes first, then the shared ones.
template <typename Visit>
void for_each_argument(const Concept& concept_, Visit&& visit) {
  const auto visit_argument = [&visit](const Attributes::value_type& entry) {
    if (!is_rule_info_attribute(entry.first)) visit(entry.first, to_string(entry.second));
  };
  // A name present in both parts is visited once for each, so a test has to hold for both values.
  for (const auto& entry : concept_.attributes().own) visit_argument(entry);
  if (concept_.attributes().shared) {
    for (const auto& entry : *concept_.attributes().shared) visit_argument(entry);
  }
}

}  // namespace

bool sort_function(const MementoData& left, const MementoData& right) {
  return left.location < right.location;
}

void MementoStore::add(const std::string& key, const std::string& value, const unsigned& location) {
  Memento& memento = mementos[key];
  const auto pos = lower_bound(memento, location);
  if (pos != memento.end() && pos->location == location && pos->value == value) return;
  // Inserting at the lower bound keeps the list sorted and puts the new memento ahead of those
  // already at this location.
  memento.insert(pos, MementoData{location, value});
}

bool MementoStore::has(const std::string& key, const std::string& value,
                       const unsigned& location) const {
  const auto found = mementos.find(key);
  if (found == mementos.end()) return false;
  const Memento& memento = found->second;
  // With "a" set at 2 and "b" at 10, location 10 starts the scan at 2 and finds both values,
  // location 11 starts it at 10 and finds only "b", and location 1 finds nothing.
  auto at = lower_bound(memento, location);
  // The latest memento before the location is still in force there.
  if (at != memento.begin()) --at;
  for (; at != memento.end() && at->location <= location; ++at) {
    if (at->value == value) return true;
  }
  return false;
}

void print_memento_info(const MementoStore& store) {
  for (const auto& entry : store.mementos) {
    const auto& key = entry.first;
    const auto& memento = entry.second;
    wlog::write(wlog::general_channel, wlog::debug,
                [&](std::ostream& out) { out << "key:" << key; });
    for (const auto& data : memento) {
      wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
        out << "location:" << data.location << " value:" << data.value;
      });
    }
  }
}

std::string SetMementoHandler::operator()(const runtime::Context& context) const {
  Blackboard& blackboard = *context.blackboard;
  std::shared_ptr<MementoStore>& made = action_state(blackboard).memento_store;
  if (!made) made = std::make_shared<MementoStore>();
  MementoStore& store = *made;
  const auto location = static_cast<unsigned>(context.concept->begin);
  for_each_argument(*context.concept, [&](const std::string& key, const std::string& value) {
    store.add(key, value, location);
  });
  return {};
}

std::string HasMementoHandler::operator()(const runtime::Context& context) const {
  Blackboard& blackboard = *context.blackboard;
  if (!action_state(blackboard).memento_store) return {};
  const MementoStore& store = *action_state(blackboard).memento_store;
  Concept* function = context.concept;
  const auto location = static_cast<unsigned>(function->begin);
  bool ok = true;
  for_each_argument(*function, [&](const std::string& key, const std::string& value) {
    // The "concept" argument names what to add and is no condition, so a call with no other
    // argument passes once the document has a store. After the first failure the remaining
    // arguments are not looked up.
    if (ok && key != "concept") ok = store.has(key, value, location);
  });
  if (!ok || !function->attributes().has_attribute("concept")) return {};
  // Copied: the collector may change the function concept's attributes while it inserts.
  const std::string uri = function->attributes().get_attribute("concept");
  if (!blackboard.collector) return {};
  Concept* added = (*blackboard.collector)(function, function->end_annotation, uri, std::string(),
                                           nullptr, "memento");
  if (added != nullptr) added->flags |= Concept::import;
  return {};
}

}  // namespace tir

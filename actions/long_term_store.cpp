/*
 * Keeps the set of concept uris a plug-in module says it tracks, and asks that module for the ids
 * and instances of such concepts. The constructor fetches the set and builds the names of the two
 * functions called later; check_concept puts an id on a concept, and get_instance works only from
 * that id. Instances are kept in the document's action state, not in the store, so documents
 * sharing the store do not share cached instances.
 */
#include "actions/long_term_store.h"

#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/action_state.h"
#include "document/annotation.h"
#include "document/annotation_strings.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "plugins/plugin_calls.h"

namespace tir::instances::long_term {

namespace {

constexpr int kTextObject = 1;

template <typename Compose>
void trace(Compose&& compose) {
  wlog::write(wlog::general_channel, wlog::trace, [&](std::ostream& out) {
    out << "[INSTANCE]:";
    compose(out);
  });
}

}  // namespace

Store::Store(const EngineInterface* engine, const std::shared_ptr<IOptions>& options) {
  if (options) module_ = options->get("instance_module");
  // Without a module uris_ stays empty, which makes is_instance false for every concept and
  // create_store return null.
  if (module_.empty()) return;
  const std::string answer = plugins::call(engine, module_ + "::get_instances");
  trace([&](std::ostream& out) { out << answer; });
  const nlohmann::json uris = nlohmann::json::parse(answer);
  if (!uris.is_array()) {
    throw Exception(" get_instances need to return a json string array.");
  }
  for (const auto& uri : uris) {
    if (uri.is_string()) uris_.insert(uri.get<std::string>());
  }
  check_uri_ = module_ + "::check_instance";
  get_uri_ = module_ + "::get_instance";
}

bool Store::is_instance(Concept* concept) { return uris_.count(concept->uri) != 0; }

void Store::check_concept(Blackboard& blackboard, Concept* concept) {
  if (concept->long_term_id() || !is_instance(concept)) return;
  const std::string canonical = get_canonical(concept);
  // The argument holds a bare pointer into canonical, so that string has to outlive the trigger
  // call.
  const std::vector<vexlan::plugins::DataObject> arguments{{kTextObject, canonical.c_str()}};
  plugins::set_match_context(runtime::Context(&blackboard, concept));
  std::string answer = plugins::trigger(blackboard, check_uri_, arguments);
  // The empty answer is also what a document that forbids plug-ins gets without any call: it
  // names no entity, and as an id it would keep the concept from ever being asked again.
  if (answer.empty() || answer == "false") return;
  concept->edit_long_term_id() = std::move(answer);
}

std::shared_ptr<Instance> Store::get_instance(Blackboard& blackboard, const Concept* concept) {
  if (!concept->long_term_id()) return nullptr;
  const std::string& id = *concept->long_term_id();
  // Keyed by id, so concepts with the same id in one document get the same Instance object, and a
  // change to its attributes shows for all of them.
  const auto cached = action_state(blackboard).long_term_instances.find(id);
  if (cached != action_state(blackboard).long_term_instances.end()) return cached->second;
  const std::vector<vexlan::plugins::DataObject> arguments{{kTextObject, id.c_str()}};
  trace([&](std::ostream& out) { out << '[' << get_uri_ << ']'; });
  std::shared_ptr<Instance> instance =
      convert_string_to_instance(plugins::call(blackboard.engine(), get_uri_, arguments));
  // An empty answer is cached too: it converts to an instance without attributes, not to null.
  action_state(blackboard).long_term_instances.emplace(id, instance);
  return instance;
}

std::shared_ptr<IStore> create_store(std::shared_ptr<EngineInterface> engine,
                                     const std::shared_ptr<IOptions>& options) {
  auto store = std::make_shared<Store>(engine.get(), options);
  if (store->tracked().empty()) return nullptr;
  return store;
}

}  // namespace tir::instances::long_term

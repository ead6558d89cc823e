/*
 * Resolves plug-in names, own entries before aliases, and at destruction finalises each plug-in in
 * turn, logging a failure so the rest still get theirs.
 */
#include "plugins/plugin_collection.h"

#include <exception>

#include "foundation/logging.h"
#include "plugins/plugin_calls.h"

namespace tir::plugins {

const std::shared_ptr<vexlan::plugins::API>* PluginCollection::lookup(
    const std::string& name) const {
  auto entry = find(name);
  if (entry == end()) {
    const auto alias = aliases.find(name);
    if (alias == aliases.end()) return nullptr;
    // One step only: an alias that points to another alias finds nothing.
    entry = find(alias->second);
    if (entry == end()) return nullptr;
  }
  return &entry->second;
}

PluginCollection::~PluginCollection() {
  for (auto& entry : *this) {
    if (!entry.second) continue;
    try {
      tir_exception error{};
      contain_plugin_exceptions(entry.first, "finalize", [&] { entry.second->finalize(&error); });
      raise_plugin_error(error);
    } catch (const std::exception& e) {
      // Logging can throw too, and an exception leaving a destructor would terminate the process.
      try {
        wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
          out << "[PLUGIN]:finalize failed for " << entry.first << ": " << e.what();
        });
      } catch (...) {
      }
    }
    // Released only now, as finalize and its error handling still need the plug-in.
    entry.second.reset();
  }
}

}  // namespace tir::plugins

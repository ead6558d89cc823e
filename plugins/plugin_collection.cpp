#include "plugins/plugin_collection.h"

#include <exception>

#include "foundation/logging.h"
#include "plugins/plugin_calls.h"

namespace tir::plugins {

PluginCollection::~PluginCollection() {
  for (auto& entry : *this) {
    if (!entry.second) continue;
    try {
      tir_exception error{};
      entry.second->finalize(&error);
      raise_plugin_error(error);
    } catch (const std::exception& e) {
      try {
        wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
          out << "[PLUGIN]:finalize failed for " << entry.first << ": " << e.what();
        });
      } catch (...) {
      }
    }
    entry.second.reset();
  }
}

}  // namespace tir::plugins

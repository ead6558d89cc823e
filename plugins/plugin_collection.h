// The plug-ins an engine has loaded, by registration key (one library may stand under its
// basename and under "python"). Entries are only added; destroying the collection lets every
// plug-in finalise.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "plugins/vexlan_plugin.h"

namespace tir::plugins {

class PluginCollection : public std::map<std::string, std::shared_ptr<vexlan::plugins::API>> {
 public:
  PluginCollection() = default;
  PluginCollection(const PluginCollection&) = delete;
  PluginCollection& operator=(const PluginCollection&) = delete;
  // Calls finalize on every entry in key order and drops it. Errors that a plug-in reports
  // there are logged, never thrown.
  ~PluginCollection();
};

}  // namespace tir::plugins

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

  // The entry registered under `name`, else the entry an alias of that name points to; null
  // when there is neither.
  const std::shared_ptr<vexlan::plugins::API>* lookup(const std::string& name) const;

  // Requested names served by a library registered under another key (its basename): "geo"
  // served by geo_plugin.so, "python" by _vexlan.so. They are no entries of their own, so the
  // walks over the collection and its destruction reach such a library once.
  std::map<std::string, std::string> aliases;
  // The library file each entry was loaded from: a name may only become an alias of the entry
  // that its own file was loaded under (geo.so and geo.x.so share the basename "geo").
  std::map<std::string, std::string> files;
};

}  // namespace tir::plugins

// A plug-in built outside the source tree against an installed copy of the engine: it sees
// only the installed plug-in header. Installed as _vexlan.so, it serves the name "python", so
// the engine's plug-in warm-up loads and calls it. Each step it sees is printed, and one
// document accessor is called to show that the host library provides it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "plugins/vexlan_plugin.h"

// Not in an unnamed namespace: the exported object needs a type with linkage.
class BridgePlugin : public vexlan::plugins::API {
 public:
  bool initialize(const char*, tir_exception*) override {
    std::printf("plug-in initialised; accessor answers %d\n",
                static_cast<int>(vexlan_plugin_get_type(nullptr)));
    return true;
  }
  char* open_document(const char*, const char*, const std::vector<vexlan::plugins::DataObject>&,
                      tir_exception*) noexcept override {
    return nullptr;
  }
  char* close_document(const char*, const char*, const std::vector<vexlan::plugins::DataObject>&,
                       tir_exception*) noexcept override {
    return nullptr;
  }
  char* call(const char* module, const char* function,
             const std::vector<vexlan::plugins::DataObject>&, tir_exception*) noexcept override {
    std::printf("plug-in called: %s %s\n", module, function);
    return nullptr;
  }
  char* trigger(const char*, const char*, const std::vector<vexlan::plugins::DataObject>&,
                tir_exception*) noexcept override {
    return nullptr;
  }
  void release_document(tir_exception*) override {}
  void free_string(char* text) override { delete[] text; }
  void finalize(tir_exception*) override { std::printf("plug-in finalised\n"); }
  void set_context(const vexlan::plugins::PluginContext*) override {}
  void set_document_property(const char*, const char*, tir_exception*) override {}
};

VEXLAN_PLUGIN_EXPORT BridgePlugin plugin;
VEXLAN_PLUGIN_ABI;

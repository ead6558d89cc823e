// A plug-in library for the date rule functions, loaded by the engine like any outside plug-in
// under the name "python", the bridge that the analyzer's default date functions name (module
// "vexlan.plugin"). It answers from the properties the engine handed it:
//   open_doc           logs only;
//   set_document_date  answers the "document_date" property, else "initial_date", else "";
//   resolve_date       adds date=<that answer> to the calling function concept.
// Every call and every property handed over is logged ("open", "property <key>=<value>",
// "set_document_date", "resolve_date", each followed by ';'); call(_, "events") answers the log,
// then empties it and forgets the properties, so that a test starts each document afresh.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/vexlan_plugin.h"

namespace {

std::mutex state_mutex;
std::string events;
std::map<std::string, std::string> properties;

// Handed over right before each trigger, on the calling thread.
thread_local vexlan::plugins::PluginContext current{};

char* copy(const std::string& text) {
  char* result = new char[text.size() + 1];
  std::memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

// Called with the state locked.
std::string document_date() {
  for (const char* key : {"document_date", "initial_date"}) {
    const auto found = properties.find(key);
    if (found != properties.end()) return found->second;
  }
  return std::string();
}

}  // namespace

class DatePlugin : public vexlan::plugins::API {
 public:
  bool initialize(const char*, tir_exception*) override { return true; }
  char* open_document(const char*, const char*, const std::vector<vexlan::plugins::DataObject>&,
                      tir_exception*) noexcept override {
    return copy("true");
  }
  char* close_document(const char*, const char*, const std::vector<vexlan::plugins::DataObject>&,
                       tir_exception*) noexcept override {
    return nullptr;
  }
  char* call(const char*, const char* function, const std::vector<vexlan::plugins::DataObject>&,
             tir_exception*) noexcept override {
    if (std::strcmp(function, "events") != 0) return nullptr;
    const std::lock_guard<std::mutex> lock(state_mutex);
    std::string log;
    log.swap(events);
    properties.clear();
    return copy(log);
  }
  char* trigger(const char* module, const char* function,
                const std::vector<vexlan::plugins::DataObject>&, tir_exception*) noexcept override {
    if (std::strcmp(module, "vexlan.plugin") != 0) return nullptr;
    const std::lock_guard<std::mutex> lock(state_mutex);
    if (std::strcmp(function, "open_doc") == 0) {
      events += "open;";
      return nullptr;
    }
    if (std::strcmp(function, "set_document_date") == 0) {
      events += "set_document_date;";
      return copy(document_date());
    }
    if (std::strcmp(function, "resolve_date") == 0) {
      events += "resolve_date;";
      vexlan_plugin_concept_add_attribute(current.function, "date", document_date().c_str());
      return nullptr;
    }
    return nullptr;
  }
  void release_document(tir_exception*) override {}
  void free_string(char* text) override { delete[] text; }
  void finalize(tir_exception*) override {}
  void set_context(const vexlan::plugins::PluginContext* context) override { current = *context; }
  void set_document_property(const char* key, const char* value, tir_exception*) override {
    const std::lock_guard<std::mutex> lock(state_mutex);
    properties[key] = value;
    events += std::string("property ") + key + "=" + value + ";";
  }
};

__attribute__((visibility("default"))) DatePlugin plugin;
VEXLAN_PLUGIN_ABI;

// A plug-in library for the loading tests. Its initialize answers by the engine options: a
// member "sample_plugin" of "refuse" declines, "fail" reports an error; anything else accepts.
// The counts of its operations are read through call(_, "counts") or the C function
// sample_plugin_counts.
#include <cstring>
#include <string>
#include <vector>

#include "plugins/vexlan_plugin.h"

namespace {

int initialized = 0;
int released = 0;
int finalized = 0;
std::string last_options;
std::string counts_text;

const std::string& counts() {
  counts_text = "initialize=" + std::to_string(initialized) +
                " release=" + std::to_string(released) + " finalize=" + std::to_string(finalized);
  return counts_text;
}

char* copy(const std::string& text) {
  char* result = new char[text.size() + 1];
  std::memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

}  // namespace

class SamplePlugin : public vexlan::plugins::API {
 public:
  bool initialize(const char* options, tir_exception* error) override {
    ++initialized;
    last_options = options;
    if (last_options.find("\"sample_plugin\":\"refuse\"") != std::string::npos) return false;
    if (last_options.find("\"sample_plugin\":\"fail\"") != std::string::npos) {
      error->type = 1;
      std::strcpy(error->message, "sample plugin cannot start");
      return false;
    }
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
  char* call(const char*, const char* function, const std::vector<vexlan::plugins::DataObject>&,
             tir_exception*) noexcept override {
    if (std::strcmp(function, "options") == 0) return copy(last_options);
    return copy(counts());
  }
  char* trigger(const char*, const char*, const std::vector<vexlan::plugins::DataObject>&,
                tir_exception*) noexcept override {
    return nullptr;
  }
  void release_document(tir_exception*) override { ++released; }
  void free_string(char* text) override { delete[] text; }
  void finalize(tir_exception*) override { ++finalized; }
  void set_context(const vexlan::plugins::PluginContext*) override {}
  void set_document_property(const char*, const char*, tir_exception*) override {}
};

__attribute__((visibility("default"))) SamplePlugin plugin;

extern "C" __attribute__((visibility("default"))) const char* sample_plugin_counts() {
  return counts().c_str();
}

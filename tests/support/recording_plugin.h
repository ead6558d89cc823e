// An in-process plug-in that records every operation the engine calls on it, answers `call`
// with a canned text and reports canned errors. Register it in a collection through share(),
// which never deletes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/vexlan_plugin.h"

namespace tir::testing {

class RecordingPlugin : public vexlan::plugins::API {
 public:
  bool initialize(const char* options, tir_exception* error) override;
  char* open_document(const char* module, const char* function,
                      const std::vector<vexlan::plugins::DataObject>& arguments,
                      tir_exception* error) noexcept override;
  char* close_document(const char* module, const char* function,
                       const std::vector<vexlan::plugins::DataObject>& arguments,
                       tir_exception* error) noexcept override;
  // Records "call module::function"; answers `answer` (null with `null_answer`) and reports
  // `error_type` with `error_message` when the type is not 0.
  char* call(const char* module, const char* function,
             const std::vector<vexlan::plugins::DataObject>& arguments,
             tir_exception* error) noexcept override;
  char* trigger(const char* module, const char* function,
                const std::vector<vexlan::plugins::DataObject>& arguments,
                tir_exception* error) noexcept override;
  // Records "release_document" and reports `release_error_type` when it is not 0.
  void release_document(tir_exception* error) override;
  void free_string(char* text) override;
  void finalize(tir_exception* error) override;
  void set_context(const vexlan::plugins::PluginContext* context) override;
  void set_document_property(const char* key, const char* value, tir_exception* error) override;

  // A shared pointer that does not own the plug-in.
  std::shared_ptr<vexlan::plugins::API> share();

  std::string answer;
  bool null_answer = false;
  int error_type = 0;
  std::string error_message;
  int release_error_type = 0;
  std::string release_error_message;

  std::vector<std::string> calls;  // one entry per operation, in order
  std::vector<std::vector<std::string>> call_arguments;
  int freed = 0;
};

}  // namespace tir::testing

// Documents for tests: a fake engine (language modules by name, a plug-in collection), fake
// plug-ins that record their calls and answer with canned texts or errors, and a factory that
// builds blackboards through an analyzer handle the way the C interface does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "document/engine_interface.h"
#include "language/language_module.h"
#include "plugins/plugin_collection.h"
#include "plugins/vexlan_plugin.h"

namespace tir::testing {

class FakePlugin : public vexlan::plugins::API {
 public:
  // Tests own their plug-ins through shared pointers, sometimes as subclasses.
  virtual ~FakePlugin() = default;
  bool initialize(const char* options, tir_exception* error) override;
  char* open_document(const char* module, const char* function,
                      const std::vector<vexlan::plugins::DataObject>& arguments,
                      tir_exception* error) noexcept override;
  char* close_document(const char* module, const char* function,
                       const std::vector<vexlan::plugins::DataObject>& arguments,
                       tir_exception* error) noexcept override;
  char* call(const char* module, const char* function,
             const std::vector<vexlan::plugins::DataObject>& arguments,
             tir_exception* error) noexcept override;
  // Records "module::function" and the text arguments, answers `answer` (null with
  // `null_answer`) and reports `trigger_error` when its type is not 0.
  char* trigger(const char* module, const char* function,
                const std::vector<vexlan::plugins::DataObject>& arguments,
                tir_exception* error) noexcept override;
  void release_document(tir_exception* error) override;
  void free_string(char* text) override;
  void finalize(tir_exception* error) override;
  void set_context(const vexlan::plugins::PluginContext* context) override;
  void set_document_property(const char* key, const char* value, tir_exception* error) override;

  std::string answer;
  bool null_answer = false;
  int trigger_error = 0;
  std::string trigger_error_message;
  int release_error = 0;
  std::string release_error_message;

  std::vector<std::string> triggers;  // "module::function" per call
  std::vector<std::vector<std::string>> arguments;
  std::vector<vexlan::plugins::PluginContext> contexts;
  int releases = 0;
  int freed = 0;
};

class FakeEngine : public EngineInterface {
 public:
  FakeEngine();

  // The module registered under the options' "language"; tir::Exception when there is none.
  std::shared_ptr<LanguageModule> get_language_module(
      const std::shared_ptr<IOptions>& options) const override;
  plugins::PluginCollection* get_plugins() const override { return plugins.get(); }
  std::shared_ptr<plugins::PluginCollection> get_plugins_ptr() const override { return plugins; }
  const std::shared_ptr<vexlan::plugins::API>& get_plugin(const std::string& name) const override;

  std::map<std::string, std::shared_ptr<LanguageModule>> modules;
  std::shared_ptr<plugins::PluginCollection> plugins;
  mutable int language_requests = 0;
};

// A module whose tokenizer is ICU's word iterator for "en", without lookups.
std::shared_ptr<LanguageModule> make_language_module(const std::string& name);

class BlackboardFactory {
 public:
  // The analyzer is made from `analyzer_options` (JSON text) over a new fake engine, with
  // `module` as its language module.
  explicit BlackboardFactory(const std::string& analyzer_options = "{}",
                             std::shared_ptr<LanguageModule> module = nullptr);

  // A document built from `document_options` (JSON text), not yet bound to the analyzer.
  std::shared_ptr<Blackboard> make(const std::string& document_options = "{}") const;
  // The same, bound to the analyzer (its engine and language module).
  std::shared_ptr<Blackboard> make_bound(const std::string& document_options = "{}") const;

  std::shared_ptr<FakeEngine> engine;
  std::unique_ptr<api::Analyzer> handle;
};

}  // namespace tir::testing

#include "tests/support/blackboard_factory.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/exception.h"

namespace tir::testing {

namespace {

// The buffer comes from new[], with one byte more for the terminating zero, because free_string
// releases it with delete[].
char* copy_text(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void report(tir_exception* error, int type, const std::string& message) {
  if (type == 0 || error == nullptr) return;
  error->type = type;
  // strncpy writes no terminator when the message fills the space it is given, so the last byte is
  // set separately and a long message is cut.
  std::strncpy(error->message, message.c_str(), sizeof(error->message) - 1);
  error->message[sizeof(error->message) - 1] = '\0';
}

}  // namespace

bool FakePlugin::initialize(const char*, tir_exception*) { return true; }

char* FakePlugin::open_document(const char*, const char*,
                                const std::vector<vexlan::plugins::DataObject>&,
                                tir_exception*) noexcept {
  return nullptr;
}

char* FakePlugin::close_document(const char*, const char*,
                                 const std::vector<vexlan::plugins::DataObject>&,
                                 tir_exception*) noexcept {
  return nullptr;
}

char* FakePlugin::call(const char*, const char*, const std::vector<vexlan::plugins::DataObject>&,
                       tir_exception*) noexcept {
  return nullptr;
}

char* FakePlugin::trigger(const char* module, const char* function,
                          const std::vector<vexlan::plugins::DataObject>& args,
                          tir_exception* error) noexcept {
  triggers.push_back(std::string(module) + "::" + function);
  std::vector<std::string> texts;
  for (const auto& argument : args) texts.emplace_back(argument.value);
  // Pushed once per call like `triggers`, so the same index in both vectors belongs to the same
  // call.
  arguments.push_back(std::move(texts));
  // Error and answer are independent: with trigger_error set, the caller still gets a text unless
  // null_answer is set too.
  report(error, trigger_error, trigger_error_message);
  return null_answer ? nullptr : copy_text(answer);
}

void FakePlugin::release_document(tir_exception* error) {
  ++releases;
  report(error, release_error, release_error_message);
}

void FakePlugin::free_string(char* text) {
  // Counts calls, so a null text, which delete[] accepts, raises the counter as well.
  ++freed;
  delete[] text;
}

void FakePlugin::finalize(tir_exception*) {}

void FakePlugin::set_context(const vexlan::plugins::PluginContext* context) {
  contexts.push_back(*context);
}

void FakePlugin::set_document_property(const char*, const char*, tir_exception*) {}

FakeEngine::FakeEngine() : plugins(std::make_shared<plugins::PluginCollection>()) {}

std::shared_ptr<LanguageModule> FakeEngine::get_language_module(
    const std::shared_ptr<IOptions>& options) const {
  // Counted before the lookup, so a request that ends in the exception counts too.
  ++language_requests;
  const std::string language = options->get("language");
  const auto found = modules.find(language);
  if (found == modules.end()) {
    throw Exception("Language not supported [" + language + "]");
  }
  return found->second;
}

const std::shared_ptr<vexlan::plugins::API>& FakeEngine::get_plugin(const std::string& name) const {
  // The result is a reference, so the empty pointer returned for an unknown name must outlive the
  // call.
  static const std::shared_ptr<vexlan::plugins::API> none;
  const auto found = plugins->find(name);
  return found == plugins->end() ? none : found->second;
}

std::shared_ptr<LanguageModule> make_language_module(const std::string& name) {
  auto module = std::make_shared<LanguageModule>();
  module->name = name;
  module->key = name;
  module->data = std::make_shared<LanguageModuleData>();
  module->data->config =
      std::make_shared<nlohmann::json>(nlohmann::json{{"tokenizer_locale", "en"}});
  return module;
}

// `engine` is declared before `handle` in the class and is therefore initialized first; the
// handle's initializer reads it.
BlackboardFactory::BlackboardFactory(const std::string& analyzer_options,
                                     std::shared_ptr<LanguageModule> module)
    : engine(std::make_shared<FakeEngine>()),
      handle(std::make_unique<api::Analyzer>(engine, std::move(module),
                                             convert_string_to_api_options(analyzer_options))) {}

std::shared_ptr<Blackboard> BlackboardFactory::make(const std::string& document_options) const {
  return std::make_shared<Blackboard>(handle->analyzer,
                                      convert_string_to_api_options(document_options));
}

std::shared_ptr<Blackboard> BlackboardFactory::make_bound(
    const std::string& document_options) const {
  auto blackboard = make(document_options);
  blackboard->set_analyzer(handle->analyzer);
  return blackboard;
}

}  // namespace tir::testing

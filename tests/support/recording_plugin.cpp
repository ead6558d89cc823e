/*
 * Each operation appends its name to one shared list, so a test can check the order of calls. Only
 * two operations can report a scripted error, and only the general call hands out text, which the
 * engine gives back through free_string.
 */
#include "tests/support/recording_plugin.h"

#include <cstring>

namespace tir::testing {

namespace {

void report(tir_exception* error, int type, const std::string& message) {
  // Type 0 means no error is scripted; the caller's struct is then left untouched.
  if (type == 0 || error == nullptr) return;
  error->type = type;
  // A message longer than the buffer is cut to its size less one.
  std::strncpy(error->message, message.c_str(), sizeof(error->message) - 1);
}

// Allocates with new[], which the delete[] in free_string must match.
char* copy_text(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

bool RecordingPlugin::initialize(const char*, tir_exception*) {
  calls.emplace_back("initialize");
  return true;
}

char* RecordingPlugin::open_document(const char*, const char*,
                                     const std::vector<vexlan::plugins::DataObject>&,
                                     tir_exception*) noexcept {
  calls.emplace_back("open_document");
  return nullptr;
}

char* RecordingPlugin::close_document(const char*, const char*,
                                      const std::vector<vexlan::plugins::DataObject>&,
                                      tir_exception*) noexcept {
  calls.emplace_back("close_document");
  return nullptr;
}

char* RecordingPlugin::call(const char* module, const char* function,
                            const std::vector<vexlan::plugins::DataObject>& arguments,
                            tir_exception* error) noexcept {
  calls.push_back(std::string("call ") + module + "::" + function);
  std::vector<std::string> texts;
  for (const auto& argument : arguments) texts.emplace_back(argument.value);
  // Grows only here, so its index counts the "call" entries, not all entries of the call list.
  call_arguments.push_back(std::move(texts));
  report(error, error_type, error_message);
  // An empty answer still yields an allocated empty string; null_answer is the way to return no
  // string at all.
  return null_answer ? nullptr : copy_text(answer);
}

char* RecordingPlugin::trigger(const char*, const char*,
                               const std::vector<vexlan::plugins::DataObject>&,
                               tir_exception*) noexcept {
  calls.emplace_back("trigger");
  return nullptr;
}

void RecordingPlugin::release_document(tir_exception* error) {
  calls.emplace_back("release_document");
  report(error, release_error_type, release_error_message);
}

void RecordingPlugin::free_string(char* text) {
  // Counts every request, a null text included, so it can be compared with the number of strings
  // handed out.
  ++freed;
  delete[] text;
}

void RecordingPlugin::finalize(tir_exception*) { calls.emplace_back("finalize"); }

void RecordingPlugin::set_context(const vexlan::plugins::PluginContext*) {
  calls.emplace_back("set_context");
}

void RecordingPlugin::set_document_property(const char*, const char*, tir_exception*) {
  calls.emplace_back("set_document_property");
}

std::shared_ptr<vexlan::plugins::API> RecordingPlugin::share() {
  // The deleter does nothing, so the plug-in must outlive every pointer made here.
  return std::shared_ptr<vexlan::plugins::API>(this, [](vexlan::plugins::API*) {});
}

}  // namespace tir::testing

// A plug-in library for the tests, loaded by the engine like any outside plug-in and working on
// documents only through the exported vexlan_plugin_* accessors.
//
// Its initialize answers by the engine options: a member "sample_plugin" of "refuse" declines,
// "fail" reports an error, "throw" throws an exception type of this library's own (derived
// from std::exception), "throw_other" one that is not a std::exception; anything else
// accepts. With "finalize_throws" and "finalize_throws_std" its finalize throws those two. The
// counts of its operations are read through call(_, "counts") or the C function
// sample_plugin_counts, the document hooks it saw through call(_, "hooks").
//
// Rule functions (trigger, module "doc"):
//   mark    adds a concept "Plugged" over the calling concept's range with the attributes
//           text (the range's literals), stems, first_pos (the first token's first part of
//           speech), tokens (the number of tokens in the match's sentence) and language (the
//           document's), and the attribute plugged=yes to the match's capture group, if any;
//   remove  flags the match's capture group deleted.
// Document hooks: the opening hook answers "false" for the document id "skip"; both append
// "<hook> <id> <language>" to the hooks log.
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/vexlan_plugin.h"

namespace {

int initialized = 0;
int released = 0;
int finalized = 0;
std::string last_options;
std::string counts_text;
std::mutex hooks_mutex;
std::string hooks_log;

// The engine hands the record over right before each rule-time call and hook, on the calling
// thread; several documents may be worked on at once on other threads.
thread_local vexlan::plugins::PluginContext current{};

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

void fail(tir_exception* error, const char* message) {
  error->type = 1;
  std::strncpy(error->message, message, sizeof(error->message) - 1);
  error->message[sizeof(error->message) - 1] = '\0';
}

bool asked(const char* behaviour) {
  return last_options.find(std::string("\"sample_plugin\":\"") + behaviour + "\"") !=
         std::string::npos;
}

// Their type information lives in this library only.
class SampleError : public std::exception {
 public:
  const char* what() const noexcept override { return "sample plugin threw"; }
};
struct SampleRefusal {
  int code;
};

const char* document_id(const std::vector<vexlan::plugins::DataObject>& arguments) {
  return !arguments.empty() && arguments[0].type == 1 ? arguments[0].value : "";
}

void log_hook(const char* hook, const std::vector<vexlan::plugins::DataObject>& arguments) {
  const std::lock_guard<std::mutex> lock(hooks_mutex);
  hooks_log += std::string(hook) + " " + document_id(arguments) + " " +
               vexlan_plugin_property(&current, "language") + ";";
}

char* mark(tir_exception* error) {
  const void* function = current.function;
  if (function == nullptr) {
    fail(error, "mark needs the calling concept");
    return nullptr;
  }
  const void* end = vexlan_plugin_concept_get_end(function);
  const std::string text = vexlan_plugin_range_literal(function, end, " ");
  const std::string stems = vexlan_plugin_range_stem(function, end, " ");
  std::string first_pos;
  for (const void* at = function; at != nullptr && at != end; at = vexlan_plugin_get_next(at)) {
    if (vexlan_plugin_get_type(at) == 3) {
      first_pos = vexlan_plugin_token_pos(at, 0);
      break;
    }
  }
  int tokens = 0;
  for (const void* at = vexlan_plugin_sentence_begin(current.sentence); at != nullptr;
       at = vexlan_plugin_get_next(at)) {
    if (vexlan_plugin_get_type(at) == 3) ++tokens;
  }

  void* added = vexlan_plugin_update_concept_in_collection(&current, function, end, "Plugged");
  if (added == nullptr) {
    fail(error, "the document refused the concept");
    return nullptr;
  }
  vexlan_plugin_concept_add_attribute(added, "text", text.c_str());
  vexlan_plugin_concept_add_attribute(added, "stems", stems.c_str());
  vexlan_plugin_concept_add_attribute(added, "first_pos", first_pos.c_str());
  vexlan_plugin_concept_add_attribute(added, "tokens", std::to_string(tokens).c_str());
  vexlan_plugin_concept_add_attribute(added, "language",
                                      vexlan_plugin_property(&current, "language"));
  if (current.capture != nullptr) {
    vexlan_plugin_concept_add_attribute(current.capture, "plugged", "yes");
  }
  return copy("marked");
}

}  // namespace

class SamplePlugin : public vexlan::plugins::API {
 public:
  bool initialize(const char* options, tir_exception* error) override {
    ++initialized;
    last_options = options;
    if (asked("refuse")) return false;
    if (asked("fail")) {
      fail(error, "sample plugin cannot start");
      return false;
    }
    if (asked("throw")) throw SampleError();
    if (asked("throw_other")) throw SampleRefusal{1};
    return true;
  }
  char* open_document(const char*, const char*,
                      const std::vector<vexlan::plugins::DataObject>& arguments,
                      tir_exception*) noexcept override {
    log_hook("open", arguments);
    return copy(std::strcmp(document_id(arguments), "skip") == 0 ? "false" : "true");
  }
  char* close_document(const char*, const char*,
                       const std::vector<vexlan::plugins::DataObject>& arguments,
                       tir_exception*) noexcept override {
    log_hook("close", arguments);
    return nullptr;
  }
  char* call(const char*, const char* function, const std::vector<vexlan::plugins::DataObject>&,
             tir_exception*) noexcept override {
    if (std::strcmp(function, "options") == 0) return copy(last_options);
    if (std::strcmp(function, "hooks") == 0) {
      const std::lock_guard<std::mutex> lock(hooks_mutex);
      return copy(hooks_log);
    }
    return copy(counts());
  }
  char* trigger(const char* module, const char* function,
                const std::vector<vexlan::plugins::DataObject>&,
                tir_exception* error) noexcept override {
    if (std::strcmp(module, "doc") != 0) return nullptr;
    if (std::strcmp(function, "mark") == 0) return mark(error);
    if (std::strcmp(function, "remove") == 0) {
      vexlan_plugin_concept_remove(current.capture);
      return nullptr;
    }
    return nullptr;
  }
  void release_document(tir_exception*) override { ++released; }
  void free_string(char* text) override { delete[] text; }
  void finalize(tir_exception*) override {
    ++finalized;
    if (asked("finalize_throws")) throw SampleRefusal{2};
    if (asked("finalize_throws_std")) throw SampleError();
  }
  void set_context(const vexlan::plugins::PluginContext* context) override { current = *context; }
  void set_document_property(const char*, const char*, tir_exception*) override {}
};

__attribute__((visibility("default"))) SamplePlugin plugin;

// The loading tests also build this library stating no interface version, and stating the next
// one, to see both refused.
#if defined(SAMPLE_PLUGIN_STATES_NO_ABI)
#elif defined(SAMPLE_PLUGIN_STATES_ABI)
extern "C" VEXLAN_PLUGIN_EXPORT const std::uint32_t vexlan_plugin_abi_version =
    SAMPLE_PLUGIN_STATES_ABI;
#else
VEXLAN_PLUGIN_ABI;
#endif

extern "C" __attribute__((visibility("default"))) const char* sample_plugin_counts() {
  return counts().c_str();
}

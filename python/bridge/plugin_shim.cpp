// The file that both the engine and Python load under the name _vexlan_plugin: a plug-in library
// (it exports "plugin") and an extension module (it exports PyInit__vexlan_plugin). It holds no
// Python code and refers to no Python symbol; it only forwards to the bridge proper,
// _vexlan_bridge.so beside it, after making sure a Python runtime is in the process.
//
// Why a forwarder instead of linking libpython into the bridge: the bridge needs the Python
// C API's data symbols (the type objects, None, the exception classes), which the loader must
// bind as soon as the library is mapped. Two hosts load it:
//  - A Python program. Debian's python3.11 is linked statically and exports the API itself. A
//    bridge with libpython3.11.so in its DT_NEEDED would map a second, never initialised copy
//    of the interpreter into that process; its symbols lose the lookup to the program's (the
//    program comes first in the global scope), so it is dead weight at best, and a crash as soon
//    as anything binds to it (a symbol the program does not export, a library loaded with
//    RTLD_DEEPBIND). An interpreter of another version would be silently bound to the 3.11
//    declarations.
//  - A C program, with no Python at all. There the runtime has to be loaded, and with
//    RTLD_GLOBAL: the modules the interpreter later imports (lib-dynload, dateutil's helpers)
//    take the API from the global scope, not from the bridge's own dependencies.
// So this library loads libpython only when the process has none, refuses an interpreter of
// another version with a message instead of binding to it, and only then maps the bridge, whose
// API references then bind to whichever runtime the process has.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/vexlan_plugin.h"

namespace {

using vexlan::plugins::API;
using vexlan::plugins::DataObject;
using vexlan::plugins::PluginContext;

std::mutex load_mutex;
// Set once, under the mutex; read without it by the operations that run on every call.
std::atomic<API*> bridge{nullptr};
void* bridge_handle = nullptr;

// The folder of this library, where the bridge proper lies.
std::string own_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) {
    return ".";
  }
  std::string path = info.dli_fname;
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Whether the version text of the running interpreter ("3.11.2 (main, ...") is the one the bridge
// was built against: the same major and minor number.
bool same_python_version(const char* running) {
  const std::size_t length = std::strlen(VEXLAN_PYTHON_VERSION);
  return running != nullptr && std::strncmp(running, VEXLAN_PYTHON_VERSION, length) == 0 &&
         (running[length] < '0' || running[length] > '9');
}

// The bridge, loaded on first use; null with `why` set when it cannot be.
API* load_bridge(std::string& why) {
  if (API* loaded = bridge.load(std::memory_order_acquire)) return loaded;
  const std::lock_guard<std::mutex> lock(load_mutex);
  if (API* loaded = bridge.load(std::memory_order_acquire)) return loaded;
  using VersionFunction = const char* (*)();
  auto version = reinterpret_cast<VersionFunction>(dlsym(RTLD_DEFAULT, "Py_GetVersion"));
  if (version == nullptr) {
    if (dlopen(VEXLAN_LIBPYTHON, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      const char* message = dlerror();
      why = std::string("cannot load the Python runtime " VEXLAN_LIBPYTHON ": ") +
            (message != nullptr ? message : "unknown error");
      return nullptr;
    }
  } else if (!same_python_version(version())) {
    why = std::string("the bridge was built for Python " VEXLAN_PYTHON_VERSION
                      ", the process runs Python ") +
          version();
    return nullptr;
  }
  const std::string file = own_folder() + "/" VEXLAN_BRIDGE_FILE;
  // Local: the bridge defines PyInit__vexlan_plugin as this library does, and the global scope
  // already holds this library's.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* message = dlerror();
    why = "cannot load " + file + ": " + (message != nullptr ? message : "unknown error");
    return nullptr;
  }
  using BridgeFunction = API* (*)();
  auto get = reinterpret_cast<BridgeFunction>(dlsym(handle, "vexlan_python_bridge"));
  if (get == nullptr || get() == nullptr) {
    why = file + " is no Python bridge";
    dlclose(handle);
    return nullptr;
  }
  API* loaded = get();
  bridge_handle = handle;
  bridge.store(loaded, std::memory_order_release);
  return loaded;
}

void report(tir_exception* error, const std::string& message) {
  if (error == nullptr) return;
  error->type = 1;
  std::snprintf(error->message, sizeof(error->message), "%s", message.c_str());
}

using CallOperation = char* (API::*)(const char*, const char*, const std::vector<DataObject>&,
                                     tir_exception*) noexcept;

char* forward_call(CallOperation operation, const char* module, const char* function,
                   const std::vector<DataObject>& arguments, tir_exception* error) noexcept {
  try {
    std::string why;
    API* target = load_bridge(why);
    if (target == nullptr) {
      report(error, why);
      return nullptr;
    }
    return (target->*operation)(module, function, arguments, error);
  } catch (...) {
    report(error, "the Python bridge could not be reached");
    return nullptr;
  }
}

}  // namespace

// Outside the unnamed namespace: the exported object needs a type with external linkage.
class PythonPluginForwarder final : public API {
 public:
  bool initialize(const char* options, tir_exception* error) override {
    std::string why;
    API* target = load_bridge(why);
    if (target == nullptr) {
      report(error, why);
      return false;
    }
    return target->initialize(options, error);
  }
  char* open_document(const char* module, const char* function,
                      const std::vector<DataObject>& arguments,
                      tir_exception* error) noexcept override {
    return forward_call(&API::open_document, module, function, arguments, error);
  }
  char* close_document(const char* module, const char* function,
                       const std::vector<DataObject>& arguments,
                       tir_exception* error) noexcept override {
    return forward_call(&API::close_document, module, function, arguments, error);
  }
  char* call(const char* module, const char* function, const std::vector<DataObject>& arguments,
             tir_exception* error) noexcept override {
    return forward_call(&API::call, module, function, arguments, error);
  }
  char* trigger(const char* module, const char* function, const std::vector<DataObject>& arguments,
                tir_exception* error) noexcept override {
    return forward_call(&API::trigger, module, function, arguments, error);
  }
  // The operations below come only after a successful initialize, so the bridge is there.
  void release_document(tir_exception* error) override {
    if (API* target = loaded()) target->release_document(error);
  }
  void free_string(char* text) override {
    if (API* target = loaded()) target->free_string(text);
  }
  void finalize(tir_exception* error) override {
    if (API* target = loaded()) target->finalize(error);
  }
  void set_context(const PluginContext* context) override {
    if (API* target = loaded()) target->set_context(context);
  }
  void set_document_property(const char* key, const char* value, tir_exception* error) override {
    if (API* target = loaded()) target->set_document_property(key, value, error);
  }

 private:
  static API* loaded() { return bridge.load(std::memory_order_acquire); }
};

VEXLAN_PLUGIN_EXPORT PythonPluginForwarder plugin;
VEXLAN_PLUGIN_ABI;

// Python imports this library by its file name; the module itself is the bridge's. Python is
// running here, so its error functions can be looked up in the process.
extern "C" VEXLAN_PLUGIN_EXPORT void* PyInit__vexlan_plugin() {
  std::string why;
  void* module_function = nullptr;
  if (load_bridge(why) != nullptr) {
    const std::lock_guard<std::mutex> lock(load_mutex);
    module_function = dlsym(bridge_handle, "vexlan_python_bridge_module");
    if (module_function == nullptr) why = "the Python bridge has no module";
  }
  using ModuleFunction = void* (*)();
  if (module_function != nullptr) return reinterpret_cast<ModuleFunction>(module_function)();
  using SetString = void (*)(void*, const char*);
  auto set_string = reinterpret_cast<SetString>(dlsym(RTLD_DEFAULT, "PyErr_SetString"));
  auto* import_error = static_cast<void**>(dlsym(RTLD_DEFAULT, "PyExc_ImportError"));
  if (set_string != nullptr && import_error != nullptr) set_string(*import_error, why.c_str());
  return nullptr;
}

// Plug-in names as callers hand them over: the first piece of a call's uri, which comes from
// rules, from document options (the opening and closing hooks) and from analyzer options (the
// resolver and instance-store uris). The input is one uri or name; when it is a JSON object,
// the values of those options are tried as well. No name may make the engine look for, or load,
// a file outside its plug-in folder: every file the engine names in its trace is checked, and
// the process aborts on one that lies elsewhere.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "foundation/string_utils.h"
#include "plugins/document_hooks.h"
#include "plugins/plugin_calls.h"
#include "plugins/plugin_collection.h"
#include "plugins/plugin_loader.h"

namespace {

namespace fs = std::filesystem;

// An engine root with a plug-in folder "lib" that holds a file named like a library but not
// one (a valid name then reaches the loader, which refuses it), and more such files around and
// below the folder that no name may reach.
class PluginRoot {
 public:
  PluginRoot() {
    root_ = fs::temp_directory_path() / ("vexlan-plugin-names-" + std::to_string(::getpid()));
    lib_ = root_ / "lib";
    fs::create_directories(lib_ / "sub");
    fs::create_directories(root_ / "trimel");
    for (const fs::path& file : {lib_ / "geo.so", lib_ / "geo_plugin.so", root_ / "evil.so",
                                 root_ / "evil_plugin.so", lib_ / "sub" / "evil.so"}) {
      std::ofstream(file) << "not a library";
    }
    ::unsetenv("VEXLAN_PLUGIN_DIR");
    tir::wlog::add_logger({tir::wlog::general_channel, tir::wlog::trace,
                           [this](unsigned short, const char* line) { check(line); }});
    engine_.reset(new tir::Engine(tir::convert_string_to_api_options(
        R"({"root_path":")" + root_.string() + R"(","trimel":""})")));
  }
  ~PluginRoot() {
    engine_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  tir::Engine* engine() const { return engine_.get(); }
  const fs::path& lib() const { return lib_; }

  // A file the engine means to look at or load must lie directly in the plug-in folder.
  void check_file(const std::string& file) const {
    if (file.empty()) return;
    if (fs::path(file).parent_path() != lib_) std::abort();
  }

 private:
  void check(const char* line) const {
    const std::string text = line;
    for (const char* prefix :
         {"[PLUGIN]:file: ", "[PLUGIN]:loading: ", "[PLUGIN]:Shared Object File:"}) {
      if (tir::string::starts_with(text, prefix)) check_file(text.substr(std::strlen(prefix)));
    }
  }

  fs::path root_;
  fs::path lib_;
  std::shared_ptr<tir::Engine> engine_;
};

PluginRoot& plugin_root() {
  static PluginRoot instance;
  return instance;
}

void try_name(const std::string& name) {
  PluginRoot& root = plugin_root();
  if (tir::is_valid_plugin_name(name) &&
      (name.front() == '.' || name.find('/') != std::string::npos)) {
    std::abort();
  }
  try {
    root.check_file(tir::generate_plugin_filename(root.lib().string(), name));
  } catch (const std::exception&) {
  }
  try {
    // Nothing in the folder is a library, so nothing can ever be registered.
    if (root.engine()->get_plugin(name)) std::abort();
  } catch (const std::exception&) {
  }
}

void try_uri(const std::string& uri) {
  PluginRoot& root = plugin_root();
  const std::vector<vexlan::plugins::DataObject> arguments{{1, "none"}};
  try {
    tir::plugins::call(root.engine(), uri, arguments);
  } catch (const std::exception&) {
  }
  try {
    tir::plugins::call_function_context(root.engine(), &vexlan::plugins::API::trigger, uri, {});
  } catch (const std::exception&) {
  }
  try {
    tir::plugins::open_document(root.engine(), uri, arguments);
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try_name(text);
  try_uri(text);
  std::shared_ptr<tir::IOptions> options;
  try {
    options = tir::convert_string_to_api_options(text);
  } catch (const std::exception&) {
  }
  if (options != nullptr) {
    for (const char* key :
         {"open_document", "close_document", "resolve_formated_attribute_function",
          "set_document_date_function", "resolve_date_function", "instance_module"}) {
      if (!options->has(key)) continue;
      // A value other than a JSON string is refused with the JSON library's type error.
      std::string value;
      try {
        value = options->get(key);
      } catch (const std::exception&) {
        continue;
      }
      try_uri(value);
    }
  }
  if (!plugin_root().engine()->get_plugins()->empty()) std::abort();
  return 0;
}

// The engine's side of the plug-in host: its plug-in folder, and finding and loading plug-ins.
#define BOOST_DLL_USE_STD_FS
#include <boost/dll/shared_library.hpp>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "engine/engine.h"
#include "foundation/logging.h"
#include "plugins/plugin_calls.h"
#include "plugins/plugin_collection.h"
#include "plugins/plugin_loader.h"

namespace tir {

namespace {

const char* const kTag = "[PLUGIN]:";

template <typename Compose>
void trace(Compose&& compose) {
  wlog::write(wlog::general_channel, wlog::trace, std::forward<Compose>(compose));
}

bool exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

// Handed out when no plug-in can be found; never assigned.
const std::shared_ptr<vexlan::plugins::API>& no_plugin() {
  static const std::shared_ptr<vexlan::plugins::API> empty;
  return empty;
}

}  // namespace

void Engine::check_plugin_folder(const std::string& folder) const {
  if (const char* variable = std::getenv("VEXLAN_PLUGIN_DIR")) plugin_folder = variable;
  if (exists(folder)) {
    plugin_folder = folder;
  } else {
    trace([&](std::ostream& out) {
      out << kTag << "cannot find plugin folder while loading: [" << folder << "]";
    });
  }
}

const std::shared_ptr<vexlan::plugins::API>& Engine::get_plugin(const std::string& name) const {
  std::lock_guard<std::mutex> lock(global_plugin_mutex);
  trace([&](std::ostream& out) { out << kTag << "get_plugin :" << name; });
  const auto loaded = plugins->find(name);
  if (loaded != plugins->end()) {
    trace([&](std::ostream& out) { out << kTag << "found !! plugin :" << name; });
    return loaded->second;
  }
  trace([&](std::ostream& out) { out << kTag << "check_plugin_folder :" << name; });
  check_plugin_folder((std::filesystem::path(root_path) / "lib").string());
  if (const char* variable = std::getenv("VEXLAN_PLUGIN_DIR")) plugin_folder = variable;
  if (!exists(plugin_folder)) {
    trace(
        [&](std::ostream& out) { out << kTag << "cannot find plugin folder: " << plugin_folder; });
    return no_plugin();
  }
  trace([&](std::ostream& out) { out << kTag << "exists :" << plugin_folder; });
  const std::string file = generate_plugin_filename(plugin_folder, name);
  trace([&](std::ostream& out) { out << kTag << "file: " << file; });
  if (!exists(file)) {
    trace([&](std::ostream& out) { out << kTag << "cannot find plugin file: " << file; });
    return no_plugin();
  }
  const std::string file_name = std::filesystem::path(file).filename().string();
  trace([&](std::ostream& out) { out << kTag << "check: " << file_name; });
  trace([&](std::ostream& out) { out << kTag << "loading: " << file; });
  const std::string basename = file_name.substr(0, file_name.find('.'));
  load_plugin(file, basename);
  // A library registers under its basename; a name it does not stand under, or one whose
  // initialize declined, finds nothing.
  const auto registered = plugins->find(name);
  return registered != plugins->end() ? registered->second : no_plugin();
}

void Engine::load_plugin(const std::string& file, const std::string& basename) const {
  std::lock_guard<std::mutex> lock(*get_mutex());
  trace([&](std::ostream& out) {
    out << kTag << "!!! load_plugin basename:" << basename << " name:" << file;
  });
  if (plugins->count(file) != 0) return;
  trace([&](std::ostream& out) { out << kTag << "basename:" << basename; });
  trace([&](std::ostream& out) { out << kTag << "Shared Object File:" << file; });

  const auto library =
      std::make_shared<boost::dll::shared_library>(file, boost::dll::load_mode::rtld_global);
  // The entry shares ownership of the library, which stays mapped while any copy lives.
  const std::shared_ptr<vexlan::plugins::API> plugin(library,
                                                     &library->get<vexlan::plugins::API>("plugin"));
  trace([&](std::ostream& out) { out << kTag << "Done Loading :" << file; });
  trace([&](std::ostream& out) { out << kTag << basename << " correct signature = OK"; });

  tir_exception error{};
  const bool accepted = plugin->initialize(options->str().c_str(), &error);
  plugins::raise_plugin_error(error);
  if (!accepted) return;
  trace([&](std::ostream& out) { out << kTag << basename << " Status = OK"; });
  plugins->emplace(basename, plugin);
  if (basename == "_vexlan_plugin") {
    trace([&](std::ostream& out) { out << kTag << "Alias: python"; });
    plugins->emplace("python", plugin);
  }
}

}  // namespace tir

// The engine's side of the plug-in host: its plug-in folder, and finding and loading plug-ins.
#define BOOST_DLL_USE_STD_FS
#include <boost/dll/shared_library.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "engine/engine.h"
#include "foundation/logging.h"
#include "plugins/plugin_calls.h"
#include "plugins/plugin_collection.h"
#include "plugins/plugin_loader.h"
#include "plugins/vexlan_plugin.h"

namespace tir {

namespace {

const char* const kTag = "[PLUGIN]:";

template <typename Compose>
void trace(Compose&& compose) {
  wlog::write(wlog::general_channel, wlog::trace, std::forward<Compose>(compose));
}

template <typename Compose>
void error(Compose&& compose) {
  wlog::write(wlog::general_channel, wlog::error, std::forward<Compose>(compose));
}

// A plug-in built against another layout of the boundary would be called through a table
// that does not match its own, so a library must state the version it was built for before
// anything of it is called.
void check_plugin_abi(const boost::dll::shared_library& library, const std::string& file) {
  const char* const symbol = "vexlan_plugin_abi_version";
  if (!library.has(symbol)) {
    throw std::system_error(std::make_error_code(std::errc::executable_format_error),
                            "plugin file " + file +
                                " states no plug-in interface version (build it with "
                                "VEXLAN_PLUGIN_ABI from plugins/vexlan_plugin.h)");
  }
  const std::uint32_t version = library.get<const std::uint32_t>(symbol);
  if (version != VEXLAN_PLUGIN_ABI_VERSION) {
    throw std::system_error(std::make_error_code(std::errc::executable_format_error),
                            "plugin file " + file + " was built for plug-in interface version " +
                                std::to_string(version) + ", this engine takes version " +
                                std::to_string(VEXLAN_PLUGIN_ABI_VERSION));
  }
}

// A name as it can stand in a log line: bytes outside printable ASCII as \xNN, and no more
// than the first 128 bytes of a longer one.
std::string printable(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  constexpr std::size_t shown = 128;
  std::string out;
  for (const char c : text.substr(0, shown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    }
  }
  if (text.size() > shown) out += "...";
  return out;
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
  if (const auto* loaded = plugins->lookup(name)) {
    trace([&](std::ostream& out) { out << kTag << "found !! plugin :" << name; });
    return *loaded;
  }
  // The name becomes part of a path below; one that could leave the plug-in folder is not
  // looked for at all.
  if (!is_valid_plugin_name(name)) {
    error([&](std::ostream& out) {
      out << kTag << "invalid plugin name: [" << printable(name) << "]";
    });
    return no_plugin();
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
  if (const auto* registered = plugins->lookup(name)) return *registered;

  // The library registers under its basename. When that differs from the requested name
  // ("python" served by _vexlan.so, "geo" by geo_plugin.so), the name is recorded as an alias,
  // so that the next request finds the library instead of loading and initialising it again.
  const auto loaded = plugins->find(basename);
  if (loaded == plugins->end()) {
    error([&](std::ostream& out) {
      out << kTag << "plugin declined to initialize: " << name << " [" << file << "]";
    });
    return no_plugin();
  }
  const auto source = plugins->files.find(basename);
  if (source == plugins->files.end() || source->second != file) {
    error([&](std::ostream& out) {
      out << kTag << "plugin file " << file << " has the basename of another plugin: " << basename;
    });
    return no_plugin();
  }
  std::lock_guard<std::mutex> engine_lock(*get_mutex());
  plugins->aliases.emplace(name, basename);
  trace([&](std::ostream& out) { out << kTag << "Alias: " << name << " -> " << basename; });
  return loaded->second;
}

void Engine::load_plugin(const std::string& file, const std::string& basename) const {
  std::lock_guard<std::mutex> lock(*get_mutex());
  trace([&](std::ostream& out) {
    out << kTag << "!!! load_plugin basename:" << basename << " name:" << file;
  });
  // Another name may have loaded the same file already; it is not initialised twice.
  if (plugins->count(basename) != 0) return;
  trace([&](std::ostream& out) { out << kTag << "basename:" << basename; });
  trace([&](std::ostream& out) { out << kTag << "Shared Object File:" << file; });
  plugins::retain_accessors();
  check_plugin_library(file);

  const auto library =
      std::make_shared<boost::dll::shared_library>(file, boost::dll::load_mode::rtld_global);
  check_plugin_abi(*library, file);
  // The entry shares ownership of the library, which stays mapped while any copy lives.
  const std::shared_ptr<vexlan::plugins::API> plugin(library,
                                                     &library->get<vexlan::plugins::API>("plugin"));
  trace([&](std::ostream& out) { out << kTag << "Done Loading :" << file; });
  trace([&](std::ostream& out) { out << kTag << basename << " correct signature = OK"; });

  tir_exception error{};
  bool accepted = false;
  plugins::contain_plugin_exceptions(basename, "initialize", [&] {
    accepted = plugin->initialize(options->str().c_str(), &error);
  });
  plugins::raise_plugin_error(error);
  if (!accepted) return;
  trace([&](std::ostream& out) { out << kTag << basename << " Status = OK"; });
  if (plugins->emplace(basename, plugin).second) plugins->files.emplace(basename, file);
  if (basename == "_vexlan_plugin") {
    trace([&](std::ostream& out) { out << kTag << "Alias: python"; });
    plugins->emplace("python", plugin);
  }
}

}  // namespace tir

#include "plugins/plugin_loader.h"

#include <filesystem>

#include "foundation/string_utils.h"

std::mutex global_plugin_mutex;

namespace tir {

std::string generate_plugin_filename(const std::string& folder, const std::string& name) {
  const std::string stem = name == "python" ? "_vexlan" : name;
  const std::filesystem::path candidate = std::filesystem::path(folder) / (stem + ".so");
  std::error_code error;
  if (std::filesystem::exists(candidate, error)) return candidate.string();

  const std::string prefix = stem + "_plugin";
  std::string match;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file(error)) continue;
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".so") continue;
    if (!string::starts_with(path.filename().string(), prefix)) continue;
    match = path.string();
  }
  return match;
}

}  // namespace tir

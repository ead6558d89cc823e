#include "plugins/plugin_loader.h"

#include <filesystem>

#include "foundation/string_utils.h"

std::mutex global_plugin_mutex;

namespace tir {

bool is_valid_plugin_name(const std::string& name) {
  if (name.empty() || name.size() > max_plugin_name_length || name.front() == '.') return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

std::string generate_plugin_filename(const std::string& folder, const std::string& name) {
  if (!is_valid_plugin_name(name)) return std::string();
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

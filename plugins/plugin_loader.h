// Finding plug-in library files, and the process-wide mutex under which plug-ins are looked up
// and loaded. Lock order: this mutex first, then an engine mutex; never ask for a plug-in while
// holding an engine mutex.
#pragma once

#include <mutex>
#include <string>

extern std::mutex global_plugin_mutex;

namespace tir {

// The library file that serves plug-in `name` in `folder`: <stem>.so when it exists (the stem
// of "python" is "_vexlan"), otherwise a regular file directly in the folder named
// <stem>_plugin*.so, the last one the listing yields. Empty when there is none. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::string generate_plugin_filename(const std::string& folder, const std::string& name);

}  // namespace tir

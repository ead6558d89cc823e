// File times as the engine's caches compare them: the last write time in whole seconds since
// 1970, -1 for a file whose status cannot be read. A cached copy is stale only when the file's
// time is strictly greater than the copy's.
#pragma once

#include <cstdint>
#include <string>

namespace tir {

std::int64_t get_file_time(const std::string& path);

}  // namespace tir

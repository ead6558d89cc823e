/*
 * Reads a file's last write time through stat, dropping the fraction of a second.
 */
#include "engine/file_time.h"

#include <sys/stat.h>

namespace tir {

std::int64_t get_file_time(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec);
}

}  // namespace tir

/*
 * Reads a file's identity and modification time with one stat call and compares such stamps;
 * get_file_time is the seconds part alone.
 */
#include "foundation/file_time.h"

#include <sys/stat.h>

#include <tuple>

namespace tir {

std::int64_t get_file_time(const std::string& path) { return get_file_stamp(path).seconds; }

bool FileStamp::operator==(const FileStamp& other) const {
  return std::tie(seconds, nanoseconds, size, device, inode) ==
         std::tie(other.seconds, other.nanoseconds, other.size, other.device, other.inode);
}

// Nanoseconds decide only when the seconds are equal: (10, 5) is newer than (9, 900).
bool FileStamp::newer_than(const FileStamp& other) const {
  return std::tie(seconds, nanoseconds) > std::tie(other.seconds, other.nanoseconds);
}

FileStamp get_file_stamp(const std::string& path) {
  FileStamp stamp;
  struct stat status;
  // A failed stat returns the stamp as constructed, with no exception.
  if (::stat(path.c_str(), &status) != 0) return stamp;
  stamp.seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  stamp.nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  return stamp;
}

}  // namespace tir

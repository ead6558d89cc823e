// File times as the engine's caches compare them. get_file_time is the last write time in whole
// seconds since 1970 (-1 for a file whose status cannot be read), as reports show it. A cached
// copy of a file is compared by its FileStamp: a whole-second time misses a file rewritten
// within the second it was read.
#pragma once

#include <cstdint>
#include <string>

namespace tir {

std::int64_t get_file_time(const std::string& path);

// One version of a file: its last write time to the nanosecond, its size and its identity
// (device and inode), so that a rewrite within the same second and a file renamed over the old
// one both count as a change, whatever time they carry.
struct FileStamp {
  std::int64_t seconds = -1;  // -1: the status could not be read
  std::int64_t nanoseconds = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileStamp& other) const;
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
  // Written later than `other`, to the nanosecond.
  bool newer_than(const FileStamp& other) const;
};

FileStamp get_file_stamp(const std::string& path);

}  // namespace tir

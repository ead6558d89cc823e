// Makes a folder the process's working directory while the guard lives, for code that resolves
// relative paths against it. Process-wide: not for use while other threads run.
#pragma once

#include <filesystem>

namespace tir::testing {

class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& folder)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentDir() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace tir::testing

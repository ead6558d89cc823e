// Shared pieces of the fuzz targets: the input as a file for readers that only take paths, the
// test language's documents, and the seed writers that the targets run when scripts/fuzz.sh asks
// for their generated seeds.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "tests/support/blackboard_factory.h"
#include "tests/support/test_language.h"

namespace tir::fuzz {

// A file that holds one input, in memory-backed /dev/shm when there is one. One file per
// process, rewritten for every input; removed at exit.
class InputFile {
 public:
  explicit InputFile(const std::string& suffix) {
    std::error_code ec;
    std::filesystem::path folder = "/dev/shm";
    if (!std::filesystem::is_directory(folder, ec)) folder = std::filesystem::temp_directory_path();
    path_ = (folder / ("vexlan-fuzz-" + std::to_string(::getpid()) + suffix)).string();
  }
  ~InputFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Replaces the file's contents; false when it cannot be written.
  bool write(const std::uint8_t* data, std::size_t size) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// When VEXLAN_FUZZ_SEEDS names a folder, runs `write_seeds` with it and ends the process:
// scripts/fuzz.sh calls each target once that way before fuzzing it. Seeds that only the
// engine's own writers can make (binary networks, containers) are made there, never checked in.
inline void write_seeds_if_asked(
    const std::function<void(const std::filesystem::path&)>& write_seeds) {
  const char* folder = std::getenv("VEXLAN_FUZZ_SEEDS");
  if (folder == nullptr || *folder == '\0') return;
  std::filesystem::create_directories(folder);
  write_seeds(folder);
  // _Exit, not exit: libFuzzer treats an exit() inside the target as a finding and writes the
  // input as a crash file into the working folder.
  std::fflush(nullptr);
  std::_Exit(0);
}

// Documents of the unit tests' generated test language, made once per process.
inline tir::testing::BlackboardFactory& test_language_documents() {
  static tir::testing::BlackboardFactory instance("{}", tir::testing::test_language_module());
  return instance;
}

}  // namespace tir::fuzz

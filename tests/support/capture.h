// Captures what the code under test writes to standard output or standard error,
// at file-descriptor level, so both C stdio and iostreams are caught.
#pragma once

#include <string>

namespace tir::testing {

class CaptureFd {
 public:
  // fd: 1 for standard output, 2 for standard error. Capturing starts at once.
  explicit CaptureFd(int fd);
  ~CaptureFd();
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;

  // Stops capturing (once) and returns everything written meanwhile.
  std::string finish();

 private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
  std::string text_;
  bool finished_ = false;
};

struct CaptureStdout : CaptureFd {
  CaptureStdout() : CaptureFd(1) {}
};
struct CaptureStderr : CaptureFd {
  CaptureStderr() : CaptureFd(2) {}
};

}  // namespace tir::testing

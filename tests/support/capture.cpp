/*
 * A file descriptor is pointed at a temporary file until finish() or the destructor restores it
 * and keeps the text.
 */
#include "tests/support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace tir::testing {

namespace {
void flush_all() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}
}  // namespace

CaptureFd::CaptureFd(int fd) : fd_(fd) {
  // Text buffered earlier must reach the old destination, not the capture file.
  flush_all();
  char name[] = "/tmp/vexlan-capture-XXXXXX";
  file_ = ::mkstemp(name);
  if (file_ < 0) throw std::runtime_error("cannot create capture file");
  ::unlink(name);
  saved_ = ::dup(fd_);
  ::dup2(file_, fd_);
}

CaptureFd::~CaptureFd() { finish(); }

std::string CaptureFd::finish() {
  if (finished_) return text_;
  finished_ = true;
  // Buffered output belongs to the capture, so it is flushed before the descriptor is restored.
  flush_all();
  ::dup2(saved_, fd_);
  ::close(saved_);
  ::lseek(file_, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(file_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(n));
  ::close(file_);
  return text_;
}

}  // namespace tir::testing

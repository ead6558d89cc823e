// Memory figures of a run in a process of its own: a process's peak resident size never goes
// down, so a row that reports a peak runs its work in a forked child. Header-only: each
// benchmark is one program.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>

namespace tir::bench {

// A field of /proc/self/status in KiB: "VmRSS:" the resident size, "VmHWM:" its peak.
inline long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

// Runs `work` in a child process and returns the Outcome it made there. Outcome is a plain
// record (copied through a pipe) with a `char message[]` that says why, when no figures came.
template <typename Outcome, typename Work>
Outcome in_child_process(Work work) {
  static_assert(std::is_trivially_copyable_v<Outcome>, "the outcome crosses a pipe as bytes");
  Outcome outcome{};
  int channel[2];
  if (pipe(channel) != 0) {
    std::snprintf(outcome.message, sizeof outcome.message, "no pipe");
    return outcome;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const Outcome result = work();
    const ssize_t written = write(channel[1], &result, sizeof result);
    _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(channel[1]);
  if (child < 0 || read(channel[0], &outcome, sizeof outcome) != sizeof outcome) {
    outcome = Outcome{};
    std::snprintf(outcome.message, sizeof outcome.message, "the child gave no figures");
  }
  close(channel[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return outcome;
}

}  // namespace tir::bench

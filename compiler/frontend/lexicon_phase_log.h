// Wall and CPU time of the steps of a large lexicon's build, for whoever tunes it: with the
// environment variable VEXLAN_LEXICON_PHASES set (to anything but "0") each step writes one line
// to the compiler's log at level info (`vexlan compile -v` shows them): its name, wall seconds
// the process's CPU seconds over them and the pages it touched for the first time (minor page
// faults: fresh memory, which costs far more than its use on some virtual machines). CPU over
// wall says how many threads were busy; CPU and pages are the whole process's, so two steps
// running at once count each other's too.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ostream>

#include "foundation/logging.h"

namespace tir::compiler {

class LexiconPhaseLog {
 public:
  explicit LexiconPhaseLog(const char* what) : what_(what) {
    if (!enabled()) return;
    wall_ = std::chrono::steady_clock::now();
    cpu_ = cpu_seconds(&pages_);
  }
  LexiconPhaseLog(const LexiconPhaseLog&) = delete;
  LexiconPhaseLog& operator=(const LexiconPhaseLog&) = delete;
  ~LexiconPhaseLog() { next(nullptr); }

  // Ends the step running and starts `what` (none when null).
  void next(const char* what) {
    if (!enabled()) return;
    if (what_ != nullptr) {
      const auto now = std::chrono::steady_clock::now();
      long pages = 0;
      const double cpu = cpu_seconds(&pages);
      const double wall = std::chrono::duration<double>(now - wall_).count();
      wlog::write(wlog::compiler_channel, wlog::info, [&](std::ostream& out) {
        out << "lexicon step " << what_ << ": wall " << wall << " s, cpu " << cpu - cpu_
            << " s, fresh pages " << pages - pages_;
      });
    }
    what_ = what;
    wall_ = std::chrono::steady_clock::now();
    cpu_ = cpu_seconds(&pages_);
  }

  static bool enabled() {
    static const bool on = [] {
      const char* value = std::getenv("VEXLAN_LEXICON_PHASES");
      return value != nullptr && *value != '\0' && !(value[0] == '0' && value[1] == '\0');
    }();
    return on;
  }

 private:
  static double cpu_seconds(long* pages) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    *pages = usage.ru_minflt;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  }

  const char* what_;
  std::chrono::steady_clock::time_point wall_;
  double cpu_ = 0;
  long pages_ = 0;
};

}  // namespace tir::compiler

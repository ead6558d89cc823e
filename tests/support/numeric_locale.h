// Switches the process's LC_NUMERIC to a locale whose decimal separator is a comma, to show
// that number parsing does not depend on the host's locale. When the system has no such
// locale, one is compiled with localedef into a temporary folder (found through LOCPATH).
// Process-wide: use it only in tests that run on one thread.
#pragma once

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace tir::testing {

class CommaDecimalLocale {
 public:
  CommaDecimalLocale();
  // Restores the LC_NUMERIC locale in force before.
  ~CommaDecimalLocale();
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  // False when no comma-decimal locale could be set; callers skip their test then.
  bool active() const { return active_; }

 private:
  std::string previous_;
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ScopedEnv> locpath_;
  bool active_ = false;
};

}  // namespace tir::testing

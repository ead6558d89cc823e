/*
 * Saves the current LC_NUMERIC, tries installed comma locales by name, and only if none fits
 * compiles one and points LOCPATH at its folder before trying the same names again.
 */
#include "tests/support/numeric_locale.h"

#include <clocale>
#include <cstdlib>

namespace tir::testing {

namespace {

bool comma_decimal() {
  const std::lconv* conventions = std::localeconv();
  return conventions != nullptr && std::string(conventions->decimal_point) == ",";
}

bool try_names() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr && comma_decimal()) return true;
  }
  return false;
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale() {
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  previous_ = current != nullptr ? current : "C";
  if (try_names()) {
    active_ = true;
    return;
  }
  folder_ = std::make_unique<TempDir>();
  // Named after the first locale try_names asks for, so the second round can find it.
  const std::string target = (folder_->path() / "de_DE.UTF-8").string();
  const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return;
  locpath_ = std::make_unique<ScopedEnv>("LOCPATH", folder_->path().c_str());
  active_ = try_names();
}

CommaDecimalLocale::~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }

}  // namespace tir::testing

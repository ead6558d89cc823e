// Runs in its own process: VEXLAN_LOG_LEVEL is read once per process, and a value holding bytes
// that are not UTF-8 cannot be passed through the test driver, so the program sets it itself
// before the first read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace wlog = tir::wlog;

std::vector<unsigned short> general_levels() {
  std::vector<unsigned short> levels;
  for (const auto& logger : wlog::loggers())
    if (logger.id == wlog::general_channel) levels.push_back(logger.level);
  return levels;
}

TEST(LogLevelEnvironment, ItemsThatAreNotUtf8AreWarnedAboutAndSkipped) {
  ASSERT_TRUE(wlog::loggers().empty());
  tir::testing::ScopedEnv value("VEXLAN_LOG_LEVEL", "Info|\xFF|WARNING|ab\xC3|\xC3\x89rror");
  const std::string valid = "], valid values: trace,debug,info,warning,error,fatal\n";

  tir::testing::CaptureStderr err;
  // The first call installs what is valid; the item "Érror" is UTF-8, so it is lower-cased.
  EXPECT_NO_THROW(wlog::set_environment_logger());
  EXPECT_EQ(general_levels(), (std::vector<unsigned short>{wlog::info, wlog::warning}));
  // Later calls, as later engines make them, neither fail nor install or warn again.
  EXPECT_NO_THROW(wlog::set_environment_logger());
  EXPECT_EQ(general_levels(), (std::vector<unsigned short>{wlog::info, wlog::warning}));
  EXPECT_EQ(err.finish(), "Warning: Invalid VEXLAN_LOG_LEVEL level [\xFF" + valid +
                              "Warning: Invalid VEXLAN_LOG_LEVEL level [ab\xC3" + valid +
                              "Warning: Invalid VEXLAN_LOG_LEVEL level [\xC3\xA9rror" + valid);
}

}  // namespace

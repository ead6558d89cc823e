// Runs in its own process with VEXLAN_LOG_LEVEL=Info|ERROR set by the test driver: the
// variable is read once per process, so this cannot share a process with other logging tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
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

TEST(LogLevelEnvironment, InstalledOncePerProcess) {
  const char* value = std::getenv("VEXLAN_LOG_LEVEL");
  ASSERT_NE(value, nullptr) << "run through ctest, which sets VEXLAN_LOG_LEVEL";
  ASSERT_STREQ(value, "Info|ERROR");
  ASSERT_TRUE(wlog::loggers().empty());

  // Concurrent first engines install the loggers exactly once.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { wlog::set_environment_logger(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(general_levels(), (std::vector<unsigned short>{wlog::info, wlog::error}));

  // Later changes of the variable have no effect.
  {
    tir::testing::ScopedEnv changed("VEXLAN_LOG_LEVEL", "trace|debug");
    wlog::set_environment_logger();
  }
  EXPECT_EQ(general_levels(), (std::vector<unsigned short>{wlog::info, wlog::error}));

  tir::testing::CaptureStdout out;
  wlog::write(wlog::general_channel, wlog::error, [](std::ostream& o) { o << "boom"; });
  wlog::write(wlog::general_channel, wlog::info, [](std::ostream& o) { o << "note"; });
  wlog::write(wlog::general_channel, wlog::debug, [](std::ostream& o) { o << "quiet"; });
  const std::string line = R"(\[\d\d:\d\d:\d\d\.\d{9}\]:)";
  const std::regex expected(line + "ERROR:boom\n" + line + "ERROR:boom\n" + line + "INFO:note\n");
  const std::string text = out.finish();
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

}  // namespace

/*
 * Drives the logging layer through its C++ functions and the tir_api calls, and checks which
 * messages reach which logger, in what order and with what text. Loggers sit in one process-wide
 * list, each with a channel id and a threshold; a log point passes a function that writes its
 * text, run only if a logger on that channel admits the level. Tests that register record compare
 * the shared list it appends to. Both lists outlive a test, so the fixture clears them first.
 * Smaller groups cover line formatting and the value-collecting loggers of traced code.
 */
#include "foundation/logging.h"

#include <gtest/gtest.h>

#include <boost/any.hpp>
#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/tir_api.h"
#include "foundation/inline_logger.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace wlog = tir::wlog;
using tir::testing::CaptureStderr;
using tir::testing::CaptureStdout;
using tir::testing::ScopedEnv;

struct Received {
  unsigned short level;
  std::string message;
  bool operator==(const Received& other) const {
    return level == other.level && message == other.message;
  }
};

// record is a plain function with no state of its own, so the list it fills is reached through
// this one static, built on first use.
std::vector<Received>& received() {
  static std::vector<Received> list;
  return list;
}

void record(unsigned short level, const char* message) { received().push_back({level, message}); }

// Every test starts and ends with no logger, whatever the test registered.
class Logging : public ::testing::Test {
 protected:
  void SetUp() override {
    wlog::loggers().clear();
    received().clear();
  }
  void TearDown() override { wlog::loggers().clear(); }
};

// Ascending values, 1 to 16. The order matters: ThresholdAdmitsLessVerboseLevels compares the
// received list, order included, with levels it lists the same way.
const unsigned short all_levels[] = {wlog::error, wlog::info, wlog::warning, wlog::debug,
                                     wlog::trace};

// Logs one message per level on `channel`, each naming its level.
void log_every_level(unsigned short channel) {
  for (unsigned short level : all_levels)
    wlog::write(channel, level, [&](std::ostream& out) { out << "m" << level; });
}

TEST_F(Logging, LevelNames) {
  struct Case {
    unsigned short level;
    const char* name;
  };
  // Levels are bits, and a mix still gets one name by precedence, not by its highest bit: 3 (error
  // and info) is INFO, 5 (error and warning) is ERROR, 6 (info and warning) is INFO. Values with
  // none of the five known bits, such as 0 and 32, have an empty name.
  const Case cases[] = {{0, ""},       {1, "ERROR"}, {2, "INFO"},  {3, "INFO"},   {4, "WARNING"},
                        {5, "ERROR"},  {6, "INFO"},  {8, "DEBUG"}, {12, "DEBUG"}, {16, "TRACE"},
                        {31, "TRACE"}, {32, ""},     {0x8000, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_STREQ(wlog::level_name(c.level), c.name);
    EXPECT_STREQ(tir_api_level_name(&c.level), c.name);
  }
  EXPECT_STREQ(tir_api_level_name(nullptr), "");
}

TEST_F(Logging, LevelWords) {
  struct Case {
    const char* word;
    bool valid;
    unsigned short level;
  };
  // Only exact lower-case words count: no trimming, no abbreviation. fatal is refused here, yet
  // EnvironmentInstallsDefaultLoggers expects it to pass without a warning.
  const Case cases[] = {{"trace", true, 16},  {"debug", true, 8},  {"info", true, 2},
                        {"warning", true, 4}, {"error", true, 1},  {"INFO", false, 0},
                        {"Info", false, 0},   {" info", false, 0}, {"info ", false, 0},
                        {"", false, 0},       {"fatal", false, 0}, {"warn", false, 0},
                        {nullptr, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "(null)");
    // 99 is not a level; finding it afterwards shows that a refused word leaves the output
    // argument untouched.
    unsigned short level = 99;
    EXPECT_EQ(wlog::to_value(c.word, level), c.valid);
    EXPECT_EQ(level, c.valid ? c.level : 99);
  }
}

TEST_F(Logging, ThresholdAdmitsLessVerboseLevels) {
  struct Case {
    const char* word;
    std::vector<unsigned short> admitted;
  };
  // A logger admits levels whose value is at most its own. warning is 4, so 1, 2 and 4 pass while
  // 8 and 16 do not; info is 2, so it leaves warnings out.
  const Case cases[] = {
      {"error", {1}},
      {"info", {1, 2}},
      {"warning", {1, 2, 4}},
      {"debug", {1, 2, 4, 8}},
      {"trace", {1, 2, 4, 8, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Without this the loggers of earlier cases would stay registered, and in the second case m1
    // would arrive twice.
    SetUp();
    ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, c.word, record));
    log_every_level(wlog::general_channel);
    log_every_level(wlog::compiler_channel);
    std::vector<Received> expected;
    for (unsigned short level : c.admitted)
      expected.push_back({level, "m" + std::to_string(level)});
    EXPECT_EQ(received(), expected);
  }
}

TEST_F(Logging, NothingIsComposedUnlessAdmitted) {
  int composed = 0;
  const auto count = [&](std::ostream& out) {
    ++composed;
    out << "x";
  };
  wlog::write(wlog::general_channel, wlog::error, count);
  EXPECT_FALSE(wlog::admits(wlog::general_channel, wlog::error));

  ASSERT_TRUE(tir_api_add_logger(wlog::compiler_channel, "trace", record));
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "info", record));
  wlog::write(wlog::general_channel, wlog::warning, count);
  wlog::write(wlog::general_channel, wlog::trace, count);
  wlog::write(7, wlog::error, count);
  EXPECT_EQ(composed, 0);
  EXPECT_TRUE(received().empty());
  EXPECT_FALSE(wlog::admits(wlog::general_channel, wlog::warning));
  EXPECT_TRUE(wlog::admits(wlog::general_channel, wlog::info));
}

TEST_F(Logging, EveryAdmittingLoggerReceivesTheMessage) {
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "error", record));
  ASSERT_TRUE(tir_api_add_logger(wlog::compiler_channel, "trace", record));
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "debug", record));
  int composed = 0;
  // Errors pass both general thresholds, so the text is delivered twice but built once: the cost
  // and side effects of composing do not grow with the number of loggers.
  wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
    ++composed;
    out << "[PIPELINE] " << 42;
  });
  wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) { out << "only one"; });
  const std::vector<Received> expected = {
      {wlog::error, "[PIPELINE] 42"}, {wlog::error, "[PIPELINE] 42"}, {wlog::debug, "only one"}};
  EXPECT_EQ(received(), expected);
  EXPECT_EQ(composed, 1);
}

// The runtime's log points write to the general channel only, at their level, composing once.
TEST_F(Logging, GeneralLogPointsReachOnlyTheGeneralChannel) {
  ASSERT_TRUE(tir_api_add_logger(wlog::compiler_channel, "trace", record));
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "debug", record));
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "trace", record));
  int composed = 0;
  wlog::log_general(wlog::debug, [&](std::ostream& out) {
    ++composed;
    out << "load domain:" << 7;
  });
  wlog::log_general(wlog::trace, [](std::ostream& out) { out << "fine"; });
  const std::vector<Received> expected = {
      {wlog::debug, "load domain:7"}, {wlog::debug, "load domain:7"}, {wlog::trace, "fine"}};
  EXPECT_EQ(received(), expected);
  EXPECT_EQ(composed, 1);
}

TEST_F(Logging, AddLoggerRefusesBadLevelWords) {
  for (const char* word : {"INFO", "verbose", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(word ? word : "(null)");
    EXPECT_FALSE(tir_api_add_logger(wlog::general_channel, word, record));
    EXPECT_TRUE(wlog::loggers().empty());
  }
  EXPECT_TRUE(tir_api_add_logger(wlog::general_channel, "info", record));
  ASSERT_EQ(wlog::loggers().size(), 1u);
  EXPECT_EQ(wlog::loggers()[0].id, wlog::general_channel);
  EXPECT_EQ(wlog::loggers()[0].level, wlog::info);
}

TEST_F(Logging, NullCallbackIsRegisteredButNeverCalled) {
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "trace", nullptr));
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "trace", record));
  EXPECT_TRUE(wlog::has_logger(wlog::general_channel));
  EXPECT_NO_THROW(log_every_level(wlog::general_channel));
  EXPECT_EQ(received().size(), 5u);
}

TEST_F(Logging, ThrowingCallbackFailsTheLogPoint) {
  wlog::add_logger({wlog::general_channel, wlog::error,
                    [](unsigned short, const char*) { throw std::runtime_error("sink down"); }});
  // The sink's exception travels through write to the code that logs, so a failing sink can
  // interrupt the caller.
  EXPECT_THROW(wlog::write(wlog::general_channel, wlog::error, [](std::ostream& out) { out << 1; }),
               std::runtime_error);
}

TEST_F(Logging, SetLevelChangesTheFirstLoggerOfTheId) {
  EXPECT_FALSE(tir_api_set_logger(wlog::general_channel, "trace"));
  EXPECT_EQ(wlog::get_logger(wlog::general_channel), nullptr);
  EXPECT_FALSE(wlog::has_logger(wlog::general_channel));

  ASSERT_TRUE(tir_api_add_logger(wlog::compiler_channel, "error", record));
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "error", record));
  ASSERT_TRUE(tir_api_add_logger(wlog::general_channel, "error", record));
  // Comparing addresses shows that the result points into the list and is no copy. Index 1 is the
  // first general logger, since the compiler one was added before it.
  EXPECT_EQ(wlog::get_logger(wlog::general_channel), &wlog::loggers()[1]);

  EXPECT_TRUE(tir_api_set_logger(wlog::general_channel, "debug"));
  EXPECT_EQ(wlog::loggers()[0].level, wlog::error);
  EXPECT_EQ(wlog::loggers()[1].level, wlog::debug);
  EXPECT_EQ(wlog::loggers()[2].level, wlog::error);

  for (const char* word : {"DEBUG", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(word ? word : "(null)");
    EXPECT_FALSE(tir_api_set_logger(wlog::general_channel, word));
    EXPECT_EQ(wlog::loggers()[1].level, wlog::debug);
  }
  EXPECT_TRUE(wlog::set_level(wlog::compiler_channel, "trace"));
  EXPECT_EQ(wlog::loggers()[0].level, wlog::trace);
}

// Local time depends on TZ; each case fixes it for the formatting only.
class LogTime : public ::testing::Test {
 protected:
  // The C library keeps the zone it last read from TZ. The ScopedEnv of the last case is gone by
  // now, so reading TZ again drops that case's zone for later tests.
  void TearDown() override { tzset(); }
};

TEST_F(LogTime, DefaultLineIsByteExact) {
  struct Case {
    const char* tz;
    std::time_t seconds;
    long nanos;
    unsigned short level;
    const char* message;
    const char* line;
  };
  // Only the time of day is printed: 365 days and 61 seconds give 00:01:01. Nanoseconds are padded
  // to nine digits, so 5 becomes 000000005. An empty level name or message keeps its colons. In a
  // POSIX TZ the sign counts westward, so EET-2 lies two hours east of UTC and 14:00 prints as
  // 16:00.
  const Case cases[] = {
      {"UTC", 14 * 3600 + 3 * 60 + 7, 5, wlog::info, "text of the message",
       "[14:03:07.000000005]:INFO:text of the message\n"},
      {"UTC", 0, 0, wlog::error, "x", "[00:00:00.000000000]:ERROR:x\n"},
      {"UTC", 86399, 999999999, wlog::warning, "", "[23:59:59.999999999]:WARNING:\n"},
      {"UTC", 86400 * 365 + 61, 120000, wlog::trace, "a:b", "[00:01:01.000120000]:TRACE:a:b\n"},
      {"UTC", 10, 1, 0, "no level", "[00:00:10.000000001]::no level\n"},
      {"EET-2", 14 * 3600, 123456789, wlog::debug, "local", "[16:00:00.123456789]:DEBUG:local\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedEnv tz("TZ", c.tz);
    tzset();
    // from_time_t carries whole seconds, so the fraction is added separately. The cast is to the
    // clock's own tick; the expected digits hold only where that tick is no coarser than a
    // nanosecond.
    const auto time = std::chrono::system_clock::from_time_t(c.seconds) +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::nanoseconds(c.nanos));
    EXPECT_EQ(wlog::format_line(c.level, c.message, time), c.line);
  }
}

TEST_F(Logging, DefaultLoggerWritesOneLineToStandardOutput) {
  CaptureStdout out;
  wlog::default_logger(wlog::info, "hello world");
  wlog::default_logger(12, "second");
  const std::string text = out.finish();
  const std::regex expected(
      R"(\[\d\d:\d\d:\d\d\.\d{9}\]:INFO:hello world\n\[\d\d:\d\d:\d\d\.\d{9}\]:DEBUG:second\n)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(Logging, EnvironmentInstallsDefaultLoggers) {
  const std::string warning_head = "Warning: Invalid VEXLAN_LOG_LEVEL level [";
  const std::string warning_tail = "], valid values: trace,debug,info,warning,error,fatal\n";
  struct Case {
    const char* value;  // null: unset
    std::vector<unsigned short> levels;
    std::vector<std::string> invalid;
  };
  // Items are split at bars and lower-cased, so Bogus is reported as bogus, but blanks are kept
  // and make info with a leading space invalid. Empty items, plugin and fatal install nothing and
  // raise no warning. Repeats are not merged: info twice gives two loggers, and the order of the
  // text is the order of the list.
  const Case cases[] = {
      {nullptr, {}, {}},
      {"", {}, {}},
      {"Info|ERROR", {2, 1}, {}},
      {"trace|debug|warning", {16, 8, 4}, {}},
      {"info|verbose|fatal", {2}, {"verbose"}},
      {"plugin|fatal||", {}, {}},
      {" info", {}, {" info"}},
      {"INFO|Bogus|x y", {2}, {"bogus", "x y"}},
      {"info|info", {2, 2}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    SetUp();
    ScopedEnv env("VEXLAN_LOG_LEVEL", c.value);
    CaptureStderr err;
    // Reads the variable on each call, which the loop depends on; set_environment_logger would act
    // on the first value only.
    wlog::set_environment_logger_once();
    std::string expected_err;
    for (const auto& item : c.invalid) expected_err += warning_head + item + warning_tail;
    EXPECT_EQ(err.finish(), expected_err);
    std::vector<unsigned short> levels;
    for (const auto& logger : wlog::loggers()) {
      EXPECT_EQ(logger.id, wlog::general_channel);
      levels.push_back(logger.level);
    }
    EXPECT_EQ(levels, c.levels);
  }
}

TEST_F(Logging, EnvironmentLoggersPrintOncePerAdmittingLevel) {
  ScopedEnv env("VEXLAN_LOG_LEVEL", "Info|ERROR");
  wlog::set_environment_logger_once();
  CaptureStdout out;
  wlog::write(wlog::general_channel, wlog::error, [](std::ostream& o) { o << "boom"; });
  wlog::write(wlog::general_channel, wlog::info, [](std::ostream& o) { o << "note"; });
  wlog::write(wlog::general_channel, wlog::warning, [](std::ostream& o) { o << "skipped"; });
  wlog::write(wlog::compiler_channel, wlog::error, [](std::ostream& o) { o << "other"; });
  const std::string line = R"(\[\d\d:\d\d:\d\d\.\d{9}\]:)";
  // The error appears twice because both the info and the error logger admit it; the note passes
  // only the info one, and warning (4) lies above both thresholds.
  const std::regex expected(line + "ERROR:boom\n" + line + "ERROR:boom\n" + line + "INFO:note\n");
  const std::string text = out.finish();
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

namespace inline_logger = tir::log::inline_logger;

TEST(InlineLogger, PrintVariable) {
  struct Case {
    const char* name;
    boost::any value;
    const char* expected;
  };
  // The type held must match exactly. An int, unsigned int or unsigned long is printed, but 5l is
  // a long and prints nothing, as do double and an empty value; the stream stays good in those
  // cases.
  const Case cases[] = {
      {"string", std::string("abc"), "abc"},
      {"char pointer", static_cast<const char*>("xyz"), "xyz"},
      {"int", -5, "-5"},
      {"unsigned long", 18446744073709551615ul, "18446744073709551615"},
      {"unsigned int", 7u, "7"},
      {"double", 1.5, ""},
      {"long", 5l, ""},
      {"empty", boost::any(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    EXPECT_EQ(&inline_logger::print_variable(out, c.value), &out);
    EXPECT_EQ(out.str(), c.expected);
    EXPECT_TRUE(out.good());
  }
  std::ostringstream out;
  inline_logger::print_variable(out, static_cast<const char*>(nullptr));
  EXPECT_EQ(out.str(), "");
  // Unlike an unsupported type, a null const char* does not pass quietly: it prints nothing but
  // leaves the stream bad, so later output to it would be lost.
  EXPECT_TRUE(out.bad());
}

// A trace logger as traced code uses one: values collected under names, printed at the end.
struct PrintingLogger : inline_logger::BaseLogger {
  explicit PrintingLogger(std::ostream& out) : out(out) {}
  ~PrintingLogger() override {
    for (const auto& [name, value] : values) {
      out << name << '=';
      inline_logger::print_variable(out, value) << ';';
    }
  }
  // Held by reference and written to in the destructor, so the stream must outlive the logger.
  std::ostream& out;
};

template <typename Logger>
int traced_sum(Logger& logger, int a, int b) {
  logger.set("word", "ab");
  logger.set("a", a);
  logger.set("total", static_cast<unsigned long>(a + b));
  return a + b;
}

TEST(InlineLogger, LoggersCollectOrIgnoreValues) {
  static_assert(std::is_empty_v<inline_logger::CodeNotThere>);
  static_assert(std::has_virtual_destructor_v<inline_logger::BaseLogger>);
  std::ostringstream out;
  {
    PrintingLogger logger(out);
    EXPECT_EQ(traced_sum(logger, 2, 3), 5);
  }
  // Complete only once the inner scope has destroyed the logger. The pairs come out in name order,
  // though word was set first.
  EXPECT_EQ(out.str(), "a=2;total=5;word=ab;");
  inline_logger::CodeNotThere nothing;
  EXPECT_EQ(traced_sum(nothing, 2, 3), 5);
}

}  // namespace

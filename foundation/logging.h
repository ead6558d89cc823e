// Process-wide loggers (channel, level threshold, callback) and the log point helper that
// composes a message only when some logger admits it. The list is not locked: register
// loggers before other threads start logging.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tir::wlog {

// Levels are bits compared as plain numbers, so from least to most verbose the order is
// error, info, warning, debug, trace (info lies below warning).
enum Level : unsigned short { error = 1, info = 2, warning = 4, debug = 8, trace = 16 };

// The runtime's general channel and the compiler's.
constexpr unsigned short general_channel = 256;
constexpr unsigned short compiler_channel = 4096;

struct Logger {
  unsigned short id;
  unsigned short level;
  std::function<void(unsigned short level, const char* message)> callback;
};

// The loggers in registration order. Entries are never removed; ids may repeat.
std::vector<Logger>& loggers();

bool has_logger(unsigned short id);
// The first logger with this id, or null.
Logger* get_logger(unsigned short id);
void add_logger(Logger logger);

// Parses "trace", "debug", "info", "warning" or "error" (lower case only). On failure
// `level` is left unchanged.
bool to_value(const char* name, unsigned short& level);
// Sets the level of the first logger with this id; false (and nothing changes) when there is
// no such logger or the word is not a level.
bool set_level(unsigned short id, const char* name);
// The name of the first bit set, tested in the order TRACE, DEBUG, INFO, ERROR, WARNING (so
// 3 gives "INFO"); the empty text when none is set. A static text.
const char* level_name(const unsigned short& level);

// "HH:MM:SS.nnnnnnnnn" of `time` in local time.
std::string format_time(std::chrono::system_clock::time_point time);
// One default logger line: "[HH:MM:SS.nnnnnnnnn]:LEVEL:message\n".
std::string format_line(unsigned short level, const char* message,
                        std::chrono::system_clock::time_point time);
// Writes the line for the current time to standard output and flushes.
void default_logger(unsigned short level, const char* message);

// Installs the loggers named by VEXLAN_LOG_LEVEL, at most once per process.
void set_environment_logger();
// The installation itself: each '|'-separated level word (case-insensitive) adds a default
// logger on the general channel; other words warn on standard error.
void set_environment_logger_once();

// True when some logger of `channel` admits a message of `level`, for log points that must
// prepare more than a message before calling `write`.
inline bool admits(unsigned short channel, unsigned short level) {
  for (const auto& logger : loggers())
    if (logger.id == channel && logger.level >= level && logger.callback) return true;
  return false;
}

// A log point: `compose(std::ostream&)` writes the message, and runs only when a logger of
// `channel` admits `level`, at most once per call; every admitting logger then receives the
// text. Loggers registered without a callable (a null C callback) are skipped.
//   tir::wlog::write(tir::wlog::general_channel, tir::wlog::info,
//                    [&](std::ostream& out) { out << "[PIPELINE] " << name; });
template <typename Compose>
void write(unsigned short channel, unsigned short level, Compose&& compose) {
  auto& list = loggers();
  if (list.empty()) return;
  std::string text;
  bool composed = false;
  // By index: a callback may register another logger, which can move the list.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id != channel || list[i].level < level || !list[i].callback) continue;
    if (!composed) {
      std::ostringstream out;
      compose(static_cast<std::ostream&>(out));
      text = out.str();
      composed = true;
    }
    const auto callback = list[i].callback;
    callback(level, text.c_str());
  }
}

// A log point of the general channel, where the runtime writes all but the compiler's messages.
template <typename Compose>
void log_general(unsigned short level, Compose&& compose) {
  write(general_channel, level, std::forward<Compose>(compose));
}

// A log point of the compiler's channel.
template <typename Compose>
void log_compiler(unsigned short level, Compose&& compose) {
  write(compiler_channel, level, std::forward<Compose>(compose));
}

}  // namespace tir::wlog

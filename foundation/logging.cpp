#include "foundation/logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>

#include "api/export.h"
#include "api/tir_api.h"
#include "foundation/string_utils.h"
#include "foundation/unicode.h"
#include "foundation/utf8.h"

namespace tir::wlog {

std::vector<Logger>& loggers() {
  // Function-local so that static initialisers of other files may already log.
  static std::vector<Logger> _loggers;
  return _loggers;
}

bool has_logger(unsigned short id) { return get_logger(id) != nullptr; }

Logger* get_logger(unsigned short id) {
  for (auto& logger : loggers())
    if (logger.id == id) return &logger;
  return nullptr;
}

void add_logger(Logger logger) { loggers().push_back(std::move(logger)); }

bool to_value(const char* name, unsigned short& level) {
  static const struct {
    const char* name;
    unsigned short level;
  } words[] = {
      {"trace", trace}, {"debug", debug}, {"info", info}, {"warning", warning}, {"error", error}};
  if (name == nullptr) return false;
  for (const auto& word : words) {
    if (std::strcmp(name, word.name) == 0) {
      level = word.level;
      return true;
    }
  }
  return false;
}

bool set_level(unsigned short id, const char* name) {
  Logger* logger = get_logger(id);
  if (logger == nullptr) return false;
  return to_value(name, logger->level);
}

const char* level_name(const unsigned short& level) {
  if (level & trace) return "TRACE";
  if (level & debug) return "DEBUG";
  if (level & info) return "INFO";
  if (level & error) return "ERROR";
  if (level & warning) return "WARNING";
  return "";
}

std::string format_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor, not duration_cast, so that times before the epoch still get a fraction in [0, 1s).
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto nanos = duration_cast<nanoseconds>(time - seconds).count();
  const std::time_t whole = system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&whole, &local);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%09lld", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long long>(nanos));
  return buffer;
}

std::string format_line(unsigned short level, const char* message,
                        std::chrono::system_clock::time_point time) {
  std::string line;
  line.reserve(40 + (message ? std::strlen(message) : 0));
  line += '[';
  line += format_time(time);
  line += "]:";
  line += level_name(level);
  line += ':';
  if (message != nullptr) line += message;
  line += '\n';
  return line;
}

void default_logger(unsigned short level, const char* message) {
  // One insertion per line keeps lines from different threads apart more often than not.
  std::cout << format_line(level, message, std::chrono::system_clock::now());
  std::cout.flush();
}

void set_environment_logger() {
  static std::once_flag once;
  std::call_once(once, set_environment_logger_once);
}

void set_environment_logger_once() {
  const char* value = std::getenv("VEXLAN_LOG_LEVEL");
  if (value == nullptr) return;
  // Lower-cased item by item, so that bytes which are not UTF-8 spoil only their own item: it is
  // warned about as written, like any other unknown word, and the rest still take effect.
  for (const auto& written : tir::string::split_vector(std::string(value), '|', false)) {
    const std::string item =
        tir::string::unicode::is_utf8(written) ? tir::string::to_lower(written) : written;
    unsigned short level = 0;
    if (to_value(item.c_str(), level)) {
      add_logger(Logger{general_channel, level, default_logger});
    } else if (item == "fatal" || item == "plugin" || item.empty()) {
      // Accepted words that install nothing.
    } else {
      std::cerr << "Warning: Invalid VEXLAN_LOG_LEVEL level [" << item
                << "], valid values: trace,debug,info,warning,error,fatal" << std::endl;
    }
  }
}

}  // namespace tir::wlog

extern "C" {

// Nothing may leave these functions as an exception: the host is C.

VEXLAN_EXPORT bool tir_api_add_logger(unsigned short channel, const char* level,
                                      tir_api_log_callback callback) {
  try {
    unsigned short value = 0;
    if (!tir::wlog::to_value(level, value)) return false;
    tir::wlog::Logger logger{channel, value, {}};
    // A null callback stays an empty function; log points skip it.
    if (callback != nullptr) logger.callback = callback;
    tir::wlog::add_logger(std::move(logger));
    return true;
  } catch (...) {
    return false;
  }
}

VEXLAN_EXPORT bool tir_api_set_logger(unsigned short channel, const char* level) {
  return tir::wlog::set_level(channel, level);
}

VEXLAN_EXPORT const char* tir_api_level_name(const unsigned short* level) {
  if (level == nullptr) return "";
  return tir::wlog::level_name(*level);
}

}  // extern "C"

/*
 * Joins the command line tool to the engine's C interface and to its surroundings. Raw handles and
 * error records become owning Handles or exceptions: UsageError for options and folders the user
 * must correct, Failure for engine and input errors. data_folder supplies the path make_engine
 * starts from, and make_analyzer needs the engine that results; both pass their options as JSON
 * text. The log routing and the input reading stand apart from that chain.
 */
#include "library.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include <sys/stat.h>

namespace vexlan::cli {

namespace fs = std::filesystem;

// Gives back one reference. The call takes an error record, but nothing reads it, so a failed
// release goes unreported.
void HandleRelease::operator()(tir_object* handle) const {
  ErrorRecord error;
  tir_api_dec_ref(handle, &error);
}

// The length is bounded by the field itself, so a message that fills it without a terminating zero
// is still read correctly. An empty message falls back to the type number, as in "unknown error
// (type 7)".
std::string ErrorRecord::message() const {
  const std::size_t length = strnlen(record.message, sizeof record.message);
  return length == 0 ? "unknown error (type " + std::to_string(record.type) + ")"
                     : std::string(record.message, length);
}

// Takes ownership of a fresh handle. Null is the sign of failure, and only then is the record
// read.
Handle checked(tir_object* handle, const ErrorRecord& error, const std::string& what) {
  if (handle == nullptr) throw Failure(what + ": " + error.message());
  return Handle(handle);
}

namespace {

// <prefix>/share/vexlan/trimel-english for a program at <prefix>/bin/vexlan when the full
// English package is installed, else the sample package's <prefix>/share/vexlan/trimel.
fs::path installed_data_folder() {
  std::error_code error;
  fs::path prefix;  // stays empty for data folders configured as absolute paths
  if (!fs::path(VEXLAN_INSTALL_DATA).is_absolute()) {
    // The folder of the running program, found through the link to its executable, so the
    // installation can be moved as a whole.
    prefix = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error || prefix.empty()) return {};
    for (const auto& part : fs::path(VEXLAN_INSTALL_BINDIR)) {
      // Climbs one level for each real part of the configured program folder: with "bin",
      // /opt/v/bin becomes /opt/v. The empty part left by a trailing slash and "." name no level
      // and are skipped.
      if (!part.empty() && part != ".") prefix = prefix.parent_path();
    }
  }
  const fs::path english = prefix / VEXLAN_INSTALL_ENGLISH_DATA;
  if (fs::is_directory(english, error)) return english;
  // Returned without a check that it exists; data_folder makes that check for all its sources.
  return prefix / VEXLAN_INSTALL_DATA;
}

}  // namespace

// The option wins over the environment, and the environment over the installed data. The first
// source given is final: if its folder is missing, the call throws instead of trying the next. An
// empty VEXLAN_DATA counts as not set.
std::string data_folder(const Arguments& arguments) {
  fs::path folder;
  std::string source;
  const char* environment = std::getenv("VEXLAN_DATA");
  if (arguments.has("data")) {
    folder = arguments.value("data");
    source = "the folder --data names";
  } else if (environment != nullptr && *environment != '\0') {
    folder = environment;
    source = "the folder VEXLAN_DATA names";
  } else {
    folder = installed_data_folder();
    source = "the installed language data";
  }
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) {
    throw UsageError(source + " (" + folder.string() +
                     ") is not a folder; give one with --data DIR or VEXLAN_DATA");
  }
  return fs::absolute(folder, error).lexically_normal().string();
}

Handle make_engine(const std::string& data) {
  fs::path root = fs::path(data);
  if (!root.has_filename()) root = root.parent_path();  // "…/trimel/" ends in an empty name
  // The engine gets both the data folder and its parent: for /usr/share/vexlan/trimel the root is
  // /usr/share/vexlan.
  const nlohmann::json options = {{"root_path", root.parent_path().string()}, {"trimel", data}};
  const std::string text = options.dump();
  ErrorRecord error;
  // error is passed by reference and read only inside checked, after the engine call has filled
  // it.
  return checked(tir_api_get_engine(text.c_str(), text.size(), &error), error,
                 "cannot start the engine over " + data);
}

void check_sentence_mode(const Arguments& arguments) {
  if (!arguments.has("sentences")) return;
  const std::string mode = arguments.value("sentences");
  if (mode != "layout" && mode != "lines" && mode != "paragraphs" && mode != "icu") {
    throw UsageError("option '--sentences' takes layout, lines, paragraphs or icu, not '" + mode +
                     "'");
  }
}

Handle make_analyzer(tir_object* engine, const Arguments& arguments) {
  const std::string language = arguments.value("language", "english");
  nlohmann::json options = {{"language", language}};
  // Checked before the engine is asked, so a mistyped mode is reported as a usage error that lists
  // the valid modes.
  check_sentence_mode(arguments);
  if (arguments.has("sentences")) options["sentyziser"] = arguments.value("sentences");
  const std::string text = options.dump();
  ErrorRecord error;
  return checked(tir_api_get_analyzer(engine, text.c_str(), text.size(), &error), error,
                 "no analyzer for the language '" + language + "'");
}

namespace {

void log_to_standard_error(unsigned short level, const char* message) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char time[32];
  // Local time with the nanoseconds padded to nine digits, as in "[09:05:07.000000042]:", which
  // fits the buffer with room to spare.
  std::snprintf(time, sizeof time, "[%02d:%02d:%02d.%09ld]:", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long>(now.tv_nsec));
  // One write per line keeps lines of different threads apart.
  std::string line = time;
  line += tir_api_level_name(&level);
  line += ':';
  if (message != nullptr) line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// Adds one logger for each level named in VEXLAN_LOG_LEVEL, separated by bars: "debug|Error" adds
// "debug" and "error". It changes the environment, so it belongs before the start of threads that
// may read it.
void route_library_log() {
  const char* value = std::getenv("VEXLAN_LOG_LEVEL");
  if (value == nullptr) return;
  // A copy, because value points into the environment and the variable is removed next.
  const std::string levels = value;
  ::unsetenv("VEXLAN_LOG_LEVEL");
  constexpr unsigned short kGeneralChannel = 256;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = levels.find('|', start);
    std::string item = levels.substr(start, bar == std::string::npos ? bar : bar - start);
    for (char& c : item) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Empty items, "fatal" and "plugin" are passed over without a warning; another item is warned
    // about only when the library refuses it.
    if (!item.empty() && item != "fatal" && item != "plugin" &&
        !tir_api_add_logger(kGeneralChannel, item.c_str(), log_to_standard_error)) {
      std::fprintf(stderr,
                   "Warning: Invalid VEXLAN_LOG_LEVEL level [%s], valid values: "
                   "trace,debug,info,warning,error,fatal\n",
                   item.c_str());
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

std::string read_input(const std::string& path) {
  const bool standard_input = path == "-";
  const std::string shown = standard_input ? "standard input" : path;
  std::error_code error;
  // Opening a folder for reading can succeed on Linux and fail only at the first read, so it is
  // refused by name here. Other errors of this test are left for fopen to report.
  if (!standard_input && fs::is_directory(path, error)) throw Failure(path + ": is a folder");
  FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw Failure("cannot open " + shown + ": " + std::strerror(errno));
  std::string text;
  // A file's size is known up front: taking the room once spares the copies and the fresh pages
  // of growing the text by doublings.
  struct stat status {};
  if (!standard_input && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uint64_t>(status.st_size) <= kMaxTextBytes) {
    // The size is only a hint: the loop below still reads to the end and applies the limit itself,
    // as the file may change meanwhile. Pipes and oversized files reserve nothing.
    text.reserve(static_cast<std::size_t>(status.st_size));
  }
  char chunk[65536];
  std::size_t got = 0;
  bool too_large = false;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Tested before the append, so the text never passes the limit; an input of exactly that size
    // is accepted.
    if (text.size() + got > kMaxTextBytes) {
      too_large = true;
      break;
    }
    text.append(chunk, got);
  }
  const bool failed = std::ferror(file) != 0;
  // Saved at once, since fclose may overwrite errno before the message is built.
  const int read_error = errno;
  if (!standard_input) std::fclose(file);
  if (too_large) {
    throw Failure(shown + " is larger than " + std::to_string(kMaxTextBytes >> 20) + " MiB");
  }
  if (failed) throw Failure("cannot read " + shown + ": " + std::strerror(read_error));
  return text;
}

}  // namespace vexlan::cli

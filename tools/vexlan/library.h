// The engine's C interface as the tool uses it: owned handles, failures as exceptions, the data
// folder and the engine over it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "api/tir_api.h"
#include "arguments.h"

namespace vexlan::cli {

// A failure the library reported, or any other error in the input: exit code 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HandleRelease {
  void operator()(tir_object* handle) const;
};
using Handle = std::unique_ptr<tir_object, HandleRelease>;

// An error record ready for one call.
struct ErrorRecord {
  ErrorRecord() { clear(); }
  void clear() {
    record.type = 0;
    record.message[0] = '\0';
  }
  tir_exception* operator&() { return &record; }
  std::string message() const;
  tir_exception record;
};

// The handle, owned; throws Failure("<what>: <library message>") when it is null.
Handle checked(tir_object* handle, const ErrorRecord& error, const std::string& what);

// The data folder: --data, else VEXLAN_DATA, else the one installed beside the program. Throws
// UsageError when the chosen folder is not there.
std::string data_folder(const Arguments& arguments);

// An engine over the data folder, with the folder above it as its root.
Handle make_engine(const std::string& data);
// Throws UsageError when --sentences names no splitting mode; the commands ask before any work.
void check_sentence_mode(const Arguments& arguments);
// An analyzer of the language --language names ("english" by default), splitting sentences as
// --sentences says (as the language package says without it).
Handle make_analyzer(tir_object* engine, const Arguments& arguments);

// The whole file ("-" for standard input); throws Failure when it cannot be read or is larger
// than the engine can take.
std::string read_input(const std::string& path);

// Standard output is the tool's result stream, and the library's default loggers write there:
// the levels VEXLAN_LOG_LEVEL names are logged to standard error instead, in the library's line
// form. Runs before the first engine exists, which is when the library reads the variable.
void route_library_log();

// The largest text the tool hands the engine: offsets are 32-bit inside the engine.
constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;

}  // namespace vexlan::cli

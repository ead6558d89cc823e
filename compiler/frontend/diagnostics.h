// Reports of the rule-language compiler: the reporters that file problems per source file, the
// console printer and the JSON result document of a build. Reporters may run on several threads
// at once; one process-wide mutex serialises every filing and its console line.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tir {
class IOptions;
}

namespace tir::compiler {

struct DiagnosticsInfo {
  enum MessageType : std::int32_t { error = 0, warning = 1, note = 2, error_marker = 3 };

  DiagnosticsInfo(MessageType type, std::int32_t line, std::int32_t column, std::string message,
                  std::uint32_t id)
      : type(type), line(line), column(column), message(std::move(message)), id(id) {}

  MessageType type;
  std::int32_t line;    // 1-based; -1 when the report has no position
  std::int32_t column;  // 1-based; 0 when unknown
  std::string message;
  std::uint32_t id;  // warning code; 0 for none
};

const std::string& diagnostic_type_to_string(const DiagnosticsInfo& info);
std::ostream& operator<<(std::ostream& out, const DiagnosticsInfo& info);

namespace results {

using store = std::map<std::string, std::vector<DiagnosticsInfo>>;

// The reports of one build, per file name ("app" for those of no source). Filled under the
// process-wide diagnostics mutex; read it only once the threads that report have finished.
struct ApiErrorInfo {
  store sinks;

  // Forgets the text that to_string last produced on this thread. The reports stay: a build
  // resets between inputs and must still answer for what earlier inputs reported.
  static void reset();
};

}  // namespace results

enum class ResultType { json, console };

// Where the current thread's reports go: the file being compiled, its store, and the settings
// that decide what is kept and printed. The compile blackboard owns one per build.
struct DiagnosticsTarget {
  std::string source_filename;
  results::ApiErrorInfo sinks;
  std::uint64_t warning_mask = 0;
  ResultType result_type = ResultType::json;
  bool strict = false;

  // Takes the option "result_type": "console" prints each report as it is made; any other value
  // (or none) only collects reports for the JSON document.
  void configure(const IOptions& options);
};

// The current thread's target; reporters require one.
DiagnosticsTarget* current_diagnostics_target();
// Makes `target` (or none) the current thread's target until it is replaced; for owners whose
// lifetime is not a scope, such as the parse context of a thread. Returns the previous target.
DiagnosticsTarget* set_current_diagnostics_target(DiagnosticsTarget* target);

// Makes `target` the current thread's target for the scope's lifetime; scopes nest.
class DiagnosticsScope {
 public:
  explicit DiagnosticsScope(DiagnosticsTarget& target);
  ~DiagnosticsScope();
  DiagnosticsScope(const DiagnosticsScope&) = delete;
  DiagnosticsScope& operator=(const DiagnosticsScope&) = delete;

 private:
  DiagnosticsTarget* previous_;
};

extern const char* const invalid_utf8_message;

void compiler_error(std::string message, int line, int column, const std::string& context,
                    long code);
void compiler_error_marker(std::string message, int line, int column);
// True when the report was filed, false when the warning mask dropped it.
bool compiler_warning(std::string message, int line, int column, long code);
void compiler_note(std::string message, int line, int column, long code);
void compiler_strict_warning(const std::string& message, int line, int column, long code);
void application_error(const std::string& message);
void application_note(const std::string& message);

// The console printer every reporter calls before it stores the report (so a marker lines up
// under the report just printed). Prints nothing unless the target is in console mode.
void callback_diagnostics(const std::string& file, const DiagnosticsInfo& info);

namespace results {

store& sinks();
std::vector<DiagnosticsInfo>& sink(const std::string& file);
bool has_errors();
std::size_t count_errors();
void format_results(nlohmann::json& out, const store& sinks);
std::vector<std::string> collect_formatted_errors(const store& sinks);

// The result document of the current thread's target, compact. The pointer stays valid until
// the next to_string or ApiErrorInfo::reset on this thread.
const char* to_string();

}  // namespace results

}  // namespace tir::compiler

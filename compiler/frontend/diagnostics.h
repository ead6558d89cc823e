// Reports of the rule-language compiler: the reporters that file problems per source file, the
// console printer and the JSON result document of a build. Reporters may run on several threads
// at once; one process-wide mutex serialises every filing and its console line.
#pragma once

#include <cstddef>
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

// The reports of one build per file name, and the number of errors among them, kept as reports
// are filed: whether a build has failed is asked after every statement, and counting the whole
// store each time made a source of many reports cost their square. The lists are read-only from
// outside, so the count cannot miss a change: reports arrive through add, leave through clear.
class store {
 public:
  using lists = std::map<std::string, std::vector<DiagnosticsInfo>>;
  using value_type = lists::value_type;
  using const_iterator = lists::const_iterator;

  void add(const std::string& file, DiagnosticsInfo info);
  void clear();
  std::size_t errors() const { return errors_; }

  // The list of `file`, empty when it had none; like a map's operator[], it then keeps that empty
  // list (so the file is named in the result document).
  const std::vector<DiagnosticsInfo>& operator[](const std::string& file) { return lists_[file]; }
  const std::vector<DiagnosticsInfo>& at(const std::string& file) const { return lists_.at(file); }
  const_iterator find(const std::string& file) const { return lists_.find(file); }
  std::size_t count(const std::string& file) const { return lists_.count(file); }
  const_iterator begin() const { return lists_.begin(); }
  const_iterator end() const { return lists_.end(); }
  bool empty() const { return lists_.empty(); }
  std::size_t size() const { return lists_.size(); }

 private:
  lists lists_;
  std::size_t errors_ = 0;
};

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
const std::vector<DiagnosticsInfo>& sink(const std::string& file);
bool has_errors();
std::size_t count_errors();
void format_results(nlohmann::json& out, const store& sinks);
std::vector<std::string> collect_formatted_errors(const store& sinks);

// The result document of the current thread's target, compact. The pointer stays valid until
// the next to_string or ApiErrorInfo::reset on this thread.
const char* to_string();

}  // namespace results

}  // namespace tir::compiler

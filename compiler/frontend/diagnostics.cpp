/*
 * Files each compiler report in the store of the calling thread's target, echoes it on the console
 * if asked, and renders a store as JSON or plain lines. A reporter fetches its target, applies the
 * warning mask where it takes a code, makes the text valid UTF-8 and ends in file_report, which
 * prints and then stores under the process-wide mutex. A target must be installed on the thread
 * first, through a DiagnosticsScope or set_current_diagnostics_target, or reporting throws. The
 * target pointer and the finished result text are per thread; the mutex is shared.
 */
#include "compiler/frontend/diagnostics.h"

#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <utf8/checked.h>

#include "foundation/options.h"
#include "foundation/utf8.h"

namespace tir::compiler {

namespace {

// One lock for every target: console lines of different builds must not interleave either.
std::mutex& diagnostics_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A new thread starts with no target and does not inherit the one of the thread that started it.
thread_local DiagnosticsTarget* current_target = nullptr;
thread_local std::string api_error_info_buffer;

DiagnosticsTarget& target() {
  DiagnosticsTarget* target = current_diagnostics_target();
  if (target == nullptr) {
    throw std::logic_error("compiler diagnostics reported with no diagnostics target");
  }
  return *target;
}

// A code survives only if every one of its bits is set in the mask: code 6 is dropped by mask 2 (6
// & 2 is 2) and kept by mask 7. Code 0 always passes, and the default mask of 0 drops every other
// code.
bool masked_out(const DiagnosticsTarget& target, long code) {
  const auto bits = static_cast<std::uint64_t>(code);
  return bits != 0 && (bits & target.warning_mask) != bits;
}

// Gives up the whole text when it is invalid, where repaired_text swaps only the bad sequences and
// keeps the rest readable.
std::string checked_text(std::string text) {
  if (!string::unicode::is_utf8(text)) {
    return invalid_utf8_message;
  }
  return text;
}

// Texts filed without the whole-message check (markers quote source, application texts come
// from anywhere) still end up in the result document, whose writer rejects invalid UTF-8.
std::string repaired_text(std::string text) {
  if (string::unicode::is_utf8(text)) {
    return text;
  }
  std::string repaired;
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(repaired));
  return repaired;
}

// Caller holds the mutex.
void file_report(DiagnosticsTarget& target, const std::string& file, DiagnosticsInfo info) {
  // Printing comes first because the next line moves `info` into the store. The printer looks up
  // the thread's target itself, so `target` has to be that same one.
  callback_diagnostics(file, info);
  target.sinks.sinks.add(file, std::move(info));
}

void report(const std::string& file, DiagnosticsInfo::MessageType type, std::string message,
            int line, int column, std::uint32_t id) {
  DiagnosticsTarget& t = target();
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  file_report(t, file, DiagnosticsInfo(type, line, column, std::move(message), id));
}

}  // namespace

const char* const invalid_utf8_message = "Cannot display context, has invalid utf8 characters";

const std::string& diagnostic_type_to_string(const DiagnosticsInfo& info) {
  // Indexed by the enumerator's value, so the order must follow MessageType (0 to 3). A value
  // outside the enumeration falls through the switch and is named a note.
  static const std::string names[] = {"error", "warning", "note", "error_marker"};
  switch (info.type) {
    case DiagnosticsInfo::error:
    case DiagnosticsInfo::warning:
    case DiagnosticsInfo::note:
    case DiagnosticsInfo::error_marker:
      return names[info.type];
  }
  return names[DiagnosticsInfo::note];
}

std::ostream& operator<<(std::ostream& out, const DiagnosticsInfo& info) {
  if (info.line != -1) {
    out << '(' << info.line << ',' << info.column << "): ";
  }
  return out << info.message;
}

void results::ApiErrorInfo::reset() {
  api_error_info_buffer.clear();
  api_error_info_buffer.shrink_to_fit();
}

void DiagnosticsTarget::configure(const IOptions& options) {
  result_type =
      options.get("result_type", "json") == "console" ? ResultType::console : ResultType::json;
}

DiagnosticsTarget* current_diagnostics_target() { return current_target; }

DiagnosticsTarget* set_current_diagnostics_target(DiagnosticsTarget* target) {
  DiagnosticsTarget* previous = current_target;
  current_target = target;
  return previous;
}

DiagnosticsScope::DiagnosticsScope(DiagnosticsTarget& target) : previous_(current_target) {
  current_target = &target;
}

// Puts back what was current when the scope opened, even if set_current_diagnostics_target was
// called meanwhile. The scope must therefore end on the thread that opened it, inner scopes first.
DiagnosticsScope::~DiagnosticsScope() { current_target = previous_; }

void compiler_error(std::string message, int line, int column, const std::string& context,
                    long code) {
  DiagnosticsTarget& t = target();
  if (masked_out(t, code)) {
    return;
  }
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  message = checked_text(std::move(message));
  // The context is checked apart from the message, so an invalid one is replaced by the fixed text
  // and the message before it survives.
  if (!context.empty()) {
    message += string::unicode::is_utf8(context) ? context : std::string(invalid_utf8_message);
  }
  // Calls file_report directly, since report would lock the mutex already held here. The code
  // served only for the mask; an error is filed with id 0.
  file_report(t, t.source_filename,
              DiagnosticsInfo(DiagnosticsInfo::error, line, column, std::move(message), 0));
}

void compiler_error_marker(std::string message, int line, int column) {
  report(target().source_filename, DiagnosticsInfo::error_marker, repaired_text(std::move(message)),
         line, column, 0);
}

bool compiler_warning(std::string message, int line, int column, long code) {
  DiagnosticsTarget& t = target();
  if (masked_out(t, code)) {
    return false;
  }
  report(t.source_filename, DiagnosticsInfo::warning, checked_text(std::move(message)), line,
         column, static_cast<std::uint32_t>(code));
  return true;
}

void compiler_note(std::string message, int line, int column, long code) {
  DiagnosticsTarget& t = target();
  if (masked_out(t, code)) {
    return;
  }
  report(t.source_filename, DiagnosticsInfo::note, checked_text(std::move(message)), line, column,
         0);
}

void compiler_strict_warning(const std::string& message, int line, int column, long code) {
  // In strict mode the code becomes 0, so the mask cannot drop the report, and as an error it
  // makes the build count as failed.
  if (target().strict) {
    compiler_error(message, line, column, "", 0);
  } else {
    compiler_warning(message, line, column, code);
  }
}

void application_error(const std::string& message) {
  report("app", DiagnosticsInfo::error, repaired_text(message), -1, 0, 0);
}

void application_note(const std::string& message) {
  report("app", DiagnosticsInfo::note, repaired_text(message), -1, 0, 0);
}

// Takes no lock, because file_report calls it with the non-recursive mutex held; it reads the
// store to place a marker.
void callback_diagnostics(const std::string& file, const DiagnosticsInfo& info) {
  const DiagnosticsTarget& t = target();
  if (t.result_type != ResultType::console) {
    return;
  }
  std::ostream& out = std::cout;
  if (info.type != DiagnosticsInfo::error_marker) {
    // An error with id 0 at 3:7 of a.x prints as "a.x:3:7:error:text"; a report for "app" starts
    // with a bare colon.
    out << (file == "app" ? std::string() : file) << ':';
    if (info.line >= 0) {
      out << info.line << ':' << info.column << ':';
    }
    out << diagnostic_type_to_string(info) << ':';
    if (info.id != 0) {
      out << "(0x" << std::hex << info.id << std::dec << ") ";
    }
    out << info.message << std::endl;
    return;
  }
  // The marker lines up under the message of the last report printed for this file.
  const DiagnosticsInfo* anchor = nullptr;
  const auto found = t.sinks.sinks.find(file);
  if (found != t.sinks.sinks.end()) {
    // Searches from the newest report and passes over markers, so several markers in a row align
    // under the same report.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
      if (it->type != DiagnosticsInfo::error_marker) {
        anchor = &*it;
        break;
      }
    }
  }
  // Rebuilds the width of the printed prefix, the 4 standing for its colons. For an error at 3:7
  // of a.x, "37error" has 7 characters and 3 + 7 + 4 = 14, the length of "a.x:3:7:error:".
  const std::string prefix =
      anchor != nullptr ? std::to_string(anchor->line) + std::to_string(anchor->column) +
                              diagnostic_type_to_string(*anchor)
                        : std::to_string(info.line) + std::to_string(info.column) + "unknown";
  out << std::string(file.size() + prefix.size() + 4, ' ') << info.message << std::endl;
}

namespace results {

void store::add(const std::string& file, DiagnosticsInfo info) {
  // A marker has a type of its own and does not raise the count.
  if (info.type == DiagnosticsInfo::error) ++errors_;
  lists_[file].push_back(std::move(info));
}

void store::clear() {
  lists_.clear();
  errors_ = 0;
}

store& sinks() { return target().sinks.sinks; }

// The lock covers the lookup, which may insert a list. The returned reference survives the adding
// of other files, since map nodes do not move, but a further report for the same file may
// reallocate the elements being read.
const std::vector<DiagnosticsInfo>& sink(const std::string& file) {
  DiagnosticsTarget& t = target();
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  return t.sinks.sinks[file];
}

std::size_t count_errors() {
  const DiagnosticsTarget& t = target();
  std::lock_guard<std::mutex> lock(diagnostics_mutex());
  return t.sinks.sinks.errors();
}

bool has_errors() { return count_errors() != 0; }

void format_results(nlohmann::json& out, const store& sinks) {
  if (sinks.empty()) {
    out = nullptr;
    return;
  }
  out = nlohmann::json::object();
  for (const auto& file : sinks) {
    nlohmann::json& list = out[file.first];
    // Set explicitly so that a file whose list is empty, as operator[] can leave it, gives [] and
    // not null.
    list = nlohmann::json::array();
    for (const auto& info : file.second) {
      nlohmann::json item = nlohmann::json::object();
      if (info.line != -1) {
        item["line"] = info.line;
        item["column"] = info.column;
      }
      item["msg"] = info.message;
      item["type"] = diagnostic_type_to_string(info);
      if (info.id != 0) {
        item["code"] = info.id;
      }
      list.push_back(std::move(item));
    }
  }
}

// Takes reports of every type, not just errors, and leaves the type out of the text. A report at
// 3:7 of a.x gives "a.x(3,7): text"; one without a position is indented by the name's length plus
// 8, here 11 spaces.
std::vector<std::string> collect_formatted_errors(const store& sinks) {
  std::vector<std::string> lines;
  for (const auto& file : sinks) {
    for (const auto& info : file.second) {
      std::ostringstream line;
      if (info.line != -1) {
        line << file.first;
      } else {
        line << std::string(file.first.size() + 8, ' ');
      }
      line << info;
      lines.push_back(line.str());
    }
  }
  return lines;
}

const char* to_string() {
  // Asked before the lock below is taken, since count_errors locks the same mutex.
  const bool ok = !has_errors();
  const DiagnosticsTarget& t = target();
  nlohmann::json document = nlohmann::json::object();
  document["return"] = ok;
  {
    std::lock_guard<std::mutex> lock(diagnostics_mutex());
    format_results(document["sink"], t.sinks.sinks);
  }
  // dump throws on invalid UTF-8, which is why the reporters check or repair their texts before
  // filing them.
  api_error_info_buffer = document.dump();
  return api_error_info_buffer.c_str();
}

}  // namespace results

}  // namespace tir::compiler

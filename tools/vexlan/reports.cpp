/*
 * Turns the compiler's JSON result into readable lines and a yes-or-no verdict. One walk over the
 * result's files passes each report to a writer, which reads its fields through two tolerant
 * lookups. A field that is missing or of the wrong type gives a default, not an exception.
 */
#include "reports.h"

#include <algorithm>
#include <string>

namespace vexlan::cli {

namespace {

std::string text_of(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

long number_of(const nlohmann::json& object, const char* key, long fallback) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number_integer() ? found->get<long>() : fallback;
}

void write_report(const std::string& file, const nlohmann::json& report, std::ostream& out) {
  if (!report.is_object()) return;
  const std::string type = text_of(report, "type");
  const std::string message = text_of(report, "msg");
  if (type == "error_marker") {
    out << message << '\n';
    return;
  }
  out << (file == "app" ? std::string("vexlan") : file) << ':';
  const long line = number_of(report, "line", -1);
  if (line >= 0) out << line << ':' << std::max(1L, number_of(report, "column", 0)) << ':';
  out << ' ' << (type.empty() ? std::string("note") : type) << ':';
  // Messages that start with a space or a line break keep it: it indents the parts of a test.
  if (message.empty() || (message[0] != ' ' && message[0] != '\n')) out << ' ';
  out << message << '\n';
}

}  // namespace

void write_reports(const nlohmann::json& result, std::ostream& out,
                   const std::map<std::string, std::string>& given) {
  const auto sink = result.find("sink");
  if (sink == result.end() || !sink->is_object()) return;
  // Reports keep their array order, so a marker stays beneath the error it follows.
  for (const auto& [file, reports] : sink->items()) {
    if (!reports.is_array()) continue;
    const auto name = given.find(file);
    for (const auto& report : reports) {
      write_report(name != given.end() ? name->second : file, report, out);
    }
  }
}

// A missing or non-boolean value counts as failure.
bool build_succeeded(const nlohmann::json& result) {
  const auto found = result.find("return");
  return found != result.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace vexlan::cli

#include "domain/compile_check.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/exception.h"
#include "foundation/json_depth.h"

using nlohmann::json;

namespace {

// Result documents come from hosts as well as from our own builder, so nothing in them is
// trusted: a missing member read through operator[] on a const value is undefined behaviour.
[[noreturn]] void malformed(const std::string& what) {
  throw tir::Exception("Invalid compiler result: " + what);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string& string_member(const json& diagnostic, const char* key,
                                 const std::string& where) {
  const json* value = member(diagnostic, key);
  if (value == nullptr) malformed(where + " has no " + quoted(key));
  if (!value->is_string()) {
    malformed(where + ": " + quoted(key) + " must be string, but is " + value->type_name());
  }
  return value->get_ref<const std::string&>();
}

// A sink object is walked in key order; an array names its sinks by index.
template <typename Visit>
void for_each_sink(const json& sinks, Visit&& visit) {
  if (sinks.is_object()) {
    for (const auto& [name, diagnostics] : sinks.items()) visit(name, diagnostics);
  } else {
    for (std::size_t i = 0; i < sinks.size(); ++i) visit(std::to_string(i), sinks[i]);
  }
}

struct Diagnostic {
  const std::string& type;
  const std::string& msg;
  const json* line;  // with its column, or neither
  const json* column;
};

Diagnostic read_diagnostic(const json& diagnostic, const std::string& where) {
  if (!diagnostic.is_object()) {
    malformed(where + " must be an object, but is " + diagnostic.type_name());
  }
  const std::string& type = string_member(diagnostic, "type", where);
  const std::string& msg = string_member(diagnostic, "msg", where);
  const json* line = member(diagnostic, "line");
  const json* column = member(diagnostic, "column");
  if ((line == nullptr) != (column == nullptr)) {
    malformed(where + " has " +
              (line != nullptr ? "\"line\" without \"column\"" : "\"column\" without \"line\""));
  }
  if (line != nullptr && (!line->is_number_integer() || !column->is_number_integer())) {
    malformed(where + ": \"line\" and \"column\" must be integers");
  }
  return {type, msg, line, column};
}

template <typename Visit>
void for_each_diagnostic(const json& sinks, Visit&& visit) {
  for_each_sink(sinks, [&](const std::string& name, const json& diagnostics) {
    const std::string where = "sink " + quoted(name);
    if (!diagnostics.is_array() && !diagnostics.is_object()) {
      malformed(where + " must be an array, but is " + diagnostics.type_name());
    }
    std::size_t index = 0;
    for (const auto& diagnostic : diagnostics) {
      visit(name,
            read_diagnostic(diagnostic, "diagnostic " + std::to_string(index++) + " of " + where));
    }
  });
}

void print(std::ostream& out, const std::string& sink, const Diagnostic& diagnostic,
           bool marker_layout) {
  if (marker_layout && diagnostic.type == "error_marker") {
    out << std::string(sink.size() + 10, ' ') << diagnostic.msg << std::endl;
  } else if (diagnostic.line != nullptr) {
    out << sink << ':' << diagnostic.line->dump() << ':' << diagnostic.column->dump() << ':'
        << json(diagnostic.type).dump() << ' ' << diagnostic.msg << std::endl;
  } else {
    out << sink << ':' << diagnostic.msg << std::endl;
  }
}

}  // namespace

namespace vexlan::compiler {

int display_return_message(const char* text, std::ostream& out, bool marker_layout) {
  if (text == nullptr) return -1;
  json result;
  try {
    tir::json::check_depth(text, text + std::strlen(text));
    result = json::parse(text, nullptr, true, false);
  } catch (const json::exception& error) {  // a number too large to hold is out_of_range
    malformed(std::string("not JSON: ") + error.what());
  }
  if (!result.is_object())
    malformed(std::string("must be an object, but is ") + result.type_name());

  const json* success = member(result, "return");
  if (success == nullptr || !success->is_boolean()) {
    malformed(std::string("\"return\" must be boolean, but is ") +
              (success == nullptr ? "null" : success->type_name()));
  }
  if (success->get<bool>()) return 0;

  const json* sinks = member(result, "sink");
  if (sinks == nullptr) return -1;
  if (!sinks->is_object() && !sinks->is_array()) {
    malformed(std::string("\"sink\" must be an object, but is ") + sinks->type_name());
  }
  // Checked whole before the first line, so a bad document prints nothing.
  for_each_diagnostic(*sinks, [](const std::string&, const Diagnostic&) {});
  for_each_diagnostic(*sinks, [&](const std::string& sink, const Diagnostic& diagnostic) {
    print(out, sink, diagnostic, marker_layout);
  });
  return -1;
}

}  // namespace vexlan::compiler

namespace tir {

namespace {

std::atomic<DomainBuilder>& installed_builder() {
  static std::atomic<DomainBuilder> builder{nullptr};
  return builder;
}

}  // namespace

void install_domain_builder(DomainBuilder builder) { installed_builder().store(builder); }

DomainBuilder domain_builder() { return installed_builder().load(); }

int check_domain_file(const std::string& options, std::string& message) {
  const DomainBuilder build = domain_builder();
  if (build == nullptr) {
    std::ostringstream error;
    error << "No domain builder installed, cannot compile the domain";
    throw Exception(error);
  }
  const char* result = build(options);
  std::stringstream buffer;
  const int code = vexlan::compiler::display_return_message(result, buffer, true);
  if (code != 0) message = buffer.str();
  return code;
}

int check_domain_file(const std::stringstream& options, std::string& message) {
  return check_domain_file(options.str(), message);
}

}  // namespace tir

// The compiler's result document, as lines an editor reads: file:line:column: type: message.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace vexlan::cli {

// Writes every report of the result's "sink". Reports of the build as a whole (file "app")
// start with "vexlan:"; a report without a line gives no position; a column the compiler does
// not know (0) is written as 1, the first. An "error_marker" (the source excerpt and the caret
// under an error) is written as it stands, under the report it belongs to. The compiler names
// files by their full paths; `given` maps such a path back to the name the user gave.
void write_reports(const nlohmann::json& result, std::ostream& out,
                   const std::map<std::string, std::string>& given);

// The result's "return": whether the build (and its tests) succeeded.
bool build_succeeded(const nlohmann::json& result);

}  // namespace vexlan::cli

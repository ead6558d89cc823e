// Types the domain builder stores as object rows of the FILES container: each writes itself
// as one JSON text (ostream) and reads one back (istream), which raises the JSON library's
// parse error for text that is not JSON.
#pragma once

#include <istream>
#include <map>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace tir::compiler {

// An ordered text-to-text map, stored as one JSON object (for example the row
// "uniq_id_2_filename_map": source-file id to source-file name).
class StringStringMap : public std::map<std::string, std::string> {
 public:
  using std::map<std::string, std::string>::map;

  void ostream(std::ostream& stream) const {
    stream << nlohmann::json(static_cast<const std::map<std::string, std::string>&>(*this)).dump();
  }

  void istream(std::istream& stream) {
    auto parsed = nlohmann::json::parse(stream).get<std::map<std::string, std::string>>();
    std::map<std::string, std::string>::swap(parsed);
  }
};

}  // namespace tir::compiler

// A rule-language source parsed and reduced to plain texts, so two parses of one source (for
// example whole and with its entry lists cut into pieces) can be compared field by field.
#pragma once

#include <string>
#include <vector>

namespace tir::testing {

struct ParsedSource {
  std::string tree;
  // Every lexicon entry as "line:offset text[:second]".
  std::vector<std::string> entries;
  // Every report as "type line:column: message".
  std::vector<std::string> reports;

  bool operator==(const ParsedSource& other) const {
    return tree == other.tree && entries == other.entries && reports == other.reports;
  }
  bool operator!=(const ParsedSource& other) const { return !(*this == other); }
};

// Parses `source` under the file name `filename` with the parser's current settings.
ParsedSource parse_source(const std::string& source, const std::string& filename = "a.vex");

}  // namespace tir::testing

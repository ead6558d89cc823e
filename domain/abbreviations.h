// Word lists (abbreviations, apostrophe forms, measure words) turned into one regular-expression
// alternation text. Each non-empty, non-comment line of a list is one alternative taken as
// regular-expression syntax (nothing is escaped), joined by '|' in file and line order.
// Stateless; the checks go through the process-wide expression cache, which has its own lock.
#pragma once

#include <string>
#include <vector>

namespace tir::core {

// The alternation of all lists, unchecked. A missing file is logged as a warning and skipped; a
// file that cannot be read contributes what was read before the failure. No alternatives give
// the empty text.
std::string generate_abbreviation_expression(const std::vector<std::string>& files);

// The same, checked to compile (and left compiled in the process-wide cache). Throws
// tir::Exception "Could not load regex pattern invalid expression: <reason>in [<file>, ...]".
std::string build_abbreviation_expression(const std::vector<std::string>& files);

// The list file followed by its "<file>.user" companion when that exists.
std::string build_abbreviation_expression(const std::string& file);

}  // namespace tir::core

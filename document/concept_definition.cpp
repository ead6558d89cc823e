/*
 * Turns name and value strings into Attributes and back. A function placeholder builds its
 * arguments through the first conversion, so its values follow the same quoting rule.
 */
#include "document/concept_definition.h"

#include "foundation/string_utils.h"

namespace tir {

// In the initializers the names in parentheses are the parameters, which hide the members; a body
// added here would see `name` already moved from.
VexFunctionPlaceHolder::VexFunctionPlaceHolder(
    std::string name, const std::vector<std::pair<std::string, std::string>>& attributes)
    : name(std::move(name)), attributes(convert_attributes(attributes)) {}

Attributes convert_attributes(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Attributes attributes;
  for (const auto& [name, value] : pairs) attributes.add(name, tir::string::strip_quotes(value));
  return attributes;
}

std::vector<std::pair<std::string, std::string>> convert_attributes(const Attributes& attributes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(attributes.size());
  for (const auto& [name, value] : attributes) pairs.emplace_back(name, to_string(value));
  return pairs;
}

}  // namespace tir

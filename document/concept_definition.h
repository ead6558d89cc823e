// What a domain's `on` statements say about one concept name: attributes every such concept
// receives and functions run for it, in order. Read from the domain file's
// "uniq_concept_definitions" row (domain/domain_tables.h), which rule actions read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/attributes.h"

namespace tir {

// A function call stored with a definition: its uri and its arguments.
struct VexFunctionPlaceHolder {
  VexFunctionPlaceHolder() = default;
  // The argument values lose their surrounding quotes, as convert_attributes does.
  VexFunctionPlaceHolder(std::string name,
                         const std::vector<std::pair<std::string, std::string>>& attributes);

  std::string name;
  Attributes attributes;
};

struct ConceptDefinition {
  Attributes attributes;
  std::vector<VexFunctionPlaceHolder> functions;
};

// Each pair added in order, its value without surrounding double quotes (a value of at least two
// bytes that begins with a quote loses its first and its last byte).
Attributes convert_attributes(const std::vector<std::pair<std::string, std::string>>& pairs);
// Each entry as (name, display text), in order.
std::vector<std::pair<std::string, std::string>> convert_attributes(const Attributes& attributes);

}  // namespace tir

// What a domain's `on` statements say about one concept name: attributes every such concept
// receives and actions run for it, in order. Read from the domain file's
// "uniq_concept_definitions" row.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/attributes.h"

namespace tir {

struct ConceptDefinition {
  // A value written as an f-string is stored as text: f, a double quote, the body, a quote.
  Attributes attributes;
  // Each action's uri and its arguments.
  std::vector<std::pair<std::string, Attributes>> actions;
};

}  // namespace tir

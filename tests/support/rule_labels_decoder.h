// Readable names of rule-network arc labels, so that tests compare paths such as
// "capture_begin:1 token:5 capture_end:1" instead of numbers.
#pragma once

#include <cstdint>
#include <string>

#include <fst/symbol-table.h>

namespace tir::testing {

// "token:12", "concept:3", "concept_begin:3", "concept_end:3", "capture_begin:7",
// "capture_end:7", "gap", "any_token", "negation", "negation_with", "negation_without",
// "negation_end", "eps". Labels that keep a symbol index read their text from `symbols`:
// "attributes:k=v" (ATT), "property:name" (PROP) and the capture attribute text itself
// ("@k=v"); without a table, or when the index has no text, "attributes#4", "property#4",
// "label#4". Anything else, as "<0x...>".
std::string decode_rule_label(std::uint32_t label, const fst::SymbolTable* symbols = nullptr);

}  // namespace tir::testing

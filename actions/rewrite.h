// "vex::rewrite": a rule overwrites what analysis found for the tokens of its match (literal,
// readings, properties) from the JSON array in its function concept's attribute "_tokens", one
// object per token, in order from the first token after the function concept. Structural
// problems warn on standard error; a JSON syntax error and a property that is not a text throw.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "document/morph_data.h"

namespace tir {

namespace runtime {
class Context;
}

// Runs at once, inside the insertion of its function concept, which it flags deleted once every
// element has been applied (or the sentence has run out of tokens). Values nested deeper than
// max_rewrite_depth are refused with tir::Exception before anything changes.
struct RewriteHandler {
  std::string operator()(const runtime::Context& context) const;
};

// The deepest nesting of arrays and objects that "_tokens" may use; the elements need three.
inline constexpr int max_rewrite_depth = 16;

// Replaces `readings` by the one reading that `morphology` describes: {"pos", "stem"} texts and,
// optionally, "components", an array of such objects for the compound parts. Without a text
// "pos" and "stem" it warns and leaves `readings` alone; components it cannot read are warned
// about and skipped.
void add_morphdata(Readings& readings, const nlohmann::json& morphology);

}  // namespace tir

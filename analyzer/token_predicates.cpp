/*
 * Each test scans the token's readings and stops at the first match, so a token without readings
 * can pass only through its own properties.
 */
#include "analyzer/token_predicates.h"

#include <algorithm>

#include "document/pos_table.h"

namespace tir {

bool has_pos(const Token* token, const unsigned& pos_class) {
  return std::any_of(token->readings.begin(), token->readings.end(), [&](const MorphData& r) {
    // An id of 0x30005 is compared as 0x30000, so a class with low bits set matches nothing.
    return (r.pos_id & language::pos_table::class_mask) == pos_class;
  });
}

bool has_pos(const Token* token, const std::string& prefix) {
  return std::any_of(token->readings.begin(), token->readings.end(), [&](const MorphData& r) {
    // A text shorter than the prefix compares as unequal.
    return r.pos.compare(0, prefix.size(), prefix) == 0;
  });
}

bool has_property(const Token& token, const std::string& property) {
  if (token.properties.count(property) != 0) return true;
  return std::any_of(token.readings.begin(), token.readings.end(), [&](const MorphData& r) {
    return std::find(r.extras.begin(), r.extras.end(), property) != r.extras.end();
  });
}

}  // namespace tir

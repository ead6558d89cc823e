// Splits a token whose literal matched the language's measurement expression (a value glued to a
// unit, a currency sign glued to a value and a multiplier) into two or three tokens with first
// readings, and marks the parts that reading attachment still has to resolve.
// The expression's groups: 1 and 2 (unit, value), 2 and 3 (value, unit) or 1, 2 and 3 (sign,
// value, multiplier), following each other without gaps.
#pragma once

#include <cstdint>
#include <vector>

#include "document/annotation.h"
#include "foundation/regex.h"

namespace tir {

// Document byte offsets of a token's literal positions: entry p is where literal byte p lies in
// the document (size: literal length + 1). A literal normalised by the tokenizer can be shorter
// or longer than the bytes it came from; without a table a position p lies at begin + p.
using LiteralOffsets = std::vector<std::uint32_t>;

// Dispatches on the number of matched groups from group 1 on: two with group 1 (unit, value),
// two without it (value, unit), three (sign, value, multiplier); any other count changes nothing.
// New tokens are appended to the sentence's list, which must end with `token`.
void apply_measurement(Sentence* sentence, Token* token, const SMatch& match,
                       const LiteralOffsets* offsets = nullptr);
// Whether apply_measurement changes anything for the match: two or three groups matched.
bool measurement_applies(const SMatch& match);
void apply_measurement_unit_value(Sentence* sentence, Token* token, const SubMatch& unit,
                                  const SubMatch& value, const LiteralOffsets* offsets = nullptr);
void apply_measurement_value_unit(Sentence* sentence, Token* token, const SubMatch& value,
                                  const SubMatch& unit, const LiteralOffsets* offsets = nullptr);
// Throws std::out_of_range when the match holds fewer than four groups.
void apply_3part_measurement(Sentence* sentence, Token* token, const SMatch& match,
                             const LiteralOffsets* offsets = nullptr);

}  // namespace tir

/*
 * Cuts a token whose literal glues a value to a unit, currency sign or multiplier into abutting
 * tokens. The number of matched groups picks the split; the given token is shortened in place to
 * become the leading part, and the other parts are new tokens appended to the sentence. Parts with
 * a settled meaning get a first reading, while an open one gets to_resolve together with the
 * sentence's measurement_fixup flag.
 */
#include "tokens/measurement.h"

#include "document/token_flags.h"

namespace tir {

namespace {

using token_flags::final_readings;
constexpr std::uint64_t to_resolve = token_flags::measurement_part;
constexpr std::uint64_t third_part = token_flags::holds_unit;

// The document offset of a literal byte position. Positions are counted in the literal as it was
// before the split, so that a normalised literal still maps onto the bytes it came from.
std::int32_t at(const LiteralOffsets* offsets, std::size_t position, std::int32_t begin) {
  // The table has one entry more than the literal has bytes, so the end of the last part is still
  // looked up. Without a table, position 2 of a token beginning at 10 lies at 12.
  if (offsets != nullptr && position < offsets->size()) {
    return static_cast<std::int32_t>((*offsets)[position]);
  }
  return begin + static_cast<std::int32_t>(position);
}

Token* append_token(Sentence* sentence, std::int32_t begin, std::int32_t end,
                    const std::string& literal) {
  auto* token = new Token(begin, end, literal);
  sentence->annotations.push_back(token);
  return token;
}

}  // namespace

namespace {

// Counting starts at 1 because group 0 is the whole match. A group that took no part still has a
// slot, so the size alone would not tell the forms apart.
int matched_groups(const SMatch& match) {
  int matched = 0;
  for (std::size_t i = 1; i < match.matches.size(); ++i) {
    if (match.matches[i].matched) ++matched;
  }
  return matched;
}

}  // namespace

// The tokenizer keeps this answer by text and skips the split when it is false, so the counts here
// must agree with the branches of apply_measurement.
bool measurement_applies(const SMatch& match) {
  const int matched = matched_groups(match);
  return matched == 2 || matched == 3;
}

void apply_measurement(Sentence* sentence, Token* token, const SMatch& match,
                       const LiteralOffsets* offsets) {
  const auto& groups = match.matches;
  const int matched = matched_groups(match);
  // Two matched groups fit both orders, and group 1 decides: "$", "5" is unit first, while an
  // unmatched group 1 followed by "5", "kg" is value first.
  const bool first_matched = groups.size() > 1 && groups[1].matched;
  if (matched == 2 && first_matched) {
    apply_measurement_unit_value(sentence, token, groups.at(1), groups.at(2), offsets);
  } else if (matched == 2) {
    apply_measurement_value_unit(sentence, token, groups.at(2), groups.at(3), offsets);
  } else if (matched == 3) {
    apply_3part_measurement(sentence, token, match, offsets);
  }
}

void apply_measurement_unit_value(Sentence* sentence, Token* token, const SubMatch& unit,
                                  const SubMatch& value, const LiteralOffsets* offsets) {
  const std::int32_t begin = token->begin;
  const std::size_t split = unit.text.size();
  token->set_text(unit.text);
  // This end is also the next token's begin, so it must be set first. With begin 20, no table and
  // the three-byte "€" before "5", the parts cover 20 to 23 and 23 to 24.
  token->end = at(offsets, split, begin);
  Token* next =
      append_token(sentence, token->end, at(offsets, split + value.text.size(), begin), value.text);
  token->readings.emplace_back("Nn-Sym", unit.text, 1.0);
  // The properties were read from the whole literal, so a mark such as "alphanum" need not hold
  // for the part that remains.
  token->properties.clear();
  next->readings.emplace_back("Num", value.text, 1.0);
  token->flags |= final_readings;
  next->flags |= final_readings;
}

void apply_measurement_value_unit(Sentence* sentence, Token* token, const SubMatch& value,
                                  const SubMatch& unit, const LiteralOffsets* offsets) {
  const std::int32_t begin = token->begin;
  const std::size_t split = value.text.size();
  token->set_text(value.text);
  token->end = at(offsets, split, begin);
  Token* next =
      append_token(sentence, token->end, at(offsets, split + unit.text.size(), begin), unit.text);
  token->readings.emplace_back("Num", value.text, 1.0);
  token->properties.clear();
  if (unit.text == "m") {
    // Minutes, metres or millions: reading attachment decides from the context.
    next->flags |= to_resolve;
    next->properties.insert("_mc_");
    // The unit has no reading yet and, unlike in the other two branches, the value does not get
    // final_readings.
    sentence->flags |= Sentence::measurement_fixup;
  } else if (unit.text == "bn" || unit.text == "tn" || unit.text == "k") {
    // The multiplier is read as a number of its own, but only the value token is marked final.
    next->readings.emplace_back("Num", unit.text, 1.0);
    next->properties.insert("measure");
    next->properties.insert("_mc_");
    token->flags |= final_readings;
  } else {
    next->readings.emplace_back("Nn-Sym", unit.text, 1.0);
    next->properties.insert("unit");
    token->flags |= final_readings;
    next->flags |= final_readings;
  }
}

void apply_3part_measurement(Sentence* sentence, Token* token, const SMatch& match,
                             const LiteralOffsets* offsets) {
  const SubMatch& sign = match.matches.at(1);
  const SubMatch& value = match.matches.at(2);
  const SubMatch& multiplier = match.matches.at(3);
  const std::int32_t begin = token->begin;
  // Saved now because token->end is overwritten below, and the third part must end where the whole
  // token did.
  const std::int32_t end = token->end;
  const std::size_t split = sign.text.size();

  token->set_text(sign.text);
  token->end = at(offsets, split, begin);
  token->readings.clear();
  token->readings.emplace_back("Nn-Sym", sign.text, 1.0);
  // A literal such as "$5m" earned these two by mixing letters and digits, which the sign alone
  // does not.
  token->properties.erase("nf");
  token->properties.erase("alphanum");
  token->flags |= final_readings;
  token->properties.insert("currency");

  Token* second =
      append_token(sentence, token->end, at(offsets, split + value.text.size(), begin), value.text);
  second->readings.emplace_back("Num", value.text, 1.0);
  second->flags |= final_readings;

  Token* third = append_token(sentence, second->end, end, multiplier.text);
  third->properties.insert("measure");
  third->flags |= to_resolve | third_part;
  sentence->flags |= Sentence::measurement_fixup;
}

}  // namespace tir

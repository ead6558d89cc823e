// What reading attachment and its repairs both read off a token: the tokenizer's flag bits, the
// part-of-speech class bits they test, and the two small checks they share.
#pragma once

#include <cstdint>

#include <unicode/umachine.h>

#include "document/blackboard.h"
#include "document/token_flags.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"

namespace tir::reading_flags {

using token_flags::abbreviation_span;
using token_flags::apostrophe_token;
using token_flags::ends_sentence;
using token_flags::final_readings;
using token_flags::header_span;
using token_flags::holds_unit;
using token_flags::markup;
using token_flags::measurement_part;
using token_flags::property_lookup;
using token_flags::token_map_reading;

// Part-of-speech class bits.
constexpr unsigned adj_class = 0x10000;
constexpr unsigned num_class = 0x400000;

// The case tests on single bytes read them as signed characters, so that every byte of a
// multi-byte character is neither upper, lower nor a digit: they only ever act on ASCII.
inline UChar32 signed_byte(char c) { return static_cast<signed char>(c); }

inline bool lookup_chain_empty(const Blackboard& blackboard) {
  const std::shared_ptr<core::MorphData>& chain = language_state(blackboard).morph_data;
  return !chain || chain->lookups.empty();
}

}  // namespace tir::reading_flags

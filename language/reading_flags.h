// What reading attachment and its repairs both read off a token: the tokenizer's flag bits, the
// part-of-speech class bits they test, and the two small checks they share.
#pragma once

#include <cstdint>

#include <unicode/umachine.h>

#include "document/blackboard.h"
#include "language/lookup_chain.h"

namespace tir::reading_flags {

// Token flags.
constexpr std::uint64_t property_lookup = 0x2;
constexpr std::uint64_t token_map_reading = 0x4;
constexpr std::uint64_t abbreviation_span = 0x20;
constexpr std::uint64_t apostrophe_token = 0x40;
constexpr std::uint64_t markup = 0x100;
constexpr std::uint64_t measurement_part = 0x200;
constexpr std::uint64_t holds_unit = 0x400;
constexpr std::uint64_t final_readings = 0x800;
constexpr std::uint64_t header_span = 0x1000;
constexpr std::uint64_t ends_sentence = 0x2000;

// Part-of-speech class bits.
constexpr unsigned adj_class = 0x10000;
constexpr unsigned num_class = 0x400000;

// The case tests on single bytes read them as signed characters, so that every byte of a
// multi-byte character is neither upper, lower nor a digit: they only ever act on ASCII.
inline UChar32 signed_byte(char c) { return static_cast<signed char>(c); }

inline bool lookup_chain_empty(const Blackboard& blackboard) {
  return !blackboard.morph_data || blackboard.morph_data->lookups.empty();
}

}  // namespace tir::reading_flags

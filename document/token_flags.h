// The bits of Token::flags: what text intake and the lookups learnt of a token, for the stages
// after them. A bit means the same wherever it is set or tested.
#pragma once

#include <cstdint>

namespace tir::token_flags {

// Compound readings of a lookup result were imported into the token.
constexpr std::uint64_t compound_readings = 0x1;
// The token map gave the token a status of the property range (2000-2999).
constexpr std::uint64_t property_lookup = 0x2;
// The token map gave it a punctuation status (500-509, 3000-4000): its readings are the map's.
constexpr std::uint64_t token_map_reading = 0x4;
// Of those, a plain or quoting punctuation mark (statuses 500 and 503).
constexpr std::uint64_t plain_or_quote_mark = 0x8;
// Lookup results were attached to a token with the property "tag" (Token::tag_flag).
constexpr std::uint64_t tag = 0x10;
// The token lies in an abbreviation the tokenizer recognised.
constexpr std::uint64_t abbreviation_span = 0x20;
// An apostrophe (token map status 513), or a token the tokenizer split or joined: both are read
// through the language's "apostrophe" lookups.
constexpr std::uint64_t apostrophe_token = 0x40;
// Markup (token map status 512): no word of the sentence, the tagger passes over it.
constexpr std::uint64_t markup = 0x100;
// A piece of a measurement ("5kg") still to be resolved, and the piece that holds its unit.
constexpr std::uint64_t measurement_part = 0x200;
constexpr std::uint64_t holds_unit = 0x400;
// The token's readings are settled; no lookup changes them.
constexpr std::uint64_t final_readings = 0x800;
// The token lies in a header the tokenizer recognised.
constexpr std::uint64_t header_span = 0x1000;
// A sentence ends after the token.
constexpr std::uint64_t ends_sentence = 0x2000;

}  // namespace tir::token_flags

// The token map: what each tokenizer rule status gives a token (first readings, properties and
// flag bits). The built-in map is built once per process and never changes; each language module
// keeps its own copy, extended from its configuration, and only reads it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tir {

class Sentence;
class Token;

// Rule status to entry texts; the texts of one status stay in insertion order. An entry "+X"
// adds a reading of part of speech X, "-X" removes the first reading of part of speech X and adds
// "nf", any other text is added as a property.
using TokenMap = std::multimap<int, std::string>;

namespace icu_detail {
// The 37 built-in entries.
const TokenMap& init_token_map();
}  // namespace icu_detail

// Appends the entries of the configuration's "tokenizer_mapper" ([[status, text, ...], ...]) to
// `map`, after the entries each status already has. An absent key changes nothing; a malformed
// value throws tir::Exception naming `config_path` and leaves `map` unchanged.
void extend_token_map(TokenMap& map, const nlohmann::json& config,
                      const std::filesystem::path& config_path);

// Token flag bits that follow from the rule status, and sentence flag 0x1 for status 513.
void set_property_lookup_flag(Sentence* sentence, Token* token, unsigned long status);

// Applies one entry text to the token (see TokenMap).
void apply_token_map_entry(Token* token, const std::string& entry);

}  // namespace tir

// Tests of a token's readings and properties, and the property removal that goes with them.
// None of the tests fails or changes the token. A reading's class is its part-of-speech id with
// the low 16 bits cleared.
#pragma once

#include <string>

#include "document/annotation.h"

namespace tir {

// Some reading's part-of-speech id has this class (the id with its low 16 bits cleared).
bool has_pos(const Token* token, const unsigned& pos_class);
// Some reading's part-of-speech text begins with `prefix` (an empty prefix matches any reading).
bool has_pos(const Token* token, const std::string& prefix);
// As has_pos, also asking the direct components of every reading.
bool has_pos_components(const Token* token, const unsigned& pos_class);
bool has_pos_components(const Token* token, const std::string& prefix);
// Some reading's part of speech begins with "Punct".
bool is_punctuation(const Token* token);
// A token with a reading of part of speech exactly "Punct-Quote" or "Punct-Open"; false for null
// and for other kinds of annotation.
bool is_open_quote(const Annotation* annotation);
// No reading of class Nn, and some reading of class Adv, Aux, Conj, Det, Part, Prep, Pron or V.
bool is_sentence_begin_candidate(const Token* token);
// The token's own properties, or the extra properties of any reading, hold `property`.
bool has_property(const Token& token, const std::string& property);
bool has_token_property(const Token* token, const std::string& property);
bool all_caps(const Token* token);  // property "all-cap"
bool init_cap(const Token* token);  // property "init-cap"
// True when the token had the property.
bool remove_token_property(Token* token, const std::string& property);

}  // namespace tir

// Tests of a token's readings and properties. None of them fails or changes the token.
#pragma once

#include <string>

#include "document/annotation.h"

namespace tir {

// Some reading's part-of-speech id has this class (the id with its low 16 bits cleared).
bool has_pos(const Token* token, const unsigned& pos_class);
// Some reading's part-of-speech text begins with `prefix` (an empty prefix matches any reading).
bool has_pos(const Token* token, const std::string& prefix);
// The token's own properties, or the extra properties of any reading, hold `property`.
bool has_property(const Token& token, const std::string& property);

}  // namespace tir

// Checks of formatted attribute values (f-strings): values with {variable} placeholders that a
// plug-in resolves while rules run. Read-only tables only, so any thread may call them.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace tir {

// The words a placeholder may begin with ("capture", "rule", "this", "sentence", "normalize",
// "camelize", "initial_caps").
const std::set<std::string>& fstring_keywords();

// The number of placeholders ("{...}" not part of "{{" or "}}"); 0 when there is none, -2 when
// one is malformed (check_fstring_variable), -1 when one holds a refused word.
std::int32_t check_fstring_pattern(const std::string& text);

// A placeholder written with its braces: a known head ("capture", "rule", "this", "sentence",
// "normalize", "camelize", "initial_caps"), a separator ('.', '(' or '['), then identifier steps
// with calls and indexes.
bool check_fstring_variable(const std::string& variable);

}  // namespace tir

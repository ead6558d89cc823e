// A nesting bound for JSON text that comes from outside: host options, domain descriptions, rows
// of domain files. The JSON library reads any depth without recursing, but copying, comparing
// and writing a value back recurse once per level, so a value nested some ten thousand levels
// deep overflows the stack long after it was read. Such text is checked before it is parsed.
#pragma once

#include <cstddef>
#include <string>

namespace tir::json {

// Deeper than any description or option set; far below what the recursive walks can take.
inline constexpr std::size_t max_depth = 256;

// Throws the JSON library's parse error 101 at the byte where the first JSON value of the text
// opens its array or object number max_depth + 1 without closing one. Only that first value is
// looked at, and text that is no JSON passes: its parser reports it.
void check_depth(const char* first, const char* last);
void check_depth(const std::string& text);

}  // namespace tir::json

// Escaping of a byte string for the inside of a JSON string literal (quotes not added).
// Bytes from 0x80 up pass unchanged: UTF-8 is not validated here.
#pragma once

#include <string>

namespace tir::json {

std::string escape_string(const std::string& text);

// Whether `text` can stand between quotes in JSON as it is: valid UTF-8 holding no quote,
// backslash or control byte. Concept names go into the result texts that way, unescaped.
bool writable_unescaped(const std::string& text);

}  // namespace tir::json

// Stream manipulators that write a string between double quotes, raw (quoted_string) or
// escaped for JSON (encoded_quoted_string). Each holds a reference: use it within the
// expression that writes it. Header-only.
#pragma once

#include <ostream>
#include <string>

#include "foundation/json_escape.h"

namespace tir {

struct quoted_string {
  explicit quoted_string(const std::string& text) : text(text) {}
  const std::string& text;
};

struct encoded_quoted_string {
  explicit encoded_quoted_string(const std::string& text) : text(text) {}
  const std::string& text;
};

inline std::ostream& operator<<(std::ostream& out, const quoted_string& quoted) {
  return out << '"' << quoted.text << '"';
}

inline std::ostream& operator<<(std::ostream& out, const encoded_quoted_string& quoted) {
  return out << '"' << json::escape_string(quoted.text) << '"';
}

}  // namespace tir

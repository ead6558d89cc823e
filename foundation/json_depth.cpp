/*
 * Bounds the nesting of the first JSON value by counting open brackets in one pass, without
 * recursion or parsing; square and curly ones count alike and are not matched by kind.
 */
#include "foundation/json_depth.h"

#include <nlohmann/json.hpp>

namespace tir::json {

void check_depth(const char* first, const char* last) {
  const char* at = first;
  while (at != last && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
  // A scalar nests nothing, whatever follows it.
  if (at == last || (*at != '[' && *at != '{')) return;
  std::size_t depth = 0;
  for (; at != last; ++at) {
    switch (*at) {
      case '"':
        // Brackets inside a string are text; an escape hides the quote after it.
        for (++at; at != last && *at != '"'; ++at) {
          if (*at == '\\' && at + 1 != last) ++at;
        }
        // An unterminated string ends the scan here, before the outer loop would step past `last`.
        if (at == last) return;
        break;
      case '[':
      case '{':
        // 256 open levels pass; the 257th throws.
        if (++depth > max_depth) {
          throw nlohmann::json::parse_error::create(
              101, static_cast<std::size_t>(at - first) + 1,
              "arrays and objects nested deeper than " + std::to_string(max_depth) + " levels",
              nullptr);
        }
        break;
      case ']':
      case '}':
        // The first character opened a level, so the unsigned count is at least 1 here and cannot
        // wrap.
        if (--depth == 0) return;
        break;
      default:
        break;
    }
  }
}

void check_depth(const std::string& text) { check_depth(text.data(), text.data() + text.size()); }

}  // namespace tir::json

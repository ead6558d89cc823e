// The 32-bit arc labels of compiled rule networks: the contract with the runtime's rule matcher,
// which reads stored networks label by label, so kinds and values here never change.
// Bits 28-31 hold the kind, bits 24-27 a sub-kind (negation only), bits 0-23 an identifier or
// a symbol index. Inside a builder a label travels as its text "0x" + eight lower-case hex digits.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "foundation/exception.h"

namespace tir::compiler::labels {

using Label = std::uint32_t;

// Kinds, already shifted into bits 28-31.
constexpr Label LABLE = 0x00000000;  // "@" + attributes closing a capture; a plain symbol index
constexpr Label TK = 0x10000000;
constexpr Label CNCPT = 0x20000000;
constexpr Label CNCPT_BEG = 0x30000000;
constexpr Label CNCPT_END = 0x40000000;
constexpr Label ATT = 0x50000000;
constexpr Label CAPBEG = 0x60000000;
constexpr Label CAPEND = 0x70000000;
constexpr Label SHRTMATCH = 0x80000000;
constexpr Label ANYTK = 0x90000000;
constexpr Label PROP = 0xA0000000;
constexpr Label NEGATION = 0xC0000000;

// The four negation labels: opening, the branch with the negated elements, the branch without
// them, and the end of the negated elements.
constexpr Label NEGATION_OPEN = 0xC0000000;
constexpr Label NEGATION_WITH = 0xC1000000;
constexpr Label NEGATION_WITHOUT = 0xC2000000;
constexpr Label VEX_NEGATION_END = 0xC3000000;

constexpr Label kind_mask = 0xF0000000;
constexpr Label sub_kind_mask = 0x0F000000;
constexpr Label id_mask = 0x00FFFFFF;
// Identifiers and symbol indexes share the label with the kind: they must stay below this.
constexpr Label id_limit = 0x01000000;

constexpr Label kind_of(Label label) { return label & kind_mask; }
constexpr Label sub_kind_of(Label label) { return (label & sub_kind_mask) >> 24; }
constexpr Label id_of(Label label) { return label & id_mask; }

// Refuses an identifier that would spill into the kind bits: such a label would be read back as
// another kind (or another identifier) by the matcher, silently.
inline Label make_label(Label kind, long long id, const char* what) {
  if (id < 0 || id >= static_cast<long long>(id_limit)) {
    throw tir::Exception("Vexlanian compiler: " + std::string(what) + " identifier out of range [" +
                         std::to_string(id) + "], identifiers must stay below " +
                         std::to_string(id_limit));
  }
  return kind | static_cast<Label>(id);
}

// Reads a label text as the relabelling does: an optional "0x", then hex digits up to the first
// other character ("0x50000000@k=v" reads as 0x50000000). Nothing readable gives 0.
inline Label read_label_text(const std::string& text) {
  std::size_t i = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : 0;
  unsigned long long value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = (value << 4) | static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFull) break;  // more digits than a label holds
  }
  return static_cast<Label>(value > 0xFFFFFFFFull ? value >> 4 : value);
}

}  // namespace tir::compiler::labels

namespace tir::compiler::detail {

// "0x" + the value in lower-case hex without leading zeros.
inline std::string make_string_id(const unsigned& value) {
  static const char digits[] = "0123456789abcdef";
  char buffer[8];
  int n = 0;
  unsigned v = value;
  do {
    buffer[n++] = digits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  std::string text = "0x";
  while (n > 0) text.push_back(buffer[--n]);
  return text;
}

}  // namespace tir::compiler::detail

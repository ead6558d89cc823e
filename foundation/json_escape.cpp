/*
 * Makes text fit for a JSON string literal, or tells whether it already is. Escaping walks the
 * text twice, first to count the added bytes and then to fill a string of exactly that size, so
 * both passes must class bytes the same way.
 */
#include "foundation/json_escape.h"

#include "foundation/utf8.h"

namespace tir::json {

namespace {

// Letter of the two-character escape of a byte, 0 when it has none.
char short_escape(unsigned char byte) {
  switch (byte) {
    case 0x08:
      return 'b';
    case 0x09:
      return 't';
    case 0x0A:
      return 'n';
    case 0x0C:
      return 'f';
    case 0x0D:
      return 'r';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

}  // namespace

std::string escape_string(const std::string& text) {
  size_t extra = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (short_escape(byte) != 0) {
      extra += 1;
    } else if (byte < 0x20) {
      // One byte becomes six, hence five more.
      extra += 5;
    }
  }
  if (extra == 0) return text;

  static const char kHex[] = "0123456789abcdef";
  std::string out(text.size() + extra, '\0');
  size_t pos = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const char letter = short_escape(byte); letter != 0) {
      out[pos++] = '\\';
      out[pos++] = letter;
    } else if (byte < 0x20) {
      out[pos++] = '\\';
      out[pos++] = 'u';
      out[pos++] = '0';
      out[pos++] = '0';
      // Byte 0x1F gives 1 from its high half and f from its low half, ending the escape as 001f.
      out[pos++] = kHex[byte >> 4];
      out[pos++] = kHex[byte & 0xF];
    } else {
      out[pos++] = c;
    }
  }
  return out;
}

bool writable_unescaped(const std::string& text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative without the cast and pass for
    // control bytes.
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
  }
  return string::unicode::is_utf8(text);
}

}  // namespace tir::json

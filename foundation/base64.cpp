#include "foundation/base64.h"

#include <array>
#include <cctype>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "foundation/exception.h"

namespace tir::string::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of each byte, -1 outside the alphabet.
const std::array<signed char, 256>& decode_table() {
  static const std::array<signed char, 256> table = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i)
      t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return t;
  }();
  return table;
}

std::string encode_bytes(const unsigned char* data, size_t size) {
  static const std::array<std::string, 3> pad{"", "==", "="};
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  const size_t rest = size - i;
  if (rest > 0) {
    const unsigned group = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    if (rest == 2) out += kAlphabet[(group >> 6) & 0x3F];
  }
  out += pad[size % 3];
  return out;
}

[[noreturn]] void throw_invalid(const char* what, size_t position) {
  throw tir::Exception("Invalid base64 text: " + std::string(what) + " [" +
                       std::to_string(position) + "]");
}

}  // namespace

std::string encode(const std::string& bytes) {
  return encode_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string encode(const std::vector<unsigned char>& bytes) {
  return encode_bytes(bytes.data(), bytes.size());
}

// White space is skipped wherever it stands, so wrapped text decodes in full; "=" counts only as
// trailing padding of the last group, since padding elsewhere would silently cut the data short.
std::string decode(std::string text) {
  const auto& table = decode_table();
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  unsigned bits = 0;
  int bit_count = 0;
  size_t data_chars = 0;
  size_t last_data = 0;
  size_t pads = 0;
  size_t first_pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (std::isspace(byte)) continue;
    if (byte == '=') {
      if (pads++ == 0) first_pad = i;
      continue;
    }
    const int value = table[byte];
    if (value < 0) {
      throw boost::archive::iterators::dataflow_exception(
          boost::archive::iterators::dataflow_exception::invalid_base64_character);
    }
    if (pads != 0) throw_invalid("'=' before the end of the data at position", first_pad);
    bits = ((bits << 6) | static_cast<unsigned>(value)) & 0xFFFFFF;
    bit_count += 6;
    ++data_chars;
    last_data = i;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
    }
  }
  // Six bits cannot make a byte: a lone character after the last full group is a cut-off or
  // stray character, and dropping it would hide that the data is incomplete.
  if (data_chars % 4 == 1) {
    throw_invalid("a lone character after the last group of four at position", last_data);
  }
  // Padding may be left out, but what is there must only complete the last group of four.
  if (pads > 2 || pads > (4 - data_chars % 4) % 4) {
    throw_invalid("too many '=' at the end, first at position", first_pad);
  }
  return out;
}

}  // namespace tir::string::base64

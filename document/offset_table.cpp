/*
 * Converts positions in UTF-8 text between bytes, code points and UTF-16 units. For a whole
 * document, one walk records just the multi-byte code points, in text order, and the lookups
 * binary-search those records and count on from the nearest earlier one, since everything between
 * two records is one byte, one code point and one unit. The two other builders fill dense tables
 * directly, one for a sentence being appended to an ICU string and one for a normalized token
 * span.
 */
#include "document/offset_table.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <stdexcept>

#include "document/blackboard.h"
#include "foundation/utf8.h"

namespace tir {

namespace {

bool is_combining_mark(unsigned cp) {
  const unsigned low = cp & 0xFFFFu;
  return low >= 0x300 && low <= 0x36F;
}

}  // namespace

// For "aéb" the walk stores the single record {byte 1, code point 1, unit 1, 2 bytes} and ends
// with 3 code points, 3 units and size 5.
std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length) {
  if (length < 0) throw std::out_of_range("generate_offset_mappings: negative length");
  auto table = std::make_shared<OffsetTable>();
  table->size_ = static_cast<std::size_t>(length) + 1;
  const char* const begin = text;
  const char* const end = text + length;
  const char* p = begin;
  std::uint32_t k = 0;
  std::uint32_t u = 0;
  while (p != end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      ++k;
      ++u;
      continue;
    }
    // The start has to be taken before next() moves p past the sequence; the byte length is the
    // difference.
    const auto at = static_cast<std::uint32_t>(p - begin);
    const unsigned cp = string::unicode::next(p, end);
    table->wide_.push_back({at, k, u, static_cast<std::uint32_t>(p - begin) - at});
    ++k;
    u += cp > 0xFFFF ? 2 : 1;
  }
  table->wide_.shrink_to_fit();
  table->code_points_ = k;
  table->utf16_units_ = u;
  return table;
}

std::uint32_t OffsetTable::code_point_to_byte(std::size_t k) const {
  if (k > code_points_) return 0;
  // The strict comparison leaves out a record at k itself, because its start follows from the one
  // before. In "aéb", k = 2 uses the record of é: 1 + 2 + (2 - 1 - 1) = 3.
  const auto after = std::partition_point(wide_.begin(), wide_.end(),
                                          [k](const Wide& w) { return w.code_point < k; });
  if (after == wide_.begin()) return static_cast<std::uint32_t>(k);
  const Wide& w = *std::prev(after);
  return w.byte + w.bytes + static_cast<std::uint32_t>(k - w.code_point - 1);
}

std::uint32_t OffsetTable::byte_to_code_point(std::size_t b) const {
  if (b >= size_) return 0;
  // Here a record starting exactly at b is included, so that the checks below can tell its first
  // byte from its continuation bytes.
  const auto after =
      std::partition_point(wide_.begin(), wide_.end(), [b](const Wide& w) { return w.byte <= b; });
  if (after == wide_.begin()) return static_cast<std::uint32_t>(b);
  const Wide& w = *std::prev(after);
  if (b == w.byte) return w.code_point;
  if (b < w.byte + w.bytes) return 0;
  return w.code_point + 1 + static_cast<std::uint32_t>(b - w.byte - w.bytes);
}

std::uint32_t OffsetTable::utf16_to_byte(std::size_t u) const {
  // The end is answered first, as no code point starts there.
  if (u == utf16_units_) return static_cast<std::uint32_t>(size_ - 1);
  if (u > utf16_units_) return 0;
  const auto after =
      std::partition_point(wide_.begin(), wide_.end(), [u](const Wide& w) { return w.utf16 <= u; });
  if (after == wide_.begin()) return static_cast<std::uint32_t>(u);
  const Wide& w = *std::prev(after);
  if (u == w.utf16) return w.byte;
  // Only four-byte sequences lie above U+FFFF and take a surrogate pair.
  const std::uint32_t units = w.bytes == 4 ? 2 : 1;
  if (u < w.utf16 + units) return 0;
  return w.byte + w.bytes + static_cast<std::uint32_t>(u - w.utf16 - units);
}

unsigned int from_unicode_2_utf8_offset(const OffsetTable* table, const unsigned int& offset) {
  // For "é" (size 3, one code point) offset 2 gives 0, while offset 3 comes back unchanged.
  if (table == nullptr || offset >= table->size()) return offset;
  return table->code_point_to_byte(offset);
}

std::shared_ptr<OffsetTable16> get_offset_mapping_table(const char* begin, const char* end,
                                                        icu::UnicodeString& text) {
  auto table = std::make_shared<OffsetTable16>();
  // A reversed range counts as empty and yields the single entry 0.
  const std::size_t bytes = end > begin ? static_cast<std::size_t>(end - begin) : 0;
  table->utf16_to_byte.assign(bytes + 1, 0);
  // A range never needs more UTF-16 units than it has bytes: the units are written straight
  // into one buffer of that size.
  const int32_t kept = text.length();
  char16_t* buffer = text.getBuffer(kept + static_cast<int32_t>(bytes));
  if (buffer == nullptr) throw std::bad_alloc();
  int32_t length = kept;
  const char* p = begin;
  try {
    while (p < end) {
      const unsigned cp = string::unicode::next(p, end);
      if (cp <= 0xFFFF) {
        buffer[length++] = static_cast<char16_t>(cp);
      } else {
        // 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves subtracting 0x10000 first: U+1F600
        // gives 0xD83D, 0xDE00.
        buffer[length++] = static_cast<char16_t>(0xD7C0 + (cp >> 10));
        buffer[length++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
      }
      // Written after the units, this marks where the next code point starts; the entry of a low
      // surrogate is skipped and stays 0.
      table->utf16_to_byte[static_cast<std::size_t>(length - kept)] =
          static_cast<std::uint32_t>(p - begin);
    }
  } catch (...) {
    // ICU needs the buffer released before the string can be used again, so a failure keeps the
    // characters converted so far.
    text.releaseBuffer(length);
    throw;
  }
  text.releaseBuffer(length);
  return table;
}

std::vector<int> get_utf8_mapping_tbl(Blackboard& blackboard, const std::string& normalized,
                                      Token* previous, Token* token, Token* next) {
  if (blackboard.text == nullptr) {
    throw std::logic_error("basic_string::_S_construct null not valid");
  }
  const Token* first = previous != nullptr ? previous : token;
  const Token* last = next != nullptr ? next : token;
  const auto span_begin = static_cast<std::uint64_t>(static_cast<std::uint32_t>(first->begin));
  const auto span_end = static_cast<std::uint64_t>(static_cast<std::uint32_t>(last->end));
  if (span_end < span_begin || span_end > blackboard.text_length) {
    throw std::out_of_range("get_utf8_mapping_tbl: token span outside the document text");
  }
  const char* const span = blackboard.text + span_begin;
  const char* const span_stop = blackboard.text + span_end;
  const std::size_t span_length = static_cast<std::size_t>(span_end - span_begin);

  // The highest index written is normalized.size(), which may exceed the span length.
  std::vector<int> table(std::max(span_length, normalized.size() + 1), 0);
  const char* s = span;
  auto n = normalized.cbegin();
  const auto n_end = normalized.cend();
  while (n != n_end && s != span_stop) {
    // Passes any marks and then one other character, to pair with one character of `normalized`.
    // For "e", U+0301, "x" against "ex", entry 1 is 1 and entry 2 is 4.
    while (s != span_stop) {
      if (!is_combining_mark(string::unicode::next(s, span_stop))) break;
    }
    string::unicode::next(n, n_end);
    table[static_cast<std::size_t>(n - normalized.cbegin())] = static_cast<int>(s - span);
  }
  if (n == n_end && s != span_stop) {
    while (s != span_stop) {
      // A probe is used so that s stays in front of the first character that is not a mark.
      const char* probe = s;
      if (!is_combining_mark(string::unicode::next(probe, span_stop))) break;
      s = probe;
    }
    table[normalized.size()] = static_cast<int>(s - span);
  }
  return table;
}

}  // namespace tir

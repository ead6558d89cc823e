/*
 * Walks UTF-8 text once to fill three position tables, and answers code-point lookups from the
 * first of them.
 */
#include "analyzer/offset_table.h"

#include "foundation/utf8.h"

namespace tir {

std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length) {
  auto table = std::make_shared<OffsetTable>();
  // A code point takes at least as many bytes as UTF-16 units, so n + 1 entries hold every index,
  // the end position included.
  const std::size_t size = static_cast<std::size_t>(length) + 1;
  table->code_point_to_byte.assign(size, 0);
  table->byte_to_code_point.assign(size, 0);
  table->utf16_to_byte.assign(size, 0);
  // A negative length leaves the tables empty, and this first access throws out_of_range.
  table->code_point_to_byte.at(0) = 0;
  table->byte_to_code_point.at(0) = 0;
  table->utf16_to_byte.at(0) = 0;

  const char* const begin = text;
  const char* const end = text + length;
  const char* p = begin;
  std::uint32_t k = 0;
  std::uint32_t u = 0;
  while (p != end) {
    table->utf16_to_byte.at(u) = static_cast<std::uint32_t>(p - begin);
    const unsigned cp = string::unicode::next(p, end);
    const auto after = static_cast<std::uint32_t>(p - begin);
    // The end of this code point is the start of the next: in "aé" the second step stores byte 3
    // at index 2, and count 2 at byte 3.
    table->code_point_to_byte.at(k + 1) = after;
    table->byte_to_code_point.at(after) = k + 1;
    ++k;
    u += cp > 0xFFFF ? 2 : 1;
  }
  // The loop records only starts, so the end position is added here.
  table->utf16_to_byte.at(u) = static_cast<std::uint32_t>(length);
  return table;
}

unsigned int from_unicode_2_utf8_offset(const OffsetTable* table, const unsigned int& offset) {
  if (table == nullptr || offset >= table->code_point_to_byte.size()) return offset;
  return table->code_point_to_byte[offset];
}

}  // namespace tir

// Offset tables of a text document: from code-point and UTF-16 positions to UTF-8 byte offsets
// and back. Built once per text document and kept by its blackboard.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tir {

// Three tables of n + 1 entries for a text of n bytes.
struct OffsetTable {
  // Entry k: the byte offset at which code point k starts; the last used entry holds n.
  std::vector<std::uint32_t> code_point_to_byte;
  // At each byte offset where a code point starts (and at n): the code points before it; 0
  // elsewhere.
  std::vector<std::uint32_t> byte_to_code_point;
  // Entry u: the byte offset of the code point starting at UTF-16 unit u; 0 inside surrogate
  // pairs and past the UTF-16 length, except that the UTF-16 length itself maps to n.
  std::vector<std::uint32_t> utf16_to_byte;
};

// Throws utfcpp's exceptions for malformed UTF-8.
std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length);

// The byte offset of a code-point index, or the index itself when the table does not reach it.
// Never throws.
unsigned int from_unicode_2_utf8_offset(const OffsetTable* table, const unsigned int& offset);

}  // namespace tir

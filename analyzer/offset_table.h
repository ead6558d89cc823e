// Offset tables: from code-point and UTF-16 positions to the UTF-8 byte offsets that annotations
// carry, and back. The document table is built once per text document and kept by its blackboard;
// the sentence table is built by the tokenizer for each sentence. All builders validate the UTF-8
// they walk and throw utfcpp's exceptions (utf8::invalid_utf8, utf8::invalid_code_point,
// utf8::not_enough_room) for malformed text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unicode/unistr.h>

namespace tir {

class Blackboard;
class Token;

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

// The table of one sentence range: (range bytes) + 1 entries. Entry u is the byte offset, from
// the start of the range, of the code point that starts at UTF-16 unit u of the range (so entry
// 0 is 0 and the entry at the UTF-16 length is the range length); other entries hold 0.
struct OffsetTable16 {
  std::vector<std::uint32_t> utf16_to_byte;
};

// A negative length leaves the tables empty and throws std::out_of_range.
std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length);

// The byte offset of a code-point index, or the index itself when the table does not reach it.
// Never throws.
unsigned int from_unicode_2_utf8_offset(const OffsetTable* table, const unsigned int& offset);

// Appends the characters of [begin, end) to `text` (which the caller passes empty, so that the
// table's UTF-16 indexes are those of `text`) and returns the range's table.
std::shared_ptr<OffsetTable16> get_offset_mapping_table(const char* begin, const char* end,
                                                        icu::UnicodeString& text);

// Maps byte positions of `normalized`, a rewritten form of the document bytes from the begin of
// `previous` (or `token`) to the end of `next` (or `token`), back to byte offsets relative to the
// start of that span. Combining marks (U+0300..U+036F) of the document count with the character
// that follows them; trailing ones with the last character. Entries no character boundary
// reaches hold 0. Throws std::logic_error when the document has no text, std::out_of_range when
// the span lies outside it.
std::vector<int> get_utf8_mapping_tbl(Blackboard& blackboard, const std::string& normalized,
                                      Token* previous, Token* token, Token* next);

}  // namespace tir

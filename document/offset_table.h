// Offset tables: from code-point and UTF-16 positions to the UTF-8 byte offsets that annotations
// carry, and back. The document table is built once per text document and kept by its blackboard;
// the sentence table is built by the tokenizer for each sentence. All builders validate the UTF-8
// they walk and throw utfcpp's exceptions (utf8::invalid_utf8, utf8::invalid_code_point,
// utf8::not_enough_room) for malformed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unicode/unistr.h>

namespace tir {

class Blackboard;
class Token;

// Three columns of n + 1 entries each for a text of n bytes, read through the three accessors
// below. Only the code points of two or more bytes are stored (16 bytes each), and a position
// between two of them is counted from the one before; an ASCII text stores nothing, where a
// dense table would take 12 bytes per text byte.
class OffsetTable {
 public:
  // n + 1 for a text of n bytes: the valid positions of every column are [0, size()).
  std::size_t size() const { return size_; }

  // Column "code point to byte", entry k: the byte offset at which code point k starts; the
  // entry of the code-point count holds n, later entries 0.
  std::uint32_t code_point_to_byte(std::size_t k) const;
  // Column "byte to code point", entry b: at each byte offset where a code point starts (and at
  // n) the code points before it; 0 elsewhere.
  std::uint32_t byte_to_code_point(std::size_t b) const;
  // Column "UTF-16 to byte", entry u: the byte offset of the code point starting at UTF-16 unit
  // u; 0 inside surrogate pairs and past the UTF-16 length, except that the UTF-16 length itself
  // maps to n.
  std::uint32_t utf16_to_byte(std::size_t u) const;

 private:
  friend std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length);

  // One code point of two or more bytes: where it starts in each unit, and its byte length.
  struct Wide {
    std::uint32_t byte;
    std::uint32_t code_point;
    std::uint32_t utf16;
    std::uint32_t bytes;
  };
  std::vector<Wide> wide_;
  std::size_t size_ = 0;
  std::uint32_t code_points_ = 0;
  std::uint32_t utf16_units_ = 0;
};

// The table of one sentence range: (range bytes) + 1 entries. Entry u is the byte offset, from
// the start of the range, of the code point that starts at UTF-16 unit u of the range (so entry
// 0 is 0 and the entry at the UTF-16 length is the range length); other entries hold 0.
struct OffsetTable16 {
  std::vector<std::uint32_t> utf16_to_byte;
};

// A negative length throws std::out_of_range.
std::shared_ptr<OffsetTable> generate_offset_mappings(const char* text, int length);

// The byte offset of a code-point index (0 past the code-point count), or the index itself when
// the table does not reach it.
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

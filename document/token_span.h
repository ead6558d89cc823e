// A span that text intake asks the tokenizer to keep in one token (an abbreviation or a header
// prefix), queued on the document by the sentence splitter and consumed in order.
#pragma once

#include <cstdint>

namespace tir {

struct TokenSpan {
  std::uint32_t begin = 0;  // byte offsets in the document text, end exclusive
  std::uint32_t end = 0;
  std::uint64_t kind = 0;  // bit 0: abbreviation, bit 1: header prefix
};

}  // namespace tir

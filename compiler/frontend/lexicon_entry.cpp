/*
 * Recognises raw lexicon entries by their first and last three bytes.
 */
#include "compiler/frontend/lexicon_entry.h"

namespace tir::compiler {

namespace {
constexpr char raw_quote[] = "\"\"\"";
constexpr std::string_view::size_type raw_quote_size = 3;
}  // namespace

bool is_raw_lexicon_entry(std::string_view text) {
  // The size test must come first: on shorter texts the subtraction below would wrap around.
  return text.size() >= raw_quote_size && text.compare(0, raw_quote_size, raw_quote) == 0 &&
         text.compare(text.size() - raw_quote_size, raw_quote_size, raw_quote) == 0;
}

}  // namespace tir::compiler

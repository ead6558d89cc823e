#include "compiler/frontend/lexicon_input.h"

#include <exception>

#include "compiler/frontend/lexicon_entry.h"
#include "foundation/attribute_text.h"
#include "foundation/unicode.h"

namespace tir::compiler::input_stream {

bool to_normalize_casing(const tir::text_stream_type& type) {
  return type == tir::normalized_literal_stream || type == tir::normalized_stem_stream;
}

bool to_lower_casing(const tir::text_stream_type& type) {
  return type == tir::component_stream || type == tir::head_stream;
}

tir::text_stream_type lexicon_stream_type(
    const std::vector<std::pair<std::string, std::string>>& options) {
  const std::string& value = tir::get_attribute(options, "input");
  // A bare pair of quotes would otherwise be looked up as a name of two quote bytes.
  if (value.empty() || value == "\"\"") return tir::unknown_stream;
  return tir::get_stream_type(value);
}

EntryNormalization normalize_lexicon_entry(const std::string& text,
                                           const tir::text_stream_type& type) {
  EntryNormalization result;
  if (!to_normalize_casing(type) && !to_lower_casing(type)) return result;
  if (is_raw_lexicon_entry(text)) return result;
  // Entries come from source files; a malformed byte sequence must reach the author as a
  // report, not end the build.
  try {
    if (to_normalize_casing(type)) {
      int status = 0;
      result.normalized = tir::string::cleanup_normalized_entry(text, status);
      result.warn = status == 1;
    } else {
      result.normalized = tir::string::lowercase_word(text);
    }
  } catch (const std::exception& error) {
    result.normalized.reset();
    result.warn = false;
    // The text itself stays out of the message: it would carry the bad bytes into the result.
    result.error = std::string("lexicon entry is not valid UTF-8: ") + error.what();
  }
  return result;
}

std::string different_normalization_message(const std::string& entry,
                                            const std::string& normalized) {
  return "lexicon entry '" + entry + "' has been normalized to '" + normalized + "'";
}

}  // namespace tir::compiler::input_stream

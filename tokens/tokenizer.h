// The tokenizer: cuts the text of the document's last sentence into tokens with the document's
// ICU break iterator, merges web addresses and the spans the sentence splitter queued, normalises
// literals and applies the token map of each segment's rule status; plus the token rewrites of
// the apostrophe fix. One document per thread; the token map and language data are only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "document/annotation.h"
#include "document/offset_table.h"
#include "tokens/token_map.h"

U_NAMESPACE_BEGIN
class RuleBasedBreakIterator;
U_NAMESPACE_END

namespace tir {

class Blackboard;

// Tokenizes the bytes [begin, end) into the last sentence of the document, whose begin offset the
// caller has set to the offset of `begin` in the document text. True when the sentence received
// annotations; the caller removes it otherwise. Malformed UTF-8 throws utfcpp's exceptions.
bool tokenize(Blackboard& blackboard, const char* begin, const char* end);
// The same over the sentence's UTF-16 text and its UTF-16-to-byte table (null: indexes are bytes).
bool tokenize(Blackboard& blackboard, const icu::UnicodeString& text,
              std::shared_ptr<OffsetTable16> table);

// "init-cap" or "all-cap" from the case of the literal, "alphanum" when it mixes ASCII letters
// and digits, each with "nf". Throws utfcpp's exceptions for a malformed literal.
void add_properties(Token* token);

// Every unit of [begin, end) is white space; indexes outside the text are not; empty is true.
bool is_space_section(int begin, int end, const icu::UnicodeString& text);

// The literal of `length` units from `start`: NFKC when the piece holds a combining mark
// (U+0300..U+036F), then U+2018 and U+2019 become ', U+2013 becomes - and U+202F is dropped.
icu::UnicodeString get_substring_data(const icu::UnicodeString& text, unsigned start,
                                      unsigned length);

// The same literal as UTF-8, appended to `out`. With `sources`, one entry per appended byte is
// pushed: the UTF-16 index of the source character (or normalisation chunk) that produced it; the
// caller adds the end index for the position after the last byte.
void append_literal(const icu::UnicodeString& text, int32_t start, int32_t end, std::string& out,
                    std::vector<int32_t>* sources = nullptr);

// Merges `first` (may be null), `middle` and `last` (may be null) into `middle`, which takes
// `literal`, loses its readings and gets flag 0x40; `first` and `last` leave `list` and are
// destroyed (only the properties of `first` are kept).
void make_single_token(AnnotationCollection& list, const std::string& literal, Token* first,
                       Token* middle, Token* last);

// Spreads `literal` over two tokens: the first takes bytes [0, split) and ends `offset` bytes
// after its begin, the second takes the rest and begins there; a given `third` is merged into the
// second. With no `first`, `second` and `third` take the two roles. Throws std::out_of_range,
// before changing anything, when `split` lies beyond the literal.
void make_split_token(AnnotationCollection& list, const std::string& literal, int split, int offset,
                      Token* first, Token* second, Token* third);

// Some entry of the document's token map for the iterator's current rule status begins with
// "+Punct". False without an iterator.
bool is_punctuation(Blackboard& blackboard, icu::RuleBasedBreakIterator* iterator);

// The token map of the document's language module, or the built-in map when it has none.
const TokenMap& document_token_map(const Blackboard& blackboard);

}  // namespace tir

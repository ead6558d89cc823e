/*
 * Splits a document's text into sentences with ICU's sentence iterator and has each one tokenized
 * into the blackboard. The text is converted to UTF-16 for ICU, and each accepted boundary is
 * mapped back to a byte offset through the document's offset table, so that table has to be set
 * beforehand. A boundary may be skipped when a line ends with a configured connector, which lets a
 * sentence run over several lines.
 */
#include "analyzer/icu_sentence_splitter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "analyzer/analyzer.h"
#include "document/blackboard.h"
#include "document/offset_table.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "tokens/tokenizer.h"

namespace tir {

namespace {

inline bool is_blank(char16_t unit) { return unit == u' ' || unit == u'\t'; }
inline bool is_line_break(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

}  // namespace

bool joins_sentence_boundary(const icu::UnicodeString& text, int32_t boundary, int32_t previous,
                             const std::string& connectors, int joins) {
  if (connectors.empty()) return false;
  const int32_t length = text.length();
  // The end of the text never joins, so the loop in text_to_annotations_icu handles the last
  // sentence before the iterator reports DONE.
  if (boundary >= length || is_line_break(text.charAt(boundary))) return false;
  if (boundary - 1 < previous || boundary < 1 || text.charAt(boundary - 1) != u'\n') return false;
  // With connectors "," the text "a,\nb" has its boundary at 3: unit 2 is the line feed, and unit
  // 1, the comma, is the candidate.
  int32_t at = boundary - 2;
  // A carriage return and line feed are one line break.
  if (at >= previous && at >= 0 && text.charAt(at) == u'\r') --at;
  // An empty line always ends the sentence.
  if (at < previous || at < 0 || is_line_break(text.charAt(at))) return false;
  while (at > 0 && is_blank(text.charAt(at))) --at;
  const char16_t candidate = text.charAt(at);
  // The range test must come before the cast: U+012C narrowed to a char would be 0x2C and pass for
  // a comma.
  if (candidate >= 0x80 || connectors.find(static_cast<char>(candidate)) == std::string::npos) {
    return false;
  }
  return joins <= 4;
}

void Analyzer::text_to_annotations_icu(Blackboard& bb, const char* text, unsigned long length) {
  check_text_length(length);
  const std::shared_ptr<OffsetTable> table = bb.offset_table;

  const std::string locale_name = get_tokenizer_locale(bb);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createSentenceInstance(
      locale_name.empty() ? icu::Locale::getDefault() : icu::Locale(locale_name.c_str()), status));
  if (U_FAILURE(status) || !iterator) {
    throw Exception("ERROR: Could not load sentence splitter for locale :" + locale_name);
  }
  const icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text, static_cast<int32_t>(length)));
  iterator->setText(units);

  const std::string connectors = option(analyzer_keys::multiline);
  if (!connectors.empty()) {
    wlog::write(wlog::general_channel, wlog::debug, [&connectors](std::ostream& out) {
      out << "Sentence Connectors: [" << connectors << "]";
    });
  }

  // ICU counts UTF-16 units, the annotations count bytes: in "é. B" the boundary before B is unit
  // 3 but byte 4. Without a table the index is used unchanged, which matches only for ASCII text.
  const auto byte_offset = [&table](int32_t index) -> std::uint32_t {
    if (!table) return static_cast<std::uint32_t>(index);
    const auto unit = static_cast<std::size_t>(index);
    if (unit >= table->size()) throw std::out_of_range("sentence boundary past the text");
    return table->utf16_to_byte(unit);
  };
  int32_t start = iterator->first();
  // start stays at the sentence's beginning while previous follows each skipped boundary, so the
  // two differ only after a join.
  int32_t previous = start;
  int32_t boundary = iterator->next();
  int joins = 1;
  while (boundary != icu::BreakIterator::DONE) {
    if (joins_sentence_boundary(units, boundary, previous, connectors, joins)) {
      previous = boundary;
      boundary = iterator->next();
      ++joins;
      continue;
    }
    // Segments of one or two units make no sentence.
    if (boundary - start > 2) {
      const std::uint32_t begin = byte_offset(start);
      const std::uint32_t end = byte_offset(boundary);
      auto* sentence =
          new Sentence(static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end));
      // tokenize is not handed the sentence, so it is appended first.
      bb.annotations->push_back(sentence);
      tokenize(bb, text + begin, text + end);
      if (sentence->annotations.empty()) {
        destroy(bb.annotations->unlink(sentence));
      } else {
        // Indexed only once it has annotations, so the index never refers to a sentence destroyed
        // above.
        bb.sentences.emplace_back(begin, SentenceInfo(sentence));
      }
    }
    // Reached for too short segments as well, so their text is dropped and not carried into the
    // next sentence.
    start = boundary;
    previous = boundary;
    joins = 1;
    boundary = iterator->next();
  }
}

}  // namespace tir

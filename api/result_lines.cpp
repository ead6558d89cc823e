/*
 * Turns an analysed document into lines of text and passes them to a sink in blocks. The entry
 * function walks the document's annotations for sentences, and the writer walks each sentence's
 * own list for tokens, appending everything to one buffer. Size is tested only after a complete
 * token line, so every block ends at a line end. A refusal by the sink is remembered and ends the
 * walk after the current sentence.
 */
#include "api/result_lines.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "document/annotation.h"
#include "document/blackboard.h"

namespace tir {

namespace {

// Gathers the lines in one buffer that is handed on whenever it passes a block: no stream, no
// string per token.
class LineWriter {
 public:
  LineWriter(LineSink sink, void* context) : sink_(sink), context_(context) {
    // The extra 4096 bytes take the token line that crosses the block size, usually without a
    // reallocation; a longer line just grows the buffer.
    buffer_.reserve(kBlock + 4096);
  }

  bool sentence(const Sentence& sentence) {
    buffer_ += "sentence ";
    span(sentence.begin, sentence.end);
    buffer_ += '\n';
    for (const Annotation* item = sentence.annotations.front(); item != nullptr;
         item = item->next) {
      if (item->type == Token::type_id) token(static_cast<const Token&>(*item));
    }
    return ok_;
  }

  // After a refusal the text is dropped without calling the sink, so the rest of the sentence
  // can't pile up. An empty buffer never reaches the sink.
  bool flush() {
    if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_.data(), buffer_.size(), context_);
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  void token(const Token& token) {
    buffer_ += "  ";
    span(token.begin, token.end);
    buffer_ += '\t';
    one_line(token.text());
    buffer_ += '\t';
    bool first = true;
    for (const MorphData& reading : token.readings) {
      if (!first) buffer_ += " | ";
      first = false;
      this->reading(reading);
    }
    first = true;
    for (const std::string& property : token.properties) {
      // Private properties ("_...") stay inside, as in the result JSON.
      if (property.empty() || property[0] == '_') continue;
      // The tab comes with the first property written, so a token without public ones has no third
      // column.
      buffer_ += first ? '\t' : ' ';
      first = false;
      buffer_ += property;
    }
    buffer_ += '\n';
    if (buffer_.size() >= kBlock) flush();
  }

  void reading(const MorphData& reading) {
    one_line(reading.stem);
    buffer_ += '/';
    buffer_ += static_cast<const std::string&>(reading.pos);
    for (const std::string& extra : reading.extras()) {
      if (!extra.empty() && extra[0] == '_') continue;
      buffer_ += '+';
      buffer_ += extra;
    }
    if (reading.components().empty()) return;
    buffer_ += '(';
    bool first = true;
    for (const MorphData& component : reading.components()) {
      if (!first) buffer_ += ' ';
      first = false;
      // Parts go through the same method, so a part with parts of its own gets nested parentheses.
      this->reading(component);
    }
    buffer_ += ')';
  }

  // As the result JSON writes them: unsigned.
  void span(std::int32_t begin, std::int32_t end) {
    number(begin);
    buffer_ += '-';
    number(end);
  }

  // At most ten digits, so 16 bytes suffice; -1 comes out as 4294967295.
  void number(std::int32_t value) {
    char digits[16];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(value));
    buffer_.append(digits, result.ptr);
  }

  // A line break or tab inside a token would break its line.
  void one_line(std::string_view text) {
    // First byte not yet copied: for a, tab, b the tab at 1 copies "a" and moves this to 2,
    // leaving "b" for the final append.
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const char c = text[at];
      if (c != '\n' && c != '\t' && c != '\r') continue;
      buffer_.append(text.data() + start, at - start);
      buffer_ += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
      start = at + 1;
    }
    buffer_.append(text.data() + start, text.size() - start);
  }

  LineSink sink_;
  void* context_;
  std::string buffer_;
  bool ok_ = true;  // until the sink refuses a block
};

}  // namespace

bool write_result_lines(const Blackboard& blackboard, LineSink sink, void* context) {
  LineWriter writer(sink, context);
  if (blackboard.annotations != nullptr) {
    for (const Annotation* annotation = blackboard.annotations->front(); annotation != nullptr;
         annotation = annotation->next) {
      if (annotation->type != Sentence::type_id) continue;
      if (!writer.sentence(static_cast<const Sentence&>(*annotation))) return false;
    }
  }
  // Hands on the last, partial block; a document without sentences gives true with no sink call.
  return writer.flush();
}

}  // namespace tir

// The building blocks of the result writers: concept filters, attribute-name filters, offset
// mappers and the printers of sentences, tokens, readings and concepts. Shared by the public
// result and the internal view; hosts never see them. Printers gather their records in a
// buffer of their own, hand it to the stream's buffer in blocks, and keep references to the
// document and the stream: build them on the stack for one write. Printing a concept adds its
// instance's attributes to it, so the document is changed by a write.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/result_json.h"
#include "document/annotation.h"
#include "document/blackboard.h"

namespace tir::v2 {

// Option keys the writers read.
inline constexpr char annotation_filter_key[] = "annotation_filter";
inline constexpr char id_key[] = "id";
inline constexpr char input_type_key[] = "input_type";
inline constexpr char unicode_offset_key[] = "unicode_offset";
// Values of "annotation_filter" that pick a concept filter other than the default.
inline constexpr char debug_filter_keyword[] = "__debug__";
inline constexpr char compiler_filter_keyword[] = "__compiler__";

// The default: the concepts the domain run marked for output, without deleted or internal ones.
class ImportOnlyFilter : public FilterConceptInterface {
 public:
  bool operator()(const Concept& concept) const override;
};

// The compiler's view: every live concept with a public name, and the deleted ones that
// "vex::filter" rules removed.
class VxcFilter : public FilterConceptInterface {
 public:
  bool operator()(const Concept& concept) const override;
};

class FilterNothing : public FilterConceptInterface {
 public:
  bool operator()(const Concept&) const override { return false; }
};

// Attribute-name filters: true for a name to write.
using AttributeNameFilter = std::function<bool(const std::string&)>;

// Hides private ("_") and inheritance names.
struct json_printer_attribute_filter {
  bool operator()(const std::string& name) const;
};
// Hides inheritance names only: what rule authors see while debugging.
struct json_printer_attribute_filter_dbg {
  bool operator()(const std::string& name) const;
};
struct json_printer_attribute_filter_none {
  bool operator()(const std::string&) const { return true; }
};

// Offset mappers, applied to every begin and end written.
using OffsetMapper = std::function<unsigned(unsigned)>;

struct Utf8Mapper {
  unsigned operator()(unsigned offset) const { return offset; }
};

// Byte offsets to code-point offsets through the document's byte-to-code-point column. Without
// a column it gives byte offsets; past the column's end each further byte counts as one.
struct UnicodeMapper {
  explicit UnicodeMapper(const OffsetTable* table) : table(table) {}
  unsigned operator()(unsigned offset) const;

  const OffsetTable* table;
};

// The concept filter that option "annotation_filter" selects.
std::shared_ptr<FilterConceptInterface> get_concept_filter(Blackboard& blackboard);
// Code-point offsets for a text document with "unicode_offset" true; byte offsets otherwise.
OffsetMapper get_offset_mapper(Blackboard& blackboard);
// json_printer_attribute_filter_dbg under the debug switch "rule_info" (or "rule_info_short"),
// json_printer_attribute_filter otherwise.
AttributeNameFilter get_filter(Blackboard& blackboard);
// Tokens and concepts: the annotations that sentence records list.
bool is_valid(const Annotation& annotation);

// The tokens a concept covers, as text: their literals, or the stems of their first readings,
// with one space wherever the text has a gap between two of them.
void get_token_literal_stream(const Concept& concept, std::stringstream& out);
void get_token_stem_stream(const Concept& concept, std::stringstream& out);

// Collects the bytes of a record in a buffer of its own and hands them to the stream's buffer
// in blocks, past the formatting layer. Whoever writes to the stream directly flushes first.
// A short write sets badbit on the stream (which throws when the stream asks for it); nothing
// is written to a stream that has failed. Bytes still buffered when an error is raised are
// lost: the stream then holds a prefix of the text.
class JsonOutput {
 public:
  explicit JsonOutput(std::ostream& out) : out(out) {}
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  void bytes(const char* data, std::size_t size) {
    if (size <= kCapacity - used_) {
      std::memcpy(buffer_ + used_, data, size);
      used_ += size;
    } else {
      write_through(data, size);
    }
  }
  void put(char c) {
    if (used_ == kCapacity) flush();
    buffer_[used_++] = c;
  }
  void text(const std::string& text) { bytes(text.data(), text.size()); }
  template <std::size_t N>
  void literal(const char (&text)[N]) {
    bytes(text, N - 1);
  }
  // Plain decimal.
  void number(unsigned value);
  // A JSON string literal: the bytes escaped as json::escape_string escapes them, in quotes.
  void escaped(const char* data, std::size_t size);
  void escaped(const std::string& text) { escaped(text.data(), text.size()); }
  // Hands the buffered bytes to the stream.
  void flush();

  std::ostream& out;

 private:
  static constexpr std::size_t kCapacity = 8192;
  void write_through(const char* data, std::size_t size);

  std::size_t used_ = 0;
  char buffer_[kCapacity];
};

// Writes tokens, readings and concepts.
class json_object_printer {
 public:
  json_object_printer(Blackboard& blackboard, std::ostream& out);

  void operator()(const Token& token);
  // Adds the attributes of the concept's instance before writing it.
  void operator()(Concept& concept);
  void operator()(const MorphData& reading);
  // "[1,begin,end,[items]" of a sentence: its tokens and the concepts `keep` accepts, in list
  // order (end annotations and the end-of-stream marker are all it holds besides these). The
  // caller closes the record.
  template <typename Keep>
  void sentence_items(Sentence& sentence, Keep&& keep) {
    json.literal("[1,");
    json.number(mapper(static_cast<unsigned>(sentence.begin)));
    json.put(',');
    json.number(mapper(static_cast<unsigned>(sentence.end)));
    json.literal(",[");
    bool first_item = true;
    for (Annotation* annotation = sentence.annotations.front(); annotation != nullptr;
         annotation = annotation->next) {
      if (!is_valid(*annotation)) continue;
      if (annotation->type == Concept::type_id) {
        auto& concept = static_cast<Concept&>(*annotation);
        if (!keep(concept)) continue;
        if (!first_item) json.put(',');
        first_item = false;
        (*this)(concept);
      } else {
        if (!first_item) json.put(',');
        first_item = false;
        (*this)(static_cast<const Token&>(*annotation));
      }
    }
    json.put(']');
  }

  Blackboard& blackboard;
  std::ostream& out;
  JsonOutput json;  // every record goes through it
  OffsetMapper mapper;
  AttributeNameFilter attribute_filter;  // for concept attributes
  AttributeNameFilter flag_filter;       // for the flag object: every name
  bool debug = false;                    // write each concept's flag object
};

// One sentence of the public result: its tokens and the concepts the filter keeps, then the
// attributes of its first concept.
class DefaultJSONFormatter {
 public:
  DefaultJSONFormatter(Blackboard& blackboard, std::ostream& out,
                       std::shared_ptr<FilterConceptInterface> filter,
                       const AttributeNameFilter* sentence_filter);
  void operator()(Sentence& sentence);

  Blackboard& blackboard;
  std::ostream& out;
  std::shared_ptr<FilterConceptInterface> filter;
  json_object_printer printer;
  const AttributeNameFilter* sentence_filter;
  bool first = true;
};

// One sentence of the internal view: every token and concept, each concept with its flags.
class DebugJSONFormatter {
 public:
  DebugJSONFormatter(Blackboard& blackboard, std::ostream& out,
                     std::shared_ptr<FilterConceptInterface> filter,
                     const AttributeNameFilter* sentence_filter);
  void operator()(Sentence& sentence);

  bool first = true;
  Blackboard& blackboard;
  std::ostream& out;
  std::shared_ptr<FilterConceptInterface> filter;  // kept, not consulted
  json_object_printer printer;
  const AttributeNameFilter* sentence_filter;  // kept, not used
};

// The "sentences" member: one formatter over every sentence of the document.
template <typename Formatter>
void jsonSentences(Blackboard& blackboard, std::ostream& out,
                   std::shared_ptr<FilterConceptInterface> filter,
                   const AttributeNameFilter& attribute_filter) {
  Formatter formatter(blackboard, out, std::move(filter), &attribute_filter);
  JsonOutput& json = formatter.printer.json;
  json.literal("\"sentences\":[ ");
  for (Annotation* annotation = blackboard.annotations->front(); annotation != nullptr;
       annotation = annotation->next) {
    if (annotation->type == Sentence::type_id) formatter(*static_cast<Sentence*>(annotation));
  }
  json.put(']');
  json.flush();
}

// The "id" member, when the document's own options have one; whether it was written.
bool jsonDocumentId(Blackboard& blackboard, std::ostream& out);
void jsonLanguage(Blackboard& blackboard, std::ostream& out);
void jsonMetaData(const Blackboard& blackboard, std::ostream& out);
// The text streams the domain lexicons built; creates the document's empty stream collection
// when it has none.
void jsonStreams(Blackboard& blackboard, std::ostream& out);

void stream_json_api_format(Blackboard& blackboard, std::ostream& out);
void stream_json_api_metadata(Blackboard& blackboard, std::ostream& out);
void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& out);

}  // namespace tir::v2

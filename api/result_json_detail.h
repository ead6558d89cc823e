// The building blocks of the result writers: concept filters, attribute-name filters, offset
// mappers and the printers of sentences, tokens, readings and concepts. Shared by the public
// result and the internal view; hosts never see them. Printers write straight into the
// stream's buffer and keep references to the document and the stream: build them on the stack
// for one write. Printing a concept adds its instance's attributes to it, so the document is
// changed by a write.
#pragma once

#include <cstdint>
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
  explicit UnicodeMapper(const std::vector<std::uint32_t>* table) : table(table) {}
  unsigned operator()(unsigned offset) const;

  const std::vector<std::uint32_t>* table;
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

// Writes tokens, readings and concepts.
class json_object_printer {
 public:
  json_object_printer(Blackboard& blackboard, std::ostream& out);

  void operator()(const Token& token);
  // Adds the attributes of the concept's instance before writing it.
  void operator()(Concept& concept);
  void operator()(const MorphData& reading);

  Blackboard& blackboard;
  std::ostream& out;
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

// Raw writes into the stream's buffer, past the formatting layer. A short write sets badbit
// (which throws when the stream asks for it).
void write_bytes(std::ostream& out, const char* bytes, std::size_t size);
inline void write_text(std::ostream& out, const std::string& text) {
  write_bytes(out, text.data(), text.size());
}
template <std::size_t N>
void write_literal(std::ostream& out, const char (&text)[N]) {
  write_bytes(out, text, N - 1);
}
void write_char(std::ostream& out, char c);
void write_unsigned(std::ostream& out, unsigned value);
void write_signed(std::ostream& out, long long value);
// A JSON string literal: the bytes escaped as json::escape_string escapes them, in quotes.
void write_escaped(std::ostream& out, const char* bytes, std::size_t size);
inline void write_escaped(std::ostream& out, const std::string& text) {
  write_escaped(out, text.data(), text.size());
}

// The "sentences" member: one formatter over every sentence of the document.
template <typename Formatter>
void jsonSentences(Blackboard& blackboard, std::ostream& out,
                   std::shared_ptr<FilterConceptInterface> filter,
                   const AttributeNameFilter& attribute_filter) {
  write_literal(out, "\"sentences\":[ ");
  Formatter formatter(blackboard, out, std::move(filter), &attribute_filter);
  for (Annotation* annotation = blackboard.annotations->front(); annotation != nullptr;
       annotation = annotation->next) {
    if (annotation->type == Sentence::type_id) formatter(*static_cast<Sentence*>(annotation));
  }
  write_char(out, ']');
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

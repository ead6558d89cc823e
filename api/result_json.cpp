/*
 * Writes a document's analysis as JSON and can hand the same concepts to a callback instead. The
 * document's options choose the concept filter, the attribute filter and the offset mapper; a
 * formatter then takes each sentence and lets json_object_printer write its items. Concept filters
 * answer true for what is left out, while attribute filters answer true for what may pass.
 * JsonOutput gathers small writes in a buffer over the stream, so it must be flushed before other
 * code writes to that stream, or the pieces come out in the wrong order.
 */
#include "api/result_json.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "actions/action_state.h"
#include "actions/instances.h"
#include "analyzer/analyzer.h"
#include "api/result_json_detail.h"
#include "document/offset_table.h"

namespace tir {

void stream_json_api_format(Blackboard& blackboard, std::ostream& out) {
  v2::stream_json_api_format(blackboard, out);
}

void stream_json_api_metadata(Blackboard& blackboard, std::ostream& out) {
  v2::stream_json_api_metadata(blackboard, out);
}

// Visits concepts in document order, sentence by sentence; concepts outside a sentence are passed
// over. A visitor that returns false ends the walk, and then tokens keeps its old value. A
// document without annotations gives true and 0 tokens.
bool visit_result_concepts(Blackboard& blackboard, ConceptVisit visit, void* context,
                           std::size_t& tokens) {
  // The same choices the writer makes: its filter, its offsets, its walk.
  const std::shared_ptr<FilterConceptInterface> filter = v2::get_concept_filter(blackboard);
  const v2::OffsetMapper mapper = v2::get_offset_mapper(blackboard);
  std::size_t counted = 0;
  if (blackboard.annotations != nullptr) {
    for (Annotation* annotation = blackboard.annotations->front(); annotation != nullptr;
         annotation = annotation->next) {
      if (annotation->type != Sentence::type_id) continue;
      auto& sentence = static_cast<Sentence&>(*annotation);
      for (Annotation* item = sentence.annotations.front(); item != nullptr; item = item->next) {
        if (item->type == Token::type_id) {
          ++counted;
          continue;
        }
        if (item->type != Concept::type_id) continue;
        const auto& concept = static_cast<const Concept&>(*item);
        // The filter answers true for a concept to leave out, hence the skip.
        if ((*filter)(concept)) continue;
        const std::string& name = concept.uri.str();
        if (!visit(mapper(static_cast<unsigned>(concept.begin)),
                   mapper(static_cast<unsigned>(concept.end)), name.data(), name.size(), context)) {
          return false;
        }
      }
    }
  }
  tokens = counted;
  return true;
}

}  // namespace tir

namespace tir::v2 {

namespace {

bool starts_with(const std::string& text, const char* prefix, std::size_t size) {
  return text.size() >= size && std::memcmp(text.data(), prefix, size) == 0;
}

bool has_internal_name(const Concept& concept) {
  return !concept.uri.empty() && (concept.uri.str()[0] == '$' || concept.uri.str()[0] == ':');
}

// Lengths of the escape of each byte: 0 for a byte copied as it is.
struct EscapeTable {
  // The order matters: all control bytes first get the long form, then those with a short escape
  // are overwritten, so 0x0A goes from 'u' to 'n'. Bytes from 0x80 up stay 0, which lets UTF-8
  // text through unchanged.
  EscapeTable() {
    for (int byte = 0; byte < 0x20; ++byte) letter[byte] = 'u';
    letter[0x08] = 'b';
    letter[0x09] = 't';
    letter[0x0A] = 'n';
    letter[0x0C] = 'f';
    letter[0x0D] = 'r';
    letter[static_cast<unsigned char>('"')] = '"';
    letter[static_cast<unsigned char>('\\')] = '\\';
  }
  char letter[256] = {};
};

const EscapeTable& escape_table() {
  static const EscapeTable table;
  return table;
}

// The bound analyzer, else the one the document was built with.
const AnalyzerSettings* analyzer_of(const Blackboard& blackboard) {
  return blackboard.bound_settings != nullptr ? blackboard.bound_settings : blackboard.settings;
}

// The short-term store answers for concepts with a short-term id, the analyzer's long-term
// store for those with a long-term id; an entry the concept holds already is not added again.
void add_instance_attributes(Blackboard& blackboard, Concept& concept) {
  // This changes the document, not just the output: the instance's attributes are added to the
  // concept itself. Both stores may contribute, the short-term one first.
  if (action_state(blackboard).short_term_store) {
    if (auto instance =
            action_state(blackboard).short_term_store->get_instance(blackboard, &concept)) {
      concept.add(instance->attributes.own, CAST_Default);
    }
  }
  const AnalyzerSettings* analyzer = analyzer_of(blackboard);
  if (analyzer != nullptr && analyzer->long_term_store) {
    if (auto instance = analyzer->long_term_store->get_instance(blackboard, &concept)) {
      concept.add(instance->attributes.own, CAST_Default);
    }
  }
}

// The flag object: one member per flag bit set, in the byte order of the names.
void write_flags(JsonOutput& json, std::uint64_t flags) {
  struct Flag {
    std::uint64_t bit;
    const char* member;
  };
  // The table's order is the output order and the members are ready-made JSON, so a new flag has
  // to go in at its sorted place with its quotes escaped. With deleted and import set the result
  // is {"deleted":["true"],"import":["true"]}.
  static const Flag kFlags[] = {
      {Concept::deleted, "\"deleted\":[\"true\"]"},
      {Concept::filtered, "\"filtered\":[\"true\"]"},
      {Concept::import, "\"import\":[\"true\"]"},
      {Concept::shorted_match, "\"shorted_match\":[\"true\"]"},
      {Concept::to_delete, "\"to_delete\":[\"true\"]"},
      {Concept::to_resolve, "\"to_resolve\":[\"true\"]"},
  };
  json.put('{');
  bool first = true;
  for (const Flag& flag : kFlags) {
    if ((flags & flag.bit) == 0) continue;
    if (!first) json.put(',');
    first = false;
    json.bytes(flag.member, std::strlen(flag.member));
  }
  json.put('}');
}

// Walks the tokens from the concept to its end annotation, appending one text per token with a
// space where the text has a gap between two of them.
template <typename TextOf>
void append_covered_tokens(const Concept& concept, std::stringstream& out, TextOf text_of) {
  // Starts behind the concept, so the concept must stand in the list before the tokens it covers.
  // The end annotation itself is not included; if it is null, the walk runs to the end of the
  // list.
  const Annotation* previous = nullptr;
  for (const Annotation* at = concept.next; at != nullptr && at != concept.end_annotation;
       at = at->next) {
    if (at->type != Token::type_id) continue;
    const std::optional<std::string_view> text = text_of(static_cast<const Token&>(*at));
    if (!text) continue;
    // The gap is measured from the last token written, not the last one seen. Tokens at 0-3 and
    // 3-4 are joined; tokens at 0-3 and 4-7 get one space. If a token at 3-4 between the latter
    // two is skipped, they still get just one.
    if (previous != nullptr && at->begin > previous->end) out << ' ';
    out << *text;
    previous = at;
  }
}

}  // namespace

// The buffer counts as empty before the write is tried, so bytes are dropped, not sent again, when
// the stream has failed. The write goes straight to the stream buffer, which is why a short write
// has to set badbit by hand.
void JsonOutput::flush() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;
  if (!out) return;
  std::streambuf* buffer = out.rdbuf();
  if (buffer == nullptr || buffer->sputn(buffer_, static_cast<std::streamsize>(size)) !=
                               static_cast<std::streamsize>(size)) {
    out.setstate(std::ios_base::badbit);
  }
}

// Older bytes leave first to keep the order. The buffer is then empty, so anything shorter than
// kCapacity fits in it; longer data skips the buffer and goes out in one write.
void JsonOutput::write_through(const char* data, std::size_t size) {
  flush();
  if (size < kCapacity) {
    bytes(data, size);
    return;
  }
  if (!out) return;
  std::streambuf* buffer = out.rdbuf();
  if (buffer == nullptr || buffer->sputn(data, static_cast<std::streamsize>(size)) !=
                               static_cast<std::streamsize>(size)) {
    out.setstate(std::ios_base::badbit);
  }
}

void JsonOutput::number(unsigned value) {
  // A 32-bit value has at most 10 digits, so 16 free bytes are enough and the conversion's error
  // code needs no check.
  if (kCapacity - used_ < 16) flush();
  const auto result = std::to_chars(buffer_ + used_, buffer_ + kCapacity, value);
  used_ = static_cast<std::size_t>(result.ptr - buffer_);
}

// Copies unescaped stretches whole and stops only at bytes that need an escape. For a"b it writes
// a, then the escaped quote, sets run to 2, and the call after the loop writes b.
void JsonOutput::escaped(const char* data, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  const EscapeTable& table = escape_table();
  put('"');
  std::size_t run = 0;  // start of the bytes not yet written
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    const char letter = table.letter[byte];
    if (letter == 0) continue;
    bytes(data + run, i - run);
    run = i + 1;
    if (letter == 'u') {
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      bytes(escape, sizeof escape);
    } else {
      const char escape[] = {'\\', letter};
      bytes(escape, sizeof escape);
    }
  }
  bytes(data + run, size - run);
  put('"');
}

// Shows a concept only if it is marked for output, is not deleted and has no internal name;
// failing one test is enough to leave it out.
bool ImportOnlyFilter::operator()(const Concept& concept) const {
  return (concept.flags & Concept::import) == 0 || (concept.flags & Concept::deleted) != 0 ||
         has_internal_name(concept);
}

// Deleted concepts are judged by name alone: one whose name starts with the prefix is shown, the
// others are not. A live concept is left out only when it is both unmarked and internally named,
// so a marked '$' name is shown and so is an unmarked ordinary one.
bool VxcFilter::operator()(const Concept& concept) const {
  static const char kFilterPrefix[] = "vex::filter";
  if ((concept.flags & Concept::deleted) != 0) {
    return !starts_with(concept.uri, kFilterPrefix, sizeof kFilterPrefix - 1);
  }
  return (concept.flags & Concept::import) == 0 && has_internal_name(concept);
}

// Refuses names with a leading underscore and names that begin with "inherit", longer ones such as
// "inherited" included. The empty name passes.
bool json_printer_attribute_filter::operator()(const std::string& name) const {
  return (name.empty() || name[0] != '_') && !starts_with(name, "inherit", 7);
}

// Differs from the filter above only in letting names with a leading underscore through.
bool json_printer_attribute_filter_dbg::operator()(const std::string& name) const {
  return !starts_with(name, "inherit", 7);
}

unsigned UnicodeMapper::operator()(unsigned offset) const {
  if (table == nullptr || table->size() == 0) return offset;
  if (offset < table->size()) return table->byte_to_code_point(offset);
  // Offsets never pass the text's end in a document the analyzer built; one added by hand may.
  const auto last = static_cast<unsigned>(table->size() - 1);
  // Past the table, each further byte counts as one code point. If the table has 5 entries and the
  // last maps to 3, offset 6 gives 3 + (6 - 4) = 5.
  return table->byte_to_code_point(last) + (offset - last);
}

// A value other than the two keywords is not an error: it falls through to the default filter,
// just as a missing option does.
std::shared_ptr<FilterConceptInterface> get_concept_filter(Blackboard& blackboard) {
  const IOptions& options = *blackboard.option_view;
  if (options.has(annotation_filter_key)) {
    const std::string value = options.get(annotation_filter_key);
    if (value == debug_filter_keyword) return std::make_shared<FilterNothing>();
    if (value == compiler_filter_keyword) return std::make_shared<VxcFilter>();
  }
  return std::make_shared<ImportOnlyFilter>();
}

OffsetMapper get_offset_mapper(Blackboard& blackboard) {
  const IOptions& options = *blackboard.option_view;
  const std::string input_type = options.get(input_type_key);
  // Code point offsets need both the option and plain text input; an unset input type counts as
  // text. Other input types keep byte offsets even when the option is on.
  if ((input_type.empty() || input_type == "text") && options.get_bool(unicode_offset_key, false)) {
    // A text document that never got its table (its analysis stopped before the text was
    // read) keeps byte offsets.
    return UnicodeMapper(blackboard.offset_table.get());
  }
  return Utf8Mapper();
}

// With rule_info on, attributes with a leading underscore are written as well.
AttributeNameFilter get_filter(Blackboard& blackboard) {
  if (blackboard.blackboard_options.rule_info) return json_printer_attribute_filter_dbg();
  return json_printer_attribute_filter();
}

bool is_valid(const Annotation& annotation) {
  return annotation.type == Concept::type_id || annotation.type == Token::type_id;
}

void get_token_literal_stream(const Concept& concept, std::stringstream& out) {
  append_covered_tokens(concept, out, [](const Token& token) {
    return std::optional<std::string_view>(token.text());
  });
}

void get_token_stem_stream(const Concept& concept, std::stringstream& out) {
  append_covered_tokens(concept, out, [](const Token& token) -> std::optional<std::string_view> {
    // A token without readings adds nothing, not even a space. Otherwise the first reading
    // supplies the stem and the others are ignored.
    if (token.readings.empty()) return std::nullopt;
    return std::string_view(token.readings.front().stem);
  });
}

// The printer's json member and its out member lead to the same stream. The mapper and attribute
// filter are chosen here once, so options changed later do not affect a printer that already
// exists.
json_object_printer::json_object_printer(Blackboard& blackboard, std::ostream& out)
    : blackboard(blackboard),
      out(out),
      json(out),
      mapper(get_offset_mapper(blackboard)),
      attribute_filter(get_filter(blackboard)),
      flag_filter(json_printer_attribute_filter_none()) {}

// A token is an array led by 3: mapped begin and end, text, properties, readings. A token at 0-5
// could read [3,0,5,"Hello",["p"],[["hello", "N"]]]. Empty lists are still written, so each part
// keeps its position.
void json_object_printer::operator()(const Token& token) {
  json.literal("[3,");
  json.number(mapper(static_cast<unsigned>(token.begin)));
  json.put(',');
  json.number(mapper(static_cast<unsigned>(token.end)));
  json.put(',');
  const std::string_view literal = token.text();
  json.escaped(literal.data(), literal.size());
  json.literal(",[");
  bool first = true;
  for (const std::string& property : token.properties) {
    // Skipped before the comma logic, so hidden properties leave no empty places.
    if (property.empty() || property[0] == '_') continue;
    if (!first) json.put(',');
    first = false;
    // Properties are tag names and go out raw, as the format has it.
    json.put('"');
    json.text(property);
    json.put('"');
  }
  json.literal("],[");
  first = true;
  for (const MorphData& reading : token.readings) {
    if (!first) json.put(',');
    first = false;
    (*this)(reading);
  }
  json.literal("]]");
}

// A reading is its stem, its pos, then the extras, with an array of components last if there are
// some. Components are readings themselves and are written by calling this method again, to
// whatever depth they nest.
void json_object_printer::operator()(const MorphData& reading) {
  json.put('[');
  json.escaped(reading.stem.data(), reading.stem.size());
  json.literal(", \"");
  json.text(reading.pos);
  json.put('"');
  for (const std::string& extra : reading.extras()) {
    // Only extras with a leading underscore are hidden; an empty one is written as an empty
    // string.
    if (!extra.empty() && extra[0] == '_') continue;
    json.literal(",\"");
    json.text(extra);
    json.put('"');
  }
  if (!reading.components().empty()) {
    json.literal(",[");
    bool first = true;
    for (const MorphData& component : reading.components()) {
      if (!first) json.put(',');
      first = false;
      (*this)(component);
    }
    json.put(']');
  }
  json.put(']');
}

// A concept is an array led by 2: mapped begin and end, name, attributes and, in debug mode, the
// flags. The argument is not const because instance attributes may be added to it on the way.
void json_object_printer::operator()(Concept& concept) {
  json.literal("[2,");
  json.number(mapper(static_cast<unsigned>(concept.begin)));
  json.put(',');
  json.number(mapper(static_cast<unsigned>(concept.end)));
  json.literal(",\"");
  json.text(concept.uri);
  json.put('"');
  // Has to come before the attributes are written, or those from the instance stores would be
  // missing from this output.
  if (concept.short_term_id() || concept.long_term_id()) add_instance_attributes(blackboard, concept);
  json.put(',');
  // The attributes are written straight to the stream, so everything buffered up to this comma
  // must be there first.
  json.flush();
  to_json(out, concept.attributes(), attribute_filter);
  if (debug) {
    json.put(',');
    write_flags(json, concept.flags);
  }
  json.put(']');
}

// Only the pointer to sentence_filter is kept. It must outlive the formatter and must not be null,
// since it is dereferenced for each sentence whose first concept has attributes of its own.
DefaultJSONFormatter::DefaultJSONFormatter(Blackboard& blackboard, std::ostream& out,
                                           std::shared_ptr<FilterConceptInterface> filter,
                                           const AttributeNameFilter* sentence_filter)
    : blackboard(blackboard),
      out(out),
      filter(std::move(filter)),
      printer(blackboard, out),
      sentence_filter(sentence_filter) {}

void DefaultJSONFormatter::operator()(Sentence& sentence) {
  if (first) {
    first = false;
  } else {
    printer.json.put(',');
  }
  // The filter says what to leave out and the walk asks what to show, hence the negation.
  printer.sentence_items(sentence, [this](const Concept& concept) { return !(*filter)(concept); });
  // The sentence's attributes travel on its first concept (text intake's "Sentence" concept),
  // whether or not that concept is shown.
  const Annotation* head = sentence.annotations.front();
  if (head != nullptr && head->type == Concept::type_id) {
    const auto& concept = static_cast<const Concept&>(*head);
    if (!concept.attributes().own.empty()) {
      printer.json.put(',');
      // Same rule as for concepts: the buffer is emptied before to_json writes to the stream
      // itself.
      printer.json.flush();
      to_json(out, concept.attributes(), *sentence_filter);
    }
  }
  // The bracket comes last so that the sentence's attributes fall inside its array, after the
  // items.
  printer.json.put(']');
}

// The result tells the caller whether a member was written and so whether a comma must follow.
// Without options or without an id, nothing is written.
bool jsonDocumentId(Blackboard& blackboard, std::ostream& out) {
  if (!blackboard.options || !blackboard.options->has(id_key)) return false;
  JsonOutput json(out);
  json.literal("\"id\":");
  json.escaped(blackboard.options->get(id_key));
  json.flush();
  return true;
}

void jsonLanguage(Blackboard& blackboard, std::ostream& out) {
  // Language names come from the language table and go out raw, as the format has it.
  JsonOutput json(out);
  json.literal("\"language\":\"");
  json.text(blackboard.language);
  json.put('"');
  json.flush();
}

void jsonMetaData(const Blackboard& blackboard, std::ostream& out) {
  // Missing metadata still gives a valid, empty JSON object.
  if (!blackboard.metadata) {
    out << "{}";
    return;
  }
  // The JSON library indents by the stream's field width: none gives the compact form.
  out.width(0);
  out << *blackboard.metadata;
}

// Members come out in a fixed order: id if there is one, language, then the sentences. A document
// without an id starts directly with {"language":. The helpers that buffer flush before they
// return, which lets the braces and commas here go straight to the stream.
void stream_json_api_format(Blackboard& blackboard, std::ostream& out) {
  std::shared_ptr<FilterConceptInterface> filter = get_concept_filter(blackboard);
  const AttributeNameFilter attribute_filter = get_filter(blackboard);
  out << '{';
  if (jsonDocumentId(blackboard, out)) out << ',';
  jsonLanguage(blackboard, out);
  out << ',';
  jsonSentences<DefaultJSONFormatter>(blackboard, out, std::move(filter), attribute_filter);
  out << '}';
}

void stream_json_api_metadata(Blackboard& blackboard, std::ostream& out) {
  jsonMetaData(blackboard, out);
}

}  // namespace tir::v2

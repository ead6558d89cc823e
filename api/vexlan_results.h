// A document's result JSON ("v2") read back into objects: sentences holding their tokens and
// concepts in result order, and two printers that write them as indented text. The reader
// checks every record before it reads a position, so malformed input raises
// std::runtime_error("Invalid vex/json format,<reason>") and never reads past a record.
#pragma once

#include <climits>
#include <cstdint>
#include <exception>
#include <iostream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/raw_ptr_list.h"

namespace vexlan::common {

// Annotation type codes as the result writes them.
inline constexpr int kSentenceType = 1;
inline constexpr int kConceptType = 2;
inline constexpr int kTokenType = 3;

class Annotation : public BaseHook<Annotation> {
 public:
  Annotation(int kind, int from, int to) : type(kind), begin(from), end(to) {}
  Annotation(const Annotation&) = delete;
  Annotation& operator=(const Annotation&) = delete;
  virtual ~Annotation() = default;

  std::int32_t type;
  std::int32_t begin;  // byte offsets, or code points when the writer mapped them
  std::int32_t end;
};

// One reading; its sub-readings are the components of a compound.
struct MorphData {
  MorphData(std::string part_of_speech, std::string stem_text)
      : pos(std::move(part_of_speech)), stem(std::move(stem_text)) {}

  std::string pos;
  std::string stem;
  std::vector<std::string> properties;
  std::vector<MorphData> morphology;
  double weight = 1.0;
};

// Owns its members: tokens and concepts in the order of the result, so a concept stands before
// the tokens it covers.
class Sentence : public Annotation {
 public:
  Sentence(int from, int to) : Annotation(kSentenceType, from, to) {}
  ~Sentence() override {
    while (!members.empty()) delete members.unlink(members.front());
  }

  RawPtrList<Annotation> members;
};

class Token : public Annotation {
 public:
  Token(int from, int to, std::string text)
      : Annotation(kTokenType, from, to), literal(std::move(text)) {}

  std::string literal;
  std::vector<MorphData> readings;
  std::set<std::string> properties;
};

class Concept : public Annotation {
 public:
  Concept(int from, int to, std::string name)
      : Annotation(kConceptType, from, to), uri(std::move(name)) {}

  std::string uri;
  // One pair per value: a name with several values gives several pairs.
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Unlinks and deletes every annotation of `list`, front first.
inline void delete_annotations(RawPtrList<Annotation>& list) {
  while (!list.empty()) delete list.unlink(list.front());
}

// The reader's state: the list it appends to (not its own) and what the result says of itself.
struct JsonToResult {
  explicit JsonToResult(RawPtrList<Annotation>& target) : list(target) {}

  RawPtrList<Annotation>& list;
  std::string language;
  std::string id;
};

inline constexpr char kDocumentKey[] = "document";
inline constexpr char kSentencesKey[] = "sentences";

namespace detail {

// Sub-readings deeper than this are refused: the reader and the printers recurse over them.
inline constexpr int kMaxReadingDepth = 64;

// The record as a positional array of at least `needed` elements.
inline const nlohmann::json& checked_record(const nlohmann::json& record, std::size_t needed,
                                            const char* what) {
  if (!record.is_array()) {
    throw std::runtime_error(std::string(what) + " record must be an array, but is " +
                             record.type_name());
  }
  if (record.size() < needed) {
    throw std::runtime_error(std::string(what) + " record needs " + std::to_string(needed) +
                             " elements, but has " + std::to_string(record.size()));
  }
  return record;
}

// A number read as the result's 32-bit offsets and codes: integers as they are, fractions
// truncated, booleans as 0 or 1; anything outside the 32-bit range is refused rather than
// wrapped.
inline int read_int(const nlohmann::json& value) {
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!(number > static_cast<double>(INT_MIN) - 1.0 &&
          number < static_cast<double>(INT_MAX) + 1.0)) {
      throw std::runtime_error("number out of range: " + value.dump());
    }
    return static_cast<int>(number);
  }
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX)) {
      throw std::runtime_error("number out of range: " + value.dump());
    }
  } else if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number < INT_MIN || number > INT_MAX) {
      throw std::runtime_error("number out of range: " + value.dump());
    }
  }
  return value.get<int>();  // the JSON library's type error for what is not a number
}

inline void add_morph_data(std::vector<MorphData>& readings, const nlohmann::json& records,
                           int depth) {
  if (depth > kMaxReadingDepth) {
    throw std::runtime_error("reading records nested deeper than " +
                             std::to_string(kMaxReadingDepth));
  }
  for (const nlohmann::json& record : records) {
    checked_record(record, 2, "a reading");
    auto element = record.begin();
    std::string stem = element->get<std::string>();
    ++element;
    std::string pos = element->get<std::string>();
    ++element;
    readings.emplace_back(std::move(pos), std::move(stem));
    for (; element != record.end(); ++element) {
      if (element->is_array()) {
        add_morph_data(readings.back().morphology, *element, depth + 1);
      } else if (element->is_string()) {
        readings.back().properties.push_back(element->get<std::string>());
      }
    }
  }
}

}  // namespace detail

// Appends one reading per record of `records` (iterated as the JSON library iterates any value).
inline void add_morph_data(std::vector<MorphData>& readings, const nlohmann::json& records) {
  detail::add_morph_data(readings, records, 0);
}

// Appends the sentence of one sentence record to `list`, with its tokens and concepts. Items of
// other kinds and the sentence's attribute object are passed over.
inline void add_sentence(const nlohmann::json& record, RawPtrList<Annotation>& list) {
  detail::checked_record(record, 4, "a sentence");
  detail::read_int(record[0]);
  const int sentence_begin = detail::read_int(record[1]);
  const int sentence_end = detail::read_int(record[2]);
  auto* sentence = new Sentence(sentence_begin, sentence_end);
  list.push_back(sentence);
  for (const nlohmann::json& item : record[3]) {
    detail::checked_record(item, 3, "an item");
    const int kind = detail::read_int(item[0]);
    const int begin = detail::read_int(item[1]);
    const int end = detail::read_int(item[2]);
    if (kind == kTokenType) {
      detail::checked_record(item, 6, "a token");
      auto* token = new Token(begin, end, item[3].get<std::string>());
      sentence->members.push_back(token);
      for (const nlohmann::json& property : item[4]) {
        token->properties.insert(property.get<std::string>());
      }
      add_morph_data(token->readings, item[5]);
    } else if (kind == kConceptType) {
      detail::checked_record(item, 4, "a concept");
      auto* concept_ = new Concept(begin, end, item[3].get<std::string>());
      sentence->members.push_back(concept_);
      if (item.size() > 4) {
        const nlohmann::json& attributes = item[4];
        if (!attributes.is_object()) {
          throw std::runtime_error(std::string("concept attributes must be an object, but is ") +
                                   attributes.type_name());
        }
        for (const auto& [name, values] : attributes.items()) {
          for (const nlohmann::json& value : values) {
            concept_->attributes.emplace_back(name, value.get<std::string>());
          }
        }
      }
    }
  }
}

// Reads a whole result text into the reader: its language, its id and its sentences (under
// "document"/"sentences" or "sentences"). Every failure, including those of the JSON library,
// arrives as std::runtime_error "Invalid vex/json format," followed by the reason; the
// sentences read before the failure stay in the list.
inline void json_to_tir_results_v2(JsonToResult& reader, const char* text) {
  try {
    nlohmann::json value = nlohmann::json::parse(text != nullptr ? text : "");
    if (value.is_object()) {
      if (const auto language = value.find("language"); language != value.end()) {
        reader.language = language->get<std::string>();
      }
      if (const auto id = value.find("id"); id != value.end()) {
        reader.id = id->get<std::string>();
      }
    }
    nlohmann::json* sentences = nullptr;
    if (value.is_object() && value.contains(kDocumentKey)) {
      // A null document, or one without sentences, holds none: the lookup makes them null.
      sentences = &value[kDocumentKey][kSentencesKey];
    } else if (value.is_object() && value.contains(kSentencesKey)) {
      sentences = &value[kSentencesKey];
    } else {
      throw std::runtime_error("Invalid document object, missing 'sentence' section.");
    }
    for (const nlohmann::json& sentence : *sentences) add_sentence(sentence, reader.list);
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("Invalid vex/json format,") + error.what());
  }
}

// Writes sentences as indented text: "s(begin,end)", then each concept opened as " {uri" and
// each token with its readings, then after a concept's last token the line " }uri" closing it.
// `Printer` supplies the marks (rich or plain) and the output settings.
template <typename Printer>
class Visitor {
 public:
  explicit Visitor(Printer* printer) : printer_(printer) {}
  Visitor(const Visitor&) = delete;
  Visitor& operator=(const Visitor&) = delete;
  virtual ~Visitor() = default;

  // For a sentence, writes it and then each of its members.
  void visit(const Annotation* annotation) {
    if (annotation == nullptr) return;
    switch (annotation->type) {
      case kSentenceType:
        visit_sentence(static_cast<const Sentence&>(*annotation));
        break;
      case kConceptType:
        visit_concept(static_cast<const Concept&>(*annotation));
        break;
      case kTokenType:
        visit_token(static_cast<const Token&>(*annotation));
        break;
      default:
        break;
    }
  }

 protected:
  Printer* printer_;
  std::vector<const Concept*> open_concepts_;

 private:
  std::ostream& out() { return *printer_->out; }

  void new_line() {
    std::ostream& stream = out();
    stream.put(stream.widen('\n'));
    stream.flush();
  }

  void end_pending_line() {
    if (printer_->line_pending) {
      new_line();
      printer_->line_pending = false;
    }
  }

  void visit_sentence(const Sentence& sentence) {
    end_pending_line();
    out() << "s(" << sentence.begin << ',' << sentence.end << ')';
    new_line();
    open_concepts_.clear();
    for (const Annotation& member : sentence.members) visit(&member);
  }

  void visit_concept(const Concept& concept_) {
    open_concepts_.push_back(&concept_);
    end_pending_line();
    std::ostream& stream = out();
    stream << "   {" << Printer::kUriOpen << concept_.uri << Printer::kUriClose;
    if (!concept_.attributes.empty()) {
      stream << " @ " << Printer::kAttributesOpen;
      for (const auto& [name, value] : concept_.attributes) {
        stream << name << '=' << value << "; ";
      }
      stream << Printer::kAttributesClose;
    }
    new_line();
  }

  void write_reading(const MorphData& reading) {
    std::ostream& stream = out();
    stream << "['" << Printer::kStemOpen << reading.stem << Printer::kStemClose
           << "':" << reading.pos;
    for (const std::string& property : reading.properties) stream << ", +" << property;
    if (!reading.morphology.empty()) {
      stream << ' ';
      for (const MorphData& component : reading.morphology) write_reading(component);
    }
    stream << ']';
  }

  void visit_token(const Token& token) {
    end_pending_line();
    std::ostream& stream = out();
    stream << "    ";
    if (printer_->show_offsets) stream << "t(" << token.begin << ',' << token.end << ") ";
    stream << '"' << Printer::kLiteralOpen << token.literal << Printer::kLiteralClose << "\" ";
    if (!token.properties.empty()) {
      stream << '(';
      const char* separator = "";
      for (const std::string& property : token.properties) {
        stream << separator << property;
        separator = ", ";
      }
      stream << ')';
    }
    const char* separator = "";
    for (const MorphData& reading : token.readings) {
      stream << separator;
      write_reading(reading);
      separator = ", ";
    }
    new_line();
    close_concepts(token);
  }

  // Closes, most recent first, every open concept that ends with this token or before it; all
  // closed after one token share one line.
  void close_concepts(const Token& token) {
    for (std::size_t i = open_concepts_.size(); i-- > 0;) {
      const Concept* concept_ = open_concepts_[i];
      if (concept_->end > token.end) continue;
      if (!printer_->line_pending) {
        out() << "  ";
        printer_->line_pending = true;
      }
      out() << " }" << concept_->uri;
      open_concepts_.erase(open_concepts_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
};

namespace detail {

// What both printers hold; the destructor ends a line of closing marks still open.
template <typename Printer>
class PrinterBase : public Visitor<Printer> {
 public:
  PrinterBase(Printer* self, std::ostream& stream, bool offsets)
      : Visitor<Printer>(self), out(&stream), show_offsets(offsets) {}
  ~PrinterBase() override {
    if (!line_pending) return;
    try {
      out->put(out->widen('\n'));
      out->flush();
    } catch (const std::exception& error) {  // a stream set to throw
      std::cerr << error.what() << '\n';
    }
  }

  std::ostream* out;
  bool line_pending = false;  // a line of closing marks has begun
  bool show_offsets;          // write "t(begin,end)" before each token
};

}  // namespace detail

// Plain text: uris, attributes, literals and stems as they are.
class AnnotationPrinter : public detail::PrinterBase<AnnotationPrinter> {
 public:
  explicit AnnotationPrinter(std::ostream& stream, bool offsets = false)
      : PrinterBase(this, stream, offsets) {}

  static constexpr const char* kUriOpen = "";
  static constexpr const char* kUriClose = "";
  static constexpr const char* kAttributesOpen = "";
  static constexpr const char* kAttributesClose = "";
  static constexpr const char* kLiteralOpen = "";
  static constexpr const char* kLiteralClose = "";
  static constexpr const char* kStemOpen = "";
  static constexpr const char* kStemClose = "";
};

// The same text with uris, attributes, literals and stems inside marks such as <uri>...</uri>,
// for readers that colour them.
class AnnotationRichPrinter : public detail::PrinterBase<AnnotationRichPrinter> {
 public:
  explicit AnnotationRichPrinter(std::ostream& stream, bool offsets = false)
      : PrinterBase(this, stream, offsets) {}

  static constexpr const char* kUriOpen = "<uri>";
  static constexpr const char* kUriClose = "</uri>";
  static constexpr const char* kAttributesOpen = "<default>";
  static constexpr const char* kAttributesClose = "</default>";
  static constexpr const char* kLiteralOpen = "<literal>";
  static constexpr const char* kLiteralClose = "</literal>";
  static constexpr const char* kStemOpen = "<stem>";
  static constexpr const char* kStemClose = "</stem>";
};

}  // namespace vexlan::common

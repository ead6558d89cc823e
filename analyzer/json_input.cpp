#include "analyzer/json_input.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "analyzer/analyzer.h"
#include "document/blackboard.h"
#include "foundation/exception.h"

namespace tir {

namespace {

using json = nlohmann::json;

constexpr char kSentenceUri[] = "Sentence";
constexpr char kMissingSentences[] = "Invalid document object, missing 'sentence' section.";

[[noreturn]] void fail(const std::string& text) { throw Exception("Invalid JSON input: " + text); }

// Element `i` of a positional array. A value that is not an array fails with the JSON library's
// own error for a numeric index; a short array with tir::Exception.
const json& element(const json& array, std::size_t i, const char* what) {
  if (!array.is_array()) return array[i];  // the library's type error (no array to index)
  if (i >= array.size()) {
    std::ostringstream text;
    text << "a " << what << " has " << array.size() << " elements, element " << i << " is missing.";
    fail(text.str());
  }
  return array[i];
}

// Numbers as integers: a fraction is cut toward zero, a boolean reads as 0 or 1; any other
// type fails with the JSON library's type error. A fraction whose integer part does not fit
// in 64 bits (or an infinity, what the parser makes of 1e400) saturates instead of being
// converted: only offsets care about the value, and they are range-checked on their own.
std::int64_t read_number(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 2^63 as a double; every double below it and above -2^63 - 1 truncates into range.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(number)) return 0;
    if (number >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (number <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
  }
  return value.get<std::int64_t>();
}

[[noreturn]] void fail_offset(const std::string& value, const char* what) {
  std::ostringstream text;
  text << "offset [" << value << "] of a " << what << " is outside the text.";
  fail(text.str());
}

// An offset is checked in the type it was written in, so that the message shows the number of
// the input and nothing out of range is ever converted.
std::int32_t read_offset(const json& array, std::size_t i, const char* what) {
  const json& value = element(array, i, what);
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(kMax)) fail_offset(std::to_string(number), what);
    return static_cast<std::int32_t>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Cut toward zero, the offset is in range exactly when the number lies strictly between -1
    // and kMax + 1; NaN fails both tests.
    if (!(number > -1.0 && number < static_cast<double>(kMax) + 1.0)) {
      fail_offset(std::isfinite(number) ? value.dump() : std::to_string(number), what);
    }
    return static_cast<std::int32_t>(number);
  }
  const std::int64_t number = read_number(value);
  if (number < 0 || number > kMax) fail_offset(std::to_string(number), what);
  return static_cast<std::int32_t>(number);
}

void check_span(std::int32_t begin, std::int32_t end, const char* what) {
  if (begin > end) {
    std::ostringstream text;
    text << "a " << what << " begins after its end [" << begin << "," << end << "].";
    fail(text.str());
  }
}

void check_inside(std::int32_t begin, std::int32_t end, const Sentence& sentence,
                  const char* what) {
  if (begin < sentence.begin || end > sentence.end) {
    std::ostringstream text;
    text << "a " << what << " [" << begin << "," << end << "] lies outside its sentence ["
         << sentence.begin << "," << sentence.end << "].";
    fail(text.str());
  }
}

// The sentence index is searched by begin offset, and a concept's end annotation is placed
// through it: both need the sentences in text order and apart (adjacent ones may touch).
void check_order(std::int32_t begin, std::int32_t end, const AnnotationCollection& collection) {
  const Annotation* last = collection.back();
  if (last == nullptr || last->type != Sentence::type_id) return;
  if (begin >= last->end) return;
  std::ostringstream text;
  text << "a sentence [" << begin << "," << end << "] ";
  if (begin < last->begin) {
    text << "comes after the sentence [" << last->begin << "," << last->end
         << "]; sentences must be in text order.";
  } else {
    text << "overlaps the previous sentence [" << last->begin << "," << last->end << "].";
  }
  fail(text.str());
}

void add_attributes(const json& attributes, Concept* concept) {
  for (const auto& member : attributes.items()) {
    for (const json& value : member.value()) {
      concept->add(member.key(), value.get<std::string>(), CAST_Default);
    }
  }
}

void add_readings(const json& readings, Readings& into, int depth) {
  if (depth > max_component_depth) {
    std::ostringstream text;
    text << "component readings nested deeper than " << max_component_depth << " levels.";
    fail(text.str());
  }
  for (const json& reading : readings) {
    const std::string stem = element(reading, 0, "reading").get<std::string>();
    const std::string pos = element(reading, 1, "reading").get<std::string>();
    MorphData& added = into.emplace_back(pos, stem, 1.0);
    for (std::size_t i = 2; i < reading.size(); ++i) {
      const json& extra = reading[i];
      if (extra.is_string()) {
        added.mutable_extras().push_back(extra.get<std::string>());
      } else if (extra.is_array()) {
        add_readings(extra, added.mutable_components(), depth + 1);
      }
    }
  }
}

}  // namespace

void json_to_tir_results_v2(JsonToResult& result, const char* text) {
  json_to_tir_results_v2(result, text, text != nullptr ? std::strlen(text) : 0);
}

void json_to_tir_results_v2(JsonToResult& result, const char* text, std::size_t length) {
  if (text == nullptr) text = "";
  const json::parser_callback_t depth_guard = [](int depth, json::parse_event_t, json&) {
    if (depth > max_json_input_depth) {
      fail("nesting deeper than " + std::to_string(max_json_input_depth) + " levels.");
    }
    return true;
  };
  const json document = json::parse(text, text + length, depth_guard);
  if (!document.is_object()) throw std::runtime_error(kMissingSentences);
  if (document.contains("language")) result.language = document["language"].get<std::string>();
  if (document.contains("id")) result.id = document["id"].get<std::string>();

  const json* sentences = nullptr;
  static const json none;
  if (document.contains("document")) {
    const json& inner = document["document"];
    sentences = inner.is_object() && inner.contains("sentences") ? &inner["sentences"] : &none;
  } else if (document.contains("sentences")) {
    sentences = &document["sentences"];
  } else {
    throw std::runtime_error(kMissingSentences);
  }
  for (const json& sentence : *sentences) add_sentence(sentence, *result.collection);
}

void add_sentence(const json& sentence_json, AnnotationCollection& collection) {
  read_number(element(sentence_json, 0, "sentence"));  // the kind: read, not used
  const std::int32_t begin = read_offset(sentence_json, 1, "sentence");
  const std::int32_t end = read_offset(sentence_json, 2, "sentence");
  check_span(begin, end, "sentence");
  const json& annotations = element(sentence_json, 3, "sentence");

  check_order(begin, end, collection);

  auto* sentence = new Sentence(begin, end);
  collection.push_back(sentence);
  auto* sentence_concept = new Concept(begin, end, kSentenceUri);
  sentence->annotations.push_back(sentence_concept);
  if (sentence_json.size() > 4) add_attributes(sentence_json[4], sentence_concept);

  bool first_concept = true;
  for (const json& annotation : annotations) {
    const std::int64_t kind = read_number(element(annotation, 0, "annotation"));
    const std::int32_t a_begin = read_offset(annotation, 1, "annotation");
    const std::int32_t a_end = read_offset(annotation, 2, "annotation");
    if (kind == Token::type_id) {
      check_span(a_begin, a_end, "token");
      check_inside(a_begin, a_end, *sentence, "token");
      const std::string literal = element(annotation, 3, "token").get<std::string>();
      const json& properties = element(annotation, 4, "token");
      const json& readings = element(annotation, 5, "token");
      auto* token = new Token(a_begin, a_end, literal);
      sentence->annotations.push_back(token);
      for (const json& property : properties) token->properties.insert(property.get<std::string>());
      if (readings.size() > max_json_token_readings) {
        std::ostringstream text;
        text << "a token has " << readings.size() << " readings, at most "
             << max_json_token_readings << " are allowed.";
        fail(text.str());
      }
      token->readings.change([&](Readings& list) { add_readings(readings, list, 0); });
    } else if (kind == Concept::type_id) {
      check_span(a_begin, a_end, "concept");
      check_inside(a_begin, a_end, *sentence, "concept");
      const std::string name = element(annotation, 3, "concept").get<std::string>();
      const bool skip = first_concept && name == kSentenceUri;
      first_concept = false;
      if (skip) continue;
      auto* concept = new Concept(a_begin, a_end, name);
      sentence->annotations.push_back(concept);
      if (annotation.size() > 4) add_attributes(annotation[4], concept);
    }
  }
}

void results_to_annotations_v2(Blackboard& bb, JsonToResult& result) {
  // A result without a language keeps the one the analyzer gave the document.
  if (!result.language.empty()) bb.set_language(result.language);
  if (!result.id.empty()) bb.options->add("id", result.id);

  AnnotationCollection& collection = *result.collection;
  for (Annotation* a = collection.front(); a != nullptr; a = a->next) {
    if (a->type != Sentence::type_id) continue;
    auto* sentence = static_cast<Sentence*>(a);
    bb.sentences.emplace_back(static_cast<unsigned int>(sentence->begin), SentenceInfo(sentence));
  }

  for (Annotation* a = collection.front(); a != nullptr; a = a->next) {
    if (a->type != Sentence::type_id) continue;
    auto* sentence = static_cast<Sentence*>(a);
    AnnotationCollection& list = sentence->annotations;
    for (Annotation* item = list.front(); item != nullptr; item = item->next) {
      if (item->type != Concept::type_id) continue;
      auto* concept = static_cast<Concept*>(item);
      if (concept->is_deleted()) continue;
      if (concept->uri != kSentenceUri) concept->flags |= Concept::import;

      Annotation* closing = nullptr;
      for (Annotation* t = concept->next; t != nullptr; t = t->next) {
        if (t->type == Token::type_id && t->end >= concept->end) {
          closing = t;
          break;
        }
      }
      EndAnnotation* end = nullptr;
      if (closing != nullptr) {
        if (closing->next != nullptr && closing->next->type == EndAnnotation::type_id) {
          end = static_cast<EndAnnotation*>(closing->next);
        } else {
          end = new EndAnnotation(closing->end, closing->end);
          list.insert_after(closing, end);
        }
      } else {
        // The concept's own sentence: the one the index gives for its begin, except where a
        // sentence begins right at the end of this one, when the index gives that next sentence
        // and the end annotation would close a concept of another list.
        AnnotationCollection& target = list;
        Annotation* last = target.back();
        if (last != nullptr && last->type == EndAnnotation::type_id) {
          end = static_cast<EndAnnotation*>(last);
        } else {
          end = new EndAnnotation(concept->begin, concept->end);
          target.push_back(end);
        }
      }
      end->concepts.push_back(concept);
      concept->end_annotation = end;
    }
  }

  for (Annotation* a = collection.front(); a != nullptr; a = a->next) {
    if (a->type != Sentence::type_id) continue;
    static_cast<Sentence*>(a)->annotations.push_back(new EndOfStream(a->end, a->end));
  }
}

void json_to_annotations_v2(Blackboard& bb, const char* text, unsigned long length) {
  JsonToResult result;
  result.collection = bb.annotations.get();
  json_to_tir_results_v2(result, text, length);
  results_to_annotations_v2(bb, result);
}

}  // namespace tir

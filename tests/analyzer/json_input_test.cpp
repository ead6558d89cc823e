/*
 * Checks the reader that turns a JSON document into sentences, tokens, readings and concepts on a
 * blackboard. JsonDocument::read feeds the text in, and shape() renders each resulting sentence
 * list as one line, so that table cases can compare structure as plain strings. Each annotation is
 * an array that starts with its kind, begin and end; 1 is a sentence, 2 a concept and 3 a token.
 * Malformed input is reported by exceptions, whose exact messages input_error_of() hands to the
 * tests. One test bypasses the parser and passes JSON values to add_sentence directly.
 */
#include "analyzer/json_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/blackboard.h"
#include "foundation/exception.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/test_language.h"

namespace tir {
namespace {

// A bound document of the test language, read from JSON.
class JsonDocument {
 public:
  JsonDocument() : factory("{}", testing::test_language_module()), bb(factory.make_bound()) {}

  // Exceptions pass through to the caller, and sentences added before the error stay on the
  // blackboard.
  void read(const std::string& text) { json_to_annotations_v2(*bb, text.data(), text.size()); }

  // The cast is unchecked, so this relies on the top-level collection holding nothing but
  // sentences.
  std::vector<Sentence*> sentences() const {
    std::vector<Sentence*> result;
    for (Annotation* a = bb->annotations->front(); a != nullptr; a = a->next) {
      result.push_back(static_cast<Sentence*>(a));
    }
    return result;
  }

  // The kinds of a sentence's list, with the concept names: "C:Sentence T:a E T:b E Z".
  static std::string shape(const Sentence* sentence) {
    std::string text;
    for (Annotation* a = sentence->annotations.front(); a != nullptr; a = a->next) {
      if (!text.empty()) text += ' ';
      // The type id is tested before each cast, because the list is linked through the common base
      // type.
      switch (a->type) {
        case Concept::type_id:
          text += "C:" + static_cast<Concept*>(a)->uri;
          break;
        case Token::type_id:
          text += "T:" + std::string(static_cast<Token*>(a)->text());
          break;
        case EndAnnotation::type_id:
          text += "E";
          // Concepts are written in the order the end annotation holds them, so a comparison of
          // shapes also checks that order.
          for (const Concept* c : static_cast<EndAnnotation*>(a)->concepts) text += ":" + c->uri;
          break;
        case EndOfStream::type_id:
          text += "Z";
          break;
        default:
          // An unexpected kind shows up in the string and makes the comparison fail instead of
          // being dropped silently.
          text += "?";
      }
    }
    return text;
  }

  // Must stay declared before bb: members are initialised in this order, and bb is made by the
  // factory. On destruction bb's reference is released first.
  testing::BlackboardFactory factory;
  std::shared_ptr<Blackboard> bb;
};

// Gives back the message of a standard exception, or "no error" if the call returns, so that
// success and failure can be compared in the same way. Other exception types are not caught and
// fail the test.
std::string input_error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(JsonInput, ReadsSentencesTokensReadingsAndConcepts) {
  JsonDocument doc;
  // The leading concept named "Sentence" does not lead to a second one in the list. "Person"
  // begins at 0 but stays behind "Ann", so the order of the input is kept, not sorted by offset.
  // The last two entries, of kinds 1 and 4, are passed over inside a sentence. The object after
  // the list holds attributes of the sentence.
  doc.read(R"({"id": "doc-7", "sentences": [
    [1, 0, 9, [[2, 0, 9, "Sentence"],
               [3, 0, 3, "Ann", ["init-cap", "giv"], [["Ann", "Prop-Std", "giv",
                   [["An", "Nn-Std"], ["n", "Punct", "x"]]]]],
               [2, 0, 9, "Person", {"first": ["Ann"], "role": "lead"}],
               [3, 4, 9, "Smith", [], [["Smith", "Prop-Std"], ["smith", "Nn-Std"]]],
               [1, 0, 0], [4, 9, 9]],
     {"topic": ["names", "people"]}]]})");
  const auto sentences = doc.sentences();
  ASSERT_EQ(sentences.size(), 1u);
  Sentence* s = sentences[0];
  EXPECT_EQ(s->begin, 0);
  EXPECT_EQ(s->end, 9);
  EXPECT_EQ(JsonDocument::shape(s), "C:Sentence T:Ann C:Person T:Smith E:Sentence:Person Z");

  auto* sentence_concept = static_cast<Concept*>(s->annotations.front());
  // The input gives two values for "topic"; reading the attribute yields the first.
  EXPECT_EQ(sentence_concept->get_attribute("topic"), "names");
  // "first" was given on Person, so it must not appear on the sentence's own concept.
  EXPECT_FALSE(sentence_concept->has_attribute("first"));
  // The flag separates concepts taken from the input from the sentence's own one: Person has it,
  // this one does not.
  EXPECT_EQ(sentence_concept->flags & Concept::import, 0u);

  auto* ann = static_cast<Token*>(sentence_concept->next);
  // The properties are a std::set, so they compare in sorted order, although the input lists
  // "init-cap" first.
  EXPECT_EQ(ann->properties, (std::set<std::string>{"giv", "init-cap"}));
  ASSERT_EQ(ann->readings.size(), 1u);
  const MorphData& reading = ann->readings.front();
  EXPECT_EQ(reading.stem, "Ann");
  EXPECT_EQ(reading.pos, "Prop-Std");
  // The input has no weight for a reading, so this is the value the reader fills in.
  EXPECT_EQ(reading.weight, 1.0);
  // The third element of a reading is its extra text and the fourth its list of component
  // readings, which have the same layout.
  EXPECT_EQ(tir::testing::extra_texts(reading), std::vector<std::string>{"giv"});
  ASSERT_EQ(reading.components().size(), 2u);
  EXPECT_EQ(reading.components().back().stem, "n");
  EXPECT_EQ(tir::testing::extra_texts(reading.components().back()), std::vector<std::string>{"x"});

  auto* person = static_cast<Concept*>(ann->next);
  EXPECT_NE(person->flags & Concept::import, 0u);
  EXPECT_EQ(person->get_attribute("role"), "lead");
  EXPECT_EQ(person->end_annotation, sentence_concept->end_annotation);
  // Needed besides the comparison above, which two null pointers would also pass, and before the
  // pointer is followed below.
  ASSERT_NE(person->end_annotation, nullptr);
  EXPECT_EQ(person->end_annotation->begin, 9);

  EXPECT_EQ(doc.bb->options->get("id"), "doc-7");
  ASSERT_EQ(doc.bb->sentences.size(), 1u);
  // The index entry must point to the very object in the collection, not to a copy.
  EXPECT_EQ(doc.bb->sentences[0].second.sentence, s);
  // Without "language" the document keeps the one of the analyzer's module.
  EXPECT_EQ(doc.bb->language, "test");
  EXPECT_EQ(doc.factory.engine->language_requests, 0);
}

// When a "document" member exists, it alone decides: an empty one gives no sentences, even if the
// outer object has some. Sentences given as an object are read in key order, because
// nlohmann::json sorts its keys; "a" at [0,1] therefore comes before "b" at [2,3], although it is
// written later.
TEST(JsonInput, SentenceSourcesAndEndAnnotations) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<std::string> shapes;
  };
  // A concept is closed after the token that ends where it ends: A and B both end at 3 and share
  // the end annotation behind "b" [2,3]. "Wide" ends at 9 while the last token ends at 1, so it
  // shares the sentence's end annotation. The concept at [5,5] gets an end annotation of its own
  // after the sentence's, and the next sentence, which begins at 5, is left alone. Kinds such as
  // 1e300 must be handled before conversion to an integer, which would be undefined for them.
  const std::vector<Case> cases = {
      {"document member without sentences", R"({"document": {}, "sentences": [[1,0,1,[]]]})", {}},
      {"document member wins",
       R"({"document": {"sentences": [[1,0,1,[[3,0,1,"a",[],[]]]]]},
          "sentences": [[1,0,1,[]], [1,2,3,[]]]})",
       {"C:Sentence T:a E:Sentence Z"}},
      {"sentences given as an object, in key order",
       R"({"sentences": {"b": [1,2,3,[[3,2,3,"y",[],[]]]], "a": [1,0,1,[[3,0,1,"x",[],[]]]]}})",
       {"C:Sentence T:x E:Sentence Z", "C:Sentence T:y E:Sentence Z"}},
      {"null sentences", R"({"sentences": null})", {}},
      {"a later concept named Sentence is an ordinary one",
       R"({"sentences": [[1,0,3,[[2,0,3,"X"],[2,0,1,"Sentence"],[3,0,1,"a",[],[]],
          [3,2,3,"b",[],[]]]]]})",
       {"C:Sentence C:X C:Sentence T:a E:Sentence T:b E:Sentence:X Z"}},
      {"concepts ending at one token share its end annotation",
       R"({"sentences": [[1,0,5,[[3,0,1,"a",[],[]],[2,0,3,"A"],[2,2,3,"B"],[3,2,3,"b",[],[]],
          [3,4,5,"c",[],[]]]]]})",
       {"C:Sentence T:a C:A C:B T:b E:A:B T:c E:Sentence Z"}},
      {"a concept past the last token joins the sentence's last end annotation",
       R"({"sentences": [[1,0,9,[[3,0,1,"a",[],[]],[2,0,9,"Wide"]]]]})",
       {"C:Sentence T:a C:Wide E:Sentence:Wide Z"}},
      {"a concept at the end of its sentence is closed there, not in the sentence beginning "
       "at that offset",
       R"({"sentences": [[1,0,5,[[3,0,5,"a",[],[]],[2,5,5,"Z"]]], [1,5,9,[[3,6,9,"b",[],[]]]]]})",
       {"C:Sentence T:a E:Sentence C:Z E:Z Z", "C:Sentence T:b E:Sentence Z"}},
      {"adjacent and empty sentences are in order",
       R"({"sentences": [[1,0,3,[]], [1,3,3,[]], [1,3,3,[]], [1,4,6,[]]]})",
       {"C:Sentence E:Sentence Z", "C:Sentence E:Sentence Z", "C:Sentence E:Sentence Z",
        "C:Sentence E:Sentence Z"}},
      {"an annotation kind beyond any integer is another kind",
       R"({"sentences": [[1,0,1,[[1e300,0,1],[-1e300,0,1],[3,0,1,"a",[],[]]]]]})",
       {"C:Sentence T:a E:Sentence Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    doc.read(c.json);
    std::vector<std::string> shapes;
    for (Sentence* s : doc.sentences()) shapes.push_back(JsonDocument::shape(s));
    EXPECT_EQ(shapes, c.shapes);
    // The index has to grow together with the collection, one entry for each sentence.
    EXPECT_EQ(doc.bb->sentences.size(), c.shapes.size());
  }
}

// Fractions are cut off towards zero before the range is checked: -0.5 becomes 0 and is accepted,
// 4.7 becomes 4, and 2147483647.9 becomes the largest 32-bit value. A boolean counts as a number,
// so true gives the token begin 1.
TEST(JsonInput, NumbersReadAsIntegers) {
  JsonDocument doc;
  doc.read(R"({"sentences": [[1, -0.5, 4.7, [[3, true, 3.2, "abc", [], []]]],
                              [1, 5, 2147483647.9, []]]})");
  const Sentence* s = doc.sentences().at(0);
  EXPECT_EQ(s->begin, 0);
  EXPECT_EQ(s->end, 4);
  // The first entry of the list is the sentence's concept, so the token is the one after it.
  EXPECT_EQ(s->annotations.front()->next->begin, 1);
  EXPECT_EQ(s->annotations.front()->next->end, 3);
  EXPECT_EQ(doc.sentences().at(1)->end, 2147483647);
}

TEST(JsonInput, LanguageSwitchesTheDocument) {
  JsonDocument doc;
  // The module must be registered before reading, since the language in the input makes the
  // document ask the engine for it. The request counter then stands at 1.
  doc.factory.engine->modules["de"] = testing::test_language_module();
  doc.read(R"({"language": "de", "id": "", "sentences": []})");
  EXPECT_EQ(doc.bb->language, "de");
  EXPECT_EQ(doc.bb->options->get("language"), "de");
  EXPECT_EQ(doc.factory.engine->language_requests, 1);
  // An empty "id" is not stored, unlike "doc-7" in the first test.
  EXPECT_FALSE(doc.bb->options->has("id"));
}

TEST(JsonInput, RejectsMalformedInput) {
  const std::string missing = "Invalid document object, missing 'sentence' section.";
  // One reading with 20 levels of components inside, over the limit of 16. Each level opens two
  // arrays, so the text is 7 + 2 * 20 = 47 levels deep and stays under the general limit of 64,
  // which would otherwise report a different error.
  std::string deep = R"({"sentences": [[1,0,1,[[3,0,1,"a",[],[["a","Nn")";
  for (int i = 0; i < 20; ++i) deep += R"(,[["a","Nn")";
  for (int i = 0; i < 20; ++i) deep += "]]";
  deep += "]]]]]]}";
  // The object and 100 arrays make 101 levels, so the general nesting limit is what fails here.
  std::string nested = R"({"sentences": )" + std::string(100, '[') + std::string(100, ']') + "}";
  // Builds one token with the given number of equal readings; 257 is one more than the cap.
  const auto crowded = [](int readings) {
    std::string text = R"({"sentences": [[1,0,1,[[3,0,1,"a",[],[)";
    for (int i = 0; i < readings; ++i) text += std::string(i == 0 ? "" : ",") + R"(["a","Nn"])";
    return text + "]]]]]}";
  };
  const auto offset_error = [](const std::string& value) {
    return "Invalid JSON input: offset [" + value + "] of a sentence is outside the text.";
  };
  struct Case {
    const char* name;
    std::string json;
    std::string error;
  };
  // Messages that begin with "json.exception" come from the JSON library and reach the caller
  // unchanged; the others are the reader's own. A missing element is named by its index from zero,
  // so a sentence with 3 elements lacks element 3. A sentence that begins before the previous one
  // is out of order, while one that begins inside it overlaps, even if it is empty, as [2,2] after
  // [0,5]. Offsets are quoted as the JSON value prints, hence "2147483648.0" for a float.
  const std::vector<Case> cases = {
      {"not an object", "[1, 2]", missing},
      {"no sentences", R"({"id": "x"})", missing},
      {"wrong type of language", R"({"language": 3, "sentences": []})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {"sentence not an array", R"({"sentences": [{"a": 1}]})",
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with "
       "object"},
      {"short sentence", R"({"sentences": [[1, 0, 1]]})",
       "Invalid JSON input: a sentence has 3 elements, element 3 is missing."},
      {"token without readings", R"({"sentences": [[1,0,1,[[3,0,1,"a",[]]]]]})",
       "Invalid JSON input: a token has 5 elements, element 5 is missing."},
      {"reading without part of speech", R"({"sentences": [[1,0,1,[[3,0,1,"a",[],[["a"]]]]]]})",
       "Invalid JSON input: a reading has 1 elements, element 1 is missing."},
      {"offset not a number", R"({"sentences": [[1,"0",1,[]]]})",
       "[json.exception.type_error.302] type must be number, but is string"},
      {"negative offset", R"({"sentences": [[1,-1,1,[]]]})",
       "Invalid JSON input: offset [-1] of a sentence is outside the text."},
      {"offset beyond 32 bits", R"({"sentences": [[1,0,4294967296,[]]]})",
       "Invalid JSON input: offset [4294967296] of a sentence is outside the text."},
      {"sentence reversed", R"({"sentences": [[1,5,2,[]]]})",
       "Invalid JSON input: a sentence begins after its end [5,2]."},
      {"token reversed", R"({"sentences": [[1,0,9,[[3,4,2,"a",[],[]]]]]})",
       "Invalid JSON input: a token begins after its end [4,2]."},
      {"token outside its sentence", R"({"sentences": [[1,0,3,[[3,2,7,"a",[],[]]]]]})",
       "Invalid JSON input: a token [2,7] lies outside its sentence [0,3]."},
      {"concept outside its sentence", R"({"sentences": [[1,4,6,[[2,0,5,"X"]]]]})",
       "Invalid JSON input: a concept [0,5] lies outside its sentence [4,6]."},
      {"components nested too deeply", deep,
       "Invalid JSON input: component readings nested deeper than 16 levels."},
      {"nesting too deep", nested, "Invalid JSON input: nesting deeper than 64 levels."},
      {"too many readings", crowded(257),
       "Invalid JSON input: a token has 257 readings, at most 256 are allowed."},
      {"sentences out of text order", R"({"sentences": [[1,6,9,[]], [1,0,5,[]]]})",
       "Invalid JSON input: a sentence [0,5] comes after the sentence [6,9]; sentences must be "
       "in text order."},
      {"overlapping sentences", R"({"sentences": [[1,0,5,[]], [1,3,9,[]]]})",
       "Invalid JSON input: a sentence [3,9] overlaps the previous sentence [0,5]."},
      {"an empty sentence inside the previous one", R"({"sentences": [[1,0,5,[]], [1,2,2,[]]]})",
       "Invalid JSON input: a sentence [2,2] overlaps the previous sentence [0,5]."},
      {"a concept whose end annotation the index would give another sentence",
       R"({"sentences": [[1,5,9,[[3,5,9,"b",[],[]]]], [1,0,4,[[2,0,4,"X"]]]]})",
       "Invalid JSON input: a sentence [0,4] comes after the sentence [5,9]; sentences must be "
       "in text order."},
      {"float offset far above 32 bits", R"({"sentences": [[1,0,1e300,[]]]})",
       offset_error("1e+300")},
      {"float offset far below zero", R"({"sentences": [[1,-1e300,1,[]]]})",
       offset_error("-1e+300")},
      {"a number beyond the double range is the parser's error",
       R"({"sentences": [[1,0,1e400,[]]]})",
       "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
      {"float offset beyond 64 bits", R"({"sentences": [[1,0,1.5e19,[]]]})",
       offset_error("1.5e+19")},
      {"float offset one past 32 bits", R"({"sentences": [[1,0,2147483648.0,[]]]})",
       offset_error("2147483648.0")},
      {"float offset of minus one", R"({"sentences": [[1,-1.0,1,[]]]})", offset_error("-1.0")},
      {"integer offset beyond 64 signed bits", R"({"sentences": [[1,0,15000000000000000000,[]]]})",
       offset_error("15000000000000000000")},
      {"token offset as a huge float", R"({"sentences": [[1,0,9,[[3,0,1.5e19,"a",[],[]]]]]})",
       "Invalid JSON input: offset [1.5e+19] of a annotation is outside the text."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    // The full text is compared, so rewording a message in the reader means changing it here as
    // well.
    EXPECT_EQ(input_error_of([&] { doc.read(c.json); }), c.error);
  }
}

// JSON text cannot spell these numbers, but a sentence handed over as a value can hold them.
TEST(JsonInput, OffsetsThatAreNoNumbersAreOutsideTheText) {
  struct Case {
    double offset;
    std::string error;
  };
  const std::vector<Case> cases = {
      {std::numeric_limits<double>::quiet_NaN(),
       "Invalid JSON input: offset [nan] of a sentence is outside the text."},
      {std::numeric_limits<double>::infinity(),
       "Invalid JSON input: offset [inf] of a sentence is outside the text."},
      {-std::numeric_limits<double>::infinity(),
       "Invalid JSON input: offset [-inf] of a sentence is outside the text."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    AnnotationCollection collection;
    const nlohmann::json sentence = {1, 0, c.offset, nlohmann::json::array()};
    EXPECT_EQ(input_error_of([&] { add_sentence(sentence, collection); }), c.error);
    // The same values in the place of the kind are no error: they match no known kind, and the
    // entry is skipped.
    const nlohmann::json token_kind = {1, 0, 1, {{c.offset, 0, 1}}};
    EXPECT_EQ(input_error_of([&] { add_sentence(token_kind, collection); }), "no error");
  }
}

// Callers can tell three failures apart: text that is no JSON, JSON without the sentence section,
// and sentences that break the reader's rules.
TEST(JsonInput, ErrorKinds) {
  JsonDocument doc;
  EXPECT_THROW(doc.read("{"), nlohmann::json::parse_error);
  EXPECT_THROW(doc.read("[]"), std::runtime_error);
  EXPECT_THROW(doc.read(R"({"sentences": [[1,5,2,[]]]})"), Exception);
}

TEST(JsonInput, ReadingsUpToTheCapAreKept) {
  std::string text = R"({"sentences": [[1,0,1,[[3,0,1,"a",[],[)";
  // Built from the constant, so this boundary follows a change of the cap; the 257 in
  // RejectsMalformedInput and its message do not.
  for (std::size_t i = 0; i < max_json_token_readings; ++i) {
    text += std::string(i == 0 ? "" : ",") + R"(["a","Nn-Std"])";
  }
  text += "]]]]]}";
  JsonDocument doc;
  doc.read(text);
  const auto* token = static_cast<Token*>(doc.sentences().at(0)->annotations.front()->next);
  EXPECT_EQ(token->readings.size(), max_json_token_readings);
}

// Reading does not roll back: [0,1] is already in the collection when the reversed [3,2] throws.
TEST(JsonInput, SentencesBeforeAnErrorStay) {
  JsonDocument doc;
  EXPECT_THROW(doc.read(R"({"sentences": [[1,0,1,[]], [1,3,2,[]]]})"), Exception);
  EXPECT_EQ(doc.sentences().size(), 1u);
}

}  // namespace
}  // namespace tir

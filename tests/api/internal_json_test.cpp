// The internal view: every concept with its flags, and the text streams built over the document.
#include "api/internal_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "document/blackboard.h"
#include "document/offset_table.h"
#include "domain/lexicon_lookup.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"

namespace {

using tir::Concept;
using tir::Token;
using tir::testing::BlackboardFactory;
using tir::testing::DocumentBuilder;

// Members are built in declaration order: the factory makes the blackboard, and the builder then
// writes into that blackboard's annotations. Reordering them would use a member before it exists.
struct Document {
  explicit Document(const std::string& document_options = "{}",
                    const std::string& analyzer_options = "{}")
      : factory(analyzer_options),
        blackboard(factory.make(document_options)),
        builder(*blackboard->annotations) {
    blackboard->language = "english";
  }

  std::string internal() {
    std::ostringstream out;
    tir::stream_internal_results_json_format(*blackboard, out);
    return out.str();
  }

  // The stream type is both the index into the collection and a field of the entry, so the two are
  // set together. The bytes go in without a terminator.
  void set_stream(tir::text_stream_type type, const std::string& text) {
    tir::annotation_stream_info& stream = (*tir::get_stream_collection(*blackboard))[type];
    stream.type = type;
    stream.buffer.assign(text.begin(), text.end());
  }

  BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> blackboard;
  DocumentBuilder builder;
};

// Each inner array opens with a kind number, 1 for the sentence, 2 for the concept and 3 for the
// token, followed by its begin and end offsets. The concept is printed although it is flagged
// deleted, and the reading prints "Paris" before "Prop-Std", the reverse of the order in which
// add_reading takes them.
TEST(InternalJson, WorkedExample) {
  Document document;
  document.builder.add_sentence("Paris");
  Token* paris = document.builder.token(0, 0);
  document.builder.add_reading(paris, "Prop-Std", "Paris");
  document.builder.add_concept("City", paris, paris)->flags = Concept::deleted;
  document.set_stream(tir::literal_stream, "Paris");
  EXPECT_EQ(document.internal(),
            "{\"sentences\":[ [1,0,5,[[2,0,5,\"City\",{},{\"deleted\":[\"true\"]}],"
            "[3,0,5,\"Paris\",[],[[\"Paris\", \"Prop-Std\"]]]]]],"
            "\"streams\" : [{ \"type\":\"literal\",\"text\":\"Paris\"}]}");
}

TEST(InternalJson, EmptyDocumentGetsAnEmptyStreamCollection) {
  Document document;
  EXPECT_EQ(document.blackboard->extensions.count("asi"), 0u);
  EXPECT_EQ(document.internal(), "{\"sentences\":[ ],\"streams\" : []}");
  const auto stored = document.blackboard->extensions.find("asi");
  ASSERT_NE(stored, document.blackboard->extensions.end());
  ASSERT_NE(stored->second, nullptr);
  const auto& streams = *static_cast<const tir::stream_collection_type*>(stored->second.get());
  // An untouched entry has the literal type and an empty buffer, so the type alone cannot tell
  // whether a stream was filled. Here the empty buffers go with an empty "streams" list.
  for (const auto& stream : streams) {
    EXPECT_EQ(stream.type, tir::literal_stream);
    EXPECT_TRUE(stream.buffer.empty());
  }
  EXPECT_EQ(document.internal(), "{\"sentences\":[ ],\"streams\" : []}");
  // A second run must find the stored collection and keep it, so the pointer is compared and not
  // just the text.
  EXPECT_EQ(document.blackboard->extensions.at("asi"), stored->second);
}

TEST(InternalJson, FlagObjectMembersInNameOrder) {
  struct Case {
    std::uint64_t flags;
    std::string expected;
  };
  // The value 0x3F sets the six lowest bits and yields all six names in alphabetical order. The
  // bit 0x40 has no name, so together with to_delete it adds nothing to the output.
  const Case cases[] = {
      {0, "{}"},
      {Concept::deleted | Concept::import, R"({"deleted":["true"],"import":["true"]})"},
      {Concept::shorted_match, R"({"shorted_match":["true"]})"},
      {Concept::to_resolve | Concept::filtered, R"({"filtered":["true"],"to_resolve":["true"]})"},
      {0x3F,
       R"({"deleted":["true"],"filtered":["true"],"import":["true"],"shorted_match":["true"],)"
       R"("to_delete":["true"],"to_resolve":["true"]})"},
      {0x40 | Concept::to_delete, R"({"to_delete":["true"]})"},
  };
  for (const Case& c : cases) {
    Document document;
    document.builder.add_sentence("x");
    Token* token = document.builder.token(0, 0);
    document.builder.add_concept("C", token, token)->flags = c.flags;
    EXPECT_EQ(document.internal(), "{\"sentences\":[ [1,0,1,[[2,0,1,\"C\",{}," + c.expected +
                                       "],[3,0,1,\"x\",[],[]]]]],\"streams\" : []}")
        << c.flags;
  }
}

TEST(InternalJson, EveryConceptAndNoSentenceAttributes) {
  // The public filter options change nothing here; the attribute names follow rule_info.
  struct Case {
    std::string document_options;
    std::string analyzer_options;
    std::string attributes;
  };
  // The first two rows differ in the annotation filter yet expect the same attributes; the third
  // adds "_r" through the analyzer option.
  const Case cases[] = {
      {"{}", "{}", R"({"a":["1"]})"},
      {R"({"annotation_filter":"__compiler__"})", "{}", R"({"a":["1"]})"},
      {"{}", R"({"dbg":"rule_info"})", R"({"_r":["x"],"a":["1"]})"},
  };
  for (const Case& c : cases) {
    Document document(c.document_options, c.analyzer_options);
    document.builder.add_sentence("x y");
    Token* x = document.builder.token(0, 0);
    Token* y = document.builder.token(0, 1);
    // The "inherit" attribute is given in each case and expected in none, while "_r" depends on
    // the debug option.
    document.builder.add_concept("$x", x, x, {{"_r", "x"}, {"a", "1"}, {"inherit", "z"}});
    document.builder.add_concept("Person", y, y)->flags = Concept::deleted;
    // Annotations come out in text order, and a concept precedes the token it starts on: "$x",
    // then x, then "Person", then y.
    EXPECT_EQ(document.internal(), "{\"sentences\":[ [1,0,3,[[2,0,1,\"$x\"," + c.attributes +
                                       ",{}],[3,0,1,\"x\",[],[]],[2,2,3,\"Person\",{},"
                                       "{\"deleted\":[\"true\"]}],[3,2,3,\"y\",[],[]]]]],"
                                       "\"streams\" : []}")
        << c.document_options << " / " << c.analyzer_options;
  }
}

TEST(InternalJson, OffsetsFollowTheResultOptions) {
  struct Case {
    std::string options;
    std::string sentence;
  };
  // The text is three bytes but two characters, as its first character takes two bytes. The end is
  // therefore 3 in bytes and 2 with unicode_offset, and JSON input keeps the byte value even when
  // that option is set.
  const Case cases[] = {
      {"{}", "[1,0,3,[[3,0,3,"},
      {R"({"unicode_offset":"true"})", "[1,0,2,[[3,0,2,"},
      {R"({"unicode_offset":"true","input_type":"json"})", "[1,0,3,[[3,0,3,"},
  };
  for (const Case& c : cases) {
    Document document(c.options);
    const std::string text = "\xC3\xA9z";
    document.builder.add_sentence(text);
    document.blackboard->offset_table =
        tir::generate_offset_mappings(text.data(), static_cast<int>(text.size()));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The rest of the token is left unchecked.
    EXPECT_EQ(document.internal().rfind("{\"sentences\":[ " + c.sentence, 0), 0u) << c.options;
  }
}

TEST(InternalJson, StreamsInTypeOrderWithTheirTextsEscaped) {
  Document document;
  // The canonical stream is set before the literal one, yet the output lists the literal one
  // first. The component stream has no text and is left out, and trailing spaces are kept.
  document.set_stream(tir::canonical_stream, "New York ");
  document.set_stream(tir::literal_stream, "a\nb \"c\" ");
  document.set_stream(tir::component_stream, "");
  EXPECT_EQ(
      document.internal(),
      "{\"sentences\":[ ],\"streams\" : [{ \"type\":\"literal\",\"text\":\"a\\nb \\\"c\\\" \"},"
      "{ \"type\":\"canonical\",\"text\":\"New York \"}]}");
}

}  // namespace

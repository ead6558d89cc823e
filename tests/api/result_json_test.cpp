// The public result JSON: its bytes, the concepts and attribute names it shows, its offsets,
// the instance attributes it adds, the metadata object, and reading a result back.
#include "api/result_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/action_state.h"
#include "actions/instances.h"
#include "analyzer/json_input.h"
#include "api/result_json_detail.h"
#include "document/blackboard.h"
#include "document/offset_table.h"
#include "foundation/json_escape.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"

namespace {

using tir::Concept;
using tir::Token;
using tir::testing::add_paris;
using tir::testing::BlackboardFactory;
using tir::testing::DocumentBuilder;

// An English document over a hand-built annotation list.
struct ResultDocument {
  // Both arguments are JSON texts: the first holds the options of this document, the second those
  // of the analyzer. Language is set by hand because no analysis runs.
  explicit ResultDocument(const std::string& document_options = "{}",
                    const std::string& analyzer_options = "{}")
      : factory(analyzer_options),
        blackboard(factory.make(document_options)),
        builder(*blackboard->annotations) {
    blackboard->language = "english";
  }

  std::string result() {
    std::ostringstream out;
    tir::stream_json_api_format(*blackboard, out);
    return out.str();
  }

  // The order matters: the blackboard comes from the factory, and the builder works on the
  // annotations of the blackboard.
  BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> blackboard;
  DocumentBuilder builder;
};

// The bytes count here. A reading has a space between stem and part of speech, while the other
// commas have none.
const char kParisTokens[] =
    "[3,0,5,\"Paris\",[],[[\"Paris\", \"Prop-Std\"]]],[3,5,6,\".\",[],[[\".\", \"Punct-Sent\"]]]";

// The second example shows the attributes of the concept twice: in its own record and, because it
// opens the sentence, again at the end of the sentence record.
TEST(ResultJson, WorkedExamples) {
  ResultDocument plain;
  add_paris(plain.builder);
  EXPECT_EQ(plain.result(), std::string("{\"language\":\"english\",\"sentences\":[ [1,0,6,[") +
                                kParisTokens + "]]]}");

  ResultDocument city;
  add_paris(city.builder);
  Concept* concept = city.builder.add_concept("City", city.builder.token(0, 0),
                                              city.builder.token(0, 0), {{"canonical", "Paris"}});
  // Under the default options only imported concepts are written. Without this flag the output
  // would equal the plain example.
  concept->flags |= Concept::import;
  EXPECT_EQ(city.result(),
            std::string("{\"language\":\"english\",\"sentences\":[ [1,0,6,[[2,0,5,\"City\","
                        "{\"canonical\":[\"Paris\"]}],") +
                kParisTokens + "],{\"canonical\":[\"Paris\"]}]]}");
}

// The sentence array opens with a blank even when it is empty. An id is written whenever the
// document options have one, including an empty one, and an id among the analyzer options is not
// used.
TEST(ResultJson, DocumentHeader) {
  struct Case {
    const char* name;
    std::string document_options;
    std::string analyzer_options;
    std::string expected;
  };
  const Case cases[] = {
      {"empty document", "{}", "{}", "{\"language\":\"english\",\"sentences\":[ ]}"},
      {"id first", R"({"id":"doc-1"})", "{}",
       "{\"id\":\"doc-1\",\"language\":\"english\",\"sentences\":[ ]}"},
      {"id escaped", "{\"id\":\"a\\\"b\\nc\"}", "{}",
       "{\"id\":\"a\\\"b\\nc\",\"language\":\"english\",\"sentences\":[ ]}"},
      {"empty id still written", R"({"id":""})", "{}",
       "{\"id\":\"\",\"language\":\"english\",\"sentences\":[ ]}"},
      {"id of the analyzer is not the document's", "{}", R"({"id":"doc-1"})",
       "{\"language\":\"english\",\"sentences\":[ ]}"},
  };
  for (const Case& c : cases) {
    ResultDocument document(c.document_options, c.analyzer_options);
    EXPECT_EQ(document.result(), c.expected) << c.name;
  }
}

TEST(ResultJson, NamesOfTheLanguageTableGoOutRawTextsEscaped) {
  // Raw: language, concept URI, token property, part of speech, reading property. Escaped:
  // literal, stem, attribute name and value.
  ResultDocument document;
  document.blackboard->language = "eng\"lish";
  document.builder.add_sentence("x");
  Token* token = document.builder.token(0, 0);
  // Replaces the literal only. The offsets stay those of "x", so the token record still says 0 to
  // 1 although the text is longer.
  token->set_text("a\"b\\c\td\x01");
  token->properties = {"p\"q"};
  document.builder.add_reading(token, "N\"n", "s\nt", {"e\"x"});
  Concept* concept = document.builder.add_concept("Ci\"ty", token, token, {{"n\"m", "v\x1f"}});
  concept->flags |= Concept::import;
  EXPECT_EQ(document.result(),
            "{\"language\":\"eng\"lish\",\"sentences\":[ [1,0,1,["
            "[2,0,1,\"Ci\"ty\",{\"n\\\"m\":[\"v\\u001f\"]}],"
            "[3,0,1,\"a\\\"b\\\\c\\td\\u0001\",[\"p\"q\"],[[\"s\\nt\", \"N\"n\",\"e\"x\"]]]"
            "],{\"n\\\"m\":[\"v\\u001f\"]}]]}");
}

// The writer escapes piece by piece through a buffer. Its output must equal that of the plain
// escaping function, with the quotes added around it.
TEST(ResultJson, EscapedTextsMatchTheLibraryEscapingForEveryByte) {
  std::string all;
  // Counts in an int, since a char could not reach 256 and the loop would not end. The bytes do
  // not form valid UTF-8, so the texts are compared as they are and not parsed.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  // Longer than the writer's own buffer, in one run and in many.
  std::string long_run(20000, 'x');
  // Copies of all 256 bytes are appended until 30000 is reached: 117 copies make 29952, so the
  // text ends with 118 copies and 30208 bytes.
  std::string long_mixed;
  while (long_mixed.size() < 30000) long_mixed += all;
  for (const std::string& text :
       {std::string(), std::string("plain"), all, all + all, long_run, long_mixed}) {
    std::ostringstream out;
    tir::v2::JsonOutput json(out);
    json.escaped(text);
    // The bytes may still sit in the writer's own buffer, so the stream is complete only after
    // this call.
    json.flush();
    EXPECT_EQ(out.str(), "\"" + tir::json::escape_string(text) + "\"");
  }
}

// A filter answers true for a concept that is left out. ImportOnlyFilter keeps imported concepts
// unless they are deleted or start with "$" or ":". VxcFilter keeps unmarked concepts too, keeps
// "$" and ":" names only when imported, and drops deleted ones except for names starting with
// "vex::filter".
TEST(ResultJson, ConceptFilters) {
  enum : std::uint64_t { none = 0, deleted = Concept::deleted, imported = Concept::import };
  struct Case {
    std::string uri;
    std::uint64_t flags;
    bool import_only;  // left out by ImportOnlyFilter
    bool vxc;          // left out by VxcFilter
  };
  // "vex::filte" is one character short of the exempt prefix, so its deleted flag counts again.
  const Case cases[] = {
      {"Person", imported, false, false},
      {"Person", none, true, false},
      {"Person", deleted | imported, true, true},
      {"Person", deleted, true, true},
      {"$tmp", imported, true, false},
      {":x", imported, true, false},
      {"$x", none, true, true},
      {":x", none, true, true},
      {"", imported, false, false},
      {"", none, true, false},
      {"", deleted, true, true},
      {"vex::filter_x", deleted, true, false},
      {"vex::filter", deleted | imported, true, false},
      {"vex::filte", deleted, true, true},
      {"x$", none, true, false},
  };
  const tir::v2::ImportOnlyFilter import_only;
  const tir::v2::VxcFilter vxc;
  const tir::v2::FilterNothing nothing;
  for (const Case& c : cases) {
    Concept concept(0, 1, c.uri);
    concept.flags = c.flags;
    EXPECT_EQ(import_only(concept), c.import_only) << c.uri << " flags " << c.flags;
    EXPECT_EQ(vxc(concept), c.vxc) << c.uri << " flags " << c.flags;
    EXPECT_FALSE(nothing(concept)) << c.uri << " flags " << c.flags;
  }
}

// The option may come from the document or from the analyzer. Its value must match exactly: other
// case, a trailing blank or an empty value leave the default filter in place.
TEST(ResultJson, AnnotationFilterOptionPicksTheConceptFilter) {
  struct Case {
    std::string document_options;
    std::string analyzer_options;
    std::string expected;  // the concept names written, in order
  };
  // Concepts: "Live" imported, "Hidden" not imported, "vex::filter_a" deleted, "$t" imported.
  const Case cases[] = {
      {"{}", "{}", "Live"},
      {R"({"annotation_filter":"__debug__"})", "{}", "$t,vex::filter_a,Hidden,Live"},
      {"{}", R"({"annotation_filter":"__debug__"})", "$t,vex::filter_a,Hidden,Live"},
      {R"({"annotation_filter":"__compiler__"})", "{}", "$t,vex::filter_a,Hidden,Live"},
      {R"({"annotation_filter":"__DEBUG__"})", "{}", "Live"},
      {R"({"annotation_filter":"__debug__ "})", "{}", "Live"},
      {R"({"annotation_filter":""})", "{}", "Live"},
      {R"({"annotation_filter":"__compiler__"})", R"({"annotation_filter":"__debug__"})",
       "$t,vex::filter_a,Hidden,Live"},
  };
  for (const Case& c : cases) {
    ResultDocument document(c.document_options, c.analyzer_options);
    document.builder.add_sentence("a b c d");
    auto add = [&](const char* uri, std::size_t token, std::uint64_t flags) {
      Token* at = document.builder.token(0, token);
      document.builder.add_concept(uri, at, at)->flags = flags;
    };
    // Added from the last token to the first, so the expected names also prove that concepts are
    // written by their place in the sentence and not by the order of adding.
    add("Live", 3, Concept::import);
    add("Hidden", 2, 0);
    add("vex::filter_a", 1, Concept::deleted);
    add("$t", 0, Concept::import);

    const nlohmann::json result = nlohmann::json::parse(document.result());
    std::string names;
    // The item array is the fourth element of a sentence record. Kind 2 marks a concept, whose
    // name is its fourth element.
    for (const auto& item : result["sentences"][0][3]) {
      if (item[0] != 2) continue;
      if (!names.empty()) names += ',';
      names += item[3].get<std::string>();
    }
    EXPECT_EQ(names, c.expected) << c.document_options << " / " << c.analyzer_options;
  }
}

// Here true means that the attribute is written, the opposite of the concept filters. The plain
// filter drops names that start with "_" or "inherit", and the debug one drops only the latter.
// "_inherit" starts with "_", so the debug filter lets it through.
TEST(ResultJson, AttributeNameFilters) {
  struct Case {
    std::string name;
    bool plain;
    bool debug;
  };
  const Case cases[] = {
      {"canonical", true, true},     {"_private", false, true}, {"inherit", false, false},
      {"inheritance", false, false}, {"_inherit", false, true}, {"Inherit", true, true},
      {"x_inherit", true, true},     {"", true, true},          {"inheri", true, true},
  };
  const tir::v2::json_printer_attribute_filter plain;
  const tir::v2::json_printer_attribute_filter_dbg debug;
  const tir::v2::json_printer_attribute_filter_none none;
  for (const Case& c : cases) {
    EXPECT_EQ(plain(c.name), c.plain) << c.name;
    EXPECT_EQ(debug(c.name), c.debug) << c.name;
    EXPECT_TRUE(none(c.name)) << c.name;
  }
}

// Either value of the "dbg" option brings back the names that start with "_". Those starting with
// "inherit" stay out in all three cases.
TEST(ResultJson, PrivateAttributesOnlyUnderRuleInformation) {
  struct Case {
    std::string analyzer_options;
    std::string attributes;
  };
  const Case cases[] = {
      {"{}", R"({"name":["a"]})"},
      {R"({"dbg":"rule_info"})", R"({"_rule":["r1"],"name":["a"]})"},
      {R"({"dbg":"rule_info_short"})", R"({"_rule":["r1"],"name":["a"]})"},
  };
  for (const Case& c : cases) {
    ResultDocument document("{}", c.analyzer_options);
    document.builder.add_sentence("x");
    Token* token = document.builder.token(0, 0);
    Concept* concept = document.builder.add_concept(
        "C", token, token, {{"_rule", "r1"}, {"inheritance", "y"}, {"name", "a"}});
    concept->flags |= Concept::import;
    // The attributes are expected twice, as the concept is the first item and so also supplies the
    // end of the sentence record. Both places must use the same name filter.
    const std::string expected = "{\"language\":\"english\",\"sentences\":[ [1,0,1,[[2,0,1,\"C\"," +
                                 c.attributes + "],[3,0,1,\"x\",[],[]]]," + c.attributes + "]]}";
    EXPECT_EQ(document.result(), expected) << c.analyzer_options;
  }
}

// Token properties come out sorted, without the empty one and those starting with "_". Reading
// properties lose the "_" ones too, but an empty one is kept.
TEST(ResultJson, TokenAndReadingRecords) {
  ResultDocument document;
  // Offsets count bytes: the word has 7 letters, but "ü" takes two bytes in UTF-8, so the token
  // ends at 8.
  document.builder.add_sentence("Haustür");
  Token* token = document.builder.token(0, 0);
  token->properties = {"", "_private", "init-cap", "b"};
  document.builder.add_reading(token, "Nn-Std", "Haustür", {"", "_x", "cmp"});
  tir::MorphData head("Nn-Std", "Tür", 0);
  head.mutable_extras() = {"h"};
  // A component with a component of its own: it is written as one more nested array behind the
  // property "h".
  head.mutable_components().emplace_back("Nn-Std", "T", 0);
  // The components are added while the token has a single reading, and they are written under that
  // one. The second reading, added later, has none.
  document.builder.add_component(token, tir::MorphData("Nn-Std", "Haus", 0));
  document.builder.add_component(token, head);
  document.builder.add_reading(token, "V", "haus", {});
  EXPECT_EQ(document.result(),
            "{\"language\":\"english\",\"sentences\":[ [1,0,8,[[3,0,8,\"Haustür\","
            "[\"b\",\"init-cap\"],"
            "[[\"Haustür\", \"Nn-Std\",\"\",\"cmp\",[[\"Haus\", \"Nn-Std\"],"
            "[\"Tür\", \"Nn-Std\",\"h\",[[\"T\", \"Nn-Std\"]]]]],[\"haus\", \"V\"]]]]]]}");
}

// Whether the sentence record gets a fifth element depends on the unfiltered own attributes of the
// first concept. If it has some and the name filter drops them all, an empty object is written. If
// it has none, or only shared ones, nothing is.
TEST(ResultJson, SentenceAttributesComeFromItsFirstConcept) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> own;
    bool shared_only;
    std::string trailer;  // after the item array, "" for none
  };
  const Case cases[] = {
      {"own attributes", {{"date", "today"}}, false, ",{\"date\":[\"today\"]}"},
      {"all filtered out", {{"_rule", "r"}, {"inherit", "x"}}, false, ",{}"},
      {"no own attributes", {}, false, ""},
      {"shared attributes only", {}, true, ""},
  };
  for (const Case& c : cases) {
    // The text-intake "Sentence" concept is not imported, so it is left out of the items.
    ResultDocument document;
    document.builder.add_sentence("x", true);
    // The cast relies on the second argument of add_sentence, which puts a "Sentence" concept at
    // the front of the list.
    Concept* sentence = static_cast<Concept*>(document.builder.sentence(0)->annotations.front());
    for (const auto& [name, value] : c.own) sentence->add(name, value, tir::CAST_Own);
    if (c.shared_only) {
      sentence->edit_attributes().shared = std::make_shared<tir::Attributes>();
      sentence->edit_attributes().shared->add("kind", "s");
    }
    EXPECT_EQ(document.result(),
              "{\"language\":\"english\",\"sentences\":[ [1,0,1,[[3,0,1,\"x\","
              "[],[]]]" +
                  c.trailer + "]]}")
        << c.name;
  }

  // A sentence whose list opens with a token has no trailer, whatever its concepts hold.
  ResultDocument document;
  document.builder.add_sentence("x y");
  Token* second = document.builder.token(0, 1);
  document.builder.add_concept("C", second, second, {{"a", "b"}})->flags |= Concept::import;
  EXPECT_EQ(document.result(),
            "{\"language\":\"english\",\"sentences\":[ [1,0,3,[[3,0,1,\"x\","
            "[],[]],[2,2,3,\"C\",{\"a\":[\"b\"]}],[3,2,3,\"y\",[],[]]]]]}");
}

TEST(ResultJson, SentencesAreSeparatedAndTopLevelConceptsSkipped) {
  ResultDocument document;
  document.builder.add_sentence("a");
  document.builder.add_sentence("b");
  // Belongs to the annotation list once it is pushed. It is marked for output, so only its place
  // outside a sentence can keep it from being written.
  auto* stray = new Concept(0, 3, "Top");
  stray->flags = Concept::import;
  document.blackboard->annotations->push_back(stray);
  EXPECT_EQ(document.result(),
            "{\"language\":\"english\",\"sentences\":[ [1,0,1,[[3,0,1,\"a\","
            "[],[]]]],[1,2,3,[[3,2,3,\"b\",[],[]]]]]}");
}

// "é." and "😀." as text intake splits them, with the document's offset table.
TEST(ResultJson, OffsetsInCodePointsOnlyForTextInputWithUnicodeOffset) {
  // Code points need three things together: the option set to true, text input, which is also the
  // default, and an offset table. If one is lacking, the offsets stay bytes.
  struct Case {
    const char* name;
    std::string text;
    std::string options;
    bool offset_table;
    std::string stop;  // the record of the "." token
  };
  const std::string e_acute = "\xC3\xA9";
  const std::string emoji = "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"bytes by default", e_acute, "{}", true, "[3,2,3,"},
      {"code points", e_acute, R"({"unicode_offset":"true"})", true, "[3,1,2,"},
      {"code points for input type text", e_acute,
       R"({"unicode_offset":"true","input_type":"text"})", true, "[3,1,2,"},
      {"outside the basic plane counts once", emoji, R"({"unicode_offset":"true"})", true,
       "[3,1,2,"},
      {"json input keeps bytes", e_acute, R"({"unicode_offset":"true","input_type":"json"})", true,
       "[3,2,3,"},
      {"document input keeps bytes", e_acute,
       R"({"unicode_offset":"true","input_type":"document"})", true, "[3,2,3,"},
      {"without an offset table bytes", e_acute, R"({"unicode_offset":"true"})", false, "[3,2,3,"},
      {"option false", emoji, R"({"unicode_offset":"false"})", true, "[3,4,5,"},
  };
  for (const Case& c : cases) {
    ResultDocument document(c.options);
    const std::string text = c.text + ".";
    // The builder splits words at blanks, so one is put before the full stop to get two tokens.
    // The text itself has no blank, and the offsets are therefore corrected below.
    document.builder.add_sentence(c.text + " .");
    Token* stop = document.builder.token(0, 1);
    // For "é." the stop moves to bytes 2 to 3, which are code points 1 to 2. For the emoji, four
    // bytes long, it moves to bytes 4 to 5, again code points 1 to 2.
    stop->begin = static_cast<std::int32_t>(c.text.size());
    stop->end = stop->begin + 1;
    // The end of the sentence moves along. Otherwise it would lie one byte behind the text the
    // table was made for.
    document.builder.sentence(0)->end = stop->end;
    if (c.offset_table) {
      document.blackboard->offset_table =
          tir::generate_offset_mappings(text.data(), static_cast<int>(text.size()));
    }
    const std::string result = document.result();
    EXPECT_NE(result.find(c.stop + "\".\""), std::string::npos) << c.name << ": " << result;
  }
}

// In this text "a" is byte 0, "é" bytes 1 and 2, and "z" byte 3. Offset 3 therefore maps to 2, and
// the end, 4, maps to 3. Offset 6 is two bytes past the end and gives 3 + 2 = 5.
TEST(ResultJson, UnicodeMapper) {
  const std::string text = "a\xC3\xA9z";
  const auto table = tir::generate_offset_mappings(text.data(), static_cast<int>(text.size()));
  // The mapper is given a bare pointer, so the table has to outlive it.
  const tir::v2::UnicodeMapper mapper(table.get());
  EXPECT_EQ(mapper(0), 0u);
  EXPECT_EQ(mapper(1), 1u);
  EXPECT_EQ(mapper(3), 2u);
  EXPECT_EQ(mapper(4), 3u);
  // Past the text, each byte counts once rather than reading outside the column.
  EXPECT_EQ(mapper(6), 5u);
  // Without a column the offsets stay bytes.
  EXPECT_EQ(tir::v2::UnicodeMapper(nullptr)(7), 7u);
}

// An instance store that answers with one fixed instance for every concept it is asked about.
class FixedStore : public tir::instances::IStore {
 public:
  // The attributes go into the instance's own set, and the same instance is handed out on every
  // call.
  explicit FixedStore(std::vector<std::pair<std::string, std::string>> attributes)
      : instance(std::make_shared<tir::instances::Instance>()) {
    for (const auto& [name, value] : attributes) instance->attributes.own.add(name, value);
  }
  // Says yes to every concept, so the store itself never keeps a concept from getting attributes.
  bool is_instance(Concept*) override { return true; }
  void check_concept(tir::Blackboard&, Concept*) override {}
  std::shared_ptr<tir::instances::Instance> get_instance(tir::Blackboard&,
                                                         const Concept*) override {
    // Lets a test see how many concepts led to a lookup.
    ++asked;
    return instance;
  }

  std::shared_ptr<tir::instances::Instance> instance;
  int asked = 0;
};

// The writer merges three sources: the concept itself, the short-term store and the long-term
// store. "given" with the value "Ada" is in all of them and must appear once. The merged names
// come out sorted.
TEST(ResultJson, ConceptsWithAnInstanceGetItsAttributes) {
  ResultDocument document;
  document.builder.add_sentence("Ada met Bob");
  auto short_term = std::make_shared<FixedStore>(
      std::vector<std::pair<std::string, std::string>>{{"family", "Lovelace"}, {"given", "Ada"}});
  auto long_term = std::make_shared<FixedStore>(
      std::vector<std::pair<std::string, std::string>>{{"born", "1815"}, {"given", "Ada"}});
  action_state(*document.blackboard).short_term_store = short_term;
  document.factory.handle->analyzer->long_term_store = long_term;

  Token* ada = document.builder.token(0, 0);
  Token* bob = document.builder.token(0, 2);
  Concept* person = document.builder.add_concept("Person", ada, ada, {{"given", "Ada"}});
  person->flags |= Concept::import;
  // The id decides which concepts are looked up. The second Person has none set and keeps an empty
  // attribute object, although the stores would answer for it as well.
  person->edit_short_term_id() = 1;
  Concept* other = document.builder.add_concept("Person", bob, bob);
  other->flags |= Concept::import;

  const std::string expected =
      "{\"language\":\"english\",\"sentences\":[ [1,0,11,["
      "[2,0,3,\"Person\",{\"born\":[\"1815\"],\"family\":[\"Lovelace\"],\"given\":[\"Ada\"]}],"
      "[3,0,3,\"Ada\",[],[]],[3,4,7,\"met\",[],[]],[2,8,11,\"Person\",{}],"
      "[3,8,11,\"Bob\",[],[]]],"
      "{\"born\":[\"1815\"],\"family\":[\"Lovelace\"],\"given\":[\"Ada\"]}]]}";
  EXPECT_EQ(document.result(), expected);
  // Checked after a single write: one lookup in each store, for the one concept with an id.
  EXPECT_EQ(short_term->asked, 1);
  EXPECT_EQ(long_term->asked, 1);
  // Added once: a second write gives the same text.
  EXPECT_EQ(document.result(), expected);
  document.factory.handle->analyzer->long_term_store = nullptr;
}

// Values set under one name are collected in an array in the order of the calls, and a value may
// be an object or a plain string. A document without metadata gives an empty object.
TEST(ResultJson, Metadata) {
  const auto metadata = tir::stream_json_api_metadata;
  ResultDocument document;
  std::ostringstream none;
  metadata(*document.blackboard, none);
  EXPECT_EQ(none.str(), "{}");

  document.blackboard->set_metadata("date", nlohmann::json{{"value", "2020-01-01"}});
  document.blackboard->set_metadata("date", "x y");
  std::ostringstream compact;
  compact.width(4);  // a width left on the stream must not indent the object
  metadata(*document.blackboard, compact);
  EXPECT_EQ(compact.str(), R"({"date":[{"value":"2020-01-01"},"x y"]})");

  // The byte 0xFF cannot occur in UTF-8. Storing it succeeds, and the error comes only when the
  // JSON library turns the value into text.
  document.blackboard->set_metadata("bad", std::string("\xFF"));
  std::ostringstream invalid;
  EXPECT_THROW(metadata(*document.blackboard, invalid), nlohmann::json::exception);
}

TEST(ResultJson, TextOfTheTokensOfAConcept) {
  DocumentBuilder builder;
  builder.add_sentence("New York ( NY ) x");
  std::vector<Token*> tokens = tir::testing::tokens_of(builder.sentence(0));
  builder.add_reading(tokens[0], "Adj", "new");
  builder.add_reading(tokens[1], "Prop", "York");
  builder.add_reading(tokens[3], "Prop", "NY");
  // "(" and ")" touch their neighbours in the text; "York" and "(" do not.
  tokens[2]->begin = tokens[1]->end;
  tokens[2]->end = tokens[2]->begin + 1;
  tokens[3]->begin = tokens[2]->end;
  // Covers the first five tokens, so "x" must show up in neither text.
  Concept* concept = builder.add_concept("City", tokens[0], tokens[4]);

  // A blank is written between two tokens unless the second begins where the first ends. "(" was
  // moved to 8, the end of "York", and "NY" to 9, so both join without one. ")" still begins at 14
  // while "NY" ends at 13, so a blank remains.
  std::stringstream literal;
  tir::v2::get_token_literal_stream(*concept, literal);
  EXPECT_EQ(literal.str(), "New York(NY )");
  // Only tokens with a reading have a stem, so the two brackets add nothing, not even a blank of
  // their own.
  std::stringstream stem;
  tir::v2::get_token_stem_stream(*concept, stem);
  EXPECT_EQ(stem.str(), "new York NY");
}

// A stream buffer that takes no byte.
class FullBuffer : public std::streambuf {
 protected:
  // With no buffer space set, every byte ends up here, and the end-of-file answer makes the stream
  // set its badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

// The writer raises no error of its own. It leaves the state on the stream, and the stream's
// exception mask decides whether the caller gets an exception.
TEST(ResultJson, StreamErrorsReachTheCaller) {
  ResultDocument document;
  add_paris(document.builder);
  std::ostringstream failed;
  // A stream that has already failed gets no bytes, and the call still returns normally.
  failed.setstate(std::ios_base::badbit);
  tir::stream_json_api_format(*document.blackboard, failed);
  EXPECT_EQ(failed.str(), "");

  FullBuffer full;
  std::ostream quiet(&full);
  tir::stream_json_api_format(*document.blackboard, quiet);
  EXPECT_TRUE(quiet.bad());

  std::ostream throwing(&full);
  // Set while the stream is still good, so this call does not throw itself. The exception has to
  // come from the write below.
  throwing.exceptions(std::ios_base::badbit);
  EXPECT_THROW(tir::stream_json_api_format(*document.blackboard, throwing), std::ios_base::failure);
}

// A written result read back by the analyzer's JSON input, then written again.
TEST(ResultJson, ReadsBackToTheSameText) {
  ResultDocument original(R"({"id":"doc-7"})");
  DocumentBuilder& builder = original.builder;
  builder.add_sentence("Ada Lovelace wrote", true);
  builder.add_sentence("in Haustür .");
  Concept* sentence = static_cast<Concept*>(builder.sentence(0)->annotations.front());
  // The "Sentence" concept is not imported, so this date is written only at the end of the
  // sentence record. It must survive the reading from there.
  sentence->add("date", "1843", tir::CAST_Own);
  Token* ada = builder.token(0, 0);
  Token* lovelace = builder.token(0, 1);
  Token* haus = builder.token(1, 1);
  ada->properties = {"init-cap"};
  builder.add_reading(ada, "Prop-Std", "Ada", {"first"});
  builder.add_reading(lovelace, "Prop-Std", "Lovelace");
  builder.add_reading(builder.token(0, 2), "V-Past", "write");
  builder.add_reading(builder.token(0, 2), "V-Part", "write");
  builder.add_reading(haus, "Nn-Std", "Haustür", {"cmp"});
  builder.add_component(haus, tir::MorphData("Nn-Std", "Haus", 0));
  builder.add_component(haus, tir::MorphData("Nn-Std", "Tür", 0));
  // Person covers two tokens and Given only the first, so both stand before the same token and
  // their order has to be kept as well.
  builder.add_concept("Person", ada, lovelace, {{"family", "Lovelace"}, {"given", "Ada"}})->flags |=
      Concept::import;
  // The quotes in the value are escaped when written and must be plain again after reading, or the
  // second text would escape them twice.
  builder.add_concept("Given", ada, ada, {{"text", "Ada \"the\" first"}})->flags |= Concept::import;
  builder.add_concept("Thing", haus, haus)->flags |= Concept::import;
  const std::string written = original.result();

  // Made without options, so the id in its output can come only from the text that is read.
  ResultDocument copy;
  // The concepts must come back marked for output, since the default filter would otherwise leave
  // them out of the second text.
  tir::json_to_annotations_v2(*copy.blackboard, written.data(), written.size());
  EXPECT_EQ(copy.result(), written);
}

}  // namespace

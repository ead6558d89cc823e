// Reading result JSON back into the object layer's sentences, tokens and concepts, and printing
// them. Pure: no engine is involved, the results are literal texts.
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/vexlan.h"

namespace {

using vexlan::common::Annotation;
using vexlan::common::AnnotationPrinter;
using vexlan::common::AnnotationRichPrinter;
using vexlan::common::Concept;
using vexlan::common::JsonToResult;
using vexlan::common::MorphData;
using vexlan::common::RawPtrList;
using vexlan::common::Sentence;
using vexlan::common::Token;

// "Paris." as the writer gives it, without concepts and with an imported concept "City" over the
// first token.
const char kParis[] =
    R"({"language":"english","sentences":[ [1,0,6,[[3,0,5,"Paris",[],[["Paris", "Prop-Std"]]],)"
    R"([3,5,6,".",[],[[".", "Punct-Sent"]]]]]]})";
const char kParisCity[] =
    R"({"language":"english","sentences":[ [1,0,6,[[2,0,5,"City",{"canonical":["Paris"]}],)"
    R"([3,0,5,"Paris",[],[["Paris", "Prop-Std"]]],[3,5,6,".",[],[[".", "Punct-Sent"]]]],)"
    R"({"canonical":["Paris"]}]]})";

const char kParisPrinted[] =
    "s(0,6)\n"
    "    t(0,5) \"Paris\" ['Paris':Prop-Std]\n"
    "    t(5,6) \".\" ['.':Punct-Sent]\n";

// A parsed list that deletes what it holds.
struct Parsed {
  // The reader gets the list in its constructor and appends to it. When the parse throws, the
  // constructor does not finish, but both members are already built and are destroyed, so what was
  // read up to then is freed along with the list.
  explicit Parsed(const std::string& text) : reader(list) {
    vexlan::common::json_to_tir_results_v2(reader, text.c_str());
  }
  // Must stay declared before the reader. Members are built in declaration order, and the reader
  // is constructed from this list.
  RawPtrList<Annotation> list;
  JsonToResult reader;
};

// Prints the sentences of a list with either printer. The caller keeps the list, and the printer
// only visits its elements.
template <typename Printer = AnnotationPrinter>
std::string print(const RawPtrList<Annotation>& list, bool show_offsets = true) {
  std::ostringstream out;
  {
    // The inner scope ends the printer before the text is taken. A printer may still owe the line
    // end after closing marks and writes it when it is destroyed, so reading the stream earlier
    // would lose that newline.
    Printer printer(out, show_offsets);
    for (const Annotation& sentence : list) printer.visit(&sentence);
  }
  return out.str();
}

// The temporary lives until the end of the full expression, so the list is still there while it is
// printed.
std::string print_text(const std::string& text) { return print(Parsed(text).list); }

// What a failing read says, or "" when it does not fail.
std::string failure_of(const std::string& text) {
  // Only std::runtime_error counts as a failed read. An exception of another kind leaves this
  // function and fails the calling test.
  try {
    Parsed parsed(text);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// Wraps item records in one sentence of kind 1 with offsets 0 to 9, so the printed form starts
// with "s(0,9)" whatever the items are. For example, [3,0,4,"runs",[],[]] becomes
// {"sentences":[[1,0,9,[[3,0,4,"runs",[],[]]]]]}.
std::string one_sentence(const std::string& items) {
  return R"({"sentences":[[1,0,9,[)" + items + "]]]}";
}

// Checks the same result twice, as printed text and field by field. The first element of a record
// gives its kind: 1 for a sentence, 2 for a concept, 3 for a token.
TEST(ResultReader, ReadsTheWritersWorkedExamples) {
  Parsed plain(kParis);
  EXPECT_EQ(plain.reader.language, "english");
  EXPECT_EQ(print(plain.list), kParisPrinted);

  Parsed with_concept(kParisCity);
  // The cast is unchecked. It holds because the reader puts sentences at the top of the list, and
  // the type is compared below.
  const auto* sentence = static_cast<const Sentence*>(with_concept.list.front());
  ASSERT_NE(sentence, nullptr);
  EXPECT_EQ(sentence->type, 1);
  EXPECT_EQ(sentence->next, nullptr);
  const Annotation* first = sentence->members.front();
  // An ASSERT rather than an EXPECT, because the cast after it is unchecked and would misread a
  // token as a concept.
  ASSERT_EQ(first->type, 2);
  const auto& city = static_cast<const Concept&>(*first);
  EXPECT_EQ(city.uri, "City");
  EXPECT_EQ(city.attributes,
            (std::vector<std::pair<std::string, std::string>>{{"canonical", "Paris"}}));
  // Concepts and tokens are siblings in one chain. The concept comes right before the first token
  // it covers, so the token is reached by next and not through the concept.
  const auto& paris = static_cast<const Token&>(*first->next);
  EXPECT_EQ(paris.literal, "Paris");
  ASSERT_EQ(paris.readings.size(), 1u);
  EXPECT_EQ(paris.readings[0].stem, "Paris");
  EXPECT_EQ(paris.readings[0].pos, "Prop-Std");
  // The JSON carries no weight, so this is the value a reading has when it is only read back.
  EXPECT_EQ(paris.readings[0].weight, 1.0);
  // City ends at 5, as the token "Paris" does, so its closing mark comes between the two tokens.
  // The attribute object at the end of the sentence record does not show in the printed text.
  EXPECT_EQ(print(with_concept.list),
            "s(0,6)\n"
            "   {City @ canonical=Paris; \n"
            "    t(0,5) \"Paris\" ['Paris':Prop-Std]\n"
            "   }City\n"
            "    t(5,6) \".\" ['.':Punct-Sent]\n");
}

// The sentence array may stand at the top or inside "document". Null or missing sentences under a
// present "document" are an empty result, not an error, and so is a top-level "sentences" that is
// null.
TEST(ResultReader, FindsTheSentencesUnderDocumentOrAtTheTop) {
  const std::string sentences = R"([[1,0,6,[[3,0,5,"Paris",[],[["Paris", "Prop-Std"]]],)"
                                R"([3,5,6,".",[],[[".", "Punct-Sent"]]]]]])";
  struct Case {
    std::string text;
    std::string printed;
  };
  const std::vector<Case> cases{
      {R"({"sentences":)" + sentences + "}", kParisPrinted},
      {R"({"document":{"sentences":)" + sentences + "}}", kParisPrinted},
      // "document" wins over "sentences".
      {R"({"sentences":[[1,0,1,[]]],"document":{"sentences":)" + sentences + "}}", kParisPrinted},
      {R"({"document":{"sentences":)" + sentences + R"(},"sentences":[]})", kParisPrinted},
      {R"({"sentences":null})", ""},
      {R"({"document":null})", ""},
      {R"({"document":{}})", ""},
      {R"({"sentences":[]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(print_text(c.text), c.printed);
  }
}

// The id is given before the language, and its escaped quotes must come back as plain quotes.
TEST(ResultReader, KeepsLanguageAndIdApart) {
  Parsed parsed(R"({"id":"doc \"7\"","language":"dutch","sentences":[]})");
  EXPECT_EQ(parsed.reader.language, "dutch");
  EXPECT_EQ(parsed.reader.id, "doc \"7\"");
}

// Each case gives only the item records and the lines they print. The sentence around them is
// added by one_sentence.
TEST(ResultReader, ReadsTokensReadingsAndConceptsAsWritten) {
  struct Case {
    std::string name;
    std::string items;
    std::string printed;
  };
  // In a reading the first two elements are stem and part of speech. After them a string is a
  // property, an array holds components, and other kinds such as 7 or true are skipped. Attribute
  // names come out sorted while the values of one name keep their order: {"b":["2"],"a":["1","0"]}
  // prints a=1, a=0, b=2. An empty reading property still prints its "+".
  const std::vector<Case> cases{
      {"properties sorted and unique", R"([3,0,3,"abc",["b","a","b"],[]])",
       "    t(0,3) \"abc\" (a, b)\n"},
      {"reading properties, one array of components, other kinds ignored",
       R"([3,0,9,"bookshelf",[],[["bookshelf", "Nn", "cmp", 7, [["book", "Nn"],["shelf", "Nn", "x"]], true]]])",
       "    t(0,9) \"bookshelf\" ['bookshelf':Nn, +cmp ['book':Nn]['shelf':Nn, +x]]\n"},
      {"several readings", R"([3,0,4,"runs",[],[["run", "V"],["run", "Nn", ""]]])",
       "    t(0,4) \"runs\" ['run':V], ['run':Nn, +]\n"},
      {"a concept of four elements has no attributes", R"([2,0,4,"Thing"],[3,0,4,"runs",[],[]])",
       "   {Thing\n    t(0,4) \"runs\" \n   }Thing\n"},
      {"one name with two values gives two pairs",
       R"([2,0,4,"Thing",{"b":["2"],"a":["1","0"]}],[3,0,4,"runs",[],[]])",
       "   {Thing @ a=1; a=0; b=2; \n    t(0,4) \"runs\" \n   }Thing\n"},
      {"kinds other than tokens and concepts make nothing",
       R"([1,0,4],[4,0,4,"x"],[5,0,4,"y",[],[]],[0,0,0])", ""},
      {"a fractional kind is truncated", R"([3.7,0,4,"runs",[],[]])", "    t(0,4) \"runs\" \n"},
      {"booleans read as numbers", R"([3,false,true,"a",[],[]])", "    t(0,1) \"a\" \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print_text(one_sentence(c.items)), "s(0,9)\n" + c.printed);
  }

  // Looks at the fields directly, since the printed form shows no weights and cannot prove that
  // components are kept apart from properties.
  Parsed compound(one_sentence(
      R"([3,0,9,"bookshelf",[],[["bookshelf", "Nn", "cmp", 7, [["book", "Nn"],["shelf", "Nn"]]]]])"));
  const auto& token = static_cast<const Token&>(
      *static_cast<const Sentence*>(compound.list.front())->members.front());
  // Guards the index below: an empty vector would make readings[0] undefined.
  ASSERT_EQ(token.readings.size(), 1u);
  const MorphData& reading = token.readings[0];
  EXPECT_EQ(reading.properties, std::vector<std::string>{"cmp"});
  ASSERT_EQ(reading.morphology.size(), 2u);
  EXPECT_EQ(reading.morphology[1].stem, "shelf");
  EXPECT_EQ(reading.morphology[1].weight, 1.0);
}

// Every way a read can fail must arrive as a std::runtime_error whose text starts with the same
// prefix, with the reason directly behind it.
TEST(ResultReader, ReportsEveryFailureBehindOnePrefix) {
  // There is no space after the comma. The reason is compared from the very next character.
  const std::string prefix = "Invalid vex/json format,";
  struct Case {
    std::string name;
    std::string text;
    std::string reason;  // what follows the prefix; empty: anything
  };
  // An empty reason marks a text that is not pinned here. A number in place of the sentence array
  // is reported as a bad sentence record, not as a missing section. The offset limits are tried
  // from both sides: 4294967296 is 2 to the power of 32, and -2147483649 is one below the smallest
  // 32-bit signed value.
  const std::vector<Case> cases{
      {"no sentence section", R"({"language":"english"})",
       "Invalid document object, missing 'sentence' section."},
      {"not an object", R"([1,2])", "Invalid document object, missing 'sentence' section."},
      {"empty text", "", ""},
      {"not JSON", R"({"sentences":[)", ""},
      {"comment", "{\"sentences\":[]} // done", ""},
      {"language not a string", R"({"language":7,"sentences":[]})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {"kind as text", one_sentence(R"(["3",0,4,"runs",[],[]])"),
       "[json.exception.type_error.302] type must be number, but is string"},
      {"literal as number", one_sentence(R"([3,0,4,4,[],[]])"),
       "[json.exception.type_error.302] type must be string, but is number"},
      {"token property as number", one_sentence(R"([3,0,4,"runs",[1],[]])"),
       "[json.exception.type_error.302] type must be string, but is number"},
      {"attribute value as number", one_sentence(R"([2,0,4,"A",{"a":[1]}])"),
       "[json.exception.type_error.302] type must be string, but is number"},
      {"document not an object", R"({"document":[1]})", ""},
      // Records shorter than their kind needs are refused before any position is read.
      {"short sentence", R"({"sentences":[[1,0,9]]})",
       "a sentence record needs 4 elements, but has 3"},
      {"sentence not an array", R"({"sentences":[{"a":1}]})",
       "a sentence record must be an array, but is object"},
      {"sentence as number", R"({"sentences":7})",
       "a sentence record must be an array, but is number"},
      {"short item", one_sentence("[3,0]"), "an item record needs 3 elements, but has 2"},
      {"item not an array", one_sentence("3"), "an item record must be an array, but is number"},
      {"short token", one_sentence(R"([3,0,4,"runs",[]])"),
       "a token record needs 6 elements, but has 5"},
      {"short concept", one_sentence(R"([2,0,4])"), "a concept record needs 4 elements, but has 3"},
      {"attributes not an object", one_sentence(R"([2,0,4,"A",["a"]])"),
       "concept attributes must be an object, but is array"},
      {"short reading", one_sentence(R"([3,0,4,"runs",[],[["run"]]])"),
       "a reading record needs 2 elements, but has 1"},
      {"reading not an array", one_sentence(R"([3,0,4,"runs",[],["run"]])"),
       "a reading record must be an array, but is string"},
      {"short component", one_sentence(R"([3,0,4,"runs",[],[["run","V",[["x"]]]]])"),
       "a reading record needs 2 elements, but has 1"},
      {"offset beyond 32 bits", one_sentence(R"([3,0,4294967296,"a",[],[]])"),
       "number out of range: 4294967296"},
      {"negative offset beyond 32 bits", one_sentence(R"([3,-2147483649,0,"a",[],[]])"),
       "number out of range: -2147483649"},
      {"huge fraction", one_sentence(R"([3,0,1e300,"a",[],[]])"), "number out of range: 1e+300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string failure = failure_of(c.text);
    // Has to be an ASSERT: if the text were shorter than the prefix, the substr below would throw
    // std::out_of_range. A read that did not fail gives "" and stops here too.
    ASSERT_EQ(failure.substr(0, prefix.size()), prefix) << failure;
    if (!c.reason.empty()) {
      EXPECT_EQ(failure.substr(prefix.size()), c.reason);
    }
  }
}

// Components are readings that may hold components themselves, so the input decides how deep the
// nesting goes. The reader stops it at a fixed depth with an ordinary failure.
TEST(ResultReader, RefusesComponentsNestedWithoutEnd) {
  std::string readings = R"(["w","N"])";
  // Each pass puts the text so far inside a new reading as its only component. One pass gives
  // ["w","N",[["w","N"]]], and 200 passes give 201 readings inside each other.
  for (int depth = 0; depth < 200; ++depth) readings = R"(["w","N",[)" + readings + "]]";
  const std::string failure = failure_of(one_sentence(R"([3,0,1,"w",[],[)" + readings + "]]"));
  EXPECT_EQ(failure, "Invalid vex/json format,reading records nested deeper than 64");

  // Up to the limit they are read.
  readings = R"(["w","N"])";
  // 64 passes give 65 nested readings, and these are accepted. The limit therefore counts the
  // levels below the outermost reading.
  for (int depth = 0; depth < 64; ++depth) readings = R"(["w","N",[)" + readings + "]]";
  EXPECT_EQ(failure_of(one_sentence(R"([3,0,1,"w",[],[)" + readings + "]]")), "");
}

TEST(ResultReader, NeverReadsPastACutResult) {
  // Every cut of a valid result fails cleanly; none reads beyond what is there.
  const std::string text = kParisCity;
  // Stops one short of the full length, because the whole text is valid. Every shorter piece lacks
  // at least the last closing brace.
  for (std::size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_NE(failure_of(text.substr(0, length)), "");
  }
  // Dropping any one element of any record is refused or read, never past the record.
  nlohmann::json whole = nlohmann::json::parse(text);
  // The fourth element of the first sentence record is its item array. It holds City with 5
  // elements and two tokens with 6 each, which makes 17 cuts.
  nlohmann::json& items = whole["sentences"][0][3];
  for (std::size_t item = 0; item < items.size(); ++item) {
    for (std::size_t element = 0; element < items[item].size(); ++element) {
      // A fresh copy for each cut, so exactly one element is missing at a time and the loop
      // bounds, taken from the uncut text, stay right.
      nlohmann::json cut = whole;
      cut["sentences"][0][3][item].erase(element);
      SCOPED_TRACE(cut.dump());
      // Both outcomes pass: some records are still readable after the cut. What must not happen is
      // a failure with another prefix or another kind of exception.
      try {
        Parsed parsed(cut.dump());
      } catch (const std::runtime_error& error) {
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(std::string(error.what()).rfind("Invalid vex/json format,", 0), 0u);
      }
    }
  }
}

// The second sentence fails at its last token, where a reading is the number 7 instead of an
// array.
TEST(ResultReader, KeepsWhatItReadBeforeAFailure) {
  // The list is declared here and not inside Parsed, whose constructor would throw and take the
  // list with it.
  RawPtrList<Annotation> list;
  JsonToResult reader(list);
  const std::string text = R"({"language":"english","sentences":[[1,0,4,[[3,0,4,"runs",[],[]]]],)"
                           R"([1,5,9,[[2,5,9,"A"],[3,5,9,"goes",[],[7]]]]]})";
  EXPECT_THROW(vexlan::common::json_to_tir_results_v2(reader, text.c_str()), std::runtime_error);
  EXPECT_EQ(reader.language, "english");
  // The sentence that failed is in the list as well, with its concept and the token "goes", which
  // has no readings. Records are linked in before their contents are complete, so a caller that
  // catches the error must expect a partial last sentence.
  EXPECT_EQ(print(list),
            "s(0,4)\n"
            "    t(0,4) \"runs\" \n"
            "s(5,9)\n"
            "   {A\n"
            "    t(5,9) \"goes\" \n"
            "   }A\n");
}

TEST(AnnotationPrinters, WriteConceptsTokensAndClosingMarks) {
  // Outer covers both tokens, Inner the second; both close after it on one line. A concept still
  // open at the sentence's end is dropped at the next sentence.
  const std::string text =
      R"({"sentences":[[1,0,9,[[2,0,9,"Outer",{"k":["v"]}],[3,0,4,"Dr.",["cap"],[["Dr.", "Abbr", "title"]]],)"
      R"([2,5,9,"Inner"],[3,5,9,"Who",[],[["who", "Pron"],["who", "Nn", "a", "b"]]]]],)"
      R"([1,10,12,[[2,10,20,"Open"],[3,10,12,"ok",[],[]]]],[1,13,15,[[3,13,15,"go",[],[]]]]]})";
  Parsed parsed(text);
  // Closing marks go from the inside out: Inner opened last and closes first. "Open" reaches to 20
  // while its sentence ends at 12, so it gets no closing mark and leaves no trace in the third
  // sentence.
  EXPECT_EQ(print(parsed.list, true),
            "s(0,9)\n"
            "   {Outer @ k=v; \n"
            "    t(0,4) \"Dr.\" (cap)['Dr.':Abbr, +title]\n"
            "   {Inner\n"
            "    t(5,9) \"Who\" ['who':Pron], ['who':Nn, +a, +b]\n"
            "   }Inner }Outer\n"
            "s(10,12)\n"
            "   {Open\n"
            "    t(10,12) \"ok\" \n"
            "s(13,15)\n"
            "    t(13,15) \"go\" \n");
  // Without offsets the tokens lose their "t(0,4)" part, but the sentence lines keep theirs. The
  // tags surround the name in an opening mark only, and closing marks stay plain.
  EXPECT_EQ(print<AnnotationRichPrinter>(parsed.list, false),
            "s(0,9)\n"
            "   {<uri>Outer</uri> @ <default>k=v; </default>\n"
            "    \"<literal>Dr.</literal>\" (cap)['<stem>Dr.</stem>':Abbr, +title]\n"
            "   {<uri>Inner</uri>\n"
            "    \"<literal>Who</literal>\" ['<stem>who</stem>':Pron], "
            "['<stem>who</stem>':Nn, +a, +b]\n"
            "   }Inner }Outer\n"
            "s(10,12)\n"
            "   {<uri>Open</uri>\n"
            "    \"<literal>ok</literal>\" \n"
            "s(13,15)\n"
            "    \"<literal>go</literal>\" \n");
}

// After a closing mark the printer holds back the newline, since another mark may follow on the
// same line. Its destructor supplies the newline if nothing else was printed.
TEST(AnnotationPrinters, EndTheLineOfClosingMarksWhenTheyGo) {
  Parsed parsed(kParisCity);
  std::ostringstream out;
  {
    AnnotationPrinter printer(out, true);
    // Visits the concept and its token alone, without the sentence and without the "." token,
    // whose line would have ended the pending one.
    printer.visit(static_cast<const Sentence*>(parsed.list.front())->members.front());
    printer.visit(static_cast<const Sentence*>(parsed.list.front())->members.front()->next);
    EXPECT_TRUE(printer.line_pending);
    // The text is read while the printer still lives, so the newline after "}City" must be missing
    // here.
    EXPECT_EQ(out.str(),
              "   {City @ canonical=Paris; \n    t(0,5) \"Paris\" ['Paris':Prop-Std]\n   }City");
  }
  EXPECT_EQ(out.str(),
            "   {City @ canonical=Paris; \n    t(0,5) \"Paris\" ['Paris':Prop-Std]\n   }City\n");
}

// Readings of a token are joined by a comma and a space, but components follow one another bracket
// to bracket, at every depth.
TEST(AnnotationPrinters, PrintSubReadingsWithNothingBetweenThem) {
  Parsed parsed(one_sentence(
      R"([3,0,9,"bookshelf",[],[["bookshelf", "Nn", [["book", "Nn", [["bo", "X"]]],["shelf", "Nn"]]]]])"));
  EXPECT_EQ(print<AnnotationRichPrinter>(parsed.list, false),
            "s(0,9)\n    \"<literal>bookshelf</literal>\" ['<stem>bookshelf</stem>':Nn "
            "['<stem>book</stem>':Nn ['<stem>bo</stem>':X]]['<stem>shelf</stem>':Nn]]\n");
}

// The cases below call the library through its main-road exports (analysis, domains, result
// JSON); the build enables them where the library defines those exports.
#ifdef VEXLAN_OBJECT_LAYER_HOST_TESTS

TEST(ResultsObject, WithoutADocumentNothingCanBeParsed) {
  vexlan::analyzer::Results empty;
  EXPECT_EQ(empty.document(), nullptr);
  try {
    empty.parse_results(true);
    FAIL() << "an empty result parsed";
  } catch (const std::runtime_error& error) {
    // Only the start is compared, because the rest of the message is the JSON library's own
    // wording.
    EXPECT_EQ(
        std::string(error.what()).rfind("Invalid vex/json format,[json.exception.parse_error", 0),
        0u)
        << error.what();
  }
  // The failed parse leaves an empty list behind and no language.
  EXPECT_TRUE(empty.has_parsed_results());
  // The same call that threw before now returns the list left by the first attempt, so the failure
  // is reported once.
  EXPECT_TRUE(empty.parse_results(true)->empty());
  EXPECT_EQ(empty.language(), "");
}

#endif  // VEXLAN_OBJECT_LAYER_HOST_TESTS

}  // namespace

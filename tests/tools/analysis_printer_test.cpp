// The analyse command's lines, written from result JSON texts of every shape a reading can take
// (the sample package gives one plain reading per token, so compounds, extras and several
// readings are only seen here) and from records that are not the analysis's shape.
#include "analysis_printer.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string printed(const std::string& json, bool* parsed = nullptr) {
  std::ostringstream out;
  const bool ok = vexlan::cli::write_analysis(json.data(), json.size(), out);
  if (parsed != nullptr) *parsed = ok;
  return out.str();
}

// A result with one sentence over the given items.
std::string sentence_of(const std::string& items) {
  return R"({"language":"english","sentences":[ [1,0,9,[)" + items + "]]]}";
}

TEST(AnalysisPrinter, ReadingsPropertiesAndCompoundsAsLines) {
  const struct Case {
    const char* what;
    std::string items;
    std::string expected;  // the token lines after "sentence 0-9"
  } cases[] = {
      {"a plain reading", R"([3,0,3,"The",[],[["the", "Det-Def"]]])", "  0-3\tThe\tthe/Det-Def\n"},
      {"properties after the readings", R"([3,0,3,"The",["init-cap","nf"],[["the", "Det"]]])",
       "  0-3\tThe\tthe/Det\tinit-cap nf\n"},
      {"several readings, extras",
       R"([3,0,4,"runs",[],[["run","V","Pres","3sg"],["run","Nn-Pl"]]])",
       "  0-4\truns\trun/V+Pres+3sg | run/Nn-Pl\n"},
      {"compound parts, nested",
       R"([3,0,9,"bookshelf",[],[["bookshelf","Nn",[["book","Nn"],["shelf","Nn",[["s","X"]]]]]]])",
       "  0-9\tbookshelf\tbookshelf/Nn(book/Nn shelf/Nn(s/X))\n"},
      {"empty parts", R"([3,0,1,"a",[],[["a","X",[]]]])", "  0-1\ta\ta/X()\n"},
      {"no readings", R"([3,0,1,"a",[],[]])", "  0-1\ta\t\n"},
      {"breaks in the text and stem", R"([3,0,3,"a\tb\nc\r",[],[["x\ny","P\tQ"]]])",
       "  0-3\ta\\tb\\nc\\r\tx\\ny/P\tQ\n"},
      {"escaped quotes and backslashes", R"([3,0,1,"\"\\",["q\""],[["\"","Punct"]]])",
       "  0-1\t\"\\\t\"/Punct\tq\"\n"},
      {"short readings and readings that are no arrays",
       R"([3,0,1,"a",[],[["a"],[],"a",{"x":1},["a","B",7,{"y":[1]},null]]])",
       "  0-1\ta\t? | ? | ? | ? | a/B\n"},
      {"parts that are no readings", R"([3,0,1,"a",[],[["a","B",["p",["q"],["r","S"]]]]])",
       "  0-1\ta\ta/B(? ? r/S)\n"},
      {"stem and tag that are no texts", R"([3,0,1,"a",[],[[1,["x"],"E"]]])", "  0-1\ta\t/+E\n"},
      {"properties that are no texts", R"([3,0,1,"a",[1,"b",["c"],"d"],[]])",
       "  0-1\ta\t\t b  d\n"},
      {"properties and readings that are no arrays", R"([3,0,1,"a","nf",{"r":1}])", "  0-1\ta\t\n"},
      {"a token text that is no text", R"([3,0,1,["a"],[],[["a","B"]]])", "  0-1\t\ta/B\n"},
      {"elements past the readings", R"([3,0,1,"a",[],[["a","B"]],[["c","D"]],{"k":[]}])",
       "  0-1\ta\ta/B\n"},
      {"concepts are left out", R"([2,0,3,"Person",{"name":["Ann"]}],[3,0,1,"a",[],[]])",
       "  0-1\ta\t\n"},
      {"records too short or of the wrong kind",
       R"([3,0,1],[3,0,-1,"a"],[3,0,1.5,"a"],[-3,0,1,"a"],["3",0,1,"a"],"x",7,{"a":1},[3,0,2,"b"])",
       "  0-2\tb\t\n"},
  };
  for (const Case& c : cases) {
    bool parsed = false;
    EXPECT_EQ(printed(sentence_of(c.items), &parsed), "sentence 0-9\n" + c.expected) << c.what;
    EXPECT_TRUE(parsed) << c.what;
  }
}

TEST(AnalysisPrinter, SentencesOfTheWrongShapeAreLeftOut) {
  const struct Case {
    const char* what;
    std::string json;
    std::string expected;
  } cases[] = {
      {"no sentences", R"({"language":"english"})", ""},
      {"sentences that are no array", R"({"sentences":{"a":[1,0,1,[]]}})", ""},
      {"a result that is no object", R"([[1,0,1,[[3,0,1,"a",[],[]]]]])", ""},
      {"sentences under another key",
       R"({"x":{"sentences":[[1,0,1,[]]]},"sentences":[[1,2,3,[]]]})", "sentence 2-3\n"},
      {"heads too short or of the wrong kind",
       R"({"sentences":[[1,0,1],[1,-1,2,[]],[1,0,1,{"a":1}],["1",0,1,[]],[],7,[1,4,5,[],{}]]})",
       "sentence 4-5\n"},
      {"items of a sentence whose head is wrong",
       R"({"sentences":[[1,0,1.0,[[3,0,1,"a",[],[]]]],[1,0,1,[[3,0,1,"b",[],[]]]]]})",
       "sentence 0-1\n  0-1\tb\t\n"},
      {"the sentence's own attributes",
       R"({"sentences":[[1,0,1,[[3,0,1,"b",[],[]]],{"Sentence":[{"a":[[1,2]]}]}]],"id":"x"})",
       "sentence 0-1\n  0-1\tb\t\n"},
  };
  for (const Case& c : cases) {
    bool parsed = false;
    EXPECT_EQ(printed(c.json, &parsed), c.expected) << c.what;
    EXPECT_TRUE(parsed) << c.what;
  }
}

// The token text of one token line, as the printer writes it, for the JSON spelling of it.
TEST(AnalysisPrinter, JsonSpellingsOfTheSameText) {
  const struct Case {
    const char* what;
    std::string spelled;  // a JSON string, quotes included
    std::string printed;
  } cases[] = {
      {"escapes of one letter", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\\n\\r\\t"},
      {"escapes of code points", R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {"a surrogate pair", R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"a zero code point", R"("a\u0000b")", std::string("a\0b", 3)},
      {"bytes of several-byte characters", "\"\xc3\xa9\xe2\x82\xac\xf4\x8f\xbf\xbf\"",
       "\xc3\xa9\xe2\x82\xac\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    bool parsed = false;
    EXPECT_EQ(printed(sentence_of("[3,0,1," + c.spelled + ",[],[]]"), &parsed),
              "sentence 0-9\n  0-1\t" + c.printed + "\t\n")
        << c.what;
    EXPECT_TRUE(parsed) << c.what;
  }
  // Numbers are offsets only when they are whole and without sign; the rest still parse.
  bool parsed = false;
  EXPECT_EQ(printed("\xEF\xBB\xBF"
                    R"( {"sentences":[[1,0,18446744073709551615,[
      [3,0,18446744073709551616,"a"],[3,-0,1,"b"],[3,0,1e2,"c"],[3,0,-1,"d"],
      [3,0,-9223372036854775809,"e"],[3,0,1,"f",[],[],1.5E-400]]]]} )",
                    &parsed),
            "sentence 0-18446744073709551615\n  0-1\tf\t\n");
  EXPECT_TRUE(parsed);
}

TEST(AnalysisPrinter, TextsThatAreNoJsonValues) {
  const char* const cases[] = {
      R"("\x")",               // an unknown escape
      R"("\u12")",             // a short code point
      R"("\ude00")",           // a low surrogate alone
      R"("\ud83d")",           // a high surrogate alone
      R"("\ud83d\u0041")",     // a high surrogate before another code point
      "\"\xc0\xaf\"",          // an overlong form
      "\"\xed\xa0\x80\"",      // a surrogate in UTF-8
      "\"\xf4\x90\x80\x80\"",  // past U+10FFFF
      "\"\xe2\x82\"",          // a character cut short
      "\"\x80\"",              // a continuation byte alone
      "\"a\tb\"",              // a raw control character
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "1e",
      "1e400",
      "tru",
      "nul",
      "[1,]",
      "{\"a\"}",
      "{\"a\":1,}",
      "[1 2]",
      "{1:2}",
      "[",
      "]",
      "\xEF\xBB",
      "[]]",
  };
  for (const char* value : cases) {
    bool parsed = true;
    printed(std::string(R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[]]]]],"x":)") + value + "}",
            &parsed);
    EXPECT_FALSE(parsed) << value;
  }
}

TEST(AnalysisPrinter, TextThatIsNotJsonStopsAtTheFault) {
  const struct Case {
    const char* what;
    std::string json;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"cut short after a sentence", R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[["a","B"]]]]],[1,)",
       "sentence 0-1\n  0-1\ta\ta/B\n"},
      {"cut inside a token", R"({"sentences":[[1,0,1,[[3,0,1,"a",[],[["a","B")", "sentence 0-1\n"},
      {"trailing text", R"({"sentences":[]} x)", ""},
      {"a bad escape", R"({"sentences":[[1,0,1,[[3,0,1,"\q",[],[]]]]]})", "sentence 0-1\n"},
  };
  for (const Case& c : cases) {
    bool parsed = true;
    EXPECT_EQ(printed(c.json, &parsed), c.expected) << c.what;
    EXPECT_FALSE(parsed) << c.what;
  }
}

}  // namespace

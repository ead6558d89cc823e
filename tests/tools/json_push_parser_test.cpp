// The tool reads result documents in the pieces the library hands over: whatever the cut, the
// reader must see what the JSON library's parser reports over the whole text, and a text the
// library refuses must be refused.
#include "json_push_parser.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using vexlan::cli::JsonPushParser;

// Every event as a line, with its value.
class Recorder : public nlohmann::json::json_sax_t {
 public:
  std::string log;

  bool null() override { return add("null"); }
  bool boolean(bool value) override { return add(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override {
    return add("int " + std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return add("unsigned " + std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& text) override { return add("float " + text); }
  bool string(string_t& value) override { return add("string " + value); }
  bool binary(binary_t&) override { return add("binary"); }
  bool start_object(std::size_t) override { return add("{"); }
  bool key(string_t& key) override { return add("key " + key); }
  bool end_object() override { return add("}"); }
  bool start_array(std::size_t) override { return add("["); }
  bool end_array() override { return add("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool add(const std::string& event) {
    log += event;
    log += '\n';
    return true;
  }
};

// The events of the whole text read in the given pieces; false when the parser refused it.
bool read_in_pieces(const std::string& text, const std::vector<std::size_t>& cuts,
                    std::string& log) {
  Recorder recorder;
  JsonPushParser parser(recorder);
  std::size_t from = 0;
  bool ok = true;
  for (const std::size_t cut : cuts) {
    ok = ok && parser.feed(text.data() + from, cut - from);
    from = cut;
  }
  ok = ok && parser.feed(text.data() + from, text.size() - from) && parser.finish();
  log = recorder.log;
  return ok;
}

TEST(JsonPushParser, ReadsInPiecesWhatTheLibraryReadsWhole) {
  const std::string texts[] = {
      // Accepted.
      "{}",
      "[]",
      " \t\r\n{ \"a\" : [ 1 , -2 , 3.5 , 1e3 , -0 , 0 , 2E-2 , 1.5e+7 ] }\n ",
      "{\"language\":\"english\",\"sentences\":[ [1,0,6,[[3,0,5,\"Paris\",[],"
      "[[\"Paris\", \"Prop-Std\"]]],[2,0,5,\"City\",{\"canonical\":[\"Paris\"]}]]]]}",
      "[true,false,null,[],{},[[]],{\"\":{}}]",
      "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"\\u0041\\u00e9\\u20AC\\ud83d\\ude00\\u0000x\"]",
      "[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xf4\x8f\xbf\xbf\"]",
      "[18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
      "{\"a\":1,\"a\":2}",
      "\"only a string\"",
      "42",
      "[12345678901234567890123]",
      // Integers read without the number checks, up to 18 digits; 19 go the long way.
      "[0,7,10,999999999999999999,1000000000000000000,9223372036854775807,1,0]",
      // Refused.
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{1:2}",
      "[1 2]",
      "[01]",
      "[00]",
      "[-01]",
      "[1-2]",
      "[9-]",
      "[1.]",
      "[-]",
      "[.5]",
      "[1e]",
      "[+1]",
      "[tru]",
      "[nulll]",
      "[True]",
      "{}{}",
      "{} x",
      "[\"a\nb\"]",
      "[\"\\x\"]",
      "[\"\\u12g4\"]",
      "[\"\\ud83d\"]",
      "[\"\\ud83dx\"]",
      "[\"\\ud83d\\n\"]",
      "[\"\\ude00\"]",
      "[\"\xc0\x80\"]",
      "[\"\xe0\x9f\xbf\"]",
      "[\"\xed\xa0\x80\"]",
      "[\"\xf4\x90\x80\x80\"]",
      "[\"\xc3\"]",
      "[\"\xff\"]",
      "[\"open",
      "]",
      "[}",
      "{]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("text: " + text);
    Recorder whole;
    const bool accepted = nlohmann::json::sax_parse(text, &whole);
    // Whole, byte by byte, and cut in two at every place.
    std::vector<std::vector<std::size_t>> cuttings = {{}};
    std::vector<std::size_t> every;
    for (std::size_t at = 1; at < text.size(); ++at) {
      every.push_back(at);
      cuttings.push_back({at});
    }
    cuttings.push_back(every);
    for (const auto& cuts : cuttings) {
      SCOPED_TRACE(cuts.size() == 1 ? "cut at " + std::to_string(cuts[0])
                                    : std::to_string(cuts.size() + 1) + " pieces");
      std::string log;
      EXPECT_EQ(read_in_pieces(text, cuts, log), accepted);
      if (accepted) {
        EXPECT_EQ(log, whole.log);
      }
    }
  }
}

// Strings the reader does not want reach it empty; keys always come whole. A reader that stops
// stops the parser.
TEST(JsonPushParser, KeepsOnlyTheStringsTheReaderWants) {
  Recorder recorder;
  bool want = false;
  JsonPushParser parser(recorder, [&want] { return want; });
  const std::string first = "{\"key\":[\"skipped \\u00e9\",";
  ASSERT_TRUE(parser.feed(first.data(), first.size()));
  want = true;
  const std::string second = "\"kept \\u00e9\"]}";
  ASSERT_TRUE(parser.feed(second.data(), second.size()));
  EXPECT_TRUE(parser.finish());
  EXPECT_EQ(recorder.log, "{\nkey key\n[\nstring \nstring kept \xc3\xa9\n]\n}\n");

  class Stopper : public Recorder {
    bool start_array(std::size_t) override { return false; }
  } stopper;
  JsonPushParser stopped(stopper);
  const std::string text = "{\"a\":[1]}";
  EXPECT_FALSE(stopped.feed(text.data(), text.size()));
  EXPECT_FALSE(stopped.finish());
}

}  // namespace

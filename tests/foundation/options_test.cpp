/*
 * Pins the behaviour of the option store, a JSON value behind the IOptions interface: how text
 * becomes a store, how reads, writes and iteration treat members of different kinds, and how it is
 * written out. convert_string_to_api_options parses the whole text strictly, while the Options
 * constructor stops after the first value. Text reads fall back to a default only when the member
 * is absent. Several expected messages are the JSON library's own error texts, so a change of its
 * wording breaks these tests.
 */
#include "foundation/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json_depth.h"

namespace {

using tir::IOptions;
using tir::Options;

// A read-only view as other components write them: answers queries, inherits `add`.
class FixedView : public IOptions {
 public:
  std::string get(const char* key) const override { return get(key, ""); }
  std::string get(const char* key, std::string default_value) const override {
    return std::string(key) == "k" ? "v" : default_value;
  }
  bool get_bool(const char*, bool default_value) const override { return default_value; }
  std::string str() const override { return "view-text"; }
  bool has(const char* key) const override { return std::string(key) == "k"; }
};

// A store whose lookups are overridden, to show that the subscript operators dispatch.
class PrefixedOptions : public Options {
 public:
  // Only the two-argument get is overridden, so a result starting with over: proves that the call
  // ended here and not in the store's own lookup.
  std::string get(const char* key, std::string) const override {
    return std::string("over:") + key;
  }
};

// Returns id and message together, so one comparison can cover both. Error must have an id member,
// as nlohmann's exceptions do. An exception of another type is not caught and fails the test.
template <typename Error>
std::pair<int, std::string> error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return {e.id, e.what()};
  }
  return {0, "no error"};
}

TEST(OptionStore, EmptyTextGivesEmptyStore) {
  // The std::string case holds ten bytes that begin with a null byte; the object after it is not
  // read, as the checks for member a show. The result is a JSON null, not an empty object.
  const std::vector<std::shared_ptr<IOptions>> stores = {
      tir::convert_string_to_api_options(static_cast<const char*>(nullptr)),
      tir::convert_string_to_api_options(""),
      tir::convert_string_to_api_options(std::string("\0{\"a\":\"1\"}", 10)),
      std::make_shared<Options>()};
  for (const auto& store : stores) {
    EXPECT_EQ(store->str(), "null");
    EXPECT_FALSE(store->has("a"));
    EXPECT_EQ(store->get("a"), "");
    EXPECT_EQ(store->get("a", "fallback"), "fallback");
    EXPECT_TRUE(store->get_bool("a", true));
    EXPECT_FALSE(store->get_bool("a", false));
  }
}

TEST(OptionStore, StrictAndLenientParsing) {
  struct Case {
    const char* text;
    bool strict_ok;
    bool lenient_ok;
    const char* lenient_result;  // str() after the lenient parse
  };
  // The strict parse allows only blanks after the value; the lenient one stops at the end of the
  // first value and ignores the rest. Comments before or inside the value and truncated values
  // fail in both. Three blanks fail too, although the strict call accepts empty text.
  const Case cases[] = {
      {R"({"b":"2","a":"1"})", true, true, R"({"a":"1","b":"2"})"},
      {R"({"a":"1"} stray)", false, true, R"({"a":"1"})"},
      {R"({"a":"1"}{"b":"2"})", false, true, R"({"a":"1"})"},
      {"  {\"a\":\"1\"}\n\t ", true, true, R"({"a":"1"})"},
      {R"(/* c */ {"a":"1"})", false, false, ""},
      {R"({"a":"1" // c
         })",
       false, false, ""},
      {"   ", false, false, ""},
      {R"({"a":)", false, false, ""},
      {R"(["x"])", true, true, R"(["x"])"},
      {"5", true, true, "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.strict_ok) {
      EXPECT_NO_THROW(tir::convert_string_to_api_options(c.text));
    } else {
      EXPECT_THROW(tir::convert_string_to_api_options(c.text), nlohmann::json::parse_error);
    }
    if (c.lenient_ok) {
      EXPECT_EQ(Options(c.text).str(), c.lenient_result);
    } else {
      EXPECT_THROW(Options{c.text}, nlohmann::json::parse_error);
    }
  }
}

// Options come from hosts; a store nested deeper than its writer can recurse is refused whole.
TEST(OptionStore, DeepNestingIsRefusedByBothParses) {
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The opening {"a": takes five bytes and the object is level one, so the array that is one level
  // too deep is bracket number max_depth. With a bound of 3, bytes 6 and 7 would open levels two
  // and three, and byte 8, which is 5 + 3, would be refused.
  const std::string expected = "[json.exception.parse_error.101] parse error at byte " +
                               std::to_string(5 + tir::json::max_depth) +
                               ": arrays and objects nested deeper than " +
                               std::to_string(tir::json::max_depth) + " levels";
  EXPECT_EQ(
      error_of<nlohmann::json::parse_error>([&] { tir::convert_string_to_api_options(deep); }),
      std::make_pair(101, expected));
  EXPECT_EQ(error_of<nlohmann::json::parse_error>([&] { Options lenient(deep.c_str()); }),
            std::make_pair(101, expected));
  // Within the bound, the store reads and writes back as before.
  const std::string bounded = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
  // The object and 200 arrays make 201 levels, so max_depth must not fall below that for this to
  // pass.
  EXPECT_EQ(tir::convert_string_to_api_options(bounded)->str(), bounded);
  EXPECT_EQ(Options(bounded.c_str()).str(), bounded);
}

TEST(OptionStore, LenientParseOfNothingIsError101) {
  const std::string expected =
      "[json.exception.parse_error.101] parse error at line 1, column 1: attempting to parse an "
      "empty input; check that your input string or stream contains the expected JSON";
  // Null and empty text are errors here, while the default constructor and
  // convert_string_to_api_options turn nothing into an empty store.
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    // The object needs a name: Options(text); would declare a new variable called text instead of
    // parsing.
    const auto error = error_of<nlohmann::json::parse_error>([&] { Options o(text); });
    EXPECT_EQ(error.first, 101);
    EXPECT_EQ(error.second, expected);
  }
}

TEST(OptionStore, StringOverloadParsesTheSameText) {
  const auto options = tir::convert_string_to_api_options(std::string(R"({"k":"v"})"));
  EXPECT_EQ(options->get("k"), "v");
  EXPECT_THROW(tir::convert_string_to_api_options(std::string("{} x")),
               nlohmann::json::parse_error);
}

TEST(OptionStore, NonTextMembersCannotBeReadAsText) {
  struct Case {
    const char* json_value;
    const char* type_name;
  };
  const Case cases[] = {{"5", "number"}, {"2.5", "number"}, {"true", "boolean"},
                        {"[]", "array"}, {"{}", "object"},  {"null", "null"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json_value);
    const std::string text = std::string(R"({"k":)") + c.json_value + "}";
    Options options(text.c_str());
    const std::string expected =
        std::string("[json.exception.type_error.302] type must be string, but is ") + c.type_name;
    EXPECT_TRUE(options.has("k"));
    // The default covers an absent member, not one of the wrong type, so d is not returned.
    auto error = error_of<nlohmann::json::type_error>([&] { options.get("k", "d"); });
    EXPECT_EQ(error.first, 302);
    EXPECT_EQ(error.second, expected);
    EXPECT_THROW(options.get("k"), nlohmann::json::type_error);
    EXPECT_THROW(options.get_bool("k", true), nlohmann::json::type_error);
    EXPECT_THROW(options["k"], nlohmann::json::type_error);
    const nlohmann::json* raw = options.get_json("k");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(*raw, nlohmann::json::parse(c.json_value));
  }
}

TEST(OptionStore, ReadersOnStoresThatAreNotObjects) {
  // The array holds the text k, yet has is false: lookups go by member name, and a store without
  // members answers as if the key were absent.
  for (const char* text : {"5", "\"text\"", R"(["k"])", "true"}) {
    SCOPED_TRACE(text);
    const auto options = tir::convert_string_to_api_options(text);
    EXPECT_FALSE(options->has("k"));
    EXPECT_EQ(options->get("k", "d"), "d");
    EXPECT_EQ(static_cast<Options&>(*options).get_json("k"), nullptr);
  }
  Options object(R"({"k":"v"})");
  EXPECT_EQ(object.get_json("absent"), nullptr);
  ASSERT_NE(object.get_json("k"), nullptr);
  EXPECT_EQ(*object.get_json("k"), "v");
}

TEST(OptionStore, EmptyMemberIsReturnedNotDefaulted) {
  Options options(R"({"k":""})");
  EXPECT_TRUE(options.has("k"));
  EXPECT_EQ(options.get("k", "fallback"), "");
  // get hands back the empty text, but get_bool treats it like an absent member and uses the
  // default.
  EXPECT_TRUE(options.get_bool("k", true));
  EXPECT_FALSE(options.get_bool("k", false));
}

TEST(OptionStore, BooleanWords) {
  struct Case {
    const char* value;
    bool expected;
  };
  // The words for true are matched exactly: True counts but TRUE does not, and blanks are not
  // trimmed. Other non-empty text, even 2, reads as false without an error.
  const Case cases[] = {{"true", true}, {"on", true},     {"yes", true},    {"1", true},
                        {"True", true}, {"false", false}, {"TRUE", false},  {"ON", false},
                        {"Yes", false}, {"0", false},     {" true", false}, {"true ", false},
                        {"2", false},   {"off", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Options options;
    options.add("k", c.value);
    // For a non-empty value the default plays no part.
    EXPECT_EQ(options.get_bool("k", true), c.expected);
    EXPECT_EQ(options.get_bool("k", false), c.expected);
  }
}

TEST(OptionStore, AddStoresTextAndReplaces) {
  Options options;
  options.add("k", "v");
  EXPECT_EQ(options.str(), R"({"k":"v"})");
  options.add("k", std::string("w"));
  EXPECT_EQ(options.str(), R"({"k":"w"})");
  // Values are never parsed.
  options.add("n", "5");
  options.add("o", "{}");
  EXPECT_EQ(options.str(), R"({"k":"w","n":"5","o":"{}"})");
  EXPECT_TRUE(options.get_json("n")->is_string());
  // Through the interface.
  std::shared_ptr<IOptions> shared = std::make_shared<Options>();
  shared->add(std::string("x"), std::string("y"));
  EXPECT_EQ(shared->str(), R"({"x":"y"})");
}

TEST(OptionStore, AddToStoreOfAnotherTypeFailsUnchanged) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A null store becomes an object on its first add, but arrays, numbers and strings keep their
  // type and refuse the member.
  const Case cases[] = {
      {R"(["a"])", "[json.exception.type_error.311] cannot use emplace() with array"},
      {"5", "[json.exception.type_error.311] cannot use emplace() with number"},
      {"\"s\"", "[json.exception.type_error.311] cannot use emplace() with string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto options = tir::convert_string_to_api_options(c.text);
    auto& store = static_cast<Options&>(*options);
    const auto error = error_of<nlohmann::json::type_error>([&] { store.add("k", "v"); });
    EXPECT_EQ(error.first, 311);
    EXPECT_EQ(error.second, c.message);
    EXPECT_EQ(store.str(), nlohmann::json::parse(c.text).dump());
  }
}

TEST(OptionStore, AddOfNullValueIsRefusedUnchanged) {
  Options options(R"({"k":"v"})");
  EXPECT_THROW(options.add("k", static_cast<const char*>(nullptr)), std::logic_error);
  // An absent key is tried as well as a present one: a failed add must neither overwrite k nor
  // leave n behind.
  EXPECT_THROW(options.add("n", static_cast<const char*>(nullptr)), std::logic_error);
  EXPECT_EQ(options.str(), R"({"k":"v"})");
}

TEST(OptionStore, ViewsIgnoreWrites) {
  std::shared_ptr<IOptions> view = std::make_shared<FixedView>();
  view->add("other", "x");
  EXPECT_FALSE(view->has("other"));
  EXPECT_EQ(view->str(), "view-text");
}

TEST(OptionStore, MembersAreInKeyOrder) {
  Options options;
  options.add("b", "1");
  options.add("a", "2");
  options.add("B", "3");
  // Keys sort by byte value, not alphabetically: B is 66 and a is 97.
  EXPECT_EQ(options.str(), R"({"B":"3","a":"2","b":"1"})");
  std::vector<std::pair<std::string, std::string>> seen;
  tir::foreach_option(options, [&](std::string k, std::string v) { seen.emplace_back(k, v); });
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"B", "3"}, {"a", "2"}, {"b", "1"}};
  EXPECT_EQ(seen, expected);
}

TEST(OptionStore, ForeachVisitsTextMembersOnly) {
  struct Case {
    const char* text;  // null: a new store
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // Numbers, nulls and objects are skipped, and the walk does not go down into them, so g is not
  // visited. Stores without a text element give no calls, even when they are not objects.
  const Case cases[] = {
      {R"({"b":"2","a":"1","c":3,"d":null,"e":{"f":"g"}})", {{"a", "1"}, {"b", "2"}}},
      {nullptr, {}},
      {"{}", {}},
      {"5", {}},
      {"false", {}},
      {"[1,2,{}]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(new store)");
    const Options options = c.text ? Options(c.text) : Options();
    std::vector<std::pair<std::string, std::string>> seen;
    tir::foreach_option(options, [&](std::string k, std::string v) { seen.emplace_back(k, v); });
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(OptionStore, ForeachOverTextOutsideAnObjectFails207) {
  const std::string expected =
      "[json.exception.invalid_iterator.207] cannot use key() for non-object iterators";
  // Element 1 is skipped like other non-text values; the error comes at x, where a key is needed
  // and an array has none. That is why the array without text in the test above passes.
  for (const char* text : {R"([1,"x"])", "\"x\""}) {
    SCOPED_TRACE(text);
    const Options options(text);
    int calls = 0;
    const auto error = error_of<nlohmann::json::invalid_iterator>(
        [&] { tir::foreach_option(options, [&](std::string, std::string) { ++calls; }); });
    EXPECT_EQ(error.first, 207);
    EXPECT_EQ(error.second, expected);
    EXPECT_EQ(calls, 0);
  }
}

TEST(OptionStore, CopiesShareAndClonesDoNot) {
  Options first;
  // The copy shares the stored value with first, even though that is still null here: the later
  // add shows in both. The clone is taken before that add and stays empty.
  Options copy = first;
  std::unique_ptr<Options> clone(first.clone());
  first.add("k", "v");
  EXPECT_EQ(copy.get("k"), "v");
  EXPECT_FALSE(clone->has("k"));
  clone->add("c", "1");
  EXPECT_FALSE(first.has("c"));
  std::unique_ptr<Options> later(first.clone());
  EXPECT_EQ(later->str(), R"({"k":"v"})");
}

TEST(OptionStore, SubscriptsDispatchThroughTheInterface) {
  PrefixedOptions options;
  // at and both subscripts end in the virtual two-argument get, with empty text as the default, as
  // the absent key on plain shows.
  EXPECT_EQ(options["a"], "over:a");
  EXPECT_EQ(options[std::string("b")], "over:b");
  EXPECT_EQ(options.at("c"), "over:c");
  Options plain(R"({"a":"1"})");
  EXPECT_EQ(plain["a"], "1");
  EXPECT_EQ(plain[std::string("absent")], "");
  EXPECT_EQ(plain.at("a"), "1");
}

TEST(OptionStore, SerialisationKeepsUtf8AndRejectsInvalid) {
  Options options;
  options.add("k", "caf\xc3\xa9 \xe2\x80\x94 \"q\"");
  EXPECT_EQ(options.str(), "{\"k\":\"caf\xc3\xa9 \xe2\x80\x94 \\\"q\\\"\"}");
  // add takes the invalid byte without complaint, and the failure shows only on writing. One such
  // value makes the whole store unwritable, though k is still valid.
  options.add("bad", "\xff");
  const auto error = error_of<nlohmann::json::type_error>([&] { options.str(); });
  EXPECT_EQ(error.first, 316);
  std::ostringstream out;
  EXPECT_THROW(out << options, nlohmann::json::type_error);
}

TEST(OptionStore, StreamOutput) {
  Options options(R"({"b":"2","a":"1"})");
  {
    std::ostringstream out;
    out << options;
    EXPECT_EQ(out.str(), R"({"a":"1","b":"2"})");
  }
  {
    std::ostringstream out;
    // The stream's width serves as the indent: 2 gives two blanks per level on separate lines, 0
    // the compact form.
    out.width(2);
    out << options;
    EXPECT_EQ(out.str(), "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}");
    EXPECT_EQ(out.width(), 0);
  }
  {
    std::ostringstream out;
    out << Options();
    EXPECT_EQ(out.str(), "null");
  }
}

TEST(OptionStore, StreamOutputOfSharedPointers) {
  struct Case {
    const char* name;
    std::shared_ptr<IOptions> options;
    int width;
    std::string expected;
  };
  // Width 1 indents a store by one blank. For a view it has no visible effect: view-text has nine
  // characters, and width 12 as padding would add three blanks. A null pointer is written as null,
  // not dereferenced.
  const Case cases[] = {
      {"store", tir::convert_string_to_api_options(R"({"a":"1"})"), 0, R"({"a":"1"})"},
      {"store, width 1", tir::convert_string_to_api_options(R"({"a":"1"})"), 1,
       "{\n \"a\": \"1\"\n}"},
      // Another view cannot be serialised as a store: it falls back to its own text.
      {"view", std::make_shared<FixedView>(), 0, "view-text"},
      {"view, width 12", std::make_shared<FixedView>(), 12, "view-text"},
      {"null pointer", nullptr, 0, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    out.width(c.width);
    out << c.options;
    EXPECT_EQ(out.str(), c.expected);
  }
}

}  // namespace

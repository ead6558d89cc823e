/*
 * Checks the JSON and text forms of the stored compiler types against exact strings, mostly in
 * both directions. The two id records go through their stream members; calls, entries and
 * attributes go through to_json and from_json. A recurring rule is that a failed read throws and
 * leaves the target as it was, so targets start with recognisable contents. Numbers are converted
 * leniently on reading, but the limits differ between the records.
 */
#include "domain/stored_types.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using tir::compiler::AttributeValue;
using tir::compiler::EntryInfo;
using tir::compiler::Id2Info;
using tir::compiler::IDCollection;
using json = nlohmann::json;
namespace node = tir::compiler::ast::node;

// Uses the record's ostream member, not operator<<, which prints a different listing for Id2Info.
template <typename Record>
std::string written(const Record& record) {
  std::ostringstream out;
  record.ostream(out);
  return out.str();
}

// Starts from a default record and lets a read error escape, which fails the calling test;
// read_error serves the cases where a failure is expected.
template <typename Record>
Record read(const std::string& text) {
  Record record;
  std::istringstream in(text);
  record.istream(in);
  return record;
}

// The error a failed read raises, "" when it read.
template <typename Record>
std::string read_error(Record& record, const std::string& text) {
  std::istringstream in(text);
  try {
    record.istream(in);
  } catch (const json::exception& error) {
    return error.what();
  }
  return "";
}

TEST(Id2InfoRecord, WritesCompactSortedText) {
  struct Case {
    Id2Info ids;
    std::string text;
  };
  // Keys come out sorted whatever the insertion order. 18446744073709551615 is the largest 64-bit
  // unsigned value and must survive exactly, which a detour through double would not allow.
  const std::vector<Case> cases = {
      {{}, "{}"},
      {{{"b", 2}, {"a", 1}}, R"({"a":1,"b":2})"},
      {{{"TK:x", 18446744073709551615ULL}}, R"({"TK:x":18446744073709551615})"},
      // Non-ASCII stays plain UTF-8; quotes, backslashes and control bytes are escaped.
      {{{"caf\xc3\xa9", 3}}, "{\"caf\xc3\xa9\":3}"},
      {{{"a\"b\\c\n\x01", 4}}, R"({"a\"b\\c\n\u0001":4})"},
      // Byte order, not collation: upper case before lower case, UTF-8 after ASCII.
      {{{"\xc3\xa9", 1}, {"a", 2}, {"B", 3}}, "{\"B\":3,\"a\":2,\"\xc3\xa9\":1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.ids), c.text);
    EXPECT_EQ(read<Id2Info>(c.text), c.ids) << c.text;
  }
}

TEST(Id2InfoRecord, ReadsNumbersOfEveryKind) {
  struct Case {
    std::string text;
    Id2Info ids;
  };
  // Fractions are cut, so 1.9 gives 1, and the integer -1 wraps to 2^64 - 1. Reading stops after
  // the first JSON value and ignores what follows, even another object.
  const std::vector<Case> cases = {
      {R"({"b":2,"a":1})", {{"a", 1}, {"b", 2}}},        {R"({"a":1.9})", {{"a", 1}}},
      {R"({"a":-1})", {{"a", 18446744073709551615ULL}}}, {R"({"a":0.0})", {{"a", 0}}},
      {R"( {"a":1} trailing bytes)", {{"a", 1}}},        {R"({"a":1}{"b":2})", {{"a", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read<Id2Info>(c.text), c.ids) << c.text;
}

TEST(Id2InfoRecord, FailedReadKeepsTheMap) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Strings, booleans and null are not taken as numbers. -2.5 is out of range although the integer
  // -1 wraps. Messages are compared in full, which ties these cases to the JSON library's wording.
  const std::vector<Case> cases = {
      {R"({"a":"1"})", "[json.exception.type_error.302] type must be number, but is string"},
      {R"({"a":true})", "[json.exception.type_error.302] type must be number, but is boolean"},
      {R"({"a":null})", "[json.exception.type_error.302] type must be number, but is null"},
      {R"({"z":1,"a":[1]})", "[json.exception.type_error.302] type must be number, but is array"},
      {"[1]", "[json.exception.type_error.302] type must be object, but is array"},
      {"7", "[json.exception.type_error.302] type must be object, but is number"},
      {R"({"a":1e30})", "[json.exception.out_of_range.406] identifier out of range: 1e+30"},
      {R"({"a":-2.5})", "[json.exception.out_of_range.406] identifier out of range: -2.5"},
  };
  for (const auto& c : cases) {
    // One known entry beforehand exposes a map that was cleared as well as one that was partly
    // filled.
    Id2Info ids{{"kept", 7}};
    EXPECT_EQ(read_error(ids, c.text), c.error) << c.text;
    EXPECT_EQ(ids, (Id2Info{{"kept", 7}})) << c.text;
  }
  // Malformed text fails in the parser. Empty input belongs here too: it is an error, not an empty
  // map.
  for (const std::string text : {"", "{", R"({"a":1,})", "nonsense"}) {
    Id2Info ids{{"kept", 7}};
    std::istringstream in(text);
    EXPECT_THROW(ids.istream(in), json::parse_error) << text;
    EXPECT_EQ(ids, (Id2Info{{"kept", 7}})) << text;
  }
}

TEST(Id2InfoRecord, ConvertsThroughTheJsonLibrary) {
  const json value = Id2Info{{"b", 2}, {"a", 1}};
  EXPECT_EQ(value.dump(), R"({"a":1,"b":2})");
  EXPECT_EQ(json::parse(R"({"a":1.9})").get<Id2Info>(), (Id2Info{{"a", 1}}));
  EXPECT_THROW(json::parse("[1]").get<Id2Info>(), json::type_error);
}

TEST(Id2InfoRecord, FieldWidthIndentsOnceAndIsReset) {
  const Id2Info ids{{"a", 1}};
  std::ostringstream out;
  // The JSON library takes the stream's field width as the indentation and sets it back to 0, so a
  // width left over from earlier output changes the layout once.
  out.width(2);
  ids.ostream(out);
  EXPECT_EQ(out.str(), "{\n  \"a\": 1\n}");
  EXPECT_EQ(out.width(), 0);
}

TEST(Id2InfoRecord, InvalidUtf8IsNotWritten) {
  // Byte ff is never valid in UTF-8; writing throws rather than dropping or replacing it.
  const Id2Info ids{{"a\xff", 1}};
  std::ostringstream out;
  EXPECT_THROW(ids.ostream(out), json::type_error);
}

TEST(Id2InfoRecord, DebugListing) {
  std::ostringstream out;
  // operator<< gives one id:name line per entry, not JSON. The order is not by id, as 10 stands
  // before 2.
  out << Id2Info{{"b", 2}, {"a", 10}};
  EXPECT_EQ(out.str(), "10:a\n2:b\n");
}

TEST(IDCollectionRecord, WritesListOrderAndDropsTheText) {
  // The ids keep their order and are not sorted. 4294967295 is the largest 32-bit unsigned value.
  IDCollection ids{3, 1, 4294967295U};
  ids.text = "not stored";
  EXPECT_EQ(written(ids), "[3,1,4294967295]");
  EXPECT_EQ(written(IDCollection{}), "[]");

  // Reading replaces the old ids instead of appending, and it empties text, for which the stored
  // form has no value.
  IDCollection back{9};
  back.text = "old";
  std::istringstream in("[3,1,4294967295]");
  back.istream(in);
  EXPECT_EQ(back, (IDCollection{3, 1, 4294967295U}));
  EXPECT_EQ(back.text, "");
}

TEST(IDCollectionRecord, Reading) {
  struct Case {
    std::string text;
    IDCollection ids;
    std::string error;
  };
  // Booleans count as 1 and 0 here, unlike in Id2Info. 4294967297 is 2^32 + 1, which leaves 1. In
  // [1,"2"] the first element is good, but the failure at the second must not let it through, so
  // the old 9 stays.
  const std::vector<Case> cases = {
      {"[true,false,2]", {1, 0, 2}, ""},
      {"[2.7]", {2}, ""},
      {"[4294967297]", {1}, ""},  // the low 32 bits, as for any unsigned narrowing
      {"{}", {9}, "[json.exception.type_error.302] type must be array, but is object"},
      {"[1,\"2\"]", {9}, "[json.exception.type_error.302] type must be number, but is string"},
      {"[null]", {9}, "[json.exception.type_error.302] type must be number, but is null"},
  };
  for (const auto& c : cases) {
    IDCollection ids{9};
    EXPECT_EQ(read_error(ids, c.text), c.error) << c.text;
    EXPECT_EQ(ids, c.ids) << c.text;
  }
}

node::AssignCaptureGroup call(std::string uri, node::PairList attributes) {
  node::AssignCaptureGroup result;
  result.uri() = std::move(uri);
  result.attributes() = std::move(attributes);
  return result;
}

// Compares the two parts that the JSON form carries; the order of the attributes counts.
bool same_call(const node::AssignCaptureGroup& a, const node::AssignCaptureGroup& b) {
  return a.uri() == b.uri() && a.attributes() == b.attributes();
}

TEST(CallArrayForm, WritesAndReadsBack) {
  struct Case {
    node::AssignCaptureGroup call;
    std::string text;
  };
  // A call is stored as an array of its uri and a list of name and value pairs. Pairs keep their
  // order, b before a, and empty strings and lists survive.
  const std::vector<Case> cases = {
      {call("Person", {}), R"(["Person",[]])"},
      {call("Person", {{"b", "2"}, {"a", "1"}}), R"(["Person",[["b","2"],["a","1"]]])"},
      {call("", {{"", ""}}), R"(["",[["",""]]])"},
  };
  for (const auto& c : cases) {
    json value;
    node::to_json(value, c.call);
    EXPECT_EQ(value.dump(), c.text);
    node::AssignCaptureGroup back;
    node::from_json(json::parse(c.text), back);
    EXPECT_TRUE(same_call(back, c.call)) << c.text;
  }
}

TEST(CallArrayForm, FailedReadKeepsTheCall) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The attribute list is required even when there are no attributes: ["u"] fails at index 1, as
  // does a pair without a value. A number is not converted where a string belongs.
  const std::vector<Case> cases = {
      {R"({"a":1})",
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with object"},
      {R"([1,[]])", "[json.exception.type_error.302] type must be string, but is number"},
      {R"(["u",{}])", "[json.exception.type_error.302] type must be array, but is object"},
      {R"(["u",[["a",1]]])", "[json.exception.type_error.302] type must be string, but is number"},
      {R"(["u",[["a"]]])", "[json.exception.out_of_range.401] array index 1 is out of range"},
      {R"(["u"])", "[json.exception.out_of_range.401] array index 1 is out of range"},
  };
  for (const auto& c : cases) {
    // Some cases fail after a good uri, so an unchanged call shows that nothing is assigned until
    // the whole value has been read.
    auto kept = call("kept", {{"k", "v"}});
    try {
      node::from_json(json::parse(c.text), kept);
      ADD_FAILURE() << c.text;
    } catch (const json::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.text;
    }
    EXPECT_TRUE(same_call(kept, call("kept", {{"k", "v"}}))) << c.text;
  }
}

TEST(EntryInfoJson, CarriesCallStemAndFlagOnly) {
  EntryInfo entry{"text", call("Animal", {{"kind", "pet"}}), "dog", true, 12};
  json value;
  tir::compiler::to_json(value, entry);
  EXPECT_EQ(value.dump(), R"([["Animal",[["kind","pet"]]],"dog",true])");

  // text and line have no place in the JSON, so they must keep these values while the other three
  // fields are replaced.
  EntryInfo back{"kept text", call("x", {}), "", false, 3};
  tir::compiler::from_json(value, back);
  EXPECT_TRUE(same_call(back.capture, entry.capture));
  EXPECT_EQ(back.stem, "dog");
  EXPECT_TRUE(back.added);
  EXPECT_EQ(back.text, "kept text");
  EXPECT_EQ(back.line, 3);
}

TEST(EntryInfoJson, FailedReadKeepsTheEntry) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Slots are read by position, and a missing one is an error, not a default. In the third case
  // call and stem are good and just the flag is wrong, since 1 is not taken for true; the old call
  // and stem must still stay.
  const std::vector<Case> cases = {
      {"{}",
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with object"},
      {R"([["u",[]],1,true])",
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"([["u",[]],"s",1])",
       "[json.exception.type_error.302] type must be boolean, but is number"},
      {R"([["u",[]],"s"])", "[json.exception.out_of_range.401] array index 2 is out of range"},
      {"[]", "[json.exception.out_of_range.401] array index 0 is out of range"},
      {R"([7,"s",true])",
       "[json.exception.type_error.305] cannot use operator[] with a numeric argument with number"},
  };
  for (const auto& c : cases) {
    EntryInfo entry{"t", call("kept", {}), "stem", false, 1};
    try {
      tir::compiler::from_json(json::parse(c.text), entry);
      ADD_FAILURE() << c.text;
    } catch (const json::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.text;
    }
    EXPECT_EQ(entry.capture.uri(), "kept") << c.text;
    EXPECT_EQ(entry.stem, "stem") << c.text;
    EXPECT_FALSE(entry.added) << c.text;
  }
}

TEST(AttributeCollectionJson, WritesTypedObjectAndReadsItBack) {
  // The pairs stay in this order, z before a, while the object's own keys are sorted, array before
  // type.
  const node::PairList pairs{{"z", "1"}, {"a", "2"}};
  json value;
  tir::compiler::to_json(value, pairs);
  EXPECT_EQ(value.dump(), R"({"array":[["z","1"],["a","2"]],"type":"AttributeCollection"})");
  tir::compiler::to_json(value, node::PairList{});
  EXPECT_EQ(value.dump(), R"({"array":[],"type":"AttributeCollection"})");

  struct Case {
    std::string text;
    node::PairList pairs;
  };
  const std::vector<Case> cases = {
      {R"({"array":[["z","1"],["a","2"]],"type":"AttributeCollection"})", pairs},
      {R"({"type":"AttributeCollection","array":[]})", {}},
      // Another kind of object is not a collection: the list stays.
      {R"({"type":"AssignCaptureGroup","function":"f"})", {{"kept", "1"}}},
  };
  for (const auto& c : cases) {
    node::PairList read_back{{"kept", "1"}};
    tir::compiler::from_json(json::parse(c.text), read_back);
    EXPECT_EQ(read_back, c.pairs) << c.text;
  }
  node::PairList kept{{"kept", "1"}};
  // With the right type, a wrong array is an error, whereas an object of another type is passed
  // over without one.
  EXPECT_THROW(
      tir::compiler::from_json(json::parse(R"({"type":"AttributeCollection","array":{}})"), kept),
      json::type_error);
  EXPECT_EQ(kept, (node::PairList{{"kept", "1"}}));
}

TEST(AttributeValueText, EveryAlternative) {
  struct Case {
    AttributeValue value;
    std::string text;
  };
  // The text form loses content: a call gives its type name and both kinds of list give the same
  // fixed text, so strings alone can be recovered from it.
  const std::vector<Case> cases = {
      {std::string("Sentence"), "Sentence"},
      {std::string(), ""},
      {call("f", {}), "tir::compiler::ast::node::AssignCaptureGroup"},
      {std::vector<node::AssignCaptureGroup>{call("f", {})}, "<T>"},
      {node::PairList{{"a", "b"}}, "<T>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tir::compiler::to_variant_string(c.value), c.text);
    EXPECT_EQ(boost::apply_visitor(tir::compiler::attribute_to_string(), c.value), c.text);
    json value;
    tir::compiler::to_json(value, c.value);
    EXPECT_EQ(value, json(c.text));
  }
  // Starts as a call, so which() at 0 shows that reading a JSON string switched the variant to its
  // string alternative.
  AttributeValue back = call("f", {});
  tir::compiler::from_json(json("Sentence"), back);
  EXPECT_EQ(back.which(), 0);
  EXPECT_EQ(boost::get<std::string>(back), "Sentence");
  EXPECT_THROW(tir::compiler::from_json(json(1), back), json::type_error);
  EXPECT_EQ(boost::get<std::string>(back), "Sentence");
}

}  // namespace

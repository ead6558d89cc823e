// Concept definitions: the record of the domain's `on` statements, how the result store merges
// the statements of one source, and how builds (full and incremental) turn the sources'
// definitions into the domain's map.
#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "compiler/builder/domain_database.h"
#include "compiler/builder/file_guards.h"
#include "compiler/builder/result_store.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "core-afst/serialization.h"
#include "domain/stored_types.h"
#include "foundation/exception.h"
#include "foundation/options.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace node = tir::compiler::ast::node;
namespace serialization = tir::afst::serialization;
using nlohmann::json;
using tir::compiler::AttributeCollectionMap;
using tir::compiler::AttributeValue;
using tir::compiler::DefinitionPairs;

// Builds a call value for the tests. Leaving out the attributes gives an empty list, and the
// record then holds no "attributes" member at all for the call, as the expected text for
// ::geo::lookup shows.
node::AssignCaptureGroup call(const std::string& uri, node::PairList attributes = {}) {
  node::AssignCaptureGroup made;
  made.uri() = uri;
  made.attributes() = std::move(attributes);
  return made;
}

std::string written(const AttributeCollectionMap& definitions) {
  std::ostringstream out;
  definitions.ostream(out);
  return out.str();
}

// Reads into a fresh map, so the result holds nothing but what the text gives. A damaged text
// raises json::exception, which passes through to the caller.
AttributeCollectionMap read(const std::string& text) {
  AttributeCollectionMap definitions;
  std::istringstream in(text);
  definitions.istream(in);
  return definitions;
}

// The order of the pairs counts, and so do repeated keys. Both ends are passed for both lists, so
// lists of different length compare unequal instead of the shorter one being read past its end.
bool same_pairs(const DefinitionPairs& left, const DefinitionPairs& right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](const auto& a, const auto& b) {
                      return a.first == b.first && tir::compiler::same_value(a.second, b.second);
                    });
}

// A readable form of a pair list for failure messages and comparisons: key=value, calls as
// uri(name=value,...), collections as @(name=value,...).
std::string shown(const DefinitionPairs& pairs) {
  std::string text;
  for (const auto& [key, value] : pairs) {
    text += key + '=';
    // The pointer form of boost::get gives null when the variant holds another type, so exactly
    // one branch of this chain runs for a value.
    if (const auto* plain = boost::get<std::string>(&value)) {
      text += *plain;
    } else if (const auto* single = boost::get<node::AssignCaptureGroup>(&value)) {
      text += single->uri() + '(';
      for (const auto& [n, v] : single->attributes()) text += n + '=' + v + ',';
      text += ')';
    } else if (const auto* list = boost::get<std::vector<node::AssignCaptureGroup>>(&value)) {
      text += '[';
      // Calls inside a list are shown by uri alone. A comparison through this text does not notice
      // a change in the attributes of a listed call; a single call shows them.
      for (const auto& c : *list) text += c.uri() + ',';
      text += ']';
    } else if (const auto* collection = boost::get<node::PairList>(&value)) {
      text += "@(";
      for (const auto& [n, v] : *collection) text += n + '=' + v + ',';
      text += ')';
    }
    // The last pair gets the separator too, so expected texts end in "; ". An empty pair list
    // gives an empty text.
    text += "; ";
  }
  return text;
}

// --- The record -------------------------------------------------------------------------------

TEST(ConceptDefinitionsRecord, WritesEveryKindOfValueInByteOrder) {
  // The names go in as Person, City, Empty and come out as City, Empty, Person. The pairs of one
  // name keep the order given here, and a key may occur twice, as trigger and attributes do under
  // City.
  AttributeCollectionMap definitions;
  definitions["Person"] = {{"scope", AttributeValue(std::string("Sentence"))},
                           {"trigger", AttributeValue(call("::python::module::function"))}};
  definitions["City"] = {
      {"attributes", AttributeValue(node::PairList{{"kind", "\"entity\""}, {"a", "1"}})},
      {"trigger", AttributeValue(std::vector<node::AssignCaptureGroup>{
                      call("Person", {{"role", "\"x\""}}), call("::geo::lookup")})},
      {"trigger", AttributeValue(std::vector<node::AssignCaptureGroup>{})},
      {"attributes", AttributeValue(node::PairList{})}};
  // A name without pairs is written as null, not as an empty array, and stays in the record.
  definitions["Empty"] = {};
  // The two empty values differ in the record: an empty list of calls is written without an
  // "array" member, while an empty collection is written with "array":[]. Members within an object
  // are in name order as well, so "array" precedes "type".
  EXPECT_EQ(written(definitions),
            R"({"City":[["attributes",{"array":[["kind","\"entity\""],["a","1"]],)"
            R"("type":"AttributeCollection"}],)"
            R"(["trigger",{"array":[{"attributes":[["role","\"x\""]],"function":"Person",)"
            R"("type":"AssignCaptureGroup"},{"function":"::geo::lookup",)"
            R"("type":"AssignCaptureGroup"}],"type":"vector<AssignCaptureGroup>"}],)"
            R"(["trigger",{"type":"vector<AssignCaptureGroup>"}],)"
            R"(["attributes",{"array":[],"type":"AttributeCollection"}]],)"
            R"("Empty":null,)"
            R"("Person":[["scope","Sentence"],["trigger",{"function":"::python::module::function",)"
            R"("type":"AssignCaptureGroup"}]]})");

  // Read back, a list of calls becomes one pair per call and an empty list nothing; written
  // again, the record is stable.
  const auto back = read(written(definitions));
  // City went out with four pairs and comes back with four, but not the same ones: the list of two
  // calls has become two trigger pairs, and the empty list is gone.
  EXPECT_EQ(shown(back.at("City")),
            "attributes=@(kind=\"entity\",a=1,); trigger=Person(role=\"x\",); "
            "trigger=::geo::lookup(); attributes=@(); ");
  EXPECT_TRUE(back.at("Empty").empty());
  // Person holds a plain text and a single call, the kinds that survive the round trip unchanged.
  EXPECT_TRUE(same_pairs(back.at("Person"), definitions.at("Person")));
  // The first record cannot be the reference here, because its list of calls was split on reading.
  // From the second writing on, reading and writing again must change nothing.
  EXPECT_EQ(written(read(written(back))), written(back));
}

TEST(ConceptDefinitionsRecord, ReadsWhatAnyJsonValueHolds) {
  // Each text must be read without an error. In the nested case, k holds "x" and an inner array
  // with "y", 1, true and null: the inner array is opened in place, giving k=x and k=y, while the
  // number, the boolean and the null add no pair.
  const struct {
    const char* text;
    std::map<std::string, std::string> expected;  // name -> shown pairs
  } cases[] = {
      {"{}", {}},
      {R"({"b":[["k","v"]],"a":null})", {{"a", ""}, {"b", "k=v; "}}},
      // An array's elements are members named by their index; a single value is one member.
      {R"([[["k","v"]],null])", {{"0", "k=v; "}, {"1", ""}}},
      {"null", {}},
      // A member given as an object takes its values in name order.
      {R"({"a":{"z":["k","2"],"y":["k","1"]}})", {{"a", "k=1; k=2; "}}},
      // Arrays and lists of calls give each element under the same key; other kinds give
      // nothing; a missing "array" counts as empty.
      {R"({"a":[["k",["x",["y",1,true,null]]]]})", {{"a", "k=x; k=y; "}}},
      {R"({"a":[["k",{"type":"vector<AssignCaptureGroup>","array":["t",{"type":"other"}]}]]})",
       {{"a", "k=t; "}}},
      {R"({"a":[["k",{"type":"vector<AssignCaptureGroup>"}],["c",{"type":"AttributeCollection"}]]})",
       {{"a", "c=@(); "}}},
      {R"({"a":[["k",{"type":"Unknown","function":1}]]})", {{"a", ""}}},
      // Extra elements of a pair and trailing text after the record are not looked at.
      {R"({"a":[["k","v","extra"]]} trailing)", {{"a", "k=v; "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto definitions = read(c.text);
    std::map<std::string, std::string> got;
    // An entry is made even for a name without pairs, so a name that should be kept with an empty
    // list is told apart from one that is missing.
    for (const auto& [name, pairs] : definitions) got[name] = shown(pairs);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ConceptDefinitionsRecord, DamagedRecordRaisesAndKeepsTheMap) {
  const struct {
    const char* text;
    // The id tells which check stopped the reading: 101 is a parse error, 302 a value of the wrong
    // type, 305 an index applied to something that is no array, 401 an array index out of range
    // and 403 a missing member. A change in the order of the checks can change the id.
    int id;  // the JSON library's error id
  } cases[] = {
      {"", 101},
      {"{\"a\":", 101},
      {R"({"a":["k"]})", 305},                                  // a pair that is no array
      {R"({"a":[[1,"v"]]})", 302},                              // key not a string
      {R"({"a":[["k"]]})", 401},                                // no value
      {R"({"a":[["k",{"array":[]}]]})", 403},                   // no type
      {R"({"a":[["k",{"type":3}]]})", 302},                     // type not a string
      {R"({"a":[["k",{"type":"AssignCaptureGroup"}]]})", 403},  // no function
      {R"({"a":[["k",{"type":"AssignCaptureGroup","function":2}]]})", 302},
      {R"({"a":[["k",{"type":"AssignCaptureGroup","function":"f","attributes":{}}]]})", 302},
      {R"({"a":[["k",{"type":"AssignCaptureGroup","function":"f","attributes":[["n"]]}]]})", 401},
      {R"({"a":[["k",{"type":"AttributeCollection","array":[["n",1]]}]]})", 302},
      {R"({"a":[["k",{"type":"vector<AssignCaptureGroup>","array":"t"}]]})", 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AttributeCollectionMap kept;
    // The map holds an entry before the read, so a failure that clears or half fills it shows.
    // After an exception the map must be as it was.
    kept["Kept"] = {{"scope", AttributeValue(std::string("s"))}};
    std::istringstream in(c.text);
    try {
      kept.istream(in);
      // Reached when the damaged text was accepted. The try block is written out because the
      // error's id is needed, not just its type.
      ADD_FAILURE() << "no error";
    } catch (const json::exception& error) {
      EXPECT_EQ(error.id, c.id) << error.what();
    }
    // Stops here if the size is wrong, since the lookup below throws when the entry is gone.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(shown(kept.at("Kept")), "scope=s; ");
  }
}

TEST(ConceptDefinitionsRecord, DeeplyNestedValueIsReadWithoutRecursion) {
  // Nesting as deep as the text allows; each level is an array, the innermost a text.
  const std::size_t depth = 200000;
  // The result has the form {"a":[["k",[[..."v"...]]]]}. Since arrays are opened in place, all the
  // levels together give the single pair k=v.
  const std::string text =
      R"({"a":[["k",)" + std::string(depth, '[') + "\"v\"" + std::string(depth, ']') + "]]}";
  EXPECT_EQ(shown(read(text).at("a")), "k=v; ");
}

TEST(ConceptDefinitionsRecord, ValueEquality) {
  // One value of each kind the variant can hold. The checks below compare each with an equal copy,
  // and vary the uri, an attribute or the number of calls.
  const AttributeValue text = std::string("a");
  const AttributeValue one = call("f", {{"n", "1"}});
  const AttributeValue list = std::vector<node::AssignCaptureGroup>{call("f", {{"n", "1"}})};
  const AttributeValue collection = node::PairList{{"n", "1"}};
  EXPECT_TRUE(tir::compiler::same_value(text, AttributeValue(std::string("a"))));
  EXPECT_FALSE(tir::compiler::same_value(text, AttributeValue(std::string("b"))));
  EXPECT_TRUE(tir::compiler::same_value(one, AttributeValue(call("f", {{"n", "1"}}))));
  EXPECT_FALSE(tir::compiler::same_value(one, AttributeValue(call("f", {{"n", "2"}}))));
  EXPECT_FALSE(tir::compiler::same_value(one, AttributeValue(call("g", {{"n", "1"}}))));
  // A single call and a list holding just that call are different values, although a list read
  // back from a record turns into single calls.
  EXPECT_FALSE(tir::compiler::same_value(one, list));
  EXPECT_FALSE(tir::compiler::same_value(collection, one));
  EXPECT_TRUE(tir::compiler::same_value(
      list, AttributeValue(std::vector<node::AssignCaptureGroup>{call("f", {{"n", "1"}})})));
  // The same call twice is not equal to the call once: the length of the list counts, not just
  // which calls are in it.
  EXPECT_FALSE(
      tir::compiler::same_value(list, AttributeValue(std::vector<node::AssignCaptureGroup>{
                                          call("f", {{"n", "1"}}), call("f", {{"n", "1"}})})));
  EXPECT_TRUE(tir::compiler::same_value(collection, AttributeValue(node::PairList{{"n", "1"}})));
}

// --- One store over parsed sources ------------------------------------------------------------

class StoreDefinitions : public ::testing::Test {
 protected:
  // The context keeps a plain pointer to the blackboard. This body runs before the members are
  // destroyed, so the pointer is cleared while bb_ is still alive and does not dangle into the
  // next test.
  ~StoreDefinitions() override { tir::compiler::get_ctx().set_blackboard(nullptr); }

  // One store over the sources (path, text), finalized.
  void build(const std::vector<std::pair<std::string, std::string>>& sources) {
    // All sources are parsed before the old store is replaced, and the trees live until finalize
    // has returned.
    std::vector<node::Root> roots;
    for (const auto& [path, text] : sources) {
      auto parsed = tir::compiler::unit_test::parse_data(text, path);
      ASSERT_TRUE(parsed.ok) << text;
      roots.push_back(std::move(parsed.root));
    }
    // The new database below uses the same path, and a domain file that is open for one build
    // refuses a second. The old one therefore has to be closed first.
    if (bb_) bb_->database->close();
    bb_ = std::make_unique<tir::compiler::Blackboard>(tir::convert_string_to_api_options("{}"));
    tir::compiler::get_ctx().set_blackboard(bb_.get());
    // The last argument asks for a full build, so rows left by an earlier call of this function
    // are not found again.
    bb_->database = std::make_shared<tir::compiler::DomainDatabase>(
        *bb_, (dir_.path() / "d.dom").string(), -1, true);
    // The cast is unchecked: it relies on the builder for this blackboard being a ResultStore.
    store_ = std::static_pointer_cast<tir::compiler::ResultStore>(
        tir::compiler::get_visitor_builder(*bb_));
    // The file name is set before the source is collected, and open and close get the same path.
    // The position in this list matters: it sets the order of merging and shows up as the number
    // in the companion keys, such as "0_a.vex".
    for (std::size_t k = 0; k < sources.size(); ++k) {
      bb_->set_source_filename(sources[k].first);
      store_->open(sources[k].first);
      store_->collect(roots[k]);
      store_->close(sources[k].first);
    }
    // Called once, after the last source is closed. The tests look at the merged definitions, the
    // reports and the rows after this step.
    store_->finalize();
  }

  // Every report as "<file>:<line>: <message>".
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const auto& [file, infos] : bb_->sinks().sinks) {
      for (const auto& info : infos) {
        // The line is printed as it is stored, so a report that belongs to no line of the source
        // reads "c.vex:-1: ...".
        out.push_back(file + ":" + std::to_string(info.line) + ": " + info.message);
      }
    }
    return out;
  }

  // Shows the definitions as they stand in memory after finalize. Lists of calls are still lists
  // here, unlike in a record that was written and read back.
  std::map<std::string, std::string> merged() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, pairs] : store_->concept_definitions) out[name] = shown(pairs);
    return out;
  }

  // Members are destroyed in reverse order, so the folder outlives the store and the blackboard
  // that holds the database within it.
  tir::testing::TempDir dir_;
  std::unique_ptr<tir::compiler::Blackboard> bb_;
  std::shared_ptr<tir::compiler::ResultStore> store_;
};

// Reports are compared as whole strings, so this must match the message character for character,
// including the space at its end.
const char* const invalid_name =
    "Invalid annotation name, spaces are not allowed in the uri name or should be bigger then 1 in "
    "the on statement. Did you forgot a ',' ? ";

TEST_F(StoreDefinitions, NamesOfOneStatement) {
  // An invalid name is reported but still recorded. The recorded names are listed in map order:
  // "Person, Company" gives Company before Person, and the blank part of "Person, ,City" becomes
  // the empty name, which sorts first.
  const struct {
    const char* names;
    std::vector<std::string> recorded;
    bool invalid;
  } cases[] = {
      {"Person, Company", {"Company", "Person"}, false},
      {"Person Company", {"Person Company"}, true},  // a missing comma
      {"P", {"P"}, true},
      {"Person,,City", {"City", "Person"}, false},  // an empty part is dropped
      {"Person, ,City", {"", "City", "Person"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    build({{"a.vex", std::string("\n\non ") + c.names + " :{ scope = \"sentence\" };\n"}});
    std::vector<std::string> names;
    for (const auto& [name, pairs] : store_->concept_definitions) {
      names.push_back(name);
      // Each name of the statement gets its own copy of the single scope pair.
      EXPECT_EQ(pairs.size(), 1u) << name;
    }
    EXPECT_EQ(names, c.recorded);
    if (c.invalid) {
      // Exactly one report is expected for the statement, even where other names in it are valid.
      EXPECT_EQ(reports(), std::vector<std::string>{std::string("a.vex:3: ") + invalid_name});
    } else {
      EXPECT_TRUE(reports().empty());
    }
  }
}

TEST_F(StoreDefinitions, StatementsOfOneSourceMerge) {
  // The second statement repeats pairs that Person already has, so they are not added again. The
  // third adds a new trigger and the attributes behind the existing pairs. The source writes
  // "triggers", the record's key is "trigger".
  build({{"a.vex",
          "on Person :{ scope = \"sentence\", triggers = Greeting };\n"
          "on Person :{ scope = \"sentence\", triggers = Greeting };\n"  // changes nothing
          "on Person :{ triggers = Meeting, attributes = @(kind=\"entity\") };\n"
          "on City :{ triggers = [ Person@(role=\"x\"), Meeting ] };\n"}});
  EXPECT_TRUE(reports().empty());
  // City was given its calls as one list and keeps them as one value, while Person's triggers came
  // from separate statements and are separate pairs.
  EXPECT_EQ(merged(), (std::map<std::string, std::string>{
                          {"City", "trigger=[Person,Meeting,]; "},
                          {"Person",
                           "scope=sentence; trigger=Greeting(); trigger=Meeting(); "
                           "attributes=@(kind=\"entity\",); "}}));
}

TEST_F(StoreDefinitions, SecondScopeInOneSourceIsAnErrorAtItsLine) {
  // The clash is reported, the first scope stays, and the statement's other pairs and names
  // still count.
  build({{"a.vex",
          "on Person :{ scope = \"sentence\" };\n"
          "on Person, City :{ scope = \"paragraph\", triggers = Meeting };\n"}});
  EXPECT_EQ(reports(),
            std::vector<std::string>{"a.vex:2: The  'on Person {scope= ...} statement has multiple "
                                     "different scope definitions."});
  // Person had a scope when the second statement came, so it keeps "sentence" and takes just the
  // trigger. City had none and takes both pairs.
  EXPECT_EQ(merged(), (std::map<std::string, std::string>{
                          {"City", "scope=paragraph; trigger=Meeting(); "},
                          {"Person", "scope=sentence; trigger=Meeting(); "}}));
}

TEST_F(StoreDefinitions, SourcesMergeInFileOrderAndClashingScopesAreReported) {
  // Person has the same scope in a.vex and b.vex, which is no clash, and gets the triggers in the
  // order of the files. City differs between b.vex and c.vex: the earlier file's "document" stays.
  build({{"a.vex", "on Person :{ scope = \"sentence\", triggers = Greeting };\n"},
         {"b.vex",
          "on Person :{ scope = \"sentence\", triggers = Meeting };\n"
          "on City :{ scope = \"document\" };\n"},
         {"c.vex", "on City :{ scope = \"paragraph\" };\n"}});
  EXPECT_EQ(merged(), (std::map<std::string, std::string>{
                          {"City", "scope=document; "},
                          {"Person", "scope=sentence; trigger=Greeting(); trigger=Meeting(); "}}));
  // The clash is reported under the later of the two files, with line -1, and the message names
  // both files with their scopes.
  EXPECT_EQ(reports(), std::vector<std::string>{
                           "c.vex:-1: The 'on City' statements of two sources give different "
                           "scopes: \"document\" in b.vex and \"paragraph\" in c.vex."});
  // Each source keeps its own record in the companion file.
  const auto by_file = serialization::get_object_exact<tir::compiler::ConceptDefinitionsByFile>(
      bb_->database->inc_db.get(), tir::compiler::rows::concept_definitions_by_file);
  std::vector<std::string> keys;
  for (const auto& record : by_file) keys.push_back(record.first);
  // A key is the source's position in the build, an underscore and its path. c.vex has its record
  // too, although its scope lost the clash.
  EXPECT_EQ(keys, (std::vector<std::string>{"0_a.vex", "1_b.vex", "2_c.vex"}));
}

TEST_F(StoreDefinitions, DefinitionValuesBecomeCaptureNames) {
  // Of the values here, "sentence" and Meeting become names, while vex::filter and the kind
  // attribute do not. Person, the concept being defined, is not in the expected list either.
  build({{"a.vex",
          "on Person :{ scope = \"sentence\", triggers = [ Meeting, vex::filter@(concept=\"x\") ], "
          "attributes = @(kind=\"entity\") };\n"}});
  const auto captures = serialization::get_object_exact<tir::compiler::Id2Info>(
      bb_->database->domain_db.get(), tir::compiler::rows::capture_map);
  std::vector<std::string> names;
  for (const auto& [name, id] : captures) names.push_back(name);
  // The scope text counts as a name; "vex::" calls and attribute collections give none.
  EXPECT_EQ(names, (std::vector<std::string>{"Meeting", "sentence"}));
}

// --- Whole builds -----------------------------------------------------------------------------

class BuiltDefinitions : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) {
    const fs::path path = dir_.path() / name;
    const bool existed = fs::exists(dom());
    std::ofstream(path) << text;
    // A changed source must be newer than the domain file, in whole seconds.
    if (existed) fs::last_write_time(path, fs::last_write_time(dom()) + std::chrono::seconds(5));
  }

  // Returns the parsed answer of the build, whose "return" member tells success. Compile errors
  // come back in that answer; other failures can leave as an exception, so callers have to expect
  // both.
  json build(bool force = false, bool retry = false) {
    std::string files;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      // The domain file is written to the same folder as the sources, so the extension decides
      // what counts as input.
      if (entry.path().extension() != ".vex") continue;
      // Joins the paths with commas, with none before the first. A directory iterator has no fixed
      // order, so these tests must not depend on which source comes first.
      files += (files.empty() ? "" : ",") + entry.path().string();
    }
    json options{{"input_files", files}, {"output_file", dom().string()}};
    // Both switches are passed as the text "true", not as a JSON boolean.
    if (force) options["force"] = "true";
    if (retry) options["retry"] = "true";
    return json::parse(tir::compiler::build_domain(options.dump()));
  }

  fs::path dom() const { return dir_.path() / "domain.dom"; }

  // Gives the stored bytes as they are, so two calls can show that a domain file's record did not
  // change at all.
  std::string record_text() const {
    auto db = serialization::open_shared_db_read(dom().string());
    const auto row = serialization::get_binary_data_exact(db.get(), "uniq_concept_definitions");
    return std::string(row.second.begin(), row.second.end());
  }

  tir::testing::TempDir dir_;
};

TEST_F(BuiltDefinitions, SampleStatementsBecomeTheRecord) {
  // One statement with two names gives City and Person the same pairs. Attribute values keep their
  // quotes in the record, while the scope is stored without them.
  write("a.vex",
        "on Person, City :{ scope = \"sentence\", attributes = @(kind=\"entity\") };\n"
        "on Meeting :{ triggers = [ ::geo::places::lookup, Person@(role=\"attendee\") ] };\n"
        "rule:{ <\"a\"> } = Person;\n");
  const json result = build(true);
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  EXPECT_EQ(record_text(),
            R"({"City":[["scope","sentence"],["attributes",{"array":[["kind","\"entity\""]],)"
            R"("type":"AttributeCollection"}]],)"
            R"("Meeting":[["trigger",{"array":[{"function":"::geo::places::lookup",)"
            R"("type":"AssignCaptureGroup"},{"attributes":[["role","\"attendee\""]],)"
            R"("function":"Person","type":"AssignCaptureGroup"}],)"
            R"("type":"vector<AssignCaptureGroup>"}]],)"
            R"("Person":[["scope","sentence"],["attributes",{"array":[["kind","\"entity\""]],)"
            R"("type":"AttributeCollection"}]]})");
}

TEST_F(BuiltDefinitions, IncrementalBuildReplacesTheDefinitionsOfAChangedSource) {
  write("a.vex",
        "on Person :{ scope = \"sentence\", triggers = [ Greeting, Meeting ] };\n"
        "rule:{ <\"a\"> } = Person;\n");
  write("b.vex",
        "on City :{ scope = \"sentence\", triggers = Person };\nrule:{ <\"b\"> } = City;\n");
  // A forced build first, so that a domain file and its companion exist for the later builds to
  // start from.
  ASSERT_TRUE(build(true)["return"].get<bool>());

  // A trigger removed and the scope changed: the changed source alone is built again, yet its
  // earlier pairs are gone and the unchanged source's stay.
  write("a.vex",
        "on Person :{ scope = \"paragraph\", triggers = Greeting };\nrule:{ <\"a\"> } = Person;\n");
  const json result = build();
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  const auto definitions = read(record_text());
  // Both names must be there before the lookups below, which throw on a missing name.
  ASSERT_EQ(definitions.size(), 2u);
  // The Meeting trigger is gone. If the new pairs had been merged into the old ones, Meeting would
  // still be there and the two scopes would clash.
  EXPECT_EQ(shown(definitions.at("Person")), "scope=paragraph; trigger=Greeting(); ");
  EXPECT_EQ(shown(definitions.at("City")), "scope=sentence; trigger=Person(); ");

  // All `on` statements removed from the source: its definitions go.
  write("a.vex", "rule:{ <\"a\"> } = Person;\n");
  ASSERT_TRUE(build()["return"].get<bool>());
  // The rule in a.vex still assigns Person, but a concept gets an entry in this record from `on`
  // statements, not from rules.
  EXPECT_EQ(read(record_text()).count("Person"), 0u);
  EXPECT_EQ(read(record_text()).count("City"), 1u);
}

TEST_F(BuiltDefinitions, ScopeClashBetweenSourcesIsADiagnosticOfTheBuild) {
  write("a.vex", "on Person :{ scope = \"sentence\" };\nrule:{ <\"a\"> } = Person;\n");
  write("b.vex", "on Person :{ scope = \"sentence\" };\nrule:{ <\"b\"> } = City;\n");
  ASSERT_TRUE(build(true)["return"].get<bool>());

  // The changed source now disagrees with the unchanged one: a compiler error, no exception,
  // and the earlier domain file stays as it was.
  const std::string before = record_text();
  write("b.vex", "on Person :{ scope = \"paragraph\" };\nrule:{ <\"b\"> } = City;\n");
  json result;
  // A scope clash is the user's error and has to arrive in the answer. The assignment sits inside
  // the macro so that the answer can be examined afterwards.
  ASSERT_NO_THROW(result = build());
  EXPECT_FALSE(result["return"].get<bool>()) << result.dump();
  EXPECT_NE(result.dump().find("give different scopes"), std::string::npos) << result.dump();
  EXPECT_EQ(record_text(), before);

  // Once both agree again the build goes through.
  write("a.vex", "on Person :{ scope = \"paragraph\" };\nrule:{ <\"a\"> } = Person;\n");
  result = build();
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  EXPECT_EQ(shown(read(record_text()).at("Person")), "scope=paragraph; ");
}

TEST_F(BuiltDefinitions, DamagedCompanionRecordFailsTheIncrementalBuildCleanly) {
  write("a.vex", "on Person :{ scope = \"sentence\" };\nrule:{ <\"a\"> } = Person;\n");
  write("b.vex", "on City :{ scope = \"sentence\" };\nrule:{ <\"b\"> } = City;\n");
  ASSERT_TRUE(build(true)["return"].get<bool>());
  {
    // The block closes this connection before the next build opens the companion file.
    auto inc = serialization::open_shared_db(tir::compiler::companion_path(dom()).string());
    // The text is valid JSON, but the pair has a key and no value, so it fails when the
    // definitions are read, not when the text is parsed.
    const std::string damaged = R"({"0_a.vex":{"Person":[["scope"]]}})";
    serialization::store_binary_data(inc.get(), "uniq_concept_definitions_by_file", "",
                                     damaged.data(), damaged.size());
  }
  // Gives the next build a changed source, so that it has to merge new definitions with the stored
  // ones.
  write("a.vex", "on Person :{ scope = \"paragraph\" };\nrule:{ <\"a\"> } = Person;\n");

  // Without a retry the incremental build fails with an error that names the row ...
  try {
    build();
    // A build that returns at all, whatever its answer says, is a failure here: the damaged row
    // has to raise.
    ADD_FAILURE() << "no error";
  } catch (const tir::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("[uniq_concept_definitions_by_file]"),
              std::string::npos)
        << error.what();
  }
  // ... and with one it falls back to a full build, which makes every record anew.
  const json result = build(false, true);
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  const auto definitions = read(record_text());
  EXPECT_EQ(shown(definitions.at("Person")), "scope=paragraph; ");
  // City is the telling check. b.vex did not change since the first build and the damaged row has
  // no entry for it, so its definition is back because that source was built again.
  EXPECT_EQ(shown(definitions.at("City")), "scope=sentence; ");
}

}  // namespace

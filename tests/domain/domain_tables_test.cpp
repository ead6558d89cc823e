// The tables read from a domain file: on domains the builder compiled from .vex sources, and on
// hand-written rows for what a damaged or foreign file may hold.
#include "domain/domain_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core-afst/serialization.h"
#include "domain/definition_chains.h"
#include "foundation/exception.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace serialization = tir::afst::serialization;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs come out sorted by name, and values of a repeated name keep the order they were added
// in, so the expected lists below are written in that order and not in the order of the source.
Pairs pairs_of(const tir::Attributes& attributes) { return tir::convert_attributes(attributes); }

std::vector<std::string> function_names(const tir::ConceptDefinition& definition) {
  std::vector<std::string> names;
  for (const auto& function : definition.functions) names.push_back(function.name);
  return names;
}

// --- Domains compiled by the builder ----------------------------------------------------------

class CompiledTables : public ::testing::Test {
 protected:
  // Builds the sources inside dir_ and opens the result. The test body holds the connection as a
  // local, so it is released before the fixture destroys dir_.
  std::shared_ptr<sqlite3> compile(
      const std::vector<std::pair<std::string, std::string>>& sources) {
    return tir::testing::open_domain(tir::testing::compile_domain(dir_.path(), sources));
  }

  tir::testing::TempDir dir_;
};

TEST_F(CompiledTables, VersionIdsAndDefinitionsOfABuiltDomain) {
  const auto db = compile(
      {{"a.vex",
        "on Person, City :{ scope = \"sentence\", attributes = @(kind=\"entity\") };\n"
        "on Meeting :{ triggers = [ Greeting, Person@(role=\"attendee\") ], "
        "attributes = @(level=\"1\") };\n"
        "on Greeting :{ scope = \"last\", triggers = vex::push_att@(from=\"a\", to=\"b\") };\n"
        "rule:{ <\"dr\"> } = Person;\n"
        "rule:{ Person <\"met\"> Person } = Meeting;\n"
        "rule:{ <\"hello\"> } = Greeting;\n"
        "rule:{ <\"in\"> { <\"x\"> } } = City;\n"}});
  EXPECT_EQ(tir::core::load_sdk_version(db), "3.1.2");

  const auto concepts = tir::core::load_concept_groups_pairs(db, true);
  // The builder picks the ids, so the test takes no id for granted: it goes from a name to its id
  // and back through the forward map.
  const auto named = tir::core::reverse_map(concepts);
  for (const char* name : {"Person", "Meeting", "Greeting", "City"}) {
    ASSERT_EQ(named.count(name), 1u) << name;
    EXPECT_EQ(concepts.at(named.at(name)), name);
  }
  // The unnamed capture of the last rule has a generated '$' name, left out without "all".
  const auto with_generated = tir::core::load_capture_groups_pairs(db, true);
  const auto without = tir::core::load_capture_groups_pairs(db, false);
  EXPECT_EQ(with_generated.size(), without.size() + 1);
  for (const auto& [id, name] : without) EXPECT_NE(name.front(), '$');
  const auto annotations = tir::core::get_dom_db_annotations(db);
  EXPECT_EQ(annotations.size(), without.size());

  // Not const, because dispatch_concept_definitions below takes the scopes out of these
  // definitions.
  auto definitions = tir::core::load_concept_definitions(db);
  ASSERT_EQ(definitions.size(), 4u);
  EXPECT_EQ(pairs_of(definitions.at("Person").attributes),
            (Pairs{{"kind", "entity"}, {"scope", "sentence"}}));
  EXPECT_EQ(pairs_of(definitions.at("Meeting").attributes), (Pairs{{"level", "1"}}));
  EXPECT_EQ(function_names(definitions.at("Meeting")),
            (std::vector<std::string>{"Greeting", "Person"}));
  EXPECT_EQ(pairs_of(definitions.at("Meeting").functions[1].attributes),
            (Pairs{{"role", "attendee"}}));
  EXPECT_EQ(function_names(definitions.at("Greeting")),
            (std::vector<std::string>{"vex::push_att"}));
  EXPECT_EQ(pairs_of(definitions.at("Greeting").functions[0].attributes),
            (Pairs{{"from", "a"}, {"to", "b"}}));

  // Groups the concepts by the value of their scope. Four definitions give two groups: Person and
  // City share "sentence", Greeting has "last", and Meeting, which has no scope, is in neither.
  const auto actions = tir::core::dispatch_concept_definitions(definitions);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions.at("sentence").names, (std::set<std::string>{"City", "Person"}));
  EXPECT_EQ(actions.at("last").names, (std::set<std::string>{"Greeting"}));
  EXPECT_EQ(pairs_of(definitions.at("Person").attributes), (Pairs{{"kind", "entity"}}));
}

TEST_F(CompiledTables, DomainWithoutDefinitions) {
  const auto db = compile({{"a.vex", "rule:{ <\"a\"> <\"b\"> } = Pair;\n"}});
  EXPECT_TRUE(tir::core::load_concept_definitions(db).empty());
  EXPECT_EQ(tir::core::get_dom_db_annotations(db), (std::vector<std::string>{"Pair"}));
  // A null connection gives an empty list instead of an exception.
  EXPECT_TRUE(tir::core::get_dom_db_annotations(nullptr).empty());
}

// --- Hand-written rows ------------------------------------------------------------------------

class RowTables : public ::testing::Test {
 protected:
  // dir_ is declared before db_, so it is ready when the file is opened here, and the connection
  // is released before the directory object on the way out. Swapping the two members would break
  // both.
  RowTables() : db_(serialization::open_file(dir_.path() / "d.dom")) {
    serialization::create_cbf_table(db_.get());
  }

  // Stores text as the whole content of a row, without a terminating zero. Tests call it again
  // with the same name and expect the loaders to see the new text.
  void row(const std::string& name, const std::string& text) {
    serialization::store_binary_data(db_.get(), name, "", text.data(), text.size());
  }

  tir::testing::TempDir dir_;
  std::shared_ptr<sqlite3> db_;
};

TEST_F(RowTables, MissingRowsAreEmptyTables) {
  EXPECT_EQ(tir::core::load_sdk_version(db_), "");
  EXPECT_TRUE(tir::core::load_concept_groups_pairs(db_, true).empty());
  EXPECT_TRUE(tir::core::load_capture_groups_pairs(db_, true).empty());
  EXPECT_TRUE(tir::core::get_dom_db_annotations(db_).empty());
  EXPECT_TRUE(tir::core::load_concept_definitions(db_).empty());
}

// Leading blanks and line ends are skipped and the text is cut at the next one, so "3.1.2 beta 2"
// gives "3.1.2". A row of nothing but blanks reads like no row at all: an empty version.
TEST_F(RowTables, VersionIsTheFirstWord) {
  const std::pair<const char*, const char*> cases[] = {
      {"3.1.2", "3.1.2"}, {"3.1.2 beta 2", "3.1.2"}, {"  \n3.1.2\t", "3.1.2"}, {"", ""}, {" ", ""}};
  for (const auto& [text, version] : cases) {
    SCOPED_TRACE(text);
    row("sdk_version", text);
    EXPECT_EQ(tir::core::load_sdk_version(db_), version);
  }
}

TEST_F(RowTables, IdMaps) {
  // Ids wider than 32 bits keep their low 32 bits; names that meet on one id: the first name in
  // byte order keeps it. A '$' name takes part only with "all".
  row("uniq_concept_map", R"({"b":4294967297,"a":1,"$gen":2,"c":7.9,"d":-1})");
  // 4294967297 is 2^32 + 1, so "b" lands on id 1 beside "a" and loses it, although it comes first
  // in the row. 7.9 is cut to 7, and -1 wraps round to 4294967295.
  EXPECT_EQ(
      tir::core::load_concept_groups_pairs(db_, true),
      (std::map<std::uint32_t, std::string>{{1, "a"}, {2, "$gen"}, {7, "c"}, {4294967295u, "d"}}));
  EXPECT_EQ(tir::core::load_concept_groups_pairs(db_, false),
            (std::map<std::uint32_t, std::string>{{1, "a"}, {7, "c"}, {4294967295u, "d"}}));

  // The capture map is a row of its own, and the annotations leave '$' names out in id order.
  row("uniq_capture_map", R"({"z":1,"$x":2,"y":3})");
  EXPECT_EQ(tir::core::get_dom_db_annotations(db_), (std::vector<std::string>{"z", "y"}));

  // Reversed, a name under several ids keeps the smallest.
  EXPECT_EQ(tir::core::reverse_map({{5, "a"}, {2, "a"}, {9, "b"}}),
            (std::map<std::string, std::uint32_t>{{"a", 2}, {"b", 9}}));
}

TEST_F(RowTables, DamagedRowsNameTheRow) {
  // The texts break their rows in several ways: no JSON at all, a wrong value type, a cut-off
  // object, or a malformed definition entry. 1e300 is a valid JSON number but is refused as too
  // large for an id, unlike 4294967297 above, which keeps its low bits.
  const struct {
    const char* row;
    const char* text;
  } cases[] = {
      {"uniq_concept_map", "not json"},
      {"uniq_concept_map", R"({"a":"1"})"},
      {"uniq_concept_map", R"({"a":1e300})"},
      {"uniq_concept_map", "[1,2]"},
      {"uniq_capture_map", R"({"a":null})"},
      {"uniq_capture_map", "{\"a\":"},
      {"uniq_concept_definitions", "{"},
      {"uniq_concept_definitions", R"({"a":["scope"]})"},
      {"uniq_concept_definitions", R"({"a":[["scope"]]})"},
      {"uniq_concept_definitions", R"({"a":[[1,"x"]]})"},
      {"uniq_concept_definitions", R"({"a":[["k",{"type":"AssignCaptureGroup"}]]})"},
      {"uniq_concept_definitions", R"({"a":[["k",{"function":"f"}]]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + c.text);
    row(c.row, c.text);
    try {
      if (std::string(c.row) == "uniq_concept_definitions") {
        tir::core::load_concept_definitions(db_);
      } else if (std::string(c.row) == "uniq_capture_map") {
        // The annotation list absorbs only a file that is no container, not a damaged row.
        tir::core::get_dom_db_annotations(db_);
      } else {
        tir::core::load_concept_groups_pairs(db_, true);
      }
      // Reached only when the loader returned. It records the failure without leaving the test, so
      // the later cases still run.
      ADD_FAILURE() << "no error";
    } catch (const tir::Exception& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("[") + c.row + "]"), std::string::npos)
          << error.what();
    }
    // Takes the damaged row out again, so that a case is judged by its own row alone.
    serialization::delete_binary_data_exact(db_.get(), c.row);
  }
}

TEST_F(RowTables, DefinitionEntries) {
  // A concept maps to a list of [key, value] pairs, and the value decides what becomes of each. A
  // string is one attribute, an AttributeCollection adds its inner pairs, an AssignCaptureGroup is
  // one function and a vector of them adds its elements. An unknown type or a plain number is
  // passed over, and null gives a definition with nothing in it.
  row("uniq_concept_definitions",
      R"({"Person":[)"
      R"(["scope","sentence"],["scope","paragraph"],["note","\"kept quoted\""],)"
      R"(["attributes",{"type":"AttributeCollection","array":[["kind","\"entity\""],["q","\""],["e",""]]}],)"
      R"(["trigger",{"type":"AssignCaptureGroup","function":"::geo::lookup","attributes":[["n","\"v\""]]}],)"
      R"(["trigger",{"type":"vector<AssignCaptureGroup>","array":[{"type":"AssignCaptureGroup","function":"Meeting"}]}],)"
      R"(["ignored",{"type":"Something"}],["ignored",12]],)"
      R"("Empty":null})");
  auto definitions = tir::core::load_concept_definitions(db_);
  ASSERT_EQ(definitions.size(), 2u);
  const auto& person = definitions.at("Person");
  // Text values keep their bytes; collection values lose their quotes, a lone quote stays.
  EXPECT_EQ(pairs_of(person.attributes), (Pairs{{"e", ""},
                                                {"kind", "entity"},
                                                {"note", "\"kept quoted\""},
                                                {"q", "\""},
                                                {"scope", "sentence"},
                                                {"scope", "paragraph"}}));
  EXPECT_EQ(function_names(person), (std::vector<std::string>{"::geo::lookup", "Meeting"}));
  EXPECT_EQ(pairs_of(person.functions[0].attributes), (Pairs{{"n", "v"}}));
  EXPECT_TRUE(definitions.at("Empty").attributes.empty());

  // Two scopes file the concept under both and leave none in the definition.
  const auto actions = tir::core::dispatch_concept_definitions(definitions);
  EXPECT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions.at("sentence").names, std::set<std::string>{"Person"});
  EXPECT_EQ(actions.at("paragraph").names, std::set<std::string>{"Person"});
  EXPECT_FALSE(definitions.at("Person").attributes.has_attribute("scope"));
  EXPECT_EQ(definitions.at("Person").attributes.size(), 4u);
}

// Definitions run nested inside the insertion of their concept: a row whose definitions nest
// deeper than a build allows is refused with the deepest chain, however long it is.
TEST_F(RowTables, DefinitionsNestedTooDeeplyAreRefused) {
  const std::size_t bound = tir::compiler::max_definition_depth;
  // "C0" triggers "C1", ... up to "C<count - 1>".
  const auto chain = [](std::size_t count) {
    std::string record = "{";
    // Stops one short of count: the last concept is triggered but has no record of its own. For
    // count 3 the row defines C0 and C1, and C2 appears only as the function of C1.
    for (std::size_t at = 0; at + 1 < count; ++at) {
      record += (at == 0 ? "\"C" : ",\"C") + std::to_string(at) +
                R"(":[["triggers",{"type":"AssignCaptureGroup","function":"C)" +
                std::to_string(at + 1) + "\"}]]";
    }
    return record + "}";
  };
  row("uniq_concept_definitions", chain(bound));
  // A chain of exactly the allowed depth loads. Its size is bound - 1 because the last concept is
  // named but not defined, while the depth counts it.
  EXPECT_EQ(tir::core::load_concept_definitions(db_).size(), bound - 1);

  for (const std::size_t count : {bound + 1, std::size_t{20000}}) {
    SCOPED_TRACE(count);
    row("uniq_concept_definitions", chain(count));
    try {
      tir::core::load_concept_definitions(db_);
      ADD_FAILURE() << "no error";
    } catch (const tir::Exception& error) {
      // The whole message is compared. It reports the real depth but prints only the first four
      // names and the last one, so even the chain of 20000 gives a short line.
      EXPECT_EQ(std::string(error.what()),
                "The row [uniq_concept_definitions] of the domain file is refused: its concept "
                "definitions nest " +
                    std::to_string(count) + " deep, more than the " + std::to_string(bound) +
                    " allowed: C0 -> C1 -> C2 -> C3 -> ... -> C" + std::to_string(count - 1));
    }
  }
}

TEST(ConvertAttributes, BothDirections) {
  // One surrounding pair of double quotes is dropped on the way in, so a quoted x becomes a bare x
  // and two quotes alone become an empty value. Single quotes and a lone double quote stay. The
  // two entries named "a" both survive, in their order.
  const auto attributes =
      tir::convert_attributes(Pairs{{"b", "\"x\""}, {"a", "\"\""}, {"a", "'y'"}, {"c", "\""}});
  EXPECT_EQ(tir::convert_attributes(attributes),
            (Pairs{{"a", ""}, {"a", "'y'"}, {"b", "x"}, {"c", "\""}}));
  // The constructor converts its pairs in the same way, so the quotes around Person are gone.
  const tir::VexFunctionPlaceHolder function("vex::filter", {{"concept", "\"Person\""}});
  EXPECT_EQ(function.name, "vex::filter");
  EXPECT_EQ(tir::convert_attributes(function.attributes), (Pairs{{"concept", "Person"}}));
}

}  // namespace

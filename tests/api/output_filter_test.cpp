// Output concept filters: the name lists hosts give, the marks they take from a document's
// concepts, and the same lists as concept filters of the result writers.
#include "api/output_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/result_json.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"

namespace {

using tir::Concept;
using tir::Token;
using tir::testing::BlackboardFactory;
using tir::testing::DocumentBuilder;

// A "|" anywhere in the text makes it the separator, and commas then belong to the names. Only
// without a "|" does the comma separate.
TEST(OutputFilter, NameLists) {
  struct Case {
    std::string spec;
    std::set<std::string> names;
    std::string info;
  };
  // Empty pieces count as a name, but an entirely empty text gives no names. "|Person||" splits
  // into "", "Person", "" and "", which as a set is "" and "Person", written back as "|Person".
  const Case cases[] = {
      {"Person,City", {"City", "Person"}, "City|Person"},
      {"Person|City,Town", {"City,Town", "Person"}, "City,Town|Person"},
      {"Person, City", {" City", "Person"}, " City|Person"},
      {"", {}, ""},
      {"Person,", {"", "Person"}, "|Person"},
      {"|Person||", {"", "Person"}, "|Person"},
      {"Person,Person", {"Person"}, "Person"},
  };
  for (const Case& c : cases) {
    const tir::OutputFilter filter = tir::make_output_filter(c.spec);
    EXPECT_EQ(filter.names, c.names) << c.spec;
    EXPECT_NE(filter.filter, nullptr) << c.spec;  // built even when empty
    EXPECT_EQ(tir::Filter(c.spec).info(), c.info) << c.spec;
  }
}

// A pattern must match the whole concept name, with case respected. Slashes around a pattern are
// not part of it, as "/Pers[a-z]n/" shows.
TEST(OutputFilter, NamesArePatternsOfTheWholeName) {
  struct Case {
    std::string spec;
    std::string name;
    bool has;
  };
  const Case cases[] = {
      {"Per.*", "Person", true},
      {"Per", "Person", false},
      {"Person", "APerson", false},
      {"Person,", "", true},
      {"Person", "", false},
      {"City,Town|X", "City,Town", true},
      {"/Pers[a-z]n/", "Person", true},
      {"person", "Person", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tir::SetFilter(tir::make_output_filter(c.spec)).has(c.name), c.has)
        << c.spec << " / " << c.name;
  }
}

// The patterns are compiled when the filter is built, so a bad list fails before it meets a
// document. One bad name is enough, even behind a good one.
TEST(OutputFilter, NamesThatDoNotCompileFailTheConstruction) {
  for (const std::string spec : {"Per(son", "[z-a]", "City,Per]son"}) {
    EXPECT_THROW(tir::Filter filter(spec), std::runtime_error) << spec;
  }
}

// A concept is held back when it is deleted or when its name starts with "$" or ":". The import
// flag does not change this, and a "$" later in the name does not count.
TEST(OutputFilter, DoNotReturn) {
  struct Case {
    std::string uri;
    std::uint64_t flags;
    bool expected;
  };
  const Case cases[] = {
      {"Person", 0, false},
      {"Person", Concept::deleted, true},
      {"$tmp", Concept::import, true},
      {":x", 0, true},
      {"", 0, false},
      {"", Concept::deleted, true},
      {"a$", 0, false},
  };
  for (const Case& c : cases) {
    Concept concept(0, 1, c.uri);
    concept.flags = c.flags;
    EXPECT_EQ(tir::do_not_return(concept), c.expected) << c.uri << " flags " << c.flags;
  }
}

// True means left out. The names are a further condition on top of do_not_return: ".*" matches
// ":x" but does not bring it back. An empty list drops only what do_not_return drops, while
// "Person," also admits the empty name.
TEST(OutputFilter, SetFilterLeavesOut) {
  struct Case {
    std::string spec;
    std::string uri;
    std::uint64_t flags;
    bool left_out;
  };
  const Case cases[] = {
      {"Person", "Person", 0, false},
      {"Person", "City", Concept::import, true},
      {"Person", "Person", Concept::deleted, true},
      {"Person|$tmp", "$tmp", Concept::import, true},
      {".*", ":x", 0, true},
      {"", "City", 0, false},
      {"", "$tmp", 0, true},
      {"", "City", Concept::deleted, true},
      {"Person,", "", 0, false},
      {"Person", "", 0, true},
  };
  for (const Case& c : cases) {
    Concept concept(0, 1, c.uri);
    concept.flags = c.flags;
    EXPECT_EQ(tir::SetFilter(tir::make_output_filter(c.spec))(concept), c.left_out)
        << c.spec << " / " << c.uri;
  }
}

// A document with Person, City, a deleted City and a top-level Person-less concept, all marked
// for output.
class FilterProcess : public ::testing::Test {
 protected:
  FilterProcess() : blackboard(factory.make()), builder(*blackboard->annotations) {
    blackboard->language = "english";
    builder.add_sentence("Ada in Paris and Rome");
    person = add("Person", 0);
    city = add("City", 2);
    dropped = add("City", 4);
    dropped->flags |= Concept::deleted;
    // The annotation list takes this pointer. It carries the import flag alone, so its flags
    // become 0 once the mark is taken.
    top = new Concept(0, 5, "Town");
    top->flags = Concept::import;
    blackboard->annotations->push_back(top);
    // A leftover text lets the tests see whether a call empties it.
    blackboard->result_json = "{\"earlier\":1}";
  }

  // Overwrites the flags with two bits, so a test can tell taking the output mark from clearing
  // all flags.
  Concept* add(const char* uri, std::size_t token) {
    Token* at = builder.token(0, token);
    Concept* concept = builder.add_concept(uri, at, at);
    concept->flags = Concept::import | Concept::to_resolve;
    return concept;
  }

  std::string result() {
    std::ostringstream out;
    tir::stream_json_api_format(*blackboard, out);
    return out.str();
  }

  // Factory, blackboard and builder are built in this order, each from the one before, and the
  // builder refers to the annotations of the blackboard.
  BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> blackboard;
  DocumentBuilder builder;
  Concept* person = nullptr;
  Concept* city = nullptr;
  Concept* dropped = nullptr;
  Concept* top = nullptr;
};

TEST_F(FilterProcess, TakesTheOutputMarkFromRejectedLiveConcepts) {
  tir::Filter("Person").process(*blackboard);
  EXPECT_EQ(blackboard->result_json, "");
  EXPECT_EQ(person->flags, Concept::import | Concept::to_resolve);
  EXPECT_EQ(city->flags, Concept::to_resolve);
  // Deleted concepts in a sentence keep their flags; top-level ones are tested by name alone.
  EXPECT_EQ(dropped->flags, Concept::import | Concept::to_resolve | Concept::deleted);
  EXPECT_EQ(top->flags, 0u);
  // City is missing because its mark was taken. The deleted City still has its mark, but the
  // writer leaves it out for being deleted.
  EXPECT_EQ(result(),
            "{\"language\":\"english\",\"sentences\":[ [1,0,21,[[2,0,3,\"Person\",{}],"
            "[3,0,3,\"Ada\",[],[]],[3,4,6,\"in\",[],[]],[3,7,12,\"Paris\",[],[]],"
            "[3,13,16,\"and\",[],[]],[3,17,21,\"Rome\",[],[]]]]]}");

  // Marks are only taken: a second filter keeps what passes both.
  tir::Filter("City").process(*blackboard);
  EXPECT_EQ(person->flags, Concept::to_resolve);
  EXPECT_EQ(city->flags, Concept::to_resolve);
}

// With no names no concept is rejected, not even the top-level one, yet the stored result text is
// still dropped.
TEST_F(FilterProcess, AnEmptyListOnlyEmptiesTheResultText) {
  tir::Filter("").process(*blackboard);
  EXPECT_EQ(blackboard->result_json, "");
  for (const Concept* concept : {person, city, top}) {
    EXPECT_NE(concept->flags & Concept::import, 0u) << concept->uri;
  }
}

// The second name is " City" with its blank, which does not match "City", so that concept loses
// its mark.
TEST_F(FilterProcess, NamesAreNotTrimmed) {
  tir::Filter("Person, City").process(*blackboard);
  EXPECT_NE(person->flags & Concept::import, 0u);
  EXPECT_EQ(city->flags & Concept::import, 0u);
}

// Calls the marking step directly. Unlike Filter::process it leaves the stored result text as it
// was.
TEST_F(FilterProcess, PatternsAndTokensUntouched) {
  tir::filter_output_concepts(*blackboard, tir::make_output_filter("C.*|T.*"));
  EXPECT_EQ(person->flags & Concept::import, 0u);
  EXPECT_NE(city->flags & Concept::import, 0u);
  EXPECT_NE(top->flags & Concept::import, 0u);
  EXPECT_EQ(blackboard->result_json, "{\"earlier\":1}");
}

}  // namespace

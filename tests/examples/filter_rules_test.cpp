// Rules that remove concepts or their attributes and rules that copy attributes, from end to
// end: .vex sources compiled by the project's builder, run over texts that the sample English
// package analyses, and the concepts (deleted ones marked) compared with tables.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "document/blackboard.h"
#include "examples/sample_package/sample_analysis.h"
#include "tests/support/english_rules.h"

namespace {

// Checks, through two tables of rule sources, which concepts and attributes are left after
// functions that delete or copy them have run. Each row's source and text go through the inherited
// run(), and the lines it returns, one per concept, must equal the row's expected list in content
// and order. Both tests share expect_cases, which receives run() as a callback. filter_name works
// out the hashed name a filter concept carries, so that the removal table can state it without a
// fixed number.
class FilterRules : public tir::testing::EnglishRulesTest {};

// The name an inserted "vex::filter" concept gets: a key made of its argument values, so that
// two filters over one span stay two concepts.
std::string filter_name(std::initializer_list<const char*> values) {
  std::size_t key = 0;
  // OR gives the same key whatever the order of the values, and a single value's key is simply its
  // hash. Building a std::string first hashes the characters; hashing the const char* would hash
  // the address.
  for (const char* value : values) key |= std::hash<std::string>()(value);
  return "vex::filter" + std::to_string(key);
}

struct FilterCase {
  std::string name;
  std::string source;
  std::string text;
  // One line per concept, "uri [covered text] name=value...", ending in "deleted" for a removed
  // one. Attributes stand in name order, not source order: from, to, attributes in a rule reads
  // back as attributes, from, to.
  std::vector<std::string> expected;
};

void expect_cases(const std::vector<FilterCase>& cases,
                  const std::function<std::vector<std::string>(const FilterCase&)>& run) {
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows fail at the same line. EXPECT_EQ then
    // lets the remaining rows run after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c), c.expected);
  }
}

TEST_F(FilterRules, RemovingConcepts) {
  const std::string doctor = "Dr. Smith said nothing.";
  const std::vector<FilterCase> cases = {
      {"the named concept inside the match goes, and the function concept with it",
       "rule:{ <\"Dr.\"> { <+init-cap> }=Person }=Doctor;\n"
       "rule:{ Doctor }=vex::filter@(concept=\"Person\");\n",
       doctor,
       {filter_name({"Person"}) + " [Dr. Smith] concept=Person deleted", "Doctor [Dr. Smith]",
        "Person [Smith] deleted"}},
      {"vex::delete is the same function",
       "rule:{ <\"Dr.\"> { <+init-cap> }=Person }=Doctor;\n"
       "rule:{ Doctor }=vex::delete@(concept=\"Person\");\n",
       doctor,
       {"vex::delete [Dr. Smith] concept=Person deleted", "Doctor [Dr. Smith]",
        "Person [Smith] deleted"}},
      {"a concept over exactly the function's span is the one removed",
       "rule:{ <\"Dr.\"> <+init-cap> }=Doctor;\n"
       "rule:{ Doctor }=vex::filter@(concept=\"Doctor\");\n",
       doctor,
       {filter_name({"Doctor"}) + " [Dr. Smith] concept=Doctor deleted",
        "Doctor [Dr. Smith] deleted"}},
      {"a pattern removes every concept whose whole name it matches",
       "rule:{ <\"Dr.\"> }=APerson;\n"
       "rule:{ <\"Smith\"> }=PersonName;\n"
       "rule:{ <\"Dr.\"> <+init-cap> }=Person;\n"
       "rule:{ Person }=vex::filter@(concept=\"/Per.*/\");\n",
       doctor,
       {filter_name({"/Per.*/"}) + " [Dr. Smith] concept=/Per.*/ deleted",
        "Person [Dr. Smith] deleted", "APerson [Dr.]", "PersonName [Smith] deleted"}},
      {"a name that selects nothing removes only the function concept",
       "rule:{ <\"Dr.\"> { <+init-cap> }=Person }=Doctor;\n"
       "rule:{ Doctor }=vex::filter@(concept=\"Place\");\n",
       doctor,
       {filter_name({"Place"}) + " [Dr. Smith] concept=Place deleted", "Doctor [Dr. Smith]",
        "Person [Smith]"}},
      {"further arguments remove those attributes and keep the concepts",
       "rule:{ <\"Dr.\"> { <+init-cap> }=Person@(gender=\"male\", title=\"dr\") }=Doctor;\n"
       "rule:{ Doctor }=vex::filter@(concept=\"Person\", gender=\"male\");\n",
       doctor,
       {filter_name({"Person", "male"}) + " [Dr. Smith] concept=Person gender=male deleted",
        "Doctor [Dr. Smith]", "Person [Smith] title=dr"}},
      {"a removed conjecture is not spread to the other mentions",
       "namespace conjecture {\n"
       "  rule:{ <\"Dr.\"> { <+init-cap> }=Person };\n"
       "  rule:{ { Person }=vex::filter@(concept=\"Person\") <'say'> };\n"
       "}\n",
       "Dr. Brown came home. Later Brown left. Dr. Green said no. Then Green left.",
       {"Person [Brown]", "Person [Brown]",
        filter_name({"Person"}) + " [Green] concept=Person deleted", "Person [Green] deleted"}},
  };
  // run() belongs to the fixture, out of reach of the free function expect_cases, so the lambda
  // captures this to call it.
  expect_cases(cases, [this](const FilterCase& c) { return run(c.source, c.text); });
}

TEST_F(FilterRules, CopyingAttributes) {
  const std::string doctor = "Dr. Smith said nothing.";
  const std::vector<FilterCase> cases = {
      {"push_att copies from the named sibling to the concepts of the capture group",
       "rule:{ { <\"Dr.\"> { <+init-cap> }=Person }=vex::push_att@(from=\"Doctor\", "
       "to=\"Person\") }=Doctor@(gender=\"male\", title=\"dr\");\n",
       doctor,
       {"Doctor [Dr. Smith] gender=male title=dr",
        "vex::push_att [Dr. Smith] from=Doctor to=Person", "Person [Smith] gender=male title=dr"}},
      {"push_att with patterns for the targets and the names",
       "rule:{ { <\"Dr.\"> { <+init-cap> }=PersonName }=vex::push_att@(from=\"Doctor\", "
       "to=\"/Person.*|Doctor/\", attributes=\"/g.*/\") }=Doctor@(gender=\"male\", "
       "title=\"dr\");\n",
       doctor,
       {"Doctor [Dr. Smith] gender=male title=dr",
        "vex::push_att [Dr. Smith] attributes=/g.*/ from=Doctor to=/Person.*|Doctor/",
        "PersonName [Smith] gender=male"}},
      {"push_att without the named source copies its own arguments",
       "rule:{ { <\"Dr.\"> { <+init-cap> }=Person }=vex::push_att@(from=\"Nobody\", "
       "to=\"Person\") }=Doctor;\n",
       doctor,
       {"Doctor [Dr. Smith]", "vex::push_att [Dr. Smith] from=Nobody to=Person",
        "Person [Smith] from=Nobody to=Person"}},
      {"push_att outside a capture group copies between siblings only",
       "rule:{ <\"Dr.\"> { <+init-cap> }=Person }=Doctor@(gender=\"male\");\n"
       "rule:{ Doctor }=vex::push_att@(from=\"Doctor\", to=\"Person\");\n",
       doctor,
       {"vex::push_att [Dr. Smith] from=Doctor to=Person", "Doctor [Dr. Smith] gender=male",
        "Person [Smith]"}},
      {"inherit copies the named attribute to the first concept of that name",
       "rule:{ <\"Dr.\"> { <+init-cap> }=Person }=Doctor@(gender=\"male\", title=\"dr\");\n"
       "rule:{ Doctor }=vex::inherit@(from=\"Doctor\", to=\"Person\", attributes=\"gender\");\n",
       doctor,
       {"vex::inherit [Dr. Smith] attributes=gender from=Doctor to=Person",
        "Doctor [Dr. Smith] gender=male title=dr", "Person [Smith] gender=male"}},
      {"inherit takes names between slashes as exact names",
       "rule:{ <\"Dr.\"> { <+init-cap> }=Person }=Doctor@(gender=\"male\");\n"
       "rule:{ Doctor }=vex::inherit@(from=\"/Doctor/\", to=\"Person\");\n",
       doctor,
       {"vex::inherit [Dr. Smith] from=/Doctor/ to=Person", "Doctor [Dr. Smith] gender=male",
        "Person [Smith]"}},
  };
  expect_cases(cases, [this](const FilterCase& c) { return run(c.source, c.text); });
}

}  // namespace

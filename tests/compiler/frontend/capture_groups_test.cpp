/*
 * Checks two passes over the captures of a parsed rule tree: one reports wrong or missing
 * attributes on built-in functions, the other gives unnamed captures a generated name. The trees
 * are put together by hand with the build helpers, so no parser runs. The attribute tests run the
 * check and then read its reports back from the Blackboard that set_context made current, turned
 * into short strings. The renaming tests look at the changed tree instead, and expect names made
 * from the current source file and the rule's line.
 */
#include <gtest/gtest.h>
#include <boost/variant/get.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/capture_groups.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/regex.h"
#include "tests/support/ast_builders.h"

namespace {

namespace compiler = tir::compiler;
namespace node = tir::compiler::ast::node;
namespace build = tir::testing::ast;
using compiler::DiagnosticsInfo;

// The fixture sets this name as the current source file and reports() looks its reports up under
// it, so both must use the same constant.
const char* const file_name = "rules/checks.vex";

// The message the pattern check gives for a pattern that does not compile.
std::string regex_error(const std::string& pattern) {
  // The tail of the message is the regex library's own text. Taking it from a real failure keeps
  // the expectations right whatever wording the library uses.
  try {
    tir::Regex(pattern, false);
  } catch (const std::exception& e) {
    return "The rule on the given line has a invalid regex expression in the attribute "
           "expression '" +
           pattern + "':" + e.what();
  }
  // Reached when the pattern is valid after all, which means the case that expects an error was
  // written wrongly.
  ADD_FAILURE() << "pattern compiles: " << pattern;
  return {};
}

std::string generated_name(const std::string& key) {
  return "$" + std::to_string(std::hash<std::string>{}(key));
}

class CaptureChecks : public ::testing::Test {
 protected:
  // The reports of the file as "<type> <line>: <message>". Every report of the check is
  // positioned at column 0 and carries no diagnostic id.
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    const auto& sinks = board_->sinks().sinks;
    // A file without reports may have no entry at all. It is looked up with find and gives an
    // empty list, which the cases without expected errors compare against.
    const auto found = sinks.find(file_name);
    if (found == sinks.end()) return out;
    for (const DiagnosticsInfo& info : found->second) {
      EXPECT_EQ(info.column, 0) << info.message;
      EXPECT_EQ(info.id, 0u) << info.message;
      out.push_back(compiler::diagnostic_type_to_string(info) + " " + std::to_string(info.line) +
                    ": " + info.message);
    }
    return out;
  }

  void check_one_rule(node::RuleCapture top) {
    board_->sinks().sinks.clear();
    node::Root root = build::root({build::rule(5, std::move(top))});
    compiler::check_function_attributes(root);
  }

  // Has to stay declared above board_: members are initialised in declaration order, and the
  // initialiser of board_ reads this one.
  const std::string text_;
  std::shared_ptr<compiler::Blackboard> board_ = compiler::unit_test::set_context(text_, file_name);
};

TEST_F(CaptureChecks, FunctionAttributesOfOneCapture) {
  struct Case {
    std::string uri;
    node::PairList attributes;
    std::vector<std::string> expected;
  };
  // Attribute values keep their quotes, so "\"(\"" is three characters long. Pattern errors come
  // first, in the order of the attributes, and missing attributes follow. A filter with only a bad
  // "attributes" value therefore gives a regex error and then the missing concept. A required
  // attribute whose pattern is bad still counts as present, a repeated one is checked each time,
  // and a key the function does not know, such as "other", is not compiled.
  const std::vector<Case> cases = {
      // vex::filter: "concept" and "attributes" must compile; "concept" is required.
      {"vex::filter", {}, {"error 5: Missing 'concept' attribute on the 'vex::filter' function."}},
      {"vex::filter", {{"concept", "\"Person|Place\""}, {"attributes", "\"a.*\""}}, {}},
      {"vex::filter",
       {{"attributes", "\"(\""}},
       {"error 5: " + regex_error("\"(\""),
        "error 5: Missing 'concept' attribute on the 'vex::filter' function."}},
      {"vex::filter",
       {{"concept", "\"[a\""}, {"concept", "\"b)\""}},
       {"error 5: " + regex_error("\"[a\""), "error 5: " + regex_error("\"b)\"")}},
      {"vex::filter", {{"concept", "\"P\""}, {"other", "\"(\""}}, {}},
      // vex::push_att: "from", "to" and "attributes" must compile; "from" and "to" are required.
      {"vex::push_att",
       {{"to", "\"x\""}},
       {"error 5: Missing 'from' attribute on the 'vex::push_att' function."}},
      {"vex::push_att",
       {{"from", "\"x\""}},
       {"error 5: Missing 'to' attribute on the 'vex::push_att' function."}},
      {"vex::push_att",
       {},
       {"error 5: Missing 'from' attribute on the 'vex::push_att' function.",
        "error 5: Missing 'to' attribute on the 'vex::push_att' function."}},
      {"vex::push_att", {{"from", "\"(\""}, {"to", "\"y\""}}, {"error 5: " + regex_error("\"(\"")}},
      {"vex::push_att",
       {{"to", "\"[\""}, {"attributes", "\"a)\""}, {"from", "\"x\""}, {"other", "\"(\""}},
       {"error 5: " + regex_error("\"[\""), "error 5: " + regex_error("\"a)\"")}},
      // The old prefix is rejected and nothing else is looked at.
      {"tir::filter",
       {},
       {"error 5: tir:: is deprecated use vex:: instead tir::filter' function."}},
      {"tir::anaphora",
       {{"scope", "\"x\""}},
       {"error 5: tir:: is deprecated use vex:: instead tir::anaphora' function."}},
      // Functions without attribute rules, plug-ins, concepts and unnamed captures pass.
      {"vex::delete", {{"concept", "\"(\""}}, {}},
      {"vex::inherit", {{"scope", "\"x\""}}, {}},
      {"vex::rewrite", {{"from", "\"(\""}}, {}},
      {"vex::set_metadata", {}, {}},
      {"::module::function", {{"concept", "\"(\""}}, {}},
      {"Person", {{"attributes", "\"(\""}}, {}},
      {"", {}, {}},
      // Names are compared whole and case-sensitively.
      {"Vex::filter", {}, {}},
      {"vex::filter2", {}, {}},
      {"xtir::filter", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    check_one_rule(build::capture(c.uri, c.attributes));
    EXPECT_EQ(reports(), c.expected);
  }
}

TEST_F(CaptureChecks, AnaphoraAttributes) {
  // Two wordings exist for a bad scope. A value of four characters, quotes included, gets this
  // one: "1:" in quotes is four long. "12:" in quotes is five long, gets as far as the bounds and
  // is reported with scope_format instead.
  const std::string scope_short = R"(error 5: Anaphora attribute scope is not valid. scope="-2:0")";
  const std::string scope_format =
      R"(error 5: Anaphora attribute scope is not valid. ex: scope="-2:0")";
  const std::string relevancy_format =
      R"(error 5: Anaphora attribute relevancy is not valid. Format: 'key:value:relevancy', Ex: relevancy="gender:male:0.7")";
  const std::string required_format =
      R"(error 5: Anaphora attribute required is not valid. Format: 'key:value', Ex: relevancy="country:USA")";
  const std::string no_concept =
      R"(error 5: Anaphora requires a concept attribute. ( concept="uri2look4" ))";
  struct Case {
    // Names the case in the trace, because the uri is the same for the whole table.
    const char* what;
    node::PairList attributes;
    std::vector<std::string> expected;
  };
  // Attributes are checked in the order given, and the missing concept is reported last. Equal
  // bounds pass, because an error needs begin > end: 0:0 is fine, 2:1 is not. The outer characters
  // are cut off before reading, so the unquoted "-0:2x" becomes "0:2" and is valid. For relevancy
  // and required the number of pieces counts, not their content: "::" splits into three empty
  // pieces and passes as a relevancy, while an empty quoted value is one piece and fails as a
  // required.
  const std::vector<Case> cases = {
      {"no attributes", {}, {no_concept}},
      {"all known",
       {{"concept", "\"Person\""},
        {"scope", "\"-2:0\""},
        {"inherit", "\"anything\""},
        {"relevancy", "\"gender:male:0.7\""},
        {"required", "\"country:USA\""}},
       {}},
      {"equal bounds", {{"scope", "\"0:0\""}, {"concept", "\"P\""}}, {}},
      // Bounds read as std::stoi reads them: blanks and a sign before, anything after.
      {"stoi reading", {{"concept", "\"P\""}, {"scope", "\" -3:+2x\""}}, {}},
      {"begin after end",
       {{"scope", "\"2:1\""}},
       {"error 5: Anaphora beginning scope is bigger then the end scope. ( begin=2 > end=1 )",
        no_concept}},
      {"begin after end, check goes on",
       {{"scope", "\"-1:-7\""}, {"colour", "\"red\""}, {"concept", "\"P\""}},
       {"error 5: Anaphora beginning scope is bigger then the end scope. ( begin=-1 > end=-7 )",
        "warning 5: Unknown anaphora attribute 'colour'"}},
      // A format error ends the check of the capture: no later attribute, no missing concept.
      {"letter bound", {{"scope", "\"a:1\""}, {"colour", "\"red\""}}, {scope_format}},
      {"three bounds", {{"scope", "\"1:2:3\""}}, {scope_format}},
      {"empty second bound", {{"scope", "\"12:\""}}, {scope_format}},
      {"empty middle piece", {{"scope", "\"1::2\""}}, {scope_format}},
      {"no colon", {{"scope", "\"123\""}}, {scope_format}},
      {"bound out of int range", {{"scope", "\"99999999999:0\""}}, {scope_format}},
      {"four characters", {{"scope", "\"1:\""}}, {scope_short}},
      {"empty scope", {{"scope", ""}}, {scope_short}},
      // The first and last characters are taken for quotes, whatever they are.
      {"unquoted value", {{"scope", "-0:2x"}, {"concept", "P"}}, {}},
      {"two relevancy pieces", {{"relevancy", "\"gender:male\""}}, {relevancy_format}},
      {"four relevancy pieces", {{"relevancy", "\"a:b:c:d\""}}, {relevancy_format}},
      {"relevancy pieces not read", {{"concept", "\"P\""}, {"relevancy", "\"::\""}}, {}},
      {"one required piece", {{"required", "\"USA\""}, {"colour", "\"red\""}}, {required_format}},
      {"three required pieces", {{"required", "\"a:b:c\""}}, {required_format}},
      // Values too short to carry their quotes are reported, not read past their ends.
      {"one-character relevancy", {{"relevancy", "\""}}, {relevancy_format}},
      {"empty relevancy", {{"relevancy", ""}}, {relevancy_format}},
      {"one-character required", {{"required", "x"}}, {required_format}},
      {"quotes only", {{"required", "\"\""}}, {required_format}},
      {"unknown keys",
       {{"Concept", "\"P\""}, {"", "\"\""}},
       {"warning 5: Unknown anaphora attribute 'Concept'",
        "warning 5: Unknown anaphora attribute ''", no_concept}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    check_one_rule(build::capture("vex::anaphora", c.attributes));
    EXPECT_EQ(reports(), c.expected);
  }
}

TEST_F(CaptureChecks, UnknownAnaphoraAttributeIsKeptWhenEveryIdIsIgnored) {
  // A mask of 0 drops warnings that carry an id such as 64. This warning has id 0, which the mask
  // does not filter, so it must still appear.
  board_->set_warning_mask(0);
  check_one_rule(build::capture("vex::anaphora", {{"concept", "\"P\""}, {"weight", "\"1\""}}));
  EXPECT_EQ(reports(), std::vector<std::string>{"warning 5: Unknown anaphora attribute 'weight'"});
}

TEST_F(CaptureChecks, EveryCaptureOfEveryRuleIsCheckedAtItsRulesLine) {
  // A filter without a concept gives exactly one error when it is visited, so it serves as a
  // marker for whether the walk reached it.
  const node::RuleCapture bare_filter = build::capture("vex::filter");
  // Faulty captures are placed inside a group, under a concept, under an ordinary named capture,
  // and in a namespace both within a chain and on its own. Each report must carry the line of the
  // rule around it (3, 7 or 9), however deep the capture lies.
  node::Root root = build::root({
      // The annotation of a lexicon is not a capture: it gets no check.
      build::lexicon(1, "vex::filter"),
      build::rule(3,
                  build::capture(
                      "", {},
                      {build::token("a"),
                       build::group({build::token("b"), build::op(node::RuleOperator::alternative),
                                     build::capture("vex::push_att", {{"from", "\"x\""}})},
                                    "*"),
                       build::concept_ref("Person", {build::capture("tir::x")}),
                       build::capture("Outer", {}, {build::capture("vex::filter")})})),
      build::name_space(
          "ns",
          {build::chain({build::rule(
               7, build::capture("vex::push_att", {{"to", "\"y\""}},
                                 {build::capture("vex::anaphora", {{"concept", "\"P\""}})}))}),
           build::rule(9, build::capture("vex::delete", {}, {bare_filter}))}),
  });
  compiler::check_function_attributes(root);
  // Pre-order, whatever the depth: groups, concept sub-patterns and nested captures alike.
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "error 3: Missing 'to' attribute on the 'vex::push_att' function.",
                           "error 3: tir:: is deprecated use vex:: instead tir::x' function.",
                           "error 3: Missing 'concept' attribute on the 'vex::filter' function.",
                           "error 7: Missing 'from' attribute on the 'vex::push_att' function.",
                           "error 9: Missing 'concept' attribute on the 'vex::filter' function.",
                       }));
  // The check reads the tree and writes nothing back.
  EXPECT_EQ(boost::get<node::Lexicon>(root.statements[0]).annotation.uri(), "vex::filter");
  // The outer capture was built without a name and must still have none: generating names is the
  // work of rename_capture_groups, not of this check.
  EXPECT_EQ(boost::get<node::Rule>(root.statements[1]).capture.annotation.uri(), "");
}

TEST_F(CaptureChecks, AnaphoraFormatErrorSkipsTheNestedCaptures) {
  // Visited, this capture would report a missing concept. Rule 2 holds it twice, in a group and
  // directly, and must show neither report; rule 4 holds it once and must show it.
  const node::RuleCapture nested_filter = build::capture("vex::filter");
  node::Root root = build::root({
      build::rule(2, build::capture("vex::anaphora", {{"scope", "\"x:1\""}},
                                    {build::group({nested_filter}), nested_filter})),
      // Only a format error stops the descent; an order error or a missing concept does not.
      build::rule(4, build::capture("vex::anaphora", {{"scope", "\"3:1\""}},
                                    {build::concept_ref("C", {nested_filter})})),
  });
  compiler::check_function_attributes(root);
  EXPECT_EQ(
      reports(),
      (std::vector<std::string>{
          R"(error 2: Anaphora attribute scope is not valid. ex: scope="-2:0")",
          "error 4: Anaphora beginning scope is bigger then the end scope. ( begin=3 > end=1 )",
          R"(error 4: Anaphora requires a concept attribute. ( concept="uri2look4" ))",
          "error 4: Missing 'concept' attribute on the 'vex::filter' function.",
      }));
}

TEST_F(CaptureChecks, PatternsCompileAsWritten) {
  // The quotes are ordinary characters of the expression.
  compiler::detail::check_pattern(11, "\"a+b\"");
  compiler::detail::check_pattern(11, "");
  EXPECT_TRUE(reports().empty());
  // The pattern ends inside an opened group and cannot compile. The line number passed in is the
  // one that the report carries.
  compiler::detail::check_pattern(12, "\"a(?<\"");
  EXPECT_EQ(reports(), std::vector<std::string>{"error 12: " + regex_error("\"a(?<\"")});
}

// The set-up differs from CaptureChecks in the file name, which is part of the generated names
// here, so the expected keys start with "rules/a.vex".
class CaptureRenaming : public ::testing::Test {
 protected:
  // Runs before board_ is destroyed, so the thread's context is not left pointing at a dead
  // Blackboard.
  ~CaptureRenaming() override { compiler::get_ctx().set_blackboard(nullptr); }

  const std::string text_;
  std::shared_ptr<compiler::Blackboard> board_ =
      compiler::unit_test::set_context(text_, "rules/a.vex");
};

// Throws when the index is past the end or the element is not a capture, so a tree of another
// shape fails the test instead of being misread. The reference points into the tree and lasts as
// long as the elements do.
const std::string& uri_at(const node::Elements& elements, std::size_t i) {
  return boost::get<node::RuleCapture>(elements.at(i)).annotation.uri();
}

TEST_F(CaptureRenaming, UnnamedCapturesOfARuleShareOneGeneratedName) {
  node::Rule rule = build::rule(
      12, build::capture(
              "", {},
              {build::capture("", {}, {build::capture("", {{"k", "\"v\""}})}),
               build::group({build::capture("")}), build::concept_ref("C", {build::capture("")}),
               build::capture("Named", {}, {build::capture("")})}));
  compiler::rename_capture_groups(rule);

  const std::string name = generated_name("rules/a.vex:12");
  const node::Elements& top = rule.capture.elements;
  EXPECT_EQ(rule.capture.annotation.uri(), name);
  EXPECT_EQ(uri_at(top, 0), name);
  const auto& inner = boost::get<node::RuleCapture>(top[0]);
  EXPECT_EQ(uri_at(inner.elements, 0), name);
  // Renaming fills in the name and must leave the attributes of the capture as they were.
  EXPECT_EQ(boost::get<node::RuleCapture>(inner.elements[0]).annotation.attributes(),
            (node::PairList{{"k", "\"v\""}}));
  EXPECT_EQ(uri_at(boost::get<node::RuleGroup>(top[1]).elements, 0), name);
  EXPECT_EQ(uri_at(boost::get<node::RuleConcept>(top[2]).elements, 0), name);
  // A name that was written stays, yet the walk goes on below it: the unnamed capture inside
  // "Named" still gets the generated name.
  EXPECT_EQ(uri_at(top, 3), "Named");
  EXPECT_EQ(uri_at(boost::get<node::RuleCapture>(top[3]).elements, 0), name);
  EXPECT_TRUE(board_->sinks().sinks.empty());
}

TEST_F(CaptureRenaming, ANamedRuleKeepsItsName) {
  node::Rule rule = build::rule(3, build::capture("Person", {}, {build::capture("")}));
  compiler::rename_capture_groups(rule);
  EXPECT_EQ(rule.capture.annotation.uri(), "Person");
  // The key is built from the rule's line, 3, even though the rule itself has a name of its own.
  EXPECT_EQ(uri_at(rule.capture.elements, 0), generated_name("rules/a.vex:3"));
}

TEST_F(CaptureRenaming, TheNameFollowsTheFileAndTheLine) {
  struct Case {
    std::string file;
    int line;
    bool has_context;
    std::string key;
  };
  // The file name goes into the key as it is written, without being normalised: "./rules/a.vex"
  // and "rules/a.vex" give different names for the same line. An empty file name leaves the colon
  // in front, and a negative line keeps its sign, as in ":-1".
  const std::vector<Case> cases = {
      {"rules/a.vex", 12, true, "rules/a.vex:12"},
      {"rules/a.vex", 13, true, "rules/a.vex:13"},
      {"./rules/a.vex", 12, true, "./rules/a.vex:12"},
      {"", 12, true, ":12"},
      {"", -1, true, ":-1"},
      // Without a compile context the name depends on the line alone.
      {"", 12, false, ":12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    board_->set_source_filename(c.file);
    // Set anew for each case, so a case without a context does not affect the ones after it. The
    // board itself stays alive in board_; just the thread's pointer to it is taken away.
    compiler::get_ctx().set_blackboard(c.has_context ? board_.get() : nullptr);
    node::Rule rule = build::rule(c.line, build::capture(""));
    compiler::rename_capture_groups(rule);
    EXPECT_EQ(rule.capture.annotation.uri(), generated_name(c.key));
  }
}

TEST(CaptureNames, HashIsTheOneOfEarlierBuilds) {
  // Names stored in domains built before must come out again: the standard library's string
  // hash (Murmur over the bytes, seed 0xc70f6907) is part of the domain format.
  EXPECT_EQ(std::hash<std::string>{}("rules/a.vex:12"), 14642723545366135998ull);
}

}  // namespace

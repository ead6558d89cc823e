#include <gtest/gtest.h>
#include <boost/variant/get.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/checks/capture_groups.h"
#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"

namespace {

namespace compiler = tir::compiler;
namespace node = tir::compiler::ast::node;
using compiler::DiagnosticsInfo;

const char* const file_name = "rules/style.vex";

const std::string literal_hint =
    R"x( Try reducing the or statement in the literal or stem. ex: "(w1|w2|w3)" instead of ("w1"|"w2"|"w3"))x";
const std::string stem_hint =
    R"x( Try reducing the or statement in the literal or stem. ex: '(w1|w2|w3)' instead of ('w1'|'w2'|'w3'))x";

std::string on_hint(const std::string& concept_name, const std::string& name) {
  return " Use a 'on' statement:  'on " + concept_name + ":{ map = [ " + name + " ]};'";
}

// The rule as the builder hands it over: parsed, with its unnamed captures given generated
// names.
node::Rule builder_rule(const std::string& source) {
  auto parsed = compiler::unit_test::parse_data(source, file_name);
  EXPECT_TRUE(parsed.ok) << source << (parsed.errors.empty() ? "" : "\n" + parsed.errors.front());
  if (!parsed.ok || parsed.root.statements.empty()) return {};
  node::Rule rule = boost::get<node::Rule>(parsed.root.statements.front());
  compiler::rename_capture_groups(rule);
  return rule;
}

class StyleWarnings : public ::testing::Test {
 protected:
  // "<line> 0x<id>: <message>" for every warning filed; anything but a warning at column 0 fails.
  std::vector<std::string> hints(const std::string& source,
                                 const std::vector<std::string>& namespaces = {}) {
    const node::Rule rule = builder_rule(source);
    board_ = compiler::unit_test::set_context(text_, file_name);
    board_->set_warning_mask(mask_);
    compiler::warnings::check_for_warning(rule, namespaces);
    std::vector<std::string> out;
    const auto& sinks = board_->sinks().sinks;
    const auto found = sinks.find(file_name);
    if (found == sinks.end()) return out;
    for (const DiagnosticsInfo& info : found->second) {
      EXPECT_EQ(info.type, DiagnosticsInfo::warning) << info.message;
      EXPECT_EQ(info.column, 0) << info.message;
      std::ostringstream line;
      line << info.line << " 0x" << std::hex << info.id << ": " << info.message;
      out.push_back(line.str());
    }
    return out;
  }

  std::int64_t mask_ = -1;
  const std::string text_;
  std::shared_ptr<compiler::Blackboard> board_;
};

TEST_F(StyleWarnings, OnStatementHint) {
  struct Case {
    const char* source;
    std::vector<std::string> namespaces;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"rule:{ Person }=Name;", {}, {"1 0x4: " + on_hint("Person", "Name")}},
      {"rule:{ Person }=Name;", {"people"}, {}},
      // The inner capture is the only named one; the rule's generated name does not count.
      {"rule:{ { Person }=Name };", {}, {"1 0x4: " + on_hint("Person", "Name")}},
      {"rule:{ { Person }=Inner }=Outer;", {}, {}},
      // Any uri names the rule, a function call too.
      {"\n\nrule:{ Person }=vex::delete;", {}, {"3 0x4: " + on_hint("Person", "vex::delete")}},
      {"rule:{ Person[<\"a\">] }=Name;", {}, {}},
      {"rule:{ Person <\"a\"> }=Name;", {}, {}},
      {"rule:{ Person Place }=Name;", {}, {}},
      {"rule:{ (Person) }=Name;", {}, {}},
      {"rule:{ Person };", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hints(c.source, c.namespaces), c.expected) << c.source;
  }
}

TEST_F(StyleWarnings, OrGroupHint) {
  struct Case {
    const char* source;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {R"(rule:{ ( <"a"> | <"b"> | <"c"> ) }=Xx;)", {"1 0x8: " + literal_hint}},
      {R"(rule:{ ( <'a'> | <'b'> | <'c'> ) }=Xx;)", {"1 0x8: " + stem_hint}},
      {R"(rule:{ ( <"a"> | <"b"> ) }=Xx;)", {}},
      // A stem wins over a literal on the first token.
      {R"(rule:{ ( <"a",'x'> | <"b"> | <'c'> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a",Nn> | <"b"> | <"c"> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a"> | <"b",+p> | <"c"> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a"> | <"b">* | <"c"> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a"> | <"b"> | <'c'> ) }=Xx;)", {}},
      {R"(rule:{ ( <Nn> | <"b"> | <"c"> ) }=Xx;)", {}},
      // Without operators only the first token counts.
      {R"(rule:{ ( <"a"> <"b"> <"c"> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a"> | <"b"> | <"c"> | <"d"> ) }=Xx;)", {"1 0x8: " + literal_hint}},
      // Each qualifying group hints; the outer one counts the inner group's tokens.
      {R"(rule:{ ( ( <"a"> | <"b"> | <"c"> ) | <"d"> | <"e"> ) }=Xx;)",
       {"1 0x8: " + literal_hint, "1 0x8: " + literal_hint}},
      {R"(rule:{ ( <"a"> | ( <"b"> | <"c"> ) ) }=Xx;)", {"1 0x8: " + literal_hint}},
      // Captures and concept sub-patterns inside a group are counted through.
      {R"(rule:{ ( { <"a"> }=Aa | Person[<"b">] | <"c"> ) }=Xx;)", {"1 0x8: " + literal_hint}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hints(c.source), c.expected) << c.source;
  }
}

TEST_F(StyleWarnings, OrGroupHintsInsideNamespaces) {
  EXPECT_EQ(hints(R"(rule:{ ( <"a"> | <"b"> | <"c"> ) };)", {"n"}),
            std::vector<std::string>{"1 0x8: " + literal_hint});
}

TEST_F(StyleWarnings, IgnoredIdsAreDropped) {
  struct Case {
    std::int64_t ignored;
    std::vector<std::string> expected;
  };
  const char* source = R"(rule:{ Person }=Name; )";
  const char* group = R"(rule:{ ( <"a"> | <"b"> | <"c"> ) }=Xx;)";
  const std::vector<Case> cases = {
      {0, {"1 0x4: " + on_hint("Person", "Name")}},
      {compiler::diagnostic_id::use_on_statement, {}},
      {12, {}},
      {compiler::diagnostic_id::reduce_or_group, {"1 0x4: " + on_hint("Person", "Name")}},
      {-1, {}},
  };
  for (const auto& c : cases) {
    mask_ = ~c.ignored;
    EXPECT_EQ(hints(source), c.expected) << c.ignored;
    if (c.ignored & compiler::diagnostic_id::reduce_or_group) {
      EXPECT_TRUE(hints(group).empty()) << c.ignored;
    }
  }
}

TEST(StyleWarningsDepth, DeeplyNestedGroupsAreWalked) {
  // A long chain of nested or-groups: every level qualifies, and none is lost to the walk.
  const int depth = 200;
  std::string group = R"(( <"a"> | <"b"> | <"c"> ))";
  for (int i = 1; i < depth; ++i) group = "( " + group + R"( | <"d"> | <"e"> ))";
  const std::string source = "rule:{ " + group + " }=Xx;";
  auto parsed = compiler::unit_test::parse_data(source, file_name);
  ASSERT_TRUE(parsed.ok);
  const std::string text;
  auto board = compiler::unit_test::set_context(text, file_name);
  board->set_warning_mask(-1);
  compiler::warnings::check_for_warning(boost::get<node::Rule>(parsed.root.statements.front()), {});
  EXPECT_EQ(board->sinks().sinks[file_name].size(), static_cast<std::size_t>(depth));
}

}  // namespace

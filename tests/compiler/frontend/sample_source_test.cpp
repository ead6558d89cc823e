// The sample source of the test data goes the way a build takes it: its `define` statements
// collected, its references substituted, the result parsed, without a single report.
#include <gtest/gtest.h>

#include <string>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/define_variables.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/environment.h"
#include "tests/support/ast_dump.h"
#include "tests/support/test_language.h"

namespace {

// Both passes share one board and one file name, so anything filed while the defines are collected
// is still there for the report check near the end.
TEST(SampleSource, ParsesWithoutReports) {
  const auto path = tir::testing::test_language_sources().parent_path() / "sources" / "sample.vex";
  const std::string source = tir::file::load(path.c_str());
  tir::compiler::Blackboard board;
  board.set_source_filename("sample.vex");
  board.disable_plugin_calls = false;  // the sample names a plug-in function
  tir::compiler::ast::node::VariableDefinitions variables;
  const auto defines = tir::compiler::parse_define_data(board, source, variables, "sample.vex");
  ASSERT_TRUE(defines.ok);
  // The two definitions are greeting_words and title_words, the same two that open the dump below.
  ASSERT_EQ(variables.size(), 2u);

  const auto resolved = tir::compiler::resolve_variables(source, variables);
  ASSERT_TRUE(resolved.ok);
  // One reference becomes "hello|hi|good morning" in rule@20, the other "dr|prof" in rule@24.
  EXPECT_EQ(resolved.reference_count, 2);
  const auto result =
      tir::compiler::parse_vexlan_source(board, resolved.text, "sample.vex", nullptr);
  // The board is local to this test, so the context lets go of it before any check can end the
  // test.
  tir::compiler::get_ctx().set_blackboard(nullptr);
  EXPECT_TRUE(result.ok);
  // Each report becomes a failure of its own with its text in the output. The key has to be the
  // file name given to the parser.
  for (const auto& info : board.sinks().sinks["sample.vex"]) ADD_FAILURE() << info;
  // The define statements stay in the tree although their references were already replaced in the
  // text that was parsed.
  EXPECT_EQ(
      tir::testing::dump(result.root),
      "define greeting_words=hello|hi|good morning; define title_words=dr|prof; "
      "on@7 Person, City {scope=sentence,attributes=@(kind=\"entity\")}; "
      "on@8 Meeting {trigger=[::geo::places::lookup,Person@(role=\"attendee\")]}; "
      "lexicon@10{Paris,New York:NYC,San Francisco,can't,(St\\.|Saint) Louis}=City; "
      "lexicon@11(input=\"stem\"){walk,run,meet}=Motion@(type=\"verb\"); "
      "namespace people{@test:John met Mary in Paris.; rule@15 {<+cap> <+cap>{1,2}}=Person; "
      "chain[@expected:Meeting; rule@19 {Person .. <'meet'> .? City}=Meeting@(place=\"yes\"); "
      "rule@20 {(<\"hello|hi|good morning\"> | <'greet'>) Person}=Greeting]}; "
      "rule@24 {{<\"dr|prof\"> <\".\">} Person}=Doctor; "
      "rule@25 {Person[^ <Prop> ^] !(<\"not\"> City) (<Nn> %% <Adj>)*}=Described; "
      "rule@26 {<\"Dr\"> ... Person}=vex::push_att@(from=\"Dr\",to=\"Person\")");
}

}  // namespace

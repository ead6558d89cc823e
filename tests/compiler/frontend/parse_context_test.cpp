/*
 * Checks the parsing state that each thread keeps for itself: the Blackboard in use, the start of
 * the text, the input stream type and the normalise flag that follows from it. Free functions such
 * as get_parser_strict and compiler_error find their Blackboard through that context, so a test
 * first installs one with reset, set_blackboard or unit_test::set_context, and the fixture removes
 * it afterwards. Two tests run workers in parallel, once with a Blackboard each and once with a
 * shared one. The closing test is separate: it maps offsets in text with substituted variables
 * back to the text as written.
 */
#include "compiler/frontend/parse_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/define_variables.h"
#include "compiler/frontend/diagnostics.h"
#include "foundation/exception.h"
#include "foundation/options.h"

namespace {

namespace compiler = tir::compiler;
using compiler::Blackboard;
using compiler::DiagnosticsInfo;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Leaves the thread's context without a Blackboard, as a finished build must.
class ParseContext : public testing::Test {
 protected:
  // Runs after the test body, when its local Blackboards are already gone. The reset also puts the
  // input stream type back to unknown, so a type set by one test does not reach the next.
  void TearDown() override { compiler::get_ctx().reset(compiler::ast::Position(), nullptr); }
};

// A new thread is needed because the main thread's context is used by the other tests too.
// Questions with a fallback answer, such as the file name, work without a Blackboard; strictness
// and raw entries have none and throw.
TEST_F(ParseContext, AFreshThreadHasNoBlackboard) {
  std::thread([] {
    EXPECT_EQ(compiler::get_ctx_ptr(), &compiler::get_ctx());
    EXPECT_EQ(compiler::get_ctx().blackboard, nullptr);
    EXPECT_EQ(compiler::get_current_parser_filename(), "finename_notset");
    EXPECT_EQ(compiler::get_current_parser_input_stream_type(), tir::unknown_stream);
    EXPECT_FALSE(compiler::get_parser_normalize_entry());
    EXPECT_EQ(compiler::current_diagnostics_target(), nullptr);
    EXPECT_THROW(compiler::get_parser_strict(), tir::FatalException);
    EXPECT_THROW(compiler::use_raw_lexicon_entries(), tir::FatalException);
  }).join();
}

// The flag is derived when the stream type is set: the two normalized streams, component and head
// turn it on, the others turn it off.
TEST_F(ParseContext, InputStreamTypeDecidesNormalisation) {
  const std::pair<tir::text_stream_type, bool> cases[] = {
      {tir::literal_stream, false},           {tir::stem_stream, false},
      {tir::normalized_literal_stream, true}, {tir::normalized_stem_stream, true},
      {tir::component_stream, true},          {tir::head_stream, true},
      {tir::canonical_stream, false},         {tir::unknown_stream, false},
  };
  auto& ctx = compiler::get_ctx();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ctx.set_input_stream_type(c.first);
    EXPECT_EQ(ctx.get_input_stream_type(), c.first);
    EXPECT_EQ(compiler::get_current_parser_input_stream_type(), c.first);
    EXPECT_EQ(compiler::get_parser_normalize_entry(), c.second);
  }
  // The loop ends on unknown_stream, so finding literal_stream here shows that the reset function
  // set it.
  EXPECT_TRUE(compiler::reset_lexicon_input_fn());
  EXPECT_EQ(ctx.get_input_stream_type(), tir::literal_stream);
  EXPECT_FALSE(compiler::get_parser_normalize_entry());
}

TEST_F(ParseContext, ResetStartsAParseButKeepsTheMessageTable) {
  const std::string text = "first line\nsecond";
  Blackboard board;
  board.set_source_filename("r.vex");
  auto& ctx = compiler::get_ctx();
  compiler::get_parser_diagnostics().add("reset_test_rule", "reset test message");
  // Head turns normalisation on, which gives the reset below something to undo in both the type
  // and the flag.
  ctx.set_input_stream_type(tir::head_stream);

  ctx.reset(compiler::ast::Position(text.begin()), &board);
  EXPECT_EQ(ctx.blackboard, &board);
  EXPECT_EQ(ctx.text_begin.base(), text.begin());
  EXPECT_EQ(boost::spirit::get_line(ctx.text_begin), 1u);
  EXPECT_EQ(ctx.get_input_stream_type(), tir::unknown_stream);
  EXPECT_FALSE(ctx.normalize_entry);
  EXPECT_STREQ(compiler::get_parser_diagnostics()["reset_test_rule"], "reset test message");
  // The accessors return references into the context itself, so what is added through them is
  // stored with this thread's state.
  EXPECT_EQ(&compiler::get_parser_diagnostics(), &ctx.diagnostics);
  EXPECT_EQ(&compiler::get_error_handler(), &ctx.error_handler);
  EXPECT_EQ(compiler::get_current_parser_filename(), "r.vex");
  EXPECT_EQ(compiler::current_diagnostics_target(), &board.diagnostics);

  // set_blackboard moves only the Blackboard: the stream of a lexicon being read stays.
  Blackboard other;
  ctx.set_input_stream_type(tir::component_stream);
  ctx.set_blackboard(&other);
  EXPECT_EQ(ctx.blackboard, &other);
  EXPECT_EQ(ctx.get_input_stream_type(), tir::component_stream);
  EXPECT_EQ(ctx.text_begin.base(), text.begin());
  // A null Blackboard is accepted and brings back the same answers that a fresh thread gives.
  ctx.set_blackboard(nullptr);
  EXPECT_EQ(compiler::current_diagnostics_target(), nullptr);
  EXPECT_EQ(compiler::get_current_parser_filename(), "finename_notset");
}

TEST_F(ParseContext, LexiconInputOptionSetsTheStreamOrFails) {
  struct Case {
    Pairs options;
    bool ok;
    tir::text_stream_type type;  // after the call, starting from literal
    bool normalize;
  };
  // A missing or empty "input" leaves the literal stream as it was, quotes around a value are
  // dropped, "lemma" means the stem stream, and of two "input" options the first wins: stem then
  // head gives stem. Case counts, so "Head" fails and leaves unknown_stream, not the literal
  // stream it started from.
  const Case cases[] = {
      {{}, true, tir::literal_stream, false},
      {{{"input", ""}}, true, tir::literal_stream, false},
      {{{"other", "head"}}, true, tir::literal_stream, false},
      {{{"input", "head"}}, true, tir::head_stream, true},
      {{{"input", "\"normalized_literal\""}}, true, tir::normalized_literal_stream, true},
      {{{"input", "lemma"}}, true, tir::stem_stream, false},
      {{{"input", "canonical"}}, true, tir::canonical_stream, false},
      {{{"input", "stem"}, {"input", "head"}}, true, tir::stem_stream, false},
      {{{"input", "Head"}}, false, tir::unknown_stream, false},
  };
  // The context keeps an iterator to the start of this string, so the string has to outlive its
  // use there.
  const std::string text;
  auto board = compiler::unit_test::set_context(text, "lex.vex");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? std::string() : c.options.front().second);
    // One Blackboard and one context serve all cases, so the reports and the stream type of the
    // case before are cleared first.
    board->sinks().sinks.clear();
    compiler::reset_lexicon_input_fn();
    EXPECT_EQ(compiler::set_global_lexicon_input_stream_type(c.options), c.ok);
    EXPECT_EQ(compiler::get_current_parser_input_stream_type(), c.type);
    EXPECT_EQ(compiler::get_parser_normalize_entry(), c.normalize);
    if (c.ok) {
      EXPECT_TRUE(board->sinks().sinks.empty());
      continue;
    }
    const auto& reports = board->sinks().sinks.at("lex.vex");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, DiagnosticsInfo::error);
    // An option has no place in the source text, so the report carries line -1 and column 0.
    EXPECT_EQ(reports[0].line, -1);
    EXPECT_EQ(reports[0].column, 0);
    EXPECT_EQ(reports[0].id, 0u);
    EXPECT_EQ(reports[0].message,
              "Invalid lexicon input type, [ literal, stem, normalized_literal, normalized_stem, "
              "component, head ]");
  }
}

TEST_F(ParseContext, SetContextPreparesAStrictBlackboardOverTheText) {
  const std::string text = "rule:{ a };";
  auto board = compiler::unit_test::set_context(text, "unit.vex");
  ASSERT_NE(board, nullptr);
  auto& ctx = compiler::get_ctx();
  EXPECT_EQ(ctx.blackboard, board.get());
  EXPECT_EQ(ctx.text_begin.base(), text.begin());
  EXPECT_EQ(boost::spirit::get_line(ctx.text_begin), 1u);
  EXPECT_EQ(ctx.get_input_stream_type(), tir::unknown_stream);
  EXPECT_EQ(board->source_filename(), "unit.vex");
  EXPECT_TRUE(compiler::get_parser_strict());
  EXPECT_FALSE(compiler::use_raw_lexicon_entries());
  EXPECT_TRUE(board->disable_plugin_calls);
  EXPECT_EQ(board->options->get("strict"), "true");

  // Strict warnings become errors; coded warnings fall to the empty mask.
  compiler::compiler_strict_warning("Upper case key", 1, 3, 0);
  // The call returns false for a report that is dropped, so the sink below holds just the strict
  // one.
  EXPECT_FALSE(compiler::compiler_warning("dropped", 1, 3, 128));
  const auto& reports = board->sinks().sinks.at("unit.vex");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].type, DiagnosticsInfo::error);

  // A second call replaces the Blackboard; the first one keeps its reports.
  auto second = compiler::unit_test::set_context(text, "");
  EXPECT_EQ(ctx.blackboard, second.get());
  // An empty file name counts as set: it is returned as it is, and "finename_notset" appears only
  // without a Blackboard.
  EXPECT_EQ(compiler::get_current_parser_filename(), "");
  EXPECT_EQ(board->sinks().sinks.size(), 1u);
}

// Destroying a Blackboard detaches it from the thread's context, but only if it is the one the
// context points at.
TEST_F(ParseContext, ReleasingTheCurrentBlackboardLeavesTheThreadWithoutOne) {
  const std::string text = "x";
  auto board = compiler::unit_test::set_context(text, "gone.vex");
  {
    Blackboard elsewhere;  // not the thread's: releasing it changes nothing here
  }
  EXPECT_EQ(compiler::get_ctx().blackboard, board.get());
  // The context holds no share in the ownership, so this releases the last owner and the
  // Blackboard is destroyed here.
  board.reset();
  EXPECT_EQ(compiler::get_ctx().blackboard, nullptr);
  EXPECT_EQ(compiler::current_diagnostics_target(), nullptr);
  EXPECT_EQ(compiler::get_current_parser_filename(), "finename_notset");
  EXPECT_THROW(compiler::get_parser_strict(), tir::FatalException);
  // A report with nowhere to go throws a logic_error instead of getting lost, while questions
  // about settings throw FatalException.
  EXPECT_THROW(compiler::compiler_error("late", 1, 1, "", 0), std::logic_error);
}

TEST_F(ParseContext, ThreadsKeepSeparateContexts) {
  // Each worker compiles its own source against its own Blackboard while the others run.
  constexpr int workers = 4;
  constexpr int reports_per_worker = 200;
  const std::string text = "x";
  // Sized before the threads start: each worker writes only its own slot and the vector never
  // reallocates, so the slots need no lock.
  std::vector<std::shared_ptr<Blackboard>> boards(workers);
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) {
    // The index is copied because the loop changes it while the thread runs; the rest is taken by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      boards[i] = compiler::unit_test::set_context(text, "w" + std::to_string(i) + ".vex");
      compiler::get_ctx().set_input_stream_type(i % 2 ? tir::head_stream : tir::stem_stream);
      for (int n = 0; n < reports_per_worker; ++n) {
        // The worker's number goes in as the column, so a report that reached another worker's
        // Blackboard would show in the final check.
        compiler::compiler_error("e", n, i, "", 0);
        EXPECT_EQ(compiler::get_current_parser_filename(), "w" + std::to_string(i) + ".vex");
        EXPECT_EQ(compiler::get_parser_normalize_entry(), i % 2 == 1);
      }
      // The Blackboard lives on in boards after the thread ends, so the worker detaches its
      // context itself.
      compiler::get_ctx().set_blackboard(nullptr);
    });
  }
  for (auto& thread : threads) thread.join();
  // The main thread never installed a Blackboard in this test, and the workers' calls must not
  // have given it one.
  EXPECT_EQ(compiler::get_ctx().blackboard, nullptr);
  for (int i = 0; i < workers; ++i) {
    const auto& sinks = boards[i]->sinks().sinks;
    ASSERT_EQ(sinks.size(), 1u);
    const auto& reports = sinks.at("w" + std::to_string(i) + ".vex");
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(reports_per_worker));
    for (const auto& report : reports) EXPECT_EQ(report.column, i);
  }
}

TEST_F(ParseContext, WorkersShareOneBlackboard) {
  // The lexicon build: each worker points its own context at the build's Blackboard.
  Blackboard board;
  board.set_source_filename("lexicon.vex");
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&board] {
      compiler::get_ctx().set_blackboard(&board);
      for (int n = 0; n < 100; ++n) compiler::compiler_error("e", n, 1, "", 0);
      compiler::get_ctx().set_blackboard(nullptr);
    });
  }
  for (auto& thread : threads) thread.join();
  // Three workers with 100 reports each make 300, which holds only if no report is lost when
  // threads add to the same sink at once.
  EXPECT_EQ(board.sinks().sinks.at("lexicon.vex").size(), 300u);
}

}  // namespace

namespace {

// Offsets of a substituted text back to the text as written: unchanged before the first value,
// the reference's start inside a value, shifted by what the references before took or gave
// after it.
TEST(SubstitutionMap, MapsOffsetsBackToTheTextAsWritten) {
  struct Case {
    std::string written;
    std::vector<std::size_t> expected;  // one per byte of the substituted text, and its end
  };
  compiler::VariableTable table;
  table["xy"].value = "1234567";
  table["ab"].value = "z";
  table["em"].value = "";
  // In the first row "${xy}" takes 5 bytes and its value 7, so offsets 0 to 6 all map to 0. The
  // four bytes of " cd " map to 5 through 8, the "z" to 9 where "${ab}" starts, the "!" to 14 and
  // the end to 15. In "q${em}" the end of the text "q" maps to 6, past the reference that gave
  // nothing.
  const std::vector<Case> cases{
      // "1234567 cd z!"
      {"${xy} cd ${ab}!", {0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 9, 14, 15}},
      // "q z" and "q" (an empty value at the end)
      {"q ${ab}", {0, 1, 2, 7}},
      {"q${em}", {0, 6}},
      // "zz": two values back to back
      {"${ab}${ab}", {0, 5, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const auto resolved = compiler::resolve_variables(c.written, table);
    ASSERT_TRUE(resolved.ok);
    // One more than the text's size, because the end offset is mapped as well; a text of the wrong
    // length stops the test before offsets are compared.
    ASSERT_EQ(resolved.text.size() + 1, c.expected.size()) << resolved.text;
    const compiler::SubstitutionMap map(resolved.locations);
    std::vector<std::size_t> got;
    for (std::size_t i = 0; i <= resolved.text.size(); ++i) got.push_back(map.written_offset(i));
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace

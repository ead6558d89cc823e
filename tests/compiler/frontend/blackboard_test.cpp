/*
 * Checks how a Blackboard takes its settings from options, reaches an installed language factory
 * and files diagnostics. The option tests build boards from small JSON texts and compare the
 * resulting flags with a table of expectations. The language tests go through a factory that is
 * shared beyond one board, so it has to be installed before the board is constructed. The report
 * tests first point the thread's context at a board, because the reporting functions take no board
 * argument and find it through that context.
 */
#include "compiler/frontend/blackboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/build_language.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/exception.h"
#include "foundation/options.h"

namespace {

using tir::compiler::Blackboard;
using tir::compiler::DiagnosticsInfo;
using tir::compiler::ResultType;

std::shared_ptr<tir::IOptions> options(const char* json) {
  return std::make_shared<tir::Options>(json);
}

// Both ways of building a board without options are held to this one list, so a changed default
// needs editing here once.
void expect_defaults(const Blackboard& board) {
  EXPECT_FALSE(board.strict());
  EXPECT_FALSE(board.raw_lexicon_entries);
  EXPECT_TRUE(board.disable_plugin_calls);
  EXPECT_EQ(board.result_type(), ResultType::json);
  EXPECT_EQ(board.warning_mask(), 0);
  EXPECT_TRUE(board.sinks().sinks.empty());
  EXPECT_TRUE(board.language.empty());
  EXPECT_TRUE(board.source_filename().empty());
  EXPECT_TRUE(board.variables.empty());
  EXPECT_EQ(board.engine, nullptr);
  EXPECT_EQ(board.analyzer, nullptr);
}

TEST(Blackboard, DefaultAndNullOptionsLeaveEverySettingAtItsDefault) {
  Blackboard plain;
  EXPECT_EQ(plain.options, nullptr);
  expect_defaults(plain);
  Blackboard from_null(nullptr);
  EXPECT_EQ(from_null.options, nullptr);
  expect_defaults(from_null);
}

TEST(Blackboard, ReadsTheBuildFlagsFromItsOptions) {
  struct Case {
    const char* json;
    bool strict;
    bool raw;
    ResultType result_type;
  };
  // The flags take "true", "yes" and "1" as on, while "no", an empty string and a missing key
  // leave them off. The result type is compared case-sensitively: "Console" is not "console" and
  // falls back to json, as an empty value does.
  const Case cases[] = {
      {"{}", false, false, ResultType::json},
      {R"({"strict":"true"})", true, false, ResultType::json},
      {R"({"strict":"no","raw_lexicon_entries":"yes"})", false, true, ResultType::json},
      {R"({"strict":"","raw_lexicon_entries":"1"})", false, true, ResultType::json},
      {R"({"result_type":"console"})", false, false, ResultType::console},
      {R"({"result_type":"json"})", false, false, ResultType::json},
      {R"({"result_type":"Console"})", false, false, ResultType::json},
      {R"({"result_type":""})", false, false, ResultType::json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto given = options(c.json);
    Blackboard board(given);
    // Compares the shared pointers, so the board must hold the very object it was given and not an
    // equal copy.
    EXPECT_EQ(board.options, given);
    EXPECT_EQ(board.strict(), c.strict);
    EXPECT_EQ(board.raw_lexicon_entries, c.raw);
    EXPECT_EQ(board.result_type(), c.result_type);
    // Settings of the builder's own stay at their construction values.
    EXPECT_TRUE(board.disable_plugin_calls);
    EXPECT_EQ(board.warning_mask(), 0);
    EXPECT_EQ(board.engine, nullptr);
    EXPECT_EQ(board.analyzer, nullptr);
  }
}

// With "language" the build makes an engine and an analyzer through the C interface; what they
// cannot find comes back as the interface's exception, never as a half-made Blackboard.
TEST(Blackboard, LanguageOptionFailsWithWhatTheEngineCannotFind) {
  tir::api::install_build_language();
  // The message names what failed: with an empty trimel it is the language xx, with a trimel given
  // it is t.fst.
  const struct {
    const char* json;
    const char* expected;  // part of the message
  } cases[] = {
      {R"({"language":"xx","trimel":""})", "xx"},
      {R"({"language":"xx","trimel":"t.fst","strict":"true"})", "t.fst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      Blackboard board(options(c.json));
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

// The factory a host installs is what the option "language" reaches: the Blackboard passes the
// language and "trimel" on and keeps the analysis it gets for the stem checks.
struct FactoryCall {
  std::string language;
  std::string trimel;
  int calls = 0;
};
// The recording factory is a plain function without state of its own, so it leaves what it saw
// here for the test to read.
FactoryCall factory_call;

tir::compiler::BuildLanguage recording_factory(const std::string& language,
                                               const std::string& trimel) {
  factory_call.language = language;
  factory_call.trimel = trimel;
  ++factory_call.calls;
  tir::compiler::BuildLanguage made;
  // Answers with one token that carries the text and the single stem "stem", a value the test
  // recognises when it calls the analysis through the board.
  made.analysis = [](const std::string& text) {
    return std::vector<tir::compiler::analytics::AnalysedToken>{{text, {"stem"}, false}};
  };
  return made;
}

TEST(Blackboard, LanguageOptionAsksTheInstalledFactory) {
  // The installed factory is not tied to this test, so the earlier one is remembered and put back
  // after the cases.
  const tir::compiler::BuildLanguageFactory before = tir::compiler::build_language_factory();
  tir::compiler::install_build_language_factory(&recording_factory);
  const struct {
    const char* json;
    int calls;
    const char* language;
    const char* trimel;
  } cases[] = {
      {R"({"strict":"true"})", 0, "", ""},
      {R"({"language":"xx"})", 1, "xx", ""},
      {R"({"language":"en","trimel":"data/t"})", 1, "en", "data/t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Starts the count and both strings afresh, since the first case expects zero calls and empty
    // strings.
    factory_call = FactoryCall();
    const Blackboard board(options(c.json));
    EXPECT_EQ(factory_call.calls, c.calls);
    EXPECT_EQ(factory_call.language, c.language);
    EXPECT_EQ(factory_call.trimel, c.trimel);
    EXPECT_EQ(board.language, c.language);
    // A board without a language must hold no analysis at all; calling an empty one would throw,
    // hence the check before the stem is read.
    ASSERT_EQ(static_cast<bool>(board.stem_analysis), c.calls != 0);
    if (board.stem_analysis) {
      EXPECT_EQ(board.stem_analysis("word").at(0).stems.at(0), "stem");
    }
  }
  tir::compiler::install_build_language_factory(before);
}

// The Blackboard made current on the thread, as a build does before it parses.
class BlackboardReports : public testing::Test {
 protected:
  void SetUp() override { tir::compiler::get_ctx().set_blackboard(&board_); }
  // The context holds a bare pointer to board_, so it is cleared before the fixture and its board
  // are destroyed.
  void TearDown() override { tir::compiler::get_ctx().set_blackboard(nullptr); }

  Blackboard board_;
};

TEST_F(BlackboardReports, ReportsAreFiledUnderTheCurrentSourceFile) {
  board_.set_source_filename("a.vex");
  tir::compiler::compiler_error("first", 1, 2, "", 0);
  board_.set_source_filename("b.vex");
  tir::compiler::compiler_error("second", 3, 4, "", 0);
  tir::compiler::compiler_note("third", 5, 6, 0);

  // Reports are grouped by the file name that was current when they were filed: one under a.vex,
  // then two under b.vex in filing order.
  const auto& sinks = board_.sinks().sinks;
  ASSERT_EQ(sinks.size(), 2u);
  ASSERT_EQ(sinks.at("a.vex").size(), 1u);
  EXPECT_EQ(sinks.at("a.vex")[0].message, "first");
  ASSERT_EQ(sinks.at("b.vex").size(), 2u);
  EXPECT_EQ(sinks.at("b.vex")[1].type, DiagnosticsInfo::note);
  EXPECT_EQ(tir::compiler::get_current_parser_filename(), "b.vex");
  EXPECT_TRUE(tir::compiler::results::has_errors());
}

TEST_F(BlackboardReports, StrictnessAndWarningMaskDecideWhatIsFiled) {
  board_.set_source_filename("a.vex");
  // The mask is still 0 here, so a warning with id 64 is dropped and the call returns false.
  EXPECT_FALSE(tir::compiler::compiler_warning("masked", 1, 1, 64));
  tir::compiler::compiler_strict_warning("lenient", 1, 1, 0);
  board_.set_warning_mask(64);
  EXPECT_TRUE(tir::compiler::compiler_warning("kept", 2, 1, 64));
  // From here on a strict warning is filed as an error; the earlier call, made while the board was
  // lenient, gave a plain warning.
  board_.set_strict(true);
  tir::compiler::compiler_strict_warning("strict", 3, 1, 64);

  const auto& reports = board_.sinks().sinks.at("a.vex");
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].type, DiagnosticsInfo::warning);
  EXPECT_EQ(reports[0].message, "lenient");
  EXPECT_EQ(reports[1].message, "kept");
  EXPECT_EQ(reports[1].id, 64u);
  EXPECT_EQ(reports[2].type, DiagnosticsInfo::error);
  EXPECT_EQ(reports[2].message, "strict");
}

}  // namespace

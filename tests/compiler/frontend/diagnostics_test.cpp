/*
 * Checks how compiler reports are filed, filtered, counted and written out. A DiagnosticsScope
 * makes a DiagnosticsTarget current for the calling thread; the reporting functions then file into
 * that target's store, under its source_filename or under "app". The results functions read the
 * same store back as JSON, as formatted lines or as an error count. Since reports consult the
 * target when they are made, tests change its filename, mask, strictness or result type between
 * calls.
 */
#include "compiler/frontend/diagnostics.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/options.h"

namespace {

using tir::compiler::DiagnosticsInfo;
using tir::compiler::DiagnosticsScope;
using tir::compiler::DiagnosticsTarget;
using tir::compiler::ResultType;
namespace results = tir::compiler::results;

// A build's target made current for the test, with standard output captured.
class Diagnostics : public testing::Test {
 protected:
  // target_ is declared before scope_, so it exists when the scope takes it and outlives the scope
  // on destruction.
  Diagnostics() : scope_(target_) { target_.source_filename = "a.vex"; }
  // The destructor body runs before the members are destroyed, so std::cout no longer points at
  // out_'s buffer when out_ goes away.
  ~Diagnostics() override { std::cout.rdbuf(old_); }

  void capture() { old_ = std::cout.rdbuf(out_.rdbuf()); }

  DiagnosticsTarget target_;
  DiagnosticsScope scope_;
  std::ostringstream out_;
  // Initialised to the current buffer so that the destructor restores the right one even in tests
  // that do not call capture().
  std::streambuf* old_ = std::cout.rdbuf();
};

TEST_F(Diagnostics, ABuildWithoutReportsSucceedsWithNullSink) {
  EXPECT_STREQ(results::to_string(), R"({"return":true,"sink":null})");
  EXPECT_FALSE(results::has_errors());
}

TEST_F(Diagnostics, ReportsFormAnOrderedCompactDocument) {
  target_.warning_mask = ~0ULL;
  tir::compiler::compiler_error("bad ", 3, 7, "ctx", 0);
  // A line of -1 means no position: the expected entry has neither line nor column, although a
  // column is passed.
  tir::compiler::compiler_error_marker("... x ...", -1, 7);
  EXPECT_TRUE(tir::compiler::compiler_warning("w\xC3\xA9", 4, 1, 64));
  tir::compiler::compiler_note("n", 5, 2, 1024);
  tir::compiler::application_error("no file");
  // Keys come out in alphabetical order, and the code is written for the warning but not for the
  // note, which was given 1024. The two errors counted below are the one in "a.vex" and the one in
  // "app".
  EXPECT_STREQ(results::to_string(),
               "{\"return\":false,\"sink\":{"
               "\"a.vex\":[{\"column\":7,\"line\":3,\"msg\":\"bad ctx\",\"type\":\"error\"},"
               "{\"msg\":\"... x ...\",\"type\":\"error_marker\"},"
               "{\"code\":64,\"column\":1,\"line\":4,\"msg\":\"w\xC3\xA9\",\"type\":\"warning\"},"
               "{\"column\":2,\"line\":5,\"msg\":\"n\",\"type\":\"note\"}],"
               "\"app\":[{\"msg\":\"no file\",\"type\":\"error\"}]}}");
  EXPECT_EQ(results::count_errors(), 2U);
}

TEST_F(Diagnostics, MarkersOnlyAreNoErrors) {
  tir::compiler::compiler_error_marker("^", -1, 0);
  tir::compiler::compiler_warning("w", 1, 1, 0);
  EXPECT_FALSE(results::has_errors());
  EXPECT_EQ(results::count_errors(), 0U);
}

TEST_F(Diagnostics, WarningMaskDropsCodesNotAllInTheMask) {
  struct Case {
    std::uint64_t mask;
    long code;
    bool filed;
  };
  // A report is filed when (mask & code) == code. Mask 64 with code 64 | 128 = 192 leaves 64, not
  // 192, so it is dropped; code 0 passes even a mask of 0.
  const std::vector<Case> cases = {
      {0, 4, false}, {~0ULL, 4, true}, {0, 0, true}, {64, 64, true}, {64, 64 | 128, false},
  };
  for (const auto& c : cases) {
    DiagnosticsTarget target;
    target.warning_mask = c.mask;
    DiagnosticsScope scope(target);
    EXPECT_EQ(tir::compiler::compiler_warning("w", 1, 1, c.code), c.filed) << c.mask << c.code;
    tir::compiler::compiler_note("n", 1, 1, c.code);
    tir::compiler::compiler_error("e", 1, 1, "", c.code);
    // The mask governs notes and errors as well as warnings, so a case files three reports or
    // none.
    EXPECT_EQ(results::sinks()[""].size(), c.filed ? 3U : 0U) << c.mask << " " << c.code;
  }
}

// The error count is kept beside the reports, so it must follow every way the store changes:
// filing in any file, clearing it (as tests and builds between inputs do), and copying it into
// a parse result.
TEST_F(Diagnostics, ErrorCountFollowsTheStore) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::size_t errors;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, 0},
      {"errors in two files and the application",
       [this] {
         tir::compiler::compiler_error("e", 1, 1, "", 0);
         target_.source_filename = "b.vex";
         tir::compiler::compiler_error("e", 2, 1, "", 0);
         tir::compiler::application_error("a");
       },
       3},
      {"markers, warnings and notes are no errors",
       [] {
         tir::compiler::compiler_error_marker("^", -1, 1);
         tir::compiler::compiler_warning("w", 1, 1, 0);
         tir::compiler::compiler_note("n", 1, 1, 0);
         tir::compiler::application_note("n");
       },
       0},
      {"cleared after errors",
       [] {
         tir::compiler::compiler_error("e", 1, 1, "", 0);
         // Clearing goes directly through the store, so the store itself has to bring the count
         // back to 0.
         results::sinks().clear();
       },
       0},
      {"filed again after a clear",
       [] {
         tir::compiler::compiler_error("e", 1, 1, "", 0);
         results::sinks().clear();
         tir::compiler::compiler_warning("w", 1, 1, 0);
         tir::compiler::compiler_error("e", 1, 1, "", 0);
       },
       1},
      {"a list looked up without reports",
       [] {
         tir::compiler::compiler_error("e", 1, 1, "", 0);
         // Looking up an unknown file yields an empty list, which must not disturb the count of 1.
         EXPECT_TRUE(results::sinks()["other.vex"].empty());
       },
       1},
  };
  for (const auto& c : cases) {
    // The cases share the fixture's target, and one of them leaves source_filename at "b.vex", so
    // both the store and the name are put back first.
    results::sinks().clear();
    target_.source_filename = "a.vex";
    c.change();
    EXPECT_EQ(results::count_errors(), c.errors) << c.name;
    EXPECT_EQ(results::has_errors(), c.errors != 0) << c.name;
    const results::store copy = results::sinks();
    EXPECT_EQ(copy.errors(), c.errors) << c.name;
    // Recounts from the lists themselves, independently of the kept count, to show that the two
    // agree in the copy.
    std::size_t listed = 0;
    for (const auto& file : copy) {
      for (const auto& info : file.second) listed += info.type == DiagnosticsInfo::error ? 1 : 0;
    }
    EXPECT_EQ(listed, c.errors) << c.name;
  }
}

TEST_F(Diagnostics, StrictWarningsBecomeErrors) {
  tir::compiler::compiler_strict_warning("s", 1, 1, 4);
  // Without strict the report is dropped altogether rather than filed as a plain warning.
  EXPECT_TRUE(results::sinks().empty());
  target_.strict = true;
  tir::compiler::compiler_strict_warning("s", 1, 1, 4);
  EXPECT_TRUE(results::has_errors());
}

TEST_F(Diagnostics, InvalidUtf8MessagesAreReplaced) {
  tir::compiler::compiler_error("bad \xFF", 1, 1, "", 0);
  // Text and context are checked separately: "ok " is valid and stays, and only the cut-off
  // context is replaced.
  tir::compiler::compiler_error("ok ", 1, 1, "\xC3", 0);
  tir::compiler::compiler_warning("\xE2\x82", 1, 1, 0);
  const auto& list = results::sinks()["a.vex"];
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[0].message, "Cannot display context, has invalid utf8 characters");
  EXPECT_EQ(list[1].message, "ok Cannot display context, has invalid utf8 characters");
  EXPECT_EQ(list[2].message, "Cannot display context, has invalid utf8 characters");
}

// Marker and application texts skip the whole-message check; their bad bytes used to reach the
// JSON writer, which threw for the whole document.
TEST_F(Diagnostics, UncheckedTextsKeepTheDocumentWritable) {
  // The literal is split after \xFF because a hex escape takes in as many hex digits as follow,
  // and "b" is one.
  tir::compiler::compiler_error_marker(
      "... a\xFF"
      "b ...",
      -1, 3);
  tir::compiler::application_note("plug\xC3");
  std::string document;
  ASSERT_NO_THROW(document = results::to_string());
  // EF BF BD is the UTF-8 form of U+FFFD, which replaces just the bad byte and leaves the text
  // around it.
  EXPECT_EQ(document,
            "{\"return\":true,\"sink\":{"
            "\"a.vex\":[{\"msg\":\"... a\xEF\xBF\xBD"
            "b ...\",\"type\":\"error_marker\"}],"
            "\"app\":[{\"msg\":\"plug\xEF\xBF\xBD\",\"type\":\"note\"}]}}");
}

// Resetting between inputs used to drop every earlier report, so a failed build answered true.
TEST_F(Diagnostics, ResetKeepsEarlierReports) {
  target_.source_filename = "first.vex";
  tir::compiler::compiler_error("broken", 2, 1, "", 0);
  const char* before = results::to_string();
  EXPECT_NE(std::string(before).find("\"return\":false"), std::string::npos);
  results::ApiErrorInfo::reset();
  // Later reports would go to the new name; the earlier one must stay under "first.vex".
  target_.source_filename = "second.vex";
  EXPECT_TRUE(results::has_errors());
  EXPECT_EQ(
      std::string(results::to_string()),
      R"({"return":false,"sink":{"first.vex":[{"column":1,"line":2,"msg":"broken","type":"error"}]}})");
}

TEST_F(Diagnostics, ConsoleLinesAndMarkerIndent) {
  capture();
  target_.result_type = ResultType::console;
  target_.warning_mask = ~0ULL;
  tir::compiler::compiler_error_marker("lonely", -1, 4);
  tir::compiler::compiler_error("oops", 3, 7, "", 0);
  tir::compiler::compiler_error_marker("^", -1, 7);
  tir::compiler::compiler_warning("careful", 12, 1, 0x80);
  tir::compiler::application_error("no file");
  // The marker with no report before it indents by its own "-1", "4" and "unknown".
  EXPECT_EQ(out_.str(), std::string(5 + 3 + 7 + 4, ' ') +
                            "lonely\n"
                            "a.vex:3:7:error:oops\n" +
                            std::string(16, ' ') +
                            "^\n"
                            "a.vex:12:1:warning:(0x80) careful\n"
                            ":error:no file\n");
}

TEST_F(Diagnostics, ResultTypeOptionChoosesConsole) {
  capture();
  tir::compiler::compiler_note("quiet", 1, 1, 0);
  target_.configure(tir::Options(R"({"result_type":"console"})"));
  tir::compiler::compiler_note("loud", 1, 1, 0);
  target_.configure(tir::Options(R"({"result_type":"json"})"));
  tir::compiler::compiler_note("quiet again", 1, 1, 0);
  // Only the note made while console was selected is printed, yet the store holds all three:
  // printing comes in addition to filing.
  EXPECT_EQ(out_.str(), "a.vex:1:1:note:loud\n");
  EXPECT_EQ(results::sinks()["a.vex"].size(), 3U);
}

TEST_F(Diagnostics, FormattedErrorsPadReportsWithoutPosition) {
  tir::compiler::compiler_error("e", 3, 7, "", 0);
  tir::compiler::application_note("n");
  // The note gets 11 blanks in place of file and position, one fewer than the 12 characters of
  // "a.vex(3,7): ".
  const std::vector<std::string> expected = {"a.vex(3,7): e", std::string(3 + 8, ' ') + "n"};
  EXPECT_EQ(results::collect_formatted_errors(results::sinks()), expected);
}

TEST_F(Diagnostics, TypeNamesFallBackToNote) {
  const DiagnosticsInfo odd(static_cast<DiagnosticsInfo::MessageType>(9), 1, 1, "", 0);
  EXPECT_EQ(tir::compiler::diagnostic_type_to_string(odd), "note");
  const DiagnosticsInfo marker(DiagnosticsInfo::error_marker, 1, 1, "", 0);
  EXPECT_EQ(tir::compiler::diagnostic_type_to_string(marker), "error_marker");
}

TEST_F(Diagnostics, ReportingWithoutTargetIsALogicError) {
  // The fixture's scope covers only its own thread, so the new thread has no target. The exception
  // must be caught inside the lambda, as one leaving a thread's function ends the process.
  std::thread other([] { EXPECT_THROW(tir::compiler::application_note("x"), std::logic_error); });
  other.join();
}

// Worker threads of one build share its store; every report must arrive.
TEST_F(Diagnostics, ConcurrentReportersLoseNothing) {
  // These are constexpr so that the braced std::size_t conversions below are not narrowing errors.
  constexpr int threads = 8;
  constexpr int per_thread = 500;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([this, i] {
      // Each worker needs its own scope, since the current target is per thread; they all name the
      // same target_ and so fill one store.
      DiagnosticsScope scope(target_);
      for (int n = 0; n < per_thread; ++n) {
        if (n % 2 == 0) {
          tir::compiler::compiler_warning("w" + std::to_string(i), n, i, 0);
        } else {
          tir::compiler::application_note("n" + std::to_string(i));
        }
      }
    });
  }
  for (auto& worker : workers) {
    // The store is read only after the joins, when no worker can still be filing.
    worker.join();
  }
  // Half of 8 * 500 reports go to each list, so 2000 warnings and 2000 notes are expected.
  EXPECT_EQ(results::sinks()["a.vex"].size(), std::size_t{threads * per_thread / 2});
  EXPECT_EQ(results::sinks()["app"].size(), std::size_t{threads * per_thread / 2});
}

}  // namespace

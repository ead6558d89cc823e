/*
 * Checks how a compiler's JSON result becomes a return code and printed diagnostics, and how a
 * domain is checked by compiling it. The first tests hand result texts straight to the display
 * function, which gives 0 for success, -1 for a failed build and an exception for a document of
 * the wrong shape. The later ones go through the domain check, which passes its options to the
 * installed builder and puts the rendered diagnostics in the caller's message. The installed
 * builder is shared state: one fixture swaps in a recording function and restores the old builder
 * afterwards, the other works with the real compiler.
 */
#include "domain/compile_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/exception.h"
#include "tests/support/domain_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::testing::TempDir;
using vexlan::compiler::display_return_message;

struct Rendered {
  int code;
  std::string text;
};

// Printing into a string lets the tests compare the output exactly, line ends included. An
// exception passes straight through, so this serves only results that are expected to render.
Rendered render(const char* result, bool marker_layout) {
  std::ostringstream out;
  const int code = display_return_message(result, out, marker_layout);
  return {code, out.str()};
}

TEST(DisplayReturnMessage, RendersDiagnosticsOfFailedBuilds) {
  struct Case {
    const char* what;
    const char* result;
    bool marker_layout;
    int code;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"success prints nothing, warnings included",
       R"({"return":true,"sink":{"a.vex":[{"type":"warning","msg":"w","line":1,"column":2}]}})",
       true, 0, ""},
      {"success needs nothing else", R"({"return":true,"sink":7})", true, 0, ""},
      {"failure without sinks", R"({"return":false})", true, -1, ""},
      {"failure with an empty sink object", R"({"return":false,"sink":{}})", true, -1, ""},
      {"located line",
       R"({"return":false,"sink":{"a.vex":[{"type":"error","msg":"bad","line":12,"column":5,"code":3}]}})",
       true, -1, "a.vex:12:5:\"error\" bad\n"},
      {"plain line", R"({"return":false,"sink":{"a.vex":[{"type":"note","msg":"see"}]}})", true, -1,
       "a.vex:see\n"},
      {"marker line under the sink name",
       R"({"return":false,"sink":{"a.vex":[{"type":"error_marker","msg":"^","line":1,"column":1}]}})",
       true, -1, std::string(15, ' ') + "^\n"},
      {"marker without marker layout",
       R"({"return":false,"sink":{"a.vex":[{"type":"error_marker","msg":"^","line":1,"column":1}]}})",
       false, -1, "a.vex:1:1:\"error_marker\" ^\n"},
      {"marker without marker layout nor line",
       R"({"return":false,"sink":{"a.vex":[{"type":"error_marker","msg":"^"}]}})", false, -1,
       "a.vex:^\n"},
      {"sinks in key order, diagnostics in order",
       R"({"return":false,"sink":{"b.vex":[{"type":"error","msg":"b1"}],
           "a.vex":[{"type":"error","msg":"a1"},{"type":"note","msg":"a2"}]}})",
       true, -1, "a.vex:a1\na.vex:a2\nb.vex:b1\n"},
      {"sink array named by index",
       R"({"return":false,"sink":[[{"type":"error","msg":"x"}],[{"type":"error","msg":"y"}]]})",
       true, -1, "0:x\n1:y\n"},
      {"diagnostics object walked by its values",
       R"({"return":false,"sink":{"a.vex":{"k2":{"type":"error","msg":"two"},"k1":{"type":"error","msg":"one"}}}})",
       true, -1, "a.vex:one\na.vex:two\n"},
      {"type in JSON form, message as it stands",
       R"({"return":false,"sink":{"a.vex":[{"type":"e\"r","msg":"q\"m","line":2,"column":0}]}})",
       true, -1, "a.vex:2:0:\"e\\\"r\" q\"m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rendered rendered = render(c.result, c.marker_layout);
    EXPECT_EQ(rendered.code, c.code);
    EXPECT_EQ(rendered.text, c.printed);
  }
  // A null pointer, which a builder may return in place of a result, counts as a failed build and
  // not as malformed JSON.
  EXPECT_EQ(render(nullptr, true).code, -1);
}

// Result documents may come from a host; whatever is missing or of the wrong kind must be
// reported, never read.
TEST(DisplayReturnMessage, MalformedResultsRaiseAClearErrorAndPrintNothing) {
  struct Case {
    const char* result;
    std::string message;
  };
  const std::string prefix = "Invalid compiler result: ";
  // Diagnostics are counted from 0 within their sink, and a sink in an array goes by its index, as
  // in the last case below.
  const std::string first = "diagnostic 0 of sink \"a.vex\"";
  // A missing "return" is reported like an explicit null. A failed build may lack "sink"
  // altogether, but a "sink" that is null is an error. "line" and "column" must come together and
  // both be integers, so 1.5 and "3" are refused.
  const std::vector<Case> cases = {
      {R"({})", prefix + "\"return\" must be boolean, but is null"},
      {R"({"return":"yes"})", prefix + "\"return\" must be boolean, but is string"},
      {R"({"return":null})", prefix + "\"return\" must be boolean, but is null"},
      {R"([true])", prefix + "must be an object, but is array"},
      {R"("text")", prefix + "must be an object, but is string"},
      {R"(12)", prefix + "must be an object, but is number"},
      {R"({"return":false,"sink":"a.vex"})", prefix + "\"sink\" must be an object, but is string"},
      {R"({"return":false,"sink":null})", prefix + "\"sink\" must be an object, but is null"},
      {R"({"return":false,"sink":{"a.vex":5}})",
       prefix + "sink \"a.vex\" must be an array, but is number"},
      {R"({"return":false,"sink":{"a.vex":[5]}})",
       prefix + first + " must be an object, but is number"},
      {R"({"return":false,"sink":{"a.vex":[{"msg":"m"}]}})", prefix + first + " has no \"type\""},
      {R"({"return":false,"sink":{"a.vex":[{"type":"error"}]}})",
       prefix + first + " has no \"msg\""},
      {R"({"return":false,"sink":{"a.vex":[{"type":1,"msg":"m"}]}})",
       prefix + first + ": \"type\" must be string, but is number"},
      {R"({"return":false,"sink":{"a.vex":[{"type":"error","msg":["m"]}]}})",
       prefix + first + ": \"msg\" must be string, but is array"},
      {R"({"return":false,"sink":{"a.vex":[{"type":"error","msg":"m","line":3}]}})",
       prefix + first + " has \"line\" without \"column\""},
      {R"({"return":false,"sink":{"a.vex":[{"type":"error","msg":"m","column":3}]}})",
       prefix + first + " has \"column\" without \"line\""},
      {R"({"return":false,"sink":{"a.vex":[{"type":"error","msg":"m","line":"3","column":1}]}})",
       prefix + first + ": \"line\" and \"column\" must be integers"},
      {R"({"return":false,"sink":{"a.vex":[{"type":"error","msg":"m","line":1,"column":1.5}]}})",
       prefix + first + ": \"line\" and \"column\" must be integers"},
      {R"({"return":false,"sink":[[{"type":"error","msg":"fine"},{"type":"error"}]]})",
       prefix + "diagnostic 1 of sink \"0\" has no \"msg\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    std::ostringstream out;
    try {
      display_return_message(c.result, out, true);
      // Reached only if the call returned normally; without it a malformed result that was
      // silently accepted would go unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const tir::Exception& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // This matters most for the last case, where a good diagnostic comes before the bad one: not
    // even the good one may be printed, so the output has to wait until the whole document has
    // been checked.
    EXPECT_EQ(out.str(), "");
  }
}

TEST(DisplayReturnMessage, TextThatIsNoJsonIsReported) {
  // The number 1e99999 follows the JSON grammar but does not fit a double, and the JSON library
  // throws a different exception type for it than for a syntax error; both must arrive as the
  // project's own exception. The last text is an ordinary literal because a raw one would not turn
  // \xff into a byte, here one that is not valid UTF-8.
  for (const char* text :
       {"", "not json", R"({"return":false} trailing)", R"({"return":false /* comment */})",
        R"({"return":false,"sink":{"a.vex":[{"line":1e99999}]}})", "{\"return\":\"\xff\"}"}) {
    SCOPED_TRACE(text);
    std::ostringstream out;
    try {
      display_return_message(text, out, true);
      ADD_FAILURE() << "no error";
    } catch (const tir::Exception& error) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // What follows the prefix is not compared.
      EXPECT_EQ(std::string(error.what()).rfind("Invalid compiler result: not JSON: ", 0), 0u)
          << error.what();
    }
  }
}

// Compile-on-load asks whichever builder the host installed, and only that one.
class InstalledDomainBuilder : public ::testing::Test {
 protected:
  void SetUp() override { before = tir::domain_builder(); }
  // Runs after a failed test as well, so a recording or null builder does not stay installed for
  // the tests that follow.
  void TearDown() override { tir::install_domain_builder(before); }

  // Static, so that its address can be installed as a plain function. It has no fixture object to
  // reach, so what it records and what it answers are static too.
  static const char* recording_builder(const std::string& options) {
    asked.push_back(options);
    return answer;
  }

  // Being static, this outlasts a single test and is not reset by a new fixture, so it has to be
  // cleared before each check that compares it.
  static inline std::vector<std::string> asked;
  static inline const char* answer = nullptr;
  tir::DomainBuilder before = nullptr;
};

TEST_F(InstalledDomainBuilder, TheBuildersResultDecidesTheCheck) {
  struct Case {
    const char* what;
    const char* result;
    int code;
    std::string message;
  };
  // Success leaves the caller's message alone, while each kind of failure replaces it, if only
  // with an empty text. Starting from "untouched" tells these two apart, which an empty start
  // could not.
  const std::vector<Case> cases = {
      {"success keeps the message", R"({"return":true})", 0, "untouched"},
      {"failure without sinks empties it", R"({"return":false})", -1, ""},
      {"failure renders the diagnostics",
       R"({"return":false,"sink":{"a.vex":[{"type":"error","msg":"bad","line":2,"column":3}]}})",
       -1, "a.vex:2:3:\"error\" bad\n"},
      {"no result at all", nullptr, -1, ""},
  };
  tir::install_domain_builder(&recording_builder);
  for (const Case& c : cases) {
    asked.clear();
    answer = c.result;
    std::string message = "untouched";
    EXPECT_EQ(tir::check_domain_file(std::string(R"({"domains":"d"})"), message), c.code) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    // Comparing the whole list shows that the builder was asked exactly once and got the options
    // unchanged.
    EXPECT_EQ(asked, std::vector<std::string>{R"({"domains":"d"})"}) << c.what;
  }
}

TEST_F(InstalledDomainBuilder, WithoutABuilderNothingIsCompiled) {
  tir::install_domain_builder(nullptr);
  std::string message = "untouched";
  // With no builder there is no result to judge, so the check throws instead of returning -1, and
  // it does so before it changes the message.
  EXPECT_THROW(tir::check_domain_file(std::string(R"({"domains":"d"})"), message), tir::Exception);
  EXPECT_EQ(message, "untouched");
}

// Compile-on-load through the real builder, with the options the domain loader passes.
class CheckDomainFile : public ::testing::Test {
 protected:
  // Besides making the options, this writes the source to disk, always under the same name, so a
  // second call in one test replaces the rule of the first.
  std::string options(const std::string& source) const {
    tmp.write("domain/a.vex", source);
    // The JSON library turns a braced list of pairs that each start with a string into an object,
    // not an array of arrays.
    return nlohmann::json{{"trimel", tmp.path().string()},
                          {"domains", (tmp.path() / "domain").string()}}
        .dump();
  }

  TempDir tmp;
  const tir::testing::CompilerAsDomainBuilder builder;
};

TEST_F(CheckDomainFile, BuildWithoutErrorsLeavesTheMessageAlone) {
  std::string message = "untouched";
  EXPECT_EQ(tir::check_domain_file(options("rule:{ <\"a\"> } = Aa;\n"), message), 0);
  EXPECT_EQ(message, "untouched");
  // Shows that a build really ran and left its output beside the source; a return code of 0 alone
  // would not prove that.
  EXPECT_TRUE(fs::exists(tmp.path() / "domain" / "domain.dom"));

  // The same check through the stream overload, with another rule so that the source differs from
  // the one already built.
  std::stringstream stream;
  stream << options("rule:{ <\"b\"> } = Bb;\n");
  EXPECT_EQ(tir::check_domain_file(stream, message), 0);
  EXPECT_EQ(message, "untouched");
}

TEST_F(CheckDomainFile, FailedBuildGivesTheRenderedDiagnostics) {
  std::string message = "untouched";
  const std::string source = (tmp.path() / "domain" / "a.vex").string();
  EXPECT_EQ(tir::check_domain_file(options("rule:{ <\"a\" } = ;\n"), message), -1);
  EXPECT_NE(message, "untouched");
  EXPECT_NE(message.find(source + ":1:"), std::string::npos) << message;
  EXPECT_NE(message.find(":\"error\" "), std::string::npos) << message;

  std::stringstream stream;
  stream << options("rule:{ <\"a\" } = ;\n");
  std::string again;
  EXPECT_EQ(tir::check_domain_file(stream, again), -1);
  // The same faulty source, written again and read through the stream overload, must give the same
  // text to the byte, although this message started out empty.
  EXPECT_EQ(again, message);
}

TEST_F(CheckDomainFile, OptionsThatAreNoJsonRaiseTheBuildersError) {
  std::string message = "untouched";
  // The text breaks off inside an object. The JSON library's own exception comes through unchanged
  // here, unlike a malformed result, which is reported as the project's exception.
  EXPECT_THROW(tir::check_domain_file(std::string("{trimel"), message), nlohmann::json::exception);
  EXPECT_EQ(message, "untouched");
}

}  // namespace

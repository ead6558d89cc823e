// Rule tests from end to end: a source whose rules carry "@test" decorators is compiled with
// "unit_test" over the sample English package; the tests run the freshly built domain through
// the public interface and come back in the compiler result as notes, errors and one total.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/domain_collection.h"
#include "api/rule_test_host.h"
#include "api/vexlan_analyzer.h"
#include "api/vexlan_engine.h"
#include "compiler/builder/build_driver.h"
#include "compiler/builder/rule_tests.h"
#include "compiler/frontend/blackboard.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each rule has one passing and one failing test; the second rule refers to a concept nobody
// makes.
const char* const kSource =
    "@test: John Smith\n"
    "@test: Mary Jones\n"
    "@expected: Mary Jones = Person\n"
    "rule:{ <\"John\"> <\"Smith\"> }=Person;\n"
    "\n"
    "@test: John Smith arrived\n"
    "@expected: John Smith arrived = Arrival\n"
    "@dependency: John Smith = Person\n"
    "@not_expected: Departure\n"
    "@test: John Smith left\n"
    "@not_expected: Person\n"
    "rule:{ Person <\"arrived\"> }=Arrival;\n"
    "rule:{ Nobody <\"left\"> }=Departure;\n";

class RuleTests : public ::testing::Test {
 protected:
  RuleTests() : saved_trimel(saved("VEXLAN_TRIMEL")), saved_root(saved("VEXLAN_ROOT")) {
    // The build's options are the only way to the language data here: the engines' root is an
    // empty folder, where no default data folder is found.
    unsetenv("VEXLAN_TRIMEL");
    fs::create_directories(folder_.path() / "root");
    setenv("VEXLAN_ROOT", (folder_.path() / "root").c_str(), 1);
    source = folder_.path() / "rules.vex";
    dom = folder_.path() / "rules.dom";
  }

  ~RuleTests() override {
    restore("VEXLAN_TRIMEL", saved_trimel);
    restore("VEXLAN_ROOT", saved_root);
  }

  static std::pair<bool, std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    return {value != nullptr, value != nullptr ? value : ""};
  }
  static void restore(const char* name, const std::pair<bool, std::string>& value) {
    if (value.first) {
      setenv(name, value.second.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  json build(const std::string& text, const json& extra = json::object()) {
    std::ofstream(source, std::ios::binary) << text;
    return build_files(source.string(), extra);
  }

  // Builds the sources of the ','-separated `files` with their tests.
  json build_files(const std::string& files, const json& extra = json::object()) {
    json options = {{"input_files", files},
                    {"output_file", dom.string()},
                    {"unit_test", "true"},
                    {"force", "true"},
                    {"disable_plugin_calls", "true"},
                    {"language", "english"},
                    {"trimel", VEXLAN_SAMPLE_TRIMEL}};
    options.update(extra);
    return json::parse(tir::compiler::build_domain(options.dump()));
  }

  // (type, line, message) of every report of the source.
  std::vector<std::tuple<std::string, int, std::string>> reports(const json& result) const {
    std::vector<std::tuple<std::string, int, std::string>> out;
    for (const auto& [file, list] : result.at("sink").items()) {
      if (file == "app") continue;
      for (const auto& report : list) {
        out.emplace_back(report.at("type").get<std::string>(), report.value("line", -1),
                         report.at("msg").get<std::string>());
      }
    }
    return out;
  }

  static std::vector<std::string> app_messages(const json& result) {
    std::vector<std::string> out;
    if (!result.at("sink").contains("app")) return out;
    for (const auto& report : result["sink"]["app"]) out.push_back(report.at("msg"));
    return out;
  }

  bool has(const json& result, const std::string& type, int line, const std::string& message) {
    for (const auto& [t, l, m] : reports(result)) {
      if (t == type && l == line && m == message) return true;
    }
    return false;
  }

  std::pair<bool, std::string> saved_trimel;
  std::pair<bool, std::string> saved_root;
  tir::testing::TempDir folder_;
  fs::path source;
  fs::path dom;
};

TEST_F(RuleTests, PassingAndFailingTestsAppearInTheResult) {
  const json result = build(kSource);
  SCOPED_TRACE(result.dump(1));
  EXPECT_FALSE(result.at("return").get<bool>());
  // The tests ran against the domain of this build, whose file stays.
  EXPECT_TRUE(fs::exists(dom));

  EXPECT_TRUE(has(result, "note", 4, "@test(ok): John Smith"));
  EXPECT_TRUE(has(result, "note", 4, "  @expected(ok): { John Smith } = Person;"));
  EXPECT_TRUE(has(result, "error", 4, "@test(failed): Mary Jones"));
  EXPECT_TRUE(has(result, "error", 4, "  @expected(failed): { Mary Jones } = Person;"));

  EXPECT_TRUE(has(result, "note", 12, "@test(ok): John Smith arrived"));
  EXPECT_TRUE(has(result, "note", 12, "  @dependency(ok): { John Smith } = Person;"));
  EXPECT_TRUE(has(result, "note", 12, "  @not_expected(ok): Departure; has been filterd."));
  EXPECT_TRUE(has(result, "error", 12, "@test(failed): John Smith left"));
  EXPECT_TRUE(has(result, "error", 12, "  @not_expected(failed)found : Person;"));

  EXPECT_TRUE(has(result, "error", 13,
                  " Concept 'Nobody' is not found in project or in the dependencies of the "
                  "project or you meant 'Nobody' to be a literal or a stem."));

  // A failed test shows the rule and the analysed sentence with its offsets.
  bool printed_rule = false;
  bool printed_result = false;
  for (const auto& [type, line, message] : reports(result)) {
    if (type != "error") continue;
    printed_rule |= message.rfind("  @match(failed): rule:", 0) == 0;
    printed_result |= message.rfind("\n  s(0,10)", 0) == 0 &&
                      message.find("t(0,4) \"Mary\"") != std::string::npos;
  }
  EXPECT_TRUE(printed_rule);
  EXPECT_TRUE(printed_result);

  const auto app = app_messages(result);
  EXPECT_NE(std::find(app.begin(), app.end(), "TestResult: 3 rules, 4 tests, 2 failed"), app.end());
}

TEST_F(RuleTests, EverySourceRunsItsTestsAfterATestOfAnEarlierOneFailed) {
  struct Source {
    const char* name;
    const char* text;
    const char* outcome;
  };
  const Source sources[] = {
      {"a.vex", "@test: Mary Jones\nrule:{ <\"John\"> }=Person;\n", "@test(failed): Mary Jones"},
      {"b.vex", "@test: Mary\nrule:{ <\"Jones\"> }=Surname;\n", "@test(failed): Mary"},
      {"c.vex", "@test: John\nrule:{ <\"John\"> }=Name;\n", "@test(ok): John"},
  };
  std::string files;
  for (const Source& s : sources) {
    const fs::path file = folder_.path() / s.name;
    std::ofstream(file, std::ios::binary) << s.text;
    files += (files.empty() ? "" : ",") + file.string();
  }
  const json result = build_files(files);
  SCOPED_TRACE(result.dump(1));
  EXPECT_FALSE(result.at("return").get<bool>());
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    const std::string sink = fs::canonical(folder_.path() / s.name).string();
    ASSERT_TRUE(result.at("sink").contains(sink));
    std::vector<std::string> outcomes;
    for (const auto& report : result["sink"][sink]) {
      const std::string message = report.at("msg");
      if (message.rfind("@test", 0) == 0) outcomes.push_back(message);
    }
    EXPECT_EQ(outcomes, std::vector<std::string>{s.outcome});
  }
  const auto app = app_messages(result);
  EXPECT_NE(std::find(app.begin(), app.end(), "TestResult: 3 rules, 3 tests, 2 failed"), app.end());
}

TEST_F(RuleTests, ATestSeesEachWordAsARunSeesIt) {
  // A test passes exactly when a run of the built domain over its text finds the concept: the
  // first word of a sentence is read as in a run too.
  struct Case {
    const char* text;
    const char* words;
  };
  const Case cases[] = {
      {"The man came.", "The man"},
      {"He saw the man.", "the man"},
      {"Yesterday the man came.", "the man"},
  };
  std::string text;
  for (const Case& c : cases) {
    text += std::string("@test: ") + c.text + "\n@expected: " + c.words + " = Thing\n";
  }
  text += "rule:{ <Det> <Nn> }=Thing;\n";
  const int rule_line = 2 * static_cast<int>(std::size(cases)) + 1;
  const json result = build(text);
  SCOPED_TRACE(result.dump(1));

  // As a host makes its analyzer for a run: the language and nothing else.
  const vexlan::engine::Engine engine(vexlan::common::Options{{"trimel", VEXLAN_SAMPLE_TRIMEL}});
  const vexlan::analyzer::Analyzer analyzer(engine, {{"language", "english"}});
  const auto domains = tir::make_domain_collection(engine, {dom.string()}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vexlan::analyzer::Results ran = analyzer(c.text, {});
    for (const auto& domain : domains) ran = domain(ran);
    bool found = false;
    for (const auto& [made, covered] : tir::compiler::collect_concepts(*ran.parse_results(true))) {
      found |= made.name == "Thing" && covered.text == c.words;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(has(result, "note", rule_line, std::string("@test(ok): ") + c.text), found);
  }
}

TEST_F(RuleTests, RuleInformationTellsTheTestedRuleFromAnother) {
  // Both rules make Person of the same words; the test belongs to the second.
  const json result = build(
      "rule:{ <\"John\"> <\"Smith\"> }=Person;\n"
      "@test: John Smith\n"
      "rule:{ <\"John\"> <\"Smith\"> <\"Jr\">? }=Person;\n");
  SCOPED_TRACE(result.dump(1));
  bool overlap = false;
  for (const auto& [type, line, message] : reports(result)) {
    overlap |= type == "warning" && message.rfind("    Found overlapping rule : ", 0) == 0 &&
               message.find("rules.vex:1") != std::string::npos;
  }
  EXPECT_TRUE(overlap);
  EXPECT_TRUE(has(result, "note", 3, "@test(ok): John Smith"));
}

TEST_F(RuleTests, TagOutputMarksTheFailurePrintout) {
  const json result =
      build("@test: Mary Jones\nrule:{ <\"John\"> }=Person;\n", {{"tag_output", "true"}});
  bool tagged = false;
  for (const auto& [type, line, message] : reports(result)) {
    tagged |= message.find("\"<literal>Mary</literal>\"") != std::string::npos;
  }
  EXPECT_TRUE(tagged) << result.dump(1);
}

TEST_F(RuleTests, IgnoredCodesSilenceTheTestReports) {
  // 512 and 1024: the failed and passed lines; the rule printout (code 0) stays.
  const json result = build("@test: Mary Jones\n@test: John\nrule:{ <\"John\"> }=Person;\n",
                            {{"ignore_codes", "0x600"}});
  SCOPED_TRACE(result.dump(1));
  for (const auto& [type, line, message] : reports(result)) {
    EXPECT_EQ(message.rfind("@test", 0), std::string::npos) << message;
  }
  EXPECT_FALSE(result.at("return").get<bool>());
}

TEST_F(RuleTests, HostileDecoratorsGiveDiagnostics) {
  const std::string huge(200000, 'x');
  const json result = build("@test: " + huge + "\n@expected: " + huge +
                            " = Person\n@test: John\n@not_expected: a=b\n"
                            "rule:{ <\"John\"> }=Person;\n");
  SCOPED_TRACE(result.dump().substr(0, 2000));
  bool too_long = false;
  bool not_expected = false;
  for (const auto& [type, line, message] : reports(result)) {
    too_long |= type == "error" && message.rfind("Invalid test statement '@test'", 0) == 0;
    not_expected |= type == "error" && line == 0 &&
                    message ==
                        "Invalid test statement '@not_expected' only accepts a URI, ex: "
                        "'@not_expected: Person'";
  }
  EXPECT_TRUE(too_long);
  EXPECT_TRUE(not_expected);
  EXPECT_TRUE(has(result, "note", 5, "@test(ok): John"));
}

TEST_F(RuleTests, ATrimelGivenOnlyInTheOptionsReachesTheTestAnalyzer) {
  // No data folder in the environment: the test analyzer finds the language only through the
  // build's "trimel", and the built domain survives the test pass.
  const json result = build("@test: John\nrule:{ <\"John\"> }=Person;\n");
  EXPECT_TRUE(result.at("return").get<bool>()) << result.dump(1);
  EXPECT_TRUE(has(result, "note", 2, "@test(ok): John"));
  EXPECT_TRUE(fs::exists(dom));
}

TEST_F(RuleTests, ATestDomainThatDoesNotLoadIsReportedAndLeftOut) {
  ASSERT_TRUE(
      build("rule:{ <\"John\"> }=Person;\n", {{"unit_test", "false"}}).at("return").get<bool>());
  tir::compiler::Blackboard bb;
  bb.engine = std::make_shared<vexlan::engine::Engine>(
      vexlan::common::Options{{"trimel", VEXLAN_SAMPLE_TRIMEL}});
  const std::string missing = (folder_.path() / "missing.dom").string();
  bb.domain_files = {missing};
  bb.domain_file = dom.string();
  tir::testing::CaptureStderr err;
  const auto domains = tir::compiler::make_test_domain_collection(bb);
  const std::string reported = err.finish();
  // The domain under test still loads after the one that failed.
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(bb.domain_files, (std::vector<std::string>{missing, dom.string()}));
  EXPECT_NE(reported.find("missing.dom"), std::string::npos) << reported;
  EXPECT_EQ(reported.back(), '\n');
}

TEST_F(RuleTests, WithoutUnitTestNoTestRuns) {
  const json result = build("@test: Mary\nrule:{ <\"John\"> }=Person;\n", {{"unit_test", "false"}});
  EXPECT_TRUE(result.at("return").get<bool>()) << result.dump(1);
  EXPECT_TRUE(app_messages(result).empty());
}

}  // namespace

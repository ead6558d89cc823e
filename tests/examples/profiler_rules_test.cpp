// The rule profiler from end to end: .vex sources compiled by the project's builder, run over a
// text that the sample English package analyses, in a document that asks for profiling. Times
// vary from run to run, so the report is checked for its structure, its counts and the order of
// its members, never for its times.
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"
#include "language/language_module.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;

const fs::path kProfilerPackage = VEXLAN_SAMPLE_TRIMEL;

// Line 1 matches twice, line 2 once, line 3 never (its word is in no sentence).
const char* const kRules =
    "rule:{ <\"old\"> <\"man\"> }=Elder;\n"
    "rule:{ <\"market\"> }=Place;\n"
    "rule:{ <\"zebra\"> }=Zebra;\n";
const char* const kText = "The old man walked to the market. An old man ran home.";

class ProfilerRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = tir::sample::make_engine(kProfilerPackage);
    // Short rule information: the concepts carry "<file id>:<line>", which the report resolves.
    const auto options =
        tir::convert_string_to_api_options(R"({"language":"english","dbg":"rule_info_short"})");
    analyzer_ = new tir::api::Analyzer(engine_, engine_->get_language_module(options), options);
  }
  static void TearDownTestSuite() {
    delete analyzer_;
    analyzer_ = nullptr;
    engine_.reset();
  }

  fs::path compile(const std::string& source) {
    return tir::testing::compile_domain(folder_.path(), {{"rules.vex", source}});
  }

  // A profiled document with the text analysed and the domain's rules run over it.
  std::shared_ptr<tir::Blackboard> run(const fs::path& dom) {
    auto document = std::make_shared<tir::Blackboard>(
        analyzer_->analyzer, tir::convert_string_to_api_options(R"({"profiler":"true"})"));
    document->set_analyzer(analyzer_->analyzer);
    text_ = kText;
    tir::sample::analyse(*document, text_.data(), text_.size());
    tir::sample::run_rules(*document, tir::sample::load_domain(dom));
    return document;
  }

  static std::shared_ptr<tir::Engine> engine_;
  static tir::api::Analyzer* analyzer_;
  tir::testing::TempDir folder_;
  std::string text_;
};

std::shared_ptr<tir::Engine> ProfilerRules::engine_;
tir::api::Analyzer* ProfilerRules::analyzer_ = nullptr;

// Every rule record by its source line, from the report's file entry of rules.vex.
std::map<std::uint64_t, nlohmann::json> locations_by_line(const nlohmann::json& files,
                                                          const std::string& file) {
  std::map<std::uint64_t, nlohmann::json> by_line;
  for (const auto& location : files.at(file).at("locations")) {
    by_line[location.at("line").get<std::uint64_t>()] = location;
  }
  return by_line;
}

TEST_F(ProfilerRules, ReportsEveryRuleOfTheDomainWithItsHits) {
  const fs::path dom = compile(kRules);
  const auto document = run(dom);
  ASSERT_TRUE(rule_state(*document).profiler);
  const tir::profiler::Profiler& profiler = *rule_state(*document).profiler;

  // The file names came from the domain's companion.
  const std::string source = (folder_.path() / "rules.vex").string();
  std::set<std::string> names;
  for (const auto& [id, name] : profiler.files) names.insert(name);
  EXPECT_EQ(names.count(source), 1U);

  const std::string& text = profiler.report();
  const nlohmann::json report = nlohmann::json::parse(text);

  // Members in key order, descriptions as fixed.
  EXPECT_EQ(text.rfind(R"({"profile":{"matches":{"concept":)", 0), 0U) << text;
  EXPECT_EQ(report.at("profile").at("matches").at("description"),
            "results of rules that matches the same data.");
  EXPECT_EQ(report.at("profile").at("rules").at("description"),
            "timing/counts of the different rules,lexicons,api calls,anaphora and conjecture.");
  EXPECT_NE(text.find(R"(},"description":"results of rules that matches the same data."},)"
                      R"("rules":{"description":"timing/counts of the different rules,lexicons,)"
                      R"(api calls,anaphora and conjecture.","files":{)"),
            std::string::npos)
      << text;
  const std::regex location_object(
      R"(\{"hits":\{[^\[\]]*?\},"line":[0-9]+,"nanosec":[0-9.e+-]+,"triggered":[0-9]+\})");
  const auto objects = std::distance(
      std::sregex_iterator(text.begin(), text.end(), location_object), std::sregex_iterator());

  const nlohmann::json& files = report.at("profile").at("rules").at("files");
  ASSERT_TRUE(files.contains(source)) << text;
  const auto rules = locations_by_line(files, source);
  ASSERT_EQ(rules.size(), 3U) << text;
  std::size_t listed = 0;
  for (const auto& [file, entry] : files.items()) listed += entry.at("locations").size();
  EXPECT_EQ(static_cast<std::size_t>(objects), listed) << text;

  const nlohmann::json& elder = rules.at(1);
  EXPECT_EQ(elder.at("hits"), nlohmann::json::parse(R"({"Elder":{"cnt":2}})"));
  EXPECT_EQ(elder.at("triggered"), 2);  // one run per sentence that holds its words
  EXPECT_GT(elder.at("nanosec").get<double>(), 0.0);
  EXPECT_EQ(rules.at(2).at("hits"), nlohmann::json::parse(R"({"Place":{"cnt":1}})"));
  EXPECT_EQ(rules.at(2).at("triggered"), 1);
  // Registered when its collection ran, though never a candidate.
  const nlohmann::json& zebra = rules.at(3);
  EXPECT_EQ(zebra.at("hits"), nlohmann::json::object());
  EXPECT_EQ(zebra.at("triggered"), 0);
  EXPECT_EQ(zebra.at("nanosec"), 0.0);
  EXPECT_NE(text.find(R"({"hits":{},"line":3,"nanosec":0.0,"triggered":0})"), std::string::npos);

  // The locations of a file are in ascending time: the rule that never ran comes first.
  const auto& ordered = files.at(source).at("locations");
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_LE(ordered[i - 1].at("nanosec").get<double>(), ordered[i].at("nanosec").get<double>());
  }

  // Per rule id, the same counts in the records.
  for (const auto& [key, info] : profiler.records) {
    const tir::profiler::ParseRuleIDType parsed = profiler.parse_rule_id(key);
    if (parsed.filename != source) continue;
    const std::map<std::uint64_t, std::string> expected_uri = {{1, "Elder"}, {2, "Place"}, {3, ""}};
    const std::string& uri = expected_uri.at(static_cast<std::uint64_t>(parsed.line));
    EXPECT_EQ(info.hits.size(), uri.empty() ? 0U : 1U) << key;
  }

  // One rule location per concept and text: nothing is listed as produced by several rules.
  EXPECT_EQ(report.at("profile").at("matches").at("concept"), nlohmann::json::object());
  EXPECT_EQ(profiler.concept_hits.at("Elder").texts.at("old man").size(), 1U);
  const auto& where = *profiler.concept_hits.at("Elder").texts.at("old man").begin();
  EXPECT_EQ(profiler.resolve_filename(where.rule).filename, source);
  EXPECT_EQ(profiler.resolve_filename(where.rule).line, 1);
}

TEST_F(ProfilerRules, RulesOfTheSameConceptOverTheSameTextAreNamedTogether) {
  const fs::path dom = compile(
      "rule:{ <\"old\"> <\"man\"> }=Elder;\n"
      "rule:{ <\"old\"> <'man'> }=Elder;\n");
  const auto document = run(dom);
  const std::string& text = rule_state(*document).profiler->report();
  const nlohmann::json report = nlohmann::json::parse(text);
  const std::string source = (folder_.path() / "rules.vex").string();
  const nlohmann::json& concepts = report.at("profile").at("matches").at("concept");
  ASSERT_TRUE(concepts.contains("Elder")) << text;
  ASSERT_TRUE(concepts.at("Elder").contains("old man")) << text;
  EXPECT_EQ(concepts.at("Elder").at("old man").at("rules"),
            nlohmann::json::parse(R"([{"file":")" + source + R"(","line":1},{"file":")" + source +
                                  R"(","line":2}])"))
      << text;
}

TEST_F(ProfilerRules, ADomainWithoutItsCompanionIsProfiledUnderFileIds) {
  const fs::path dom = compile(kRules);
  const fs::path companion = fs::path(dom).replace_extension(".dom_inc");
  ASSERT_TRUE(fs::exists(companion));
  fs::remove(companion);

  const auto document = run(dom);
  EXPECT_FALSE(fs::exists(companion));  // profiling never creates it
  const tir::profiler::Profiler& profiler = *rule_state(*document).profiler;
  EXPECT_TRUE(profiler.files.empty());
  const nlohmann::json report = nlohmann::json::parse(profiler.report());
  const nlohmann::json& files = report.at("profile").at("rules").at("files");
  const std::string source = (folder_.path() / "rules.vex").string();
  std::size_t hits = 0;
  for (const auto& [file, entry] : files.items()) {
    EXPECT_NE(file, source);  // the source's path is known only from the companion
    for (const auto& location : entry.at("locations")) {
      for (const auto& [uri, hit] : location.at("hits").items())
        hits += hit.at("cnt").get<std::size_t>();
    }
  }
  EXPECT_EQ(hits, 3U);
}

}  // namespace

// The diagnostics a whole build returns: sources compiled by the project's builder, and the
// style hints and stem checks in the result JSON exactly as a caller reads them.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/build_language.h"
#include "compiler/builder/build_driver.h"
#include "compiler/checks/stem_analytics.h"
#include "tests/support/temp_dir.h"

#if VEXLAN_DOCUMENT_EXPORTS
#include "api/vexlan_analyzer.h"
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Compiles rule sources through build_domain with JSON options and compares the findings in the
// parsed result with the expected ones. The fixture's build() writes the source to a temporary
// folder, runs the build and keeps the path under which the result's sink lists the findings. The
// style hint tests name no language. The stem and token checks need an analyzer, so they are
// compiled just with VEXLAN_DOCUMENT_EXPORTS, and those that run a build set VEXLAN_TRIMEL first
// and skip when the first build throws.
json warning(int line, long code, const std::string& message) {
  return json{{"code", code}, {"column", 0}, {"line", line}, {"msg", message}, {"type", "warning"}};
}

// The leading space belongs to the message. The delimiter x is needed because the text itself
// contains a closing parenthesis followed by a double quote, which would end a plain raw string
// early.
const char* const literal_hint =
    R"x( Try reducing the or statement in the literal or stem. ex: "(w1|w2|w3)" instead of ("w1"|"w2"|"w3"))x";
const char* const stem_hint =
    R"x( Try reducing the or statement in the literal or stem. ex: '(w1|w2|w3)' instead of ('w1'|'w2'|'w3'))x";

class CompilerDiagnostics : public ::testing::Test {
 protected:
  // Builds `source` as the one input of a forced build and returns the result JSON.
  json build(const std::string& source, json options = json::object()) {
    const fs::path input = dir_.write("rules.vex", source);
    // The sink is keyed by the canonical path, which differs from the path passed as input when
    // the temporary folder is reached through a symbolic link.
    file_ = fs::weakly_canonical(input).string();
    options["input_files"] = input.string();
    options["output_file"] = (dir_.path() / "rules.dom").string();
    options["force"] = "true";
    options["disable_plugin_calls"] = "true";
    return json::parse(tir::compiler::build_domain(options.dump()));
  }

  tir::testing::TempDir dir_;
  // Set by build(), so an expected result that uses it as a key must be made after the build.
  std::string file_;
};

const char* const styled_rules =
    "rule:{ Person }=Name;\n"
    "rule:{ ( <\"red\"> | <\"green\"> | <\"blue\"> ) }=Colour;\n"
    "namespace people {\n"
    "  rule:{ Person }=Someone;\n"
    "  rule:{ ( <'walk'> | <'run'> | <'swim'> ) }=Motion;\n"
    "}\n"
    "lexicon:{ someone }=Person;\n";

TEST_F(CompilerDiagnostics, StyleHintsComeWithTheirIds) {
  const json result = build(styled_rules);
  const json expected = {
      {"return", true},
      {"sink",
       {{file_,
         {warning(1, 4, " Use a 'on' statement:  'on Person:{ map = [ Name ]};'"),
          warning(2, 8, literal_hint), warning(5, 8, stem_hint)}}}},
  };
  EXPECT_EQ(result, expected) << result.dump(1);
}

TEST_F(CompilerDiagnostics, IgnoredCodesSilenceTheStyleHints) {
  struct Case {
    const char* ignore_codes;
    std::size_t hints;
  };
  // The value works as a bit mask over the codes 4 and 8, in decimal or hexadecimal: 12 covers
  // both and leaves no hint, 0x8 removes the literal and stem hints and leaves one, 4 removes the
  // 'on' hint and leaves two.
  const Case cases[] = {{"12", 0}, {"0x8", 1}, {"4", 2}, {"0", 3}};
  for (const auto& c : cases) {
    const json result = build(styled_rules, {{"ignore_codes", c.ignore_codes}});
    EXPECT_EQ(result["return"], true) << c.ignore_codes;
    // The sink can be null when every hint is silenced, and looking up a key in a const null json
    // throws, hence the check first.
    const std::size_t count = result["sink"].is_null() ? 0 : result["sink"][file_].size();
    EXPECT_EQ(count, c.hints) << c.ignore_codes << "\n" << result.dump(1);
  }
}

#if VEXLAN_DOCUMENT_EXPORTS

// The sample package's analyzer through the object layer, as the build uses it.
TEST(StemAnalysisOfTheSamplePackage, GivesTheStemsOfTheLexicon) {
  const vexlan::engine::Engine engine(vexlan::common::Options{{"trimel", VEXLAN_SAMPLE_TRIMEL}});
  const vexlan::analyzer::Analyzer analyzer(engine,
                                            vexlan::common::Options{{"language", "english"}});
  const auto analysis = tir::compiler::analytics::object_layer_analysis(analyzer);
  struct Case {
    const char* text;
    int status;
    const char* stems;
  };
  // A word that is its own stem gives status 0 and no stems; one that stems to another word gives
  // 1 and that stem followed by a space and a comma.
  const Case cases[] = {{"go", 0, ""}, {"went", 1, "go ,"}, {"dogs", 1, "dog ,"}, {"dog", 0, ""}};
  for (const auto& c : cases) {
    const auto result = tir::compiler::analytics::is_valid_stem(analysis, c.text);
    EXPECT_EQ(result.status, c.status) << c.text;
    EXPECT_EQ(result.stems, c.stems) << c.text;
  }
}

TEST_F(CompilerDiagnostics, StemChecksReportWhatTheLanguageDoesNotGiveBack) {
  const tir::testing::ScopedEnv trimel("VEXLAN_TRIMEL", VEXLAN_SAMPLE_TRIMEL);
  // go is its own stem and raises nothing, while went stems to go and the stem token 'bought' to
  // buy, so each of these two gets a warning.
  const std::string source =
      "lexicon:( input=\"stem\" ){ go, went }=Motion;\n"
      "rule:{ <'bought'> }=Purchase;\n";
  json result;
  try {
    result = build(source, {{"language", "english"}});
  } catch (const std::exception& error) {
    GTEST_SKIP() << "this build makes no analyzer for the option 'language': " << error.what();
  }
  const json expected = {
      {"return", true},
      {"sink",
       {{file_,
         {warning(1, 1, "The stem of the lexicon entry 'went' stems to -> go ,"),
          {{"code", 0x4000},
           {"column", 8},
           {"line", 2},
           {"msg",
            "The token stem 'bought' is no stem, the analyzer stems it to -> buy , so the token "
            "never matches; write \"bought\" to match the word as written."},
           {"type", "warning"}}}}}},
  };
  EXPECT_EQ(result, expected) << result.dump(1);
  // In strict mode the lexicon stem is an error.
  result = build(source, {{"language", "english"}, {"strict", "true"}});
  EXPECT_EQ(result["return"], false) << result.dump(1);
}

TEST_F(CompilerDiagnostics, LiteralsAndEntriesTheAnalyzerSplitsAreReportedWithItsTokens) {
  const tir::testing::ScopedEnv trimel("VEXLAN_TRIMEL", VEXLAN_SAMPLE_TRIMEL);
  const std::string source =
      "rule:{ <\"CC-BY-SA\"> }=Licence;\n"
      "rule:{ <\"GPL-2\\+\"> <\"C\\+\\+\"> <\"a\\(b\\)\"> <\"x.y\"> <\"old\"> }=Code;\n"
      "lexicon:{ CC-BY-SA, old town, C\\+\\+ }=Term;\n";
  json result;
  try {
    result = build(source, {{"language", "english"}});
  } catch (const std::exception& error) {
    GTEST_SKIP() << "this build makes no analyzer for the option 'language': " << error.what();
  }
  std::vector<std::string> reports;
  for (const auto& report : result["sink"][file_]) {
    // Keeps just the findings about split tokens, so other diagnostics for the same source do not
    // disturb the comparison.
    if (report["code"] != 0x10000) continue;
    reports.push_back(std::to_string(report["line"].get<int>()) + ":" +
                      std::to_string(report["column"].get<int>()) + " " +
                      report["msg"].get<std::string>());
  }
  // "old town", the pattern "x.y" and the plain word "old" are no findings.
  const std::vector<std::string> expected = {
      "1:8 The literal 'CC-BY-SA' never matches: the analyzer makes the tokens 'CC' '-' 'BY' '-' "
      "'SA' of 'CC-BY-SA'; write <\"CC - BY - SA\"> to match them.",
      "2:8 The literal 'GPL-2\\+' never matches: the analyzer makes the tokens 'GPL' '-' '2' '+' "
      "of 'GPL-2+'; write <\"GPL - 2 \\+\"> to match them.",
      "2:20 The literal 'C\\+\\+' never matches: the analyzer makes the tokens 'C' '+' '+' of "
      "'C++'; write <\"C \\+ \\+\"> to match them.",
      "2:30 The literal 'a\\(b\\)' never matches: the analyzer makes the tokens 'a' '(' 'b' ')' "
      "of 'a(b)'; write <\"a \\( b \\)\"> to match them.",
      "3:11 The lexicon entry 'CC-BY-SA' never matches: the analyzer makes the tokens 'CC' '-' "
      "'BY' '-' 'SA' of 'CC-BY-SA'; write CC - BY - SA to match them.",
      "3:31 The lexicon entry 'C\\+\\+' never matches: the analyzer makes the tokens 'C' '+' '+' "
      "of 'C++'; write C \\+ \\+ to match them.",
  };
  EXPECT_EQ(reports, expected) << result.dump(1);
}

#endif

}  // namespace

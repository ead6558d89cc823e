// Plug-ins from end to end: compiled rules call functions of a plug-in library by the name
// "::<plug-in>::<module>::<function>", the engine finds and loads the library from its plug-in
// folder, and the plug-in reads and changes the document through the exported accessors; the
// concepts and attributes it leaves come out with the document's own. The text is analysed by
// the sample English package; the plug-in is the test library "sample" (its functions are
// described in tests/plugins/sample_plugin.cpp).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"
#include "language/language_module.h"
#include "plugins/plugin_calls.h"
#include "tests/support/english_rules.h"

namespace {

class PluginRules : public tir::testing::EnglishRulesTest {
 protected:
  // The engine of the suite looks for plug-ins in a folder of its own that holds the test
  // library as "sample.so".
  static void SetUpTestSuite() {
    plugins_ = std::make_unique<tir::testing::PluginFolder>(VEXLAN_SAMPLE_PLUGIN, "sample.so");
    EnglishRulesTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    EnglishRulesTest::TearDownTestSuite();
    plugins_.reset();
  }

  inline static std::unique_ptr<tir::testing::PluginFolder> plugins_;
};

TEST_F(PluginRules, RuleFunctionsOfThePluginChangeTheDocument) {
  struct Case {
    std::string name;
    std::string source;
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the plug-in adds a concept over the calling match and reads its tokens",
       "rule:{ <\"old\"> <\"man\"> }=::sample::doc::mark;\n",
       "The old man walked to the market.",
       {"Plugged [old man] first_pos=Adj-Std language=english stems=old man text=old man "
        "tokens=8",
        "::sample::doc::mark [old man]"}},
      {"stems come from the first reading of each token",
       "rule:{ <'walk'> <\"to\"> }=::sample::doc::mark;\n",
       "The old man walked to the market.",
       {"Plugged [walked to] first_pos=V-Past language=english stems=walk to text=walked to "
        "tokens=8",
        "::sample::doc::mark [walked to]"}},
      {"the plug-in adds an attribute to the capture group of the match",
       "rule:{ <\"Dr.\"> { <+init-cap> }=::sample::doc::mark }=Doctor;\n",
       "Dr. Smith said nothing.",
       {"Doctor [Dr. Smith] plugged=yes",
        "Plugged [Smith] first_pos=Prop-Std language=english stems=Smith text=Smith tokens=5",
        "::sample::doc::mark [Smith]"}},
      {"the plug-in removes the capture group of the match",
       "rule:{ <\"Dr.\"> { <+init-cap> }=::sample::doc::remove }=Doctor;\n",
       "Dr. Smith said nothing.",
       {"Doctor [Dr. Smith] deleted", "::sample::doc::remove [Smith]"}},
      {"a function the plug-in does not know changes nothing",
       "rule:{ <\"market\"> }=::sample::doc::unknown;\n",
       "The old man walked to the market.",
       {"::sample::doc::unknown [market]"}},
      {"a plug-in that cannot be found changes nothing",
       "rule:{ <\"market\"> }=::absent::doc::mark;\n",
       "The old man walked to the market.",
       {"::absent::doc::mark [market]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source, c.text), c.expected);
  }
}

// The plug-in under the analyzer switch: a document whose analyzer does not allow plug-ins
// calls none, the rule's own concept stays.
TEST_F(PluginRules, AnalyzerWithoutPluginsCallsNone) {
  const auto options =
      tir::convert_string_to_api_options(R"({"language":"english","allow_plugins":"false"})");
  tir::api::Analyzer analyzer(engine_, engine_->get_language_module(options), options);
  const auto dom = tir::testing::compile_domain(
      folder_.path(), {{"rules.vex", "rule:{ <\"old\"> <\"man\"> }=::sample::doc::mark;\n"}});
  const std::string text = "The old man walked to the market.";
  const auto document = tir::sample::make_document(analyzer);
  tir::sample::analyse(*document, text.data(), text.size());
  tir::sample::run_rules(*document, tir::sample::load_domain(dom));
  EXPECT_EQ(tir::sample::describe_concepts(*document, text),
            std::vector<std::string>{"::sample::doc::mark [old man]"});
}

// The hooks around the analysis of a document, named by the document's options: the plug-in
// sees the document's language through the accessors, and its opening hook can decline.
TEST_F(PluginRules, DocumentHooksRunAroundTheAnalysis) {
  const std::string text = "The old man walked home.";
  struct Case {
    const char* id;
    std::size_t sentences;
  };
  for (const Case& c : {Case{"d1", 1}, Case{"skip", 0}}) {
    SCOPED_TRACE(c.id);
    const std::string before = tir::plugins::call(engine_.get(), "::sample::log::hooks");
    auto document = std::make_shared<tir::Blackboard>(
        analyzer_->analyzer,
        tir::convert_string_to_api_options(
            std::string(R"({"open_document":"::sample::doc::open",)") +
            R"("close_document":"::sample::doc::close","id":")" + c.id + "\"}"));
    document->set_analyzer(analyzer_->analyzer);
    tir::sample::analyse(*document, text.data(), text.size());
    EXPECT_EQ(tir::sample::count(*document).sentences, c.sentences);
    const std::string hooks = tir::plugins::call(engine_.get(), "::sample::log::hooks");
    const std::string expected = c.sentences != 0 ? std::string("open d1 english;close d1 english;")
                                                  : std::string("open skip english;");
    EXPECT_EQ(hooks.substr(before.size()), expected);
  }
}

}  // namespace

// The date and metadata rule functions from end to end: compiled rules call them over texts that
// the sample English package analyses, the date functions reach the bridge plug-in "python"
// with the document's date options, and what they record comes out in the document's metadata.
// The plug-in is the test library of tests/examples/date_plugin.cpp.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "plugins/plugin_calls.h"
#include "tests/support/english_rules.h"

namespace {

class DateRules : public tir::testing::EnglishRulesTest {
 protected:
  // The suite's engine finds the date plug-in as "python", under the file name that serves that
  // name.
  static void SetUpTestSuite() {
    plugins_ = std::make_unique<tir::testing::PluginFolder>(VEXLAN_DATE_PLUGIN, "_vexlan.so");
    EnglishRulesTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    EnglishRulesTest::TearDownTestSuite();
    plugins_.reset();
  }

  // What the plug-in saw since the last call; the plug-in forgets the properties it was handed.
  std::string events() { return tir::plugins::call(engine_.get(), "::python::log::events"); }

  inline static std::unique_ptr<tir::testing::PluginFolder> plugins_;
};

TEST_F(DateRules, DateFunctionsCalledByRules) {
  struct Case {
    std::string name;
    std::string source;
    std::string options;  // the document's
    std::vector<std::string> concepts;
    std::string metadata;
    std::string events;
  };
  const std::string text = "He walked on Monday. He bought bread on Monday.";
  const std::string set_date = "rule:{ <\"Monday\"> }=vex::set_document_date;\n";
  const std::vector<Case> cases = {
      {"the document's date comes from the plug-in, which was handed the date option first",
       "rule:{ <'buy'> }=vex::set_document_date;\n",
       R"({"document_date":"2024-05-06"})",
       {"vex::set_document_date [bought]"},
       R"({"document_date":["2024-05-06"]})",
       "open;property document_date=2024-05-06;set_document_date;"},
      {"the options are handed over once, in their order, and every answer is recorded",
       set_date,
       R"({"initial_date":"2024-01-01","document_date_format":"%d.%m.%Y"})",
       {"vex::set_document_date [Monday]", "vex::set_document_date [Monday]"},
       R"({"document_date":["2024-01-01","2024-01-01"]})",
       "open;property document_date_format=%d.%m.%Y;property initial_date=2024-01-01;"
       "set_document_date;set_document_date;"},
      {"an answer that is not a date is not recorded",
       "rule:{ <'buy'> }=vex::set_document_date;\n",
       R"({"document_date":"last Monday"})",
       {"vex::set_document_date [bought]"},
       "null",
       "open;property document_date=last Monday;set_document_date;"},
      {"without date options the bridge is not opened and the date function still runs",
       "rule:{ <'buy'> }=vex::set_document_date;\n",
       "{}",
       {"vex::set_document_date [bought]"},
       "null",
       "set_document_date;"},
      {"resolve_date runs from the queue and works on the document through the plug-in",
       "rule:{ <'buy'> }=vex::resolve_date;\n",
       R"({"document_date":"2024-05-06"})",
       {"vex::resolve_date [bought] date=2024-05-06"},
       "null",
       "open;property document_date=2024-05-06;resolve_date;"},
      {"set_metadata records its arguments, a document_date only when it is a date",
       "rule:{ <'buy'> }=vex::set_metadata@(document_date=\"2024-02-30\", source=\"wire\");\n"
       "rule:{ <\"bread\"> }=vex::set_metadata@(document_date=\"2024-02-29\");\n",
       R"({"document_date":"2024-05-06"})",
       {"vex::set_metadata [bought] document_date=2024-02-30 source=wire deleted",
        "vex::set_metadata [bread] document_date=2024-02-29 deleted"},
       R"({"document_date":["2024-02-29"],"source":["wire"]})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events();
    EXPECT_EQ(run(c.source, text, c.options), c.concepts);
    EXPECT_EQ(metadata(), c.metadata);
    EXPECT_EQ(events(), c.events);
  }
}

}  // namespace

// The calls the engine itself makes into plug-ins: the direct call path, the warm-up of the
// Python bridge and the release walk that runs when an engine goes.
#include "plugins/plugin_calls.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/exception.h"
#include "foundation/json_throw_exception.h"
#include "foundation/logging.h"
#include "plugins/plugin_collection.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_plugin.h"

namespace {

using tir::testing::CapturedLog;
using tir::testing::FakeEngine;
using tir::testing::RecordingPlugin;

// Two recording plug-ins stand in the engine's collection as "geo" and "python", and the tests
// read back what they were called with. Both are declared before the engine, so they outlive it
// when the members are destroyed in reverse order.
class PluginCalls : public ::testing::Test {
 protected:
  PluginCalls() {
    engine.plugins->emplace("geo", geo.share());
    engine.plugins->emplace("python", python.share());
  }
  // Emptied while the recorders are still alive, so that destroying the engine afterwards finds no
  // entry left to call.
  ~PluginCalls() override { engine.plugins->clear(); }

  RecordingPlugin geo;
  RecordingPlugin python;
  FakeEngine engine;
};

TEST_F(PluginCalls, DirectCallsNameTheirPluginByUri) {
  geo.answer = "answer";
  struct Case {
    const char* uri;
    bool reaches_geo;
  };
  // A uri needs exactly three pieces between runs of colons: "geo:m:f" and ":::geo::::m::f" both
  // split into geo, m and f, while two or four pieces are refused.
  const std::vector<Case> cases{
      {"::geo::m::f", true}, {"geo:m:f", true},         {":::geo::::m::f", true},
      {"::geo::m", false},   {"::geo::m::f::g", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    // The recorder is shared by all cases, so a call left over from the previous one would fail
    // the comparison below.
    geo.calls.clear();
    CapturedLog log;
    const std::string answer = tir::plugins::call(&engine, c.uri);
    EXPECT_EQ(answer, c.reaches_geo ? "answer" : "");
    EXPECT_EQ(geo.calls,
              c.reaches_geo ? std::vector<std::string>{"call m::f"} : std::vector<std::string>{});
    EXPECT_EQ(log.texts(tir::wlog::debug), std::vector<std::string>{std::string("call ") + c.uri});
    const std::vector<std::string> errors =
        c.reaches_geo ? std::vector<std::string>{}
                      : std::vector<std::string>{
                            std::string("[PLUGIN]:Uri name does not match the plugin format call "
                                        "::(.+)::(.+)::(.+) '") +
                            c.uri + "'"};
    EXPECT_EQ(log.texts(tir::wlog::error), errors);
  }
}

TEST_F(PluginCalls, DirectCallsPassArgumentsAndFreeAnswers) {
  geo.answer = "ok";
  const std::vector<vexlan::plugins::DataObject> arguments{{1, "first"}, {1, "second"}};
  EXPECT_EQ(tir::plugins::call(&engine, "::geo::m::f", arguments), "ok");
  EXPECT_EQ(geo.call_arguments, (std::vector<std::vector<std::string>>{{"first", "second"}}));
  EXPECT_EQ(geo.freed, 1);
  EXPECT_EQ(geo.calls, std::vector<std::string>{"call m::f"}) << "no match context is handed over";

  // A null answer turns into an empty string and is not handed back: the count stays at the 1 left
  // by the first call.
  geo.null_answer = true;
  EXPECT_EQ(tir::plugins::call(&engine, "::geo::m::f"), "");
  EXPECT_EQ(geo.freed, 1);
}

// An unknown plug-in yields an empty answer without an error line, unlike a malformed uri. A null
// engine gives the same answer.
TEST_F(PluginCalls, MissingPluginsAreSilent) {
  CapturedLog log;
  EXPECT_EQ(tir::plugins::call(&engine, "::absent::m::f"), "");
  EXPECT_TRUE(log.texts(tir::wlog::error).empty());
  EXPECT_EQ(tir::plugins::call(nullptr, "::geo::m::f"), "");
}

TEST_F(PluginCalls, ReportedErrorsAreRaisedAfterTheAnswerIsFreed) {
  geo.answer = "partial";
  struct Case {
    int type;
    const char* expected_class;
  };
  const std::vector<Case> cases{
      {1, "tir"}, {2, "runtime"}, {3, "runtime"}, {4, "logic"}, {5, "json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    geo.error_type = c.type;
    geo.error_message = "went wrong";
    // The count grows over the cases, so each one compares with its own start. One more afterwards
    // shows that the answer was given back although the call threw.
    const int freed = geo.freed;
    std::string raised;
    // Handlers are tried in order, so the engine's own classes stand before the standard ones; a
    // base class named earlier would catch them and give the wrong prefix.
    try {
      tir::plugins::call(&engine, "::geo::m::f");
    } catch (const tir::JSONThrowException& e) {
      raised = std::string("json:") + e.what();
    } catch (const tir::Exception& e) {
      raised = std::string("tir:") + e.what();
    } catch (const std::runtime_error& e) {
      raised = std::string("runtime:") + e.what();
    } catch (const std::logic_error& e) {
      raised = std::string("logic:") + e.what();
    }
    EXPECT_EQ(raised, std::string(c.expected_class) + ":went wrong");
    EXPECT_EQ(geo.freed, freed + 1);
  }
}

TEST_F(PluginCalls, UnknownErrorTypesCountAsSuccess) {
  geo.answer = "kept";
  // None of these values lies in the 1 to 5 that raise, so the message is dropped and the answer
  // still returned.
  for (const int type : {7, 6, -1}) {
    SCOPED_TRACE(type);
    geo.error_type = type;
    geo.error_message = "ignored";
    EXPECT_EQ(tir::plugins::call(&engine, "::geo::m::f"), "kept");
  }
  // An empty answer is an answer like any other: copied, then handed back to be freed.
  geo.error_type = 0;
  geo.answer = "";
  const int freed = geo.freed;
  EXPECT_EQ(tir::plugins::call(&engine, "::geo::m::f"), "");
  EXPECT_EQ(geo.freed, freed + 1);
}

TEST_F(PluginCalls, WarmUpCallsThePythonBridge) {
  tir::warm_up_plugin(&engine);
  EXPECT_EQ(python.calls, std::vector<std::string>{"call vexlan.plugin::warmup"});
  EXPECT_TRUE(geo.calls.empty());
  // Without the bridge the warm-up must return quietly; an exception here would fail the test.
  engine.plugins->erase("python");
  tir::warm_up_plugin(&engine);  // nothing to call
}

TEST_F(PluginCalls, EngineReleaseWalkSkipsThePythonEntryAndStopsAtTheFirstError) {
  RecordingPlugin zoo;
  engine.plugins->emplace("zoo", zoo.share());
  tir::plugins::release_document(static_cast<const tir::EngineInterface*>(&engine));
  EXPECT_EQ(geo.calls, std::vector<std::string>{"release_document"});
  EXPECT_EQ(zoo.calls, std::vector<std::string>{"release_document"});
  EXPECT_TRUE(python.calls.empty());

  // The walk reaches geo before zoo, so geo's error leaves zoo with the single call of the first
  // walk.
  geo.release_error_type = 1;
  geo.release_error_message = "kept";
  EXPECT_THROW(tir::plugins::release_document(static_cast<const tir::EngineInterface*>(&engine)),
               tir::Exception);
  EXPECT_EQ(zoo.calls.size(), 1u) << "the walk ended at geo";
  tir::plugins::release_document(static_cast<const tir::EngineInterface*>(nullptr));
  // The recorder zoo is a local and dies before the fixture's destructor runs, so its entry has to
  // leave the collection first.
  engine.plugins->erase("zoo");
}

}  // namespace

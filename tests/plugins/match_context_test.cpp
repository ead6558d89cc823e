// What a plug-in is told about the current match: the thread's match context never outlives the
// document it names, and the document hooks hand over their own document with no match.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analyzer/analyzer.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "plugins/document_hooks.h"
#include "plugins/plugin_calls.h"
#include "plugins/plugin_handler.h"
#include "tests/support/blackboard_factory.h"

namespace {

using tir::Concept;
using tir::runtime::Context;
using tir::testing::BlackboardFactory;
using tir::testing::FakePlugin;

// Registers a FakePlugin under "plug", the first part of the "::plug::m::f" names used below. The
// fake records one entry in contexts per call, so the tests can check what it was handed. The
// fixture keeps its own shared pointer to read these entries.
class MatchContext : public ::testing::Test {
 protected:
  MatchContext() : plugin(std::make_shared<FakePlugin>()) {
    factory.engine->plugins->emplace("plug", plugin);
  }
  // The thread's context holds the addresses of sentence, function and capture, which die with
  // this fixture, while the thread goes on to run other tests. It is therefore replaced by an
  // empty one here.
  ~MatchContext() override {
    tir::plugins::set_match_context(Context());
    factory.engine->plugins->clear();
  }

  // Runs a plug-in rule function over `document`, which makes that match this thread's.
  void run_rule_function(tir::Blackboard& document) {
    // The context takes the addresses of the fixture's own members, so the tests can compare
    // pointers. The call also leaves contexts[0] in the plug-in, which is why later calls are
    // looked up from index 1.
    tir::plugins::PluginHandler()(
        Context(&document, "::plug::m::f", &sentence, &function, &capture));
  }

  BlackboardFactory factory;
  std::shared_ptr<FakePlugin> plugin;
  tir::SentenceInfo sentence{nullptr};
  Concept function{0, 3, "::plug::m::f"};
  Concept capture{0, 3, "Capture"};
};

TEST_F(MatchContext, ReleasingTheDocumentClearsTheMatchThatNamesIt) {
  auto document = factory.make_bound();
  run_rule_function(*document);
  // Proves that the match was really set. Otherwise the null checks after the release would pass
  // without anything having been cleared.
  ASSERT_EQ(tir::plugins::get_match_context().blackboard, document.get());
  document.reset();

  const Context& current = tir::plugins::get_match_context();
  EXPECT_EQ(current.blackboard, nullptr);
  EXPECT_EQ(current.name, "");
  EXPECT_EQ(current.sentence, nullptr);
  EXPECT_EQ(current.concept, nullptr);
  EXPECT_EQ(current.capture, nullptr);

  // A later call without a match of its own hands the plug-in nothing of the gone document.
  tir::plugins::call_function_context(factory.engine.get(), &vexlan::plugins::API::trigger,
                                      "::plug::m::g", {});
  ASSERT_EQ(plugin->contexts.size(), 2u);
  EXPECT_EQ(plugin->contexts[1].document, nullptr);
  EXPECT_EQ(plugin->contexts[1].sentence, nullptr);
  EXPECT_EQ(plugin->contexts[1].capture, nullptr);
  EXPECT_EQ(plugin->contexts[1].function, nullptr);
}

// Clearing depends on which document the context names. Releasing a different one must leave the
// name and the pointers as they were.
TEST_F(MatchContext, ReleasingAnotherDocumentKeepsTheMatch) {
  auto matched = factory.make_bound();
  auto other = factory.make_bound();
  run_rule_function(*matched);
  other.reset();
  const Context& current = tir::plugins::get_match_context();
  EXPECT_EQ(current.blackboard, matched.get());
  EXPECT_EQ(current.name, "::plug::m::f");
  EXPECT_EQ(current.concept, &function);
  EXPECT_EQ(current.capture, &capture);
}

TEST_F(MatchContext, ReleasingTheDocumentWithoutAnEngineStillClearsTheMatch) {
  auto document = factory.make_bound();
  run_rule_function(*document);
  // The document lets go of its engine before it is released, so clearing the match must not
  // depend on reaching the engine through the document.
  document->shared_engine.reset();
  document.reset();
  EXPECT_EQ(tir::plugins::get_match_context().blackboard, nullptr);
}

TEST_F(MatchContext, DocumentHooksHandTheirOwnDocumentAndNoMatch) {
  auto earlier = factory.make_bound();
  run_rule_function(*earlier);
  auto document = factory.make_bound(
      R"({"open_document": "::plug::hooks::open", "close_document": "::plug::hooks::close"})");
  // Opening and closing use the two hook names from the JSON above. Neither call is given a
  // sentence or a match, and the plug-in must see those as null although the earlier rule call
  // left a match on this thread.
  EXPECT_TRUE(tir::open_document(*document));
  tir::close_document(*document);
  // One call from the rule function plus one each for open and close makes three. The loop starts
  // at 1 to skip the rule call.
  ASSERT_EQ(plugin->contexts.size(), 3u);
  for (std::size_t hook = 1; hook < 3; ++hook) {
    SCOPED_TRACE(hook);
    EXPECT_EQ(plugin->contexts[hook].document, document.get());
    EXPECT_EQ(plugin->contexts[hook].sentence, nullptr);
    EXPECT_EQ(plugin->contexts[hook].capture, nullptr);
    EXPECT_EQ(plugin->contexts[hook].function, nullptr);
  }
  // The hooks leave the thread's match alone.
  EXPECT_EQ(tir::plugins::get_match_context().blackboard, earlier.get());
}

TEST_F(MatchContext, EachThreadKeepsItsOwnMatch) {
  auto document = factory.make_bound();
  run_rule_function(*document);
  // Starts as the non-null document, so a null afterwards can only have been written by the new
  // thread. The join makes it safe to read.
  const tir::Blackboard* seen = document.get();
  std::thread([&seen] { seen = tir::plugins::get_match_context().blackboard; }).join();
  EXPECT_EQ(seen, nullptr);
}

}  // namespace

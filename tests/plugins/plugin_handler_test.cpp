// The handler of rule functions named by a plug-in uri.
#include "plugins/plugin_handler.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analyzer/analyzer.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "plugins/plugin_calls.h"
#include "tests/support/blackboard_factory.h"

namespace {

using tir::Concept;
using tir::runtime::Context;
using tir::testing::BlackboardFactory;
using tir::testing::FakePlugin;

class PluginHandler : public ::testing::Test {
 protected:
  // The options go to the factory, so a derived fixture can run the same setup under another
  // configuration.
  explicit PluginHandler(const std::string& analyzer_options = "{}")
      : factory(analyzer_options), plugin(std::make_shared<FakePlugin>()) {
    factory.engine->plugins->emplace("plug", plugin);
    blackboard = factory.make_bound();
    sentence = std::make_unique<tir::SentenceInfo>(nullptr);
    // The context holds the addresses of members, so it is usable as long as the fixture lives;
    // being declared last, it is destroyed first.
    context =
        Context(blackboard.get(), "::plug::module::function", sentence.get(), &function, &capture);
    // Set so that the first test can show them being left out: they reach neither the plug-in nor
    // the stored match context.
    context.arguments = std::vector<std::pair<std::string, std::string>>{{"not", "passed"}};
    // Another match was current before.
    tir::plugins::set_match_context(
        Context(blackboard.get(), "earlier", nullptr, nullptr, nullptr));
  }
  ~PluginHandler() override { factory.engine->plugins->clear(); }

  BlackboardFactory factory;
  std::shared_ptr<FakePlugin> plugin;
  std::shared_ptr<tir::Blackboard> blackboard;
  std::unique_ptr<tir::SentenceInfo> sentence;
  Concept function{2, 9, "::plug::module::function"};
  Concept capture{0, 12, "Capture"};
  Context context;
};

// The first piece of the uri, plug, selects the plug-in; the rest, module::function, is what it is
// asked to run. The match arrives as the same pointers that were put in, not as copies of the
// objects.
TEST_F(PluginHandler, TriggersTheNamedFunctionWithTheMatch) {
  plugin->answer = "answer";
  EXPECT_EQ(tir::plugins::PluginHandler()(context), "answer");
  EXPECT_EQ(plugin->triggers, std::vector<std::string>{"module::function"});
  EXPECT_EQ(plugin->arguments, std::vector<std::vector<std::string>>{{}});
  ASSERT_EQ(plugin->contexts.size(), 1U);
  EXPECT_EQ(plugin->contexts[0].document, blackboard.get());
  EXPECT_EQ(plugin->contexts[0].sentence, sentence.get());
  EXPECT_EQ(plugin->contexts[0].function, &function);
  EXPECT_EQ(plugin->contexts[0].capture, &capture);

  // The call stays this thread's match, without its explicit arguments.
  const Context& current = tir::plugins::get_match_context();
  EXPECT_EQ(current.blackboard, blackboard.get());
  EXPECT_EQ(current.name, "::plug::module::function");
  EXPECT_EQ(current.sentence, sentence.get());
  EXPECT_EQ(current.concept, &function);
  EXPECT_EQ(current.capture, &capture);
  EXPECT_FALSE(current.arguments.has_value());
}

// Error type 2 surfaces as std::runtime_error, as it does for direct calls.
TEST_F(PluginHandler, PluginErrorsPassToTheCaller) {
  plugin->trigger_error = 2;
  plugin->trigger_error_message = "plug-in failed";
  EXPECT_THROW(tir::plugins::PluginHandler()(context), std::runtime_error);
}

TEST_F(PluginHandler, ContextWithoutDocumentCallsNothing) {
  context.blackboard = nullptr;
  EXPECT_EQ(tir::plugins::PluginHandler()(context), "");
  EXPECT_TRUE(plugin->triggers.empty());
  EXPECT_TRUE(plugin->contexts.empty());
  // The handler returns before it stores the match, so the one set by the fixture still stands.
  EXPECT_EQ(tir::plugins::get_match_context().name, "earlier");
}

class PluginHandlerWithoutPlugins : public PluginHandler {
 protected:
  // The option is given as the string "false", not as a JSON boolean. The plug-in stays
  // registered, so the empty answer comes from the option and not from a missing entry.
  PluginHandlerWithoutPlugins() : PluginHandler(R"({"allow_plugins":"false"})") {}
};

TEST_F(PluginHandlerWithoutPlugins, CallsNothing) {
  plugin->answer = "answer";
  EXPECT_EQ(tir::plugins::PluginHandler()(context), "");
  EXPECT_TRUE(plugin->triggers.empty());
  EXPECT_TRUE(plugin->contexts.empty());
}

}  // namespace

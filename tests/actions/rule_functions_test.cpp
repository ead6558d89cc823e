#include "actions/rule_functions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/context.h"
#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"

namespace {

using tir::Concept;
using tir::runtime::Context;

TEST(RuleFunctions, FunctionNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"vex::filter", true}, {"vex::", true},       {"::python::m::f", true},
      {"::", true},          {"vex:filter", false}, {"Vex::f", false},
      {"Person", false},     {"", false},           {":x", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(tir::is_function(uri), expected) << uri;
}

TEST(RuleFunctions, ConceptsInDocumentOrder) {
  const Concept a(3, 30, "A");
  const Concept b(10, 12, "B");
  const Concept c(10, 20, "C");
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < c);
  EXPECT_FALSE(c < b);
  EXPECT_FALSE(b < b);
}

class DelayedFunctions : public ::testing::Test {
 protected:
  // Queues a call that records the concept's uri when it runs.
  void queue(Concept* concept_) {
    blackboard->delayed_functions.emplace_back(
        [this](const Context& context) {
          ran.push_back(context.concept->uri);
          return std::string();
        },
        Context(blackboard.get(), nullptr, concept_, nullptr));
  }

  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> blackboard = factory.make();
  std::vector<std::string> ran;
  Concept first{10, 20, "(10,20)"};
  Concept second{3, 30, "(3,30)"};
  Concept third{10, 12, "(10,12)"};
};

TEST_F(DelayedFunctions, RunInDocumentOrderAndEmptyTheQueue) {
  tir::apply_delayed_functions(*blackboard);
  EXPECT_TRUE(ran.empty());

  queue(&first);
  queue(&second);
  queue(&third);
  tir::apply_delayed_functions(*blackboard);
  EXPECT_EQ(ran, (std::vector<std::string>{"(3,30)", "(10,12)", "(10,20)"}));
  EXPECT_TRUE(blackboard->delayed_functions.empty());
}

// A failing call stops the run; the queue stays, sorted, for the caller to see.
TEST_F(DelayedFunctions, AFailingCallKeepsTheQueue) {
  queue(&first);
  blackboard->delayed_functions.emplace_back(
      [](const Context&) -> std::string { throw std::runtime_error("call failed"); },
      Context(blackboard.get(), nullptr, &third, nullptr));
  queue(&second);
  EXPECT_THROW(tir::apply_delayed_functions(*blackboard), std::runtime_error);
  EXPECT_EQ(ran, (std::vector<std::string>{"(3,30)"}));
  ASSERT_EQ(blackboard->delayed_functions.size(), 3U);
  EXPECT_EQ(blackboard->delayed_functions[0].second.concept, &second);
  EXPECT_EQ(blackboard->delayed_functions[1].second.concept, &third);
  EXPECT_EQ(blackboard->delayed_functions[2].second.concept, &first);
}

// A call that queues another does not lose it: it waits for the next run.
TEST_F(DelayedFunctions, CallsQueuedWhileRunningWaitForTheNextRun) {
  for (int i = 0; i < 20; ++i) queue(&first);
  blackboard->delayed_functions.emplace_back(
      [this](const Context&) {
        queue(&third);
        return std::string();
      },
      Context(blackboard.get(), nullptr, &second, nullptr));
  tir::apply_delayed_functions(*blackboard);
  EXPECT_EQ(ran.size(), 20U);
  ASSERT_EQ(blackboard->delayed_functions.size(), 1U);
  tir::apply_delayed_functions(*blackboard);
  EXPECT_EQ(ran.back(), "(10,12)");
  EXPECT_TRUE(blackboard->delayed_functions.empty());
}

}  // namespace

/*
 * Checks how function names in rules are recognised, dispatched and queued. Function concepts laid
 * over a small document go through tir::apply_function, which either runs the call at once or
 * appends a handler with its Context to the blackboard's delayed_functions.
 * tir::apply_delayed_functions then runs that queue in document order and takes out what it ran.
 * The blackboard is the state that links both steps, so a test that counts queued calls has to
 * start from an empty queue. The last group of tests fills the queue by hand, which lets it check
 * ordering, calls queued during a run and failing calls without any built-in function.
 */
#include "actions/rule_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/action_state.h"
#include "actions/document_operations.h"
#include "actions/memento.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "rules/add_concept.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/capture.h"
#include "tests/support/domain_lexicons.h"

namespace {

using tir::Concept;
using tir::execution_time;
using tir::runtime::Context;

// The prefix alone decides: "vex::" and "::" count even with no name behind them, while a single
// colon or a capital V does not.
TEST(RuleFunctions, FunctionNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"vex::filter", true}, {"vex::", true},       {"::python::m::f", true},
      {"::", true},          {"vex:filter", false}, {"Vex::f", false},
      {"Person", false},     {"", false},           {":x", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(tir::is_function(uri), expected) << uri;
}

// Start offset decides first, then end offset: A starts at 3 and precedes both others, and B and C
// tie at 10, so 12 comes before 20. A concept is not less than itself, as a sort needs from its
// comparison.
TEST(RuleFunctions, ConceptsInDocumentOrder) {
  const Concept a(3, 30, "A");
  const Concept b(10, 12, "B");
  const Concept c(10, 20, "C");
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < c);
  EXPECT_FALSE(c < b);
  EXPECT_FALSE(b < b);
}

// The built-in functions and when each runs.
const std::vector<std::pair<std::string, execution_time>>& builtins() {
  // Static, so the reference handed out stays valid after the function returns.
  static const std::vector<std::pair<std::string, execution_time>> table{
      {"vex::anaphora", execution_time::delayed},
      {"vex::filter", execution_time::immediate},
      {"vex::delete", execution_time::immediate},
      {"vex::rewrite", execution_time::immediate},
      {"vex::push_att", execution_time::delayed},
      {"vex::inherit", execution_time::delayed},
      {"vex::set_document_date", execution_time::immediate},
      {"vex::resolve_date", execution_time::delayed},
      {"vex::set_memento", execution_time::immediate},
      {"vex::has_memento", execution_time::immediate},
      {"vex::set_metadata", execution_time::delayed},
  };
  return table;
}

// Equal sizes together with a successful lookup of each distinct name mean that the registry holds
// no further function. A new built-in therefore has to be entered in the table above too.
TEST(FunctionRegistry, HoldsTheBuiltInFunctionsWithTheirExecutionTimes) {
  EXPECT_EQ(tir::function_registry.size(), builtins().size());
  for (const auto& [name, time] : builtins()) {
    SCOPED_TRACE(name);
    const auto found = tir::function_registry.find(name);
    // Stops the test here, because the lines below dereference the iterator.
    ASSERT_NE(found, tir::function_registry.end());
    EXPECT_EQ(found->second.first, time);
    EXPECT_FALSE(found->second.second.empty());
  }
}

// A document "a b c d" (a at 0, b at 2, c at 4, d at 6) and "e f" (e at 8, f at 10), with a
// working collector and its sentence index, bound to an analyzer whose engine has the plug-in
// "plug".
class ApplyFunction : public ::testing::Test {
 protected:
  ApplyFunction() : plugin(std::make_shared<tir::testing::FakePlugin>()) {
    doc.factory.engine->plugins->emplace("plug", plugin);
    doc.blackboard->set_analyzer(doc.factory.handle->analyzer);
    doc.add_sentence("a b c d");
    doc.add_sentence("e f");
  }
  // The destructor body runs before the members are destroyed, so doc and its engine still exist
  // here.
  ~ApplyFunction() override { doc.factory.engine->plugins->clear(); }

  // Puts a function concept over tokens of the first sentence, with last included: 1 and 2 cover
  // "b c", which is offsets 2 to 5.
  Concept* function(const std::string& uri, std::size_t first, std::size_t last,
                    const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
    return doc.builder.add_concept(uri, doc.token(0, first), doc.token(0, last), attributes);
  }
  // Leaves sentence and capture null; a test that needs them builds its own Context.
  Context context_of(Concept* concept_) {
    return Context(doc.blackboard.get(), nullptr, concept_, nullptr);
  }
  void apply(Concept* concept_) { tir::apply_function(*doc.blackboard, context_of(concept_)); }

  tir::testing::LexiconDocument doc;
  // The same object that the engine calls, kept here so that tests can read what it recorded.
  std::shared_ptr<tir::testing::FakePlugin> plugin;
};

TEST_F(ApplyFunction, DelayedFunctionsAreQueuedAndImmediateOnesRunAtOnce) {
  for (const auto& [name, time] : builtins()) {
    SCOPED_TRACE(name);
    // Starts each name with an empty queue, so that the sizes checked below count this call alone.
    doc.blackboard->delayed_functions.clear();
    Concept* call = function(name, 1, 2);
    apply(call);
    if (time == execution_time::immediate) {
      EXPECT_TRUE(doc.blackboard->delayed_functions.empty());
      continue;
    }
    ASSERT_EQ(doc.blackboard->delayed_functions.size(), 1U);
    // Refers to an entry inside the queue, so it may be read only until the run below empties that
    // queue.
    const Context& queued_context = doc.blackboard->delayed_functions[0].second;
    EXPECT_EQ(queued_context.name, name);
    EXPECT_EQ(queued_context.concept, call);
    EXPECT_EQ(queued_context.blackboard, doc.blackboard.get());
    tir::apply_delayed_functions(*doc.blackboard);
    EXPECT_TRUE(doc.blackboard->delayed_functions.empty());
  }
}

// The queued copy keeps the explicit arguments of a call, which the caller's context may not
// outlive.
TEST_F(ApplyFunction, QueuedCallsKeepACopyOfTheContext) {
  // A delayed function, so that the call stays in the queue to be looked at.
  Concept* call = function("vex::push_att", 0, 1);
  {
    Context context = context_of(call);
    context.arguments = std::vector<std::pair<std::string, std::string>>{{"from", "x"}};
    tir::apply_function(*doc.blackboard, context);
    // Changes the caller's context after queueing; the entry must still read "vex::push_att".
    context.name = "changed";
  }
  ASSERT_EQ(doc.blackboard->delayed_functions.size(), 1U);
  const Context& copy = doc.blackboard->delayed_functions[0].second;
  EXPECT_EQ(copy.name, "vex::push_att");
  ASSERT_TRUE(copy.arguments.has_value());
  EXPECT_EQ(copy.arguments->size(), 1U);
}

// Names that start with "::" are queued whether or not such a plug-in exists or the rest is well
// formed, since the plug-in is reached only when the queue runs. For names under "vex::" only a
// delayed function is queued.
TEST_F(ApplyFunction, OnlyDelayedAndPluginNamesAreQueued) {
  struct Case {
    const char* name;
    bool queued;
  };
  const Case cases[] = {
      // The filter and its alias, and the longer names inserted filter calls get, run at once.
      {"vex::filter", false},
      {"vex::delete", false},
      {"vex::filterXYZ", false},
      {"vex::filter1234", false},
      // Unknown built-in names, matched exactly and case-sensitively, do nothing.
      {"vex::foo", false},
      {"vex::filte", false},
      {"vex::Filter", false},
      {"vex::push_att2", false},
      {"vex::", false},
      {"vex::push_att", true},
      {"::plug::mod::fn", true},
      {"::unknown::mod::fn", true},
      {"::malformed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The queue is never run in this test, so without the clearing the entry of one name would be
    // counted again for the next.
    doc.blackboard->delayed_functions.clear();
    apply(function(c.name, 0, 0));
    EXPECT_EQ(doc.blackboard->delayed_functions.size(), c.queued ? 1U : 0U);
  }
}

TEST_F(ApplyFunction, UnknownBuiltInNamesDoNothingAndSayNothing) {
  Concept* call = function("vex::foo", 1, 2, {{"concept", "X"}});
  // Taken after the call's own concept was inserted, so a difference later can only come from
  // applying the call.
  const auto before = tir::testing::concepts_of(*doc.blackboard);
  tir::testing::CaptureStdout out;
  tir::testing::CaptureStderr err;
  apply(call);
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(err.finish(), "");
  EXPECT_TRUE(doc.blackboard->delayed_functions.empty());
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard), before);
}

TEST_F(ApplyFunction, PluginCallsReachThePluginOnlyWhenTheQueueRuns) {
  Concept* call = function("::plug::mod::fn", 1, 2);
  // Lives on the stack and not in the document. The queued context keeps its address, so it has to
  // exist until the queue has run.
  Concept capture(0, 7, "Capture");
  tir::SentenceInfo* sentence = tir::get_sentence(*doc.blackboard, 0);
  tir::apply_function(*doc.blackboard, Context(doc.blackboard.get(), sentence, call, &capture));
  // Nothing has reached the plug-in yet, which shows that the call was queued and not run.
  EXPECT_TRUE(plugin->triggers.empty());
  EXPECT_TRUE(plugin->contexts.empty());

  tir::apply_delayed_functions(*doc.blackboard);
  // "plug" selects the plug-in, and the remainder of the name, "mod::fn", is passed on as the
  // trigger.
  EXPECT_EQ(plugin->triggers, std::vector<std::string>{"mod::fn"});
  // One recorded call with an empty argument list: the function concept was given no attributes.
  EXPECT_EQ(plugin->arguments, std::vector<std::vector<std::string>>{{}});
  ASSERT_EQ(plugin->contexts.size(), 1U);
  EXPECT_EQ(plugin->contexts[0].document, doc.blackboard.get());
  EXPECT_EQ(plugin->contexts[0].sentence, sentence);
  EXPECT_EQ(plugin->contexts[0].function, call);
  EXPECT_EQ(plugin->contexts[0].capture, &capture);
  EXPECT_TRUE(doc.blackboard->delayed_functions.empty());
}

// Plug-in calls run in document order among the other queued calls.
TEST_F(ApplyFunction, PluginCallsRunInDocumentOrder) {
  // Queued out of order on purpose. The spans are 4 to 7, 0 to 7 and 4 to 5, so the one starting
  // at 0 runs first, and of the two starting at 4 the shorter one goes ahead.
  apply(function("::plug::mod::third", 2, 3));
  apply(function("::plug::mod::first", 0, 3));
  apply(function("::plug::mod::second", 2, 2));
  tir::apply_delayed_functions(*doc.blackboard);
  EXPECT_EQ(plugin->triggers,
            (std::vector<std::string>{"mod::first", "mod::second", "mod::third"}));
}

TEST_F(ApplyFunction, MementosThroughTheDispatch) {
  apply(function("vex::set_memento", 0, 0, {{"section", "intro"}}));
  ASSERT_NE(action_state(*doc.blackboard).memento_store, nullptr);
  // Asks at offset 2, the start of "b", which lies after the call over "a" that set the memento.
  EXPECT_TRUE(action_state(*doc.blackboard).memento_store->has("section", "intro", 2));

  apply(function("vex::has_memento", 1, 2, {{"concept", "InIntro"}, {"section", "intro"}}));
  // No memento "body" was set, so this call must add nothing.
  apply(function("vex::has_memento", 3, 3, {{"concept", "InBody"}, {"section", "body"}}));
  EXPECT_TRUE(doc.blackboard->delayed_functions.empty());
  const auto concepts = tir::testing::concepts_of(*doc.blackboard);
  // The new concept takes the span of its call: "b" starts at 2 and "c" ends at 5.
  EXPECT_NE(std::find(concepts.begin(), concepts.end(), "InIntro[2,5]"), concepts.end());
  // Compares only the beginning, because each entry carries its span after the name.
  for (const auto& concept_ : concepts) EXPECT_EQ(concept_.rfind("InBody", 0), std::string::npos);
}

// A collector that refuses every insertion with an exception.
class FailingCollector : public tir::IAddConcept {
 public:
  // Both overloads throw, so it does not matter whether a function inserts by token iterators or
  // by annotations.
  Concept* operator()(tir::RawPtrIterator, tir::RawPtrIterator, const std::string&,
                      const std::string&, Concept*, const std::string&) override {
    throw std::runtime_error("insertion failed");
  }
  Concept* operator()(const tir::Annotation*, const tir::Annotation*, const std::string&,
                      const std::string&, Concept*, const std::string&) override {
    throw std::runtime_error("insertion failed");
  }
};

TEST_F(ApplyFunction, FailuresOfImmediateFunctionsPassToTheCaller) {
  // The memento has to exist first: has_memento inserts its concept only when it finds one, and
  // without an insertion nothing would throw.
  apply(function("vex::set_memento", 0, 0, {{"section", "intro"}}));
  doc.blackboard->collector = std::make_shared<FailingCollector>();
  EXPECT_THROW(apply(function("vex::has_memento", 1, 1, {{"concept", "X"}, {"section", "intro"}})),
               std::runtime_error);
  EXPECT_TRUE(doc.blackboard->delayed_functions.empty());
}

// A context built from a concept alone looks up the sentence by itself and uses the concept as its
// own capture. "Later" starts at 8, in the second sentence.
TEST_F(ApplyFunction, ContextOfAConceptOutsideAMatch) {
  Concept* second = doc.builder.add_concept("Later", doc.token(1, 0), doc.token(1, 1));
  const Context context(doc.blackboard.get(), second);
  EXPECT_EQ(context.blackboard, doc.blackboard.get());
  EXPECT_EQ(context.name, "Later");
  EXPECT_EQ(context.sentence, tir::get_sentence(*doc.blackboard, 8));
  EXPECT_NE(context.sentence, tir::get_sentence(*doc.blackboard, 0));
  EXPECT_EQ(context.concept, second);
  EXPECT_EQ(context.capture, second);
  EXPECT_FALSE(context.arguments.has_value());

  // The cast selects the constructor that takes a concept. A null one gives an empty name and no
  // sentence or capture.
  const Context without_concept(doc.blackboard.get(), static_cast<Concept*>(nullptr));
  EXPECT_EQ(without_concept.name, "");
  EXPECT_EQ(without_concept.sentence, nullptr);
  EXPECT_EQ(without_concept.capture, nullptr);

  const Context document_only(doc.blackboard.get());
  EXPECT_EQ(document_only.blackboard, doc.blackboard.get());
  EXPECT_EQ(document_only.name, "");
  EXPECT_EQ(document_only.sentence, nullptr);
  EXPECT_EQ(document_only.concept, nullptr);
  EXPECT_EQ(document_only.capture, nullptr);
}

// Puts handlers straight into the queue, past the registry and the dispatch, so that only the
// running of the queue is tested.
class DelayedFunctions : public ::testing::Test {
 protected:
  // Queues a call that records its name when it runs.
  void queue(Concept* concept_) {
    queue(concept_, [this](const Context& context) {
      ran.push_back(context.name);
      return std::string();
    });
  }
  void queue(Concept* concept_, tir::RuleFunction handler) {
    // Calls without a concept have no uri to borrow, so they are numbered "null0", "null1" and so
    // on, in the order of queueing.
    const std::string name =
        concept_ != nullptr ? concept_->uri.str() : "null" + std::to_string(nulls++);
    blackboard->delayed_functions.emplace_back(
        std::move(handler), Context(blackboard.get(), name, nullptr, concept_, nullptr));
  }
  // The calls still waiting, in queue order, read without running them.
  std::vector<std::string> queued_names() const {
    std::vector<std::string> names;
    for (const auto& entry : blackboard->delayed_functions) names.push_back(entry.second.name);
    return names;
  }

  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> blackboard = factory.make();
  std::vector<std::string> ran;
  int nulls = 0;
  // Each uri spells out its span, so expected orders can be read from the names. In document order
  // these are second, third, first.
  Concept first{10, 20, "(10,20)"};
  Concept second{3, 30, "(3,30)"};
  Concept third{10, 12, "(10,12)"};
};

TEST_F(DelayedFunctions, RunInDocumentOrderAndEmptyTheQueue) {
  // Running an empty queue is allowed and does nothing.
  tir::apply_delayed_functions(*blackboard);
  EXPECT_TRUE(ran.empty());

  queue(&first);
  queue(&second);
  queue(&third);
  tir::apply_delayed_functions(*blackboard);
  EXPECT_EQ(ran, (std::vector<std::string>{"(3,30)", "(10,12)", "(10,20)"}));
  EXPECT_TRUE(blackboard->delayed_functions.empty());
  // The storage stays for the next run.
  EXPECT_GE(blackboard->delayed_functions.capacity(), 3U);
}

TEST_F(DelayedFunctions, CallsWithoutAConceptRunFirst) {
  queue(&first);
  queue(nullptr);
  queue(&second);
  queue(nullptr);
  tir::apply_delayed_functions(*blackboard);
  ASSERT_EQ(ran.size(), 4U);
  // Only the prefix is checked; which of "null0" and "null1" goes first is left open.
  EXPECT_EQ(ran[0].rfind("null", 0), 0U);
  EXPECT_EQ(ran[1].rfind("null", 0), 0U);
  EXPECT_EQ(ran[2], "(3,30)");
  EXPECT_EQ(ran[3], "(10,20)");
}

TEST_F(DelayedFunctions, ASingleCallRuns) {
  queue(nullptr);
  tir::apply_delayed_functions(*blackboard);
  EXPECT_EQ(ran, std::vector<std::string>{"null0"});
  EXPECT_TRUE(blackboard->delayed_functions.empty());
}

// A call that queues another does not lose it: it waits for the next run.
TEST_F(DelayedFunctions, CallsQueuedWhileRunningWaitForTheNextRun) {
  // The call over (3,30) sorts ahead of these 20, so it adds to the queue while all of them are
  // still due. Growing a vector can move its storage, and the pending calls must survive that.
  for (int i = 0; i < 20; ++i) queue(&first);
  queue(&second, [this](const Context&) {
    queue(&third);
    return std::string();
  });
  tir::apply_delayed_functions(*blackboard);
  // The 20 calls over (10,20) and no more: the handler that queues another call does not record
  // its own name, and the call it queued has not run yet.
  EXPECT_EQ(ran.size(), 20U);
  ASSERT_EQ(queued_names(), std::vector<std::string>{"(10,12)"});
  tir::apply_delayed_functions(*blackboard);
  EXPECT_EQ(ran.size(), 21U);
  EXPECT_EQ(ran.back(), "(10,12)");
  EXPECT_TRUE(blackboard->delayed_functions.empty());
}

// A failing call stops the run. Neither the calls that completed nor the failing one run again
// at the next run; the calls after it do, with those queued meanwhile.
TEST_F(DelayedFunctions, AFailingCallDropsWhatRanAndKeepsTheRest) {
  // Declared outside the handler because its queued context points to it and runs only in the
  // second pass.
  Concept late{40, 50, "(40,50)"};
  queue(&first);
  queue(&third, [this, &late](const Context& context) -> std::string {
    // Recorded before the throw, so a second run of the failing call would show up as a repeated
    // name.
    ran.push_back(context.name);
    queue(&late);
    throw std::runtime_error("call failed");
  });
  queue(&second);
  EXPECT_THROW(tir::apply_delayed_functions(*blackboard), std::runtime_error);
  EXPECT_EQ(ran, (std::vector<std::string>{"(3,30)", "(10,12)"}));
  // (3,30) completed and (10,12) threw, so both are gone. (10,20) had not been reached, and
  // (40,50) was queued during the run and stands behind it.
  EXPECT_EQ(queued_names(), (std::vector<std::string>{"(10,20)", "(40,50)"}));

  tir::apply_delayed_functions(*blackboard);
  EXPECT_EQ(ran, (std::vector<std::string>{"(3,30)", "(10,12)", "(10,20)", "(40,50)"}));
  EXPECT_TRUE(blackboard->delayed_functions.empty());
}

TEST_F(DelayedFunctions, AFailingLastCallEmptiesTheQueue) {
  queue(&second);
  // The return type is spelled out because a body that only throws would be deduced as void.
  queue(&first, [](const Context&) -> std::string { throw std::runtime_error("call failed"); });
  EXPECT_THROW(tir::apply_delayed_functions(*blackboard), std::runtime_error);
  EXPECT_EQ(ran, std::vector<std::string>{"(3,30)"});
  EXPECT_TRUE(blackboard->delayed_functions.empty());
}

}  // namespace

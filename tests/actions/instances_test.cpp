// The instance pass and the long-term store: which concepts reach the stores, and what the
// knowledge module is asked and how its answers become ids and instances.
#include "actions/instances.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/action_state.h"
#include "actions/long_term_store.h"
#include "api/analyzer_handle.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Blackboard;
using tir::Concept;
using tir::instances::Instance;
using tir::instances::IStore;
using tir::testing::DocumentBuilder;
using tir::testing::FakeEngine;
using tir::testing::FakePlugin;
using vexlan::plugins::DataObject;

// A store that tracks fixed uris, records what it is handed and gives the concepts whose uri it
// knows a long-term id.
class RecordingStore : public IStore {
 public:
  // The uris decide what counts as an instance; ids starts empty, so a test that wants ids handed
  // out has to fill it.
  explicit RecordingStore(std::set<std::string> uris) : uris(std::move(uris)) {}
  bool is_instance(Concept* concept) override { return uris.count(concept->uri) != 0; }
  void check_concept(Blackboard&, Concept* concept) override {
    // Recorded before the lookup, so the list shows every concept handed over, in call order,
    // whether or not it gets an id.
    checked.push_back(concept);
    const auto id = ids.find(concept->uri);
    // The id is written into the concept itself. With no entry the concept stays without one and
    // will be offered again in the next pass.
    if (id != ids.end()) concept->edit_long_term_id() = id->second;
  }
  std::shared_ptr<Instance> get_instance(Blackboard&, const Concept*) override { return nullptr; }
  // Counted rather than flagged, so that a test can see one close for each pass.
  void close() override { ++closed; }

  std::set<std::string> uris;
  std::map<std::string, std::string> ids;
  std::vector<const Concept*> checked;
  int closed = 0;
};

// The two stores hang in different places: a test puts the short-term store on the document's
// action state and the long-term store on the analyzer.
class InstancePass : public ::testing::Test {
 protected:
  InstancePass() {
    blackboard = factory.make();
    builder = std::make_unique<DocumentBuilder>(*blackboard->annotations);
  }
  // The analyzer, not the document, holds the long-term store, so the fixture takes out whatever a
  // test has put there.
  ~InstancePass() override { factory.handle->analyzer->long_term_store = nullptr; }

  Concept* add(const std::string& uri, std::size_t first, std::size_t last) {
    return builder->add_concept(uri, builder->token(0, first), builder->token(0, last));
  }

  // Members are destroyed in reverse order: the builder goes before the blackboard whose
  // annotations it was given, and the blackboard before the factory that made it.
  tir::testing::BlackboardFactory factory;
  std::shared_ptr<Blackboard> blackboard;
  std::unique_ptr<DocumentBuilder> builder;
};

TEST_F(InstancePass, HandsLiveConceptsWithoutLongTermIdInDocumentOrder) {
  builder->add_sentence("Acme hired Bob Smith of Acme Labs today", true);
  Concept* acme = add("Company", 0, 0);
  Concept* bob = add("Person", 2, 3);
  // It is tracked by both stores but lies inside a person, which decides whether the walk reaches
  // it.
  Concept* bob_inside = add("Company", 2, 2);
  Concept* deleted = add("Company", 5, 5);
  deleted->flags |= Concept::deleted;
  Concept* known = add("Person", 7, 7);
  // An id set beforehand keeps this person from being handed to the long-term store, though its
  // uri is tracked.
  known->edit_long_term_id() = "Q7";
  add("Division", 5, 6);
  Concept* labs_inside = add("Company", 6, 6);
  builder->add_sentence("Acme again", true);
  Concept* again = builder->add_concept("Company", builder->token(1, 0), builder->token(1, 0));

  // Only the long-term store tracks persons, which shows whether one store's concept also hides
  // its inner concepts from the other.
  auto short_term = std::make_shared<RecordingStore>(std::set<std::string>{"Company"});
  auto long_term = std::make_shared<RecordingStore>(std::set<std::string>{"Person", "Company"});
  long_term->ids["Person"] = "Q1";
  action_state(*blackboard).short_term_store = short_term;
  factory.handle->analyzer->long_term_store = long_term;

  tir::instances::apply(blackboard.get());
  // The company inside the person is passed over with it; the one inside the untracked
  // division is not.
  EXPECT_EQ(short_term->checked, (std::vector<const Concept*>{acme, labs_inside, again}));
  EXPECT_EQ(long_term->checked, (std::vector<const Concept*>{acme, bob, labs_inside, again}));
  EXPECT_EQ(short_term->closed, 1);
  // Only persons have an entry in ids, so the companies were checked but remain without an id.
  EXPECT_EQ(bob->long_term_id(), std::optional<std::string>("Q1"));

  // A concept with a long-term id is never handed again, so the walk now enters it.
  long_term->checked.clear();
  tir::instances::apply(blackboard.get());
  // The person got its id in the first pass and drops out, so the company inside it is reached.
  // The other companies never got an id and come round again.
  EXPECT_EQ(long_term->checked,
            (std::vector<const Concept*>{acme, bob_inside, labs_inside, again}));
  EXPECT_EQ(short_term->closed, 2);
}

TEST_F(InstancePass, ShortTermIdFirstThenLongTermWhenStillWithoutId) {
  builder->add_sentence("Acme hired Bob", true);
  Concept* acme = add("Company", 0, 0);
  auto short_term = std::make_shared<RecordingStore>(std::set<std::string>{"Company"});
  // The short-term store writes to the same id field that the pass looks at before it turns to the
  // long-term store.
  short_term->ids["Company"] = "Q2";
  auto long_term = std::make_shared<RecordingStore>(std::set<std::string>{"Company"});
  action_state(*blackboard).short_term_store = short_term;
  factory.handle->analyzer->long_term_store = long_term;
  tir::instances::apply(blackboard.get());
  EXPECT_EQ(short_term->checked, std::vector<const Concept*>{acme});
  // The long-term store tracks this uri too, so only the id just given can have kept the company
  // away from it.
  EXPECT_TRUE(long_term->checked.empty());
}

TEST_F(InstancePass, EitherStoreAloneOrNone) {
  builder->add_sentence("Acme hired Bob", true);
  Concept* acme = add("Company", 0, 0);
  auto long_term = std::make_shared<RecordingStore>(std::set<std::string>{"Company"});
  // A missing short-term store must not end the pass before the long-term store has had its turn.
  action_state(*blackboard).short_term_store = nullptr;
  factory.handle->analyzer->long_term_store = long_term;
  tir::instances::apply(blackboard.get());
  EXPECT_EQ(long_term->checked, std::vector<const Concept*>{acme});

  factory.handle->analyzer->long_term_store = nullptr;
  // The pass also has to run on a document that has given up its analyzer, where the long-term
  // store would otherwise be found.
  blackboard->release_analyzer();
  tir::instances::apply(blackboard.get());
  // The company still has no id and would have been handed over again, so an unchanged count means
  // that no store was asked.
  EXPECT_EQ(long_term->checked.size(), 1U);
}

char* copy_text(const std::string& text) {
  // The extra place is for the terminating zero, which the copy includes. The array comes from
  // new[], and it passes to whoever receives the pointer.
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A knowledge module: "get_instances" and "get_instance" through the plain call,
// "check_instance" through the rule-time trigger, each answering from its table.
class KnowledgePlugin : public FakePlugin {
 public:
  char* call(const char* module, const char* function, const std::vector<DataObject>& args,
             tir_exception*) noexcept override {
    // Records the call as one line, module and function followed by the argument values, for
    // example "people::get_instance Q7".
    std::string call = std::string(module) + "::" + function;
    for (const auto& argument : args) call += std::string(" ") + argument.value;
    calls.push_back(call);
    // The list of tracked uris does not depend on the arguments. Any other function is answered by
    // its first argument, with an empty JSON object for an unknown id.
    if (std::strcmp(function, "get_instances") == 0) return copy_text(tracked);
    const auto found = instances.find(args.empty() ? std::string() : args[0].value);
    return copy_text(found == instances.end() ? "{}" : found->second);
  }
  char* trigger(const char* module, const char* function, const std::vector<DataObject>& args,
                tir_exception* error) noexcept override {
    const std::string text = args.empty() ? std::string() : args[0].value;
    const auto found = ids.find(text);
    // The inherited answer has to be set before the base class takes over the call. A text without
    // an entry is answered with "false", which the store reads as no entity.
    answer = found == ids.end() ? "false" : found->second;
    return FakePlugin::trigger(module, function, args, error);
  }

  // A JSON array in text form, as the module would send it; tests replace it before they make the
  // analyzer.
  std::string tracked = R"(["Person"])";
  std::map<std::string, std::string> ids;        // canonical text to the check answer
  std::map<std::string, std::string> instances;  // id to the get_instance answer
  std::vector<std::string> calls;
};

class LongTermStore : public ::testing::Test {
 protected:
  // The plug-in has to be registered before an analyzer is made, because making one already asks
  // the module which uris it tracks. In "::kb::people" the first part is the name given here and
  // the second is the module passed to the plug-in.
  LongTermStore() { engine->plugins->emplace("kb", plugin); }

  // The analyzer builds its long-term store from its options.
  void make_analyzer(const std::string& options) {
    // Assigned only once construction has succeeded, so an analyzer that throws leaves the earlier
    // handle as it was.
    handle = std::make_unique<tir::api::Analyzer>(engine, nullptr,
                                                  tir::convert_string_to_api_options(options));
  }
  std::shared_ptr<IStore> store() const { return handle->analyzer->long_term_store; }

  std::shared_ptr<Blackboard> make_document(const std::string& words) {
    auto blackboard = std::make_shared<Blackboard>(
        handle->analyzer, tir::convert_string_to_api_options(R"({"instances":""})"));
    blackboard->set_analyzer(handle->analyzer);
    // The builder is replaced with every document, so add() works on the one made last. Concepts
    // of an earlier document can still be used while that document is held.
    builder = std::make_unique<DocumentBuilder>(*blackboard->annotations);
    builder->add_sentence(words, true);
    return blackboard;
  }
  Concept* add(const std::string& uri, std::size_t first, std::size_t last) {
    return builder->add_concept(uri, builder->token(0, first), builder->token(0, last));
  }

  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<KnowledgePlugin> plugin = std::make_shared<KnowledgePlugin>();
  std::unique_ptr<tir::api::Analyzer> handle;
  std::unique_ptr<DocumentBuilder> builder;
};

TEST_F(LongTermStore, TracksTheStringsTheModuleNames) {
  struct Case {
    std::string options;
    std::string answer;
    std::set<std::string> tracked;  // empty: no store
    std::vector<std::string> calls;
  };
  // Without a module name nothing is asked and no store is made. With one, the module is asked
  // once, and a store appears only if the answer contains a string: numbers and objects in the
  // array are passed over, so 3 vanishes between the two uris.
  const std::vector<Case> cases = {
      {"{}", R"(["Person"])", {}, {}},
      {R"({"instance_module":""})", R"(["Person"])", {}, {}},
      {R"({"instance_module":"::kb::people"})", "[]", {}, {"people::get_instances"}},
      {R"({"instance_module":"::kb::people"})", R"([1, {"a":"b"}])", {}, {"people::get_instances"}},
      {R"({"instance_module":"::kb::people"})",
       R"(["Company", 3, "Person"])",
       {"Company", "Person"},
       {"people::get_instances"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options + " " + c.answer);
    // The plug-in outlives the analyzers of the loop, so its record has to be emptied for each
    // case.
    plugin->calls.clear();
    plugin->tracked = c.answer;
    make_analyzer(c.options);
    EXPECT_EQ(plugin->calls, c.calls);
    if (c.tracked.empty()) {
      EXPECT_EQ(store(), nullptr);
    } else {
      ASSERT_NE(store(), nullptr);
      // The cast to a reference throws if the analyzer built some other kind of store.
      EXPECT_EQ(dynamic_cast<tir::instances::long_term::Store&>(*store()).tracked(), c.tracked);
    }
  }
}

TEST_F(LongTermStore, AnswerThatIsNoArrayStopsTheAnalyzer) {
  // Both answers are valid JSON but no arrays, so they pass the parser and are refused by the
  // store with its own exception.
  for (const std::string answer : {"{}", R"("Person")"}) {
    plugin->tracked = answer;
    try {
      make_analyzer(R"({"instance_module":"::kb::people"})");
      // Reached only if no exception came; without it an accepted answer would pass unnoticed.
      ADD_FAILURE() << answer;
    } catch (const tir::Exception& e) {
      EXPECT_STREQ(e.what(), " get_instances need to return a json string array.");
    }
  }
  // Not JSON at all; a module that is not there answers with nothing, which is not JSON either.
  plugin->tracked = "Person";
  EXPECT_THROW(make_analyzer(R"({"instance_module":"::kb::people"})"), nlohmann::json::parse_error);
  EXPECT_THROW(make_analyzer(R"({"instance_module":"::missing::people"})"),
               nlohmann::json::parse_error);
}

TEST_F(LongTermStore, TracesTheModuleAnswers) {
  // The capture starts before the analyzer is made, since the first of the two lines is traced
  // during construction.
  tir::testing::CapturedLog log;
  make_analyzer(R"({"instance_module":"::kb::people"})");
  auto document = make_document("Ada Lovelace wrote");
  Concept* ada = add("Person", 0, 1);
  // Without an id the store would not ask the module, and the second line would be missing.
  ada->edit_long_term_id() = "Q7";
  store()->get_instance(*document, ada);
  std::vector<std::string> traced;
  for (const std::string& text : log.texts(tir::wlog::trace)) {
    // Searching from position 0 only tests for the prefix, which leaves out trace lines from other
    // parts.
    if (text.rfind("[INSTANCE]:", 0) == 0) traced.push_back(text);
  }
  // The first line carries the module's answer, the second the full name of the function that was
  // called.
  EXPECT_EQ(traced, (std::vector<std::string>{R"([INSTANCE]:["Person"])",
                                              "[INSTANCE]:[::kb::people::get_instance]"}));
}

TEST_F(LongTermStore, CheckAnswersBecomeIds) {
  struct Case {
    std::string answer;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"Q7", "Q7"},
      {"false", std::nullopt},
      // What a document that forbids plug-ins gets too: no entity.
      {"", std::nullopt},
  };
  // One analyzer serves all cases, so what the plug-in recorded has to be cleared for each of
  // them.
  make_analyzer(R"({"instance_module":"::kb::people"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    plugin->triggers.clear();
    plugin->arguments.clear();
    plugin->contexts.clear();
    // The key is the text covered by tokens 0 and 1, and that text is also the single argument the
    // module receives.
    plugin->ids = {{"Ada Lovelace", c.answer}};
    auto document = make_document("Ada Lovelace wrote");
    Concept* ada = add("Person", 0, 1);
    store()->check_concept(*document, ada);
    EXPECT_EQ(ada->long_term_id(), c.id);
    EXPECT_EQ(plugin->triggers, std::vector<std::string>{"people::check_instance"});
    EXPECT_EQ(plugin->arguments, std::vector<std::vector<std::string>>{{"Ada Lovelace"}});
    ASSERT_EQ(plugin->contexts.size(), 1U);
    EXPECT_EQ(plugin->contexts[0].document, document.get());
    // The checked concept stands in both roles of the call context, because no rule and no
    // function concept is involved.
    EXPECT_EQ(plugin->contexts[0].function, ada);
    EXPECT_EQ(plugin->contexts[0].capture, ada);
  }
}

// One concept is tracked but has an id, the other has no id but is not tracked. Either reason
// alone keeps the module from being asked, even when the store is called directly and not through
// the pass.
TEST_F(LongTermStore, AsksOnlyForTrackedConceptsWithoutId) {
  make_analyzer(R"({"instance_module":"::kb::people"})");
  auto document = make_document("Ada Lovelace wrote");
  Concept* known = add("Person", 0, 1);
  known->edit_long_term_id() = "Q1";
  Concept* company = add("Company", 0, 0);
  store()->check_concept(*document, known);
  store()->check_concept(*document, company);
  EXPECT_TRUE(plugin->triggers.empty());
  EXPECT_EQ(known->long_term_id(), std::optional<std::string>("Q1"));
}

TEST_F(LongTermStore, UnknownConceptsAreAskedAgainInLaterPasses) {
  make_analyzer(R"({"instance_module":"::kb::people"})");
  plugin->ids = {{"Ada Lovelace", "Q7"}};
  auto document = make_document("Ada Lovelace met Bob");
  Concept* ada = add("Person", 0, 1);
  Concept* bob = add("Person", 3, 3);
  tir::instances::apply(document.get());
  tir::instances::apply(document.get());
  EXPECT_EQ(ada->long_term_id(), std::optional<std::string>("Q7"));
  EXPECT_FALSE(bob->long_term_id());
  // The first pass asks for both persons. The second asks for Bob alone, because Ada has her id by
  // then, while a "false" is not remembered.
  EXPECT_EQ(plugin->arguments,
            (std::vector<std::vector<std::string>>{{"Ada Lovelace"}, {"Bob"}, {"Bob"}}));
}

TEST_F(LongTermStore, DocumentThatForbidsPluginsGetsNoIds) {
  // The ban stops the check during the document's pass, but not the question about tracked uris,
  // which is asked while the analyzer is being made.
  make_analyzer(R"({"instance_module":"::kb::people", "allow_plugins":"false"})");
  plugin->ids = {{"Ada Lovelace", "Q7"}};
  auto document = make_document("Ada Lovelace wrote");
  Concept* ada = add("Person", 0, 1);
  tir::instances::apply(document.get());
  EXPECT_TRUE(plugin->triggers.empty());
  EXPECT_FALSE(ada->long_term_id());
  // Without an id the result writer has nothing to ask the module about.
  EXPECT_EQ(store()->get_instance(*document, ada), nullptr);
  // Just the one call from construction, so get_instance returned without reaching the module.
  EXPECT_EQ(plugin->calls, std::vector<std::string>{"people::get_instances"});
}

TEST_F(LongTermStore, InstancesAreAskedOncePerDocument) {
  make_analyzer(R"({"instance_module":"::kb::people"})");
  plugin->instances = {{"Q7", R"({"label":"Ada","alias":["A. L.","Countess"],"born":1815})"}};
  auto document = make_document("Ada Lovelace met Ada");
  Concept* first = add("Person", 0, 1);
  Concept* second = add("Person", 3, 3);
  first->edit_long_term_id() = "Q7";
  second->edit_long_term_id() = "Q7";
  // Drops the call made during construction, so that the counts below cover get_instance alone.
  plugin->calls.clear();

  const std::shared_ptr<Instance> instance = store()->get_instance(*document, first);
  ASSERT_NE(instance, nullptr);
  // Another concept with the same id gets the same object, which shows that the id is the key and
  // not the concept or its text.
  EXPECT_EQ(store()->get_instance(*document, second), instance);
  EXPECT_EQ(plugin->calls, std::vector<std::string>{"people::get_instance Q7"});
  EXPECT_EQ(action_state(*document).long_term_instances.at("Q7"), instance);
  std::ostringstream own;
  own << instance->attributes.own;
  // Each string in an array becomes a value of its own, the number is dropped, and the names come
  // out in alphabetical order.
  EXPECT_EQ(own.str(), "alias=A. L.;alias=Countess;label=Ada;");
  ASSERT_NE(instance->attributes.shared, nullptr);
  EXPECT_TRUE(instance->attributes.shared->empty());

  // Another document asks again.
  auto other = make_document("Ada");
  Concept* third = add("Person", 0, 0);
  third->edit_long_term_id() = "Q7";
  // The first instance is still held here, so its address cannot be used again and different
  // pointers do mean different objects.
  EXPECT_NE(store()->get_instance(*other, third), instance);
  EXPECT_EQ(plugin->calls.size(), 2U);
}

TEST_F(LongTermStore, InstanceAnswerThatIsNotJsonIsNotCached) {
  make_analyzer(R"({"instance_module":"::kb::people"})");
  plugin->instances = {{"Q7", "{not json"}};
  auto document = make_document("Ada wrote");
  Concept* ada = add("Person", 0, 0);
  ada->edit_long_term_id() = "Q7";
  // The parse error reaches the caller. Had an entry been stored before parsing, the second
  // request below would find it instead of asking again.
  EXPECT_THROW(store()->get_instance(*document, ada), nlohmann::json::parse_error);
  EXPECT_TRUE(action_state(*document).long_term_instances.empty());
  // Valid JSON, but no object: it gives an instance without attributes and no error.
  plugin->instances["Q7"] = "[]";
  const auto instance = store()->get_instance(*document, ada);
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(instance->attributes.own.empty());
}

TEST(Instance, StartsWithAnEmptySharedPart) {
  // Empty text is accepted although it is not JSON, and a bare number is accepted although it has
  // no members. Other text that does not parse throws, as the last check shows.
  for (const std::string text : {"", "{}", "42"}) {
    const auto instance = tir::instances::convert_string_to_instance(text);
    ASSERT_NE(instance->attributes.shared, nullptr) << text;
    EXPECT_TRUE(instance->attributes.shared->empty()) << text;
    EXPECT_TRUE(instance->attributes.own.empty()) << text;
  }
  EXPECT_THROW(tir::instances::convert_string_to_instance("nope"), nlohmann::json::parse_error);
}

}  // namespace

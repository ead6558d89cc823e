/*
 * Exercises a tir::Blackboard, the state kept for one document, from construction through analyzer
 * and language binding to destruction, plus the output filter. BlackboardFactory supplies a fake
 * engine and an analyzer: make() gives a document that knows its analyzer but has no engine or
 * language module yet, while make_bound() gives one with engine, module and lookups attached.
 * Tests with many variants walk a table of cases and name the current row with SCOPED_TRACE; where
 * the rows are called steps, they act on one document in order. Tests of failing calls compare
 * state taken before the call with the state after it. Log checks share one process-wide sink,
 * which records only while a CapturedLog is alive.
 */
#include "document/blackboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/action_state.h"
#include "api/document_handle.h"
#include "core-afst/serialization.h"
#include "document/offset_table.h"
#include "domain/domain_facade.h"
#include "domain/stored_types.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "language/language_module.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"
#include "rules/add_concept.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/temp_dir.h"

namespace {

using tir::Blackboard;
using tir::testing::BlackboardFactory;
using tir::testing::FakePlugin;
using tir::testing::make_language_module;

// General-channel log lines of this executable, captured while `enabled` is set. The logger
// stays registered for the whole run (the logger list never shrinks); it admits every level.
struct LogSink {
  // A function-local static gives the sink one address for the rest of the run. The registered
  // callback captures `this`, so a sink that went away earlier would leave the logger list with a
  // dangling pointer.
  static LogSink& get() {
    static LogSink sink;
    return sink;
  }
  LogSink() {
    tir::wlog::add_logger({tir::wlog::general_channel, tir::wlog::trace,
                           [this](unsigned short level, const char* message) {
                             // The logger is called for messages of every test, so those that
                             // arrive outside a capture are dropped here rather than piling up in
                             // `lines`.
                             if (enabled) lines.push_back({level, message});
                           }});
  }
  std::vector<std::pair<unsigned short, std::string>> lines;
  bool enabled = false;
};

// Switches the shared sink on for one scope. Use one at a time: a second, nested capture would
// clear the lines of the first, and its destructor would end recording for both.
class CapturedLog {
 public:
  CapturedLog() : sink_(LogSink::get()) {
    // Cleared at the start because the destructor only stops recording; lines of the previous
    // capture are still in the sink at this point.
    sink_.lines.clear();
    sink_.enabled = true;
  }
  ~CapturedLog() { sink_.enabled = false; }
  const std::vector<std::pair<unsigned short, std::string>>& lines() const { return sink_.lines; }

 private:
  LogSink& sink_;
};

// ---- the option view ----

TEST(OptionView, DocumentOptionsComeFirstThenTheAnalyzers) {
  BlackboardFactory factory(R"({"shared":"analyzer","analyzer_only":"a","flag":"true"})");
  auto bb = factory.make(R"({"shared":"document","document_only":"d","flag":""})");
  const tir::IOptions& view = *bb->option_view;

  // One row per place a key can live. `get` is the answer without a default and `get_with_default`
  // the one with "fallback", so the "missing" row shows that the default is used only when neither
  // side has the key.
  struct Case {
    const char* key;
    bool has;
    std::string get;
    std::string get_with_default;
  };
  const Case cases[] = {
      {"shared", true, "document", "document"},
      {"document_only", true, "d", "d"},
      {"analyzer_only", true, "a", "a"},
      {"missing", false, "", "fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(view.has(c.key), c.has);
    EXPECT_EQ(view.get(c.key), c.get);
    EXPECT_EQ(view.get(c.key, "fallback"), c.get_with_default);
  }
  // An empty document value answers the caller's default, never the analyzer's value.
  EXPECT_FALSE(view.get_bool("flag", false));
  // The analyzer says "true" for this key, so the pair of checks is needed: the answer follows the
  // default both ways, which neither a fixed value nor the analyzer's value could do.
  EXPECT_TRUE(view.get_bool("flag", true));
  EXPECT_TRUE(view.get_bool("missing", true));
}

TEST(OptionView, WithoutAnalyzerOptionsOnlyTheDocumentAnswers) {
  // Built by hand instead of through the factory, so that the analyzer has null in place of
  // options. Look-ups must then end at the document, and str(), which prints the analyzer's
  // options, has nothing to print.
  auto engine = std::make_shared<tir::testing::FakeEngine>();
  tir::api::Analyzer handle(engine, nullptr, nullptr);
  Blackboard bb(handle.analyzer, tir::convert_string_to_api_options(R"({"a":"1"})"));
  EXPECT_TRUE(bb.option_view->has("a"));
  EXPECT_FALSE(bb.option_view->has("b"));
  EXPECT_EQ(bb.option_view->get("b"), "");
  EXPECT_EQ(bb.option_view->get("b", "x"), "x");
  EXPECT_TRUE(bb.option_view->get_bool("b", true));
  EXPECT_EQ(bb.option_view->str(), "");
}

TEST(OptionView, StrShowsOnlyTheBoundAnalyzersOptions) {
  BlackboardFactory factory(R"({"language":"english"})");
  auto bb = factory.make(R"({"id":"doc-7"})");
  EXPECT_EQ(bb->option_view->str(), R"({"language":"english"})");
  // Releasing clears the bound analyzer, which str() prints, but not the one remembered from
  // construction, which answers look-ups. The two therefore differ from here on.
  bb->release_analyzer();
  EXPECT_EQ(bb->option_view->str(), "");
  // The look-ups still reach the analyzer the document was built with.
  EXPECT_EQ(bb->option_view->get("language"), "english");
}

TEST(OptionView, WritesAreIgnoredAndViewsNest) {
  BlackboardFactory outer(R"({"from_outer_analyzer":"yes"})");
  auto first = outer.make(R"({"k":"first"})");
  // The view accepts the call and drops it, so code that holds a view cannot alter the document's
  // options through it.
  first->option_view->add("k", "changed");
  EXPECT_EQ(first->option_view->get("k"), "first");

  // A document whose own options are another document's view.
  BlackboardFactory inner(R"({"k":"inner analyzer"})");
  // The first document's view takes the place of the second one's own options. "k" is found in the
  // first document before the inner analyzer is asked; "from_outer_analyzer" passes through the
  // first document to the outer analyzer behind it.
  Blackboard second(inner.handle->analyzer, first->option_view);
  EXPECT_EQ(second.option_view->get("k"), "first");
  EXPECT_EQ(second.option_view->get("from_outer_analyzer"), "yes");
}

// ---- construction ----

TEST(BlackboardConstruction, FlagsComeFromTheViewAndTheDebugSwitches) {
  auto german = make_language_module("german");
  // Set to false so that the module's default can be told from the flag's other outcome. The first
  // row gets false from here, while the row with an empty value gets true, which shows that the
  // module is consulted only if the option is absent.
  german->data->detect_headers = false;

  struct Case {
    const char* name;
    const char* analyzer_options;
    const char* document_options;
    bool detect_headers;
    bool initial_lower_casing;
    bool rule_info;
    bool rule_info_short;
  };
  const Case cases[] = {
      {"defaults and the language's header default", "{}", "{}", false, true, false, false},
      {"document says", "{}", R"({"detect_headers":"true","initial_lower_casing":"no"})", true,
       false, false, false},
      {"analyzer says", R"({"detect_headers":"false"})", "{}", false, true, false, false},
      {"an empty value still counts as given", "{}", R"({"detect_headers":""})", true, true, false,
       false},
      {"rule_info", R"({"dbg":"rule_info"})", "{}", false, true, true, false},
      {"rule_info_short implies rule_info", R"({"dbg":"insertion,rule_info_short"})", "{}", false,
       true, true, true},
  };
  // The flags are read right after make(), with no set_analyzer call, so they are settled by the
  // constructor. The module's header default must therefore be reachable through the analyzer
  // before bb->language_module is set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackboardFactory factory(c.analyzer_options, german);
    auto bb = factory.make(c.document_options);
    EXPECT_EQ(bb->blackboard_options.detect_headers, c.detect_headers);
    EXPECT_EQ(bb->blackboard_options.initial_lower_casing, c.initial_lower_casing);
    EXPECT_EQ(bb->blackboard_options.rule_info, c.rule_info);
    EXPECT_EQ(bb->blackboard_options.rule_info_short, c.rule_info_short);
  }
}

TEST(BlackboardConstruction, MembersStartEmptyAroundWhatTheConstructorMakes) {
  BlackboardFactory factory;
  auto bb = factory.make();
  // The constructor stores the analyzer twice: `analyzer` can be released or rebound later,
  // `built_with` keeps the first one. Engine, language module and lookups stay empty until
  // set_analyzer.
  EXPECT_EQ(bb->analyzer, factory.handle->analyzer);
  EXPECT_EQ(bb->built_with, factory.handle->analyzer);
  EXPECT_EQ(bb->engine(), nullptr);
  EXPECT_TRUE(bb->annotations && bb->annotations->empty());
  EXPECT_TRUE(language_state(*bb).lookup_cache);
  EXPECT_FALSE(bb->language_module);
  EXPECT_FALSE(language_state(*bb).morph_data);
  EXPECT_EQ(bb->text, nullptr);
  EXPECT_EQ(bb->text_length, 0u);
  EXPECT_FALSE(bb->open_doc_called);
  EXPECT_FALSE(bb->metadata);
  EXPECT_TRUE(bb->abbreviations.empty());
}

TEST(BlackboardConstruction, TheProfilerDecidesTheKindOfCollector) {
  BlackboardFactory factory(R"({"profiler":"true"})");
  auto profiled = factory.make();
  ASSERT_TRUE(rule_state(*profiled).profiler);
  // Both kinds sit behind the same collector pointer, so the dynamic type is what tells them
  // apart.
  EXPECT_NE(dynamic_cast<tir::AddConceptToCollectionProfiler*>(profiled->collector.get()), nullptr);

  // The document's "false" overrides the analyzer's "true" because the switch is read through the
  // option view. A collector is still made, only the plain kind.
  auto plain = factory.make(R"({"profiler":"false"})");
  EXPECT_FALSE(rule_state(*plain).profiler);
  ASSERT_TRUE(plain->collector);
  EXPECT_EQ(dynamic_cast<tir::AddConceptToCollectionProfiler*>(plain->collector.get()), nullptr);
}

TEST(BlackboardConstruction, TraceLoggersReceiveTheDocumentOptions) {
  BlackboardFactory factory(R"({"a":"1"})");
  // Must exist before the document is made, since the line is written during construction.
  CapturedLog log;
  auto bb = factory.make(R"({"id":"x","language":"english"})");
  // The analyzer's "a" is absent from the expected text: the trace line holds the document's own
  // options, not the merged view.
  const std::pair<unsigned short, std::string> expected{
      tir::wlog::trace, R"([Blackboard] Options{"id":"x","language":"english"})"};
  EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), expected), log.lines().end());
}

TEST(BlackboardConstruction, AnAnalyzerWithoutOwnerFailsWithBadWeakPtr) {
  auto engine = std::make_shared<tir::testing::FakeEngine>();
  tir::api::Analyzer handle(engine, nullptr, nullptr);
  // Point the handle at an analyzer that no shared pointer owns.
  tir::Analyzer unowned(engine, nullptr, nullptr);
  // The aliasing constructor pairs an empty owner with a real address. The result is not null, so
  // a null check passes, yet its use count is 0 and no weak pointer can be locked from it. It also
  // never deletes `unowned`, which lives on the stack.
  handle.analyzer = std::shared_ptr<tir::Analyzer>(std::shared_ptr<void>(), &unowned);
  EXPECT_THROW(tir::get_analyzer(&handle), std::bad_weak_ptr);
  EXPECT_THROW(tir::api::Blackboard(&handle, std::make_shared<tir::Options>(), nullptr, 0),
               std::bad_weak_ptr);
}

// ---- the stages' state ----

// What the stages keep of a document is made when it opens and stays through every binding; only
// the language module's lookups follow the bound analyzer, and releasing it keeps them.
TEST(StageState, ThePartsStayThroughEveryBindingAndOnlyTheLookupsFollowTheModule) {
  auto english = make_language_module("english");
  auto german = make_language_module("german");
  BlackboardFactory first("{}", english);
  BlackboardFactory second("{}", german);
  auto bb = first.make(R"({"profiler":"true"})");
  // These are copies of the shared pointers, so the originals stay alive during the test. A part
  // that was remade could not land on the same address and pass the comparisons by chance.
  const auto cache = language_state(*bb).lookup_cache;
  const auto store = action_state(*bb).short_term_store;
  const auto profiler = rule_state(*bb).profiler;
  ASSERT_TRUE(cache && store && profiler);

  // `new_lookups` is relative to the step before, not to the start. After "released" the lookups
  // still exist but are the same object, hence true for `has_lookups` and false for `new_lookups`.
  struct Step {
    const char* name;
    std::function<void(Blackboard&)> act;
    std::shared_ptr<tir::LanguageModule> module;
    bool has_lookups;
    bool new_lookups;
  };
  const Step steps[] = {
      {"built", [](Blackboard&) {}, nullptr, false, false},
      {"bound", [&](Blackboard& b) { b.set_analyzer(first.handle->analyzer); }, english, true,
       true},
      {"released", [](Blackboard& b) { b.release_analyzer(); }, english, true, false},
      {"bound to another", [&](Blackboard& b) { b.set_analyzer(second.handle->analyzer); }, german,
       true, true},
  };
  // Carries the lookups from one step to the next. It starts null, so "built", where the document
  // has none either, counts as unchanged.
  std::shared_ptr<tir::core::MorphData> lookups;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act(*bb);
    EXPECT_EQ(bb->language_module, step.module);
    EXPECT_EQ(language_state(*bb).morph_data != nullptr, step.has_lookups);
    EXPECT_EQ(language_state(*bb).morph_data != lookups, step.new_lookups);
    lookups = language_state(*bb).morph_data;
    EXPECT_EQ(language_state(*bb).lookup_cache, cache);
    EXPECT_EQ(action_state(*bb).short_term_store, store);
    EXPECT_EQ(rule_state(*bb).profiler, profiler);
  }
}

// A document that cannot be made or opened is not made at all: the share it took of the analyzer
// is given back, whichever part of it was made.
TEST(StageState, ADocumentThatCannotOpenGivesBackItsShareOfTheAnalyzer) {
  BlackboardFactory factory;
  // The text nlohmann::json gives when a string is requested from an array. The option rows below
  // use ["x"] as a value to make the read of that one option throw.
  const std::string not_text = "[json.exception.type_error.302] type must be string, but is array";
  struct Case {
    const char* name;
    std::shared_ptr<const tir::AnalyzerSettings> analyzer;
    const char* options;
    std::string message;
  };
  // The rows fail at different depths of construction: before anything is bound, while the
  // document's flags are read, and while the stages' parts are made. What has to be undone differs
  // from row to row.
  const Case cases[] = {
      {"no analyzer", nullptr, "{}", "Cannot bind an empty analyzer to the document."},
      {"an analyzer without services", std::make_shared<tir::AnalyzerSettings>(), "{}",
       "The analyzer has no document services to open the document with."},
      {"an option the document reads first", factory.handle->analyzer,
       R"({"detect_headers":["x"]})", not_text},
      {"the short-term store's option", factory.handle->analyzer, R"({"instances":["x"]})",
       not_text},
      {"the profiler's option, after the store was made", factory.handle->analyzer,
       R"({"profiler":["x"]})", not_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken per row because the table and the factory hold shares of their own. A half-made
    // document that kept its share would show up as one more owner below; for the null row both
    // counts are 0.
    const long owners = c.analyzer.use_count();
    try {
      Blackboard bb(c.analyzer, tir::convert_string_to_api_options(c.options));
      // Records the failure without leaving the function, so the owner count and the remaining
      // rows are still checked.
      ADD_FAILURE() << "expected an exception";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(c.analyzer.use_count(), owners);
  }
}

// ---- destruction ----

class PluginRelease : public ::testing::Test {
 protected:
  void add_plugin(const std::string& key, const std::shared_ptr<FakePlugin>& plugin) {
    // The document finds plugins through its engine, so one registered here is seen by any
    // document bound to this factory's engine. emplace keeps an existing entry, so each key can be
    // used only once per test.
    factory.engine->plugins->emplace(key, plugin);
  }

  BlackboardFactory factory;
};

TEST_F(PluginRelease, EveryPluginButPythonForgetsTheDocument) {
  auto geo = std::make_shared<FakePlugin>();
  auto python = std::make_shared<FakePlugin>();
  add_plugin("geo", geo);
  add_plugin("python", python);
  // reset() destroys the document on the spot, so the counters are final when they are read. It
  // has to be a bound document: without an engine there is no plugin table to walk.
  factory.make_bound().reset();
  EXPECT_EQ(geo->releases, 1);
  EXPECT_EQ(python->releases, 0);
}

TEST_F(PluginRelease, NoEngineBoundNoPluginAsked) {
  auto geo = std::make_shared<FakePlugin>();
  add_plugin("geo", geo);
  // make() leaves the engine unset. The plugin is registered with the factory's engine all the
  // same, so a count of 0 shows that the destructor goes by the document's binding.
  factory.make().reset();
  EXPECT_EQ(geo->releases, 0);
}

TEST_F(PluginRelease, AnErrorIsLoggedAndNeverLeavesTheDestructor) {
  auto failing = std::make_shared<FakePlugin>();
  // A non-zero release_error makes the fake plugin report a failure, and its message must come
  // back in the log line. The call itself is still counted, so `releases` is 1 for the failing
  // plugin.
  failing->release_error = 4;
  failing->release_error_message = "cannot forget";
  auto later = std::make_shared<FakePlugin>();
  // The test depends on the walk reaching this plugin before the other one; the key prefixes are
  // there to fix that order.
  add_plugin("a_failing", failing);
  add_plugin("b_later", later);

  CapturedLog log;
  EXPECT_NO_THROW(factory.make_bound().reset());
  EXPECT_EQ(failing->releases, 1);
  EXPECT_EQ(later->releases, 0);  // the first error ends the walk
  const std::pair<unsigned short, std::string> expected{
      tir::wlog::error, "[Blackboard] release_document failed: cannot forget"};
  EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), expected), log.lines().end());
}

// ---- binding an analyzer and a language ----

TEST(LanguageBinding, SetAnalyzerBindsEngineModuleAndLookups) {
  auto english = make_language_module("english");
  english->data->abbreviations = "[Dd]r|Mr";
  BlackboardFactory factory("{}", english);
  auto bb = factory.make_bound();
  EXPECT_EQ(bb->engine(), factory.engine.get());
  EXPECT_EQ(bb->language_module, english);
  EXPECT_EQ(bb->language, "english");
  ASSERT_TRUE(language_state(*bb).morph_data);
  // Binding makes the lookup object but fills nothing in: entries are absent until a lookup is
  // asked for.
  EXPECT_TRUE(language_state(*bb).morph_data->lookups.empty());
  ASSERT_TRUE(bb->tokenizer);
  EXPECT_TRUE(bb->tokenizer->iterator);
  ASSERT_FALSE(bb->abbreviations.empty());
  // The module's abbreviations are compiled as a regular expression, not compared as plain text:
  // "[Dd]r|Mr" accepts "dr" through the character class, and "Ms" fits neither branch.
  EXPECT_TRUE(bb->abbreviations.regex_match(std::string("dr")));
  EXPECT_FALSE(bb->abbreviations.regex_match(std::string("Ms")));
  EXPECT_TRUE(bb->apostrophes.empty());
}

TEST(LanguageBinding, AnEmptyModuleClearsTokenizerAndExpressionsOnly) {
  auto english = make_language_module("english");
  english->data->measures = "km";
  BlackboardFactory factory("{}", english);
  auto bb = factory.make_bound();
  const auto chain = language_state(*bb).morph_data;
  // Passing null is a valid way to detach the module. Tokenizer and expressions derive from the
  // module and go with it, whereas the lookups and the language name stay from the last binding.
  bb->set_languge_module(nullptr);
  EXPECT_FALSE(bb->language_module);
  EXPECT_FALSE(bb->tokenizer);
  EXPECT_TRUE(bb->measures.empty());
  EXPECT_EQ(language_state(*bb).morph_data, chain);
  EXPECT_EQ(bb->language, "english");
}

TEST(LanguageBinding, TheGuesserSwitchIsReadFromTheAnalyzerOnly) {
  // A guesser descriptor whose lookup cannot be made shows whether the guesser chain is built.
  auto module = make_language_module("english");
  module->data->not_found.resize(1);
  module->data->not_found[0].type = 7;

  struct Case {
    const char* name;
    const char* analyzer_options;
    const char* document_options;
    bool builds_guessers;
  };
  // Unlike the options read through the view, this switch skips the document. In the third row the
  // document's "false" has no effect and the chain is built; in the fourth its "true" cannot undo
  // the analyzer's "no".
  const Case cases[] = {
      {"default", "{}", "{}", true},
      {"analyzer switches it off", R"({"guesser":"false"})", "{}", false},
      {"the document cannot switch it off", "{}", R"({"guesser":"false"})", true},
      {"nor on", R"({"guesser":"no"})", R"({"guesser":"true"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackboardFactory factory(c.analyzer_options, module);
    auto bb = factory.make(c.document_options);
    if (c.builds_guessers) {
      // The throw is the proof that the guesser chain was attempted, as the descriptor is only
      // turned into a lookup there. With the switch off the same descriptor is never touched and
      // binding succeeds.
      EXPECT_THROW(bb->set_analyzer(factory.handle->analyzer), tir::Exception);
    } else {
      EXPECT_NO_THROW(bb->set_analyzer(factory.handle->analyzer));
      EXPECT_TRUE(language_state(*bb).morph_data->guessers.empty());
    }
  }
}

TEST(LanguageBinding, AModuleWithoutABoundAnalyzerIsRefusedBeforeAnyChange) {
  BlackboardFactory factory;
  auto bb = factory.make();
  // Needed because make() already stores the analyzer; without the release the call below would
  // have one to work with.
  bb->release_analyzer();
  try {
    bb->set_languge_module(make_language_module("french"));
    FAIL() << "expected tir::Exception";
  } catch (const tir::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "No analyzer bound to the document, cannot set language module [french]");
  }
  EXPECT_FALSE(bb->language_module);
  EXPECT_FALSE(language_state(*bb).morph_data);
  EXPECT_EQ(bb->language, "");
  // Detaching needs nothing from an analyzer, so null is accepted in the very state in which a
  // real module is refused.
  EXPECT_NO_THROW(bb->set_languge_module(nullptr));
}

TEST(LanguageBinding, SetLanguageAsksTheEngineForTheNewLanguage) {
  auto english = make_language_module("english");
  auto german = make_language_module("german");
  BlackboardFactory factory("{}", english);
  factory.engine->modules["german"] = german;
  auto bb = factory.make_bound();

  bb->set_language("english");
  // Asking for the language already in use returns without going to the engine. The request
  // counter makes the shortcut visible, since the resulting state would look the same either way.
  EXPECT_EQ(factory.engine->language_requests, 0);

  bb->set_language("german");
  EXPECT_EQ(factory.engine->language_requests, 1);
  // A switch also writes the new name into the document's own options, so later option look-ups
  // agree with bb->language.
  EXPECT_EQ(bb->options->get("language"), "german");
  EXPECT_EQ(bb->language, "german");
  EXPECT_EQ(bb->genitive, "s");
  EXPECT_EQ(bb->language_module, german);
}

TEST(LanguageBinding, SetLanguageWithoutAnEngineIsRefusedBeforeAnyChange) {
  BlackboardFactory factory;
  // make() and not make_bound(): the module for a new language comes from the engine, and this
  // document has none.
  auto bb = factory.make();
  try {
    bb->set_language("german");
    FAIL() << "expected tir::Exception";
  } catch (const tir::Exception& e) {
    EXPECT_STREQ(e.what(), "No engine bound to the document, cannot switch to language [german]");
  }
  EXPECT_EQ(bb->language, "");
  // Checked with has() because get() answers an empty string for an absent key and could not tell
  // "not written" from "written empty".
  EXPECT_FALSE(bb->options->has("language"));
  EXPECT_EQ(factory.engine->language_requests, 0);
}

// A module whose guesser lookup cannot be made, so that setting it up fails after the engine
// has given it.
std::shared_ptr<tir::LanguageModule> make_broken_module(const std::string& name) {
  auto module = make_language_module(name);
  module->data->not_found.resize(1);
  module->data->not_found[0].type = 7;
  return module;
}

// What the language setters change, to show that a failing call changed none of it.
struct LanguageState {
  explicit LanguageState(const Blackboard& bb)
      : analyzer(bb.analyzer),
        bound_settings(bb.bound_settings),
        engine(bb.engine()),
        language(bb.language),
        genitive(bb.genitive),
        option(bb.options->has("language") ? bb.options->get("language") : "<absent>"),
        module(bb.language_module),
        morph_data(language_state(bb).morph_data),
        tokenizer(bb.tokenizer),
        abbreviations(bb.abbreviations.expression()) {}
  bool operator==(const LanguageState& other) const {
    return analyzer == other.analyzer && bound_settings == other.bound_settings &&
           engine == other.engine && language == other.language && genitive == other.genitive &&
           option == other.option && module == other.module && morph_data == other.morph_data &&
           tokenizer == other.tokenizer && abbreviations == other.abbreviations;
  }

  std::shared_ptr<const tir::AnalyzerSettings> analyzer;
  const tir::AnalyzerSettings* bound_settings;
  const tir::EngineInterface* engine;
  std::string language;
  std::string genitive;
  // Holds "<absent>" if the document has no language option, so that a failing call that adds an
  // empty one is still noticed.
  std::string option;
  std::shared_ptr<tir::LanguageModule> module;
  std::shared_ptr<tir::core::MorphData> morph_data;
  std::shared_ptr<tir::TokenizerFacade> tokenizer;
  std::shared_ptr<const tir::CompiledRegex> abbreviations;
};

TEST(LanguageBinding, AFailedLanguageSwitchChangesNothingAndCanBeRepeated) {
  // A null `message` means that only the exception type is checked. With the analyzer released the
  // engine is still bound, so the second row gets its module from the engine and fails one step
  // later, when the module is to be set; hence the text about the analyzer and not about the
  // engine.
  struct Case {
    const char* name;
    const char* language;
    bool release_analyzer;
    const char* message;
  };
  const Case cases[] = {
      {"the engine has no such module", "klingon", false, nullptr},
      {"no analyzer bound", "german", true,
       "No analyzer bound to the document, cannot set language module [german]"},
      {"the module's lookups cannot be made", "broken", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto english = make_language_module("english");
    // Gives the snapshot a compiled expression to compare. With no expression before and after, a
    // failing switch that cleared it would pass unnoticed.
    english->data->abbreviations = "Mr";
    BlackboardFactory factory("{}", english);
    factory.engine->modules["german"] = make_language_module("german");
    factory.engine->modules["broken"] = make_broken_module("broken");
    auto bb = factory.make_bound(R"({"language":"english"})");
    // A known value, so that a switch that writes the genitive before it fails is caught by the
    // comparison.
    bb->genitive = "s";
    if (c.release_analyzer) bb->release_analyzer();
    const LanguageState before(*bb);

    // Twice: a failed switch must not leave the document looking as if it had switched.
    for (int round = 0; round < 2; ++round) {
      try {
        bb->set_language(c.language);
        ADD_FAILURE() << "expected tir::Exception";
      } catch (const tir::Exception& e) {
        if (c.message != nullptr) {
          EXPECT_STREQ(e.what(), c.message);
        }
      }
      EXPECT_TRUE(LanguageState(*bb) == before) << "round " << round;
      EXPECT_EQ(bb->options->get("language"), "english");
      EXPECT_EQ(bb->language, "english");
    }

    // Only the released row needs this, because a module cannot be set without a bound analyzer.
    // After it, all rows must be able to switch to German, which shows that the failure left the
    // document usable.
    if (c.release_analyzer) bb->set_analyzer(factory.handle->analyzer);
    bb->set_language("german");
    EXPECT_EQ(bb->language, "german");
    EXPECT_EQ(bb->options->get("language"), "german");
    EXPECT_EQ(bb->language_module, factory.engine->modules["german"]);
  }
}

TEST(LanguageBinding, AModuleThatCannotBeSetUpChangesNothing) {
  auto english = make_language_module("english");
  english->data->abbreviations = "Mr";
  BlackboardFactory factory("{}", english);

  auto bound = factory.make_bound();
  const LanguageState before_module(*bound);
  // The module is handed over directly, without the engine, so this covers the setter itself; the
  // second half goes through set_analyzer, which has more to leave untouched.
  EXPECT_THROW(bound->set_languge_module(make_broken_module("broken")), tir::Exception);
  EXPECT_TRUE(LanguageState(*bound) == before_module);

  // set_analyzer: the engine and the analyzer are not bound either.
  BlackboardFactory broken_factory("{}", make_broken_module("broken"));
  auto unbound = factory.make();
  const LanguageState before_analyzer(*unbound);
  EXPECT_THROW(unbound->set_analyzer(broken_factory.handle->analyzer), tir::Exception);
  EXPECT_TRUE(LanguageState(*unbound) == before_analyzer);
  // Stated apart from the snapshot because it pins the actual value: comparing before and after
  // would also pass if both held some engine.
  EXPECT_EQ(unbound->engine(), nullptr);
  EXPECT_EQ(unbound->language, "");
}

// The stages read the analyzer's settings through the document: those of the bound analyzer,
// which follow every binding, and those of the analyzer the document was built with, which stay.
TEST(LanguageBinding, TheSettingsFollowTheBoundAnalyzerAndTheFirstStay) {
  BlackboardFactory first;
  BlackboardFactory second(R"({"dbg":"insertion"})");
  const tir::AnalyzerSettings* built_with = first.handle->analyzer.get();
  const tir::AnalyzerSettings* other = second.handle->analyzer.get();
  auto bb = first.make();
  // `bound` and `engine` are separate columns because a release treats them differently: the
  // settings pointer becomes null while the engine of the last binding stays.
  struct Step {
    const char* name;
    std::function<void(Blackboard&)> act;
    const tir::AnalyzerSettings* bound;
    std::shared_ptr<tir::EngineInterface> engine;
  };
  const Step steps[] = {
      {"built", [](Blackboard&) {}, built_with, nullptr},
      {"bound to another", [&](Blackboard& b) { b.set_analyzer(second.handle->analyzer); }, other,
       second.engine},
      {"released", [](Blackboard& b) { b.release_analyzer(); }, nullptr, second.engine},
      {"bound again", [&](Blackboard& b) { b.set_analyzer(first.handle->analyzer); }, built_with,
       first.engine},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act(*bb);
    EXPECT_EQ(bb->bound_settings, step.bound);
    EXPECT_EQ(bb->shared_engine, step.engine);
    // The options and switches the document was built with.
    EXPECT_EQ(bb->settings, built_with);
    // The second analyzer switches "insertion" on, and the answer is still no after binding to it:
    // debug switches are fixed when the document is built.
    EXPECT_FALSE(bb->debug_options["insertion"]);
  }
}

// ---- the document id ----

TEST(DocumentId, OptionFirstThenAHashOfExactlyTheAttachedBytes) {
  const char buffer[] = "abcXYZ";  // only the first three bytes are attached
  const char accented[] = "\xC3\xA9";
  // An array without a terminator and with a zero in the middle. Code that looked for the end of a
  // C string would stop after 'a', so the attached length has to decide.
  const char with_zero[] = {'a', '\0', 'b'};

  struct Case {
    const char* name;
    const char* analyzer_options;
    const char* document_options;
    const char* text;
    std::uint64_t length;
    std::string expected;
  };
  // The numbers follow h = h * 33 + byte, starting at 5381. For "abc": 5381, 177670, 5863208,
  // 193485963. With signed bytes 0xC3 is -61 and 0xA9 is -87, giving 177512 and then 5857809. A
  // zero byte still multiplies, so it changes the result, and with no bytes the start value itself
  // is the id.
  const Case cases[] = {
      {"document option", "{}", R"({"id":"doc-7"})", buffer, 3, "doc-7"},
      {"analyzer option", R"({"id":"doc-7"})", "{}", buffer, 3, "doc-7"},
      {"empty option counts as unset", "{}", R"({"id":""})", buffer, 3, "193485963"},
      {"three of six bytes", "{}", "{}", buffer, 3, "193485963"},
      {"bytes above 0x7F count as negative", "{}", "{}", accented, 2, "5857809"},
      {"empty text", "{}", "{}", buffer, 0, "5381"},
      {"no text attached", "{}", "{}", nullptr, 0, "5381"},
      {"a zero byte is hashed like any other", "{}", "{}", with_zero, 3, "193482728"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackboardFactory factory(c.analyzer_options);
    auto bb = factory.make(c.document_options);
    // The document gets a bare pointer and a length, so the buffers above must outlive it; they
    // do, being declared outside the loop.
    bb->text = c.text;
    bb->text_length = c.length;
    EXPECT_EQ(bb->id(), c.expected);
  }
}

// ---- per-document bookkeeping ----

TEST(Bookkeeping, CanRunLexiconIsTrueOncePerName) {
  BlackboardFactory factory;
  auto bb = factory.make();
  // The question has a side effect: the first call for a name records it, so a caller that asks
  // must also run the lexicon, as later calls answer false.
  EXPECT_TRUE(bb->can_run_lexicon("x"));
  EXPECT_FALSE(bb->can_run_lexicon("x"));
  EXPECT_FALSE(bb->can_run_lexicon("x"));
  EXPECT_TRUE(bb->can_run_lexicon("y"));
}

TEST(Bookkeeping, MetadataKeepsEveryValueOfAKeyInOrder) {
  BlackboardFactory factory;
  auto bb = factory.make();
  bb->set_metadata("date", "2020-01-01");
  // The same value twice on purpose: values are appended to the key's array and not merged. Even a
  // single value, like "place" below, is stored inside an array.
  bb->set_metadata("date", "2020-01-01");
  bb->set_metadata("place", nlohmann::json{{"city", "Paris"}});
  EXPECT_EQ(bb->metadata->dump(),
            R"({"date":["2020-01-01","2020-01-01"],"place":[{"city":"Paris"}]})");

  (*bb->metadata)["date"] = "not an array";
  try {
    bb->set_metadata("date", 1);
    FAIL() << "expected a JSON type error";
  } catch (const nlohmann::json::type_error& e) {
    // nlohmann::json uses 308 for push_back on a value that is not an array. The setter neither
    // converts nor overwrites the string placed there.
    EXPECT_EQ(e.id, 308);
  }
}

TEST(Bookkeeping, ByteOffsetsNeedTheOffsetTable) {
  BlackboardFactory factory;
  auto bb = factory.make();
  try {
    bb->get_byte_offset(0);
    FAIL() << "expected tir::Exception";
  } catch (const tir::Exception& e) {
    EXPECT_STREQ(e.what(), "unkown unicode offset mapping");
  }

  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, e acute, an emoji: 7 bytes
  // The characters take 1, 2 and 4 bytes, so code points 0, 1 and 2 start at bytes 0, 1 and 3, and
  // offset 3 is the end of the text at byte 7.
  bb->offset_table = tir::generate_offset_mappings(text.data(), static_cast<int>(text.size()));
  struct Case {
    unsigned int offset;
    unsigned int expected;
  };
  // The table has one entry per byte plus one; entries past the code-point count hold 0.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 7}, {4, 0}, {7, 0}, {8, 8}, {1000, 1000}};
  // Seven bytes make a table of eight entries. Offsets 4 and 7 are inside it but past the last
  // code point and give 0, while 8 and 1000 are outside it and come back unchanged.
  for (const Case& c : cases) EXPECT_EQ(bb->get_byte_offset(c.offset), c.expected) << c.offset;
}

// ---- rule names and the rule-file map of a domain ----

class RuleFiles : public ::testing::Test {
 protected:
  // A domain whose .dom_inc companion maps the given ids to files; the .dom itself need not
  // exist.
  std::shared_ptr<tir::DomainFacade> domain(const std::string& stem,
                                            const tir::compiler::StringStringMap& files) {
    const auto companion = dir.path() / (stem + ".dom_inc");
    {
      // The inner block ends the database handle's life before the facade is returned, so the file
      // is closed by the time a document opens it. The table has to exist before an object can be
      // stored in it.
      const auto db = tir::afst::serialization::open_file(companion);
      tir::afst::serialization::create_cbf_table(db.get());
      tir::afst::serialization::store_object(db.get(), "uniq_id_2_filename_map", files, "");
    }
    auto facade = std::make_shared<tir::DomainFacade>(stem);
    // Only the .dom path is recorded. The document works out the companion's name from it by
    // exchanging the extension for .dom_inc.
    facade->sqlite_filename = (dir.path() / (stem + ".dom")).string();
    return facade;
  }

  tir::testing::TempDir dir;
};

TEST_F(RuleFiles, FullRuleNamesUseTheMapOfTheCurrentDomain) {
  BlackboardFactory factory(R"({"dbg":"rule_info"})");
  auto bb = factory.make();
  auto x = domain("x", {{"12", "/data/x.vex"}});
  bb->set_current_domain(x);
  EXPECT_EQ(bb->current_domain, x);

  struct Case {
    const char* name;
    const char* expected;
  };
  // The part before the first colon is the id and the rest is kept as it is: "12:40:extra" becomes
  // the path for 12 followed by ":40:extra". An id that is not in the map leaves the whole name
  // alone. Of the two slashes after "file:", the second is the path's own.
  const Case cases[] = {
      {"12:40", "file://data/x.vex:40"},
      {"12", "file://data/x.vex"},
      {"13:40", "13:40"},
      {"12:40:extra", "file://data/x.vex:40:extra"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bb->full_rule_name(c.name), c.expected) << c.name;
}

TEST_F(RuleFiles, LaterDomainsAddIdsButNeverReplaceThem) {
  BlackboardFactory factory(R"({"dbg":"rule_info"})");
  auto bb = factory.make();
  bb->set_current_domain(domain("x", {{"12", "/data/x.vex"}}));
  bb->set_current_domain(domain("y", {{"12", "/data/y.vex"}, {"13", "/data/z.vex"}}));
  // The map is shared by all domains set on the document, and the first file for an id wins: 12
  // stays with x.vex although y maps it too, and only 13 is new.
  const std::map<std::string, std::string> expected{{"12", "/data/x.vex"}, {"13", "/data/z.vex"}};
  EXPECT_EQ(bb->rule_files, expected);
}

TEST_F(RuleFiles, TheMapIsReadOnlyWhenRuleInformationIsWanted) {
  BlackboardFactory factory;
  auto bb = factory.make();
  // The companion exists and could be read; it is the missing debug switch that keeps the map
  // empty, and names then pass through unchanged.
  bb->set_current_domain(domain("x", {{"12", "/data/x.vex"}}));
  EXPECT_TRUE(bb->rule_files.empty());
  EXPECT_EQ(bb->full_rule_name("12:40"), "12:40");
}

TEST_F(RuleFiles, AMissingCompanionLeavesTheMapAlone) {
  BlackboardFactory factory(R"({"dbg":"rule_info"})");
  auto bb = factory.make();
  auto missing = std::make_shared<tir::DomainFacade>("missing");
  missing->sqlite_filename = (dir.path() / "missing.dom").string();
  bb->set_current_domain(missing);
  EXPECT_EQ(bb->current_domain, missing);
  EXPECT_TRUE(bb->rule_files.empty());
  // Opening an SQLite database can create the file, so a look-up for an optional companion must
  // not leave an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.dom_inc"));
}

TEST_F(RuleFiles, ACompanionLinkToNothingIsNeverCreated) {
  BlackboardFactory factory(R"({"dbg":"rule_info"})");
  auto bb = factory.make();
  // The link exists but its target does not. This is not treated like an absent companion: setting
  // the domain fails, and the target must not come into being through the link.
  std::filesystem::create_symlink(dir.path() / "target.db", dir.path() / "linked.dom_inc");
  auto linked = std::make_shared<tir::DomainFacade>("linked");
  linked->sqlite_filename = (dir.path() / "linked.dom").string();
  EXPECT_THROW(bb->set_current_domain(linked), tir::afst::serialization::FileFormatException);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "target.db"));
}

TEST_F(RuleFiles, ACompanionThatCannotBeReadChangesNothing) {
  BlackboardFactory factory(R"({"dbg":"rule_info"})");
  auto bb = factory.make();
  auto x = domain("x", {{"12", "/data/x.vex"}});
  bb->set_current_domain(x);

  auto bad = std::make_shared<tir::DomainFacade>("bad");
  bad->sqlite_filename = (dir.path() / "bad.dom").string();
  {
    const auto db = tir::afst::serialization::open_file(dir.path() / "bad.dom_inc");
    tir::afst::serialization::create_cbf_table(db.get());
    const std::string garbage = "not a rule-file map";
    // Stored under the key of the real map, so the file opens and the entry is found; the failure
    // comes only when the content is decoded.
    tir::afst::serialization::store_binary_data(db.get(), "uniq_id_2_filename_map", "",
                                                garbage.data(), garbage.size());
  }
  EXPECT_ANY_THROW(bb->set_current_domain(bad));
  // The companion has to be read before the new domain is taken over. Otherwise the document would
  // name the new domain while its rule names still came from the old map.
  EXPECT_EQ(bb->current_domain, x);
  EXPECT_EQ(bb->full_rule_name("12:1"), "file://data/x.vex:1");
}

TEST_F(RuleFiles, APathWithoutExtensionGetsTheCompanionExtensionAppended) {
  BlackboardFactory factory(R"({"dbg":"rule_info"})");
  auto bb = factory.make();
  auto facade = domain("plain", {{"7", "/src/a.vex"}});
  // Replaces the ".dom" path set by the helper with one that has no extension to exchange; "plain"
  // must still lead to the "plain.dom_inc" written above.
  facade->sqlite_filename = (dir.path() / "plain").string();
  bb->set_current_domain(facade);
  EXPECT_EQ(bb->full_rule_name("7:1"), "file://src/a.vex:1");
}

TEST_F(RuleFiles, ShortRuleInformationKeepsNamesAsTheyAre) {
  BlackboardFactory factory(R"({"dbg":"rule_info_short"})");
  auto bb = factory.make();
  bb->set_current_domain(domain("x", {{"12", "/data/x.vex"}}));
  // The short switch implies the full one, so the map is loaded all the same; the difference shows
  // only in full_rule_name, which leaves the name untouched.
  EXPECT_EQ(bb->rule_files.size(), 1u);
  EXPECT_EQ(bb->full_rule_name("12:40"), "12:40");
}

// ---- the output filter ----

TEST(OutputFilter, NamesCompileIntoOneWholeMatchExpression) {
  tir::OutputFilter unbuilt;
  unbuilt.add("Person");
  // Adding a name has no effect until build(). A filter that was never built lets everything pass,
  // even names that were not added.
  EXPECT_TRUE(unbuilt.has("Anything"));

  struct Case {
    std::vector<std::string> names;
    std::string pattern;
    std::vector<std::string> passing;
    std::vector<std::string> failing;
  };
  // Names are joined in sorted order, so Person and City give "City|Person". Enclosing slashes are
  // removed, and a name without them is not escaped either: "[A-B]x" works as a character class.
  // "Cityscape" and "APerson" fail because the expression has to cover the whole name.
  const Case cases[] = {
      {{"Person", "City"}, "City|Person", {"City", "Person"}, {"Cit", "Cityscape", "person"}},
      {{"/Per.*/"}, "Per.*", {"Per", "Person"}, {"APerson"}},
      {{"[A-B]x"}, "[A-B]x", {"Ax", "Bx"}, {"Cx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    tir::OutputFilter filter;
    for (const auto& name : c.names) filter.add(name);
    filter.build();
    ASSERT_TRUE(filter.filter);
    EXPECT_EQ(filter.filter->text, c.pattern);
    for (const auto& name : c.passing) EXPECT_TRUE(filter.has(name)) << name;
    for (const auto& name : c.failing) EXPECT_FALSE(filter.has(name)) << name;
  }
}

TEST(OutputFilter, ChangesNeedAnotherBuildAndABadPatternKeepsTheOldFilter) {
  tir::OutputFilter filter;
  filter.add("City");
  filter.build();
  filter.add("Person");
  // The old expression stays in force after add(), so "Person" is refused until the next build.
  EXPECT_FALSE(filter.has("Person"));
  filter.build();
  EXPECT_TRUE(filter.has("Person"));
  EXPECT_EQ(std::vector<std::string>(filter.begin(), filter.end()),
            (std::vector<std::string>{"City", "Person"}));

  // Kept as a pointer, so the check below shows that the compiled filter is the very same object
  // after the failure, not an equal one compiled again.
  const auto before = filter.filter;
  // An unclosed group cannot be compiled, and as names are not escaped it makes the whole joined
  // pattern invalid.
  filter.add("(");
  EXPECT_ANY_THROW(filter.build());
  EXPECT_EQ(filter.filter, before);
}

}  // namespace

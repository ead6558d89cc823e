// The metadata and date rule functions: attributes into the document's metadata, the date
// plug-in calls with the document's date options handed over first, and date texts that must
// never become the document's date.
#include "actions/metadata.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/rule_functions.h"
#include "analyzer/analyzer.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "foundation/logging.h"
#include "plugins/plugin_calls.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/log_capture.h"

namespace {

using nlohmann::json;
using tir::Concept;
using tir::runtime::Context;
using tir::testing::BlackboardFactory;
using tir::testing::CapturedLog;
using tir::testing::FakePlugin;

// Records triggers and document properties in one list, so their order shows, and answers each
// function with its own scripted text.
class DatePlugin : public FakePlugin {
 public:
  // The scripted answer is put into the base class's `answer` before the base trigger runs, so
  // that each function can answer differently. A function without a script answers with an empty
  // text. The event holds the bare function name without its module; tests that need the module
  // read the base's `triggers`.
  char* trigger(const char* module, const char* function,
                const std::vector<vexlan::plugins::DataObject>& arguments,
                tir_exception* error) noexcept override {
    events.push_back(std::string("trigger ") + function);
    const auto found = answers.find(function);
    answer = found != answers.end() ? found->second : std::string();
    return FakePlugin::trigger(module, function, arguments, error);
  }
  // Goes into the same list as the triggers, which is what lets a test see whether a property came
  // before or after a call.
  void set_document_property(const char* key, const char* value, tir_exception*) override {
    events.push_back(std::string("property ") + key + "=" + value);
  }

  std::map<std::string, std::string> answers;
  std::vector<std::string> events;
};

// A document of an analyzer whose engine has the date plug-in as "python", the bridge that the
// default date functions name.
struct DateDocument {
  // The plug-in is put into the engine before the document is made, and both option texts are
  // JSON. Analyzer options go to the factory, document options to the single document.
  explicit DateDocument(const std::string& document_options = "{}",
                        const std::string& analyzer_options = "{}")
      : factory(analyzer_options), plugin(std::make_shared<DatePlugin>()) {
    factory.engine->plugins->emplace("python", plugin);
    blackboard = factory.make_bound(document_options);
  }
  // The body runs before the members are destroyed, so the engine lets go of the plug-in while the
  // blackboard and the factory still exist.
  ~DateDocument() { factory.engine->plugins->clear(); }

  // The context points at the `function` member both as function and as match, so the fixture must
  // outlive it.
  Context context(const std::string& name) {
    return Context(blackboard.get(), name, nullptr, &function, &function);
  }
  // The document's metadata as JSON text; "null" when it has none.
  std::string metadata() const {
    // The metadata pointer stays null until something is recorded. The compact dump lists keys
    // alphabetically, whatever order they were added in, while the arrays keep the order of their
    // values.
    return blackboard->metadata ? blackboard->metadata->dump() : "null";
  }

  BlackboardFactory factory;
  std::shared_ptr<DatePlugin> plugin;
  std::shared_ptr<tir::Blackboard> blackboard;
  Concept function{4, 14, "vex::set_document_date"};
};

// Builds the one log line expected for a refused text. `source` is the rule function's name; an
// empty text shows as a pair of quotes with nothing between.
std::string rejected(const char* source, const std::string& text) {
  return std::string(source) + ": \"" + text + "\" is not a valid date; no document_date recorded";
}

// The day is checked against the month and the leap year rule: 2000 has a 29 February because it
// divides by 400, 1900 has none because it divides by 100 only. The year takes exactly four digits
// from 0001 to 9999, with month and day of two digits each, so overlong numbers are refused
// instead of overflowing.
TEST(Dates, CalendarDates) {
  struct Case {
    std::string text;
    bool valid;
  };
  // A time may follow after "T" or one space and needs at least hours and minutes. Hours end at
  // 23, minutes and seconds at 59. A fraction has one to nine digits: nine pass, none or ten fail.
  // The zone is "Z" or an offset written as +01, +01:00 or -0530, and nothing may follow it.
  const std::vector<Case> cases = {
      {"2020-01-31", true},
      {"2020-02-29", true},
      {"2000-02-29", true},
      {"0001-01-01", true},
      {"9999-12-31", true},
      {"2020-06-30T00:00", true},
      {"2020-06-30 23:59:59", true},
      {"2020-06-30T23:59:59.123456789", true},
      {"2020-06-30T10:00:00Z", true},
      {"2020-06-30T10:00+01:00", true},
      {"2020-06-30T10:00:00-0530", true},
      {"2020-06-30T10:00+01", true},
      {"", false},
      {"abc", false},
      {"2020-13-40", false},
      {"2020-00-10", false},
      {"2020-01-00", false},
      {"2020-04-31", false},
      {"1900-02-29", false},
      {"2021-02-29", false},
      {"0000-01-01", false},
      {"-2020-01-01", false},
      {"2020--1-01", false},
      {"99999999999999999999-01-01", false},
      {"2020-01-0199999999999999999999", false},
      {"2020-1-1", false},
      {"20200101", false},
      {" 2020-01-01", false},
      {"2020-01-01 ", false},
      {"2020-01-01T", false},
      {"2020-01-01T24:00", false},
      {"2020-01-01T10:60", false},
      {"2020-01-01T10:00:60", false},
      {"2020-01-01T10:00:00.", false},
      {"2020-01-01T10:00:00.1234567890", false},
      {"2020-01-01T10:00+24:00", false},
      {"2020-01-01T10:00+01:", false},
      {"2020-01-01T10:00Z+01", false},
      {std::string("2020-01-01\0", 11), false},
      {"２０２０-01-01", false},
  };
  // The text is passed as a std::string with its own length. That matters for the row with an
  // embedded null character: its 11 characters must be refused, although the first ten alone are a
  // valid date.
  for (const auto& c : cases) EXPECT_EQ(tir::is_date(c.text), c.valid) << '"' << c.text << '"';
}

// Values with one name gather in one array, in the order they were added. Only own attributes are
// taken; the one in the shared set stays out. The function concept is deleted once its attributes
// are copied.
TEST(SetMetadata, AttributesCollectUnderTheirNamesInOrder) {
  DateDocument document;
  Concept function(0, 4, "vex::set_metadata");
  function.add("source", "news", tir::CAST_Own);
  function.add("source", "wire", tir::CAST_Own);
  function.add("topic", "sport", tir::CAST_Own);
  function.edit_attributes().shared = std::make_shared<tir::Attributes>();
  function.edit_attributes().shared->add("shared", "not copied");
  tir::SetMetaDataHandler()(Context(document.blackboard.get(), nullptr, &function, &function));
  EXPECT_EQ(document.metadata(), R"({"source":["news","wire"],"topic":["sport"]})");
  EXPECT_TRUE(function.is_deleted());

  // A second call appends to the arrays already there.
  Concept again(5, 9, "vex::set_metadata");
  again.add("source", "agency", tir::CAST_Own);
  tir::SetMetaDataHandler()(Context(document.blackboard.get(), nullptr, &again, &again));
  EXPECT_EQ(document.metadata(), R"({"source":["news","wire","agency"],"topic":["sport"]})");
  // Metadata from attributes is recorded without the plug-in: neither a trigger nor a property
  // reaches it.
  EXPECT_TRUE(document.plugin->events.empty());
}

// The rule-information marks that a debug switch gives every concept stay out of the metadata.
TEST(SetMetadata, RuleInformationIsNoMetadata) {
  DateDocument document;
  Concept function(0, 4, "vex::set_metadata");
  function.add("_domain", "d.dom", tir::CAST_Own);
  function.add("_rule", "rules.vex:3", tir::CAST_Own);
  function.add("source", "wire", tir::CAST_Own);
  tir::SetMetaDataHandler()(Context(document.blackboard.get(), nullptr, &function, &function));
  EXPECT_EQ(document.metadata(), R"({"source":["wire"]})");
}

// "document_date" is the one name here whose values are checked. The refused value is logged and
// skipped on its own: the valid date after it and the other attribute are still recorded, and the
// function concept is deleted as usual.
TEST(SetMetadata, DocumentDateAttributeMustBeADate) {
  DateDocument document;
  Concept function(0, 4, "vex::set_metadata");
  function.add("document_date", "2020-13-40", tir::CAST_Own);
  function.add("document_date", "2020-12-24", tir::CAST_Own);
  function.add("source", "wire", tir::CAST_Own);
  // Has to exist before the handler runs, since the refusal is logged during the call.
  CapturedLog log;
  tir::SetMetaDataHandler()(Context(document.blackboard.get(), nullptr, &function, &function));
  EXPECT_EQ(document.metadata(), R"({"document_date":["2020-12-24"],"source":["wire"]})");
  EXPECT_EQ(log.texts(tir::wlog::error),
            std::vector<std::string>{rejected("vex::set_metadata", "2020-13-40")});
  EXPECT_TRUE(function.is_deleted());
}

// The answer is both returned and recorded, with its time part left as the plug-in wrote it. Two
// calls leave two entries, the later one last. Unlike the metadata function, this one does not
// delete its concept.
TEST(SetDocumentDate, EveryAnswerIsAppended) {
  DateDocument document;
  document.plugin->answers["set_document_date"] = "2021-03-04";
  EXPECT_EQ(tir::SetDocumentDateAttHandler()(document.context("vex::set_document_date")),
            "2021-03-04");
  document.plugin->answers["set_document_date"] = "2021-03-05T08:00:00Z";
  tir::SetDocumentDateAttHandler()(document.context("vex::set_document_date"));
  EXPECT_EQ(document.metadata(), R"({"document_date":["2021-03-04","2021-03-05T08:00:00Z"]})");
  EXPECT_FALSE(document.function.is_deleted());
  // The plug-in saw the call's match.
  ASSERT_FALSE(document.plugin->contexts.empty());
  EXPECT_EQ(document.plugin->contexts.back().function, &document.function);
  EXPECT_EQ(document.plugin->contexts.back().document, document.blackboard.get());
}

// An answer that is not a date still comes back to the caller unchanged; it is only kept out of
// the metadata and logged. The log quotes a long text cut short: of 5000 digits it shows the first
// 64 and then three dots.
TEST(SetDocumentDate, AnswerThatIsNotADateRecordsNothing) {
  const std::string long_text(5000, '9');
  struct Case {
    std::string answer;
    std::string logged;  // the text as the log line quotes it
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"2020-13-40", "2020-13-40"},
      {"abc", "abc"},
      {"99999999999-01-01", "99999999999-01-01"},
      {"-2020-01-01", "-2020-01-01"},
      {"2019-02-29", "2019-02-29"},
      {"2020-01-01T25:00", "2020-01-01T25:00"},
      {long_text, std::string(64, '9') + "..."},
  };
  for (const auto& c : cases) {
    // Cut to 20 characters so that the 5000-digit answer does not flood a failure message.
    SCOPED_TRACE(c.answer.substr(0, 20));
    // A new document for each row, so "null" below speaks of this row's answer alone.
    DateDocument document;
    document.plugin->answers["set_document_date"] = c.answer;
    CapturedLog log;
    std::string answer;
    // Numbers too large for a year must end as a refused date, not as an exception from reading
    // them.
    EXPECT_NO_THROW(
        answer = tir::SetDocumentDateAttHandler()(document.context("vex::set_document_date")));
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(document.metadata(), "null");
    EXPECT_EQ(log.texts(tir::wlog::error),
              std::vector<std::string>{rejected("vex::set_document_date", c.logged)});
  }
}

// With plug-ins switched off the answer is the empty text, which is then refused and logged like
// any other text that is not a date.
TEST(SetDocumentDate, WithoutPluginsNothingIsTriggeredOrRecorded) {
  DateDocument document(R"({"initial_date": "2020-01-01"})", R"({"allow_plugins": "false"})");
  CapturedLog log;
  EXPECT_EQ(tir::SetDocumentDateAttHandler()(document.context("vex::set_document_date")), "");
  EXPECT_EQ(document.metadata(), "null");
  // The option is handed over all the same: handing over is not a plug-in call.
  EXPECT_EQ(document.plugin->events, std::vector<std::string>{"property initial_date=2020-01-01"});
  EXPECT_EQ(log.texts(tir::wlog::error),
            std::vector<std::string>{rejected("vex::set_document_date", "")});
}

// A valid date is scripted as well, so the empty metadata shows that the error stops the call
// before the answer is used.
TEST(SetDocumentDate, PluginErrorsPassToTheCaller) {
  DateDocument document;
  document.plugin->answers["set_document_date"] = "2020-01-01";
  document.plugin->trigger_error = 2;
  document.plugin->trigger_error_message = "no date";
  EXPECT_THROW(tir::SetDocumentDateAttHandler()(document.context("vex::set_document_date")),
               std::runtime_error);
  EXPECT_EQ(document.metadata(), "null");
}

// The options go over in the order document_date, document_date_format, date_order, initial_date,
// however the JSON lists them, and an open call comes before the first of them. A document option
// hides the analyzer's option of the same name: "MDY" is sent, not "DMY", while the analyzer's
// initial_date fills the gap.
TEST(DateOptions, HandedOverOnceBeforeTheFirstDateCall) {
  struct Case {
    const char* name;
    std::string document_options;
    std::string analyzer_options;
    std::vector<std::string> first_call;
  };
  const std::vector<Case> cases = {
      {"options in the fixed order, after one open call",
       R"({"initial_date": "2020-05-01", "document_date_format": "%d.%m.%Y"})",
       "{}",
       {"trigger open_doc", "property document_date_format=%d.%m.%Y",
        "property initial_date=2020-05-01", "trigger set_document_date"}},
      {"all four",
       R"({"date_order": "DMY", "initial_date": "2020-05-01", "document_date": "1.5.2020",)"
       R"( "document_date_format": "%d.%m.%Y"})",
       "{}",
       {"trigger open_doc", "property document_date=1.5.2020",
        "property document_date_format=%d.%m.%Y", "property date_order=DMY",
        "property initial_date=2020-05-01", "trigger set_document_date"}},
      {"the document's option before the analyzer's",
       R"({"date_order": "MDY"})",
       R"({"date_order": "DMY", "initial_date": "1999-01-01"})",
       {"trigger open_doc", "property date_order=MDY", "property initial_date=1999-01-01",
        "trigger set_document_date"}},
      {"no option: no open call, and the date function is still asked",
       "{}",
       "{}",
       {"trigger set_document_date"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DateDocument document(c.document_options, c.analyzer_options);
    tir::SetDocumentDateAttHandler()(document.context("vex::set_document_date"));
    EXPECT_EQ(document.plugin->events, c.first_call);
    // Emptied so that the check below sees the second call alone: a different date function on the
    // same document must get neither the open call nor the options again.
    document.plugin->events.clear();
    tir::ResolveDateAttHandler()(document.context("vex::resolve_date"));
    EXPECT_EQ(document.plugin->events, std::vector<std::string>{"trigger resolve_date"});
    // A first call of one event is the bare date trigger, with no options to hand over, and then
    // the document must not count as opened.
    EXPECT_EQ(document.blackboard->open_doc_called, c.first_call.size() > 1);
  }
}

// Calls the hand-over by itself, without a date function after it. The names passed and their
// values are both kept on the document, and the repeated call adds no event, so the open call and
// the properties appear once.
TEST(DateOptions, RecordedOnTheDocument) {
  DateDocument document(R"({"initial_date": "2020-05-01", "date_order": "YMD"})");
  tir::set_arguments(document.context("vex::resolve_date"));
  EXPECT_EQ(document.blackboard->passed_arguments,
            (std::set<std::string>{"date_order", "initial_date"}));
  EXPECT_EQ(
      document.blackboard->document_properties,
      (std::map<std::string, std::string>{{"date_order", "YMD"}, {"initial_date", "2020-05-01"}}));
  EXPECT_TRUE(document.blackboard->open_doc_called);
  tir::set_arguments(document.context("vex::resolve_date"));
  EXPECT_EQ(document.plugin->events,
            (std::vector<std::string>{"trigger open_doc", "property date_order=YMD",
                                      "property initial_date=2020-05-01"}));
}

// The option's text splits into the bridge "python", the module "dates" and the function
// "resolve", so the default function is not called. The answer is returned as it is: "whatever" is
// no date, yet it is neither refused nor recorded, and the concept stays.
TEST(ResolveDate, TriggersTheAnalyzersFunctionWithTheMatch) {
  DateDocument document(R"({"initial_date": "2020-05-01"})",
                        R"({"resolve_date_function": "::python::dates::resolve"})");
  document.plugin->answers["resolve"] = "whatever";
  // Leaves a context without a function behind, as an earlier call might. Both the open call and
  // the date call must then see this call's function, so the match context has to be replaced
  // before the options are handed over.
  tir::plugins::set_match_context(
      Context(document.blackboard.get(), "earlier", nullptr, nullptr, nullptr));
  EXPECT_EQ(tir::ResolveDateAttHandler()(document.context("vex::resolve_date")), "whatever");
  EXPECT_EQ(document.plugin->triggers,
            (std::vector<std::string>{"vexlan.plugin::open_doc", "dates::resolve"}));
  ASSERT_EQ(document.plugin->contexts.size(), 2U);
  for (const auto& seen : document.plugin->contexts) EXPECT_EQ(seen.function, &document.function);
  EXPECT_EQ(document.metadata(), "null");
  EXPECT_FALSE(document.function.is_deleted());
}

// Dispatch decides when a function runs. Although set_document_date is applied last, it runs
// first, while the other two run when the delayed functions are applied. Their contexts carry no
// name, so the concept's own name has to select the handler.
TEST(DateFunctions, DispatchedByName) {
  DateDocument document;
  document.plugin->answers["set_document_date"] = "2022-02-02";
  Concept metadata(20, 24, "vex::set_metadata");
  metadata.add("source", "wire", tir::CAST_Own);
  Concept resolve(0, 4, "vex::resolve_date");
  tir::apply_function(*document.blackboard,
                      Context(document.blackboard.get(), nullptr, &metadata, &metadata));
  tir::apply_function(*document.blackboard,
                      Context(document.blackboard.get(), nullptr, &resolve, &resolve));
  tir::apply_function(*document.blackboard, document.context("vex::set_document_date"));
  // The document date at once; the other two wait for the queue.
  EXPECT_EQ(document.metadata(), R"({"document_date":["2022-02-02"]})");
  EXPECT_EQ(document.plugin->events, std::vector<std::string>{"trigger set_document_date"});
  tir::apply_delayed_functions(*document.blackboard);
  // The delayed metadata is added beside the date already recorded and does not replace it.
  EXPECT_EQ(document.metadata(), R"({"document_date":["2022-02-02"],"source":["wire"]})");
  EXPECT_EQ(document.plugin->events,
            (std::vector<std::string>{"trigger set_document_date", "trigger resolve_date"}));
  EXPECT_TRUE(metadata.is_deleted());
}

}  // namespace

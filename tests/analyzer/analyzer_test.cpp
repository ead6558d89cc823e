/*
 * Checks the analyzer from construction to a split and tokenized document: how options are read,
 * which source wins for a splitter setting, how input types and malformed input are answered, and
 * what a run binds to the document. A typical case builds an analyzer, makes a blackboard for it,
 * calls generate and reads the outcome off the blackboard. The blackboard points into the caller's
 * text instead of holding a copy, so the text has to live as long as the checks on it. When
 * nothing was analysed, generate can still return true, and the null text pointer and empty
 * annotations tell the two outcomes apart.
 */
#include "analyzer/analyzer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "document/offset_table.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "language/language_module.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/log_capture.h"
#include "tests/support/split_document.h"
#include "tests/support/test_language.h"

namespace tir {
namespace {

using testing::BlackboardFactory;
using testing::SplitDocument;
using Sentences = std::vector<std::string>;

// An engine that remembers the volume reports.
class VolumeEngine : public testing::FakeEngine {
 public:
  void collect_volume_size(std::uint64_t bytes) const override { volumes.push_back(bytes); }

  // Mutable because the overridden hook is const. One entry per report, in call order, so a
  // doubled report shows up as well as a wrong size.
  mutable std::vector<std::uint64_t> volumes;
};

// A module of the test language whose configuration carries extra keys.
std::shared_ptr<LanguageModule> module_with(const nlohmann::json& keys) {
  // The copied module still points to the shared data, so nothing may be written through it before
  // `data` is replaced at the end; a write would reach the other tests that use this module.
  auto module = std::make_shared<LanguageModule>(*testing::test_language_module());
  auto data = testing::test_language_module()->data;
  // A JSON copy is deep, so the extra keys land in this copy and the test language's own
  // configuration stays as it was.
  auto config = std::make_shared<nlohmann::json>(*data->config);
  // `module_with({})` passes a JSON null, not an empty object, and update() throws on anything but
  // an object. For keys present on both sides the caller's value wins.
  if (keys.is_object()) config->update(keys);
  // The module data cannot be copied; share the original and give this module its own copy of
  // the fields that the analyzer reads.
  auto own = std::make_shared<LanguageModuleData>();
  own->config = config;
  own->config_path = "languages/test.language";
  own->tokenizer_rules = data->tokenizer_rules;
  own->tokenizer_rules_size = data->tokenizer_rules_size;
  own->token_map = data->token_map;
  own->abbreviations = data->abbreviations;
  module->data = own;
  return module;
}

// Returns "no error" when nothing is thrown, so comparing with an expected message fails readably
// instead of needing a separate check. Exceptions not derived from std::exception pass through.
std::string message_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(Analyzer, ReadsItsOptionsAtConstruction) {
  // The `dbg` value is split at commas, so "print_annotations,insertion" becomes two names. An
  // empty value gives an empty set, not a set holding an empty name. Plug-ins are allowed unless
  // the option says otherwise.
  struct Case {
    const char* options;
    std::set<std::string> switches;
    bool allow_plugins;
    const char* date_function;
  };
  const std::vector<Case> cases = {
      {"{}", {}, true, "::python::vexlan.plugin::set_document_date"},
      {R"({"dbg": ""})", {}, true, "::python::vexlan.plugin::set_document_date"},
      {R"({"dbg": "print_annotations,insertion", "allow_plugins": "no"})",
       {"print_annotations", "insertion"},
       false,
       "::python::vexlan.plugin::set_document_date"},
      {R"({"set_document_date_function": "::p::m::f"})", {}, true, "::p::m::f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Analyzer analyzer(nullptr, nullptr, convert_string_to_api_options(c.options));
    EXPECT_EQ(analyzer.debug_switches, c.switches);
    EXPECT_EQ(analyzer.allow_plugins, c.allow_plugins);
    EXPECT_EQ(analyzer.set_document_date_function, c.date_function);
    // No row sets these two functions, so they keep their defaults even in the last row, where the
    // date function is replaced: the options do not influence each other.
    EXPECT_EQ(analyzer.resolve_date_function, "::python::vexlan.plugin::resolve_date");
    EXPECT_EQ(analyzer.resolve_formated_attribute_function,
              "::python::vexlan.plugin::resolve_formated_attribute");
    dbg_options_wrapper debug(&analyzer);
    // Switch names are compared with their case: "Insertion" is off even in the row that turns
    // "insertion" on.
    for (const char* name : {"print_annotations", "insertion", "Insertion"}) {
      EXPECT_EQ(debug[name], c.switches.count(name) != 0) << name;
    }
  }
  // A null options pointer has to behave like an empty options object.
  Analyzer without_options(nullptr, nullptr, nullptr);
  EXPECT_TRUE(without_options.debug_switches.empty());
  EXPECT_TRUE(without_options.allow_plugins);
  EXPECT_EQ(without_options.option("anything"), "");
}

TEST(Analyzer, LogsItsOptionsAtDebugLevel) {
  // The capture must exist before the analyzer, because the options are logged by the constructor.
  // Comparing the whole list also proves that construction logs nothing else at debug level.
  testing::CapturedLog log;
  Analyzer analyzer(nullptr, nullptr, convert_string_to_api_options(R"({"language":"test"})"));
  EXPECT_EQ(log.texts(wlog::debug), (Sentences{R"([Language] Options: [{"language":"test"}])"}));
}

// A missing key gives an empty string, or the second argument when there is one. The fallback does
// not override a value that is present: "a" with fallback "d" is still "x".
TEST(Analyzer, OptionAndFilename) {
  Analyzer analyzer(nullptr, module_with({}), convert_string_to_api_options(R"({"a": "x"})"));
  EXPECT_EQ(analyzer.option("a"), "x");
  EXPECT_EQ(analyzer.option(std::string("a")), "x");
  EXPECT_EQ(analyzer.option("b"), "");
  EXPECT_EQ(analyzer.option("a", "d"), "x");
  EXPECT_EQ(analyzer.option("b", "d"), "d");
  EXPECT_EQ(analyzer.filename(), "languages/test.language");
  Analyzer without_module(nullptr, nullptr, nullptr);
  EXPECT_EQ(without_module.filename(), "");
}

// The order is document, analyzer, configuration. Each setting is looked up separately, so in the
// first row the splitter comes from the document while the locale, set nowhere, is empty. A
// configuration lacking the splitter key gives an empty string, but having no language module at
// all gives "3".
TEST(Analyzer, SplitterSettingsFallBackToTheConfiguration) {
  struct Case {
    const char* name;
    const char* analyzer_options;
    const char* document_options;
    nlohmann::json config;  // null: no language module
    const char* sentyziser;
    const char* locale;
  };
  const std::vector<Case> cases = {
      {"document first",
       R"({"sentyziser": "5"})",
       R"({"sentyziser": "icu"})",
       {{"sentyziser", "2"}},
       "icu",
       ""},
      {"then the analyzer",
       R"({"sentyziser": "5", "tokenizer_locale": "de"})",
       "{}",
       {{"sentyziser", "2"}, {"tokenizer_locale", "fr"}},
       "5",
       "de"},
      {"then the configuration",
       "{}",
       "{}",
       {{"sentyziser", "2"}, {"tokenizer_locale", "fr"}},
       "2",
       "fr"},
      {"configuration without the keys", "{}", "{}", nlohmann::json::object(), "", ""},
      {"no language module", "{}", "{}", nullptr, "3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlackboardFactory factory(c.analyzer_options,
                              c.config.is_null() ? nullptr : module_with(c.config));
    const auto bb = factory.make(c.document_options);
    EXPECT_EQ(factory.handle->analyzer->get_sentyziser_option(*bb), c.sentyziser);
    EXPECT_EQ(factory.handle->analyzer->get_tokenizer_locale(*bb), c.locale);
  }
}

// The configuration's values are kept per thread for the configuration last read: analyzers of
// two languages taking turns on one thread each read their own, and a value that is no string
// fails every reading, not only the first.
TEST(Analyzer, SplitterSettingsOfTwoConfigurationsTakingTurns) {
  BlackboardFactory first("{}", module_with({{"sentyziser", "2"}, {"sentence_ends", "brackets"}}));
  BlackboardFactory second("{}", module_with({{"sentyziser", "icu"}}));
  BlackboardFactory broken("{}", module_with({{"sentyziser", 7}}));
  const auto first_bb = first.make("{}");
  const auto second_bb = second.make("{}");
  const auto broken_bb = broken.make("{}");
  // The second round begins after the other two configurations were read on this thread, so values
  // kept from the first round no longer belong to the analyzer asking.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(first.handle->analyzer->get_sentyziser_option(*first_bb), "2");
    EXPECT_EQ(first.handle->analyzer->get_sentence_ends_option(*first_bb), "brackets");
    EXPECT_EQ(second.handle->analyzer->get_sentyziser_option(*second_bb), "icu");
    // This configuration has no such key; "brackets", read just before for the other analyzer,
    // must not show through.
    EXPECT_EQ(second.handle->analyzer->get_sentence_ends_option(*second_bb), "");
    EXPECT_THROW(broken.handle->analyzer->get_sentyziser_option(*broken_bb),
                 nlohmann::json::type_error);
    // Asked twice in a row on purpose: the second call finds the same configuration as the one
    // last read and must still throw, not return a half-filled entry.
    EXPECT_THROW(broken.handle->analyzer->get_sentyziser_option(*broken_bb),
                 nlohmann::json::type_error);
    // A failed reading must not spoil the next one for a different configuration.
    EXPECT_EQ(first.handle->analyzer->get_sentyziser_option(*first_bb), "2");
  }
  // A document's own option still comes first.
  const auto own = first.make(R"({"sentence_ends": "lower_case"})");
  EXPECT_EQ(first.handle->analyzer->get_sentence_ends_option(*own), "lower_case");
  // The document option applied to that one document only; the analyzer's other document still
  // gets the configured value.
  EXPECT_EQ(first.handle->analyzer->get_sentence_ends_option(*first_bb), "brackets");
}

TEST(Analyzer, GenerateSplitsAndTokenizesText) {
  auto engine = std::make_shared<VolumeEngine>();
  api::Analyzer handle(engine, testing::test_language_module(), nullptr);
  Blackboard bb(handle.analyzer, nullptr);
  const std::string text = "The cat sat. The dog ran.";
  EXPECT_TRUE(handle.analyzer->generate(bb, text.data(), text.size()));
  // Compares addresses, not contents: the document refers to the caller's buffer.
  EXPECT_EQ(bb.text, text.data());
  EXPECT_EQ(bb.text_length, text.size());
  ASSERT_TRUE(bb.offset_table);
  // One entry more than there are bytes, so the end position has an offset too: 25 bytes give 26
  // entries.
  EXPECT_EQ(bb.offset_table->size(), text.size() + 1);
  ASSERT_EQ(bb.sentences.size(), 2u);
  EXPECT_EQ(bb.sentences[0].first, 0u);
  // The first sentence takes bytes 0 to 11 and the space is byte 12, so the second starts at 13.
  EXPECT_EQ(bb.sentences[1].first, 13u);
  // Exactly one report for the run, carrying the length in bytes.
  EXPECT_EQ(engine->volumes, (std::vector<std::uint64_t>{text.size()}));
}

TEST(Analyzer, GenerateChoosesTheSplitterPerDocument) {
  // ICU makes no sentence of two letters; the rule-based splitter does.
  struct Case {
    const char* name;
    const char* analyzer_options;
    const char* document_options;
    std::size_t sentences;
  };
  const std::vector<Case> cases = {
      {"default", "{}", "{}", 1},
      {"icu for the document", "{}", R"({"sentyziser": "icu"})", 0},
      {"icu for the analyzer", R"({"sentyziser": "icu"})", "{}", 0},
      {"document wins", R"({"sentyziser": "icu"})", R"({"sentyziser": "3"})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SplitDocument document("ab", c.analyzer_options, c.document_options);
    EXPECT_TRUE(document.generate());
    EXPECT_EQ(document.bb->sentences.size(), c.sentences);
  }
  // The splitter name is matched with its case. "ICU" raises an error instead of quietly falling
  // back to the default splitter.
  SplitDocument upper_case("ab", "{}", R"({"sentyziser": "ICU"})");
  EXPECT_THROW(upper_case.generate(), std::invalid_argument);
}

// The input type is read from the document's options alone. The row with "xml" in the analyzer's
// options is therefore analysed as plain text, while the same value on the document is refused
// before any annotation is made.
TEST(Analyzer, GenerateByInputType) {
  struct Case {
    const char* name;
    const char* analyzer_options;
    const char* document_options;
    const char* error;  // empty: analysed as text
  };
  const std::vector<Case> cases = {
      {"absent", "{}", "{}", ""},
      {"text", "{}", R"({"input_type": "text"})", ""},
      {"only the analyzer's", R"({"input_type": "xml"})", "{}", ""},
      {"unknown", "{}", R"({"input_type": "xml"})", "Input type not supported: [text,json]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SplitDocument document("Hello there. Bye.", c.analyzer_options, c.document_options);
    if (*c.error == '\0') {
      EXPECT_TRUE(document.generate());
      EXPECT_EQ(document.sentences(), (Sentences{"Hello there.", "Bye."}));
    } else {
      EXPECT_EQ(message_of([&] { document.generate(); }), c.error);
      EXPECT_TRUE(document.bb->annotations->empty());
    }
  }
  // With "document" as input type the passed text is not taken over: the run succeeds, yet the
  // text pointer stays null.
  SplitDocument existing("Hello there.", "{}", R"({"input_type": "document"})");
  EXPECT_TRUE(existing.generate());
  EXPECT_TRUE(existing.bb->annotations->empty());
  EXPECT_EQ(existing.bb->text, nullptr);
}

// A missing language module is no error. The run returns true but leaves the text unset and
// reports no volume to the engine.
TEST(Analyzer, GenerateWithoutLanguageModuleLeavesTheDocumentEmpty) {
  auto engine = std::make_shared<VolumeEngine>();
  api::Analyzer handle(engine, nullptr, nullptr);
  Blackboard bb(handle.analyzer, nullptr);
  const std::string text = "Hello there.";
  EXPECT_TRUE(handle.analyzer->generate(bb, text.data(), text.size()));
  EXPECT_TRUE(bb.annotations->empty());
  EXPECT_EQ(bb.text, nullptr);
  EXPECT_FALSE(bb.offset_table);
  EXPECT_TRUE(engine->volumes.empty());
}

TEST(Analyzer, EveryUtf8ErrorIsReportedAlike) {
  struct Case {
    const char* name;
    std::string text;
  };
  // In the first row C3 announces one continuation byte but 28 is "(". C0 AF would spell "/" in
  // two bytes where one is enough, and E2 opens a three-byte sequence that ends after two. When
  // adding rows, keep a hex digit from directly following an escape, since the compiler would read
  // it as part of the escape.
  const std::vector<Case> cases = {
      {"invalid sequence", "Fine. Then \xC3\x28 broken."},
      {"stray continuation byte", "Fine \x80 text."},
      {"overlong form", "Fine \xC0\xAF text."},
      {"truncated at the end", "Fine text \xE2\x82"},
      {"surrogate", "Fine \xED\xA0\x80 text."},
      {"above U+10FFFF", "Fine \xF4\x90\x80\x80 text."},
  };
  for (const auto& c : cases) {
    // Both splitters have to report the same message, so switching the splitter does not change
    // what callers see.
    for (const char* splitter : {"{}", R"({"sentyziser": "icu"})"}) {
      SCOPED_TRACE(std::string(c.name) + " " + splitter);
      SplitDocument document(c.text, "{}", splitter);
      try {
        document.generate();
        // Reached only if generate returned normally; without it a run that accepts the broken
        // bytes would pass unnoticed.
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid utf8 character.");
      }
    }
  }
}

TEST(Analyzer, RefusesTextsOf2GiBOrMore) {
  SplitDocument document("x");
  // The length is checked before a byte is read, so a short buffer serves.
  EXPECT_EQ(message_of([&] { document.analyzer().generate(*document.bb, "x", 2147483648UL); }),
            "Text too long: [2147483648] bytes, at most 2147483647 bytes can be analysed.");
  // 4294967296 is 2 to the power of 32 and would become 0 if cut to 32 bits, so this call is
  // refused only when the full length is compared.
  EXPECT_EQ(message_of([&] {
              document.analyzer().text_to_annotations_v2(*document.bb, "x", 4294967296UL);
            }),
            "Text too long: [4294967296] bytes, at most 2147483647 bytes can be analysed.");
  EXPECT_EQ(message_of([&] {
              document.analyzer().text_to_annotations_icu(*document.bb, "x", 2147483648UL);
            }),
            "Text too long: [2147483648] bytes, at most 2147483647 bytes can be analysed.");
  // A null pointer is refused with a non-zero length but accepted with length 0, which gives an
  // empty document.
  EXPECT_EQ(message_of([&] { document.analyzer().generate(*document.bb, nullptr, 3); }),
            "No text given for a length of [3] bytes.");
  EXPECT_TRUE(document.analyzer().generate(*document.bb, nullptr, 0));
  EXPECT_TRUE(document.bb->annotations->empty());
}

TEST(Analyzer, GenerateNeedsAnOwnedAnalyzer) {
  BlackboardFactory factory("{}", testing::test_language_module());
  const auto bb = factory.make();
  // This analyzer lives on the stack and no shared_ptr owns it, so both overloads of generate end
  // in std::bad_weak_ptr. Analyzers that are to generate must be held by a shared_ptr.
  Analyzer unowned(nullptr, testing::test_language_module(), nullptr);
  EXPECT_THROW(unowned.generate(*bb, "x", 1), std::bad_weak_ptr);
  EXPECT_THROW(unowned.generate(*bb), std::bad_weak_ptr);
}

TEST(Analyzer, GenerateWithoutTextBindsAndLogs) {
  testing::CapturedLog log;
  BlackboardFactory factory("{}", testing::test_language_module());
  const auto bb = factory.make();
  // Without text, generate still binds the analyzer and its language module to the document and
  // returns true.
  EXPECT_TRUE(factory.handle->analyzer->generate(*bb));
  EXPECT_EQ(bb->analyzer, factory.handle->analyzer);
  EXPECT_EQ(bb->language_module, testing::test_language_module());
  EXPECT_TRUE(log.has("BEGIN process document"));
}

TEST(SetAnalyzerGuard, BindsTheAnalyzerToTheDocument) {
  BlackboardFactory factory("{}", testing::test_language_module());
  const auto bb = factory.make();
  // A document fresh from the factory has no language module; constructing the guard is enough to
  // set module, tokenizer and analyzer, with no generate call.
  EXPECT_FALSE(bb->language_module);
  SetAnalyzerGuard guard(factory.handle->analyzer, bb.get());
  EXPECT_EQ(guard.analyzer, factory.handle->analyzer);
  EXPECT_EQ(guard.bb, bb.get());
  EXPECT_EQ(bb->analyzer, factory.handle->analyzer);
  EXPECT_EQ(bb->language_module, testing::test_language_module());
  EXPECT_TRUE(bb->tokenizer);
}

}  // namespace
}  // namespace tir

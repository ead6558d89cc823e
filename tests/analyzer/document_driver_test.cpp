/*
 * Runs whole documents through generate and checks what happens around the splitting: the open and
 * close hooks, the choice between text and JSON input, the annotation dump and the pruning of
 * readings. A recording plug-in is registered with the engine, and the document options name its
 * functions, so the recorded calls show which hooks ran and in what order. The open hook's answer
 * decides whether a document is processed at all. JSON input passes through hooks and dump twice,
 * an outer and an inner round, and several tests depend on telling these rounds apart.
 */
#include "analyzer/document_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/json_input.h"
#include "document/blackboard.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "language/language_state.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/capture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_language.h"

namespace tir {
namespace {

// A plug-in that records the document hooks with their id argument and answers the open hook
// with `open_answer`.
class HookPlugin : public testing::FakePlugin {
 public:
  // The call is recorded before the answer is chosen, so a declined document still leaves its
  // "open" entry. The returned buffer comes from new[] and the plug-in keeps no pointer to it.
  char* open_document(const char* module, const char* function,
                      const std::vector<vexlan::plugins::DataObject>& arguments,
                      tir_exception*) noexcept override {
    record("open", module, function, arguments);
    std::string answer = "true";
    if (!open_answers.empty()) {
      answer = open_answers.front();
      open_answers.erase(open_answers.begin());
    }
    return copy(answer);
  }
  char* close_document(const char* module, const char* function,
                       const std::vector<vexlan::plugins::DataObject>& arguments,
                       tir_exception*) noexcept override {
    record("close", module, function, arguments);
    return copy("done");
  }

  // Answers of the open hook, one per call; "true" once they run out.
  std::vector<std::string> open_answers;
  // Open and close calls in one list, so that their relative order can be compared.
  std::vector<std::string> hooks;

 private:
  // Builds one line per call, with the arguments appended after spaces: hook "open", module "mod",
  // function "open" and the argument "d1" give "open mod::open d1".
  void record(const char* hook, const char* module, const char* function,
              const std::vector<vexlan::plugins::DataObject>& arguments) {
    std::string entry = std::string(hook) + " " + module + "::" + function;
    for (const auto& argument : arguments) entry += std::string(" ") + argument.value;
    hooks.push_back(entry);
  }
  static char* copy(const std::string& text) {
    // One byte more than the text, for the terminating zero that the copy below includes.
    char* result = new char[text.size() + 1];
    std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
  }
};

// A document of the test language over an analyzer made from `analyzer_options`, with a hook
// plug-in registered as "hook".
class DriverDocument {
 public:
  explicit DriverDocument(const std::string& document_options = "{}",
                          const std::string& analyzer_options = "{}")
      : factory(analyzer_options, testing::test_language_module()),
        plugin(std::make_shared<HookPlugin>()),
        bb(factory.make(document_options)) {
    // The key is the first part of a hook name: "::hook::mod::open" leads to this plug-in, with
    // "mod" and "open" as its arguments.
    factory.engine->plugins->emplace("hook", plugin);
  }

  bool generate(const std::string& input) {
    // Kept in a member because the blackboard points into the text afterwards; callers pass
    // literals, whose temporary string is gone once this call returns.
    text = input;
    return factory.handle->analyzer->generate(*bb, text.data(), text.size());
  }

  // Walks the top-level chain only, so tokens inside a sentence do not count. It does not look at
  // the kind of annotation, so anything else placed at the top level would be counted as well.
  std::size_t sentence_count() const {
    std::size_t count = 0;
    for (Annotation* a = bb->annotations->front(); a != nullptr; a = a->next) ++count;
    return count;
  }

  std::string text;
  // Must stay declared before `bb`: members are initialized in the order of their declaration, and
  // the constructor makes `bb` from the factory.
  testing::BlackboardFactory factory;
  std::shared_ptr<HookPlugin> plugin;
  std::shared_ptr<Blackboard> bb;
};

std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Deliberately lacks the closing brace, so a test can add more options before closing the object.
// Used alone it is not valid JSON; append "}" at least.
constexpr char kHooks[] =
    R"({"open_document": "::hook::mod::open", "close_document": "::hook::mod::close")";

TEST(DocumentDriver, TextRoadSplitsTokenizesAndRunsBothHooks) {
  DriverDocument doc(std::string(kHooks) + R"(, "id": "d1"})");
  EXPECT_TRUE(doc.generate("One sentence here. And another one."));
  EXPECT_EQ(doc.sentence_count(), 2u);
  EXPECT_EQ(doc.bb->sentences.size(), 2u);
  // The document refers to the stored input itself, not to a copy.
  EXPECT_EQ(doc.bb->text, doc.text.data());
  EXPECT_EQ(doc.bb->text_length, doc.text.size());
  EXPECT_NE(doc.bb->offset_table, nullptr);
  EXPECT_EQ(doc.plugin->hooks,
            (std::vector<std::string>{"open mod::open d1", "close mod::close d1"}));
}

TEST(DocumentDriver, HooksFollowThePluginSwitchAndTheDocumentOptions) {
  struct Case {
    const char* name;
    std::string document_options;
    std::string analyzer_options;
    std::vector<std::string> hooks;
  };
  // Without an id the hooks receive "none". Disallowing plug-ins silences both hooks but the text
  // is still processed, hooks named only in the analyzer options are not called, and a close hook
  // works without an open hook.
  const std::vector<Case> cases = {
      {"no id", std::string(kHooks) + "}", "{}", {"open mod::open none", "close mod::close none"}},
      {"plug-ins not allowed", std::string(kHooks) + "}", R"({"allow_plugins": "false"})", {}},
      {"hooks only in the analyzer options", "{}", std::string(kHooks) + "}", {}},
      {"only a close hook", R"({"close_document": "::hook::m::c"})", "{}", {"close m::c none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverDocument doc(c.document_options, c.analyzer_options);
    EXPECT_TRUE(doc.generate("A text."));
    EXPECT_EQ(doc.plugin->hooks, c.hooks);
  }
}

TEST(DocumentDriver, DeclinedDocumentIsLeftAlone) {
  DriverDocument doc(std::string(kHooks) + "}", R"({"dbg": "print_annotations"})");
  // Declining makes generate return false and skips everything after the open hook: no text is
  // set, nothing is dumped although the switch is on, and the close hook is not called.
  doc.plugin->open_answers = {"false"};
  testing::CaptureStdout out;
  EXPECT_FALSE(doc.generate("A text."));
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(doc.sentence_count(), 0u);
  EXPECT_EQ(doc.bb->text, nullptr);
  EXPECT_EQ(doc.plugin->hooks, std::vector<std::string>{"open mod::open none"});
}

TEST(DocumentDriver, ADocumentKeepsItsChainsUntilItsModuleIsNotTheAnalyzers) {
  DriverDocument doc;
  ASSERT_TRUE(doc.generate("A b."));
  const auto module = doc.factory.handle->analyzer->language_module;
  // Remembered to be compared by identity: equal chains mean the document's language state was
  // reused, different ones that it was built anew.
  const auto chains = language_state(*doc.bb).morph_data;
  ASSERT_NE(chains, nullptr);
  EXPECT_EQ(doc.bb->language_module, module);

  // Bound already: the second text goes through the same chains and tokenizer.
  const auto tokenizer = doc.bb->tokenizer;
  ASSERT_TRUE(doc.generate("C d."));
  EXPECT_EQ(language_state(*doc.bb).morph_data, chains);
  EXPECT_EQ(doc.bb->tokenizer, tokenizer);

  // Another module set on the document in between gives way to the analyzer's own again.
  doc.bb->set_languge_module(testing::make_language_module("yy"));
  ASSERT_NE(doc.bb->language_module, module);
  ASSERT_TRUE(doc.generate("E f."));
  EXPECT_EQ(doc.bb->language_module, module);
  // Returning to the first module does not bring back its earlier chains; the state is built again
  // after a change of module.
  EXPECT_NE(language_state(*doc.bb).morph_data, chains);
  EXPECT_EQ(doc.bb->analyzer, doc.factory.handle->analyzer);
}

TEST(DocumentDriver, InputTypes) {
  struct Case {
    const char* name;
    const char* document_options;
    const char* analyzer_options;
    const char* input;
    const char* error;
    std::size_t sentences;
  };
  // The JSON row needs its input type on the document, as the analyzer's own is ignored. For
  // "document" the call succeeds without creating a sentence from the text passed in.
  const std::vector<Case> cases = {
      {"explicit text", R"({"input_type": "text"})", "{}", "A b. C d.", "no error", 2},
      {"input type of the analyzer is ignored", "{}", R"({"input_type": "json"})", "A b. C d.",
       "no error", 2},
      {"document", R"({"input_type": "document"})", "{}", "A b.", "no error", 0},
      {"json", R"({"input_type": "json"})", "{}", R"({"sentences": [[1,0,1,[]]]})", "no error", 1},
      {"unknown", R"({"input_type": "xml"})", "{}", "<a/>", "Input type not supported: [text,json]",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverDocument doc(c.document_options, c.analyzer_options);
    EXPECT_EQ(error_of([&] { doc.generate(c.input); }), c.error);
    EXPECT_EQ(doc.sentence_count(), c.sentences);
  }
}

// The annotation dump among the debug lines: the plug-in calls log theirs too.
std::string dump_of(const testing::CapturedLog& log) {
  std::string dump;
  for (const std::string& line : log.texts(wlog::debug)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test; a line that mentions the tag further on is kept.
    if (line.rfind("[PLUGIN]", 0) != 0) dump += line + "\n";
  }
  return dump;
}

TEST(DocumentDriver, JsonRoadRunsHooksAndDumpTwice) {
  const std::string json = R"({"sentences": [[1,0,1,[[3,0,1,"a",[],[["a","Nn-Std"]]]]]]})";
  // The reference for a single dump. JSON is read by hand and the overload without text then runs
  // once, which gives one round in place of the two that JSON input gets below.
  std::string once;
  {
    DriverDocument doc(R"({"input_type": "json"})", R"({"dbg": "print_annotations"})");
    doc.text = json;
    // Opened after the document was made, here and below: an analyzer logs its options at debug
    // level on construction, and such a line lacks the plug-in prefix, so it would be taken for
    // part of the dump.
    testing::CapturedLog log;
    // Reading the JSON directly bypasses generate, so the analyzer has to be bound by hand first.
    doc.bb->set_analyzer(doc.factory.handle->analyzer);
    json_to_annotations_v2(*doc.bb, doc.text.data(), doc.text.size());
    EXPECT_TRUE(doc.factory.handle->analyzer->generate(*doc.bb));
    once = dump_of(log);
  }
  // With an empty reference the comparison with two copies of it would hold even if nothing was
  // dumped.
  ASSERT_FALSE(once.empty());
  DriverDocument doc(std::string(kHooks) + R"(, "input_type": "json"})",
                     R"({"dbg": "print_annotations"})");
  testing::CaptureStdout out;
  testing::CapturedLog log;
  EXPECT_TRUE(doc.generate(json));
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(dump_of(log), once + once);
  // Both open calls come before both close calls: the inner round is nested in the outer one and
  // does not follow it.
  EXPECT_EQ(doc.plugin->hooks,
            (std::vector<std::string>{"open mod::open none", "open mod::open none",
                                      "close mod::close none", "close mod::close none"}));
}

TEST(DocumentDriver, JsonRoadIsTrueWhenTheInnerHookDeclines) {
  DriverDocument doc(std::string(kHooks) + R"(, "input_type": "json"})");
  // The first answer goes to the outer round, the second to the inner one. The inner refusal drops
  // only the inner close call; the sentence already read from the JSON stays and the result is
  // still true.
  doc.plugin->open_answers = {"true", "false"};
  EXPECT_TRUE(doc.generate(R"({"sentences": [[1,0,1,[]]]})"));
  EXPECT_EQ(doc.sentence_count(), 1u);
  EXPECT_EQ(doc.plugin->hooks,
            (std::vector<std::string>{"open mod::open none", "open mod::open none",
                                      "close mod::close none"}));

  DriverDocument declined(std::string(kHooks) + R"(, "input_type": "json"})");
  // Here the outer round itself is refused, so the JSON is not turned into annotations and the
  // result is false.
  declined.plugin->open_answers = {"false"};
  EXPECT_FALSE(declined.generate(R"({"sentences": [[1,0,1,[]]]})"));
  EXPECT_EQ(declined.sentence_count(), 0u);
}

TEST(DocumentDriver, EveryUtf8ErrorIsReportedAlike) {
  struct Case {
    const char* name;
    std::string text;
  };
  // ED A0 80 would encode D800, the first surrogate, and F4 90 80 80 would encode 110000 in
  // hexadecimal, one above the highest code point. Neither is valid UTF-8, though the bytes have
  // the right overall shape.
  const std::vector<Case> cases = {
      {"invalid sequence", "Ab \xC3\x28 cd."},      {"truncated sequence", "Abc de\xE2\x82"},
      {"encoded surrogate", "Ab \xED\xA0\x80 cd."}, {"above U+10FFFF", "Ab \xF4\x90\x80\x80 cd."},
      {"lone continuation byte", "Ab \x80 cd."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverDocument doc;
    EXPECT_EQ(error_of([&] { doc.generate(c.text); }), "Invalid utf8 character.");
  }
}

TEST(DocumentDriver, RefusesTextsOfTwoGibibytesOrMore) {
  DriverDocument doc(std::string(kHooks) + "}");
  const char text[] = "short";
  // The second length would become 5 if cut to 32 bits, just the length of "short", and the text
  // would then be analysed as if nothing were wrong.
  for (unsigned long length : {2147483648UL, 4294967296UL + 5}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(error_of([&] { doc.factory.handle->analyzer->generate(*doc.bb, text, length); }),
              "Text too long: [" + std::to_string(length) +
                  "] bytes, at most 2147483647 bytes can be analysed.");
  }
  // Refused before anything runs.
  EXPECT_TRUE(doc.plugin->hooks.empty());
  EXPECT_EQ(doc.bb->text, nullptr);
}

TEST(DocumentDriver, NoLanguageModuleGivesAnEmptyDocument) {
  // No module is given, so generate has nothing to bind and returns true with the text pointer
  // unset.
  testing::BlackboardFactory factory("{}", nullptr);
  auto bb = factory.make();
  const std::string text = "A text.";
  EXPECT_TRUE(factory.handle->analyzer->generate(*bb, text.data(), text.size()));
  EXPECT_TRUE(bb->annotations->empty());
  EXPECT_EQ(bb->text, nullptr);
}

TEST(DocumentDriver, PrintAnnotationsDumpsTheDocument) {
  DriverDocument quiet;
  testing::CaptureStdout quiet_out;
  quiet.generate("A b.");
  EXPECT_EQ(quiet_out.finish(), "");

  DriverDocument loud("{}", R"({"dbg": "insertion,print_annotations"})");
  // Standard output is captured together with the log because the dump belongs in the debug log;
  // despite the name of the switch, nothing may be printed.
  testing::CaptureStdout out;
  testing::CapturedLog log;
  loud.generate("A b.");
  EXPECT_EQ(out.finish(), "");
  // Asks only for the letter of the first word, so the layout of the dump can change without
  // breaking this test.
  EXPECT_NE(log.joined(wlog::debug).find("A"), std::string::npos);
}

// Compound pruning: readings with 2, 2, 1 and 1 components keep the first and the third.
TEST(DocumentDriver, AutoDisambiguatePrunesCompoundReadings) {
  // Only the number of components differs between readings; their content is the same throughout,
  // so the pruning is tested on counts alone.
  auto reading = [](const std::string& stem, int parts) {
    MorphData m("Nn-Std", stem, 1.0);
    for (int i = 0; i < parts; ++i) m.mutable_components().emplace_back("Nn-Std", "p", 1.0);
    return m;
  };
  // Stems are single letters given in order, so "ac" means that the first and the third reading
  // were kept.
  auto stems = [](const Token* token) {
    std::string text;
    for (const MorphData& m : token->readings) text += m.stem;
    return text;
  };
  struct Case {
    const char* name;
    std::vector<int> parts;
    std::uint64_t flags;
    const char* kept;
  };
  // The rows fit one rule: the first reading stays, and a later one stays only if it has fewer
  // components than those before it. With 3, 0, 0 the first 0 is fewer and stays, the second is
  // not and goes; with 0, 1, 2 only the first is left. Tokens flagged 0x40 instead of 0x1 are not
  // pruned.
  const std::vector<Case> cases = {
      {"2 2 1 1", {2, 2, 1, 1}, 0x1, "ac"},
      {"without the compound flag", {2, 2, 1, 1}, 0x40, "abcd"},
      {"a plain reading after a compound one", {3, 0, 0}, 0x1, "ab"},
      {"growing counts", {0, 1, 2}, 0x1, "a"},
      {"no readings", {}, 0x1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::BlackboardFactory factory;
    auto bb = factory.make();
    auto* sentence = new Sentence(0, 1);
    bb->annotations->push_back(sentence);
    // One token sits inside a sentence and one directly in the document, since the pruning has to
    // reach both levels.
    auto* inside = new Token(0, 1, "x");
    auto* top = new Token(2, 3, "y");
    sentence->annotations.push_back(inside);
    bb->annotations->push_back(top);
    for (Token* token : {inside, top}) {
      token->flags = c.flags;
      char stem = 'a';
      for (int parts : c.parts) token->readings.emplace_back(reading(std::string(1, stem++), parts));
    }
    EXPECT_TRUE(auto_disambiguate(*bb));
    EXPECT_EQ(stems(inside), c.kept);
    EXPECT_EQ(stems(top), c.kept);
  }
}

TEST(DocumentDriver, DisambiguateWithoutPostaggerKeepsReadings) {
  testing::BlackboardFactory factory("{}", testing::test_language_module());
  // disambiguate is called directly here, not through generate, so the document has to come from
  // the factory already bound.
  auto bb = factory.make_bound();
  auto* sentence = new Sentence(0, 1);
  bb->annotations->push_back(sentence);
  auto* token = new Token(0, 1, "x");
  token->readings.emplace_back("Nn-Std", "x", 0.5);
  token->readings.emplace_back("V-Std", "x", 0.5);
  sentence->annotations.push_back(token);
  EXPECT_TRUE(disambiguate(*bb));
  // Both readings survive and the call still reports success: having nothing to choose by is not
  // treated as a failure.
  EXPECT_EQ(token->readings.size(), 2u);
}

}  // namespace
}  // namespace tir

// Analyzers, documents and domains through the C interface, as a host sees them: the main road
// from a text to result JSON with a domain's concepts, the edits of a document in place, the
// document's diagnostic texts, file names, and one engine shared by several threads.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/tir_api.h"
#include "tests/api/host_support.h"

namespace {

using host::Error;
using host::Handle;
using host::SampleData;
using host::span_of;

// Fixture for the tests of the C interface. GoogleTest builds a new fixture object for each test,
// so the edits one test makes to its documents cannot reach another. The handles made in a test
// body are locals and are destroyed before the fixture's own members, so documents and domains go
// before the analyzer and engine they were made with.
class Documents : public ::testing::Test {
 protected:
  // Returns an empty Handle on failure, after recording the error. GoogleTest's ASSERT macros
  // cannot be used in a function that returns a value, so callers have to test the domain
  // themselves before they use it.
  Handle load_domain(const char* options = nullptr) const {
    Error error;
    Handle domain(tir_api_load_domain(handles.engine.get(), SampleData::get().domain_file.c_str(),
                                      options, 0, &error));
    EXPECT_TRUE(domain) << error.text();
    return domain;
  }

  // The text analysed with the options, and run through the domain when one is given.
  Handle analysed(const std::string& text, const char* options, const Handle* domain) const {
    Error error;
    // The interface takes the text as pointer and length, so the text needs no terminator and its
    // size is counted in bytes, not in characters.
    Handle document(tir_api_analyze_document(handles.analyzer.get(), text.data(), text.size(),
                                             options, 0, &error));
    EXPECT_TRUE(document) << error.text();
    // The domain is run only over a document that exists. A failed analysis has been recorded by
    // the line above, and the caller gets the empty Handle and stops there.
    if (document && domain != nullptr) {
      EXPECT_EQ(tir_api_domain_process(domain->get(), document.get(), &error), document.get())
          << error.text();
    }
    return document;
  }

  // Returns a copy, so a result can be compared with a later one whatever later calls do to the
  // buffer behind the returned pointer. On failure it records the error and gives an empty string,
  // which the searches and comparisons of the callers then report as well.
  static std::string result_json(const Handle& document) {
    Error error;
    size_t length = 0;
    const char* json = tir_api_get_result_json_buffer(document.get(), &length, &error);
    EXPECT_NE(json, nullptr) << error.text();
    if (json == nullptr) return std::string();
    // The length leaves out the terminator, and no null byte may stand inside the text: hosts that
    // read the buffer as a C string and hosts that use the length must see the same result.
    EXPECT_EQ(std::strlen(json), length);
    return std::string(json, length);
  }

  host::SampleHandles handles;
  const std::string text = host::kText;
};

// The names are looked for before the domain run as well as after it. Without the first check, a
// concept that the plain analysis already gave would pass for the work of the domain.
TEST_F(Documents, DomainRunAddsItsConceptsToTheResult) {
  Handle document = handles.analyze(text);
  const std::string before = result_json(document);
  EXPECT_NE(before.find("Monday"), std::string::npos);
  // The names are searched with their JSON quotes, so that only a whole string matches and not a
  // part of a longer name or word.
  EXPECT_EQ(before.find("\"Day\""), std::string::npos);
  EXPECT_EQ(before.find("\"Purchase\""), std::string::npos);

  Handle domain = load_domain();
  ASSERT_TRUE(domain);
  Error error;
  // The domain works on the document in place and returns the pointer it was given. The result is
  // therefore compared as a raw pointer; a second Handle around it would claim the same object
  // twice.
  EXPECT_EQ(tir_api_domain_process(domain.get(), document.get(), &error), document.get());
  EXPECT_EQ(error.type, 0) << error.text();
  const std::string after = result_json(document);
  EXPECT_NE(after.find("\"Day\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"Purchase\""), std::string::npos) << after;
  // Rendering again without a change in between gives the same text.
  EXPECT_EQ(result_json(document), after);

  const host::Span monday = span_of(text, "Monday");
  // With the flag false the offsets are bytes of the text. The concept must lie exactly on
  // "Monday", since the lookup takes no wider or narrower span.
  EXPECT_NE(tir_api_get_concept(document.get(), monday.begin, monday.end, "Day", false, &error),
            nullptr);
  EXPECT_EQ(error.type, 0) << error.text();
}

TEST_F(Documents, AnalysingTheResultAgainKeepsTheHandle) {
  Handle document = handles.analyze(text);
  Error error;
  EXPECT_EQ(tir_api_analyze_result(handles.analyzer.get(), document.get(), &error), document.get());
  EXPECT_EQ(error.type, 0) << error.text();
}

TEST_F(Documents, OptionsAreJsonTextOrNothing) {
  struct Case {
    const char* options;
    int type;  // 0: a document comes
  };
  // Null, an empty string and an empty object all stand for no options. Text that breaks off or is
  // not JSON gives error type 2 and no document, and does not fall back to the defaults.
  const Case cases[] = {{nullptr, 0},          {"", 0},         {"{}", 0},
                        {"{\"id\":\"x\"}", 0}, {"{\"id\":", 2}, {"not json", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options != nullptr ? c.options : "(null)");
    // A new Error for each case, so that a type left by one case cannot be read as the result of
    // the next.
    Error error;
    Handle document(tir_api_analyze_document(handles.analyzer.get(), text.data(), text.size(),
                                             c.options, 0, &error));
    EXPECT_EQ(error.type, c.type) << error.text();
    EXPECT_EQ(static_cast<bool>(document), c.type == 0);
  }
}

TEST_F(Documents, RejectedTextsLeaveNoDocument) {
  struct Case {
    const char* text;
    size_t length;
    const char* options;
    int type;
    const char* message;
  };
  // Type 1 is for input the analyzer refuses, here an unsupported input type and bytes that are
  // not UTF-8. Type 4 is for a null pointer where text is needed. The messages are compared whole,
  // so a change in their wording fails here too; the last one has the form of a libstdc++
  // exception text.
  const Case cases[] = {
      {"abc", 3, "{\"input_type\":\"pdf\"}", 1, "Input type not supported: [text,json]"},
      {"\xff\xfe", 2, nullptr, 1, "Invalid utf8 character."},
      {nullptr, 4, nullptr, 4, "basic_string::_S_construct null not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Error error;
    // The null result is compared directly and needs no Handle, as there is no document to
    // release.
    EXPECT_EQ(
        tir_api_analyze_document(handles.analyzer.get(), c.text, c.length, c.options, 0, &error),
        nullptr);
    EXPECT_EQ(error.type, c.type);
    EXPECT_EQ(error.text(), c.message);
  }
}

TEST_F(Documents, AnEmptyTextGivesAnEmptyDocument) {
  Error error;
  // A null text is accepted when its length is 0, while the same null with length 4 is an error of
  // type 4: the pointer matters only when there are bytes to read.
  Handle document(tir_api_analyze_document(handles.analyzer.get(), nullptr, 0, nullptr, 0, &error));
  EXPECT_TRUE(document) << error.text();
}

// The lines come in blocks to the host's callback; a null callback or one that refuses a block
// fails the call, with nothing more written after the refusal.
TEST_F(Documents, ResultLinesGoToTheHostsCallback) {
  Error error;
  Handle document(tir_api_analyze_document(handles.analyzer.get(), "The old man walked.", 19,
                                           nullptr, 0, &error));
  ASSERT_TRUE(document) << error.text();
  // The lambda below captures nothing, so it converts to the plain function pointer the interface
  // takes. Whatever it has to remember travels through the context pointer in this struct, which
  // must outlive the call.
  struct Written {
    std::string text;
    int calls = 0;
    bool accept = true;
  };
  const auto write = [](const char* data, size_t size, void* context) {
    auto& written = *static_cast<Written*>(context);
    written.text.append(data, size);
    ++written.calls;
    return written.accept;
  };
  Written accepted;
  EXPECT_TRUE(tir_api_write_result_lines(document.get(), write, &accepted, &error)) << error.text();
  // Spans are half-open byte ranges: "The" is 0-3, the space at byte 3 belongs to no token, and
  // "old" starts at 4. The full stop at 18-19 ends the 19 bytes of the text. A token line holds
  // the span, the text, the lemma with its tag, and the properties when there are any, parted by
  // tabs.
  EXPECT_EQ(accepted.text,
            "sentence 0-19\n"
            "  0-3\tThe\tthe/Det-Def\tinit-cap init-token\n"
            "  4-7\told\told/Adj-Std\n"
            "  8-11\tman\tman/Nn-Sg\n"
            "  12-18\twalked\twalk/V-Past\n"
            "  18-19\t.\t./Punct-Sent\n");

  Written refused;
  refused.accept = false;
  Error refusal;
  EXPECT_FALSE(tir_api_write_result_lines(document.get(), write, &refused, &refusal));
  EXPECT_EQ(refusal.type, 3);
  // One call means that the refusal was respected: the callback had returned false and was not
  // called again. Its text was still appended, since the callback takes the bytes before it
  // answers.
  EXPECT_EQ(refused.calls, 1);

  // A missing callback has error type 4, apart from the type 3 of a refusal, so a host can tell
  // its own misuse from a stop it asked for.
  Error no_callback;
  EXPECT_FALSE(tir_api_write_result_lines(document.get(), nullptr, nullptr, &no_callback));
  EXPECT_EQ(no_callback.type, 4);
}

// The result JSON through the host's callback is the whole text's, byte for byte, however the
// document was made, in blocks of at most 64 KiB.
TEST_F(Documents, ResultJsonInBlocksIsTheWholeText) {
  struct Written {
    std::string text;
    // The sizes are kept one by one, because the joined text alone would not show how it had been
    // cut up.
    std::vector<size_t> blocks;
  };
  const auto write = [](const char* data, size_t size, void* context) {
    auto& written = *static_cast<Written*>(context);
    written.text.append(data, size);
    written.blocks.push_back(size);
    return true;
  };
  // The sample text is repeated until it has at least 40000 bytes. The JSON is longer than its
  // text, and the check at the end of the test makes sure that it really fills more than two
  // blocks.
  std::string long_text;
  while (long_text.size() < 40000) long_text += text + ' ';
  struct Case {
    const char* name;
    std::string text;
    const char* options;
    bool domain;
    size_t blocks;  // 0: not checked
  };
  // The cases differ in what could make the two ways of writing part. The id option is JSON inside
  // a C string: it decodes to a "b", a line break and c, and both ways must escape it again alike.
  // In the code-point case "Monday" begins at byte 9 but at code point 8, because the é takes two
  // bytes, so a writer that missed the option would give other numbers.
  const Case cases[] = {
      {"empty text", "", nullptr, false, 1},
      {"no domain", text, nullptr, false, 1},
      {"a domain's concepts", text, nullptr, true, 1},
      {"an id to escape", text, "{\"id\":\"a \\\"b\\\"\\nc\"}", true, 1},
      {"code-point offsets", "Caf\xc3\xa9 on Monday.", "{\"unicode_offset\":\"true\"}", true, 1},
      {"every concept", text, "{\"annotation_filter\":\"__debug__\"}", true, 1},
      {"several blocks", long_text, nullptr, true, 0},
  };
  const Handle domain = load_domain();
  ASSERT_TRUE(domain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    const Handle document = analysed(c.text, c.options, c.domain ? &domain : nullptr);
    ASSERT_TRUE(document);
    Written written;
    EXPECT_TRUE(tir_api_write_result_json(document.get(), write, &written, &error)) << error.text();
    // The blocks are written first and the whole text is asked for afterwards, so the block writer
    // cannot lean on a result rendered earlier for the same document.
    EXPECT_EQ(written.text, result_json(document));
    if (c.blocks != 0) {
      EXPECT_EQ(written.blocks.size(), c.blocks);
    }
    // The limit is 65536 bytes for a block. It holds for the one-block cases too, where the whole
    // result has to fit below it.
    for (const size_t block : written.blocks) EXPECT_LE(block, size_t{1} << 16);
  }
  // The long document needs several blocks, or it would not show that they join.
  Handle document = handles.analyze(long_text);
  // The same text is analysed here without a domain, so the count does not depend on the concepts
  // a domain adds.
  Written written;
  Error error;
  EXPECT_TRUE(tir_api_write_result_json(document.get(), write, &written, &error));
  EXPECT_GT(written.blocks.size(), 2u);
}

// A refused block stops the call at once: nothing more reaches the callback, and the call
// fails; so does a call without a callback. The document stays as it was.
TEST_F(Documents, ResultJsonStopsWhereTheCallbackRefuses) {
  std::string long_text;
  while (long_text.size() < 40000) long_text += text + ' ';
  Handle document = handles.analyze(long_text);
  struct Counted {
    int calls = 0;
    int accepted;  // blocks taken before the refusal
  };
  const auto write = [](const char*, size_t, void* context) {
    auto& counted = *static_cast<Counted*>(context);
    // The call is counted before it is judged. With accepted at 1, the first call gives 1 <= 1 and
    // is taken, the second gives 2 <= 1 and is refused, which leaves calls at 2, the accepted
    // number plus one. With accepted at 0 the very first block is refused.
    return ++counted.calls <= counted.accepted;
  };
  // The two values cover a refusal at the start and one in the middle of the output. The second
  // needs a result of at least two blocks, hence the long text.
  for (const int accepted : {0, 1}) {
    SCOPED_TRACE(accepted);
    Counted counted;
    counted.accepted = accepted;
    Error refusal;
    EXPECT_FALSE(tir_api_write_result_json(document.get(), write, &counted, &refusal));
    EXPECT_EQ(refusal.type, 3);
    EXPECT_EQ(refusal.text(), "the write callback refused the result JSON");
    EXPECT_EQ(counted.calls, accepted + 1);
  }
  Error no_callback;
  EXPECT_FALSE(tir_api_write_result_json(document.get(), nullptr, nullptr, &no_callback));
  EXPECT_EQ(no_callback.type, 4);
  EXPECT_EQ(no_callback.text(), "no write callback");
  const std::string whole = result_json(document);
  // The document that went through the refused calls is compared with a newly analysed one. Both
  // come from the same text without an id option, so their identifiers agree as well. The
  // temporary Handle lives until the end of the expression, and result_json has copied the text by
  // then.
  EXPECT_EQ(whole, result_json(handles.analyze(long_text)));
}

// The concepts a host takes without the result JSON are the concepts that JSON lists, in its
// order, with its offsets and names, and the token count is the number of tokens it lists:
// whatever the filter, the offsets, a host's own concepts or the document's length.
TEST_F(Documents, VisitedConceptsAreTheResultsConceptsWithoutItsText) {
  struct Seen {
    std::vector<std::string> concepts;  // "begin end name"
  };
  const auto visit = [](uint32_t begin, uint32_t end, const char* name, size_t size,
                        void* context) {
    // The name comes with its size and is copied at once, so nothing depends on a terminator or on
    // how long the pointer stays valid. Begin, end and name are joined into one string so that a
    // single comparison covers all three.
    static_cast<Seen*>(context)->concepts.push_back(
        std::to_string(begin) + ' ' + std::to_string(end) + ' ' + std::string(name, size));
    return true;
  };
  std::string long_text;
  while (long_text.size() < 40000) long_text += text + ' ';
  struct Case {
    const char* name;
    std::string text;
    const char* options;
    bool domain;
    const char* added;  // a concept the host adds over "apples", or null
  };
  const Case cases[] = {
      {"empty text", "", nullptr, false, nullptr},
      {"no domain", text, nullptr, false, nullptr},
      {"a domain's concepts", text, nullptr, true, nullptr},
      {"code-point offsets", "Caf\xc3\xa9 apples on Monday.", "{\"unicode_offset\":\"true\"}", true,
       nullptr},
      {"every concept", text, "{\"annotation_filter\":\"__debug__\"}", true, nullptr},
      {"the compiler's view", text, "{\"annotation_filter\":\"__compiler__\"}", true, nullptr},
      {"a host's concept", text, nullptr, true, "Fruit/Caf\xc3\xa9"},
      {"a long document", long_text, nullptr, true, nullptr},
  };
  const Handle domain = load_domain();
  ASSERT_TRUE(domain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    const Handle document = analysed(c.text, c.options, c.domain ? &domain : nullptr);
    ASSERT_TRUE(document);
    if (c.added != nullptr) {
      // The span is looked up in the text of the case and not in the fixture's text, as the
      // offsets must belong to the document being edited.
      const host::Span apples = span_of(c.text, "apples");
      // The host's concept is added after the domain run and before the visit, so the visit has to
      // merge it with the domain's concepts in the same order as the JSON does.
      ASSERT_NE(
          tir_api_add_concept(document.get(), apples.begin, apples.end, c.added, false, &error),
          nullptr)
          << error.text();
    }
    Seen seen;
    size_t tokens = 0;
    ASSERT_TRUE(tir_api_visit_result_concepts(document.get(), visit, &seen, &tokens, &error))
        << error.text();
    // Read the JSON after the visit: a visit must not need it written first.
    const nlohmann::json result = nlohmann::json::parse(result_json(document));
    std::vector<std::string> listed;
    size_t listed_tokens = 0;
    // The fourth element of a sentence is its list of items, and the first number of an item tells
    // its kind: 3 for a token, 2 for a concept. Concepts go on with begin, end and name, so an
    // item that starts 2, 15, 21, "Day" becomes "15 21 Day", the form the visitor builds. Items of
    // other kinds are passed over.
    for (const auto& sentence : result.at("sentences")) {
      for (const auto& item : sentence.at(3)) {
        if (item.at(0) == 3) ++listed_tokens;
        if (item.at(0) != 2) continue;
        listed.push_back(std::to_string(item.at(1).get<unsigned>()) + ' ' +
                         std::to_string(item.at(2).get<unsigned>()) + ' ' +
                         item.at(3).get<std::string>());
      }
    }
    // Vectors are compared element by element, so a different order or a concept given twice fails
    // as well as a missing one.
    EXPECT_EQ(seen.concepts, listed);
    EXPECT_EQ(tokens, listed_tokens);
    // Two empty lists would also be equal. Where a domain has run there must be something to
    // compare, or the case would prove nothing.
    if (c.domain) {
      EXPECT_FALSE(listed.empty());
    }
  }
}

// A refused concept stops the visit at once and fails the call without a token count; a null
// callback fails; a null count is allowed.
TEST_F(Documents, AConceptVisitStopsWhereTheCallbackRefuses) {
  const Handle domain = load_domain();
  ASSERT_TRUE(domain);
  Handle document = handles.analyze(text);
  Error error;
  ASSERT_EQ(tir_api_domain_process(domain.get(), document.get(), &error), document.get());
  struct Counted {
    int calls = 0;
    int accepted;  // concepts taken before the refusal
  };
  const auto visit = [](uint32_t, uint32_t, const char*, size_t, void* context) {
    auto& counted = *static_cast<Counted*>(context);
    return ++counted.calls <= counted.accepted;
  };
  for (const int accepted : {0, 1}) {
    SCOPED_TRACE(accepted);
    Counted counted;
    counted.accepted = accepted;
    // The 77 is a mark. If it is still there after the failed call, the count was not written,
    // neither as zero nor as the tokens passed so far.
    size_t tokens = 77;
    Error refusal;
    EXPECT_FALSE(tir_api_visit_result_concepts(document.get(), visit, &counted, &tokens, &refusal));
    EXPECT_EQ(refusal.type, 3);
    EXPECT_EQ(refusal.text(), "the concept callback refused a concept");
    EXPECT_EQ(counted.calls, accepted + 1);
    EXPECT_EQ(tokens, 77u);
  }
  Counted all;
  // The bound is far above the number of concepts in the short sample text, so this visit runs to
  // its end.
  all.accepted = 1000;
  EXPECT_TRUE(tir_api_visit_result_concepts(document.get(), visit, &all, nullptr, &error))
      << error.text();
  // At least two concepts must exist, or the case above that accepts one concept would never have
  // reached its refusal.
  EXPECT_GE(all.calls, 2);
  Error no_callback;
  size_t tokens = 77;
  EXPECT_FALSE(
      tir_api_visit_result_concepts(document.get(), nullptr, nullptr, &tokens, &no_callback));
  EXPECT_EQ(no_callback.type, 4);
  EXPECT_EQ(no_callback.text(), "no concept callback");
  EXPECT_EQ(tokens, 77u);
}

TEST_F(Documents, LanguageAndIdentifierOfTheDocument) {
  Handle named = handles.analyze(text, "{\"id\":\"doc-7\"}");
  Handle unnamed = handles.analyze(text);
  Error error;
  size_t length = 0;
  const char* language = tir_api_get_result_language_buffer(named.get(), &length, &error);
  ASSERT_NE(language, nullptr) << error.text();
  // The value is read by its length. The same length variable serves several calls and is
  // overwritten by each, so every check stands before the next call.
  EXPECT_EQ(std::string(language, length), "english");

  const char* id = tir_api_get_result_id_buffer(named.get(), &length, &error);
  ASSERT_NE(id, nullptr) << error.text();
  EXPECT_EQ(std::string(id, length), "doc-7");
  // Without option "id" the identifier comes from the text: the same text, the same one.
  const std::string first = tir_api_get_result_id_buffer(unnamed.get(), &length, &error);
  Handle again = handles.analyze(text);
  EXPECT_EQ(tir_api_get_result_id_buffer(again.get(), &length, &error), first);
  EXPECT_FALSE(first.empty());
  // One Error serves the whole sequence here, so this also covers the identifier calls whose own
  // results are not checked against null.
  EXPECT_EQ(error.type, 0) << error.text();

  EXPECT_NE(tir_api_get_result_annotations(named.get(), &error), nullptr);
  const char* metadata = tir_api_get_result_json_metadata_buffer(named.get(), &length, &error);
  ASSERT_NE(metadata, nullptr) << error.text();
  // A document analysed without metadata gives an empty JSON object and not an empty string, so a
  // host can parse the answer without a special case.
  EXPECT_EQ(std::string(metadata, length), "{}");
}

TEST_F(Documents, ProfilingReportOnlyWithAProfiler) {
  Handle plain = handles.analyze(text);
  Error error;
  size_t length = 0;
  const char* internal = tir_api_get_internal_result_json_buffer(plain.get(), &length, &error);
  ASSERT_NE(internal, nullptr) << error.text();
  // The internal view must be checked before the report is asked for, since the next call writes
  // over the buffer that this pointer refers to.
  EXPECT_GT(length, 0u);
  const char* report = tir_api_get_profiling_json_buffer(plain.get(), &length, &error);
  ASSERT_NE(report, nullptr) << error.text();
  // A document without a profiler has an empty report, which is a success: the pointer is not
  // null, and only a null pointer would mean an error.
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(report, "");
  // Both texts live in the same thread buffer: the report emptied the internal view.
  EXPECT_EQ(report, internal);

  Handle profiled = handles.analyze(text, "{\"profiler\":\"true\"}");
  Handle domain = load_domain();
  ASSERT_TRUE(domain);
  // The domain has to run before the report is read, because the check below looks for one of the
  // domain's own names in it.
  ASSERT_EQ(tir_api_domain_process(domain.get(), profiled.get(), &error), profiled.get())
      << error.text();
  report = tir_api_get_profiling_json_buffer(profiled.get(), &length, &error);
  ASSERT_NE(report, nullptr) << error.text();
  EXPECT_GT(length, 0u);
  EXPECT_EQ(std::strlen(report), length);
  EXPECT_NE(std::string(report).find("Purchase"), std::string::npos) << report;
}

TEST_F(Documents, ConceptsAreFoundByExactSpanAndName) {
  Handle document = handles.analyze(text);
  const host::Span bread = span_of(text, "bread");
  const host::Span monday = span_of(text, "Monday");
  Error error;
  void* added =
      tir_api_add_concept(document.get(), bread.begin, monday.end, "Errand", false, &error);
  // The added concept is held as a plain pointer and used only to compare identity: the lookup has
  // to return this same object, not another with equal span and name.
  ASSERT_NE(added, nullptr) << error.text();
  EXPECT_EQ(tir_api_get_concept(document.get(), bread.begin, monday.end, "Errand", false, &error),
            added);

  struct Miss {
    const char* what;
    std::uint32_t begin;
    std::uint32_t end;
    const char* uri;
  };
  // Each entry changes one thing about the added concept, its name, end or begin, and the last
  // lies past the text. The longer name "Errands" shows that a common beginning is not enough for
  // a match.
  const Miss misses[] = {
      {"another name", bread.begin, monday.end, "Errands"},
      {"a shorter span", bread.begin, bread.end, "Errand"},
      {"a later begin", bread.begin + 1, monday.end, "Errand"},
      {"beyond the text", 1000, 1005, "Errand"},
  };
  for (const Miss& miss : misses) {
    SCOPED_TRACE(miss.what);
    EXPECT_EQ(tir_api_get_concept(document.get(), miss.begin, miss.end, miss.uri, false, &error),
              nullptr);
    // A miss is no error. A host gets null with type 0 for it, so it must look at the error type
    // to tell a miss from a failed call.
    EXPECT_EQ(error.type, 0) << error.text();
  }
  // The added concept is marked as output, so the default result shows it.
  EXPECT_NE(result_json(document).find("\"Errand\""), std::string::npos);
}

// A result longer than the room taken for it up front (some 16 bytes per byte of text) is
// measured to its end and written again: it comes out whole, as the next call (which finds room
// enough) gives it, with no prefix of the first pass and nothing written twice.
TEST_F(Documents, AResultLongerThanItsRoomComesOutWhole) {
  Handle document = handles.analyze(text);
  const host::Span bread = span_of(text, "bread");
  const host::Span monday = span_of(text, "Monday");
  Error error;
  // With 64 names of over 120 bytes, the names alone take more than 7680 bytes of the result,
  // while the text itself does not grow by a byte.
  const std::string name(120, 'n');
  constexpr int kConcepts = 64;
  for (int i = 0; i < kConcepts; ++i) {
    const std::string uri = name + std::to_string(i);
    ASSERT_NE(
        tir_api_add_concept(document.get(), bread.begin, monday.end, uri.c_str(), false, &error),
        nullptr)
        << error.text();
  }
  const std::string first = result_json(document);
  // This guards the test itself: if the sample text grew so long that the result fitted its room,
  // the second pass would no longer be tested, and the test stops here instead of passing for
  // nothing.
  ASSERT_GT(first.size(), 16 * text.size() + 4096);
  EXPECT_EQ(result_json(document), first);
  for (int i = 0; i < kConcepts; ++i) {
    // The quotes on both sides keep the numbers apart. Without the closing one, the name ending in
    // 1 would also be found in those ending in 10 to 19 and would seem to be written twice.
    const std::string quoted = '"' + name + std::to_string(i) + '"';
    const std::size_t at = first.find(quoted);
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_EQ(first.find(quoted, at + 1), std::string::npos) << i;
  }
}

TEST_F(Documents, AddedConceptsCoverWholeTokens) {
  Handle document = handles.analyze(text);
  const host::Span monday = span_of(text, "Monday");
  const host::Span apples = span_of(text, "apples");
  Error error;
  // An end inside a token reaches to the end of that token.
  void* day =
      tir_api_add_concept(document.get(), monday.begin, monday.begin + 2, "Weekday", false, &error);
  ASSERT_NE(day, nullptr) << error.text();
  // The span is widened when the concept is stored. Added over "Mo", it is found under the whole
  // of "Monday", and a host has to look it up there.
  EXPECT_EQ(tir_api_get_concept(document.get(), monday.begin, monday.end, "Weekday", false, &error),
            day);

  // A begin inside a token, or between tokens, matches no token: nothing is added.
  EXPECT_EQ(
      tir_api_add_concept(document.get(), apples.begin + 1, apples.end, "Fruit", false, &error),
      nullptr);
  // This span starts right behind "apples" and reaches on for four bytes. It is the begin that
  // decides, so later tokens in the span do not help. The null comes with error type 0, as for a
  // lookup that finds nothing.
  EXPECT_EQ(tir_api_add_concept(document.get(), apples.end, apples.end + 4, "Fruit", false, &error),
            nullptr);
  EXPECT_EQ(error.type, 0) << error.text();
}

TEST_F(Documents, AddConceptRefusesEmptySpansAndNullNames) {
  Handle document = handles.analyze(text);
  const host::Span apples = span_of(text, "apples");
  struct Case {
    const char* what;
    std::uint32_t begin;
    std::uint32_t end;
    const char* uri;
    int type;
  };
  // An empty or reversed span is refused with type 1, unlike a span that merely matches no token,
  // which gives null without an error. A null name has type 4 here as in the lookup below.
  const Case cases[] = {
      {"end before begin", apples.end, apples.begin, "Fruit", 1},
      {"end at begin", apples.begin, apples.begin, "Fruit", 1},
      {"null name", apples.begin, apples.end, nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Error error;
    EXPECT_EQ(tir_api_add_concept(document.get(), c.begin, c.end, c.uri, false, &error), nullptr);
    EXPECT_EQ(error.type, c.type);
    EXPECT_FALSE(error.text().empty());
  }
  Error error;
  EXPECT_EQ(tir_api_get_concept(document.get(), apples.begin, apples.end, nullptr, false, &error),
            nullptr);
  EXPECT_EQ(error.type, 4);
  EXPECT_EQ(error.text(), "basic_string::_S_construct null not valid");
}

// The result texts write concept names between quotes as they stand: a name that would break
// them is refused and nothing is added; any other UTF-8 name is kept as given.
TEST_F(Documents, AddConceptRefusesNamesTheResultTextsCannotHold) {
  Handle document = handles.analyze(text);
  const host::Span apples = span_of(text, "apples");
  const std::string before = result_json(document);
  struct Case {
    std::string name;
    std::string shown;  // as the message shows it
  };
  // Quotes, backslashes and control characters appear escaped in the message, while broken UTF-8
  // is shown byte for byte. The last two names end in a lead byte with no continuation: 0xC3
  // announces one more byte and 0xE9 two more.
  const Case refused[] = {
      {"Bad\"Name\\", "Bad\\\"Name\\\\"},
      {"Tab\tName", "Tab\\tName"},
      {"Line\nName", "Line\\nName"},
      {"Bell\x07", "Bell\\u0007"},
      {"Cut\xc3", "Cut\xc3"},
      {"Latin\xe9", "Latin\xe9"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.shown);
    Error error;
    EXPECT_EQ(tir_api_add_concept(document.get(), apples.begin, apples.end, c.name.c_str(), false,
                                  &error),
              nullptr);
    EXPECT_EQ(error.type, 1);
    EXPECT_EQ(error.text(),
              "Cannot add a concept whose name holds a quote, a backslash, a control character or "
              "invalid UTF-8 [" +
                  c.shown + "]");
    // The lookup takes the refused name without an error and finds nothing, so the refusal came
    // before the concept was stored.
    EXPECT_EQ(tir_api_get_concept(document.get(), apples.begin, apples.end, c.name.c_str(), false,
                                  &error),
              nullptr);
  }
  // The whole result is compared, so a trace left by any of the refused names would show, even one
  // without a name.
  EXPECT_EQ(result_json(document), before);

  // The three names go over the same span one after another, so a token can carry several concepts
  // and a later one does not replace those before it.
  for (const char* name : {"Fruit/Caf\xc3\xa9", "Two words", "a'b"}) {
    SCOPED_TRACE(name);
    Error error;
    EXPECT_NE(tir_api_add_concept(document.get(), apples.begin, apples.end, name, false, &error),
              nullptr)
        << error.text();
    EXPECT_NE(result_json(document).find('"' + std::string(name) + '"'), std::string::npos);
  }
}

TEST_F(Documents, CodePointOffsetsGoThroughTheOffsetTable) {
  // One byte, four bytes, one byte.
  const std::string three = "a\xF0\x9F\x98\x80z";
  // The text has 6 bytes and 3 code points. Code point 2 is the "z" behind the four-byte
  // character, at byte 1 + 4 = 5. Offset 3 is the end of the text, which the table must hold too,
  // as spans end there.
  Handle small = handles.analyze(three);
  Error error;
  EXPECT_EQ(tir_api_get_byte_offset(small.get(), 2, &error), 5u);
  EXPECT_EQ(tir_api_get_byte_offset(small.get(), 1, &error), 1u);
  EXPECT_EQ(tir_api_get_byte_offset(small.get(), 3, &error), 6u);
  // Beyond the table the offset stays as it is.
  EXPECT_EQ(tir_api_get_byte_offset(small.get(), 40, &error), 40u);
  EXPECT_EQ(error.type, 0) << error.text();

  // "Monday" begins at code point 2 and byte 5.
  const std::string wide = "\xF0\x9F\x98\x80 Monday is here.";
  Handle document = handles.analyze(wide);
  // The flag true makes 2 and 8 code points, which turn into bytes 5 and 11. The concept is stored
  // by bytes, so both lookups below reach the same object. Read as bytes, 2 would lie inside the
  // first character, where no token begins, and that lookup finds nothing.
  void* day = tir_api_add_concept(document.get(), 2, 8, "Weekday", true, &error);
  ASSERT_NE(day, nullptr) << error.text();
  EXPECT_EQ(tir_api_get_concept(document.get(), 5, 11, "Weekday", false, &error), day);
  EXPECT_EQ(tir_api_get_concept(document.get(), 2, 8, "Weekday", true, &error), day);
  EXPECT_EQ(tir_api_get_concept(document.get(), 2, 8, "Weekday", false, &error), nullptr);
  EXPECT_EQ(error.type, 0) << error.text();
}

TEST_F(Documents, ByteOffsetNeedsATextDocument) {
  Handle document = handles.analyze(text, "{\"input_type\":\"document\"}");
  Error error;
  // A failure cannot be told by zero, which is a valid offset, so the largest 32-bit value is
  // returned along with the error. An offset beyond an existing table, by contrast, comes back
  // unchanged and without an error.
  EXPECT_EQ(tir_api_get_byte_offset(document.get(), 2, &error), 0xFFFFFFFFu);
  EXPECT_EQ(error.type, 1);
  EXPECT_EQ(error.text(), "unkown unicode offset mapping");
  // Without a table the code-point flag leaves offsets as bytes.
  const host::Span apples = span_of(text, "apples");
  // The first Error already holds type 1, so a second one is needed to show that this lookup
  // raises none. No "Fruit" was added, so null is the expected answer.
  Error quiet;
  EXPECT_EQ(tir_api_get_concept(document.get(), apples.begin, apples.end, "Fruit", true, &quiet),
            nullptr);
  EXPECT_EQ(quiet.type, 0) << quiet.text();
}

TEST_F(Documents, RemovePosTakesReadingsFromTheTokensOfTheSpan) {
  Handle document = handles.analyze(text);
  const host::Span apples = span_of(text, "apples");
  const host::Span bread = span_of(text, "bread");
  // The search includes the space because "Monday" holds the letters "on" as well. The span is
  // thus one byte longer than the word, and the removal below uses begin + 2 to cover just the
  // token.
  const host::Span on = span_of(text, "on ");
  const std::string original = result_json(document);
  // The tags must be present at the start, or the zero counts further down would hold without
  // anything having been removed.
  ASSERT_GT(host::occurrences(original, "Nn-Sg"), 0u);
  ASSERT_GT(host::occurrences(original, "Nn-Pl"), 0u);
  ASSERT_GT(host::occurrences(original, "Prep-Std"), 0u);
  Error error;

  // "on" ends after the span: the walk stops before it.
  tir_api_remove_pos(document.get(), apples.begin, bread.end, "Prep-Std", false, &error);
  EXPECT_EQ(result_json(document), original);
  // An unknown part of speech changes nothing.
  tir_api_remove_pos(document.get(), apples.begin, bread.end, "Xx-Yy", false, &error);
  EXPECT_EQ(result_json(document), original);

  tir_api_remove_pos(document.get(), apples.begin, bread.end, "Nn-Sg", false, &error);
  const std::string without_noun = result_json(document);
  EXPECT_EQ(host::occurrences(without_noun, "Nn-Sg"), 0u) << without_noun;
  // The plural readings in the same span have to survive: only the named tag is taken away, not
  // the token or its other readings.
  EXPECT_EQ(host::occurrences(without_noun, "Nn-Pl"), host::occurrences(original, "Nn-Pl"));

  tir_api_remove_pos(document.get(), on.begin, on.begin + 2, "Prep-Std", false, &error);
  EXPECT_EQ(host::occurrences(result_json(document), "Prep-Std"), 0u);
  EXPECT_EQ(error.type, 0) << error.text();

  tir_api_remove_pos(document.get(), apples.begin, apples.end, nullptr, false, &error);
  EXPECT_EQ(error.type, 4);
}

// The size-tested copy of a file name: the entry length is the room before the terminator.
void check_filename_copies(const std::string& what,
                           bool (*copy)(tir_object*, char*, size_t*, tir_exception*),
                           tir_object* handle, const std::string& expected_suffix) {
  // The same steps serve the analyzer and the domain, whose two functions share one signature. The
  // first call passes no buffer and a length of 0, fails without an error and leaves the needed
  // length behind, which is how a host learns what to allocate.
  SCOPED_TRACE(what);
  Error error;
  size_t length = 0;
  EXPECT_FALSE(copy(handle, nullptr, &length, &error));
  const size_t name_length = length;
  // The name has to be longer than the suffix, which also keeps the subtraction further down from
  // wrapping round below zero.
  ASSERT_GT(name_length, expected_suffix.size());
  EXPECT_EQ(error.type, 0) << error.text();

  // The buffer has one byte more than the length passed in. For a name of 8 characters the host
  // allocates 9 bytes and passes 8. The filling shows whether the terminator was written, since
  // the name is read back as a C string.
  std::vector<char> buffer(name_length + 1, '#');
  length = name_length;
  EXPECT_TRUE(copy(handle, buffer.data(), &length, &error));
  EXPECT_EQ(length, name_length);
  const std::string name(buffer.data());
  EXPECT_EQ(name.size(), name_length);
  EXPECT_EQ(name.substr(name.size() - expected_suffix.size()), expected_suffix);

  // The vector is again one byte larger than the length passed, so it is as large as the call may
  // assume. A name that does not fit must leave every byte as it was, with no shortened copy, and
  // the length again tells the room needed.
  std::vector<char> short_buffer(name_length, '#');
  length = name_length - 1;
  EXPECT_FALSE(copy(handle, short_buffer.data(), &length, &error));
  EXPECT_EQ(length, name_length);
  EXPECT_EQ(std::string(short_buffer.begin(), short_buffer.end()), std::string(name_length, '#'));

  // Without a length there is no room to compare the name with, so nothing is copied. The call
  // answers false and sets no error.
  EXPECT_FALSE(copy(handle, buffer.data(), nullptr, &error));
  EXPECT_EQ(error.type, 0) << error.text();
}

TEST_F(Documents, FileNamesAreCopiedOnlyWhenTheyFit) {
  check_filename_copies("analyzer", &tir_api_analyze_filename, handles.analyzer.get(),
                        "english.language");
  Handle domain = load_domain();
  ASSERT_TRUE(domain);
  check_filename_copies("domain", &tir_api_domain_filename, domain.get(), "test.dom");
}

TEST_F(Documents, DomainInformationIsKeptByTheDomain) {
  Handle domain = load_domain();
  ASSERT_TRUE(domain);
  Error error;
  // The text is read through a plain pointer and not released by the caller, so it is used here
  // while the domain's Handle is still alive.
  const char* info = tir_api_domain_info(domain.get(), &error);
  ASSERT_NE(info, nullptr) << error.text();
  EXPECT_EQ(info[0], '{');
  EXPECT_NE(std::string(info).find("test.dom"), std::string::npos) << info;
}

TEST_F(Documents, OneEngineServesDocumentsOnEightThreads) {
  Handle domain = load_domain();
  ASSERT_TRUE(domain);
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  // One slot for each thread, made before the threads start. A worker writes only its own string
  // and the vector is never resized, so no lock is needed.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the workers run.
    // The rest is captured by reference, which holds because the threads are joined before those
    // objects go out of scope.
    workers.emplace_back([&, t] {
      std::string& failure = failures[t];
      for (int round = 0; round < kRounds && failure.empty(); ++round) {
        // A different document on every thread and round.
        const std::string own = std::string(static_cast<size_t>(t + round), ' ') + text;
        // Error and document belong to one round of one thread, while analyzer and domain are
        // shared by all of them without a lock around the calls. That sharing is what is put to
        // the test.
        Error error;
        Handle document(tir_api_analyze_document(handles.analyzer.get(), own.data(), own.size(),
                                                 nullptr, 0, &error));
        if (!document || tir_api_domain_process(domain.get(), document.get(), &error) == nullptr) {
          failure = error.text();
          break;
        }
        // The spaces in front move every offset, so the spans are looked up in the thread's own
        // text. In thread 2, round 1, three spaces put "Monday" three bytes further on, and a
        // concept at the unshifted place would be counted as missing.
        const host::Span monday = span_of(own, "Monday");
        const host::Span buy = span_of(own, "buy");
        if (tir_api_get_concept(document.get(), monday.begin, monday.end, "Day", false, &error) ==
                nullptr ||
            tir_api_get_concept(document.get(), buy.begin, buy.end, "Purchase", false, &error) ==
                nullptr) {
          failure = "concepts missing " + error.text();
          break;
        }
        size_t length = 0;
        const char* json = tir_api_get_result_json_buffer(document.get(), &length, &error);
        // The JSON is copied and searched within the same thread, before that thread makes another
        // call. A failure noted here ends the rounds through the loop condition.
        if (json == nullptr || std::string(json, length).find("\"Day\"") == std::string::npos) {
          failure = "result without the day " + error.text();
        }
      }
    });
  }
  // All threads are joined before any slot is read: the join makes the workers' writes visible
  // here, and the failures are reported from the main thread with the number of the worker.
  for (auto& worker : workers) worker.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace

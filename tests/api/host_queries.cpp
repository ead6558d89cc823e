// The C interface around the main road, as a host sees it: handles checked in every export,
// output filters, pipeline expansion, compilation, version texts, the engine's reports and the
// concept lists of a domain.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/tir_api.h"
#include "tests/api/host_support.h"

namespace {

namespace fs = std::filesystem;
using host::Error;
using host::Handle;
using host::SampleData;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// Calls the exported C functions with valid, null, misplaced and boundary arguments, and checks
// the returned value together with the error record. The tests start from SampleHandles, which
// holds an engine and an analyzer and turns text into a document handle; domains and filters are
// added where a test needs them. Tables of lambdas first send unsuitable handles through the
// exports, then the Queries and ConceptLists fixtures cover the calls that return texts or fill
// buffers. Some returned texts live in storage that a later call replaces, so they are copied
// before the next call when they are still needed.
constexpr char kNoEngine[] = "Engine has not been initialized.";
constexpr char kNoAnalyzer[] = "Analyzer has not been initialized.";
constexpr char kNoResult[] = "Result Object has not been initialized.";
constexpr char kNoDomain[] = "Domain has not been initialized.";
constexpr char kNoFilter[] = "Filter has not been initialized.";

// A call with one handle argument under test; true when it returned its failure value.
using Call = std::function<bool(tir_object* handle, tir_exception* error)>;

// The handle of another kind that a case passes: engine, analyzer or document.
enum class Wrong { engine, analyzer, document };

// One row for the runner below: it passes null and then the handle chosen by `wrong`, and expects
// `call` to return true and the record to hold type 1 with exactly `message`.
struct HandleCase {
  const char* export_name;
  Wrong wrong;
  const char* message;
  Call call;
  // False where null is a legal argument; the runner then skips the null round and tries only the
  // handle of the wrong kind.
  bool null_fails = true;
};

// Every export that takes a handle, with the argument under test in its place and valid values
// everywhere else.
std::vector<HandleCase> single_handle_cases(const host::SampleHandles& handles,
                                            tir_object* document) {
  // These three are static so that lambdas can use them without capturing them, and so that they
  // still exist when the table is run after this function has returned.
  static const std::string text = host::kText;
  static char buffer[64];
  static size_t length = 0;
  // A local string, so the lambdas that need it capture a copy. A reference would dangle once the
  // table is returned.
  const std::string domain = SampleData::get().domain_file.string();
  // Only the raw pointer is captured, here and for `document`, so the caller must keep both owners
  // alive for as long as it uses the table.
  tir_object* analyzer = handles.analyzer.get();
  // Each lambda translates the failure value of its export into true: a null pointer, false, 0 or
  // 0xFFFFFFFF, depending on the call. A new export that takes a handle needs a row here to be
  // covered.
  return {
      {"get_analyzer", Wrong::document, kNoEngine,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_analyzer(h, "{\"language\":\"english\"}", 0, e) == nullptr;
       }},
      {"load_domain", Wrong::document, kNoEngine,
       [domain](tir_object* h, tir_exception* e) {
         return tir_api_load_domain(h, domain.c_str(), nullptr, 0, e) == nullptr;
       }},
      {"analyze_document", Wrong::engine, kNoAnalyzer,
       [](tir_object* h, tir_exception* e) {
         return tir_api_analyze_document(h, text.data(), text.size(), nullptr, 0, e) == nullptr;
       }},
      {"analyze_result (analyzer)", Wrong::engine, kNoAnalyzer,
       [document](tir_object* h, tir_exception* e) {
         // analyze_result takes two handles and so has two rows. The document is valid in this
         // one, which leaves the analyzer's place as the only cause of failure; the next row swaps
         // the roles.
         return tir_api_analyze_result(h, document, e) == nullptr;
       }},
      {"analyze_result (document)", Wrong::analyzer, kNoResult,
       [analyzer](tir_object* h, tir_exception* e) {
         return tir_api_analyze_result(analyzer, h, e) == nullptr;
       }},
      {"domain_process (domain)", Wrong::document, kNoResult,
       [document](tir_object* h, tir_exception* e) {
         // A wrong handle in the domain's place is expected to give the result message here,
         // whereas domain_info and domain_filename answer with the domain message.
         return tir_api_domain_process(h, document, e) == nullptr;
       }},
      {"get_result_json_buffer", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_result_json_buffer(h, &length, e) == nullptr;
       }},
      {"write_result_lines", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         // The callback captures nothing, so it converts to the plain function pointer that a C
         // interface takes.
         return !tir_api_write_result_lines(
             h, [](const char*, size_t, void*) { return true; }, nullptr, e);
       }},
      {"write_result_json", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return !tir_api_write_result_json(
             h, [](const char*, size_t, void*) { return true; }, nullptr, e);
       }},
      {"visit_result_concepts", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return !tir_api_visit_result_concepts(
             h, [](uint32_t, uint32_t, const char*, size_t, void*) { return true; }, nullptr,
             &length, e);
       }},
      {"get_result_json_metadata_buffer", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_result_json_metadata_buffer(h, &length, e) == nullptr;
       }},
      {"get_result_language_buffer", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_result_language_buffer(h, &length, e) == nullptr;
       }},
      {"get_result_annotations", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_result_annotations(h, e) == nullptr;
       }},
      {"get_internal_result_json_buffer", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_internal_result_json_buffer(h, &length, e) == nullptr;
       }},
      {"get_profiling_json_buffer", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_profiling_json_buffer(h, &length, e) == nullptr;
       }},
      {"get_result_id_buffer", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_result_id_buffer(h, &length, e) == nullptr;
       }},
      {"get_concept", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_get_concept(h, 0, 4, "They", false, e) == nullptr;
       }},
      {"add_concept", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         return tir_api_add_concept(h, 0, 4, "They", false, e) == nullptr;
       }},
      {"get_byte_offset", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         // Offset 0 is a possible real answer, so failure is told by the largest 32-bit value
         // instead.
         return tir_api_get_byte_offset(h, 0, e) == 0xFFFFFFFFu;
       }},
      {"remove_pos", Wrong::analyzer, kNoResult,
       [](tir_object* h, tir_exception* e) {
         // This call returns nothing, so the lambda reports true by itself and the record alone
         // shows whether the handle was refused.
         tir_api_remove_pos(h, 0, 4, "Pron", false, e);
         return true;
       }},
      {"analyze_filename", Wrong::engine, kNoAnalyzer,
       [](tir_object* h, tir_exception* e) {
         // `length` carries the buffer's capacity into the call, 63 of the 64 bytes. It is set
         // before each call because other rows share the variable and may have left something else
         // in it.
         length = sizeof(buffer) - 1;
         return !tir_api_analyze_filename(h, buffer, &length, e);
       }},
      {"domain_filename", Wrong::document, kNoDomain,
       [](tir_object* h, tir_exception* e) {
         length = sizeof(buffer) - 1;
         return !tir_api_domain_filename(h, buffer, &length, e);
       }},
      {"domain_info", Wrong::document, kNoDomain,
       [](tir_object* h, tir_exception* e) { return tir_api_domain_info(h, e) == nullptr; }},
      {"filter_info", Wrong::document, kNoFilter,
       [](tir_object* h, tir_exception* e) {
         return tir_api_filter_info(h, &length, e) == nullptr;
       }},
      // A null filter means no filtering: it has a test of its own.
      {"filter_process (filter)", Wrong::document, kNoFilter,
       [document](tir_object* h, tir_exception* e) {
         return tir_api_filter_process(h, document, e) == nullptr;
       },
       false},
      {"engine_info", Wrong::document, kNoEngine,
       [](tir_object* h, tir_exception* e) {
         return tir_api_engine_info(h, &length, e) == nullptr;
       }},
      {"engine_languages", Wrong::document, kNoEngine,
       [](tir_object* h, tir_exception* e) {
         return tir_api_engine_languages(h, &length, e) == nullptr;
       }},
      {"engine_property", Wrong::document, kNoEngine,
       [](tir_object* h, tir_exception* e) {
         // The result is the length of the value, so 0 stands for failure. The 6 is the length of
         // the key, which is passed separately.
         return tir_api_engine_property(h, "trimel", 6, buffer, sizeof(buffer), e) == 0;
       }},
      {"engine_release_domain", Wrong::document, kNoEngine,
       [domain](tir_object* h, tir_exception* e) {
         return !tir_api_engine_release_domain(h, domain.data(), domain.size(), e);
       }},
      {"engine_purge_domains", Wrong::document, kNoEngine,
       [](tir_object* h, tir_exception* e) {
         return !tir_api_engine_purge_domains(h, "{}", 2, e);
       }},
      {"engine_init_plugins", Wrong::document, kNoEngine,
       [](tir_object* h, tir_exception* e) {
         // As with remove_pos, there is no return value to test, and the check rests on the
         // record.
         tir_api_engine_init_plugins(h, e);
         return true;
       }},
  };
}

TEST(HandleChecks, NullAndWrongKindHandlesFailWithARecord) {
  host::SampleHandles handles;
  Handle document = handles.analyze(host::kText);
  // `handles` and `document` are declared before the table and therefore outlive the raw pointers
  // it captured.
  const auto cases = single_handle_cases(handles, document.get());
  for (const HandleCase& c : cases) {
    // The handle is a live one of another kind, not a made-up address, so the export has to tell
    // kinds apart and not just test for null.
    tir_object* wrong = c.wrong == Wrong::engine     ? handles.engine.get()
                        : c.wrong == Wrong::analyzer ? handles.analyzer.get()
                                                     : document.get();
    for (tir_object* handle : {static_cast<tir_object*>(nullptr), wrong}) {
      SCOPED_TRACE(std::string(c.export_name) + (handle == nullptr ? " with null" : " wrong kind"));
      if (handle == nullptr && !c.null_fails) continue;
      // A fresh record for each round, so that the type and message left by one failure cannot
      // satisfy the checks of the next.
      Error error;
      EXPECT_TRUE(c.call(handle, &error));
      EXPECT_EQ(error.type, 1);
      EXPECT_EQ(error.text(), c.message);
    }
  }
  // The handles given in the wrong places are still whole.
  Error error;
  size_t length = 0;
  EXPECT_NE(tir_api_get_result_language_buffer(document.get(), &length, &error), nullptr);
  EXPECT_NE(tir_api_engine_info(handles.engine.get(), &length, &error), nullptr);
}

// Adds what the table above leaves out: domain and filter handles in foreign places, and the
// document argument of calls whose first handle is valid.
TEST(HandleChecks, HandlesOfDomainsAndFiltersInOtherPlaces) {
  host::SampleHandles handles;
  Handle document = handles.analyze(host::kText);
  Error error;
  Handle domain(tir_api_load_domain(handles.engine.get(), SampleData::get().domain_file.c_str(),
                                    nullptr, 0, &error));
  ASSERT_TRUE(domain) << error.text();
  // The length counts the characters of the name without its terminator, as for the other calls
  // that take a text and a length.
  Handle filter(tir_api_create_filter("Day", 3, &error));
  ASSERT_TRUE(filter) << error.text();

  struct Case {
    const char* what;
    const char* message;
    std::function<bool(tir_exception*)> call;
  };
  // The lambdas capture by reference, which works because they run inside this test while `domain`
  // and `filter` still exist. Some rows also pass null for the length pointer; the record must
  // name the bad handle all the same.
  const Case cases[] = {
      {"domain as engine", kNoEngine,
       [&](tir_exception* e) { return tir_api_engine_info(domain.get(), nullptr, e) == nullptr; }},
      {"filter as analyzer", kNoAnalyzer,
       [&](tir_exception* e) {
         return tir_api_analyze_document(filter.get(), "x", 1, nullptr, 0, e) == nullptr;
       }},
      {"filter as document", kNoResult,
       [&](tir_exception* e) {
         return tir_api_get_result_id_buffer(filter.get(), nullptr, e) == nullptr;
       }},
      {"null document of a run", kNoResult,
       [&](tir_exception* e) {
         // The domain is valid here, so the message has to name the document: a run must check its
         // second handle too. The filter rows further down do the same for filter_process.
         return tir_api_domain_process(domain.get(), nullptr, e) == nullptr;
       }},
      {"filter as document of a run", kNoResult,
       [&](tir_exception* e) {
         return tir_api_domain_process(domain.get(), filter.get(), e) == nullptr;
       }},
      {"null document of a filter", kNoResult,
       [&](tir_exception* e) {
         return tir_api_filter_process(filter.get(), nullptr, e) == nullptr;
       }},
      {"domain as document of a filter", kNoResult,
       [&](tir_exception* e) {
         return tir_api_filter_process(filter.get(), domain.get(), e) == nullptr;
       }},
      {"filter as domain", kNoDomain,
       [&](tir_exception* e) { return tir_api_domain_info(filter.get(), e) == nullptr; }},
      {"domain as filter", kNoFilter,
       [&](tir_exception* e) { return tir_api_filter_info(domain.get(), nullptr, e) == nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Error case_error;
    EXPECT_TRUE(c.call(&case_error));
    EXPECT_EQ(case_error.type, 1);
    EXPECT_EQ(case_error.text(), c.message);
  }
}

TEST(HandleChecks, CountCallsIgnoreNullHandles) {
  // Null is accepted in both places: the handle gives a count of 0, and without a record there is
  // nowhere to report anything.
  EXPECT_EQ(tir_api_dec_ref(nullptr, nullptr), 0);
  tir_api_add_ref(nullptr, nullptr);
  tir_api_construct(nullptr, nullptr);
}

// The accessors the object layer reaches the wrapped objects through: exported, and null for a
// null handle or one of another kind.
TEST(HandleChecks, AccessorsAnswerOnlyForTheirKind) {
  host::SampleHandles handles;
  Handle document = handles.analyze(host::kText);
  Error error;
  Handle domain(tir_api_load_domain(handles.engine.get(), SampleData::get().domain_file.c_str(),
                                    nullptr, 0, &error));
  ASSERT_TRUE(domain) << error.text();

  using Accessor = void* (*)(tir_object*);
  // `own` is the one handle the accessor must answer for; the inner loop tries the handles of the
  // other kinds against it.
  struct Case {
    const char* name;
    tir_object* own;
  };
  const Case cases[] = {{"get_engine", handles.engine.get()},
                        {"get_domain", domain.get()},
                        {"get_blackboard", document.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup goes by plain name through the symbols loaded in the process, so it also fails
    // when an accessor is not exported or its name is mangled as C++.
    const auto accessor = reinterpret_cast<Accessor>(dlsym(RTLD_DEFAULT, c.name));
    ASSERT_NE(accessor, nullptr);
    EXPECT_NE(accessor(c.own), nullptr);
    EXPECT_EQ(accessor(nullptr), nullptr);
    // The analyzer has no accessor in the table, yet it is in this list because all three
    // accessors must refuse it. The handle that belongs to the accessor is skipped.
    for (tir_object* other :
         {handles.engine.get(), handles.analyzer.get(), domain.get(), document.get()}) {
      if (other != c.own) {
        EXPECT_EQ(accessor(other), nullptr);
      }
    }
  }
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own `handles`.
// ReleaseAndPurgeOfDomains relies on this, since its first release expects that the domain has not
// been loaded yet.
class Queries : public ::testing::Test {
 protected:
  // Copies the text at once, by its reported length, so that results taken before and after a
  // change can be compared. On null it records a failure and returns an empty string, and the
  // calling test goes on.
  static std::string result_json(tir_object* document) {
    Error error;
    size_t length = 0;
    const char* json = tir_api_get_result_json_buffer(document, &length, &error);
    EXPECT_NE(json, nullptr) << error.text();
    return json != nullptr ? std::string(json, length) : std::string();
  }

  host::SampleHandles handles;
  TempDir dir;
};

TEST_F(Queries, FiltersTakeTheOutputMarkFromOtherConcepts) {
  const std::string text = host::kText;
  Handle document = handles.analyze(text);
  Error error;
  Handle domain(tir_api_load_domain(handles.engine.get(), SampleData::get().domain_file.c_str(),
                                    nullptr, 0, &error));
  ASSERT_TRUE(domain) << error.text();
  // The run returns the very handle it was given, so the concepts are added to this document and
  // later reads of it show them.
  ASSERT_EQ(tir_api_domain_process(domain.get(), document.get(), &error), document.get())
      << error.text();
  const std::string processed = result_json(document.get());
  // Purchase must be present before filtering, otherwise its absence at the end of the test would
  // prove nothing. The search includes the JSON quotes, so a longer name that merely contains the
  // word does not match.
  ASSERT_NE(processed.find("\"Purchase\""), std::string::npos);

  // No filter: the document stays as it is.
  EXPECT_EQ(tir_api_filter_process(nullptr, document.get(), &error), document.get());
  // Without a filter the second argument is handed straight back, even when it is null, and no
  // error is recorded.
  EXPECT_EQ(tir_api_filter_process(nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error.type, 0);
  EXPECT_EQ(result_json(document.get()), processed);

  const std::string spec = "Sentence|Day";
  Handle filter(tir_api_create_filter(spec.data(), spec.size(), &error));
  ASSERT_TRUE(filter) << error.text();
  size_t length = 0;
  const char* info = tir_api_filter_info(filter.get(), &length, &error);
  ASSERT_NE(info, nullptr) << error.text();
  // The names come back in sorted order, not as given: Sentence|Day reads back as Day|Sentence.
  EXPECT_EQ(std::string(info, length), "Day|Sentence");

  EXPECT_EQ(tir_api_filter_process(filter.get(), document.get(), &error), document.get());
  EXPECT_EQ(error.type, 0) << error.text();
  // The document is read again after filtering. Day is named in the filter and stays in the
  // output, while Purchase is not named and must be gone.
  const std::string filtered = result_json(document.get());
  EXPECT_NE(filtered.find("\"Day\""), std::string::npos) << filtered;
  EXPECT_EQ(filtered.find("\"Purchase\""), std::string::npos) << filtered;
}

TEST_F(Queries, FilterTexts) {
  struct Case {
    const char* text;
    size_t length;
    int type;  // 0: a filter comes
    const char* info;
  };
  // Commas separate names only when there is no bar: b,a becomes the two names a and b, while
  // a|b,c keeps b,c as one name. In the third row length 3 cuts the text to Day. Null with a
  // length above 0 is an error of type 4.
  const Case cases[] = {
      {"b,a", 3, 0, "a|b"},
      {"a|b,c", 5, 0, "a|b,c"},
      {"Day|ignored", 3, 0, "Day"},
      {nullptr, 3, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    Error error;
    Handle filter(tir_api_create_filter(c.text, c.length, &error));
    // Checked before the row may be skipped, so the null row is fully tested here; its empty
    // `info` is never compared.
    EXPECT_EQ(error.type, c.type) << error.text();
    if (!filter) continue;
    size_t length = 0;
    const char* info = tir_api_filter_info(filter.get(), &length, &error);
    ASSERT_NE(info, nullptr) << error.text();
    EXPECT_EQ(std::string(info, length), c.info);
  }
}

TEST_F(Queries, PipelineSearchPathsDropEmptyPieces) {
  // The two files lie in different folders, so the expansion can find both only if it searches
  // each path. They are empty, as only their names matter to this test.
  for (const char* file : {"A/entity.dom", "B/topic.dom"}) dir.write(file, "");
  const std::string a = (dir.path() / "A").string();
  const std::string b = (dir.path() / "B").string();
  // Returns a copy, so that the results of several calls can be compared. A null result becomes
  // the empty string, and the reason is left in the caller's record.
  const auto expand = [](const std::string& paths, Error& error) {
    const std::string description = "entity,topic";
    const char* json = tir_api_expand_pipeline(description.data(), description.size(), paths.data(),
                                               paths.size(), false, false, nullptr, 0, &error);
    return json != nullptr ? std::string(json) : std::string();
  };
  Error error;
  const std::string plain = expand(a + ":" + b, error);
  ASSERT_EQ(error.type, 0) << error.text();
  EXPECT_NE(plain.find("entity.dom"), std::string::npos) << plain;
  EXPECT_NE(plain.find("topic.dom"), std::string::npos) << plain;
  // A::B: splits into A, an empty piece, B and another empty piece. The result must equal that of
  // A:B exactly, so an empty piece must not act as a folder of its own.
  EXPECT_EQ(expand(a + "::" + b + ":", error), plain);
  EXPECT_EQ(error.type, 0) << error.text();

  // Only the first folder: the topic is reported missing inside the expansion.
  const std::string first_only = expand(a + ":", error);
  EXPECT_NE(first_only.find("entity.dom"), std::string::npos) << first_only;
  EXPECT_NE(first_only.find(R"("exception_type":"not_found","options":"{}","original":"topic")"),
            std::string::npos)
      << first_only;
  EXPECT_EQ(error.type, 0) << error.text();

  // A file path where none is allowed fails the whole expansion, reported as JSON.
  Error refused;
  const std::string file = (dir.path() / "A" / "entity.dom").string();
  EXPECT_EQ(tir_api_expand_pipeline(file.data(), file.size(), a.data(), a.size(), false, false,
                                    nullptr, 0, &refused),
            nullptr);
  // Unlike the missing topic above, which left the record at type 0 and still gave an expansion,
  // this returns null and puts the JSON text into the record.
  EXPECT_EQ(refused.type, 5);
  EXPECT_EQ(refused.text(), R"({"exception_msg":"Does not have permission for file access.",)"
                            R"("exception_type":"pipeline_error","name":")" +
                                file + R"("})");

  Error null_paths;
  // A null text with length 3 is refused as type 4, the same answer the filter, compile and
  // version calls give to null with a length above 0.
  EXPECT_EQ(tir_api_expand_pipeline("entity", 6, nullptr, 3, false, false, nullptr, 0, &null_paths),
            nullptr);
  EXPECT_EQ(null_paths.type, 4);
}

TEST_F(Queries, CompileDomainReadsOnlyTheGivenLength) {
  Error error;
  // Length 0: the empty options text, whatever the pointer shows.
  const std::string options = "{\"input_files\":\"" + (dir.path() / "x.vex").string() + "\"}";
  // The options name an input file, but length 0 hides it, so the compiler must complain that no
  // input was given. That complaint is a normal result text, not a null pointer.
  const char* result = tir_api_compile_domain(options.c_str(), 0, &error);
  ASSERT_NE(result, nullptr) << error.text();
  EXPECT_NE(std::string(result).find("\"return\":false"), std::string::npos) << result;
  EXPECT_NE(std::string(result).find("No domain/input directory or input-files given."),
            std::string::npos)
      << result;
  // The next call replaces the text `result` points at: keep a copy first.
  const std::string first(result);
  // Null with length 0 also counts as the empty text. One side is a std::string, so the contents
  // are compared and not the addresses.
  EXPECT_EQ(tir_api_compile_domain(nullptr, 0, &error), first);
  EXPECT_EQ(error.type, 0) << error.text();

  // Source errors arrive inside the result, not through the record.
  const std::string broken = SampleData::compile(dir.path(), "broken", "rule:{ <\"x\" }=X;\n");
  EXPECT_NE(broken.find("\"return\":false"), std::string::npos) << broken;
  // The result names the source file, so a host can tell from the text alone where the error lies.
  EXPECT_NE(broken.find("broken.vex"), std::string::npos) << broken;

  Error null_options;
  EXPECT_EQ(tir_api_compile_domain(nullptr, 5, &null_options), nullptr);
  EXPECT_EQ(null_options.type, 4);
}

TEST_F(Queries, TokenizerRulesAreCompiledIntoACache) {
  const fs::path rules = dir.path() / "english.rules";
  // The cache file is written beside the rules, so the test works on a copy and leaves the shared
  // sample data as it was.
  fs::copy_file(SampleData::get().trimel / "english.rules", rules);
  Error error;
  // The call returns nothing; its success shows only in the record and in the new file whose name
  // ends in _cache.
  tir_api_compile_tokenizer_file(rules.c_str(), &error);
  EXPECT_EQ(error.type, 0) << error.text();
  EXPECT_TRUE(fs::exists(rules.string() + "_cache"));

  Error null_name;
  tir_api_compile_tokenizer_file(nullptr, &null_name);
  EXPECT_EQ(null_name.type, 4);
  // This is the text libstdc++ gives when a std::string is built from null, so the expected
  // wording depends on that standard library.
  EXPECT_EQ(null_name.text(), "basic_string::_S_construct null not valid");
}

TEST_F(Queries, VersionTexts) {
  struct Case {
    const char* text;
    size_t length;
    bool valid;
    int type;
  };
  // Length 5 cuts 1.2.3-tail down to a valid 1.2.3. A malformed or empty text is simply not valid
  // and leaves type 0, and null with length 0 counts as empty. Only null with length 2 is an
  // error.
  const Case cases[] = {
      {"1.2.3", 5, true, 0}, {"1.2.3-tail", 5, true, 0}, {"x.y", 3, false, 0},
      {"", 0, false, 0},     {nullptr, 0, false, 0},     {nullptr, 2, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text != nullptr ? c.text : "(null)") + " / " +
                 std::to_string(c.length));
    Error error;
    EXPECT_EQ(tir_api_is_valid_version_format(c.text, c.length, &error), c.valid);
    EXPECT_EQ(error.type, c.type);
  }
}

TEST_F(Queries, EngineReports) {
  Error error;
  size_t length = 0;
  const char* info = tir_api_engine_info(handles.engine.get(), &length, &error);
  ASSERT_NE(info, nullptr) << error.text();
  // Equal lengths show that the text is terminated where the length says and holds no zero byte
  // before that.
  EXPECT_EQ(std::strlen(info), length);
  EXPECT_EQ(info[0], '{');

  const char* languages = tir_api_engine_languages(handles.engine.get(), &length, &error);
  ASSERT_NE(languages, nullptr) << error.text();
  EXPECT_EQ(std::strlen(languages), length);
  EXPECT_NE(std::string(languages).find("english"), std::string::npos) << languages;
  // Each report has its own thread buffer.
  EXPECT_NE(info, languages);
  // Read again after the second report was made, to show that the first one was not overwritten.
  EXPECT_EQ(info[0], '{');

  tir_api_engine_init_plugins(handles.engine.get(), &error);
  EXPECT_EQ(error.type, 0) << error.text();
}

TEST_F(Queries, EnginePropertyIsABoundedCopy) {
  const std::string root = SampleData::get().root.string();
  Error error;
  // Size 0: only the length.
  EXPECT_EQ(tir_api_engine_property(handles.engine.get(), "root_path", 9, nullptr, 0, &error),
            root.size());
  // A roomy buffer gets the value and zero bytes after it.
  std::vector<char> roomy(root.size() + 4, '#');
  EXPECT_EQ(tir_api_engine_property(handles.engine.get(), "root_path", 9, roomy.data(),
                                    roomy.size(), &error),
            root.size());
  EXPECT_EQ(std::string(roomy.data()), root);
  // The last byte lies beyond the first terminator, so a zero here shows that the whole rest of
  // the buffer was cleared.
  EXPECT_EQ(roomy.back(), '\0');
  // Exactly as long: no terminator. Shorter: cut, and the result tells.
  std::vector<char> exact(root.size(), '#');
  EXPECT_EQ(tir_api_engine_property(handles.engine.get(), "root_path", 9, exact.data(),
                                    exact.size(), &error),
            root.size());
  // Built from the buffer's bounds, because there is no terminator that a C string read could stop
  // at.
  EXPECT_EQ(std::string(exact.begin(), exact.end()), root);
  std::vector<char> small(5, '#');
  // The result is the full length and not the 5 bytes copied. A host compares it with its buffer
  // size: a result equal to or above the size means that no terminator was written.
  EXPECT_EQ(tir_api_engine_property(handles.engine.get(), "root_path", 9, small.data(),
                                    small.size(), &error),
            root.size());
  EXPECT_EQ(std::string(small.begin(), small.end()), root.substr(0, 5));
  // Only the key's length counts.
  EXPECT_EQ(tir_api_engine_property(handles.engine.get(), "root_pathXYZ", 9, nullptr, 0, &error),
            root.size());
  EXPECT_EQ(error.type, 0) << error.text();

  Error unknown;
  // Here 0 means failure, and the record tells it apart from a value that is merely empty.
  EXPECT_EQ(tir_api_engine_property(handles.engine.get(), "nope", 4, small.data(), small.size(),
                                    &unknown),
            0u);
  EXPECT_EQ(unknown.type, 1);
  EXPECT_EQ(unknown.text(), "Unkown attribute. [nope] ");
}

TEST_F(Queries, ReleaseAndPurgeOfDomains) {
  const std::string file = SampleData::get().domain_file.string();
  Error error;
  // Nothing has been loaded under this path yet. That gives false but no error, as the check of
  // the record at the end of the test confirms.
  EXPECT_FALSE(
      tir_api_engine_release_domain(handles.engine.get(), file.data(), file.size(), &error));
  Handle domain(tir_api_load_domain(handles.engine.get(), file.c_str(), nullptr, 0, &error));
  ASSERT_TRUE(domain) << error.text();
  // The release succeeds although the test still holds its own domain handle. The same call
  // straight after finds nothing under that path and returns false.
  EXPECT_TRUE(
      tir_api_engine_release_domain(handles.engine.get(), file.data(), file.size(), &error));
  EXPECT_FALSE(
      tir_api_engine_release_domain(handles.engine.get(), file.data(), file.size(), &error));
  EXPECT_TRUE(tir_api_engine_purge_domains(handles.engine.get(), "{}", 2, &error));
  EXPECT_EQ(error.type, 0) << error.text();

  // The configuration is JSON text; the empty text is not.
  for (const char* config : {"{", ""}) {
    // Both texts fail as JSON and give type 2, while the empty object {} was accepted above.
    Error bad;
    EXPECT_FALSE(
        tir_api_engine_purge_domains(handles.engine.get(), config, std::strlen(config), &bad));
    EXPECT_EQ(bad.type, 2);
  }
}

// Concept lists of domains named by path, with descriptions written beside compiled files.
class ConceptLists : public ::testing::Test {
 protected:
  // Copies one compiled domain under two names and puts a different description beside each, which
  // is what makes their concept lists differ. The names are written out of order, BB before A, so
  // that the tests can see the lists being sorted.
  ConceptLists() {
    fs::copy_file(SampleData::get().domain_file, dir.path() / "two.dom");
    dir.write("two.dom_info", R"({"concepts":["BB","A"]})");
    fs::copy_file(SampleData::get().domain_file, dir.path() / "quoted.dom");
    dir.write("quoted.dom_info", R"({"concepts":["say\"hi","back\\slash"]})");
    const std::string empty = SampleData::compile(dir.path(), "empty", "");
    // An expectation and not an assertion, because GoogleTest's fatal assertions return from the
    // function and cannot be used in a constructor.
    EXPECT_NE(empty.find("\"return\":true"), std::string::npos) << empty;
  }

  // Returns a temporary, so its c_str() is valid only within the call expression where it is used,
  // as the tests below do.
  std::string path(const char* name) const { return (dir.path() / name).string(); }

  TempDir dir;
  // The lists are resolved against the default data folders.
  ScopedEnv root{"VEXLAN_ROOT", SampleData::get().root.c_str()};
  ScopedEnv trimel{"VEXLAN_TRIMEL", SampleData::get().trimel.c_str()};
};

using ListCall = bool (*)(const char*, char*, int32_t*, tir_exception*);

// `size` is the capacity passed in and `length_after` is what the same variable holds afterwards:
// the length of the text when it fits, or the capacity needed when it does not.
struct SizeCase {
  const char* domain;
  ListCall call;
  int32_t size;
  bool fits;
  int32_t length_after;
  const char* text;  // the buffer's text when it fits
};

TEST_F(ConceptLists, SizeTests) {
  // Each text is tried at the smallest size that fits and at one below it. Size -1 must count as
  // too small and not turn into a huge unsigned number. The needed size is the length plus 2, but
  // only 1 for an empty text: 4 gives 6, 10 gives 12 and 0 gives 1.
  const SizeCase cases[] = {
      // "A,BB": L = 4, a list needs L + 2.
      {"two.dom", &tir_api_get_domain_concept_list, 6, true, 4, "A,BB"},
      {"two.dom", &tir_api_get_domain_concept_list, 5, false, 6, nullptr},
      {"two.dom", &tir_api_get_domain_concept_list, 0, false, 6, nullptr},
      {"two.dom", &tir_api_get_domain_concept_list, -1, false, 6, nullptr},
      // ["A","BB"]: L = 10.
      {"two.dom", &tir_api_get_domain_concepts, 12, true, 10, "[\"A\",\"BB\"]"},
      {"two.dom", &tir_api_get_domain_concepts, 11, false, 12, nullptr},
      // No concepts: the empty text needs 1, "[]" needs 3.
      {"empty.dom", &tir_api_get_domain_concept_list, 1, true, 0, ""},
      {"empty.dom", &tir_api_get_domain_concept_list, 0, false, 1, nullptr},
      {"empty.dom", &tir_api_get_domain_concepts, 3, true, 2, "[]"},
      {"empty.dom", &tir_api_get_domain_concepts, 2, false, 3, nullptr},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.domain) +
                 (c.call == &tir_api_get_domain_concepts ? " as JSON" : " as list") + " size " +
                 std::to_string(c.size));
    // Sixteen bytes hold the longest text here, which has 10 characters. The filler lets the
    // failing rows prove that nothing was written.
    std::vector<char> buffer(16, '#');
    int32_t size = c.size;
    Error error;
    EXPECT_EQ(c.call(path(c.domain).c_str(), buffer.data(), &size, &error), c.fits) << error.text();
    // A buffer that is too small is an ordinary answer: the call returns false and leaves the
    // record at type 0, so a host must look at the size and not at the record.
    EXPECT_EQ(error.type, 0) << error.text();
    EXPECT_EQ(size, c.length_after);
    if (c.fits) {
      // The read is bounded by the buffer, so a missing terminator shows up as a wrong text and
      // does not run past the end.
      EXPECT_EQ(std::string(buffer.data(), strnlen(buffer.data(), buffer.size())), c.text);
    } else {
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(16, '#'));
    }
  }
}

TEST_F(ConceptLists, NamesAreEscapedInTheJsonArray) {
  // The expected text has 25 characters with its escapes, so the first call must ask for 27. The
  // names are sorted here as well: the description lists them the other way round.
  const std::string expected = R"(["back\\slash","say\"hi"])";
  std::vector<char> buffer(64, '#');
  int32_t size = 0;
  Error error;
  // The two steps a host would take: ask with size 0, which fails and leaves the needed size in
  // `size`, then repeat the call with that very value as the capacity.
  EXPECT_FALSE(
      tir_api_get_domain_concepts(path("quoted.dom").c_str(), buffer.data(), &size, &error));
  EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 2));
  EXPECT_TRUE(tir_api_get_domain_concepts(path("quoted.dom").c_str(), buffer.data(), &size, &error))
      << error.text();
  // On success `size` drops from the 27 needed to the 25 characters of the text, without the
  // terminator.
  EXPECT_EQ(size, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::string(buffer.data()), expected);
  // The plain list stays as the names are.
  size = 64;
  // The capacity had to be set again first, because the successful call above replaced it with the
  // length of its text.
  EXPECT_TRUE(
      tir_api_get_domain_concept_list(path("quoted.dom").c_str(), buffer.data(), &size, &error));
  EXPECT_EQ(std::string(buffer.data()), "back\\slash,say\"hi");
}

TEST_F(ConceptLists, CompiledNamesWithoutDescription) {
  std::vector<char> buffer(256, '\0');
  int32_t size = static_cast<int32_t>(buffer.size());
  Error error;
  ASSERT_TRUE(tir_api_get_domain_concept_list(SampleData::get().domain_file.c_str(), buffer.data(),
                                              &size, &error))
      << error.text();
  const std::string list(buffer.data());
  // Only two names are looked for and not the whole list, so the sample domain may hold other
  // concepts without breaking the test.
  EXPECT_NE(list.find("Day"), std::string::npos) << list;
  EXPECT_NE(list.find("Purchase"), std::string::npos) << list;
}

TEST_F(ConceptLists, MissingArguments) {
  std::vector<char> buffer(16, '#');
  // Both list calls share one signature and must treat missing arguments alike, so each goes
  // through the same checks.
  for (ListCall call : {&tir_api_get_domain_concept_list, &tir_api_get_domain_concepts}) {
    Error untouched;
    // Without a size there is neither a capacity to read nor a place for the needed one; the call
    // returns false and leaves the record at type 0.
    EXPECT_FALSE(call(path("two.dom").c_str(), buffer.data(), nullptr, &untouched));
    EXPECT_EQ(untouched.type, 0);

    int32_t size = 16;
    Error null_name;
    EXPECT_FALSE(call(nullptr, buffer.data(), &size, &null_name));
    EXPECT_EQ(null_name.type, 4);
    // A real error leaves the size as it was. A host can thus tell it from a small buffer, where
    // the size changes and the record stays at type 0.
    EXPECT_EQ(size, 16);

    Error missing;
    EXPECT_FALSE(call(path("missing.dom").c_str(), buffer.data(), &size, &missing));
    // Only the presence of an error is required here, not a certain type.
    EXPECT_NE(missing.type, 0);
    EXPECT_EQ(size, 16);
  }
  // Checked once after the loop: none of the failed calls, for either function, may have written
  // to the shared buffer.
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(16, '#'));
}

}  // namespace

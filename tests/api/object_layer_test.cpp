// The object layer over the C interface: error records as exceptions, options as JSON text, and
// the reference counts its objects hold on engine, analyzer, document and domain handles.
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/vexlan.h"
#include "tests/api/object_layer_fixture.h"

namespace {

using vexlan::analyzer::Analyzer;
using vexlan::analyzer::Results;
using vexlan::common::Options;
using vexlan::domain::Domain;
using vexlan::engine::Engine;
using vexlan::testing::count_of;
using vexlan::testing::HostFixture;

tir_exception record_of(int type, const std::string& message) {
  // Zeroing the record gives any message shorter than the field its terminator. A message that
  // fills the field has none, because the copy is cut at the field's size.
  tir_exception record{};
  record.type = type;
  std::memcpy(record.message, message.data(), std::min(message.size(), sizeof(record.message)));
  return record;
}

enum class Thrown { nothing, library, json, runtime, logic };

// What handle_exception threw, told apart from the most derived class down.
Thrown thrown_by(const tir_exception& record, std::string& message) {
  try {
    // The order of the handlers matters: a JsonException is also an Exception, so catching the
    // broader class first would report type 5 as a library error.
    vexlan::common::handle_exception(record);
  } catch (const vexlan::common::JsonException& error) {
    message = error.what();
    return Thrown::json;
  } catch (const vexlan::common::Exception& error) {
    message = error.what();
    return Thrown::library;
  } catch (const std::runtime_error& error) {
    message = error.what();
    return Thrown::runtime;
  } catch (const std::logic_error& error) {
    message = error.what();
    return Thrown::logic;
  }
  // The message is left as the caller passed it when nothing is thrown.
  return Thrown::nothing;
}

TEST(ErrorRecords, BecomeTheExceptionsOfTheirType) {
  struct Case {
    int type;
    Thrown thrown;
  };
  // Types 1 to 5 throw, with 2 and 3 both arriving as std::runtime_error. Zero, a negative type
  // and numbers above 5 pass silently.
  const std::vector<Case> cases{
      {0, Thrown::nothing}, {1, Thrown::library},    {2, Thrown::runtime},
      {3, Thrown::runtime}, {4, Thrown::logic},      {5, Thrown::json},
      {6, Thrown::nothing}, {1000, Thrown::nothing}, {-1, Thrown::nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::string message;
    EXPECT_EQ(thrown_by(record_of(c.type, "it failed"), message), c.thrown);
    EXPECT_EQ(message, c.thrown == Thrown::nothing ? "" : "it failed");
  }
}

TEST(ErrorRecords, JsonErrorsAreLibraryErrors) {
  // EXPECT_THROW accepts a derived class, so this holds because the JSON exception inherits from
  // the library's own.
  EXPECT_THROW(vexlan::common::handle_exception(record_of(5, "bad")), vexlan::common::Exception);
  // A standard runtime error is not one of the library's own.
  try {
    vexlan::common::handle_exception(record_of(3, "plain"));
  } catch (const vexlan::common::Exception&) {
    FAIL() << "type 3 came back as a library error";
  } catch (const std::runtime_error&) {
  }
}

TEST(ErrorRecords, MessagesAreReadWithinTheRecord) {
  std::string message;
  // No terminator anywhere: the whole field and not a byte more.
  tir_exception full;
  // This record is not zeroed, so its type has to be set by hand, and the fill below leaves no
  // zero byte in the message.
  full.type = 1;
  std::memset(full.message, 'x', sizeof(full.message));
  EXPECT_EQ(thrown_by(full, message), Thrown::library);
  EXPECT_EQ(message, std::string(sizeof(full.message), 'x'));
  // Up to the first zero byte, whatever follows it.
  tir_exception cut = record_of(4, std::string("first\0second", 12));
  // The explicit length of 12 carries the embedded zero and the six bytes of "second" into the
  // record. Without it the string would end at "first" and the test would prove nothing about
  // later bytes.
  EXPECT_EQ(thrown_by(cut, message), Thrown::logic);
  EXPECT_EQ(message, "first");
}

TEST(OptionsText, IsACompactObjectInKeyOrder) {
  struct Case {
    Options options;
    std::string text;
  };
  const std::vector<Case> cases{
      {{}, "{}"},
      {{{"b", "2"}, {"a", "1"}}, R"({"a":"1","b":"2"})"},
      {{{"q", "say \"hi\"\\"}}, R"({"q":"say \"hi\"\\"})"},
      {{{"line", "a\nb\x01"}}, R"({"line":"a\nb\u0001"})"},
      {{{"word", "caf\xc3\xa9"}}, "{\"word\":\"caf\xc3\xa9\"}"},
      {{{"", ""}}, R"({"":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vexlan::common::options_to_string(c.options), c.text);
  }
  // The byte 0xFF cannot occur in UTF-8, so the JSON library refuses to write the string.
  EXPECT_THROW(vexlan::common::options_to_string({{"bad", "\xff"}}), nlohmann::json::type_error);
}

class EngineObject : public HostFixture {};

TEST_F(EngineObject, CopiesHoldOneReferenceEach) {
  Engine engine(engine_options());
  EXPECT_EQ(count_of(engine), 1);
  EXPECT_EQ(engine.options(), engine_options());
  {
    Engine copy(engine);
    EXPECT_EQ(copy.handle(), engine.handle());
    EXPECT_EQ(count_of(engine), 2);
    std::vector<Engine> copies(3, copy);
    // The five owners are the engine, the copy and the three elements of the vector.
    EXPECT_EQ(count_of(engine), 5);
  }
  EXPECT_EQ(count_of(engine), 1);

  Engine other(engine_options());
  {
    Engine assigned(engine);
    // Assignment must give back the reference to the first engine, taking it from 2 to 1, and add
    // one on the other engine, taking it from 1 to 2.
    assigned = other;
    EXPECT_EQ(count_of(engine), 1);
    EXPECT_EQ(count_of(other), 2);
    const Engine& same = assigned;
    // Assigning an object to itself must leave the count at 2; a release without a matching add
    // would drop it to 1.
    assigned = same;
    EXPECT_EQ(count_of(other), 2);
  }
  EXPECT_EQ(count_of(other), 1);
}

TEST_F(EngineObject, FailuresThrowBeforeAnyHandleExists) {
  const std::string missing = (dir.path() / "missing").string();
  try {
    // The fixture creates just its own root folder, so this sibling path does not exist.
    Engine engine(Options{{"root_path", missing}});
    FAIL() << "an engine over a missing root";
  } catch (const vexlan::common::Exception& error) {
    EXPECT_EQ(std::string(error.what()),
              "qel root path option is not valid path [" + missing + "]");
  }
  // The byte 0xFE is not valid UTF-8, so the failure comes from writing the options as JSON and
  // has the JSON library's type, not the interface's.
  EXPECT_THROW(Engine(Options{{"root_path", "\xfe"}}), nlohmann::json::type_error);
}

TEST(EmptyObjects, OwnNothingAndDoNothing) {
  vexlan::common::Object empty;
  vexlan::common::Object copy(empty);
  EXPECT_EQ(copy.handle(), nullptr);

  // The base class can be called directly, and both of its call forms return a Results with no
  // document, analyzer or engine. The getters must cope with that state.
  const vexlan::common::CallableInterface callable;
  const Results from_text = callable("text", {});
  const Results from_results = callable(Results());
  for (const Results* results : {&from_text, &from_results}) {
    EXPECT_EQ(results->document(), nullptr);
    EXPECT_EQ(results->analyzer_handle(), nullptr);
    EXPECT_EQ(results->engine_handle(), nullptr);
    EXPECT_FALSE(results->has_parsed_results());
    EXPECT_EQ(results->language(), "");
  }
}

// The cases below call the library through its main-road exports (analysis, domains, result
// JSON); the build enables them where the library defines those exports.
#ifdef VEXLAN_OBJECT_LAYER_HOST_TESTS

// ---- Through the whole C interface: analysis, domains, result JSON ----

class HostObjects : public HostFixture {
 protected:
  // The analyzer is built from the engine, so the engine has to be declared first; it is then also
  // destroyed last.
  HostObjects()
      : engine(engine_options()),
        analyzer(engine, {{"language", "english"}}),
        text(vexlan::testing::read_file(VEXLAN_SAMPLE_TEXT)) {}

  // Every concept of the parsed result as "uri[begin,end]".
  static std::vector<std::string> concepts_of(const Results& results, bool reuse = true) {
    // With reuse false the list is fetched from the document again, which is how a caller sees
    // concepts added since its last parse.
    std::vector<std::string> found;
    for (const auto& sentence : *results.parse_results(reuse)) {
      for (const auto& member : static_cast<const vexlan::common::Sentence&>(sentence).members) {
        // The type tag is what makes the cast below valid, as the members of a sentence are a mix
        // of kinds.
        if (member.type != vexlan::common::kConceptType) continue;
        const auto& concept_ = static_cast<const vexlan::common::Concept&>(member);
        found.push_back(concept_.uri + "[" + std::to_string(concept_.begin) + "," +
                        std::to_string(concept_.end) + "]");
      }
    }
    return found;
  }

  Engine engine;
  Analyzer analyzer;
  std::string text;
};

TEST_F(HostObjects, AnalyzersAndResultsHoldTheirHandles) {
  EXPECT_EQ(count_of(engine), 2);  // the analyzer's copy
  EXPECT_EQ(count_of(analyzer), 1);
  {
    const Analyzer copy(analyzer);
    EXPECT_EQ(count_of(analyzer), 2);
    // An analyzer holds a reference to its engine besides its own handle, so copying one raises
    // both counts: the fixture's engine, the analyzer and the copy make three.
    EXPECT_EQ(count_of(engine), 3);
  }
  EXPECT_EQ(count_of(analyzer), 1);
  EXPECT_EQ(count_of(engine), 2);

  const Results results = analyzer(text, {});
  EXPECT_EQ(count_of(results), 1);
  EXPECT_EQ(results.analyzer_handle(), analyzer.handle());
  EXPECT_EQ(results.engine_handle(), engine.handle());
  // A result holds the analyzer and the engine as well as the document, so each of their counts
  // rises by one over the values before the analysis.
  EXPECT_EQ(count_of(analyzer), 2);
  EXPECT_EQ(count_of(engine), 3);
  {
    const Results copy(results);
    EXPECT_EQ(copy.document(), results.document());
    // Copying the result shares the document and adds one owner to all three handles; the end of
    // the block must take all three back.
    EXPECT_EQ(count_of(results), 2);
    EXPECT_EQ(count_of(analyzer), 3);
    EXPECT_EQ(count_of(engine), 4);
  }
  EXPECT_EQ(count_of(results), 1);
  EXPECT_EQ(count_of(analyzer), 2);
  EXPECT_EQ(count_of(engine), 3);
}

TEST_F(HostObjects, AFailedAnalysisThrowsAndGivesItsReferencesBack) {
  try {
    analyzer(text, {{"input_type", "bogus"}});
    FAIL() << "an unknown input type was analysed";
  } catch (const vexlan::common::Exception& error) {
    EXPECT_EQ(std::string(error.what()), "Input type not supported: [text,json]");
  }
  // These are the counts from before the call: one owner for the analyzer, and the fixture plus
  // the analyzer for the engine.
  EXPECT_EQ(count_of(analyzer), 1);
  EXPECT_EQ(count_of(engine), 2);
}

TEST_F(HostObjects, AnalyzerForAnUnknownLanguageThrows) {
  EXPECT_THROW(Analyzer(engine, {{"language", "klingon"}}), std::exception);
  // The constructor that threw must not leave its engine reference behind, so the fixture and its
  // own analyzer remain the two owners.
  EXPECT_EQ(count_of(engine), 2);
}

TEST_F(HostObjects, ParsingReusesOrRefetchesTheResult) {
  const Results results = analyzer(text, {});
  auto* first = results.parse_results(true);
  EXPECT_EQ(results.language(), "english");
  ASSERT_FALSE(first->empty());
  // The same pointer shows that the list was reused and not parsed a second time.
  EXPECT_EQ(results.parse_results(true), first);
  std::ostringstream before;
  {
    vexlan::common::AnnotationPrinter printer(before, true);
    // The first list is printed before the refetch, so the comparison does not depend on what
    // happens to it afterwards.
    for (const auto& sentence : *first) printer.visit(&sentence);
  }
  auto* again = results.parse_results(false);
  std::ostringstream after;
  {
    vexlan::common::AnnotationPrinter printer(after, true);
    for (const auto& sentence : *again) printer.visit(&sentence);
  }
  EXPECT_EQ(after.str(), before.str());
  // Two empty outputs would also be equal, so this checks that something real was printed.
  EXPECT_NE(before.str().find("\"Monday\""), std::string::npos) << before.str();
}

TEST_F(HostObjects, TokensReadBackCoverTheirLiterals) {
  const std::string sentence = "Dr. Smith visited the caf\xc3\xa9 on Monday.";
  struct Case {
    Options options;
    int shift;  // how much earlier than its byte offset the last token begins
  };
  // The é takes two bytes but is one character, so offsets after it are one smaller when counted
  // in characters.
  const std::vector<Case> cases{{{}, 0}, {{{"unicode_offset", "true"}}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    const Results results = analyzer(sentence, c.options);
    std::vector<const vexlan::common::Token*> tokens;
    for (const auto& read : *results.parse_results()) {
      for (const auto& member : static_cast<const vexlan::common::Sentence&>(read).members) {
        if (member.type == vexlan::common::kTokenType) {
          // These pointers lead into the list owned by the result, which must stay alive while
          // they are used.
          tokens.push_back(static_cast<const vexlan::common::Token*>(&member));
        }
      }
    }
    // This has to stop the test on failure, because the checks below call back() on the vector.
    ASSERT_GE(tokens.size(), 3u);
    for (const auto* token : tokens) {
      EXPECT_FALSE(token->readings.empty()) << token->literal;
      // substr counts bytes, so the literal can be compared this way just for the byte offsets.
      if (c.shift == 0) {
        EXPECT_EQ(sentence.substr(static_cast<std::size_t>(token->begin),
                                  static_cast<std::size_t>(token->end - token->begin)),
                  token->literal);
      }
    }
    EXPECT_EQ(tokens.back()->literal, ".");
    // The sentence is 38 bytes long, so the final period begins at 37 in bytes and at 36 in
    // characters.
    EXPECT_EQ(tokens.back()->begin, static_cast<int>(sentence.size()) - 1 - c.shift);
  }
}

TEST_F(HostObjects, DomainsRunInPlaceOverTheDocument) {
  const std::string file = sample_domain();
  const Domain domain(engine, file, {{"annotation_filter", ".*"}, {"name", "x"}});
  // The file path replaces the "name" the caller passed, while the other option is kept as given.
  EXPECT_EQ(domain.options().at("name"), file);
  EXPECT_EQ(domain.options().at("annotation_filter"), ".*");
  EXPECT_EQ(count_of(engine), 3);  // the analyzer's copy and the domain's

  Results analysed = analyzer(text, {});
  EXPECT_EQ(concepts_of(analysed), std::vector<std::string>{});
  // Parsing before the domain runs gives the object a list, whose pointer is compared afterwards
  // to show that the run left it alone.
  auto* parsed_before = analysed.parse_results(true);

  const Results processed = domain(analysed);
  // The caller's object keeps the list it had; the returned one has none yet.
  EXPECT_EQ(analysed.parse_results(true), parsed_before);
  EXPECT_FALSE(processed.has_parsed_results());
  EXPECT_EQ(processed.document(), analysed.document());

  const std::vector<std::string> found = concepts_of(processed);
  // The prefixes include the opening bracket, so "Time[" does not match a longer uri that merely
  // starts with "Time".
  auto has = [&](const std::string& prefix) {
    for (const std::string& concept_ : found) {
      if (concept_.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Doctor[")) << ::testing::PrintToString(found);
  EXPECT_TRUE(has("Time[")) << ::testing::PrintToString(found);
  // The document is shared: the first object sees the concepts once it parses again.
  EXPECT_EQ(concepts_of(analysed, false), found);

  // Running through the wrapper drops what the object had parsed.
  Results again(processed);
  // The object must hold a parsed list first, or the check after the call would pass without
  // anything having been dropped.
  again.parse_results();
  vexlan::domain::wrapper_tir_api_domain_process(&domain, &again);
  EXPECT_FALSE(again.has_parsed_results());
}

TEST_F(HostObjects, ADomainCalledWithTextDoesNothing) {
  const Domain domain(engine, sample_domain(), {});
  // Both counts are taken after the domain is built, so any change can come only from the call.
  const int domain_count = count_of(domain);
  const int engine_count = count_of(engine);
  // The call goes through the base interface, which declares the form that takes a text.
  const vexlan::common::CallableInterface& callable = domain;
  const Results results = callable(text, {});
  EXPECT_EQ(results.document(), nullptr);
  EXPECT_EQ(count_of(domain), domain_count);
  EXPECT_EQ(count_of(engine), engine_count);
}

TEST_F(HostObjects, CopiesOfDomainsBalanceTheirCounts) {
  const Domain domain(engine, sample_domain(), {});
  EXPECT_EQ(count_of(domain), 1);
  const int engine_count = count_of(engine);
  {
    const Domain copy(domain);
    EXPECT_EQ(count_of(domain), 2);
    // A copy of a domain holds its own engine reference besides the one on the domain handle, and
    // both must be gone after the block.
    EXPECT_EQ(count_of(engine), engine_count + 1);
  }
  EXPECT_EQ(count_of(domain), 1);
  EXPECT_EQ(count_of(engine), engine_count);
}

TEST_F(HostObjects, AMissingDomainThrowsAndHoldsNothing) {
  const int engine_count = count_of(engine);
  EXPECT_THROW(Domain(engine, (dir.path() / "missing.dom").string(), {}), std::exception);
  // The failed constructor must return whatever engine reference it took before it threw.
  EXPECT_EQ(count_of(engine), engine_count);
}

TEST_F(HostObjects, TheAnalyserRunsAgainOverADocument) {
  const Results first = analyzer(text, {});
  const Results second = analyzer(first);
  EXPECT_EQ(second.document(), first.document());
  // Both results own the one document, since the second run works on it in place and creates no
  // other.
  EXPECT_EQ(count_of(first), 2);
  EXPECT_TRUE(concepts_of(second).empty());
}

// The document's identifier, which the library computes from the analysed text when no "id"
// option names it.
std::string document_id(const Results& results) {
  std::size_t length = 0;
  tir_exception record = vexlan::common::fresh_record();
  const char* id = tir_api_get_result_id_buffer(results.document(), &length, &record);
  // Errors are raised before the pointer is used, as a failed call need not have set the
  // identifier or its length. The string is then built from the length, not from a terminator.
  vexlan::common::handle_exception(record);
  return std::string(id, length);
}

// Large blocks come straight from the system and go back to it when freed, so reading a freed
// text faults instead of finding its old bytes.
class FreedBlocksUnmapped {
 public:
  // Setting the threshold by hand also stops glibc from adjusting it while the program runs. The
  // destructor puts back the usual starting value of 128 KiB but not that adjustment.
  FreedBlocksUnmapped() { mallopt(M_MMAP_THRESHOLD, 4096); }
  ~FreedBlocksUnmapped() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }
};

TEST_F(HostObjects, TheAnalysedTextOutlivesTheCallersString) {
  // The library reads the analysed text again after the analysis (for the identifier, and when
  // a domain runs); the caller's string is gone by then, so the layer keeps a copy for as long
  // as the document lives.
  std::string sentences;
  while (sentences.size() < 3 * 4096) sentences += "Dr. Smith bought apples on Monday. ";
  // The loop stops at 352 copies of 35 bytes, or 12320 bytes, well above the 4096-byte threshold.
  // This result comes from a string that lives to the end of the test, so it serves as the
  // reference.
  const Results kept = analyzer(sentences, {});
  const Domain domain(engine, sample_domain(), {{"annotation_filter", ".*"}});
  Results from_temporary;
  {
    const FreedBlocksUnmapped unmapped;
    // The temporary string dies at the end of this statement, so the identifier and the domain run
    // below must read the layer's own copy.
    from_temporary = analyzer(std::string(sentences), {});
    EXPECT_EQ(document_id(from_temporary), document_id(kept));
    from_temporary = domain(from_temporary);
  }
  // Equal concepts on both sides show that the domain read the same text in each case, whatever
  // became of the caller's string.
  EXPECT_EQ(concepts_of(from_temporary), concepts_of(domain(kept)));
}

#endif  // VEXLAN_OBJECT_LAYER_HOST_TESTS

}  // namespace

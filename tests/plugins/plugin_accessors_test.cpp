// The document accessors that plug-ins call, over small hand-built documents. They are C
// functions called from foreign code: besides what they read and change, every one of them
// must answer a null or unfitting handle or text with its absent value instead of failing.
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analyzer/analyzer.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "foundation/json_escape.h"
#include "foundation/logging.h"
#include "plugins/vexlan_plugin.h"
#include "rules/add_concept.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Annotation;
using tir::Concept;
using tir::Token;
using tir::testing::CapturedLog;
using tir::testing::DocumentBuilder;

// One bound document with one sentence of five tokens: "the" 0-3, "old" 4-7, "man" 8-11, "walked"
// 12-18 and "home" 19-23. The expected offsets and ranges in the tests come from these. The record
// stands for what a plug-in is handed: the document and its sentence, with the other two fields
// null.
class PluginAccessors : public ::testing::Test {
 protected:
  PluginAccessors() : builder(*document->annotations) {
    sentence = builder.add_sentence("the old man walked home", true);
    // The sentence is stored under its begin offset. The record then takes the address of this
    // stored entry, so the entry must exist first.
    document->sentences.emplace_back(static_cast<unsigned>(sentence->begin),
                                     tir::SentenceInfo(sentence));
    record = {document.get(), &document->sentences.front().second, nullptr, nullptr};
  }

  // Counts from 0 within the one sentence, so token(1) is "old" and token(3) is "walked".
  Token* token(std::size_t index) const { return builder.token(0, index); }

  tir::testing::BlackboardFactory factory;
  // Members are built in the order of declaration. The document needs the factory, and the builder
  // holds the document's annotations, so these three must keep their order.
  std::shared_ptr<tir::Blackboard> document = factory.make_bound();
  DocumentBuilder builder;
  tir::Sentence* sentence = nullptr;
  vexlan::plugins::PluginContext record{};
};

// Follows the list from its first annotation to the null after the last and writes each one as
// type, span and text. Concepts, their ends and the tokens share this one list, so a plug-in has
// to ask the type before it uses an annotation.
TEST_F(PluginAccessors, WalkTheSentenceList) {
  Concept* elder = builder.add_concept("Elder", token(1), token(2));
  const void* first = vexlan_plugin_sentence_begin(record.sentence);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(vexlan_plugin_get_prev(first), nullptr);
  EXPECT_EQ(vexlan_plugin_get_next(vexlan_plugin_sentence_end(record.sentence)), nullptr);

  std::vector<std::string> walk;
  for (const void* at = first; at != nullptr; at = vexlan_plugin_get_next(at)) {
    std::string entry = std::to_string(vexlan_plugin_get_type(at)) + ":" +
                        std::to_string(vexlan_plugin_get_begin_offset(at)) + "-" +
                        std::to_string(vexlan_plugin_get_end_offset(at));
    if (vexlan_plugin_get_type(at) == 2) entry += std::string(" ") + vexlan_plugin_concept_uri(at);
    if (vexlan_plugin_get_type(at) == 3)
      entry += std::string(" ") + vexlan_plugin_token_literal(at);
    walk.push_back(entry);
  }
  // Type 2 is a concept, 3 a token, 4 the end of a concept and 5 the end of the sentence. An end
  // is an annotation of its own with an empty span: "Elder" covers 4-11, so its end is 4:11-11 and
  // stands after "man". A concept stands before the first token it covers.
  const std::vector<std::string> expected{
      "2:0-23 Sentence", "3:0-3 the",      "2:4-11 Elder", "3:4-7 old", "3:8-11 man",
      "4:11-11",         "3:12-18 walked", "3:19-23 home", "4:23-23",   "5:23-23"};
  EXPECT_EQ(walk, expected);
  EXPECT_EQ(vexlan_plugin_concept_get_end(elder), elder->end_annotation);
  // The sentence's end is the last annotation in the list, the one without a successor.
  EXPECT_EQ(vexlan_plugin_sentence_end(record.sentence), sentence->annotations.back());
}

// Both range functions walk from first up to but not including last and join what the tokens give,
// the literals in one and the stems in the other. Concepts and ends on the way add neither text
// nor separator.
TEST_F(PluginAccessors, RangeTexts) {
  Concept* elder = builder.add_concept("Elder", token(1), token(2));
  builder.add_reading(token(0), "Det", "the");
  builder.add_reading(token(1), "Adj", "old");
  builder.add_reading(token(2), "Noun", "man");
  // A second reading for "man". The stems expected below use "man" and not "man-verb", so the
  // range takes the first reading of a token.
  builder.add_reading(token(2), "Verb", "man-verb");
  builder.add_reading(token(4), "Noun", "home");
  // token(3), "walked", has no reading.
  const void* end = vexlan_plugin_concept_get_end(elder);
  struct Case {
    const char* name;
    const void* first;
    const void* last;
    const char* separator;
    std::string literal;
    std::string stem;
  };
  // From token(2) to the end, "walked" has no reading and adds an empty stem, yet it keeps its
  // separators: "man" + "+" + "" + "+" + "home" gives "man++home". The range from the end of
  // "Elder" to token(3) holds just that end, so it is empty. With equal first and last, nothing is
  // walked.
  const std::vector<Case> cases{
      {"a concept's range starts at its first token", elder, end, " ", "old man", "old man"},
      {"first equal to last", token(1), token(1), " ", "", ""},
      {"a null last runs to the end of the list", token(2), nullptr, "+", "man+walked+home",
       "man++home"},
      {"a token without reading still gets its separator", token(2), nullptr, " | ",
       "man | walked | home", "man |  | home"},
      {"a null first", nullptr, token(2), " ", "", ""},
      {"a range without tokens", end, token(3), " ", "", ""},
      {"a null separator joins with nothing", token(0), token(3), nullptr, "theoldman",
       "theoldman"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vexlan_plugin_range_literal(c.first, c.last, c.separator), c.literal);
    EXPECT_EQ(vexlan_plugin_range_stem(c.first, c.last, c.separator), c.stem);
  }
}

// The returned pointer refers to a buffer that the thread's next range call writes over, so a
// caller must copy the text to keep it. The last check passes that very text as the separator:
// "the" + "the old" + "old" + "the old" + "man" comes out whole, which needs the separator to be
// read before the buffer is overwritten.
TEST_F(PluginAccessors, RangeTextsLiveInOneBufferPerThread) {
  const char* mine = vexlan_plugin_range_literal(token(0), token(2), " ");
  std::string other;
  // The text is copied into a std::string inside the thread, because the thread's buffer does not
  // outlive it.
  std::thread([&] { other = vexlan_plugin_range_literal(token(3), nullptr, " "); }).join();
  EXPECT_EQ(other, "walked home");
  EXPECT_STREQ(mine, "the old") << "another thread's range call leaves this thread's text";
  // The previous result may serve as the next call's separator.
  EXPECT_STREQ(vexlan_plugin_range_literal(token(0), token(3), mine), "thethe oldoldthe oldman");
}

TEST_F(PluginAccessors, Readings) {
  Token* old = token(1);
  builder.add_reading(old, "Adj", "old");
  builder.add_reading(old, "Noun", "oldman");
  // Components go to the reading added last, here "oldman" with the parts "old" and "man". The
  // order of these builder calls matters.
  builder.add_component(old, tir::MorphData("Adj", "old", 1.0));
  builder.add_component(old, tir::MorphData("Noun", "man", 1.0));
  struct Case {
    int index;
    const char* pos;
    const char* stem;
  };
  // The token has two readings, so index 2 is the first one past the end. A negative index must be
  // caught as well, not just a large one.
  const std::vector<Case> cases{
      {0, "Adj", "old"}, {1, "Noun", "oldman"}, {2, "", ""}, {-1, "", ""}, {1000, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const void* reading = find_morph_data(old, c.index);
    // An empty expected part of speech marks the rows where no reading exists and the handle must
    // be null.
    EXPECT_EQ(reading != nullptr, *c.pos != '\0');
    EXPECT_STREQ(vexlan_plugin_token_pos(old, c.index), c.pos);
    EXPECT_STREQ(vexlan_plugin_token_stem(old, c.index), c.stem);
  }
  // The handle is the address of the stored reading itself, not of a copy.
  EXPECT_EQ(find_morph_data(old, 1), &old->readings[1]);
  // The head is the last part of the last reading; a reading without parts has none.
  EXPECT_STREQ(vexlan_plugin_token_head(old), "man");
  // The new last reading has no parts, so the head becomes empty although the reading before it
  // still has some.
  builder.add_reading(old, "Adj", "elder");
  EXPECT_STREQ(vexlan_plugin_token_head(old), "");
  EXPECT_STREQ(vexlan_plugin_token_head(token(0)), "") << "no reading at all";
}

// A property must match as a whole and in case: "wor" is a prefix and "Word" differs in its first
// letter, so neither is found.
TEST_F(PluginAccessors, TokenProperties) {
  token(1)->properties = {"init-cap", "word"};
  EXPECT_TRUE(vexlan_plugin_token_has_attribute(token(1), "word"));
  EXPECT_FALSE(vexlan_plugin_token_has_attribute(token(1), "Word"));
  EXPECT_FALSE(vexlan_plugin_token_has_attribute(token(1), "wor"));
  EXPECT_FALSE(vexlan_plugin_token_has_attribute(token(1), nullptr));
  EXPECT_FALSE(vexlan_plugin_token_has_attribute(nullptr, "word"));
}

TEST_F(PluginAccessors, AttributesAreNumberedOwnFirstThenShared) {
  // The attributes are given as b, a but numbered a, b, so the own store is ordered by key and not
  // by insertion.
  Concept* elder = builder.add_concept("Elder", token(1), token(2), {{"b", "two"}, {"a", "one"}});
  elder->edit_attributes().shared = std::make_shared<tir::Attributes>();
  // The shared store is numbered on from the own one: with two own attributes, index 2 is the
  // first shared one, "c". Adding an own attribute therefore shifts the shared indexes.
  elder->edit_attributes().shared->add("c", "three");
  struct Case {
    int index;
    const char* key;  // null: no attribute
    const char* value;
  };
  const std::vector<Case> cases{{0, "a", "one"},
                                {1, "b", "two"},
                                {2, "c", "three"},
                                {3, nullptr, nullptr},
                                {-1, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Key and value come back as handles, not texts. The key goes through string_to_string and the
    // value through any_to_string. An index outside both stores gives null for each.
    const void* key = vexlan_plugin_concept_attribute_key(elder, c.index);
    const void* value = vexlan_plugin_concept_attribute_value(elder, c.index);
    if (c.key == nullptr) {
      EXPECT_EQ(key, nullptr);
      EXPECT_EQ(value, nullptr);
    } else {
      EXPECT_STREQ(vexlan_plugin_string_to_string(key), c.key);
      EXPECT_STREQ(vexlan_plugin_any_to_string(value), c.value);
    }
  }
  EXPECT_TRUE(vexlan_plugin_concept_has_attribute(elder, "a"));
  // Lookup by key searches both stores, so the shared "c" is found like the own "a".
  EXPECT_TRUE(vexlan_plugin_concept_has_attribute(elder, "c"));
  EXPECT_FALSE(vexlan_plugin_concept_has_attribute(elder, "d"));
  EXPECT_STREQ(vexlan_plugin_concept_get_attribute(elder, "c"), "three");
  // A missing key reads as empty text here, where the numbered accessors answer null.
  EXPECT_STREQ(vexlan_plugin_concept_get_attribute(elder, "d"), "");

  // Added once; the same pair again is refused.
  EXPECT_TRUE(vexlan_plugin_concept_add_attribute(elder, "d", "four"));
  // The refusal shows in the return value alone, and the stored value stays "four".
  EXPECT_FALSE(vexlan_plugin_concept_add_attribute(elder, "d", "four"));
  EXPECT_STREQ(vexlan_plugin_concept_get_attribute(elder, "d"), "four");

  // A concept without a shared store counts own attributes only.
  Concept* plain = builder.add_concept("Plain", token(4), token(4), {{"k", "v"}});
  EXPECT_NE(vexlan_plugin_concept_attribute_key(plain, 0), nullptr);
  EXPECT_EQ(vexlan_plugin_concept_attribute_key(plain, 1), nullptr);
}

// Removal sets a flag and leaves the concept linked, so a plug-in that is standing on it can go on
// walking. In turn a walk still meets removed concepts and has to ask is_deleted.
TEST_F(PluginAccessors, RemovingOnlyFlagsTheConcept) {
  Concept* elder = builder.add_concept("Elder", token(1), token(2));
  EXPECT_EQ(vexlan_plugin_concept_is_deleted(elder), 0);
  vexlan_plugin_concept_remove(elder);
  EXPECT_EQ(vexlan_plugin_concept_is_deleted(elder), 1);
  // The flags equal the deleted bit exactly, so nothing else was set along with it.
  EXPECT_EQ(elder->flags, Concept::deleted);
  EXPECT_EQ(vexlan_plugin_get_next(token(0)), elder) << "still in its list";
}

TEST_F(PluginAccessors, PropertyNamesOnlyTheLanguage) {
  document->language = "english";
  struct Case {
    const char* key;
    const char* expected;
  };
  // "languages" is longer than the known key, "langua" a prefix of it and "Language" differs in
  // case. An inexact comparison would let one of them through.
  const std::vector<Case> cases{{"language", "english"}, {"languages", ""}, {"Language", ""},
                                {"langua", ""},          {"", ""},          {nullptr, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key == nullptr ? "null" : c.key);
    EXPECT_STREQ(vexlan_plugin_property(&record, c.key), c.expected);
  }
  EXPECT_STREQ(vexlan_plugin_property(nullptr, "language"), "");
  const vexlan::plugins::PluginContext empty{};
  // This record exists but names no document, a different case from a null record, and both must
  // be caught.
  EXPECT_STREQ(vexlan_plugin_property(&empty, "language"), "");
}

TEST_F(PluginAccessors, DocumentTextIsTheAnalysedBytes) {
  static const char text[] = "the old man walked home";
  document->text = text;
  // sizeof counts the terminating zero, so 24 - 1 gives the 23 bytes of the text.
  document->text_length = sizeof text - 1;
  // 99 is a marker no case expects, so a call that forgot to write the length would show.
  std::uint64_t length = 99;
  // This compares addresses: the plug-in gets the document's own bytes and not a copy.
  EXPECT_EQ(vexlan_plugin_document_text(&record, &length), text);
  EXPECT_EQ(length, sizeof text - 1);
  EXPECT_EQ(vexlan_plugin_document_text(&record, nullptr), text) << "the length is optional";

  // No text (a result read back from JSON), no document, no record: "" and 0.
  document->text = nullptr;
  document->text_length = 0;
  const vexlan::plugins::PluginContext empty{};
  const vexlan::plugins::PluginContext* const contexts[] = {&record, &empty, nullptr};
  for (const vexlan::plugins::PluginContext* context : contexts) {
    // Set again before each call, so the 0 expected below must have been written by that call.
    length = 99;
    EXPECT_STREQ(vexlan_plugin_document_text(context, &length), "");
    EXPECT_EQ(length, 0u);
  }
}

// Starting from an annotation, the function steps back as long as the one before has the same
// begin and end. From "man" 8-11 it passes both concepts with span 8-11 and stops because "old" is
// 4-7. The second argument is a boundary that it does not step past.
TEST_F(PluginAccessors, AlignBeginFindsTheStartOfARunOfEqualSpans) {
  // Two concepts over "man" stand right before it, after "old", whose span differs.
  Concept* first = builder.add_concept("A", token(2), token(2));
  Concept* second = builder.add_concept("B", token(2), token(2));
  const Annotation* earlier = token(1)->next;
  // The order of two concepts with equal spans is left open here, so either may be the first of
  // the run.
  ASSERT_TRUE(earlier == first || earlier == second);
  EXPECT_EQ(vexlan_plugin_align_begin(token(2), nullptr), earlier);
  EXPECT_EQ(vexlan_plugin_align_begin(token(2), token(2)), token(2)) << "a is the boundary";
  // "the" before "old" has another span, so the answer is the starting point itself.
  EXPECT_EQ(vexlan_plugin_align_begin(token(1), nullptr), token(1));
  // At the head of the list there is nothing before.
  const void* head = vexlan_plugin_sentence_begin(record.sentence);
  EXPECT_EQ(vexlan_plugin_align_begin(head, nullptr), head);
  EXPECT_EQ(vexlan_plugin_align_begin(nullptr, nullptr), nullptr);
}

TEST_F(PluginAccessors, UpdateConceptAddsThroughTheCollectorForOutput) {
  // The range excludes its last annotation: token(1) to token(3) covers "old" and "man", so the
  // concept ends at 11, the end of token(2).
  void* added = vexlan_plugin_update_concept_in_collection(&record, token(1), token(3), "Elder");
  ASSERT_NE(added, nullptr);
  // The void pointer goes back to Annotation first and then down to Concept. A direct cast would
  // be right only if both lie at the same address.
  const auto* elder = static_cast<Concept*>(static_cast<Annotation*>(added));
  EXPECT_EQ(elder->uri, "Elder");
  EXPECT_EQ(elder->begin, token(1)->begin);
  EXPECT_EQ(elder->end, token(2)->end);
  // The import flag must be among the flags, and other bits are allowed beside it.
  EXPECT_NE(elder->flags & Concept::import, 0u);
  EXPECT_STREQ(vexlan_plugin_range_literal(added, vexlan_plugin_concept_get_end(added), " "),
               "old man");
  // The same span again updates the concept there.
  EXPECT_EQ(vexlan_plugin_update_concept_in_collection(&record, token(1), token(3), "Elder"),
            added);
}

// Names that the result texts could not hold unescaped are refused before the collector sees
// them, as the C interface refuses them.
TEST_F(PluginAccessors, UpdateConceptRefusesNamesTheResultCannotHold) {
  // The names hold, in turn, a quote, a backslash, a line break, a control character and a byte
  // that cannot occur in UTF-8.
  for (const char* name : {"Eld\"er", "Eld\\er", "Eld\ner", "Eld\x01er", "Eld\xff"}) {
    // The trace shows the name escaped, so that these bytes do not reach the test output raw.
    SCOPED_TRACE(tir::json::escape_string(name));
    // A new capture for every name, so exactly one error is expected each time and not a growing
    // number.
    CapturedLog log;
    EXPECT_EQ(vexlan_plugin_update_concept_in_collection(&record, token(1), token(3), name),
              nullptr);
    ASSERT_EQ(log.texts(tir::wlog::error).size(), 1u);
    EXPECT_NE(log.texts(tir::wlog::error)[0].find("the concept name holds a quote"),
              std::string::npos);
  }
  // "old" is still directly followed by "man". An added concept "A" over "man", or one over both
  // tokens, would show up as a changed neighbour or not at all, so this complements the null
  // answers.
  EXPECT_EQ(token(1)->next, token(2)) << "nothing was added";
}

// The result texts carry attributes as UTF-8 JSON, so a pair with other bytes is refused and
// logged; quotes and control characters are escaped there and pass.
TEST_F(PluginAccessors, AddAttributeRefusesTextsThatAreNotUtf8) {
  Concept* elder = builder.add_concept("Elder", token(1), token(2));
  struct Case {
    const char* key;
    const char* value;
    const char* logged;  // null: the pair is added
  };
  // C3 opens a two-byte sequence but "(" cannot continue it, so C3 becomes one U+FFFD and "(" is
  // kept. ED A0 80 would decode to U+D800, which UTF-8 forbids, and the whole sequence is logged
  // as a single U+FFFD. The last row holds a quote, a tab and well-formed accented letters and is
  // accepted.
  const std::vector<Case> cases{
      {"k\xff", "v",
       "[PLUGIN]:vexlan_plugin_concept_add_attribute failed: the key is not valid UTF-8 [k\uFFFD]"},
      {"k", "a\xc3(",
       "[PLUGIN]:vexlan_plugin_concept_add_attribute failed: the value is not valid UTF-8 "
       "[a\uFFFD(]"},
      {"k", "\xed\xa0\x80",  // an encoded surrogate
       "[PLUGIN]:vexlan_plugin_concept_add_attribute failed: the value is not valid UTF-8 "
       "[\uFFFD]"},
      {"quote\"d", "tab\there \xc3\xa9t\xc3\xa9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tir::json::escape_string(c.key) + " = " + tir::json::escape_string(c.value));
    CapturedLog log;
    EXPECT_EQ(vexlan_plugin_concept_add_attribute(elder, c.key, c.value), c.logged == nullptr);
    // A refused pair must leave no key behind. This also keeps the two rows with key "k"
    // independent of each other.
    EXPECT_EQ(vexlan_plugin_concept_has_attribute(elder, c.key), c.logged == nullptr);
    if (c.logged == nullptr) {
      EXPECT_TRUE(log.texts(tir::wlog::error).empty());
    } else {
      EXPECT_EQ(log.texts(tir::wlog::error), std::vector<std::string>{c.logged});
    }
  }
}

// A collector that fails the way a broken domain or a full memory would.
class ThrowingCollector : public tir::IAddConcept {
 public:
  // Both overloads throw, so the test does not depend on which one the accessor calls.
  tir::Concept* operator()(tir::RawPtrIterator, tir::RawPtrIterator, const std::string&,
                           const std::string&, tir::Concept*, const std::string&) override {
    throw std::runtime_error("collector failed");
  }
  tir::Concept* operator()(const Annotation*, const Annotation*, const std::string&,
                           const std::string&, tir::Concept*, const std::string&) override {
    throw std::runtime_error("collector failed");
  }
};

// An exception must not pass through the C interface into foreign code. The accessor catches it,
// logs its own name together with the exception's text, and answers null.
TEST_F(PluginAccessors, UpdateConceptFailureIsLoggedAndAnsweredWithNull) {
  document->collector = std::make_shared<ThrowingCollector>();
  CapturedLog log;
  EXPECT_EQ(vexlan_plugin_update_concept_in_collection(&record, token(1), token(3), "Elder"),
            nullptr);
  EXPECT_EQ(log.texts(tir::wlog::error),
            std::vector<std::string>{
                "[PLUGIN]:vexlan_plugin_update_concept_in_collection failed: collector failed"});
  // A document without a collector is a second way to fail, and it gives null as well.
  document->collector.reset();
  EXPECT_EQ(vexlan_plugin_update_concept_in_collection(&record, token(1), token(3), "Elder"),
            nullptr);
}

// Every accessor over null handles, null texts and handles of the wrong kind answers its
// absent value and changes nothing.
TEST_F(PluginAccessors, NullAndUnfittingArgumentsAreAbsent) {
  Concept* elder = builder.add_concept("Elder", token(1), token(2), {{"k", "v"}});
  Token* word = token(0);
  const vexlan::plugins::PluginContext empty{};
  // The concept accessors run twice, first with null and then with a token. The second pass shows
  // that they check the kind of an annotation before they treat it as a concept.
  for (const void* handle : {static_cast<const void*>(nullptr), static_cast<const void*>(word)}) {
    SCOPED_TRACE(handle == nullptr ? "null" : "a token");
    // Adding and removing take a mutable handle. The token behind it is not const, so casting the
    // const away is allowed.
    auto* mutable_handle = const_cast<void*>(handle);
    EXPECT_STREQ(vexlan_plugin_concept_uri(handle), "");
    EXPECT_STREQ(vexlan_plugin_concept_get_attribute(handle, "k"), "");
    EXPECT_FALSE(vexlan_plugin_concept_has_attribute(handle, "k"));
    EXPECT_FALSE(vexlan_plugin_concept_add_attribute(mutable_handle, "k", "w"));
    EXPECT_EQ(vexlan_plugin_concept_attribute_key(handle, 0), nullptr);
    EXPECT_EQ(vexlan_plugin_concept_attribute_value(handle, 0), nullptr);
    EXPECT_EQ(vexlan_plugin_concept_get_end(handle), nullptr);
    vexlan_plugin_concept_remove(mutable_handle);
    EXPECT_EQ(vexlan_plugin_concept_is_deleted(handle), 0);
  }
  // Removing through a token handle must not set the deleted flag on that token.
  EXPECT_EQ(word->flags, 0u);
  // The reverse of the first loop: the token accessors get null and then a concept.
  for (const void* handle : {static_cast<const void*>(nullptr), static_cast<const void*>(elder)}) {
    SCOPED_TRACE(handle == nullptr ? "null" : "a concept");
    EXPECT_STREQ(vexlan_plugin_token_literal(handle), "");
    EXPECT_STREQ(vexlan_plugin_token_head(handle), "");
    EXPECT_STREQ(vexlan_plugin_token_pos(handle, 0), "");
    EXPECT_STREQ(vexlan_plugin_token_stem(handle, 0), "");
    EXPECT_EQ(find_morph_data(handle, 0), nullptr);
    EXPECT_FALSE(vexlan_plugin_token_has_attribute(handle, "word"));
  }
  // Null has type 0, which none of the annotations in the walk test has, so a plug-in can tell it
  // apart by type.
  EXPECT_EQ(vexlan_plugin_get_type(nullptr), 0);
  EXPECT_EQ(vexlan_plugin_get_begin_offset(nullptr), 0u);
  EXPECT_EQ(vexlan_plugin_get_end_offset(nullptr), 0u);
  EXPECT_EQ(vexlan_plugin_get_next(nullptr), nullptr);
  EXPECT_EQ(vexlan_plugin_get_prev(nullptr), nullptr);
  EXPECT_STREQ(vexlan_plugin_string_to_string(nullptr), "");
  EXPECT_STREQ(vexlan_plugin_any_to_string(nullptr), "");
  EXPECT_EQ(vexlan_plugin_sentence_begin(nullptr), nullptr);
  EXPECT_EQ(vexlan_plugin_sentence_end(nullptr), nullptr);

  // Null texts where a key, value or uri belongs.
  EXPECT_STREQ(vexlan_plugin_concept_get_attribute(elder, nullptr), "");
  EXPECT_FALSE(vexlan_plugin_concept_has_attribute(elder, nullptr));
  EXPECT_FALSE(vexlan_plugin_concept_add_attribute(elder, nullptr, "v"));
  EXPECT_FALSE(vexlan_plugin_concept_add_attribute(elder, "k2", nullptr));
  EXPECT_EQ(vexlan_plugin_update_concept_in_collection(&record, token(1), token(3), nullptr),
            nullptr);
  EXPECT_EQ(vexlan_plugin_update_concept_in_collection(nullptr, token(1), token(3), "X"), nullptr);
  EXPECT_EQ(vexlan_plugin_update_concept_in_collection(&empty, token(1), token(3), "X"), nullptr);
  // Here the document is fine and the range has no first annotation, so the range must be checked
  // apart from the record.
  EXPECT_EQ(vexlan_plugin_update_concept_in_collection(&record, nullptr, token(3), "X"), nullptr);
  // The concept began with the one pair "k", "v". Still having one own attribute shows that the
  // refused additions with a null key or value left nothing behind.
  EXPECT_EQ(elder->attributes().own.size(), 1u);
}

}  // namespace

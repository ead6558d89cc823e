/*
 * Checks key/value marks that rules leave at text offsets and that later rules test for. The first
 * tests fill a store by hand and query it at chosen offsets, while the fixture tests go through
 * the two rule handlers on a small document. There the set handler writes a concept's attributes
 * into the store in the blackboard's action state, at the concept's begin offset. The has handler
 * reads that store at its own begin offset and adds a new concept to the sentence when its tests
 * hold. What a has call finds therefore depends on the set calls run before it on the same
 * document.
 */
#include "actions/memento.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/action_state.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "foundation/logging.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Concept;
using tir::MementoStore;
using tir::runtime::Context;

struct HasCase {
  std::string key;
  std::string value;
  // The offset the question is asked at, which need not be one where anything was added.
  unsigned location;
  bool expected;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the streamed
// key, value and offset tell which row failed.
void expect_cases(const MementoStore& store, const std::vector<HasCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(store.has(c.key, c.value, c.location), c.expected)
        << c.key << "=" << c.value << " at " << c.location;
  }
}

// Two values can hold at once, but only at an offset where a new one is set. At 100 "body" holds
// because it was added there and "intro" because it is the latest from before; from 101 on "body"
// is the latest from before, so "intro" no longer holds. A value never added, such as the empty
// one, does not hold even though its key is known.
TEST(MementoStore, LatestBeforeOrAtTheLocationHolds) {
  MementoStore store;
  store.add("section", "intro", 0);
  store.add("section", "body", 100);
  expect_cases(store, {
                          {"section", "intro", 0, true},
                          {"section", "intro", 50, true},
                          {"section", "intro", 99, true},
                          // Still the latest one set strictly before 100.
                          {"section", "intro", 100, true},
                          {"section", "intro", 101, false},
                          {"section", "intro", 150, false},
                          {"section", "body", 99, false},
                          {"section", "body", 100, true},
                          {"section", "body", 150, true},
                          {"chapter", "intro", 50, false},
                          {"section", "", 50, false},
                      });
}

// With nothing earlier to fall back on, the answer turns from false at 39 to true at 40, the very
// offset of the add.
TEST(MementoStore, MementoOnlyAfterTheLocationDoesNotHold) {
  MementoStore store;
  store.add("k", "v", 40);
  expect_cases(store, {{"k", "v", 0, false}, {"k", "v", 39, false}, {"k", "v", 40, true}});
}

TEST(MementoStore, ValuesSetAtOneLocation) {
  MementoStore store;
  store.add("k", "first", 10);
  store.add("k", "second", 10);
  // The one added last stands first, so past the location only the first one added holds.
  expect_cases(store, {
                          {"k", "first", 10, true},
                          {"k", "second", 10, true},
                          {"k", "first", 11, true},
                          {"k", "second", 11, false},
                      });
  // The assertion ends the test on a wrong size, so front() below is not reached on an empty list.
  ASSERT_EQ(store.mementos.at("k").size(), 2u);
  EXPECT_EQ(store.mementos.at("k").front().value, "second");
}

// The adds come out of order, and the second "c" at 20 changes nothing. The "c" at 40 is kept,
// since a repeat counts as one only at the same location: five adds leave four entries.
TEST(MementoStore, KeptSortedByLocationAndRepeatedValueStoredOnce) {
  MementoStore store;
  store.add("k", "a", 30);
  store.add("k", "b", 10);
  store.add("k", "c", 20);
  store.add("k", "c", 20);
  store.add("k", "c", 40);
  const auto& memento = store.mementos.at("k");
  ASSERT_EQ(memento.size(), 4u);
  EXPECT_TRUE(std::is_sorted(memento.begin(), memento.end(), tir::sort_function));
  std::vector<unsigned> locations;
  for (const auto& data : memento) locations.push_back(data.location);
  EXPECT_EQ(locations, (std::vector<unsigned>{10, 20, 30, 40}));
  // At 25 the latest entry is "c" from 20. At 35 it is "a" from 30, so "c" does not hold there:
  // its entry at 20 is superseded and the one at 40 is still ahead.
  expect_cases(store, {{"k", "c", 25, true}, {"k", "a", 35, true}, {"k", "c", 35, false}});
}

// Key "b" is added first but printed second: the output goes by key, and within a key by location.
TEST(MementoStore, LogsKeysInOrderWithTheirMementos) {
  MementoStore store;
  store.add("b", "x", 7);
  store.add("a", "y", 3);
  store.add("a", "z", 12);
  testing::internal::CaptureStdout();
  std::string logged;
  {
    // The log capture lives only in this block, so it has ended before the captured standard
    // output is read back.
    const tir::testing::CapturedLog log;
    tir::print_memento_info(store);
    logged = log.joined(tir::wlog::debug);
  }
  // The text has to go through the logger at debug level, with nothing written straight to
  // standard output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(logged, "key:a\nlocation:3 value:y\nlocation:12 value:z\nkey:b\nlocation:7 value:x\n");
}

// A document "a b c d" (a at 0, b at 2, c at 4, d at 6) with a working collector.
class MementoFunctions : public ::testing::Test {
 protected:
  MementoFunctions() { sentence = doc.add_sentence("a b c d"); }

  // `first` and `last` are token indexes in the only sentence, not text offsets: 1 and 2 cover "b
  // c", which begins at 2 and ends at 5.
  Concept* function(const std::string& uri, std::size_t first, std::size_t last,
                    const std::vector<std::pair<std::string, std::string>>& attributes) {
    return doc.builder.add_concept(uri, doc.token(0, first), doc.token(0, last), attributes);
  }

  // Calls the handler directly, without dispatch by name; the concept is handed over as the
  // context's third argument and the fourth stays null.
  std::string run(const tir::SetMementoHandler& handler, Concept* concept_) {
    return handler(Context(doc.blackboard.get(), nullptr, concept_, nullptr));
  }
  std::string run(const tir::HasMementoHandler& handler, Concept* concept_) {
    return handler(Context(doc.blackboard.get(), nullptr, concept_, nullptr));
  }

  // The live concepts named `uri` in the sentence.
  std::vector<Concept*> find(const std::string& uri) {
    std::vector<Concept*> found;
    for (tir::Annotation& annotation : sentence->annotations) {
      // The type has to be checked before the cast below, because the sentence's list holds tokens
      // as well as concepts.
      if (annotation.type != Concept::type_id) continue;
      auto& concept_ = static_cast<Concept&>(annotation);
      if (concept_.uri == uri && !concept_.is_deleted()) found.push_back(&concept_);
    }
    return found;
  }

  tir::testing::LexiconDocument doc;
  tir::Sentence* sentence = nullptr;
};

// The concept covers "b c", so its attributes are recorded at offset 2 and do not hold at 1. For
// this handler "concept" is an attribute like the others and is stored under that key; only the
// has handler reads it as the name of a concept to add.
TEST_F(MementoFunctions, SetRecordsOwnAndSharedAttributesAtTheBeginOffset) {
  // The store does not exist until the first set call makes it.
  ASSERT_EQ(action_state(*doc.blackboard).memento_store, nullptr);
  Concept* set = function("vex::set_memento", 1, 2, {{"section", "intro"}, {"concept", "X"}});
  // The shared attributes need an object of their own before anything can be added through the
  // pointer.
  set->edit_attributes().shared = std::make_shared<tir::Attributes>();
  set->edit_attributes().shared->add("topic", "sport");
  EXPECT_EQ(run(tir::SetMementoHandler(), set), "");
  const auto& made = action_state(*doc.blackboard).memento_store;
  ASSERT_NE(made, nullptr);
  expect_cases(*made, {
                          {"section", "intro", 2, true},
                          {"section", "intro", 1, false},
                          {"topic", "sport", 4, true},
                          {"concept", "X", 2, true},
                      });
  // Recording leaves the function concept as it was, with both own attributes and its name.
  EXPECT_EQ(set->attributes().own.size(), 2u);
  EXPECT_EQ(set->uri, "vex::set_memento");

  // A second call adds to the same store.
  Concept* later = function("vex::set_memento", 3, 3, {{"section", "body"}});
  // The address is kept from before the second call, so the comparison below shows that the store
  // was extended and not replaced.
  const auto* store = action_state(*doc.blackboard).memento_store.get();
  run(tir::SetMementoHandler(), later);
  EXPECT_EQ(action_state(*doc.blackboard).memento_store.get(), store);
  expect_cases(*store, {{"section", "intro", 4, true}, {"section", "body", 6, true}});
}

// The test runs at offset 2 and finds "intro" from offset 0. The new concept takes the span of the
// has concept, 2 to 5, and the import flag, but none of its attributes, and the has concept keeps
// its own two.
TEST_F(MementoFunctions, HasAddsAnImportedConceptWhenEveryTestHolds) {
  run(tir::SetMementoHandler(), function("vex::set_memento", 0, 0, {{"section", "intro"}}));
  Concept* test =
      function("vex::has_memento", 1, 2, {{"concept", "InIntro"}, {"section", "intro"}});
  EXPECT_EQ(run(tir::HasMementoHandler(), test), "");
  const auto found = find("InIntro");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->begin, 2);
  EXPECT_EQ(found[0]->end, 5);
  EXPECT_NE(found[0]->flags & Concept::import, 0u);
  EXPECT_TRUE(found[0]->attributes().own.empty());
  EXPECT_EQ(test->attributes().own.size(), 2u);
}

// At offset 6 "body" from 4 has superseded "intro", so the first has call fails. At offset 2
// "intro" still holds, but "x" was never recorded, and one failing attribute is enough to add
// nothing.
TEST_F(MementoFunctions, HasAddsNothingWhenATestFails) {
  run(tir::SetMementoHandler(), function("vex::set_memento", 0, 0, {{"section", "intro"}}));
  run(tir::SetMementoHandler(), function("vex::set_memento", 2, 2, {{"section", "body"}}));
  run(tir::HasMementoHandler(),
      function("vex::has_memento", 3, 3, {{"concept", "InIntro"}, {"section", "intro"}}));
  run(tir::HasMementoHandler(),
      function("vex::has_memento", 1, 1, {{"concept", "Both"}, {"section", "intro"}, {"x", "1"}}));
  EXPECT_TRUE(find("InIntro").empty());
  EXPECT_TRUE(find("Both").empty());
}

// With no attribute besides "concept" there is nothing to test, yet a store must exist. A has call
// does not create one. Once a set call has made it, the same concept succeeds, although the only
// memento lies at 6, past the test's offset 2, and under another key.
TEST_F(MementoFunctions, HasWithOnlyAConceptNeedsAStore) {
  Concept* test = function("vex::has_memento", 1, 1, {{"concept", "Any"}});
  run(tir::HasMementoHandler(), test);
  EXPECT_TRUE(find("Any").empty());
  EXPECT_EQ(action_state(*doc.blackboard).memento_store, nullptr);

  run(tir::SetMementoHandler(), function("vex::set_memento", 3, 3, {{"other", "key"}}));
  run(tir::HasMementoHandler(), test);
  EXPECT_EQ(find("Any").size(), 1u);
}

// The section test itself holds here, so the missing name alone keeps a concept from being added,
// and no concept with an empty name may appear either.
TEST_F(MementoFunctions, HasWithoutAConceptNameAddsNothing) {
  run(tir::SetMementoHandler(), function("vex::set_memento", 0, 0, {{"section", "intro"}}));
  run(tir::HasMementoHandler(), function("vex::has_memento", 1, 1, {{"section", "intro"}}));
  EXPECT_TRUE(find("").empty());
}

// The rule-information marks that a debug switch gives every concept are no arguments: they
// are neither recorded nor tested, so a memento holds with the switch as it does without.
TEST_F(MementoFunctions, RuleInformationIsNoArgument) {
  run(tir::SetMementoHandler(),
      function("vex::set_memento", 0, 0,
               {{"_domain", "d.dom"}, {"_rule", "rules.vex:1"}, {"section", "intro"}}));
  EXPECT_EQ(action_state(*doc.blackboard).memento_store->mementos.count("_rule"), 0u);
  EXPECT_EQ(action_state(*doc.blackboard).memento_store->mementos.count("_domain"), 0u);

  // "_rule" differs here from the value on the set concept, ":2" against ":1", so the call would
  // fail if the mark were tested like an argument.
  run(tir::HasMementoHandler(), function("vex::has_memento", 1, 2,
                                         {{"_domain", "d.dom"},
                                          {"_rule", "rules.vex:2"},
                                          {"concept", "InIntro"},
                                          {"section", "intro"}}));
  EXPECT_EQ(find("InIntro").size(), 1u);
}

TEST_F(MementoFunctions, HasFlagsNothingWhenTheCollectorRefuses) {
  run(tir::SetMementoHandler(), function("vex::set_memento", 0, 0, {{"section", "intro"}}));
  // A longer concept of the name that begins at the same token refuses the shorter one.
  Concept* longer = function("InIntro", 1, 3, {});
  run(tir::HasMementoHandler(),
      function("vex::has_memento", 1, 2, {{"concept", "InIntro"}, {"section", "intro"}}));
  const auto found = find("InIntro");
  ASSERT_EQ(found.size(), 1u);
  // The one concept left must be the very object added above, still without the import flag: a
  // refused add must not mark the concept that stood in its way.
  EXPECT_EQ(found[0], longer);
  EXPECT_EQ(longer->flags & Concept::import, 0u);
}

}  // namespace

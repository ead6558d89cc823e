/*
 * Exercises the store that keeps recognised concepts under a key made from their text and later
 * spreads them to other mentions in the document. A typical fixture test builds sentences,
 * installs a store on the blackboard, records concepts through it, runs apply_conjecture, and then
 * compares the live concepts with what it expects. Recording adds its own concept at once and
 * fills the store's entries; the other mentions appear only when apply_conjecture runs. The store
 * has to be installed before anything is recorded, because the helpers dereference it without a
 * check.
 */
#include "actions/conjecture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "actions/action_state.h"
#include "document/annotation_strings.h"
#include "document/blackboard.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Annotation;
using tir::Concept;
using tir::testing::LexiconDocument;

// A recording through the store: the concept `uri` over tokens `first` to `last` (inclusive)
// of sentence `sentence`.
struct Recording {
  std::size_t sentence;
  std::size_t first;
  std::size_t last;
  std::string uri;
  // Written as `@name=value`, or empty for none. In the cases below `_ending` and `_replace` make
  // the store record a second key besides the covered text.
  std::string attributes;
};

// A document of the given sentences with its store.
class Conjecture : public ::testing::Test {
 protected:
  // A second call on the same document would append more sentences and replace the store together
  // with its entries, so table tests call fresh first.
  void make(const std::vector<std::string>& sentences) {
    for (const auto& words : sentences) doc->add_sentence(words);
    action_state(*doc->blackboard).conjecture_collector =
        tir::create_conjecture_collector(*doc->blackboard);
  }

  tir::conjecture::Conjector& store() {
    return *action_state(*doc->blackboard).conjecture_collector;
  }

  Concept* record(const Recording& recording) {
    tir::IAddConcept& collector = store();
    const Annotation* begin = doc->token(recording.sentence, recording.first);
    // The collector takes the end as the annotation after the last covered one. Tokens 1 to 2 of
    // "then Acme Corp grew" therefore begin at "Acme" and end at "grew".
    const Annotation* end = doc->token(recording.sentence, recording.last)->next;
    return collector(begin, end, recording.uri, recording.attributes, nullptr, "rule_1");
  }

  // "sentence:covered text" of every live concept `uri`, in document order.
  std::vector<std::string> mentions(const std::string& uri) const {
    std::vector<std::string> found;
    std::size_t index = 0;
    for (Annotation& item : *doc->blackboard->annotations) {
      for (Annotation& member : static_cast<tir::Sentence&>(item).annotations) {
        // Tokens and concepts share one list, so the type has to be tested before the cast below.
        if (member.type != Concept::type_id) continue;
        auto& concept_ = static_cast<Concept&>(member);
        // A deleted concept stays in the list with a flag set, so it has to be filtered out here.
        if (concept_.uri != uri || concept_.is_deleted()) continue;
        found.push_back(std::to_string(index) + ":" +
                        tir::get_annotation_string(tir::RawPtrIterator(&concept_),
                                                   tir::RawPtrIterator(concept_.end_annotation)));
      }
      ++index;
    }
    return found;
  }

  // Keys come in the container's order, not in the order of recording, and include entries marked
  // as deleted. Expected lists are written in ascending order, such as "Acme" before "Acme Inc".
  std::vector<std::string> keys() {
    std::vector<std::string> found;
    for (const auto& [key, entry] : store().entries) found.push_back(key);
    return found;
  }

  // A concept stands in the list directly before its first token, after any other concepts
  // beginning there. Walking back until the first annotation that is no concept thus visits just
  // the concepts that begin at this token. The result is null if none of them has the uri.
  Concept* concept_at(const std::string& uri, std::size_t sentence, std::size_t token) const {
    const Annotation* at = doc->token(sentence, token);
    for (Annotation* item = at->prev; item != nullptr && item->type == Concept::type_id;
         item = item->prev) {
      if (static_cast<Concept*>(item)->uri == uri) return static_cast<Concept*>(item);
    }
    return nullptr;
  }

  // A new, empty document.
  void fresh() { doc = std::make_unique<LexiconDocument>(); }

  std::unique_ptr<LexiconDocument> doc = std::make_unique<LexiconDocument>();
};

// One row of the table: `keys` is what the store must hold after the recordings, and `mentions` is
// what `uri` must cover once apply_conjecture has run.
struct PropagationCase {
  const char* name;
  std::vector<std::string> sentences;
  std::vector<Recording> recordings;
  std::vector<std::string> keys;
  std::string uri;
  std::vector<std::string> mentions;
};

// An `@_replace` value is split at its slashes: `/\sInc$//` gives an empty piece, the pattern, and
// two more empty pieces, which makes four, so "Acme Inc" also records "Acme". Without the last
// slash there are only three pieces and no second key.
TEST_F(Conjecture, RecordingsSpreadToEveryMentionOfTheirKey) {
  // Keys are stripped but the document's words are not. "U.S. Steel (NYSE)" is stored as "US Steel
  // NYSE", which matches the second sentence of that row; the third repeats the recorded text,
  // dots and brackets included, and gets no concept.
  const std::vector<PropagationCase> cases = {
      {"before and after the recognised mention",
       {"Acme Corp hired me", "then Acme Corp grew", "so did Acme Corp"},
       {{1, 1, 2, "Company", ""}},
       {"Acme Corp"},
       "Company",
       {"0:Acme Corp", "1:Acme Corp", "2:Acme Corp"}},
      {"literals compare byte for byte",
       {"ACME CORP and acme corp", "Acme Corp"},
       {{1, 0, 1, "Company", ""}},
       {"Acme Corp"},
       "Company",
       {"1:Acme Corp"}},
      {"the key drops dots and brackets, the literal stream keeps them",
       {"U.S. Steel (NYSE)", "US Steel NYSE rose", "U.S. Steel (NYSE) fell"},
       {{0, 0, 2, "Company", ""}},
       {"US Steel NYSE"},
       "Company",
       {"0:U.S. Steel (NYSE)", "1:US Steel NYSE"}},
      {"a key never ends inside a token",
       {"Acme here", "Acmeville and Acme"},
       {{0, 0, 0, "Company", ""}},
       {"Acme"},
       "Company",
       {"0:Acme", "1:Acme"}},
      {"a match running into the next sentence stops with the first",
       {"New York is big", "off to New", "York now"},
       {{0, 0, 1, "City", ""}},
       {"New York"},
       "City",
       {"0:New York", "1:New"}},
      {"an ending records a second key",
       {"Acme sells", "Acme's price and Acmes"},
       {{0, 0, 0, "Company", "@_ending='s"}},
       {"Acme", "Acme's"},
       "Company",
       {"0:Acme", "1:Acme's"}},
      {"a replacement records the rewritten key",
       {"Acme Inc sells", "buy Acme now"},
       {{0, 0, 1, "Company", "@_replace=/\\sInc$//"}},
       {"Acme", "Acme Inc"},
       "Company",
       {"0:Acme Inc", "1:Acme"}},
      {"a replacement needs exactly four pieces",
       {"Acme Inc sells", "buy Acme now"},
       {{0, 0, 1, "Company", "@_replace=/\\sInc$"}},
       {"Acme Inc"},
       "Company",
       {"0:Acme Inc"}},
      {"an ending keeps its dots and is read without them",
       {"Acme sells", "visit Acmecom today"},
       {{0, 0, 0, "Company", "@_ending=.com"}},
       {"Acme", "Acme.com"},
       "Company",
       {"0:Acme", "1:Acmecom"}},
      {"intermediate concepts and function calls are not recorded",
       {"Acme sells", "Acme buys"},
       {{0, 0, 0, "$Tmp", ""}, {0, 0, 0, "vex::filter", ""}, {0, 0, 0, "::p::m::f", ""}},
       {},
       "$Tmp",
       {"0:Acme"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sentences and entries of the previous row would otherwise remain and shift the sentence
    // numbers in the expected mentions.
    fresh();
    make(c.sentences);
    // A failed ASSERT leaves the whole test, so the remaining rows would not run; the EXPECT
    // checks below let them go on.
    for (const auto& recording : c.recordings) ASSERT_NE(record(recording), nullptr);
    // Compared before spreading, so that the keys are seen to come from the recordings alone.
    EXPECT_EQ(keys(), c.keys);
    tir::apply_conjecture(*doc->blackboard);
    EXPECT_EQ(mentions(c.uri), c.mentions);
  }
}

TEST_F(Conjecture, OverlappingKeysBothApply) {
  make({"New York Times", "the New York Times and New York"});
  record({0, 0, 2, "Paper", ""});
  record({0, 0, 1, "City", ""});
  tir::apply_conjecture(*doc->blackboard);
  EXPECT_EQ(mentions("Paper"), (std::vector<std::string>{"0:New York Times", "1:New York Times"}));
  // Sentence 1 yields two cities, one inside "New York Times" and one at its end. The longer key
  // does not use up the words of the shorter one.
  EXPECT_EQ(mentions("City"), (std::vector<std::string>{"0:New York", "1:New York", "1:New York"}));
}

TEST_F(Conjecture, SameConceptMergesOtherConceptIsRefused) {
  make({"Acme Corp", "Acme Corp"});
  Concept* first = record({0, 0, 1, "Company", "@kind=maker"});
  ASSERT_NE(first, nullptr);
  // The collector hands back the concept it already has: its attributes join the entry.
  EXPECT_EQ(record({0, 0, 1, "Company", "@size=big"}), first);
  const auto& entry = *store().entries.at("Acme Corp");
  EXPECT_EQ(entry.concept_, first);
  ASSERT_TRUE(entry.attributes.shared);
  EXPECT_EQ(tir::get_value(*entry.attributes.shared, "kind"), "maker");
  EXPECT_EQ(tir::get_value(*entry.attributes.shared, "size"), "big");

  // Another concept over the same words keeps the entry, and its ending is not recorded.
  tir::testing::CapturedLog log;
  // The uri is the same, but this is a different concept object in another sentence, so the key is
  // already taken. The concept itself is still added to the document; only its entry is refused,
  // and no "Acme Corp's" key appears.
  Concept* other = record({1, 0, 1, "Company", "@_ending='s"});
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(keys(), (std::vector<std::string>{"Acme Corp"}));
  EXPECT_TRUE(log.has("[CONJECTURE]: ! Cannot merge types  : Acme Corp as Company and Company"));
}

TEST_F(Conjecture, LinkedMentionsShareTheEntryAttributes) {
  make({"Acme sells", "Acme buys", "Acme rests"});
  record({0, 0, 0, "Company", "@kind=maker"});
  // Added through the blackboard's own collector instead of the store, so the second sentence
  // already has a Company with its own `kind` when spreading reaches it.
  Concept* own =
      doc->blackboard->collector->operator()(static_cast<const Annotation*>(doc->token(1, 0)),
                                             static_cast<const Annotation*>(doc->token(1, 0)->next),
                                             "Company", "@kind=other", nullptr, "rule_2");
  ASSERT_NE(own, nullptr);
  tir::apply_conjecture(*doc->blackboard);
  // The shared value wins over the mention's own one.
  EXPECT_EQ(own->get_attribute("kind"), "maker");
  // The mention's own value is removed on linking, not merely hidden behind the shared one.
  EXPECT_FALSE(tir::has(own->attributes().own, "kind"));
  Concept* last = concept_at("Company", 2, 0);
  ASSERT_NE(last, nullptr);
  // Written through one linked mention and read through two others, the one made by spreading and
  // the one recorded first. All of them use the entry's shared attributes, so no further
  // apply_conjecture is needed.
  own->add("size", "big", tir::CAST_Default);
  EXPECT_EQ(last->get_attribute("size"), "big");
  EXPECT_EQ(concept_at("Company", 0, 0)->get_attribute("size"), "big");
}

TEST_F(Conjecture, DeletedEntryIsNeitherSpreadNorRecordedAgain) {
  make({"U.S. Steel (NYSE) rose", "US Steel NYSE fell"});
  Concept* recognised = record({0, 0, 2, "Company", ""});
  ASSERT_NE(recognised, nullptr);
  // Another uri leaves the entry live.
  tir::delete_conjecture(*doc->blackboard, recognised, "Person");
  EXPECT_FALSE(store().entries.at("US Steel NYSE")->deleted);
  // The covered text holds dots and brackets; the entry sits under the key without them.
  tir::delete_conjecture(*doc->blackboard, recognised, "Company");
  // The entry is marked and stays under its key. That is what lets the store refuse the same key
  // in the next check.
  EXPECT_TRUE(store().entries.at("US Steel NYSE")->deleted);
  EXPECT_FALSE(store().add_entry(recognised, "Company", "US Steel NYSE"));

  tir::testing::CapturedLog log;
  tir::apply_conjecture(*doc->blackboard);
  // Deleting the entry leaves the recognised concept itself alive; only the spreading to the
  // second sentence is held back.
  EXPECT_EQ(mentions("Company"), (std::vector<std::string>{"0:U.S. Steel (NYSE)"}));
  EXPECT_EQ(log.count_prefix("[CONJECTURE]: ignore: US Steel NYSE=Company "), 1u);
}

TEST_F(Conjecture, DeletingWithoutStoreOrEntriesDoesNothing) {
  // The sentence is added directly because make would also install a store, and the first
  // delete_conjecture call has to run without one.
  doc->add_sentence("Acme sells");
  auto* concept_ = doc->builder.add_concept("Company", doc->token(0, 0), doc->token(0, 0));
  tir::delete_conjecture(*doc->blackboard, concept_, "Company");
  action_state(*doc->blackboard).conjecture_collector =
      tir::create_conjecture_collector(*doc->blackboard);
  // Now there is a store, but the concept came from the builder and has no entry in it.
  tir::delete_conjecture(*doc->blackboard, concept_, "Company");
  tir::apply_conjecture(*doc->blackboard);
  EXPECT_TRUE(store().entries.empty());
}

// Token texts that the arc-line notation would read as escapes, brackets or operators; each key
// must match its own text and nothing else.
TEST_F(Conjecture, HostileKeysReadThemselves) {
  // Each text is paired with a decoy that a wrong reading of the key could accept. If `|` were
  // taken as a choice, for instance, "a|b" would also match "a".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\u0041", "A"},   {"\\u12", "u12"}, {"a\\b", "ab"}, {"x\\", "x"},
      {"\\\\", "\\"},     {"a|b", "a"},     {"a?b", "ab"},  {"$x", "x"},
      {"a,b", "ab"},      {"\"q\"", "q"},   {"eps", "ep"},  {"Zürich", "Zurich"},
      {"日本語", "日本"}, {"a;b", "a"},     {"!x", "x"},    {"a^b", "ab"},
  };
  for (const auto& [text, decoy] : cases) {
    SCOPED_TRACE(text);
    fresh();
    // The decoy stands in sentence 1, so the expected mentions must go straight from 0 to 2.
    make({text + " one", decoy + " two", "three " + text});
    ASSERT_NE(record({0, 0, 0, "Thing", ""}), nullptr);
    EXPECT_EQ(keys(), std::vector<std::string>{text});
    tir::apply_conjecture(*doc->blackboard);
    EXPECT_EQ(mentions("Thing"), (std::vector<std::string>{"0:" + text, "2:" + text}));
  }
}

// The key loses the square and curly brackets as well as `*` and `+`. The third sentence equals
// the recorded one but not the stripped key, so it gets no concept.
TEST_F(Conjecture, BracketedTextMatchesItsStrippedForm) {
  make({"[x] {y} a*b+c", "x y abc", "[x] {y} a*b+c"});
  record({0, 0, 2, "Thing", ""});
  EXPECT_EQ(keys(), std::vector<std::string>{"x y abc"});
  tir::apply_conjecture(*doc->blackboard);
  EXPECT_EQ(mentions("Thing"), (std::vector<std::string>{"0:[x] {y} a*b+c", "1:x y abc"}));
}

TEST_F(Conjecture, SecondRunMatchesOldAndNewEntries) {
  make({"Acme sells", "Beta buys", "Acme and Beta"});
  record({0, 0, 0, "Company", ""});
  tir::apply_conjecture(*doc->blackboard);
  record({1, 0, 0, "Company", ""});
  tir::apply_conjecture(*doc->blackboard);
  // "Acme" in the last sentence is listed once although both runs had its entry: the second run
  // adds the new "Beta" and does not duplicate earlier mentions.
  EXPECT_EQ(mentions("Company"),
            (std::vector<std::string>{"0:Acme", "1:Beta", "2:Acme", "2:Beta"}));
}

// The leading `@` is written even for an empty list. Semicolons stand only between pairs, and each
// value is put in double quotes.
TEST(ConjectureStream, AttributesAsQuotedPairs) {
  tir::Attributes attributes;
  std::ostringstream empty;
  tir::add_to_stream(empty, attributes);
  EXPECT_EQ(empty.str(), "@");
  attributes.add("a", "1");
  attributes.add("b", "x y");
  std::ostringstream out;
  tir::add_to_stream(out, attributes);
  EXPECT_EQ(out.str(), "@a=\"1\";b=\"x y\"");
}

}  // namespace

// The short-term instance store: which mentions of a document come to share one id and one
// attribute set.
#include "actions/short_term_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actions/action_state.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "document/languages.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"

namespace {

using tir::Blackboard;
using tir::Concept;
using tir::instances::compare_abbreviation_name;
using tir::instances::Instance;
using tir::instances::IStore;
using tir::testing::BlackboardFactory;
using tir::testing::DocumentBuilder;
using Id = std::optional<std::int64_t>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A concept inside a mention, over tokens of the mention's sentence.
struct Part {
  std::string uri;
  // Token indices within the sentence, with last included; a single token has the same number
  // twice.
  std::size_t first;
  std::size_t last;
};

// A concept to be resolved, placed by sentence and token numbers, with the concepts inside it.
// Attributes and uri come last and have defaults, so most cases can leave them out.
struct Mention {
  std::size_t sentence;
  std::size_t first;
  std::size_t last;
  std::vector<Part> parts;
  Pairs attributes = {};
  std::string uri = "Person";
};

// Builds a document from word lists and mentions, on which a test then runs the store and compares
// the ids that the mentions received.
class ShortTermStore : public ::testing::Test {
 protected:
  // Replaces the blackboard, and with it the store and the id numbering. The builder writes into
  // the annotations of one blackboard, so it has to be renewed along with it.
  void make(const std::string& options = "{}") {
    blackboard = factory.make(options);
    builder = std::make_unique<DocumentBuilder>(*blackboard->annotations);
  }

  // The sentences, then the mentions with their parts (a part added after its mention, as
  // concept insertion orders them, so that a part over the mention's exact span stands before
  // it).
  std::vector<Concept*> build(const std::vector<std::string>& sentences,
                              const std::vector<Mention>& mentions) {
    // All sentences go in first, since mentions refer to their tokens by number.
    for (const auto& words : sentences) builder->add_sentence(words, true);
    std::vector<Concept*> added;
    for (const auto& m : mentions) {
      added.push_back(add(m.uri, m.sentence, m.first, m.last, m.attributes));
      for (const auto& part : m.parts) add(part.uri, m.sentence, part.first, part.last);
    }
    // Holds the mentions only, without their parts, in the order given, so that their ids line up
    // with the expected lists.
    return added;
  }

  Concept* add(const std::string& uri, std::size_t sentence, std::size_t first, std::size_t last,
               const Pairs& attributes = {}) {
    return builder->add_concept(uri, builder->token(sentence, first),
                                builder->token(sentence, last), attributes);
  }

  // Dereferences the store, so it needs a blackboard whose options track at least one uri.
  IStore& store() { return *action_state(*blackboard).short_term_store; }

  // A concept that was not resolved gives an empty optional, which the expected lists write as
  // std::nullopt.
  static std::vector<Id> ids(const std::vector<Concept*>& concepts) {
    std::vector<Id> result;
    for (const Concept* c : concepts) result.push_back(c->short_term_id());
    return result;
  }

  BlackboardFactory factory;
  std::shared_ptr<Blackboard> blackboard;
  std::unique_ptr<DocumentBuilder> builder;
};

// Person brings GivenName along, while Company stands alone. An empty list gives no store at all,
// not a store that tracks nothing.
TEST_F(ShortTermStore, TrackedUrisComeFromTheDocumentOption) {
  struct Case {
    std::string options;
    bool has_store;
    std::set<std::string> tracked;
  };
  const std::vector<Case> cases = {
      {"{}", true, {"Person", "GivenName"}},
      {R"({"instances":"Company"})", true, {"Company"}},
      {R"({"instances":"Company,Person"})", true, {"Company", "Person", "GivenName"}},
      {R"({"instances":""})", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    make(c.options);
    ASSERT_EQ(action_state(*blackboard).short_term_store != nullptr, c.has_store);
    // There is no store to look into, and store() would dereference null.
    if (!c.has_store) continue;
    // A cast to a reference throws if the store is of another type, so no null check is needed.
    const auto& made = dynamic_cast<tir::instances::short_term::Store&>(store());
    EXPECT_EQ(made.tracked(), c.tracked);
  }
}

TEST_F(ShortTermStore, PersonMentionsShareIds) {
  // Parts count tokens from the start of their sentence, so the same ones serve mentions in
  // different sentences.
  const Part giv0{"PersonGiv", 0, 0};
  const Part fam1{"PersonFam", 1, 1};
  const Part name1{"FamilyName", 1, 1};
  struct Case {
    std::string name;
    std::vector<std::string> sentences;
    std::vector<Mention> mentions;
    // One entry for each mention: equal numbers mean the same person, and std::nullopt means that
    // no id was given.
    std::vector<Id> expected;
  };
  // Ids count from 1 in each case. After "John Smith" as 1, "J. Smith" also gets 1, because J can
  // stand for John, while "P. Smith" opens person 2. With John Smith and Mary Smith both known, a
  // lone "Smith" goes to the first of them and the result is 1, 2, 1.
  const std::vector<Case> cases = {
      {"a lone family name after the full name",
       {"John Smith came", "Smith left"},
       {{0, 0, 1, {giv0, fam1}}, {1, 0, 0, {{"PersonFam", 0, 0}}}},
       {1, 1}},
      {"a lone family name waits for the full name",
       {"Smith came", "John Smith left"},
       {{0, 0, 0, {{"PersonFam", 0, 0}}}, {1, 0, 1, {giv0, fam1}}},
       {1, 1}},
      {"the full name again",
       {"John Smith came", "John Smith left"},
       {{0, 0, 1, {giv0, fam1}}, {1, 0, 1, {giv0, fam1}}},
       {1, 1}},
      {"an abbreviated given name through the family name",
       {"John Smith came", "J. Smith left"},
       {{0, 0, 1, {giv0, fam1}}, {1, 0, 1, {giv0, fam1, name1}}},
       {1, 1}},
      {"a given name the short form cannot abbreviate",
       {"John Smith came", "P. Smith left"},
       {{0, 0, 1, {giv0, fam1, name1}}, {1, 0, 1, {giv0, fam1, name1}}},
       {1, 2}},
      {"a lone family name means the first person who carried it",
       {"John Smith came", "Mary Smith left", "Smith stayed"},
       {{0, 0, 1, {giv0, fam1, name1}},
        {1, 0, 1, {giv0, fam1, name1}},
        {2, 0, 0, {{"PersonFam", 0, 0}}}},
       {1, 2, 1}},
      {"a lone given name after the full name",
       {"John Smith came", "John left"},
       {{0, 0, 1, {giv0, fam1}}, {1, 0, 0, {giv0}}},
       {1, 1}},
      {"a lone given name is resolved at the end of the pass",
       {"John came", "John Smith left"},
       {{0, 0, 0, {giv0}}, {1, 0, 1, {giv0, fam1}}},
       {1, 1}},
      {"a lone given name never named in full", {"John came"}, {{0, 0, 0, {giv0}}}, {std::nullopt}},
      {"a mention without parts is found by its own key",
       {"John Smith came", "John Smith left", "Someone stayed"},
       {{0, 0, 1, {giv0, fam1}}, {1, 0, 1, {}}, {2, 0, 0, {}}},
       {1, 1, std::nullopt}},
      {"a given name that is also a family name: the second family name counts",
       {"Jordan Smith came", "Smith left"},
       {{0, 0, 1, {giv0, {"PersonFam", 0, 0}, fam1}}, {1, 0, 0, {{"PersonFam", 0, 0}}}},
       {1, 1}},
      {"a family name that reaches past the given name drops it",
       {"Van Dyke came", "Van Dyke left"},
       {{0, 0, 1, {giv0, {"PersonFam", 0, 1}}}, {1, 0, 1, {giv0, {"PersonFam", 0, 1}}}},
       {1, 1}},
      {"a known given name",
       {"John Smith came", "John left"},
       {{0, 0, 1, {giv0, fam1}}, {1, 0, 0, {}, {}, "GivenName"}},
       {1, 1}},
      {"an unknown given name", {"John came"}, {{0, 0, 0, {}, {}, "GivenName"}}, {std::nullopt}},
      {"a deleted part is not seen",
       {"John Smith came", "Mary Smith left"},
       {{0, 0, 1, {giv0, fam1}}, {1, 0, 1, {{"Deleted", 0, 0}, fam1}}},
       {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    const std::vector<Concept*> mentions = build(c.sentences, c.mentions);
    // A part under another uri stands for one that a rule deleted.
    for (Concept* m : mentions) {
      // Follows the annotation list from the mention onwards, so it finds parts that stand behind
      // their mention.
      for (auto* at = static_cast<tir::Annotation*>(m); at != nullptr; at = at->next) {
        // The list holds other annotations as well, so the type is checked before the cast.
        if (at->type == Concept::type_id && static_cast<Concept*>(at)->uri == "Deleted") {
          auto* deleted = static_cast<Concept*>(at);
          // Restores the uri that would be looked for, which leaves the flag as the only thing
          // that hides the part. "Mary Smith" then counts as a lone "Smith" and gets id 1.
          deleted->uri = "PersonGiv";
          deleted->flags |= Concept::deleted;
        }
      }
    }
    // One pass over the whole document. Lone names that came before the full name receive their id
    // within it.
    tir::instances::apply(blackboard.get());
    EXPECT_EQ(ids(mentions), c.expected);
  }
}

// With German forms, "Meiers" and "Annas" lead back to Anna Meier and share her id. With English
// forms neither is known, and a lone name without a known person stays without an id.
TEST_F(ShortTermStore, GenitiveFormsOfTheNamesAreIndexed) {
  const std::vector<std::string> sentences = {"Anna Meier came", "Meiers left", "Annas stayed"};
  const std::vector<Mention> mentions = {{0, 0, 1, {{"PersonGiv", 0, 0}, {"PersonFam", 1, 1}}},
                                         {1, 0, 0, {{"PersonFam", 0, 0}}},
                                         {2, 0, 0, {{"PersonGiv", 0, 0}}}};
  struct Case {
    std::string language;
    std::vector<Id> expected;
  };
  for (const Case& c :
       std::vector<Case>{{"german", {1, 1, 1}}, {"english", {1, std::nullopt, std::nullopt}}}) {
    SCOPED_TRACE(c.language);
    make();
    // Has to follow make(), which creates a new blackboard, and precede the pass in which the
    // names are indexed.
    blackboard->genitive = tir::language::get_genitive_form(c.language);
    const auto concepts = build(sentences, mentions);
    tir::instances::apply(blackboard.get());
    EXPECT_EQ(ids(concepts), c.expected);
  }
}

// The name attributes are derived from the parts, title comes from the first mention and age from
// the second; after the pass both mentions show all of them.
TEST_F(ShortTermStore, MentionsShareTheAttributesOfTheirPerson) {
  make();
  const auto concepts =
      build({"John Smith came", "Smith left"},
            {{0, 0, 1, {{"PersonGiv", 0, 0}, {"PersonFam", 1, 1}}, {{"title", "Dr"}, {"_x", "1"}}},
             {1, 0, 0, {{"PersonFam", 0, 0}}, {{"age", "40"}}}});
  tir::instances::apply(blackboard.get());
  Concept& full = *concepts[0];
  Concept& lone = *concepts[1];
  // Two null pointers would also compare equal, so the set has to exist before the comparison
  // below means anything.
  ASSERT_TRUE(full.attributes().shared);
  EXPECT_EQ(full.attributes().shared, lone.attributes().shared);
  for (const Concept* c : {&full, &lone}) {
    EXPECT_EQ(c->get_attribute("family"), "Smith");
    EXPECT_EQ(c->get_attribute("given"), "John");
    EXPECT_EQ(c->get_attribute("canonical"), "John Smith");
    EXPECT_EQ(c->get_attribute("title"), "Dr");
    EXPECT_EQ(c->get_attribute("age"), "40");
  }
  // Private attributes stay with their concept.
  EXPECT_EQ(full.attributes().own.get_attribute("_x"), "1");
  EXPECT_FALSE(lone.has_attribute("_x"));
  // The instance holds the very same set, so it can be reached from the mention or through the
  // store.
  EXPECT_EQ(store().get_instance(*blackboard, &lone)->attributes.shared, full.attributes().shared);
}

// "Smith" waits until "John Smith" gives it a person. Its role then moves into the common set and
// is visible on the full mention, but its gender stays its own, so "female" does not displace
// "male".
TEST_F(ShortTermStore, WaitingMentionSharesAllButGender) {
  make();
  const auto concepts =
      build({"Smith came", "John Smith left"},
            {{0, 0, 0, {{"PersonFam", 0, 0}}, {{"gender", "female"}, {"role", "chair"}}},
             {1, 0, 1, {{"PersonGiv", 0, 0}, {"PersonFam", 1, 1}}, {{"gender", "male"}}}});
  tir::instances::apply(blackboard.get());
  Concept& waiting = *concepts[0];
  Concept& full = *concepts[1];
  ASSERT_EQ(waiting.short_term_id(), Id(1));
  EXPECT_EQ(waiting.attributes().shared, full.attributes().shared);
  // Reads the own set directly, to show where the value is kept.
  EXPECT_EQ(waiting.attributes().own.get_attribute("gender"), "female");
  EXPECT_EQ(full.get_attribute("role"), "chair");
  EXPECT_EQ(full.get_attribute("gender"), "male");
}

// Without person parts, a mention is looked up by its text or, if it has one, by its canonical
// form.
TEST_F(ShortTermStore, OtherUrisLinkByNormalisedText) {
  make(R"({"instances":"Company"})");
  const auto concepts = build({"IBM and Ibm and Big Blue", "Apple sued Orange", "Apple Inc won"},
                              {{0, 0, 0, {}, {}, "Company"},
                               {0, 2, 2, {}, {}, "Company"},
                               {0, 4, 5, {{"Company", 4, 4}}, {{"canonical", "IBM"}}, "Company"},
                               {1, 0, 0, {}, {}, "Company"},
                               {1, 2, 2, {}, {{"canonical", "Apple Inc"}}, "Company"},
                               {2, 0, 1, {}, {}, "Company"}});
  tir::instances::apply(blackboard.get());
  // "Ibm" equals "IBM" once normalised, and "Big Blue" joins them through its canonical form, so
  // all three get 1. "Apple" opens 2. "Orange" carries the canonical form "Apple Inc" and opens 3,
  // which the text "Apple Inc" then finds.
  EXPECT_EQ(ids(concepts), (std::vector<Id>{1, 1, 1, 2, 3, 3}));
  // The concept inside a resolved one is passed over.
  const auto* nested = static_cast<const Concept*>(concepts[2]->next);
  // Makes sure that the next annotation is the nested concept over "Big" before its missing id is
  // taken as a result.
  ASSERT_EQ(nested->uri, "Company");
  EXPECT_FALSE(nested->short_term_id());

  EXPECT_EQ(concepts[0]->get_attribute("text"), "IBM");
  EXPECT_EQ(concepts[2]->get_attribute("text"), "IBM");
  // "Orange" came first under id 3, yet the text is that of its canonical form.
  EXPECT_EQ(concepts[5]->get_attribute("text"), "Apple Inc");
  EXPECT_EQ(concepts[5]->get_attribute("canonical"), "Apple Inc");
}

TEST_F(ShortTermStore, FamilyOnlyPersonDoesNotIndexTheEmptyKey) {
  make();
  // Two forms that drop the given name, sharing the family name "Dyke"; then a mention whose
  // text gives the empty key.
  const auto concepts =
      build({"Van Dyke came", "Von Dyke left", "-- stayed"},
            {{0, 0, 1, {{"PersonGiv", 0, 0}, {"PersonFam", 0, 1}, {"FamilyName", 1, 1}}},
             {1, 0, 1, {{"PersonGiv", 0, 0}, {"PersonFam", 0, 1}, {"FamilyName", 1, 1}}},
             {2, 0, 0, {}}});
  tir::instances::apply(blackboard.get());
  // Both mentions drop the given name and meet through "Dyke". The text "--" gives the empty key,
  // so it would get id 1 too if the missing given name had been indexed as an empty string.
  EXPECT_EQ(ids(concepts), (std::vector<Id>{1, 1, std::nullopt}));
  EXPECT_FALSE(concepts[1]->has_attribute("given"));
}

// Lone given names are held back until a full name turns up, and the ones that find none are kept
// for the next pass on the same blackboard.
TEST_F(ShortTermStore, HeldBackGivenNamesKeepTheirOrderAndWaitForALaterPass) {
  make();
  const Part giv0{"PersonGiv", 0, 0};
  const auto concepts =
      build({"Anna came", "Bert came", "Carl came", "Carl Young left", "Anna Xu left"},
            {{0, 0, 0, {giv0}},
             {1, 0, 0, {giv0}},
             {2, 0, 0, {giv0}},
             {3, 0, 1, {giv0, {"PersonFam", 1, 1}}},
             {4, 0, 1, {giv0, {"PersonFam", 1, 1}}}});
  tir::instances::apply(blackboard.get());
  // Ids follow the full names, not the lone ones: Carl Young is met first and gets 1, Anna Xu gets
  // 2, and Bert has no full name yet.
  EXPECT_EQ(ids(concepts), (std::vector<Id>{2, std::nullopt, 1, 1, 2}));

  // Bert is named in full only by a later rule cluster: the next pass resolves him.
  builder->add_sentence("Bert Zorn came", true);
  // Sentence 5 is the one just added, after the five numbered 0 to 4.
  const Concept* bert = add("Person", 5, 0, 1);
  add("PersonGiv", 5, 0, 0);
  add("PersonFam", 5, 1, 1);
  tir::instances::apply(blackboard.get());
  // Bert Zorn opens 3 and the Bert held back from the first pass receives it. Ids given earlier do
  // not change when the pass is repeated.
  EXPECT_EQ(ids(concepts), (std::vector<Id>{2, 3, 1, 1, 2}));
  EXPECT_EQ(bert->short_term_id(), Id(3));
}

// A long-term store that records what it is handed.
class RecordingStore : public IStore {
 public:
  bool is_instance(Concept* concept) override { return concept->uri == "Person"; }
  void check_concept(Blackboard&, Concept* concept) override { checked.push_back(concept); }
  std::shared_ptr<Instance> get_instance(Blackboard&, const Concept* concept) override {
    // Each request is noted and answered with the same instance, so a test can tell by the pointer
    // where an answer came from.
    asked.push_back(concept);
    return instance;
  }

  std::vector<const Concept*> checked;
  std::vector<const Concept*> asked;
  std::shared_ptr<Instance> instance = std::make_shared<Instance>();
};

TEST_F(ShortTermStore, LongTermIdsGoToTheLongTermStore) {
  auto long_term = std::make_shared<RecordingStore>();
  // Set before make(), because the short-term store picks up the long-term one when the blackboard
  // is created. It can be taken out of the analyzer right afterwards, and the calls below still
  // reach it.
  factory.handle->analyzer->long_term_store = long_term;
  make();
  factory.handle->analyzer->long_term_store = nullptr;
  const auto concepts = build({"John Smith came", "John Smith left"},
                              {{0, 0, 1, {{"PersonGiv", 0, 0}, {"PersonFam", 1, 1}}},
                               {1, 0, 1, {{"PersonGiv", 0, 0}, {"PersonFam", 1, 1}}}});
  // A concept that already has a long-term id gets no short-term one, so the second mention of the
  // same name opens id 1.
  concepts[0]->edit_long_term_id() = "Q1";
  // Called directly, one concept at a time in document order, instead of through a pass over the
  // document.
  store().check_concept(*blackboard, concepts[0]);
  store().check_concept(*blackboard, concepts[1]);
  EXPECT_EQ(ids(concepts), (std::vector<Id>{std::nullopt, 1}));
  // Both concepts are handed on, the one with a long-term id and the one without.
  EXPECT_EQ(long_term->checked, (std::vector<const Concept*>{concepts[0], concepts[1]}));

  // The short-term instance first; the long-term store only for a concept without one.
  EXPECT_EQ(store().get_instance(*blackboard, concepts[0]), long_term->instance);
  // A concept does not expose its instance, so the shared attribute set serves to recognise it.
  EXPECT_EQ(store().get_instance(*blackboard, concepts[1])->attributes.shared,
            concepts[1]->attributes().shared);
  EXPECT_EQ(long_term->asked, (std::vector<const Concept*>{concepts[0]}));
  // Belongs to no document and was never checked. The null cannot come from the long-term store,
  // which answers each request with its instance.
  Concept unknown(0, 1, "Person");
  EXPECT_EQ(store().get_instance(*blackboard, &unknown), nullptr);
}

TEST(CompareAbbreviationName, ShortFormsOfFullNames) {
  struct Case {
    std::string full;
    std::string short_form;
    bool expected;
  };
  // In these cases a capital leads on to the next word of the full name, and a lower-case letter
  // has to match the very next character. "Jo.Pa" takes J and o from John, then P and a from Paul.
  // "Jh" fails because h meets o, and "Johnny" fails because John has no letters left for the
  // second n.
  const std::vector<Case> cases = {
      {"John", "J.", true},
      {"John", "J", true},
      {"John", "Jo", true},
      {"John", "John", true},
      {"John Paul", "J.P.", true},
      {"John Paul", "JP", true},
      {"John Paul", "Jo.Pa", true},
      // The blank is compared with "P".
      {"John Paul", "J. P.", false},
      // The full name still has a word left.
      {"John Paul", "J.", false},
      // The full name runs out first.
      {"John", "J. Paul", true},
      {"John", "Johnny", false},
      {"John", "Jh", false},
      {"John", "j.", false},
      {"John", "P.", false},
      {"John", "", false},
      {"", "", true},
      {"", "J.", true},
      // Bytes of multi-byte characters are neither upper nor lower case: skipped.
      {"\xC3\x89mile", "\xC3\x89.", true},
      // ... so a lower-case letter after one is compared with the character's second byte.
      {"\xC3\x89mile", "\xC3\x89m", false},
      {"\xC3\x89mile", "\xC5\xA0.", false},
  };
  for (const auto& c : cases) {
    // The message quotes both names, so that empty strings and blanks stay visible in it.
    EXPECT_EQ(compare_abbreviation_name(c.full, c.short_form), c.expected)
        << '"' << c.full << "\" / \"" << c.short_form << '"';
  }
}

}  // namespace

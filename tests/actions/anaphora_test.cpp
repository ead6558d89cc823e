/*
 * Checks how recorded "vex::anaphora" calls turn into new concepts over the anaphors' words. Small
 * documents of one-letter words let token and character offsets be read off the text. A call goes
 * from the handler into the document's store; mark_candidate then reads its scope, except,
 * required and relevancy arguments and fills the candidate list; apply_cluster narrows that list
 * and adds the referent; apply runs the whole chain. Stages are also driven alone with lists made
 * by hand. Calls and candidates live in one store per document, so cases clear the list or start a
 * fresh document.
 */
#include "actions/anaphora.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/action_state.h"
#include "actions/rule_functions.h"
#include "document/annotation_strings.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "foundation/exception.h"
#include "tests/support/domain_lexicons.h"

namespace {

using tir::Concept;
using tir::anaphora::CandidateInfo;
using tir::runtime::Context;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The first argument has to be a prefix of the second, so the order matters: "ab" fits "ABC", but
// "abc" does not fit "ab". An empty first argument fits everything tried here, even an empty
// second one.
TEST(AnaphoraCompareIs, PrefixWithoutCaseOfAsciiLetters) {
  struct Case {
    std::string a;
    std::string b;
    bool expected;
  };
  // Case folding stops at ASCII. The last two rows use the UTF-8 bytes of an accented e: the same
  // bytes match as a prefix, while the capital form differs in its second byte and is refused.
  const std::vector<Case> cases = {
      {"ab", "ABC", true},
      {"aB", "Ab", true},
      {"", "x", true},
      {"", "", true},
      {"abc", "ab", false},
      {"x", "y", false},
      {"a1-", "A1-z", true},
      {"1", "2", false},
      {"\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
      {"\xc3\xa9", "\xc3\x89", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tir::anaphora::compare_is(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
}

// A document of sentences of single-letter words with a working collector and its sentence
// index. Concepts get names ("s2t0") so that candidate lists read as text.
struct AnaphoraDocument {
  void sentences(const std::vector<std::string>& texts) {
    for (const auto& text : texts) doc.add_sentence(text);
  }

  // The name is built from the sentence and the first token alone, so concepts of different length
  // or uri that start at one word get the same name. Tests that compare names must give their
  // candidates different first words.
  Concept* add(const std::string& uri, std::size_t sentence, std::size_t first, std::size_t last,
               const Pairs& attributes = {}) {
    Concept* added = doc.builder.add_concept(uri, doc.token(sentence, first),
                                             doc.token(sentence, last), attributes);
    names[added] = "s" + std::to_string(sentence) + "t" + std::to_string(first);
    return added;
  }

  // A "vex::anaphora" call over one token, as the match that made it would queue it.
  Context call(std::size_t sentence, std::size_t token, const Pairs& arguments) {
    // The function concept is passed twice, as the call's own concept and as its capture. The
    // index pointer refers into the blackboard's sentence list, so the call is only usable while
    // that document lives.
    Concept* function = add("vex::anaphora", sentence, token, token, arguments);
    return Context(doc.blackboard.get(), &doc.blackboard->sentences.at(sentence).second, function,
                   function);
  }

  // Reading through this accessor creates the store when there is none yet. A test that wants to
  // see the store missing has to look at action_state instead.
  tir::anaphora::Store& store() { return *tir::anaphora::get_store(*doc.blackboard); }

  // "name relevancy" per candidate, "!" before the name of a no-referent marker.
  std::vector<std::string> candidates() {
    std::vector<std::string> listed;
    for (const auto& entry : store().candidates) {
      std::ostringstream text;
      // Default stream formatting keeps whole relevancies short, so 0.0 reads as "0" and 0.5 as
      // "0.5" in the expected lists.
      text << (entry.before ? "" : "!") << names[entry.candidate] << ' ' << entry.relevancy;
      listed.push_back(text.str());
    }
    return listed;
  }

  // The document's live concepts, the calls left out.
  std::vector<std::string> concepts() {
    std::vector<std::string> found = tir::testing::concepts_of(*doc.blackboard);
    // A search from the back limited to position 0 can only match at the start of the line, so
    // this is a prefix test. Without it the call concepts that the tests add themselves would
    // appear in every expected list.
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [](const std::string& line) { return line.rfind("vex::anaphora", 0) == 0; }),
        found.end());
    return found;
  }

  tir::testing::LexiconDocument doc;
  std::map<const Concept*, std::string> names;
};

class Anaphora : public ::testing::Test, public AnaphoraDocument {};

// The first request creates the store and later ones return the same pointer. Ownership sits in
// the document's action state, which holds nothing before that first request.
TEST_F(Anaphora, StoreIsMadeOnceAndBelongsToTheDocument) {
  EXPECT_EQ(action_state(*doc.blackboard).anaphora_store, nullptr);
  tir::anaphora::Store* made = tir::anaphora::get_store(*doc.blackboard);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(tir::anaphora::get_store(*doc.blackboard), made);
  EXPECT_EQ(action_state(*doc.blackboard).anaphora_store.get(), made);
  EXPECT_TRUE(made->contexts.empty());
  EXPECT_TRUE(made->candidates.empty());
}

// The return value tells the two outcomes apart: "return : true ", with its trailing space, for a
// newly kept call, and an empty string for a repeat or a call that cannot be kept. A repeat is
// recognised by its function concept and replaces the stored context in place, which is why the
// name changes while the count stays at two.
TEST_F(Anaphora, HandlerKeepsOneCallPerFunctionConcept) {
  sentences({"a b c d"});
  const tir::anaphora::Handler handler;
  Context first = call(0, 1, {{"concept", "Person"}});
  Context second = call(0, 2, {{"concept", "Person"}});
  EXPECT_EQ(handler(first), "return : true ");
  EXPECT_EQ(handler(second), "return : true ");
  Context again = first;
  again.name = "later";
  EXPECT_EQ(handler(again), "");
  ASSERT_EQ(store().contexts.size(), 2u);
  EXPECT_EQ(store().contexts[0].concept, first.concept);
  EXPECT_EQ(store().contexts[0].name, "later");
  EXPECT_EQ(store().contexts[1].concept, second.concept);

  // Sorting moves the calls; a repeated call still finds its own.
  store().sort_contexts();
  Context third = call(0, 0, {{"concept", "Person"}});
  handler(third);
  // The third call stands at word 0, before the calls at words 1 and 2. After this sort the order
  // is third, first, second, so the second call is now at index 2, where its renamed version is
  // expected below.
  store().sort_contexts();
  EXPECT_EQ(store().contexts.front().concept, third.concept);
  second.name = "again";
  EXPECT_EQ(handler(second), "");
  EXPECT_EQ(store().contexts.size(), 3u);
  EXPECT_EQ(store().contexts[2].name, "again");

  // Calls put into the list directly are found too.
  Context direct = call(0, 3, {{"concept", "Person"}});
  // This entry bypasses the handler, so the repeat check has to work from what the list holds and
  // not only from calls the handler added itself.
  store().contexts.push_back(direct);
  EXPECT_EQ(handler(direct), "");
  EXPECT_EQ(store().contexts.size(), 4u);

  // A call without a function concept or document is not kept.
  EXPECT_EQ(handler(Context(doc.blackboard.get())), "");
  EXPECT_EQ(handler(Context()), "");
  EXPECT_EQ(store().contexts.size(), 4u);
}

// Applying the function during matching only queues it. The call reaches the store when the
// delayed functions run, after which exactly one context is there.
TEST_F(Anaphora, TheRegisteredFunctionRecordsFromTheQueue) {
  sentences({"a b c"});
  const Context context = call(0, 2, {{"concept", "Person"}, {"scope", "0:0"}});
  tir::apply_function(*doc.blackboard, context);
  // Looking at the action state directly is deliberate: store() would create the store and hide
  // whether the queued call had already run.
  EXPECT_EQ(action_state(*doc.blackboard).anaphora_store, nullptr);
  tir::apply_delayed_functions(*doc.blackboard);
  ASSERT_EQ(store().contexts.size(), 1u);
  EXPECT_EQ(store().contexts[0].concept, context.concept);
}

// The anaphor supplies the conditions and the candidate supplies the attributes. A failed
// requirement rejects the candidate; a weight only moves the score and does not reject.
TEST_F(Anaphora, RelevancyOfACandidate) {
  sentences({"a b"});
  struct Case {
    std::string name;
    Pairs arguments;
    Pairs own;
    Pairs shared;
    bool accepted;
    double relevancy;
  };
  // Weights are walked in order. Each differing value under the weight's key costs 0.1, and the
  // first exact match adds its weight and ends the walk. For "gender:male:0.7", the values female
  // then male give -0.1 + 0.7 = 0.6. With a second weight "number:singular:0.5", female and
  // singular give -0.1 + 0.5 = 0.4. Required values ignore case, so "Female" meets "female", but
  // weights do not, so "Male" costs 0.1 against "male".
  const std::vector<Case> cases = {
      {"no arguments", {}, {{"gender", "male"}}, {}, true, 0.0},
      {"required value in another case",
       {{"required", "gender:female"}},
       {{"gender", "Female"}},
       {},
       true,
       0.0},
      {"required key missing",
       {{"required", "gender:female"}},
       {{"number", "singular"}},
       {},
       false,
       0.0},
      {"required value differs",
       {{"required", "gender:female"}},
       {{"gender", "male"}},
       {},
       false,
       0.0},
      {"required value from the shared part",
       {{"required", "gender:female"}},
       {},
       {{"gender", "female"}},
       true,
       0.0},
      {"each requirement must hold",
       {{"required", "gender:female"}, {"required", "number:plural"}},
       {{"gender", "female"}, {"number", "singular"}},
       {},
       false,
       0.0},
      {"requirement without a value is skipped", {{"required", "gender"}}, {}, {}, true, 0.0},
      {"weight of a met value",
       {{"relevancy", "gender:male:0.7"}},
       {{"gender", "male"}},
       {},
       true,
       0.7},
      {"other value costs 0.1",
       {{"relevancy", "gender:male:0.7"}},
       {{"gender", "female"}},
       {},
       true,
       -0.1},
      {"other value, then the value",
       {{"relevancy", "gender:male:0.7"}},
       {{"gender", "female"}, {"gender", "male"}},
       {},
       true,
       0.6},
      {"value compared exactly",
       {{"relevancy", "gender:male:0.7"}},
       {{"gender", "Male"}},
       {},
       true,
       -0.1},
      {"key missing", {{"relevancy", "gender:male:0.7"}}, {{"number", "singular"}}, {}, true, 0.0},
      {"shared values after the own ones",
       {{"relevancy", "gender:male:0.7"}},
       {{"gender", "female"}},
       {{"gender", "male"}},
       true,
       0.6},
      {"the first met weight ends it",
       {{"relevancy", "gender:male:0.7"}, {"relevancy", "number:singular:0.5"}},
       {{"gender", "male"}, {"number", "singular"}},
       {},
       true,
       0.7},
      {"weights before the met one still cost",
       {{"relevancy", "gender:male:0.7"}, {"relevancy", "number:singular:0.5"}},
       {{"gender", "female"}, {"number", "singular"}},
       {},
       true,
       0.4},
      {"weight that is not a number",
       {{"relevancy", "gender:male:heavy"}},
       {{"gender", "male"}},
       {},
       true,
       0.0},
      {"weight with trailing text",
       {{"relevancy", "gender:male:2.5kg"}},
       {{"gender", "male"}},
       {},
       true,
       2.5},
      {"weight without a value is skipped",
       {{"relevancy", "gender:0.7"}},
       {{"gender", "male"}},
       {},
       true,
       0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Concept* anaphor = add("vex::anaphora", 0, 1, 1, c.arguments);
    Concept* candidate = add("Person", 0, 0, 0, c.own);
    // Candidates have a shared part only when the case lists one, so the other rows also cover a
    // missing shared store.
    if (!c.shared.empty()) {
      candidate->edit_attributes().shared = std::make_shared<tir::Attributes>();
      for (const auto& [key, value] : c.shared) candidate->edit_attributes().shared->add(key, value);
    }
    const auto [accepted, relevancy] = tir::anaphora::calculate_relevancy(anaphor, candidate);
    EXPECT_EQ(accepted, c.accepted);
    // A tolerance is needed because 0.1 and 0.7 have no exact binary form and their sum may differ
    // from 0.6 in the last digits.
    EXPECT_NEAR(relevancy, c.relevancy, 1e-9);
  }
}

// Five sentences with a Person at the first word of each; the call stands at the third word.
class AnaphoraScope : public Anaphora {
 protected:
  // Because the call stands at the third word and the Person at the first, the Person of the
  // call's own sentence also lies before the anaphor and counts whenever the scope reaches that
  // sentence.
  AnaphoraScope() {
    sentences({"a b c d", "e f g h", "i j k l", "m n o p", "q r s t"});
    for (std::size_t s = 0; s < 5; ++s) add("Person", s, 0, 0);
  }
};

// A scope "from:to" is counted from the call's sentence, with 0 meaning that sentence itself. The
// return value says whether there was a range to search at all.
TEST_F(AnaphoraScope, SentencesSearched) {
  struct Case {
    std::size_t sentence;
    std::string scope;
    bool marked;
    std::vector<std::string> expected;
  };
  // From sentence 3, "-1:-1" leaves only sentence 2. From sentence 4, "-9:-3" would begin at -5,
  // is held at 0, and ends at 1. From sentence 3, "0:-1" runs backwards and gives false, yet from
  // sentence 0 the same scope still searches sentence 0. An end beyond the call's sentence, as in
  // "-1:1", gives false. The last row uses the lowest 32-bit int, which must parse and still start
  // at sentence 0.
  const std::vector<Case> cases = {
      {2, "-2:0", true, {"s0t0 0", "s1t0 0", "s2t0 0"}},
      {0, "-2:0", true, {"s0t0 0"}},
      {3, "0:-1", false, {}},
      {4, "1:0", true, {"s0t0 0", "s1t0 0", "s2t0 0", "s3t0 0", "s4t0 0"}},
      {3, "-1:-1", true, {"s2t0 0"}},
      {4, "-9:-3", true, {"s0t0 0", "s1t0 0"}},
      {2, "0:0", true, {"s2t0 0"}},
      {0, "0:-1", true, {"s0t0 0"}},
      {2, "-1:1", false, {}},
      {4, "-2147483648:0", true, {"s0t0 0", "s1t0 0", "s2t0 0", "s3t0 0", "s4t0 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sentence) + " " + c.scope);
    // The list belongs to the document and outlives a case, so it is emptied to leave only the
    // current case's candidates.
    store().candidates.clear();
    const Context context = call(c.sentence, 2, {{"concept", "Person"}, {"scope", c.scope}});
    EXPECT_EQ(tir::anaphora::mark_candidate(context), c.marked);
    EXPECT_EQ(candidates(), c.expected);
  }
}

// Two kinds of failure are kept apart. A scope that does not split into exactly two pieces at the
// colons raises the library's own exception, while two pieces that are not usable numbers let the
// standard number parser's exception through.
TEST_F(AnaphoraScope, MalformedScopesThrow) {
  const std::vector<std::string> pieces = {"-1", "-1:0:2", "", "-1::0", "0:0:", "::"};
  for (const auto& scope : pieces) {
    SCOPED_TRACE(scope);
    const Context context = call(2, 2, {{"concept", "Person"}, {"scope", scope}});
    try {
      tir::anaphora::mark_candidate(context);
      ADD_FAILURE() << "no exception";
    } catch (const tir::Exception& error) {
      EXPECT_STREQ(error.what(), "Anaphora attribute scope is not valid.");
    }
  }
  // A call without a scope argument has an empty one.
  EXPECT_THROW(tir::anaphora::mark_candidate(call(2, 3, {{"concept", "Person"}})), tir::Exception);

  // All of these have two pieces, even ":", whose pieces are both empty. Letters and empty text
  // make std::stoi throw std::invalid_argument, and values too large for an int make it throw
  // std::out_of_range; both derive from std::logic_error, so one handler serves.
  const std::vector<std::string> numbers = {"a:0",           ":0",           ":", "-1:x",
                                            "99999999999:0", "0:-3000000000"};
  for (const auto& scope : numbers) {
    SCOPED_TRACE(scope);
    const Context context = call(2, 2, {{"concept", "Person"}, {"scope", scope}});
    try {
      tir::anaphora::mark_candidate(context);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& error) {
      // The standard leaves the message text to the library, so only the word "stoi" is looked
      // for.
      EXPECT_NE(std::string(error.what()).find("stoi"), std::string::npos) << error.what();
    }
  }
  // The scope is parsed before any candidate is stored, so a call that throws leaves no partial
  // list behind.
  EXPECT_TRUE(store().candidates.empty());
}

TEST_F(AnaphoraScope, CallsWithoutConceptOrDocumentMarkNothing) {
  EXPECT_FALSE(tir::anaphora::mark_candidate(Context()));
  EXPECT_FALSE(tir::anaphora::mark_candidate(Context(doc.blackboard.get())));
}

// With the index pointer cleared, sentence 3 has to be found from the function concept. "-1:0"
// then yields the Persons of sentences 2 and 3, the same range a full context would give.
TEST_F(AnaphoraScope, CallWithoutSentenceUsesTheSentenceOfItsConcept) {
  Context context = call(3, 2, {{"concept", "Person"}, {"scope", "-1:0"}});
  context.sentence = nullptr;
  EXPECT_TRUE(tir::anaphora::mark_candidate(context));
  EXPECT_EQ(candidates(), (std::vector<std::string>{"s2t0 0", "s3t0 0"}));
}

TEST_F(Anaphora, WhichConceptsAreCandidates) {
  sentences({"a b c d e f g"});
  add("Person", 0, 0, 0, {{"gender", "male"}});
  add("Person", 0, 1, 1, {{"gender", "female"}});
  add("Place", 0, 2, 2);
  // A deleted concept stays in the annotation list and carries only a flag, so the search has to
  // test the flag itself.
  add("Person", 0, 3, 3)->flags |= Concept::deleted;
  // At the anaphor and after it: only no-referent markers count.
  add("Person", 0, 4, 4);
  add("Person", 0, 5, 5, {{"_ana", "no_referent"}});
  add("Person", 0, 6, 6, {{"_ana", "no_referent"}, {"gender", "female"}});
  // Only the first word passes here. The Person at word 1 is female, the one at word 4 has no
  // gender, and both markers fail the same requirement, one for lack of a gender and one for being
  // female. Markers are thus filtered by required values just like ordinary candidates.
  const Context context = call(0, 5,
                               {{"concept", "Person"},
                                {"scope", "0:0"},
                                {"required", "gender:male"},
                                {"relevancy", "gender:male:0.5"}});
  EXPECT_TRUE(tir::anaphora::mark_candidate(context));
  EXPECT_EQ(candidates(), (std::vector<std::string>{"s0t0 0.5"}));

  store().candidates.clear();
  // Without requirements the call at word 4 keeps both earlier Persons and both later markers.
  // Their relevancy is 0 because no weight is given.
  const Context open = call(0, 4, {{"concept", "Person"}, {"scope", "0:0"}});
  EXPECT_TRUE(tir::anaphora::mark_candidate(open));
  // The Person at the anaphor's own first word is neither a candidate nor a marker.
  EXPECT_EQ(candidates(), (std::vector<std::string>{"s0t0 0", "s0t1 0", "!s0t5 0", "!s0t6 0"}));
  for (const auto& entry : store().candidates) EXPECT_EQ(entry.anaphor, open.concept);
}

// Candidates in every sentence; a Quote closes off what lies before the end of its sentence.
class AnaphoraExcept : public Anaphora {
 protected:
  AnaphoraExcept() {
    sentences({"a b c d", "e f g h", "i j k l", "m n o p"});
    for (std::size_t s = 0; s < 4; ++s) add("Person", s, 0, 0);
  }

  // The scope "-3:0" reaches back to sentence 0 from sentence 3 and is cut off at 0 from sentence
  // 2, so anything absent from the result was removed by the except argument. Only the list is
  // returned; whether mark_candidate reported true is not looked at.
  std::vector<std::string> mark(const std::string& except, std::size_t sentence = 3) {
    store().candidates.clear();
    tir::anaphora::mark_candidate(
        call(sentence, 2, {{"concept", "Person"}, {"scope", "-3:0"}, {"except", except}}));
    return candidates();
  }

  const std::vector<std::string> all = {"s0t0 0", "s1t0 0", "s2t0 0", "s3t0 0"};
};

// An empty argument and a name with no occurrence both leave the range as the scope defined it.
TEST_F(AnaphoraExcept, NoExceptConceptLeavesTheWholeScope) {
  EXPECT_EQ(mark(""), all);
  EXPECT_EQ(mark("Quote"), all);
}

// The Quote stands at the fourth word, after the anaphor at the third, and still removes the
// Person at the first word. What counts is the sentence it lies in, not its side of the anaphor.
TEST_F(AnaphoraExcept, ConceptInTheLastSentenceLeavesNothingBeforeTheAnaphor) {
  add("Quote", 3, 3, 3);
  EXPECT_EQ(mark("Quote"), std::vector<std::string>{});
}

// Closing at sentence 2 removes sentences 0 to 2 whole, including the Person that stands before
// the Quote, and leaves sentence 3.
TEST_F(AnaphoraExcept, ConceptInTheSentenceBeforeKeepsTheLastSentence) {
  add("Quote", 2, 1, 2);
  EXPECT_EQ(mark("Quote"), std::vector<std::string>{"s3t0 0"});
  // A name listed twice counts once.
  EXPECT_EQ(mark("Quote:Quote"), std::vector<std::string>{"s3t0 0"});
}

// For a call in sentence 3 the sentences looked at are 2 and 3, so a Quote in sentence 1 changes
// nothing. For a call in sentence 2 they are 1 and 2, so the same Quote closes sentences 0 and 1.
TEST_F(AnaphoraExcept, OnlyTheLastTwoSentencesAreLookedAt) {
  add("Quote", 1, 1, 1);
  EXPECT_EQ(mark("Quote"), all);
  EXPECT_EQ(mark("Quote", 2), (std::vector<std::string>{"s2t0 0"}));
}

TEST_F(AnaphoraExcept, DeletedConceptsDoNotClose) {
  add("Quote", 2, 1, 1)->flags |= Concept::deleted;
  EXPECT_EQ(mark("Quote"), all);
}

// Every listed name has to be met within one window. The Speaker at word 2 lies inside the Quote
// over words 1 to 3, and the order in which the argument lists them makes no difference.
TEST_F(AnaphoraExcept, SeveralNamesCloseWhenTheyNest) {
  add("Quote", 2, 1, 3);
  add("Speaker", 2, 2, 2);
  EXPECT_EQ(mark("Quote:Speaker"), std::vector<std::string>{"s3t0 0"});
  EXPECT_EQ(mark("Speaker:Quote"), std::vector<std::string>{"s3t0 0"});
  // A name without any occurrence keeps the window open.
  EXPECT_EQ(mark("Quote:Speaker:Date"), all);
  // An empty piece is a name no concept has.
  EXPECT_EQ(mark("Quote::Speaker"), all);
}

// Both names occur in the sentence, but word 3 lies outside the Quote at word 1, so no single
// window holds them together.
TEST_F(AnaphoraExcept, SeveralNamesSideBySideDoNotClose) {
  add("Quote", 2, 1, 1);
  add("Speaker", 2, 3, 3);
  EXPECT_EQ(mark("Quote:Speaker"), all);
}

// Each of the first four concepts begins after the one before it ends, so the window restarts
// every time and holds only one name. The last Speaker covers the same word as the second Quote,
// so both names meet there and sentence 2 closes.
TEST_F(AnaphoraExcept, TheWindowRestartsAtAConceptOutsideIt) {
  add("Quote", 2, 0, 1);
  add("Speaker", 2, 2, 2);
  add("Quote", 2, 3, 3);
  add("Speaker", 3, 0, 0);
  EXPECT_EQ(mark("Quote:Speaker"), all);
  add("Speaker", 2, 3, 3);
  EXPECT_EQ(mark("Quote:Speaker"), std::vector<std::string>{"s3t0 0"});
}

// Resolution of lists made by hand: "a b c d e" then "f g h i j", anaphors in the second.
struct ResolutionDocument : AnaphoraDocument {
  ResolutionDocument() { sentences({"a b c d e", "f g h i j"}); }

  // Anaphors are always placed in sentence 1, which starts at offset 10, so token 3 is the "i" at
  // 16 to 17 seen in the expected strings.
  Concept* anaphor(std::size_t token, const Pairs& arguments = {}) {
    return add("vex::anaphora", 1, token, token, arguments);
  }
  // Entries go straight into the list without mark_candidate, so the relevancy and the before flag
  // are whatever the test says and need not agree with the concepts' positions or attributes.
  void candidate(Concept* anaphor, Concept* candidate, double relevancy, bool before = true) {
    store().candidates.push_back({anaphor, candidate, relevancy, before});
  }
  void resolve() { tir::anaphora::apply_cluster(doc.blackboard.get()); }
  // Names of the entries still in the list, in list order. After a resolution these are the
  // winners, one for each anaphor that found a referent.
  std::vector<std::string> kept() {
    std::vector<std::string> listed;
    for (const auto& entry : store().candidates) listed.push_back(names[entry.candidate]);
    return listed;
  }
};

class AnaphoraResolution : public ::testing::Test, public ResolutionDocument {};

// The candidate scored 0.7 wins over the one at 0.3, and its attributes appear on a new Person
// over the anaphor. It has no canonical of its own, so its text "b" becomes the referent's. The
// loser leaves the candidate list, but its concept stays in the document.
TEST_F(AnaphoraResolution, TheMostRelevantCandidateWins) {
  Concept* he = anaphor(3);
  candidate(he, add("Person", 0, 0, 0, {{"name", "low"}}), 0.3);
  candidate(he, add("Person", 0, 1, 1, {{"name", "high"}}), 0.7);
  resolve();
  EXPECT_EQ(concepts(), (std::vector<std::string>{"Person[0,1]@name=low;", "Person[2,3]@name=high;",
                                                  "Person[16,17]@canonical=b;name=high;"}));
  ASSERT_EQ(store().candidates.size(), 1u);
  EXPECT_EQ(names[store().candidates[0].candidate], "s0t1");
}

// With equal relevancy the sentence nearer to the anaphor is preferred, and inside one sentence
// the earlier word. List order must not decide, which is why pairs are tried both ways round.
TEST(AnaphoraResolutionTies, EqualRelevancy) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::size_t, std::size_t>> candidates;  // (sentence, token)
    std::string expected;
  };
  // In the last row sentence 1 beats sentence 0 first, and then word 1 beats word 2, giving
  // "s1t1".
  const std::vector<Case> cases = {
      {"same sentence: the earlier one", {{0, 3}, {0, 1}}, "s0t1"},
      {"same sentence, listed the other way", {{0, 1}, {0, 3}}, "s0t1"},
      {"the nearer sentence", {{0, 4}, {1, 0}}, "s1t0"},
      {"the nearer sentence, listed first", {{1, 0}, {0, 4}}, "s1t0"},
      {"three in two sentences", {{0, 0}, {1, 2}, {1, 1}}, "s1t1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResolutionDocument fresh;
    Concept* it = fresh.anaphor(4);
    for (const auto& [s, t] : c.candidates) fresh.candidate(it, fresh.add("Thing", s, t, t), 0.0);
    fresh.resolve();
    EXPECT_EQ(fresh.kept(), std::vector<std::string>{c.expected});
  }
  // The same candidate twice gives one referent.
  ResolutionDocument twice;
  Concept* it = twice.anaphor(4);
  Concept* thing = twice.add("Thing", 0, 2, 2);
  twice.candidate(it, thing, 0.0);
  twice.candidate(it, thing, 0.0);
  twice.resolve();
  EXPECT_EQ(twice.kept(), std::vector<std::string>{"s0t2"});
}

// The later concept is both created first and listed first, so neither creation order nor list
// order can explain why the earlier word wins.
TEST_F(AnaphoraResolution, FirstOfTheSameSentenceWinsOverTheLaterOne) {
  // "Two candidates with relevancy 0 in the same sentence": whichever way round they come.
  Concept* he = anaphor(2);
  Concept* later = add("Person", 0, 4, 4);
  Concept* earlier = add("Person", 0, 1, 1);
  candidate(he, later, 0.0);
  candidate(he, earlier, 0.0);
  resolve();
  ASSERT_EQ(store().candidates.size(), 1u);
  EXPECT_EQ(store().candidates[0].candidate, earlier);
}

// A marker is an entry whose before flag is false. It takes away one candidate of its anaphor and
// leaves the list itself, so as many markers as candidates leave no referent.
TEST(AnaphoraResolutionMarkers, EachMarkerCancelsOneCandidate) {
  struct Case {
    std::string name;
    std::vector<std::pair<double, bool>> entries;  // (relevancy, before); token i of sentence 0
    std::vector<std::string> expected;
  };
  // Cancelling goes by list position, not by relevancy. In the third row the marker removes the
  // 0.9 entry because it is first, and 0.4 at token 3 then beats 0.2. In the fourth row two
  // markers remove 0.9 and 0.2, leaving token 4.
  const std::vector<Case> cases = {
      {"a marker cancels the one candidate", {{0.5, true}, {0.0, false}}, {}},
      {"a lone marker", {{0.0, false}}, {}},
      {"a marker removes the first candidate, the best of the rest wins",
       {{0.9, true}, {0.2, true}, {0.0, false}, {0.4, true}},
       {"s0t3"}},
      {"two markers remove two candidates",
       {{0.9, true}, {0.0, false}, {0.2, true}, {0.0, false}, {0.4, true}},
       {"s0t4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResolutionDocument fresh;
    Concept* he = fresh.anaphor(3);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      Concept* place = c.entries[i].second
                           ? fresh.add("Person", 0, i, i)
                           : fresh.add("Person", 1, 4, 4, {{"_ana", "no_referent"}});
      fresh.candidate(he, place, c.entries[i].first, c.entries[i].second);
    }
    fresh.resolve();
    EXPECT_EQ(fresh.kept(), c.expected);
    const auto added = fresh.concepts();
    // A referent covers the anaphor at 16 to 17, while the markers stand on the last word at 18,
    // so this prefix cannot mistake a marker for a referent.
    const bool referent = std::any_of(added.begin(), added.end(), [](const std::string& line) {
      return line.rfind("Person[16,17]", 0) == 0;
    });
    EXPECT_EQ(referent, !c.expected.empty());
  }
}

// The marker belongs to the "h" anaphor and cancels that anaphor's only candidate. The "g" anaphor
// has a different text and keeps its own.
TEST_F(AnaphoraResolution, MarkersMatchAnaphorsByText) {
  Concept* first = anaphor(1);   // "g"
  Concept* second = anaphor(2);  // "h"
  candidate(first, add("Person", 0, 0, 0), 0.0);
  candidate(second, add("Person", 0, 1, 1), 0.0);
  candidate(second, add("Person", 1, 4, 4, {{"_ana", "no_referent"}}), 0.0, false);
  resolve();
  ASSERT_EQ(store().candidates.size(), 1u);
  EXPECT_EQ(store().candidates[0].anaphor, first);
}

// This filter differs from the check made while marking: it compares with case and reads only the
// candidate's own attributes. It is also skipped for a list of one entry, so a sole male candidate
// survives a demand for female.
TEST_F(AnaphoraResolution, RequirementFilterIsExactAndSkippedForOneEntry) {
  Concept* she = anaphor(3, {{"required", "gender:female"}});
  // Alone, a contradicting candidate is taken.
  Concept* alone = add("Person", 0, 0, 0, {{"gender", "male"}});
  candidate(she, alone, 0.0);
  resolve();
  EXPECT_EQ(store().candidates.size(), 1u);
  EXPECT_EQ(store().candidates[0].candidate, alone);

  store().candidates.clear();
  Concept* upper = add("Person", 0, 2, 2, {{"gender", "Female"}});
  Concept* lower = add("Person", 0, 1, 1, {{"gender", "female"}});
  // One contradicting value is enough for removal, even though the required value is present
  // beside it.
  Concept* mixed = add("Person", 0, 3, 3, {{"gender", "female"}, {"gender", "male"}});
  Concept* shared = add("Person", 0, 4, 4);
  shared->edit_attributes().shared = std::make_shared<tir::Attributes>();
  shared->edit_attributes().shared->add("gender", "male");
  candidate(she, upper, 0.9);
  candidate(she, mixed, 0.9);
  candidate(she, shared, 0.0);
  candidate(she, lower, 0.5);
  // "Female" fails on case and the mixed concept fails on "male", so the shared and the lower one
  // remain. The resolution that follows picks the lower one, 0.5 against 0.0.
  tir::anaphora::filter_invalid_required_attributes(store().candidates);
  // Only own attributes count, compared with case; the shared "male" passes.
  EXPECT_EQ(kept(), (std::vector<std::string>{"s0t4", "s0t1"}));
  resolve();
  ASSERT_EQ(store().candidates.size(), 1u);
  EXPECT_EQ(store().candidates[0].candidate, lower);
}

// The first entry's anaphor asks for nothing, so the list is not filtered, even though the second
// anaphor's requirement contradicts its candidate. Callers that want a requirement applied must
// pass a list that begins with that anaphor.
TEST_F(AnaphoraResolution, RequirementsComeFromTheFirstEntrysAnaphor) {
  Concept* open = anaphor(1);
  Concept* strict = anaphor(3, {{"required", "gender:female"}});
  candidate(open, add("Person", 0, 0, 0, {{"gender", "male"}}), 0.0);
  candidate(strict, add("Person", 0, 1, 1, {{"gender", "male"}}), 0.0);
  tir::anaphora::filter_invalid_required_attributes(store().candidates);
  EXPECT_EQ(store().candidates.size(), 2u);
}

// The referent holds the very same shared store as the candidate, not a copy, so a value added
// there is seen through both. Own attributes are copied over separately.
TEST_F(AnaphoraResolution, TheReferentCarriesTheCandidatesAttributes) {
  Concept* she = anaphor(3, {{"required", "gender:female"}, {"required", "number:singular"}});
  Concept* named = add("Person", 0, 0, 1, {{"canonical", "Ann Lee"}, {"number", "singular"}});
  named->edit_attributes().shared = std::make_shared<tir::Attributes>();
  named->edit_attributes().shared->add("id", "7");
  candidate(she, named, 0.0);
  resolve();
  Concept* referent = nullptr;
  for (tir::Annotation& item : doc.builder.sentence(1)->annotations) {
    // The type is tested before the cast because a sentence's list mixes concepts with other
    // annotations such as tokens.
    if (item.type != Concept::type_id) continue;
    auto& found = static_cast<Concept&>(item);
    if (found.uri == "Person") referent = &found;
  }
  ASSERT_NE(referent, nullptr);
  EXPECT_EQ(referent->begin, she->begin);
  EXPECT_EQ(referent->end, she->end);
  EXPECT_EQ(referent->attributes().shared, named->attributes().shared);
  EXPECT_EQ(referent->get_attribute("canonical"), "Ann Lee");
  EXPECT_EQ(referent->get_attribute("id"), "7");
  // A required key the candidate lacked is given to both, through the shared part.
  EXPECT_EQ(named->attributes().shared->get_attribute("gender"), "female");
  EXPECT_EQ(referent->get_attribute("gender"), "female");
  EXPECT_EQ(referent->attributes().own.get_attribute("number"), "singular");
  // Still only canonical and number: the added gender went into the shared store and not into the
  // candidate's own one.
  EXPECT_EQ(named->attributes().own.size(), 2u);
}

// The words at 2 to 5 read "b c", which becomes the referent's canonical. It is not written back
// to the candidate, whereas the required gender is given to both.
TEST_F(AnaphoraResolution, ACandidateWithoutCanonicalGivesItsText) {
  Concept* he = anaphor(3, {{"required", "gender:male"}});
  Concept* plain = add("Person", 0, 1, 2);
  candidate(he, plain, 0.0);
  resolve();
  EXPECT_EQ(concepts(), (std::vector<std::string>{"Person[2,5]@gender=male;",
                                                  "Person[16,17]@canonical=b c;gender=male;"}));
}

// The Person already covering the anaphor keeps its identity, but its own attributes are replaced
// and not merged, so "old" is gone. Two concepts remain: the candidate and the updated one.
TEST_F(AnaphoraResolution, AnExistingConceptOverTheAnaphorIsUpdated) {
  Concept* he = anaphor(3);
  Concept* there = add("Person", 1, 3, 3, {{"old", "yes"}});
  candidate(he, add("Person", 0, 0, 0, {{"name", "new"}}), 0.0);
  resolve();
  EXPECT_EQ(there->attributes().own.get_attribute("old"), "");
  EXPECT_EQ(there->attributes().own.get_attribute("name"), "new");
  EXPECT_EQ(concepts().size(), 2u);
}

// Required values are passed on only once a referent was added. Here it is refused, so the
// candidate must not gain a gender it would otherwise have received.
TEST_F(AnaphoraResolution, ARefusedReferentLeavesTheCandidateAlone) {
  Concept* he = anaphor(3, {{"required", "gender:male"}});
  // A longer concept of the same name around the anaphor refuses the referent.
  add("Person", 1, 2, 4);
  Concept* bob = add("Person", 0, 0, 0);
  candidate(he, bob, 0.0);
  resolve();
  EXPECT_FALSE(bob->has_attribute("gender"));
  EXPECT_EQ(concepts().size(), 2u);
}

// Entries of the later anaphor are listed first, yet each group is resolved by itself and takes
// the uri of its own candidate: a Person over "g" and a City over "i".
TEST_F(AnaphoraResolution, EachAnaphorGetsItsOwnReferent) {
  Concept* first = anaphor(1);
  Concept* second = anaphor(3);
  candidate(second, add("City", 0, 0, 0), 0.0);
  candidate(first, add("Person", 0, 1, 1), 0.0);
  resolve();
  EXPECT_EQ(store().candidates.size(), 2u);
  const auto added = concepts();
  EXPECT_NE(std::find(added.begin(), added.end(), "Person[12,13]@canonical=b;"), added.end());
  EXPECT_NE(std::find(added.begin(), added.end(), "City[16,17]@canonical=a;"), added.end());
}

// A null document is accepted by both entry points and does nothing.
TEST_F(AnaphoraResolution, EmptyListsAndNoDocument) {
  resolve();
  EXPECT_TRUE(store().candidates.empty());
  tir::anaphora::apply_cluster(nullptr);
  tir::anaphora::apply(nullptr);
  // Entries without concepts are dropped rather than followed.
  store().candidates.push_back({nullptr, nullptr, 0.0, true});
  resolve();
  EXPECT_TRUE(store().candidates.empty());
}

// The whole pass over calls recorded by the handler.
class AnaphoraPass : public Anaphora {
 protected:
  AnaphoraPass() {
    sentences({"a b c", "d e f", "g h i"});
    add("Person", 0, 0, 0, {{"gender", "male"}});
    add("Person", 0, 1, 1, {{"gender", "female"}});
    add("Person", 1, 0, 0, {{"gender", "female"}});
  }
  // Candidates of the given gender score 1 and those of the other gender -0.1. The handler may be
  // a temporary because the recorded calls are kept in the document's store.
  void record(std::size_t sentence, std::size_t token, const std::string& gender) {
    tir::anaphora::Handler()(
        call(sentence, token,
             {{"concept", "Person"}, {"scope", "-2:0"}, {"relevancy", "gender:" + gender + ":1"}}));
  }
  void pass() { tir::anaphora::apply(doc.blackboard.get()); }
};

// Calls are recorded out of order and handled by position: "f" at 10, "h" at 14, "i" at 16. For
// "f" both "b" and "d" score 1, and "d" wins because its sentence is nearer. For "h" only "a" is
// male. For "i" the female choice again leads to "d".
TEST_F(AnaphoraPass, ResolvesEveryRecordedCall) {
  record(2, 1, "male");    // "h"
  record(1, 2, "female");  // "f"
  record(2, 2, "female");  // "i"
  pass();
  EXPECT_EQ(
      concepts(),
      (std::vector<std::string>{
          "Person[0,1]@gender=male;", "Person[2,3]@gender=female;", "Person[6,7]@gender=female;",
          "Person[10,11]@canonical=d;gender=female;", "Person[14,15]@canonical=a;gender=male;",
          "Person[16,17]@canonical=d;gender=female;"}));
  // The calls stay, in order, and the last group's candidates are kept.
  ASSERT_EQ(store().contexts.size(), 3u);
  EXPECT_EQ(store().contexts[0].concept->begin, 10);
  EXPECT_EQ(store().contexts[2].concept->begin, 16);
  ASSERT_EQ(store().candidates.size(), 1u);
  EXPECT_EQ(store().candidates[0].anaphor->begin, 16);

  // A second pass resolves them all again without adding more.
  const auto before = concepts();
  pass();
  EXPECT_EQ(concepts(), before);
}

// The two calls begin at offset 14 but end at different words, so they form one group although
// their function concepts differ.
TEST_F(AnaphoraPass, CallsAtOneOffsetShareOneReferent) {
  Concept* short_call = add("vex::anaphora", 2, 1, 1, {{"concept", "Person"}, {"scope", "-2:0"}});
  Concept* long_call = add("vex::anaphora", 2, 1, 2, {{"concept", "Person"}, {"scope", "-2:0"}});
  // The contexts are built by hand because call() covers a single word, and one of these has to
  // span two.
  auto* index = &doc.blackboard->sentences.at(2).second;
  tir::anaphora::Handler()(Context(doc.blackboard.get(), index, short_call, short_call));
  tir::anaphora::Handler()(Context(doc.blackboard.get(), index, long_call, long_call));
  pass();
  std::size_t referents = 0;
  // Only the start offset is compared, so a referent of either length would be counted.
  for (const auto& line : concepts()) referents += line.rfind("Person[14,", 0) == 0 ? 1 : 0;
  EXPECT_EQ(referents, 1u);
}

// The scope "-2" has one piece and throws when its group is reached. The call at "f" comes earlier
// in the text and has been resolved by then, so its referent stays in the document.
TEST_F(AnaphoraPass, ABadScopeStopsThePassAfterTheEarlierGroups) {
  record(1, 2, "female");
  tir::anaphora::Handler()(call(2, 1, {{"concept", "Person"}, {"scope", "-2"}}));
  try {
    pass();
    ADD_FAILURE() << "no exception";
  } catch (const tir::Exception& error) {
    EXPECT_STREQ(error.what(), "Anaphora attribute scope is not valid.");
  }
  const auto added = concepts();
  EXPECT_NE(std::find(added.begin(), added.end(), "Person[10,11]@canonical=d;gender=female;"),
            added.end());
}

TEST_F(AnaphoraPass, NothingRecordedNothingDone) {
  const auto before = concepts();
  pass();
  EXPECT_EQ(concepts(), before);
  EXPECT_TRUE(store().contexts.empty());
}

}  // namespace

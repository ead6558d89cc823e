/*
 * Exercises the copying of attributes from one concept to another, first through
 * inherit_attributes itself and then through the two rule functions built on it. The inherit
 * handler searches the function concept's whole span for exact uris and joins the first source to
 * the first target. The push handler takes its source among the concepts on the function's own
 * span and its targets from the capture group, and it accepts patterns for both. Results are
 * compared as text showing a concept's own and shared stores separately, since the store a value
 * lands in is part of the behaviour.
 */
#include "actions/attribute_transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "actions/rule_functions.h"
#include "document/attributes.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "foundation/logging.h"
#include "rules/add_concept.h"
#include "tests/support/capture.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Concept;
using tir::runtime::Context;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "own|shared": each store as name=value; pairs, "-" for a missing shared store.
std::string stores_of(const Concept& concept_) {
  std::ostringstream out;
  // Entries print in name order, not in the order they were added, and "_" sorts before lower-case
  // letters. Adding gender, age and _rule therefore reads "_rule=r7;age=3;gender=male;".
  out << concept_.attributes().own << '|';
  if (concept_.attributes().shared) {
    out << *concept_.attributes().shared;
  } else {
    out << '-';
  }
  return out.str();
}

// A null pointer leaves the concept without a shared store, while a pointer to an empty list gives
// it an empty one. The difference matters because a target that has a shared store receives its
// public names there.
void fill(Concept& concept_, const Pairs& own, const Pairs* shared) {
  for (const auto& [name, value] : own) concept_.edit_attributes().own.add(name, value);
  if (shared != nullptr) {
    concept_.edit_attributes().shared = std::make_shared<tir::Attributes>();
    for (const auto& [name, value] : *shared) concept_.edit_attributes().shared->add(name, value);
  }
}

TEST(InheritAttributes, CopiesTheSelectedNamesIntoTheTargetsStores) {
  struct Case {
    std::string name;
    std::string pattern;
    bool target_shares;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"everything, target without a shared store", "", false,
       "_rule=r7;age=3;city=Paris;gender=male;kind=old;|-"},
      // Private names stay in the target's own store.
      {"everything, target with a shared store", "", true,
       "_rule=r7;kind=old;|age=3;city=Paris;gender=male;"},
      {"an exact name", "gender", false, "gender=male;kind=old;|-"},
      {"an exact name never matches part of a name", "gend", false, "kind=old;|-"},
      {"a pattern over whole names", "/[a-g].*/", false,
       "age=3;city=Paris;gender=male;kind=old;|-"},
      {"a pattern that selects a private name", "/_.*/", true, "_rule=r7;kind=old;|"},
  };
  const Pairs own = {{"gender", "male"}, {"age", "3"}, {"_rule", "r7"}};
  const Pairs shared = {{"city", "Paris"}};
  const Pairs none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Concept from(0, 5, "Person");
    fill(from, own, &shared);
    Concept to(0, 5, "Agent");
    fill(to, {{"kind", "old"}}, c.target_shares ? &none : nullptr);
    tir::inherit_attributes(&from, &to, c.pattern);
    EXPECT_EQ(stores_of(to), c.expected);
    // The source is only read.
    EXPECT_EQ(stores_of(from), "_rule=r7;age=3;gender=male;|city=Paris;");
  }
}

// A name may hold several values, so copying male beside female keeps both. The second call finds
// the pair gender=male already there and adds nothing.
TEST(InheritAttributes, ExistingValuesStayAndAreNotAddedTwice) {
  Concept from(0, 5, "Person");
  fill(from, {{"gender", "male"}}, nullptr);
  Concept to(0, 5, "Agent");
  fill(to, {{"gender", "female"}}, nullptr);
  tir::inherit_attributes(&from, &to, "");
  tir::inherit_attributes(&from, &to, "");
  EXPECT_EQ(stores_of(to), "gender=female;gender=male;|-");
}

// The group in "g(" is not closed, so the expression cannot compile. One error goes to the log,
// nothing is printed to standard error, and the target stays empty instead of receiving
// everything.
TEST(InheritAttributes, APatternThatDoesNotCompileCopiesNothing) {
  Concept from(0, 5, "Person");
  fill(from, {{"gender", "male"}}, nullptr);
  Concept to(0, 5, "Agent");
  tir::testing::CaptureStderr err;
  tir::testing::CapturedLog log;
  tir::inherit_attributes(&from, &to, "/g(/");
  EXPECT_EQ(err.finish(), "");
  ASSERT_EQ(log.texts(tir::wlog::error).size(), 1u);
  EXPECT_EQ(log.texts(tir::wlog::error)[0].rfind("Could not parse regular expression. ", 0), 0U);
  EXPECT_EQ(stores_of(to), "|-");
}

// A concept copied into itself, or into a concept holding the same shared store: the entries
// the copy walks are those it adds to, so they are taken before anything is added.
TEST(InheritAttributes, CopyIntoItselfOrIntoTheSameSharedStore) {
  struct Case {
    std::string name;
    bool shares;
    std::string pattern;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no shared store: every entry is there already", false, "", "_x=1;gender=male;name=Ann;|-"},
      // Own names reach the shared store, which the concept's own walk is not reading.
      {"with a shared store", true, "",
       "_x=1;gender=male;name=Ann;|city=Rome;gender=male;name=Ann;"},
      {"with a pattern", true, "/g.*/", "_x=1;gender=male;name=Ann;|city=Rome;gender=male;"},
  };
  const Pairs shared = {{"city", "Rome"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Concept self(0, 5, "Person");
    fill(self, {{"name", "Ann"}, {"gender", "male"}, {"_x", "1"}}, c.shares ? &shared : nullptr);
    tir::inherit_attributes(&self, &self, c.pattern);
    EXPECT_EQ(stores_of(self), c.expected);
  }

  // Two mentions of one conjecture hold one shared store.
  Concept first(0, 5, "Person");
  Concept second(10, 15, "Person");
  fill(first, {{"name", "Ann"}}, &shared);
  // Both concepts now point to one store. Copying first to second adds name=Ann to it, and copying
  // back adds role=chair, so each sees both values there while their own stores stay as they were.
  second.edit_attributes().shared = first.attributes().shared;
  second.edit_attributes().own.add("role", "chair");
  tir::inherit_attributes(&first, &second, "");
  tir::inherit_attributes(&second, &first, "");
  EXPECT_EQ(stores_of(first), "name=Ann;|city=Rome;name=Ann;role=chair;");
  EXPECT_EQ(stores_of(second), "role=chair;|city=Rome;name=Ann;role=chair;");
}

// The sentence "Dr John Smith came home": Dr 0-2, John 3-7, Smith 8-13, came 14-18, home 19-23.
// A concept added over a span that already has concepts goes in front of them.
class Transfer : public ::testing::Test {
 protected:
  Transfer() { doc.add_sentence("Dr John Smith came home"); }

  Concept* add(const std::string& uri, std::size_t first, std::size_t last,
               const Pairs& attributes = {}) {
    return doc.builder.add_concept(uri, doc.token(0, first), doc.token(0, last), attributes);
  }
  // No capture means the call is treated as made outside a match. The sentence index is left null
  // as well, so the handlers have to work from the concepts alone.
  Context context_of(Concept* function, Concept* capture = nullptr) {
    return Context(doc.blackboard.get(), nullptr, function, capture);
  }

  tir::testing::LexiconDocument doc;
};

// The result follows the order of the annotation list, not of creation, and includes a concept
// that stands before the function in that list but covers the same span. Left out are the deleted
// Person, the one over John to came, which ends beyond the function's span, and those at Dr and
// came.
TEST_F(Transfer, FindConceptsLooksAtTheFunctionsWholeSpan) {
  Concept* nested = add("Person", 2, 2);
  Concept* after = add("Person", 1, 2);
  Concept* function = add("vex::inherit", 1, 2);
  Concept* before = add("Person", 1, 2);
  Concept* deleted = add("Person", 1, 1);
  deleted->flags |= Concept::deleted;
  Concept* longer = add("Person", 1, 3);
  add("Person", 0, 0);
  add("Person", 3, 3);
  add("Place", 2, 2);
  // longer, before, function, after, deleted, John, Place, nested, Smith
  ASSERT_EQ(longer->next, before);

  EXPECT_EQ(tir::find_concepts(function, "Person"), (std::vector<Concept*>{before, after, nested}));
  EXPECT_EQ(tir::find_concepts(function, "Persons"), std::vector<Concept*>{});
  // The uri is exact: slashes are part of it.
  EXPECT_EQ(tir::find_concepts(function, "/Person/"), std::vector<Concept*>{});
  EXPECT_EQ(tir::find_concepts(function, "vex::inherit"), std::vector<Concept*>{function});
}

// The concept before the function is the head of the list, so the walk back over concepts with the
// same start must stop there without stepping past it.
TEST(FindConcepts, ARunReachingTheListsBeginningStartsThere) {
  tir::AnnotationCollection list;
  auto* outer = new Concept(0, 4, "Person");
  auto* function = new Concept(0, 4, "vex::inherit");
  auto* token = new tir::Token(0, 4, "Anna");
  auto* end = new tir::EndAnnotation(4, 4);
  for (tir::Annotation* a : std::vector<tir::Annotation*>{outer, function, token, end}) {
    list.push_back(a);
  }
  // No builder made this list, so the end of each span has to be set by hand.
  outer->end_annotation = end;
  function->end_annotation = end;
  EXPECT_EQ(tir::find_concepts(function, "Person"), std::vector<Concept*>{outer});
}

// First means first in the text: the concepts at Smith are created before those at Ann and Dr, and
// still come second. The second target must stay empty in every row, which shows that only one
// pair is served. "/Person/" finds nothing because this function takes its uris literally.
TEST_F(Transfer, InheritCopiesFromTheFirstSourceToTheFirstTarget) {
  struct Case {
    std::string name;
    Pairs arguments;
    std::string first_target;
  };
  const std::vector<Case> cases = {
      {"all attributes", {{"from", "Person"}, {"to", "Agent"}}, "gender=male;name=Ann;|-"},
      {"one name",
       {{"from", "Person"}, {"to", "Agent"}, {"attributes", "gender"}},
       "gender=male;|-"},
      {"a pattern", {{"from", "Person"}, {"to", "Agent"}, {"attributes", "/n.*/"}}, "name=Ann;|-"},
      {"slashes are part of an exact uri", {{"from", "/Person/"}, {"to", "Agent"}}, "|-"},
      {"no target", {{"from", "Person"}, {"to", "Agents"}}, "|-"},
      {"no source", {{"from", "Persons"}, {"to", "Agent"}}, "|-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tir::testing::LexiconDocument fresh;
    fresh.add_sentence("Dr Ann Smith");
    auto at = [&](std::size_t i) { return fresh.token(0, i); };
    Concept* second_source = fresh.builder.add_concept("Person", at(2), at(2), {{"x", "1"}});
    fresh.builder.add_concept("Person", at(1), at(1), {{"gender", "male"}, {"name", "Ann"}});
    Concept* second_target = fresh.builder.add_concept("Agent", at(2), at(2));
    Concept* first_target = fresh.builder.add_concept("Agent", at(0), at(0));
    Concept* function = fresh.builder.add_concept("vex::inherit", at(0), at(2), c.arguments);
    tir::InheritAttHandler()(Context(fresh.blackboard.get(), nullptr, function, nullptr));
    EXPECT_EQ(stores_of(*first_target), c.first_target);
    EXPECT_EQ(stores_of(*second_target), "|-");
    EXPECT_EQ(stores_of(*second_source), "x=1;|-");
  }
}

TEST_F(Transfer, MissingArgumentsAreLogged) {
  // An empty value for "from" counts as a missing one, and the message is the same in all four
  // cases.
  const std::vector<Pairs> inherit_cases = {
      {{"from", "Person"}}, {{"to", "Agent"}}, {{"from", ""}, {"to", "Agent"}}, {}};
  for (const auto& arguments : inherit_cases) {
    Concept* target = add("Agent", 1, 1);
    Concept* function = add("vex::inherit", 1, 1, arguments);
    // Built inside the loop, the capture holds just the messages of the current case.
    tir::testing::CapturedLog log;
    tir::InheritAttHandler()(context_of(function));
    EXPECT_EQ(
        log.texts(tir::wlog::error),
        std::vector<std::string>{"vex::inherit function requires a from and to attributes !"});
    EXPECT_EQ(stores_of(*target), "|-");
  }

  struct PushCase {
    Pairs arguments;
    std::string logged;
  };
  // The push message ends with the function's attributes in name order, which is why _rule comes
  // before from although it was given second.
  const std::vector<PushCase> push_cases = {
      {{{"from", "Person"}, {"_rule", "r1"}},
       "vex::push_att function requires a 'from' and 'to' attribute !_rule=r1;from=Person;"},
      {{{"to", "Agent"}}, "vex::push_att function requires a 'from' and 'to' attribute !to=Agent;"},
      {{}, "vex::push_att function requires a 'from' and 'to' attribute !"},
  };
  for (const auto& c : push_cases) {
    Concept* target = add("Agent", 2, 2);
    Concept* function = add("vex::push_att", 2, 2, c.arguments);
    tir::testing::CapturedLog log;
    tir::PushAttHandler()(context_of(function));
    EXPECT_EQ(log.texts(tir::wlog::error), std::vector<std::string>{c.logged});
    EXPECT_EQ(stores_of(*target), "|-");
  }
}

// A match "Dr John Smith" whose capture group Title holds a Person over "John Smith" with a
// PersonName over "Smith" inside, and the function concept over the whole match.
class PushAtt : public Transfer {
 protected:
  PushAtt() {
    inner = add("PersonName", 2, 2);
    person = add("Person", 1, 2);
    source = add("Source", 0, 2, {{"gender", "female"}, {"_rank", "1"}});
    capture = add("Title", 0, 2);
  }

  // The function concept covers the same three words as Source, which makes Source one of its
  // siblings and thus reachable as the "from" concept.
  void push(const Pairs& arguments, Concept* group) {
    Concept* function = add("vex::push_att", 0, 2, arguments);
    tir::PushAttHandler()(context_of(function, group));
    last_function = function;
  }

  Concept* inner = nullptr;
  Concept* person = nullptr;
  Concept* source = nullptr;
  Concept* capture = nullptr;
  Concept* last_function = nullptr;
};

// Every match receives the attributes, at different depths: the Person, the PersonName inside it,
// and the capture concept itself. The function concept is only read.
TEST_F(PushAtt, APatternReachesEveryMatchingConceptOfTheCaptureGroup) {
  push({{"from", "Source"}, {"to", "/(Person.*|Title)/"}}, capture);
  EXPECT_EQ(stores_of(*person), "_rank=1;gender=female;|-");
  EXPECT_EQ(stores_of(*inner), "_rank=1;gender=female;|-");
  EXPECT_EQ(stores_of(*capture), "_rank=1;gender=female;|-");
  EXPECT_EQ(stores_of(*last_function), "from=Source;to=/(Person.*|Title)/;|-");
}

TEST_F(PushAtt, AnExactNameAndARestrictedCopy) {
  struct Case {
    std::string name;
    Pairs arguments;
    std::string person;
    std::string inner;
  };
  const std::vector<Case> cases = {
      {"an exact name", {{"from", "Source"}, {"to", "Person"}}, "_rank=1;gender=female;|-", "|-"},
      {"one attribute",
       {{"from", "Source"}, {"to", "Person"}, {"attributes", "gender"}},
       "gender=female;|-",
       "|-"},
      {"a name pattern",
       {{"from", "Source"}, {"to", "/Person.*/"}, {"attributes", "/_.*/"}},
       "_rank=1;|-",
       "_rank=1;|-"},
      {"a target pattern that does not compile",
       {{"from", "Source"}, {"to", "/Person(/"}},
       "|-",
       "|-"},
      {"a source pattern that does not compile", {{"from", "/So(/"}, {"to", "Person"}}, "|-", "|-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same two concepts serve all rows, so the values left by the previous row are removed
    // first.
    person->edit_attributes().own.clear();
    inner->edit_attributes().own.clear();
    tir::testing::CaptureStderr err;
    push(c.arguments, capture);
    err.finish();
    EXPECT_EQ(stores_of(*person), c.person);
    EXPECT_EQ(stores_of(*inner), c.inner);
    // Marked as deleted, this row's function no longer stands as a live sibling over the match
    // when the next one is added.
    last_function->flags |= Concept::deleted;
  }
}

// The function concept stands in as source when no sibling has the wanted name, so its own
// arguments end up on the target.
TEST_F(PushAtt, WithoutASourceSiblingTheFunctionsOwnAttributesAreCopied) {
  push({{"from", "Nobody"}, {"to", "Person"}}, capture);
  EXPECT_EQ(stores_of(*person), "from=Nobody;to=Person;|-");
}

TEST_F(PushAtt, PrivateNamesLandInTheTargetsOwnStore) {
  person->edit_attributes().shared = std::make_shared<tir::Attributes>();
  push({{"from", "Source"}, {"to", "Person"}}, capture);
  EXPECT_EQ(stores_of(*person), "_rank=1;|gender=female;");
}

// With no capture group the search covers concepts on exactly the source's span. The Person over
// all three words qualifies; the one over John Smith is shorter and gets nothing.
TEST_F(PushAtt, OutsideAMatchTheTargetIsASiblingOfTheSource) {
  Concept* sibling = add("Person", 0, 2);
  push({{"from", "Source"}, {"to", "Person"}}, nullptr);
  EXPECT_EQ(stores_of(*sibling), "_rank=1;gender=female;|-");
  // Not inside the source's span: only its siblings.
  EXPECT_EQ(stores_of(*person), "|-");
}

// Neither name selects a sibling, so the function concept copies its attributes into itself.
TEST_F(PushAtt, CopyingTheFunctionConceptIntoItself) {
  // The function becomes both source and target. Its public names are added to the shared store
  // beside note, and its own entries stay, so from and to appear in both.
  Concept* function = add("vex::push_att", 3, 4, {{"from", "Nobody"}, {"to", "Nothing"}});
  function->edit_attributes().shared = std::make_shared<tir::Attributes>();
  function->edit_attributes().shared->add("note", "x");
  tir::PushAttHandler()(context_of(function));
  EXPECT_EQ(stores_of(*function), "from=Nobody;to=Nothing;|from=Nobody;note=x;to=Nothing;");
}

TEST_F(PushAtt, ArgumentsOfAConceptDefinitionNameTheConcepts) {
  // The defined concept stands in for the function concept and carries no such attributes.
  person->add("age", "40", tir::CAST_Own);
  Context context = context_of(person, capture);
  context.name = "vex::push_att";
  // Arguments held by the context take the place of attributes on the concept. The first "to"
  // leads to PersonName, and the second is ignored, which leaves Title empty.
  context.arguments = Pairs{{"to", "PersonName"}, {"from", "Source"}, {"to", "Title"}};
  tir::PushAttHandler()(context);
  // The person's span has no Source, so the person itself is the source; the first "to" counts.
  EXPECT_EQ(stores_of(*inner), "age=40;|-");
  EXPECT_EQ(stores_of(*capture), "|-");
  EXPECT_EQ(stores_of(*source), "_rank=1;gender=female;|-");
}

// Applying the function only queues it, so the target is still empty right afterwards. The copy
// happens when the delayed functions run.
TEST_F(PushAtt, RunsFromTheQueueAfterTheMatch) {
  Concept* function = add("vex::push_att", 0, 2, {{"from", "Source"}, {"to", "Person"}});
  tir::apply_function(*doc.blackboard, context_of(function, capture));
  EXPECT_EQ(stores_of(*person), "|-");
  tir::apply_delayed_functions(*doc.blackboard);
  EXPECT_EQ(stores_of(*person), "_rank=1;gender=female;|-");
}

}  // namespace

namespace {

// A missing function concept is checked before the arguments are, so both handlers return an empty
// string without logging the message about absent attributes.
TEST_F(Transfer, CallsWithoutAFunctionConceptDoNothing) {
  tir::testing::CapturedLog log;
  EXPECT_EQ(tir::PushAttHandler()(Context(doc.blackboard.get())), "");
  EXPECT_EQ(tir::InheritAttHandler()(Context(doc.blackboard.get())), "");
  EXPECT_TRUE(log.texts().empty());
}

}  // namespace

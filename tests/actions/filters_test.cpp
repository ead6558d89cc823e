/*
 * Checks how a selection text becomes a filter and what a filter function concept does to a
 * document. get_filter yields an exact or a pattern filter; FilterHandler takes its selection from
 * the "concept" argument of the function concept and removes the selected concepts or, given
 * further arguments, attributes of them. The Filters fixture builds a one-sentence document for
 * its tests, which add concepts, run the handler and read back flags and live concepts. The order
 * of the adds matters, because a later concept over the same span stands in front of an earlier
 * one.
 */
#include "actions/filters.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/action_state.h"
#include "actions/conjecture.h"
#include "actions/rule_functions.h"
#include "document/annotation_strings.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "foundation/logging.h"
#include "foundation/regex.h"
#include "rules/add_concept.h"
#include "tests/support/capture.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Concept;
using tir::runtime::Context;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What the filter's text test makes of a selection text: the texts it accepts and rejects.
struct TextCase {
  std::string selection;
  bool pattern;  // a RegexFilter rather than an EqualFilter
  std::vector<std::string> accepted;
  std::vector<std::string> rejected;
};

// Each case fixes the kind of filter as well as its matches, because matches alone could not tell
// a name from a pattern that happens to accept the same texts.
TEST(GetFilter, ExactNamesAndPatternsBetweenSlashes) {
  const std::vector<TextCase> cases = {
      {"Person", false, {"Person"}, {"person", "PersonName", "APerson", ""}},
      {"/Per.*/", true, {"Person", "PersonName", "Per"}, {"APerson", "person", "Pe"}},
      // Nothing between the slashes: only the empty text.
      {"//", true, {""}, {"a", "/", "//"}},
      // A single slash, or a slash at one end only, is a name.
      {"/", false, {"/"}, {"", "//"}},
      {"/Person", false, {"/Person"}, {"Person"}},
      {"Person/", false, {"Person/"}, {"Person"}},
      // Only the outer pair of slashes is taken off.
      {"//x//", true, {"/x/"}, {"x", "//x//"}},
      // Bracket expressions of the rule language.
      {"/[a-c]x/", true, {"ax", "cx"}, {"dx", "x"}},
      // Case-sensitive, whole text.
      {"/per/", true, {"per"}, {"Per", "person", "super"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
    const std::shared_ptr<tir::BaseFilter> filter = tir::get_filter(c.selection);
    ASSERT_NE(filter, nullptr);
    if (c.pattern) {
      // The cast gives null for any other filter class, so a text wrongly read as a name fails
      // here before its matches are tried.
      EXPECT_NE(dynamic_cast<const tir::RegexFilter*>(filter.get()), nullptr);
    } else {
      const auto* equal = dynamic_cast<const tir::EqualFilter*>(filter.get());
      ASSERT_NE(equal, nullptr);
      // An EqualFilter keeps the selection unchanged: "/Person" stays a name with its slash.
      EXPECT_EQ(equal->text, c.selection);
    }
    for (const auto& text : c.accepted) EXPECT_TRUE((*filter)(text)) << text;
    for (const auto& text : c.rejected) EXPECT_FALSE((*filter)(text)) << text;
  }
}

// The description the pattern's own failure gives, as the filter has to report it.
std::string failure_of(const std::string& inner) {
  // Runs the same two steps on the bare pattern, range conversion and then compilation, so the
  // expected message follows the regex library's wording instead of being written out here. The
  // marker after the try block is reached only when nothing was thrown.
  try {
    (void)tir::Regex(tir::vex::convert_range(inner), false);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(compiled)";
}

TEST(GetFilter, PatternThatDoesNotCompileIsReportedAndGivesNull) {
  // The patterns fail in different ways, for instance an unclosed group in the first and a range
  // running backwards in the last.
  for (const std::string inner : {"Per(son", "a]b", "[z-a]"}) {
    SCOPED_TRACE(inner);
    const std::string text = "/" + inner + "/";
    const std::string failure = failure_of(inner);
    // If the pattern compiled after all, there would be no failure to compare with and the rest of
    // the case would prove nothing.
    ASSERT_NE(failure, "(compiled)");
    // Both captures have to be in place before get_filter runs: the failure belongs in the log,
    // and stderr has to stay empty.
    tir::testing::CaptureStderr err;
    tir::testing::CapturedLog log;
    EXPECT_EQ(tir::get_filter(text), nullptr);
    EXPECT_EQ(err.finish(), "");
    // Comparing the whole list also demands exactly one error. The message ends with the selection
    // as given, slashes included, and not with the bare pattern.
    EXPECT_EQ(
        log.texts(tir::wlog::error),
        std::vector<std::string>{"Could not parse regular expression. " + failure + ":" + text});
  }
}

TEST(GetFilter, AnnotationTestsTakeLiveConceptsOnly) {
  Concept person(0, 5, "Person");
  Concept deleted(0, 5, "Person");
  deleted.flags |= Concept::deleted;
  Concept other(0, 5, "Place");
  // Built with the same arguments as person, so that a refusal can only come from the kind of
  // annotation.
  tir::Token token(0, 5, "Person");
  for (const std::string selection : {"Person", "/Pers.n/"}) {
    SCOPED_TRACE(selection);
    const auto filter = tir::get_filter(selection);
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->check(&person));
    // The cast names the overload that takes an annotation; the other call operator takes a text.
    EXPECT_TRUE((*filter)(static_cast<const tir::Annotation*>(&person)));
    // check() ignores the deleted flag, the annotation test does not.
    EXPECT_TRUE(filter->check(&deleted));
    EXPECT_FALSE((*filter)(static_cast<const tir::Annotation*>(&deleted)));
    EXPECT_FALSE(filter->check(&other));
    EXPECT_FALSE(filter->check(&token));
    EXPECT_FALSE((*filter)(static_cast<const tir::Annotation*>(&token)));
    // A null annotation is an ordinary non-match for check() and needs no guard at the caller.
    EXPECT_FALSE(filter->check(nullptr));
  }
}

// The count decides between removing concepts and removing attributes. "_rule" and "_domain" add
// nothing next to a real argument: concept, gender, "_rule" and "_domain" give 2. Debugging
// attributes on their own still give 1, not 0; only the empty set gives 0.
TEST(CountValidAttributes, DebuggingAttributesAreNoArguments) {
  struct Case {
    Pairs own;
    Pairs shared;
    unsigned expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, 0},
      {{{"concept", "Person"}}, {}, 1},
      {{{"_rule", "r"}}, {}, 1},
      {{{"concept", "Person"}, {"_rule", "r"}}, {}, 1},
      {{{"concept", "Person"}, {"_domain", "d"}}, {}, 1},
      {{{"concept", "Person"}, {"_rule", "r"}, {"_domain", "d"}}, {}, 1},
      {{{"_rule", "r"}, {"_domain", "d"}}, {}, 1},
      {{{"concept", "Person"}, {"gender", "male"}}, {}, 2},
      {{{"concept", "Person"}, {"gender", "male"}, {"_rule", "r"}, {"_domain", "d"}}, {}, 2},
      // Every value counts.
      {{{"concept", "Person"}, {"gender", "male"}, {"gender", "female"}}, {}, 3},
      // Shared entries count, and a shared "_rule" is present as well.
      {{{"concept", "Person"}}, {{"gender", "male"}}, 2},
      {{{"concept", "Person"}}, {{"_rule", "r"}}, 1},
  };
  for (const auto& c : cases) {
    tir::ConceptAttributes attributes;
    // Adding pair by pair keeps repeated names, which the case with two genders and a count of 3
    // relies on.
    for (const auto& [name, value] : c.own) attributes.own.add(name, value);
    // Without shared entries the shared part stays as default construction left it, so the count
    // has to cope with that state too.
    if (!c.shared.empty()) {
      attributes.shared = std::make_shared<tir::Attributes>();
      for (const auto& [name, value] : c.shared) attributes.shared->add(name, value);
    }
    EXPECT_EQ(tir::count_valid_attributes(attributes), c.expected) << attributes;
  }
}

// The sentence "Dr John Smith came home": Dr 0-2, John 3-7, Smith 8-13, came 14-18, home 19-23.
// A concept added over a span that already has concepts goes in front of them.
class Filters : public ::testing::Test {
 protected:
  Filters() { doc.add_sentence("Dr John Smith came home"); }

  // Token indexes are inclusive and refer to sentence 0: first 1 and last 2 cover "John Smith",
  // characters 3 to 13.
  Concept* add(const std::string& uri, std::size_t first, std::size_t last,
               const Pairs& attributes = {}) {
    return doc.builder.add_concept(uri, doc.token(0, first), doc.token(0, last), attributes);
  }
  // Only the document and the function concept are filled in; the handler has to manage with the
  // other two being null.
  Context context_of(Concept* function) {
    return Context(doc.blackboard.get(), nullptr, function, nullptr);
  }
  void filter(Concept* function) { tir::FilterHandler()(context_of(function)); }
  // Deleted concepts are left out, and the others appear in document order as uri and character
  // span, such as "Person[8,13]".
  std::vector<std::string> live() const { return tir::testing::concepts_of(*doc.blackboard); }

  tir::testing::LexiconDocument doc;
};

TEST_F(Filters, SiblingsAreSearchedForwardThenBackward) {
  // Added first, this concept ends up behind the function concept, and the one added after the
  // function ends up in front of it. That puts one sibling in each direction.
  Concept* after = add("Person", 1, 2);
  Concept* function = add("vex::filter", 1, 2);
  Concept* before = add("Person", 1, 2);
  Concept* longer = add("Person", 1, 3);
  Concept* nested = add("Person", 2, 2);
  // longer, before, function, after, John, nested, Smith
  ASSERT_EQ(before->next, function);
  ASSERT_EQ(function->next, after);
  ASSERT_EQ(longer->next, before);

  const auto person = tir::get_filter("Person");
  // Siblings on both sides match, and the one behind the start wins because the forward search
  // comes first.
  EXPECT_EQ(tir::algin_to_top_sibling(person, function), after);
  // The start itself is tested before its neighbours, so a matching start is its own answer.
  EXPECT_EQ(tir::algin_to_top_sibling(person, before), before);
  after->flags |= Concept::deleted;
  // With the forward sibling deleted, the search turns back and finds the one in front.
  EXPECT_EQ(tir::algin_to_top_sibling(person, function), before);
  before->flags |= Concept::deleted;
  // Neither the longer concept in front nor the nested one is a sibling.
  EXPECT_EQ(tir::algin_to_top_sibling(person, function), function);
  EXPECT_EQ(tir::algin_to_top_sibling(person, nested), nested);
  EXPECT_EQ(tir::algin_to_top_sibling(tir::get_filter("/vex::.*/"), function), function);
  EXPECT_EQ(tir::algin_to_top_sibling(person, nullptr), nullptr);
}

TEST_F(Filters, RemovesTheNamedConceptsInsideTheFunctionsSpan) {
  Concept* person = add("Person", 1, 2);
  Concept* given = add("GivenName", 1, 1);
  // The parent link is what takes the given name along when the person is removed; its own uri is
  // not selected.
  tir::add_parent(given, person);
  Concept* unrelated = add("Token", 2, 2);
  Concept* function = add("vex::filter", 0, 2, {{"concept", "Person"}});
  Concept* outside = add("Person", 3, 4);

  filter(function);

  // No sibling is a Person, so the function concept itself is the one removed, with the Person
  // inside it and that one's own nested concepts.
  EXPECT_EQ(function->flags & (Concept::deleted | Concept::filtered),
            Concept::deleted | Concept::filtered);
  EXPECT_EQ(person->flags & (Concept::deleted | Concept::filtered),
            Concept::deleted | Concept::filtered);
  EXPECT_EQ(given->flags & (Concept::deleted | Concept::filtered),
            Concept::deleted | Concept::filtered);
  // It lies within the person's span like the given name, but it has no parent link and another
  // uri, so position alone does not remove it.
  EXPECT_EQ(unrelated->flags, 0U);
  // Same uri as the selection, but "came home" starts behind the function's span, which ends at
  // "Smith".
  EXPECT_EQ(outside->flags, 0U);
  EXPECT_EQ(live(), (std::vector<std::string>{"Token[8,13]", "Person[14,23]"}));
}

TEST_F(Filters, ASiblingOfTheFunctionIsTheOneRemoved) {
  // Selected by its own uri inside the span; no parent link is set here, unlike in the test
  // before.
  Concept* inner = add("Person", 2, 2);
  Concept* sibling = add("Person", 1, 2);
  Concept* function = add("vex::filter", 1, 2, {{"concept", "Person"}});
  // The function was added last over the same span, so it stands directly in front of the sibling.
  // The test depends on that order.
  ASSERT_EQ(function->next, sibling);

  filter(function);

  EXPECT_EQ(sibling->flags & (Concept::deleted | Concept::filtered),
            Concept::deleted | Concept::filtered);
  EXPECT_EQ(inner->flags & (Concept::deleted | Concept::filtered),
            Concept::deleted | Concept::filtered);
  // The function concept goes, but it was not what the filter removed.
  EXPECT_EQ(function->flags, Concept::deleted);
  EXPECT_TRUE(live().empty());
}

TEST_F(Filters, APatternSelectsByWholeUri) {
  add("Person", 1, 1);
  add("PersonName", 2, 2);
  add("APerson", 1, 2);
  add("person", 0, 0);
  // The pattern has to cover the whole uri and respects case: Person and PersonName go, while
  // APerson fails on its first letter and person on its small one.
  Concept* function = add("vex::filter", 0, 2, {{"concept", "/Per.*/"}});
  filter(function);
  EXPECT_EQ(live(), (std::vector<std::string>{"person[0,2]", "APerson[3,13]"}));
}

TEST_F(Filters, EmptyPatternSelectsOnlyTheEmptyUri) {
  add("", 1, 1);
  add("Person", 2, 2);
  // Between the slashes nothing is left, and that is a valid pattern, unlike the empty "concept"
  // argument, which selects nothing at all.
  Concept* function = add("vex::filter", 0, 2, {{"concept", "//"}});
  filter(function);
  EXPECT_EQ(live(), (std::vector<std::string>{"Person[8,13]"}));
}

// Without a selection the handler leaves even its own function concept in place, although it
// deletes that concept after a run with a usable one.
TEST_F(Filters, NothingChangesWithoutAUsableSelection) {
  struct Case {
    std::string name;
    Pairs attributes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no concept argument", {{"gender", "male"}}, ""},
      {"an empty concept argument", {{"concept", ""}}, ""},
      {"a pattern that does not compile",
       {{"concept", "/Per(son/"}},
       "Could not parse regular expression. " + failure_of("Per(son") + ":/Per(son/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The gender equals the argument of the first case, so a handler that removed attributes
    // without a selection would be noticed.
    Concept* person = add("Person", 1, 2, {{"gender", "male"}});
    Concept* function = add("vex::filter", 1, 2, c.attributes);
    tir::testing::CaptureStderr err;
    tir::testing::CapturedLog log;
    filter(function);
    EXPECT_EQ(err.finish(), "");
    std::string logged;
    // Joining all errors makes an unexpected extra one break the comparison, and no errors give
    // the empty text.
    for (const std::string& text : log.texts(tir::wlog::error)) logged += text;
    EXPECT_EQ(logged, c.error);
    EXPECT_EQ(function->flags, 0U);
    EXPECT_EQ(person->flags, 0U);
    EXPECT_EQ(person->attributes().own.size(), 1U);
    // Out of the way of the next case.
    function->flags |= Concept::deleted;
    person->flags |= Concept::deleted;
  }
}

// The "concept" argument still selects the concepts; each further argument names an attribute and
// the value, or value pattern, to take off them. The concepts themselves stay alive, even when
// they lose their last attribute, as "Person[8,13]" does in the pattern case.
TEST(FilterFunction, FurtherArgumentsRemoveThoseAttributesInstead) {
  struct Case {
    std::string name;
    Pairs arguments;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one value",
       {{"concept", "Person"}, {"gender", "male"}},
       {"Person[3,13]@gender=female;gender=masculine;", "Place[3,7]@gender=male;",
        "Person[8,13]@gender=masculine;"}},
      {"a pattern over whole values",
       {{"concept", "Person"}, {"gender", "/ma.*/"}},
       {"Person[3,13]@gender=female;", "Place[3,7]@gender=male;", "Person[8,13]"}},
      {"a name the concepts lack",
       {{"concept", "Person"}, {"age", "3"}},
       {"Person[3,13]@gender=female;gender=masculine;gender=male;", "Place[3,7]@gender=male;",
        "Person[8,13]@gender=male;gender=masculine;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own document, because removal changes the concepts for good.
    tir::testing::LexiconDocument doc;
    doc.add_sentence("Dr John Smith came home");
    auto at = [&](std::size_t i) { return doc.token(0, i); };
    // This inner person shows that selected concepts within the span lose values too, not just the
    // sibling of the function.
    doc.builder.add_concept("Person", at(2), at(2), {{"gender", "male"}, {"gender", "masculine"}});
    Concept* person = doc.builder.add_concept("Person", at(1), at(2),
                                              {{"gender", "female"}, {"gender", "masculine"}});
    // A shared value is removed as well.
    person->edit_attributes().shared = std::make_shared<tir::Attributes>();
    person->edit_attributes().shared->add("gender", "male");
    // It carries the same value, but its uri is not selected, so its gender survives in all cases.
    doc.builder.add_concept("Place", at(1), at(1), {{"gender", "male"}});
    Concept* function = doc.builder.add_concept("vex::filter", at(1), at(2), c.arguments);

    tir::FilterHandler()(Context(doc.blackboard.get(), nullptr, function, nullptr));

    // Only the function concept goes.
    EXPECT_EQ(function->flags, Concept::deleted);
    // In the listing own values come before shared ones, so the untouched person reads female,
    // masculine, male.
    EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard), c.expected);
  }
}

TEST_F(Filters, DebuggingAttributesDoNotTurnRemovalIntoAttributeRemoval) {
  Concept* person = add("Person", 1, 2);
  // Three attributes, but they count as one argument, so the person is removed as a whole.
  Concept* function =
      add("vex::filter", 0, 2, {{"concept", "Person"}, {"_rule", "r12"}, {"_domain", "demo"}});
  filter(function);
  EXPECT_TRUE(person->is_deleted());
  EXPECT_TRUE(function->is_deleted());
}

TEST_F(Filters, AConceptRemovedBeforeIsNotSelectedAgain) {
  Concept* sibling = add("Person", 1, 2);
  sibling->flags |= Concept::deleted;
  // With two arguments this is an attribute removal. The deleted sibling has the uri and, from the
  // next line on, the value that would match, so only its deleted flag protects it.
  Concept* function = add("vex::filter", 1, 2, {{"concept", "Person"}, {"gender", "male"}});
  sibling->add("gender", "male", tir::CAST_Own);
  filter(function);
  // No filtered flag is added to a concept that was deleted earlier.
  EXPECT_EQ(sibling->flags, Concept::deleted);
  EXPECT_EQ(sibling->attributes().own.size(), 1U);
}

TEST_F(Filters, AnAttributePatternThatDoesNotCompilePasses) {
  add("Person", 1, 2, {{"gender", "male"}});
  Concept* function = add("vex::filter", 0, 2, {{"concept", "Person"}, {"gender", "/ma(le/"}});
  // A bad pattern in the "concept" argument is logged and ends the call quietly; in an attribute
  // value the exception reaches the caller.
  EXPECT_ANY_THROW(filter(function));
}

TEST_F(Filters, TheRemovedConceptsConjectureEntryIsMarkedDeleted) {
  auto store = tir::create_conjecture_collector(*doc.blackboard);
  // The collector has to hang on the document's action state before the filter runs, since the
  // handler is given nothing but the context.
  action_state(*doc.blackboard).conjecture_collector = store;
  Concept* person = add("Person", 1, 2);
  // The key is made from the annotation string between the concept and its end annotation, so it
  // belongs to this one stretch of text.
  const std::string key = tir::conjecture::make_key(tir::get_annotation_string(
      tir::RawPtrIterator(person), tir::RawPtrIterator(person->end_annotation)));
  ASSERT_TRUE(store->add_entry(person, "Person", key));
  Concept* function = add("vex::filter", 1, 2, {{"concept", "Person"}});

  filter(function);

  EXPECT_TRUE(person->is_deleted());
  // The entry stays in the map and is only marked; at() would throw if it had been erased.
  EXPECT_TRUE(store->entries.at(key)->deleted);
}

TEST_F(Filters, EveryFilterNameRunsAtOnce) {
  // The uri of the function concept picks the handler, and digits behind the name do not change
  // the choice.
  for (const std::string name : {"vex::filter", "vex::delete", "vex::filter18446744073"}) {
    SCOPED_TRACE(name);
    tir::testing::LexiconDocument fresh;
    fresh.add_sentence("Dr John Smith");
    Concept* person = fresh.builder.add_concept("Person", fresh.token(0, 1), fresh.token(0, 2));
    Concept* function = fresh.builder.add_concept(name, fresh.token(0, 0), fresh.token(0, 2),
                                                  {{"concept", "Person"}});
    tir::apply_function(*fresh.blackboard,
                        Context(fresh.blackboard.get(), nullptr, function, nullptr));
    // An empty queue shows that the call was carried out right away and not put off for later.
    EXPECT_TRUE(fresh.blackboard->delayed_functions.empty());
    EXPECT_TRUE(person->is_deleted());
    EXPECT_TRUE(function->is_deleted());
  }
}

}  // namespace

namespace {

// A caller passing the very attributes of a concept it selects: every listed value goes, none
// is skipped because the list shrank under the walk.
TEST_F(Filters, RemovingAConceptsOwnAttributesFromItself) {
  Concept* person =
      add("Person", 1, 2, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
  // The list of values to remove is the very object being changed. A walk by index over the five
  // values would take off "a", then find "c" in second place and "e" in third, and leave "b" and
  // "d" behind.
  tir::delete_concept_attributes(tir::get_filter("Person"), tir::RawPtrIterator(person),
                                 tir::RawPtrIterator(person->end_annotation), person->edit_attributes());
  EXPECT_TRUE(person->attributes().own.empty());
  EXPECT_FALSE(person->is_deleted());
}

TEST_F(Filters, ACallWithoutAFunctionConceptDoesNothing) {
  Concept* person = add("Person", 1, 2);
  // The context holds only the document, so there is no function concept to read arguments from.
  EXPECT_EQ(tir::FilterHandler()(Context(doc.blackboard.get())), "");
  EXPECT_EQ(person->flags, 0U);
}

}  // namespace

/*
 * Exercises sorted name/value lists and the two-store holders built on them: an own list beside an
 * optional shared one. The tests first pin down the list itself (order, duplicates, lookup,
 * removal, copying), then the one-word handle to a shared store. After that come the holders:
 * which store an add reaches, which one a read sees first, how entries are printed, and how
 * sharing moves entries from one holder to another. The last tests go through a concept, whose
 * members forward to the same stores and whose match tests a condition against them. Small helpers
 * turn lists and holders into plain values, so expectations compare content and order together.
 */
#include "document/attributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "foundation/logging.h"
#include "foundation/regex.h"
#include "tests/support/capture.h"
#include "tests/support/log_capture.h"

namespace {

using tir::AttributeFormatValue;
using tir::Attributes;
using tir::ConceptAttributes;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Flattens a list in iteration order, so a comparison checks sorting as well as content. Values
// are reduced to their display text: a formatted value and a plain string that show the same text
// look equal here.
Entries entries_of(const Attributes& attributes) {
  Entries entries;
  for (const auto& entry : attributes)
    entries.emplace_back(entry.first, tir::to_string(entry.second));
  return entries;
}

// Builds the list through add, so the result is sorted by name and repeated pairs drop out
// silently. The entries given are not necessarily the entries held: {b,1},{a,2} comes back as a,
// then b.
Attributes make(const Entries& entries) {
  Attributes attributes;
  for (const auto& [name, value] : entries) attributes.add(name, value);
  return attributes;
}

std::string plain(const ConceptAttributes& attributes) {
  std::ostringstream out;
  out << attributes;
  return out.str();
}

// The default filter refuses none of the names used in the tests, so a call without one writes the
// whole holder.
std::string json(
    const ConceptAttributes& attributes,
    const std::function<bool(const std::string&)>& filter = ConceptAttributes::CAFT_None) {
  std::ostringstream out;
  tir::to_json(out, attributes, filter);
  return out.str();
}

TEST(AttributeValues, DisplayTextDependsOnTheHeldType) {
  EXPECT_EQ(tir::to_string(boost::any(std::string("plain"))), "plain");
  // With an empty second part the format itself is shown; once that part is filled, as in the next
  // line, it replaces the format.
  EXPECT_EQ(tir::to_string(boost::any(AttributeFormatValue{"{x}", ""})), "{x}");
  EXPECT_EQ(tir::to_string(boost::any(AttributeFormatValue{"{x}", "y"})), "y");
  EXPECT_EQ(tir::raw_string(boost::any(AttributeFormatValue{"{x}", "y"})), "y");
  // Anything else shows the one shared empty text.
  EXPECT_EQ(&tir::to_string(boost::any(42)), &tir::invalid_cast());
  // Addresses are compared, not texts: to_string returns a reference, and an any that holds
  // nothing must give the very same object as one holding an unsupported type, without throwing.
  EXPECT_EQ(&tir::to_string(boost::any()), &tir::invalid_cast());
  EXPECT_EQ(&tir::to_string(boost::any(tir::AttributeFormatInvalidValue{})), &tir::invalid_cast());
  EXPECT_EQ(tir::invalid_cast(), "");
}

TEST(Attributes, KeepNamesSortedAndValuesInTheOrderAdded) {
  Attributes attributes;
  EXPECT_EQ(attributes.add("b", "1"), 1u);
  EXPECT_EQ(attributes.add("a", "2"), 1u);
  EXPECT_EQ(attributes.add("b", "3"), 1u);
  // The pair b/1 is refused although b/3 was added after it, so a new value is checked against the
  // earlier values of its name too, not just the latest.
  EXPECT_EQ(attributes.add("b", "1"), 0u);
  EXPECT_EQ(entries_of(attributes), (Entries{{"a", "2"}, {"b", "1"}, {"b", "3"}}));

  // Byte order: upper case before lower case, a prefix before the longer name.
  Attributes names = make({{"ab", "1"}, {"a", "1"}, {"B", "1"}, {"_x", "1"}});
  // In ASCII the underscore (0x5F) lies between the upper case letters and the lower case ones,
  // which puts _x after B and before a.
  EXPECT_EQ(entries_of(names), (Entries{{"B", "1"}, {"_x", "1"}, {"a", "1"}, {"ab", "1"}}));
}

TEST(Attributes, RefuseDuplicatesByDisplayText) {
  Attributes attributes;
  EXPECT_EQ(attributes.add({"k", boost::any(std::string("{x}"))}), 1u);
  // An unresolved formatted value shows its format, so it is the same value.
  EXPECT_EQ(attributes.add({"k", boost::any(AttributeFormatValue{"{x}", ""})}), 0u);
  // The filled value shows "y", which differs from "{x}", so it counts as new. The plain "y" added
  // next is then the duplicate.
  EXPECT_EQ(attributes.add({"k", boost::any(AttributeFormatValue{"{x}", "y"})}), 1u);
  EXPECT_EQ(attributes.add("k", "y"), 0u);
  // Duplicates are judged within one name, so the same text under another name is accepted.
  EXPECT_EQ(attributes.add("other", "y"), 1u);
  EXPECT_EQ(attributes.size(), 3u);
}

TEST(Attributes, AddAListReturnsHowManyWereNew) {
  Attributes attributes = make({{"a", "1"}});
  EXPECT_EQ(attributes.add(make({{"a", "1"}, {"a", "2"}, {"c", "3"}})), 2u);
  // The list is source and target at once. Each pair is found already present, so nothing is
  // inserted while the list is being walked.
  EXPECT_EQ(attributes.add(attributes), 0u);
  EXPECT_EQ(entries_of(attributes), (Entries{{"a", "1"}, {"a", "2"}, {"c", "3"}}));
}

TEST(Attributes, LookUpTheFirstValueOfAName) {
  const Attributes attributes = make({{"b", "1"}, {"a", "2"}, {"b", "3"}});
  EXPECT_TRUE(attributes.has_attribute("b"));
  EXPECT_FALSE(attributes.has_attribute("c"));
  EXPECT_FALSE(attributes.has_attribute(""));
  EXPECT_EQ(attributes.get_attribute("b"), "1");
  // A missing name gives an empty text rather than an error. A caller that must tell a missing
  // name from an empty value has to ask has_attribute.
  EXPECT_EQ(attributes.get_attribute("c"), "");
  EXPECT_TRUE(tir::has(attributes, "a"));
  EXPECT_FALSE(tir::has(attributes, "c"));
  EXPECT_EQ(tir::get_value(attributes, "b"), "1");
  EXPECT_EQ(tir::get_value(attributes, "c"), "");
}

// A value counts as a pattern when it starts and ends with a slash and these are two separate
// characters; otherwise it is compared as plain text. With "/[0-9]/" the values 1 and 3 of b go
// and x stays, while a/7 and c/1 survive because other names are not touched.
TEST(Attributes, RemoveByValueWithTextOrPattern) {
  struct Case {
    const char* value;
    Entries left;
  };
  const Entries start = {{"a", "7"}, {"b", "1"}, {"b", "3"}, {"b", "x"}, {"c", "1"}};
  const Case cases[] = {
      {"/[0-9]/", {{"a", "7"}, {"b", "x"}, {"c", "1"}}},
      {"3", {{"a", "7"}, {"b", "1"}, {"b", "x"}, {"c", "1"}}},
      {"/", start},   // one slash is a plain text
      {"/1", start},  // a slash at one end only is a plain text
      {"//", start},  // the empty pattern: only an empty text matches
      {"/[a-z]/", {{"a", "7"}, {"b", "1"}, {"b", "3"}, {"c", "1"}}},
      {"/1|x/", {{"a", "7"}, {"b", "3"}, {"c", "1"}}},
      {"/./", {{"a", "7"}, {"c", "1"}}},
      {"/3.*/", {{"a", "7"}, {"b", "1"}, {"b", "x"}, {"c", "1"}}},
      {"/[0-9]", start},  // the whole text must match
  };
  for (const Case& c : cases) {
    // Removal changes the list, so each case starts from a fresh copy of the same five entries.
    Attributes attributes = make(start);
    attributes.remove_attribute("b", c.value);
    EXPECT_EQ(entries_of(attributes), c.left) << c.value;
  }

  // Both slash edge cases act on one list here: "/" removes the value that is a single slash, then
  // "//" removes the empty value and leaves "1".
  Attributes slashes = make({{"b", "/"}, {"b", ""}, {"b", "1"}});
  slashes.remove_attribute("b", "/");
  EXPECT_EQ(entries_of(slashes), (Entries{{"b", ""}, {"b", "1"}}));
  slashes.remove_attribute("b", "//");
  EXPECT_EQ(entries_of(slashes), (Entries{{"b", "1"}}));
}

TEST(Attributes, AnInvalidPatternRemovesNothing) {
  const Entries start = {{"b", "1"}, {"b", "]"}};
  for (const char* value : {"/a]/", "/(/", "/[b-a]/"}) {
    Attributes attributes = make(start);
    // The error has to surface before the first entry is removed, since the list must come out
    // unchanged.
    EXPECT_ANY_THROW(attributes.remove_attribute("b", value)) << value;
    EXPECT_EQ(entries_of(attributes), start) << value;
  }
  Attributes attributes = make(start);
  // The loop above accepts whatever is thrown; this line fixes the type a caller can catch for a
  // stray closing bracket.
  EXPECT_THROW(attributes.remove_attribute("b", "/x]/"), std::runtime_error);
}

TEST(Attributes, RemoveEveryValueOfAName) {
  Attributes attributes = make({{"a", "1"}, {"b", "1"}, {"b", "2"}, {"c", "3"}});
  attributes.remove_attributes("b");
  EXPECT_EQ(entries_of(attributes), (Entries{{"a", "1"}, {"c", "3"}}));
  attributes.remove_key("a");
  EXPECT_EQ(entries_of(attributes), (Entries{{"c", "3"}}));
  attributes.remove_key("missing");
  EXPECT_EQ(entries_of(attributes), (Entries{{"c", "3"}}));

  Attributes more = make({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  // erase returns the position after the removed entry, here c, so a loop can erase and carry on
  // from the result.
  auto next = more.erase(more.begin() + 1);
  EXPECT_EQ(next->first, "c");
  EXPECT_EQ(entries_of(more), (Entries{{"a", "1"}, {"c", "3"}}));
}

// Most concepts never get an entry, so a list holds nothing until its first add: reads and
// removals on such a list answer as on an empty one, an invalid pattern still throws, and
// copies never share entries.
TEST(Attributes, AnEmptyListAnswersEveryCallAndCopiesAreDeep) {
  Attributes none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
  // The two iterators must be comparable and equal even though the list has stored nothing yet.
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_FALSE(none.has_attribute("a"));
  EXPECT_EQ(none.get_attribute("a"), "");
  const auto range = none.equal_range("a");
  EXPECT_EQ(range.first, range.second);
  none.remove_attributes("a");
  none.remove_attribute("a", "1");
  none.remove_attribute("a", "/1/");
  // The pattern is checked even with no entry to try it on, so a bad one is reported regardless of
  // the list's content.
  EXPECT_THROW(none.remove_attribute("a", "/x]/"), std::runtime_error);
  EXPECT_TRUE(none.empty());

  Attributes original = make({{"a", "1"}});
  Attributes copy = original;
  copy.add("b", "2");
  Attributes assigned;
  assigned = original;
  // Removing from the assigned list and adding to the copy must both leave the original at a/1, as
  // the next checks show.
  assigned.remove_attributes("a");
  EXPECT_EQ(entries_of(original), (Entries{{"a", "1"}}));
  EXPECT_EQ(entries_of(copy), (Entries{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(assigned.empty());
  // Assigning an empty list drops the two entries the target held.
  copy = none;
  EXPECT_TRUE(copy.empty());
  original.clear();
  // A cleared list stays usable and starts again from nothing.
  EXPECT_EQ(original.add("c", "3"), 1u);
  EXPECT_EQ(entries_of(original), (Entries{{"c", "3"}}));
  EXPECT_EQ(original.add(original), 0u);
}

// A concept's shared store is one word: the holders of one store must keep seeing the same
// store, keep it alive for as long as any of them holds it, and hold no block without one.
TEST(ConceptAttributes, SharedStoreHandlesBehaveAsSharedPointers) {
  using tir::SharedStore;
  // A step receives two empty holders; the two flags state what must be true of them once it has
  // run.
  struct Case {
    const char* name;
    std::function<void(SharedStore& a, SharedStore& b)> step;
    bool a_holds;
    bool same;  // b holds the store a holds (or both hold none)
  };
  // Each call creates a separate store, so two holders compare equal only if one got its store
  // from the other. The replacement case relies on this.
  const auto store = [] { return std::make_shared<Attributes>(); };
  const std::vector<Case> cases = {
      {"copy assigned: one store, two holders",
       [&](SharedStore& a, SharedStore& b) {
         a = store();
         b = a;
       },
       true, true},
      {"copy made from a holder",
       [&](SharedStore& a, SharedStore& b) {
         a = store();
         SharedStore copy(a);
         b = std::move(copy);
       },
       true, true},
      {"moved: the source holds nothing",
       [&](SharedStore& a, SharedStore& b) {
         a = store();
         // Afterwards b has the store and a is null, so the holders differ. In the next case both
         // end up null and therefore compare equal.
         b = std::move(a);
       },
       false, false},
      {"an empty pointer empties the holder",
       [&](SharedStore& a, SharedStore& b) {
         a = store();
         a = std::shared_ptr<Attributes>();
         b = a;
       },
       false, true},
      {"assigned to itself",
       [&](SharedStore& a, SharedStore& b) {
         a = store();
         b = a;
         // Going through a reference makes this a self-assignment. The holder must still have the
         // store that b has afterwards.
         SharedStore& alias = a;
         a = alias;
       },
       true, true},
      {"a new store replaces the old one",
       [&](SharedStore& a, SharedStore& b) {
         a = store();
         b = a;
         // b stays with the first store; replacing a's store does not redirect the other holders.
         a = store();
       },
       true, false},
  };
  for (const Case& c : cases) {
    SharedStore a;
    SharedStore b;
    c.step(a, b);
    EXPECT_EQ(static_cast<bool>(a), c.a_holds) << c.name;
    EXPECT_EQ(a == nullptr, !c.a_holds) << c.name;
    EXPECT_EQ(a == b, c.same) << c.name;
    EXPECT_EQ(a != b, !c.same) << c.name;
    // pointer() hands out a std::shared_ptr to the same object that get() gives as a raw pointer.
    EXPECT_EQ(a.get(), a.pointer().get()) << c.name;
  }

  // The store outlives the holder it was first given to.
  std::weak_ptr<Attributes> watch;
  // Declared outside the block below so that it is still alive when the first holder is destroyed.
  SharedStore kept;
  {
    SharedStore first = store();
    first->add("k", "v");
    // A weak pointer adds no owner, so expired() turns true exactly when the last holder lets go.
    watch = first.pointer();
    kept = first;
  }
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(kept->get_attribute("k"), "v");
  kept.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(sizeof(SharedStore), sizeof(void*));
}

TEST(ConceptAttributes, AddChoosesTheStore) {
  struct Case {
    const char* name;
    tir::ConceptAttributeStoreType store;
    bool with_shared;
    bool lands_in_own;
  };
  // An entry goes to the own store if its name starts with an underscore, if CAST_Own is asked
  // for, or if there is no shared store; otherwise it goes to the shared one. The value 7 is
  // handled like CAST_Default.
  const Case cases[] = {
      {"x", tir::CAST_Default, true, false}, {"_x", tir::CAST_Default, true, true},
      {"x", tir::CAST_Own, true, true},      {"x", tir::CAST_Default, false, true},
      {"_x", tir::CAST_Own, false, true},    {"x", tir::ConceptAttributeStoreType(7), true, false},
  };
  for (const Case& c : cases) {
    ConceptAttributes attributes;
    if (c.with_shared) attributes.shared = std::make_shared<Attributes>();
    EXPECT_EQ(attributes.add(c.name, "1", c.store), 1u);
    EXPECT_EQ(attributes.own.size(), c.lands_in_own ? 1u : 0u) << c.name << ' ' << c.store;
    if (c.with_shared) {
      EXPECT_EQ(attributes.shared->size(), c.lands_in_own ? 0u : 1u) << c.name;
    }
    // The same arguments lead to the same store, where the pair is now a duplicate.
    EXPECT_EQ(attributes.add(c.name, "1", c.store), 0u);
  }

  // Unlike a plain ConceptAttributes, this type starts with a shared store, empty but present.
  tir::SharedAttributes instance;
  ASSERT_TRUE(instance.shared);
  EXPECT_TRUE(instance.shared->empty());
  // The store is chosen entry by entry: _p goes to the own list and a to the shared one. The
  // second a/1 is already dropped by make, so two entries are counted.
  EXPECT_EQ(instance.add(make({{"a", "1"}, {"_p", "2"}, {"a", "1"}}), tir::CAST_Default), 2u);
  EXPECT_EQ(entries_of(*instance.shared), (Entries{{"a", "1"}}));
  EXPECT_EQ(entries_of(instance.own), (Entries{{"_p", "2"}}));
}

TEST(ConceptAttributes, ReadTheOwnStoreFirst) {
  ConceptAttributes attributes;
  EXPECT_FALSE(attributes.has_attribute("a"));
  EXPECT_EQ(attributes.get_attribute("a"), "");
  attributes.shared = std::make_shared<Attributes>(make({{"a", "shared"}, {"b", "shared"}}));
  attributes.own = make({{"a", "own"}});
  EXPECT_EQ(attributes.get_attribute("a"), "own");
  EXPECT_EQ(attributes.get_attribute("b"), "shared");
  EXPECT_TRUE(attributes.has_attribute("b"));
  EXPECT_FALSE(attributes.has_attribute("c"));
  EXPECT_EQ(attributes.get_attribute("c"), "");

  // The pattern is applied to both stores. If only own were searched, the shared value of a would
  // become visible and the name would still be there.
  attributes.remove_attribute("a", "/.*/");
  EXPECT_FALSE(attributes.has_attribute("a"));
  EXPECT_TRUE(attributes.has_attribute("b"));
}

TEST(ConceptAttributes, PrintPlainAndVerbose) {
  ConceptAttributes attributes;
  EXPECT_EQ(plain(attributes), "");
  attributes.own = make({{"a", "1"}});
  attributes.shared = std::make_shared<Attributes>(make({{"b", "2"}}));
  EXPECT_EQ(plain(attributes), "a=1;b=2;");
  std::ostringstream verbose;
  verbose << tir::print_verbose(attributes);
  // The verbose form marks where an entry lives: l for the own store, s for the shared one.
  EXPECT_EQ(verbose.str(), "l:a:1;s:b:2;");

  std::ostringstream list;
  list << make({{"x", "1"}, {"x", "2"}});
  EXPECT_EQ(list.str(), "x=1;x=2;");
}

// Entries are written own store first, then shared, and neighbours with the same name join one
// array, even across the two stores. Names that are not adjacent are not merged: own a/1, b/2
// followed by shared a/3 yields the key a twice, so a reader that keeps one value per key would
// lose one.
TEST(ConceptAttributes, WriteJson) {
  struct Case {
    const char* what;
    Entries own;
    Entries shared;
    const char* expected;
  };
  const Case cases[] = {
      {"empty", {}, {}, "{}"},
      {"one value", {{"a", "1"}}, {}, R"({"a":["1"]})"},
      {"run across the seam", {{"a", "1"}}, {{"a", "2"}}, R"({"a":["1","2"]})"},
      {"example",
       {{"gender", "male"}, {"name", "Smith"}, {"name", "John"}},
       {{"name", "John Smith"}},
       R"({"gender":["male"],"name":["Smith","John","John Smith"]})"},
      {"same name away from the seam",
       {{"a", "1"}, {"b", "2"}},
       {{"a", "3"}},
       R"({"a":["1"],"b":["2"],"a":["3"]})"},
      {"escapes", {{"q\"", "say \"hi\"\tnow"}}, {}, R"({"q\"":["say \"hi\"\tnow"]})"},
  };
  for (const Case& c : cases) {
    ConceptAttributes attributes;
    attributes.own = make(c.own);
    // The shared store is left unset when a case lists no entries for it, so those cases also
    // cover writing without one.
    if (!c.shared.empty()) attributes.shared = std::make_shared<Attributes>(make(c.shared));
    EXPECT_EQ(json(attributes), c.expected) << c.what;
  }
}

TEST(ConceptAttributes, JsonSkipsNamesTheFilterRefuses) {
  ConceptAttributes attributes;
  attributes.own = make({{"_rule", "r1"}, {"a", "1"}, {"b", "2"}});
  attributes.shared = std::make_shared<Attributes>(make({{"a", "3"}}));
  auto public_only = [](const std::string& name) { return name.empty() || name[0] != '_'; };
  // _rule is skipped, but b is accepted and sits between the two a entries, so a is written as two
  // separate keys.
  EXPECT_EQ(json(attributes, public_only), R"({"a":["1"],"b":["2"],"a":["3"]})");
  auto only_a = [](const std::string& name) { return name == "a"; };
  // The refused entry between them does not close the run.
  EXPECT_EQ(json(attributes, only_a), R"({"a":["1","3"]})");
  EXPECT_EQ(json(attributes, [](const std::string&) { return false; }), "{}");

  std::ostringstream out;
  // The empty braces make an empty std::function, which throws when called. The call happens at
  // the first entry; the holder without entries below never reaches it and writes an empty object.
  EXPECT_THROW(tir::to_json(out, attributes, {}), std::bad_function_call);
  std::ostringstream empty_out;
  tir::to_json(empty_out, ConceptAttributes(), {});
  EXPECT_EQ(empty_out.str(), "{}");
}

TEST(ConceptAttributes, ShareFromAList) {
  ConceptAttributes attributes;
  attributes.own = make({{"own", "1"}});
  Attributes source = make({{"_p", "1"}, {"k", "1"}, {"k", "2"}, {"m", "3"}});
  // This moves entries rather than copying them, so the source shrinks. Names starting with an
  // underscore stay behind, a shared store is created if there was none, and the own entries are
  // left alone.
  attributes.share_from_this(source);
  ASSERT_TRUE(attributes.shared);
  EXPECT_EQ(entries_of(*attributes.shared), (Entries{{"k", "1"}, {"k", "2"}, {"m", "3"}}));
  EXPECT_EQ(entries_of(source), (Entries{{"_p", "1"}}));
  EXPECT_EQ(entries_of(attributes.own), (Entries{{"own", "1"}}));
}

TEST(ConceptAttributes, ShareWithAnotherHolder) {
  ConceptAttributes instance;
  instance.shared = std::make_shared<Attributes>(make({{"k", "0"}}));
  ConceptAttributes other;
  other.own = make({{"_p", "3"}, {"a", "1"}, {"b", "2"}, {"c", "9"}});
  // The test keeps its own pointer to the old store, so that the count further down can show
  // whether the holder released it.
  auto old_store = std::make_shared<Attributes>(make({{"a", "7"}, {"c", "8"}}));
  other.shared = old_store;

  // The filter refuses "c": it stays in the other's own store; "a" from the old shared store
  // is taken, so every own "a" goes too.
  instance.share_from_this(other, [](const std::string& name) { return name != "c"; });
  EXPECT_EQ(other.shared, instance.shared);
  // a/7 stands before a/1 because the other's old shared store is taken in before its own entries.
  // The old store's c/8 is refused by the filter and lands in neither list, so the other holder no
  // longer sees it.
  EXPECT_EQ(entries_of(*instance.shared),
            (Entries{{"a", "7"}, {"a", "1"}, {"b", "2"}, {"k", "0"}}));
  EXPECT_EQ(entries_of(other.own), (Entries{{"_p", "3"}, {"c", "9"}}));
  // One owner is left, the test's pointer, so the other holder has let go of its former store.
  EXPECT_EQ(old_store.use_count(), 1);

  // From now on either holder sees what the other adds to the shared store.
  other.add("z", "1", tir::CAST_Default);
  EXPECT_EQ(instance.get_attribute("z"), "1");
  other.add("_private", "1", tir::CAST_Default);
  EXPECT_FALSE(instance.has_attribute("_private"));

  // Sharing again with the same holder moves what the filter accepts now.
  instance.share_from_this(other, ConceptAttributes::CAFT_None);
  EXPECT_EQ(other.shared, instance.shared);
  // The filter that lets c through still does not move names starting with an underscore; they
  // remain private to their holder whatever the filter accepts.
  EXPECT_EQ(entries_of(other.own), (Entries{{"_p", "3"}, {"_private", "1"}}));
  EXPECT_EQ(instance.get_attribute("c"), "9");

  ConceptAttributes third;
  third.own = make({{"a", "1"}});
  // The third holder has an entry to decide on, so the empty filter is called and throws.
  EXPECT_THROW(instance.share_from_this(third, {}), std::bad_function_call);
}

TEST(ConceptAttributes, ShareUniqTakesTheFirstValueOfNewNamesOnly) {
  ConceptAttributes attributes;
  ConceptAttributes other;
  other.own = make({{"k", "1"}, {"k", "2"}, {"_p", "3"}});
  // k/1 is taken and k/2 is not, yet both leave the own store, so the second value is gone for
  // both holders.
  attributes.share_from_this_uniq(other);
  EXPECT_EQ(entries_of(*attributes.shared), (Entries{{"k", "1"}}));
  EXPECT_EQ(entries_of(other.own), (Entries{{"_p", "3"}}));
  EXPECT_EQ(other.shared, attributes.shared);

  // A name the shared store has already is not taken, but it leaves the own store all the same.
  ConceptAttributes later;
  later.own = make({{"k", "5"}, {"m", "6"}});
  later.shared = std::make_shared<Attributes>(make({{"m", "0"}, {"n", "7"}}));
  attributes.share_from_this_uniq(later);
  // The later holder's old shared store is taken in before its own list, so m/0 wins over m/6. k/5
  // is dropped because k already has a value.
  EXPECT_EQ(entries_of(*attributes.shared), (Entries{{"k", "1"}, {"m", "0"}, {"n", "7"}}));
  EXPECT_TRUE(later.own.empty());
  EXPECT_EQ(later.shared, attributes.shared);
}

// ---- attribute members of a concept and the condition test of rules ----

class ConceptAttributesOfAConcept : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no attribute carries over from one
  // test to the next.
  tir::Concept concept_{0, 4, "Person"};
};

TEST_F(ConceptAttributesOfAConcept, ForwardToTheStores) {
  EXPECT_EQ(concept_.add("gender", "male", tir::CAST_Default), 1u);
  EXPECT_EQ(concept_.add({"gender", boost::any(std::string("male"))}, tir::CAST_Default), 0u);
  EXPECT_EQ(concept_.add(make({{"a", "1"}, {"b", "2"}}), tir::CAST_Default), 2u);
  // From here on, default adds go to the shared store. Entries added earlier stay in the own
  // store, which is why a still reads as 1 and hides the shared s.
  concept_.edit_attributes().shared = std::make_shared<Attributes>(make({{"a", "s"}, {"n", "s"}}));
  EXPECT_EQ(concept_.add("n", "t", tir::CAST_Default), 1u);  // into the shared store now
  EXPECT_TRUE(concept_.has_attribute("n"));
  EXPECT_EQ(concept_.get_attribute("a"), "1");
  // n holds s and then t in the shared store, and a read gives the first.
  EXPECT_EQ(concept_.get_attribute("n"), "s");

  concept_.remove_attributes("a");  // own store only
  EXPECT_EQ(concept_.get_attribute("a"), "s");
  concept_.remove_attribute("n", "/[st]/");  // both stores
  EXPECT_FALSE(concept_.has_attribute("n"));
  concept_.clear_attributes();  // own store only
  EXPECT_FALSE(concept_.has_attribute("gender"));
  EXPECT_EQ(concept_.get_attribute("a"), "s");
}

// The first character of a condition selects the test: a double quote compares the rest as plain
// text, while a slash makes the rest a pattern that must match the whole text, with no closing
// slash needed. One matching value from either store is enough, so gender satisfies both male and
// female. The last case shows that another leading character is also dropped and the rest used as
// a pattern; an empty condition fails.
TEST_F(ConceptAttributesOfAConcept, MatchConditions) {
  concept_.edit_attributes().own = make({{"gender", "female"}, {"name", "Smith"}});
  concept_.edit_attributes().shared = std::make_shared<Attributes>(make({{"gender", "male"}}));
  // The length is passed explicitly so that the zero byte and the two letters after it become part
  // of the string; without it the string would end at "ma".
  concept_.edit_attributes().own.add({"zero", boost::any(std::string("ma\0le", 5))});
  concept_.edit_attributes().own.add({"formatted", boost::any(AttributeFormatValue{"{x}", "done"})});

  struct Case {
    const char* name;
    std::string condition;
    bool expected;
  };
  const Case cases[] = {
      {"gender", "\"male", true},  // found in the shared store
      {"gender", "\"female", true},
      {"gender", "\"mal", false},
      {"gender", "/ma.*", true},
      {"gender", "/fe.*", true},
      {"gender", "/ale", false},   // the whole text must match
      {"gender", "/MA.*", false},  // case-sensitive
      {"name", "/ma.*", false},
      {"name", "\"Smith", true},
      {"missing", "\"Smith", false},
      {"missing", "/.*", false},
      {"zero", "\"ma", true},  // texts end at their first zero byte
      {"zero", "/ma", true},
      {"formatted", "\"done", true},
      {"formatted", "/d.n.", true},
      {"gender", "", false},
      {"gender", "/.[^m]male", true},  // bracket expressions are
                                       // not converted
      {"gender", "x(?:m|f).*", true},
  };
  for (const Case& c : cases) {
    // Captured anew for each case, so unexpected output is reported with the condition that caused
    // it.
    tir::testing::CaptureStdout out;
    EXPECT_EQ(concept_.match({c.name, boost::any(c.condition)}), c.expected)
        << c.name << ' ' << c.condition;
    EXPECT_EQ(out.finish(), "") << c.condition;
  }
}

TEST_F(ConceptAttributesOfAConcept, AnInvalidConditionLogsOneLineAndFails) {
  concept_.add("gender", "male", tir::CAST_Default);
  std::string message;
  // The wording of the error comes from the regex code, so it is fetched here by compiling the
  // same pattern, and the expected log line is built from it.
  try {
    tir::Regex("ma[", false);
  } catch (const std::exception& error) {
    message = error.what();
  }
  // If nothing was thrown, the message would still be empty and the comparison below would rest on
  // a wrong text, so the test stops here.
  ASSERT_FALSE(message.empty());

  tir::testing::CaptureStdout out;
  tir::testing::CapturedLog log;
  // In contrast to remove_attribute, a bad pattern does not throw here: it is logged as an error
  // and counts as no match.
  EXPECT_FALSE(concept_.match({"gender", boost::any(std::string("/ma["))}));
  EXPECT_EQ(out.finish(), "");
  // Comparing the whole vector also proves that exactly one line was logged at this level. The
  // line shows the pattern between two slashes, although the condition has only the leading one.
  EXPECT_EQ(
      log.texts(tir::wlog::error),
      std::vector<std::string>{"/ma[/ is not a valid regular expression: \"" + message + "\""});
}

}  // namespace

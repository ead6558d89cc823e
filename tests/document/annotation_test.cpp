#include "document/annotation.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/filter.h"
#include "document/pos_table.h"
#include "document/raw_ptr_list.h"
#include "document/slot_pool.h"
#include "tests/support/document_builder.h"

namespace {

using tir::Annotation;
using tir::Concept;
using tir::RawPtrIterator;
using tir::Sentence;
using tir::Token;
using tir::testing::DocumentBuilder;

// ---- the owning list ----

struct Item : vexlan::common::BaseHook<Item> {
  Item(int id, std::vector<int>* deleted) : id(id), deleted(deleted) {}
  virtual ~Item() { deleted->push_back(id); }
  int id;
  std::vector<int>* deleted;
};

struct SubItem : Item {
  using Item::Item;
  ~SubItem() override { deleted->push_back(-id); }
};

using ItemList = vexlan::common::RawPtrList<Item>;

// The ids walking forward, checked against the backward walk and the head and tail pointers.
std::vector<int> ids_of(const ItemList& list) {
  std::vector<int> forward;
  for (const Item& item : list) forward.push_back(item.id);
  std::vector<int> backward;
  for (Item* item = list.tail; item != nullptr; item = item->prev)
    backward.insert(backward.begin(), item->id);
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(list.head == nullptr, list.tail == nullptr);
  if (list.head != nullptr) {
    EXPECT_EQ(list.head->prev, nullptr);
    EXPECT_EQ(list.tail->next, nullptr);
  }
  return forward;
}

class RawPtrListTest : public ::testing::Test {
 protected:
  Item* item(int id) { return new Item(id, &deleted); }
  std::vector<int> deleted;
};

TEST_F(RawPtrListTest, DeletesEveryElementOnceInListOrder) {
  {
    ItemList list;
    list.push_back(item(2));
    list.push_back(new SubItem(3, &deleted));
    list.push_front(item(1));
    EXPECT_EQ(ids_of(list), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(deleted.empty());
  }
  // The derived destructor runs first: deletion goes through the virtual destructor.
  EXPECT_EQ(deleted, (std::vector<int>{1, 2, -3, 3}));
}

TEST_F(RawPtrListTest, LinksBeforeAndAfterMembers) {
  ItemList list;
  Item* three = item(3);
  list.insert_before(nullptr, three);  // into an empty list
  Item* one = item(1);
  list.insert_before(three, one);  // new head
  list.insert_before(three, item(2));
  list.insert_after(three, item(5));  // new tail
  list.insert_after(three, item(4));
  list.insert_after(nullptr, item(0));  // new head
  list.insert_before(nullptr, item(6));
  EXPECT_EQ(ids_of(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(list.front()->id, 0);
  EXPECT_EQ(list.back()->id, 6);
}

TEST_F(RawPtrListTest, UnlinkHandsTheElementBack) {
  auto* list = new ItemList;
  Item* a = item(1);
  Item* b = item(2);
  Item* c = item(3);
  list->push_back(a);
  list->push_back(b);
  list->push_back(c);

  EXPECT_EQ(list->unlink(b), b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(ids_of(*list), (std::vector<int>{1, 3}));
  list->unlink(c);  // the tail
  list->unlink(a);  // the last one
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(ids_of(*list), std::vector<int>{});

  list->push_back(c);
  delete list;  // deletes only what is still linked
  EXPECT_EQ(deleted, (std::vector<int>{3}));
  delete a;
  delete b;
  EXPECT_EQ(deleted, (std::vector<int>{3, 1, 2}));
}

TEST_F(RawPtrListTest, EraseAndClearDelete) {
  ItemList list;
  for (int id = 1; id <= 4; ++id) list.push_back(item(id));
  auto following = list.erase(list.head->next);
  EXPECT_EQ(following->id, 3);
  EXPECT_EQ(list.erase(list.tail), list.end());
  EXPECT_EQ(deleted, (std::vector<int>{2, 4}));
  EXPECT_EQ(ids_of(list), (std::vector<int>{1, 3}));

  list.clear();
  EXPECT_EQ(deleted, (std::vector<int>{2, 4, 1, 3}));
  EXPECT_TRUE(list.empty());
  list.push_back(item(5));  // usable again
  EXPECT_EQ(ids_of(list), (std::vector<int>{5}));
}

TEST_F(RawPtrListTest, MovingHandsOverOwnership) {
  {
    ItemList source;
    source.push_back(item(1));
    source.push_back(item(2));
    ItemList target(std::move(source));
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(ids_of(target), (std::vector<int>{1, 2}));

    ItemList other;
    other.push_back(item(3));
    other = std::move(target);  // drops what `other` held
    EXPECT_EQ(deleted, (std::vector<int>{3}));
    EXPECT_EQ(ids_of(other), (std::vector<int>{1, 2}));
  }
  EXPECT_EQ(deleted, (std::vector<int>{3, 1, 2}));
}

TEST_F(RawPtrListTest, IteratorsWalkBothWays) {
  ItemList list;
  for (int id = 1; id <= 3; ++id) list.push_back(item(id));
  EXPECT_EQ(std::distance(list.begin(), list.end()), 3);
  ItemList::RawPtrIterator it = list.begin();
  EXPECT_EQ((it++)->id, 1);
  EXPECT_EQ(it->id, 2);
  EXPECT_EQ((++it)->id, 3);
  EXPECT_EQ((it--)->id, 3);
  EXPECT_EQ((--it)->id, 1);
  EXPECT_EQ(--it, list.end());  // stepping back off the head gives the end position
  EXPECT_FALSE(static_cast<bool>(list.end()));
  EXPECT_EQ(ItemList().begin(), ItemList().end());
}

// ---- annotation kinds ----

// Annotations have no virtual destructor: a sentence deletes each of its annotations as its
// kind, so its tokens give their slots back to the pool they came from, which keeps only the
// one chunk it holds on to once they are all back.
TEST(Annotations, ASentenceDestroysItsAnnotations) {
  tir::SlotPool pool(sizeof(Token));
  const std::size_t two_chunks = 2 * (tir::SlotPool::chunk_bytes / pool.slot_size());
  {
    tir::AnnotationCollection collection;
    auto* sentence = new Sentence(0, 10);
    collection.push_back(sentence);
    const tir::SlotPool::Scope scope(pool);
    for (std::size_t i = 0; i < two_chunks; ++i) {
      const auto at = static_cast<std::int32_t>(i);
      sentence->annotations.push_back(new Token(at, at + 1, "w"));
    }
  }
  EXPECT_LE(pool.chunk_count(), 1u);
}

TEST(Annotations, NewAnnotationsStartEmpty) {
  Sentence sentence(0, 9);
  EXPECT_EQ(sentence.type, 1u);
  EXPECT_TRUE(sentence.changed);
  EXPECT_EQ(sentence.flags, 0u);
  EXPECT_EQ(sentence.next, nullptr);
  EXPECT_EQ(sentence.prev, nullptr);

  Token token(3, 8, "Smith");
  EXPECT_EQ(token.type, 3u);
  EXPECT_EQ(token.begin, 3);
  EXPECT_EQ(token.end, 8);
  EXPECT_EQ(token.text(), "Smith");
  EXPECT_TRUE(token.readings.empty() && token.properties.empty() && token.ids.empty());
  EXPECT_EQ(token.flags, 0u);

  Concept concept_(0, 8, "Person");
  EXPECT_EQ(concept_.type, 2u);
  EXPECT_EQ(concept_.uri, "Person");
  EXPECT_FALSE(concept_.parents().has_value());
  EXPECT_FALSE(concept_.long_term_id() || concept_.short_term_id());
  EXPECT_EQ(concept_.end_annotation, nullptr);
  EXPECT_EQ(concept_.flags, 0u);
  EXPECT_EQ(concept_.id, 0u);
  EXPECT_TRUE(concept_.attributes().own.empty());
  EXPECT_FALSE(concept_.attributes().shared);

  EXPECT_EQ(tir::EndAnnotation(8, 8).type, 4u);
  EXPECT_EQ(tir::EndOfStream(9, 9).type, 5u);
}

// A whole document holds one concept per match, so its size is paid tens of thousands of times
// per megabyte of text: the encoded id sits in the room the base leaves, the name is a pooled
// word, and the parent list, the stores' ids and the attributes, which few concepts get, behind
// one pointer together. 64 bytes on a 64-bit build.
TEST(Annotations, AConceptTakesNoMoreThanItsMembersNeed) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "sizes are for 64-bit builds";
  EXPECT_LE(sizeof(Concept), 64u);

  Concept concept_(0, 3, "Person");
  concept_.edit_long_term_id() = "Q7";
  ASSERT_TRUE(concept_.long_term_id());
  EXPECT_EQ(*concept_.long_term_id(), "Q7");
  EXPECT_EQ(concept_.long_term_id(), std::optional<std::string>("Q7"));
  EXPECT_NE(concept_.long_term_id(), std::optional<std::string>());
  concept_.edit_long_term_id().reset();
  EXPECT_EQ(concept_.long_term_id(), std::optional<std::string>());
}

// The rarely set members take a block of their own only when something is written to them:
// reading them, adding no attribute or taking away what is not there leaves a concept without
// one (a long document holds a concept per match, and most never get any), while each write
// gives the concept its block and reads back what it wrote.
TEST(Annotations, AConceptGetsItsExtrasOnlyWhenOneIsWritten) {
  struct Case {
    const char* what;
    void (*act)(Concept&, Concept& other);
    bool extras;
    bool (*check)(const Concept&, const Concept& other);
  };
  const auto nothing = [](const Concept&, const Concept&) { return true; };
  const Case cases[] = {
      {"reads",
       [](Concept& c, Concept& other) {
         (void)c.parents();
         (void)c.long_term_id();
         (void)c.short_term_id();
         (void)c.attributes().own.empty();
         (void)c.has_attribute("name");
         (void)c.get_attribute("name");
         (void)has_parent(&c, &other);
       },
       false, nothing},
      {"no attributes added", [](Concept& c, Concept&) { c.add(tir::Attributes(), tir::CAST_Default); },
       false, nothing},
      {"removing from none",
       [](Concept& c, Concept& other) {
         c.remove_attributes("name");
         c.clear_attributes();
         remove_parent(&c, &other);
       },
       false, nothing},
      {"an attribute", [](Concept& c, Concept&) { c.add("name", "Ann", tir::CAST_Own); }, true,
       [](const Concept& c, const Concept&) { return c.get_attribute("name") == "Ann"; }},
      {"attributes",
       [](Concept& c, Concept&) {
         tir::Attributes entries;
         entries.add("name", "Ann");
         c.add(entries, tir::CAST_Default);
       },
       true, [](const Concept& c, const Concept&) { return c.has_attribute("name"); }},
      {"a parent", [](Concept& c, Concept& other) { add_parent(&c, &other); }, true,
       [](const Concept& c, const Concept& other) { return has_parent(&c, &other); }},
      {"a long-term id", [](Concept& c, Concept&) { c.edit_long_term_id() = "Q7"; }, true,
       [](const Concept& c, const Concept&) { return *c.long_term_id() == "Q7"; }},
      {"a short-term id", [](Concept& c, Concept&) { c.edit_short_term_id() = 4; }, true,
       [](const Concept& c, const Concept&) { return *c.short_term_id() == 4; }},
  };
  for (const Case& c : cases) {
    Concept concept_(0, 3, "Person");
    Concept other(0, 3, "Place");
    c.act(concept_, other);
    EXPECT_EQ(concept_.has_extras(), c.extras) << c.what;
    EXPECT_TRUE(c.check(concept_, other)) << c.what;
    // What one concept was given, another without extras does not read.
    EXPECT_FALSE(other.has_extras() || other.parents() || other.long_term_id() ||
                 other.short_term_id() || !other.attributes().own.empty())
        << c.what;
  }
}

// An invalid pattern is an error also for a concept that has no attribute to remove.
TEST(Annotations, RemovingByAnInvalidPatternThrowsWithoutAttributes) {
  Concept concept_(0, 3, "Person");
  EXPECT_ANY_THROW(concept_.remove_attribute("name", "/(/"));
}

// A concept's name is pooled when the pool takes it and its own copy otherwise (empty, too
// long for the pool): either way it reads back whole, survives the concept it was copied
// from, and an owned copy is freed with its concept (the sanitizers watch for leaks).
TEST(Annotations, AConceptKeepsItsNameWhateverTheNamePoolTakes) {
  const std::string names[] = {"", "Person", std::string(64, 'p'), std::string(300, 'q'),
                               std::string("nul\0inside", 10)};
  for (const std::string& name : names) {
    auto* first = new Concept(0, 3, name);
    Concept second(0, 3, "Other");
    second.uri = first->uri;
    Concept third(0, 3, first->uri);
    destroy(first);
    EXPECT_EQ(second.uri, name) << name.size();
    EXPECT_EQ(third.uri, name) << name.size();
    EXPECT_EQ(second.uri.size(), name.size());
    EXPECT_EQ(second.uri.empty(), name.empty());
    second.uri = "Place";
    EXPECT_EQ(second.uri, "Place");
    EXPECT_EQ(third.uri, name) << name.size();
  }
}

// An end annotation per concept or so: the one concept most of them close is held in place,
// with no allocation of its own.
TEST(Annotations, AnEndAnnotationHoldsOneConceptInPlace) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "sizes are for 64-bit builds";
  EXPECT_LE(sizeof(tir::EndAnnotation), 40u);
  tir::EndAnnotation closing(3, 3);
  EXPECT_GE(closing.concepts.capacity(), 1u);
}

// The list keeps a vector's order through every change, whether its concepts sit in place or
// in a heap block: each script runs on the list and on a std::vector side by side.
TEST(Annotations, EndConceptsBehaveAsAVector) {
  std::vector<std::unique_ptr<Concept>> owned;
  std::vector<Concept*> pool;
  for (int i = 0; i < 6; ++i) {
    owned.push_back(std::make_unique<Concept>(i, 9, "C" + std::to_string(i)));
    pool.push_back(owned.back().get());
  }
  // A null concept, which cannot stand in place: an empty list is a null word.
  pool.push_back(nullptr);
  // Steps: "+i@p" inserts concept i at p (6: null), "-p" erases at p, "-p:q" erases [p, q),
  // "c" clears.
  const std::vector<std::pair<const char*, std::vector<std::string>>> scripts = {
      {"one in place, then erased", {"+0@0", "-0"}},
      {"growing by the front", {"+0@0", "+1@0", "+2@0", "+3@0", "+4@0"}},
      {"growing by the back and the middle", {"+0@0", "+1@1", "+2@1", "+3@2", "+4@4", "+5@3"}},
      {"erasing ranges from a heap block", {"+0@0", "+1@1", "+2@2", "+3@3", "-1:3", "-0:2"}},
      {"cleared and filled again", {"+0@0", "+1@1", "+2@2", "c", "+3@0", "+4@0", "-1"}},
      {"cleared while in place", {"+0@0", "c", "+1@0"}},
      {"a null concept alone", {"+6@0", "+0@1", "-0", "-0"}},
      {"a null concept after one in place", {"+0@0", "+6@0", "-0:2", "+1@0", "+6@1"}},
      {"erasing the one in place, and nothing", {"+0@0", "-0:0", "-0", "+2@0"}},
  };
  for (const auto& [name, steps] : scripts) {
    SCOPED_TRACE(name);
    tir::EndConcepts list;
    std::vector<Concept*> expected;
    for (const std::string& step : steps) {
      if (step[0] == '+') {
        const auto at = static_cast<std::size_t>(std::stoi(step.substr(step.find('@') + 1)));
        Concept* added = pool[static_cast<std::size_t>(step[1] - '0')];
        EXPECT_EQ(*list.insert(list.begin() + at, added), added);
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), added);
      } else if (step[0] == '-') {
        const auto colon = step.find(':');
        const int first = std::stoi(step.substr(1));
        const int last = colon == std::string::npos ? first + 1 : std::stoi(step.substr(colon + 1));
        list.erase(list.begin() + first, list.begin() + last);
        expected.erase(expected.begin() + first, expected.begin() + last);
      } else {
        list.clear();
        expected.clear();
      }
      ASSERT_EQ(std::vector<Concept*>(list.begin(), list.end()), expected) << step;
      EXPECT_EQ(list.size(), expected.size());
      EXPECT_LE(list.size(), list.capacity());
    }
    // Copies are deep; a move hands the concepts over and leaves the source empty.
    tir::EndConcepts copy(list);
    EXPECT_EQ(copy, list);
    if (!copy.empty()) {
      copy.erase(copy.begin());
      EXPECT_NE(copy, list);
      EXPECT_EQ(std::vector<Concept*>(list.begin(), list.end()), expected);
    }
    tir::EndConcepts moved(std::move(list));
    EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_EQ(std::vector<Concept*>(moved.begin(), moved.end()), expected);
    tir::EndConcepts assigned{pool[5]};
    assigned = std::move(moved);
    EXPECT_EQ(std::vector<Concept*>(assigned.begin(), assigned.end()), expected);
    assigned = copy;
    EXPECT_EQ(assigned, copy);
  }
}

TEST(Annotations, SentenceLabelsMarkTheSentenceChanged) {
  Sentence sentence(0, 1);
  sentence.changed = false;
  sentence.insert_label(0x10000005);
  EXPECT_TRUE(sentence.changed);
  sentence.changed = false;
  sentence.insert_label(0x10000005);  // already there
  EXPECT_TRUE(sentence.changed);
  EXPECT_EQ(sentence.labels.size(), 1u);
}

// Whatever order labels come in, the set holds each once, in ascending order.
TEST(Annotations, SentenceLabelsAreSortedAndHeldOnce) {
  struct Case {
    const char* name;
    std::vector<unsigned> inserted;
    std::vector<unsigned> held;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"ascending", {0x10000001, 0x10000002, 0x20000001}, {0x10000001, 0x10000002, 0x20000001}},
      {"descending", {0x20000001, 0x10000002, 0x10000001}, {0x10000001, 0x10000002, 0x20000001}},
      {"repeats at the end and inside", {5, 9, 9, 5, 7, 5}, {5, 7, 9}},
      {"in front of all", {9, 7, 1}, {1, 7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::LabelSet labels;
    for (const unsigned label : c.inserted) labels.insert(label);
    EXPECT_EQ(std::vector<unsigned>(labels.begin(), labels.end()), c.held);
    for (const unsigned label : c.held) EXPECT_TRUE(labels.contains(label));
    EXPECT_FALSE(labels.contains(8));
    EXPECT_EQ(labels.count(8), 0u);
  }
}

// A sorted run of labels put in at once leaves the set as inserting them one by one would.
TEST(Annotations, SentenceLabelsTakeASortedRunAtOnce) {
  struct Case {
    const char* name;
    std::vector<unsigned> held;
    std::vector<unsigned> run;
  };
  const std::vector<Case> cases = {
      {"into none", {}, {1, 5, 9}},
      {"empty run", {2, 4}, {}},
      {"after all", {1, 2}, {5, 9}},
      {"before all", {7, 9}, {1, 2}},
      {"interleaved with some held", {2, 5, 8}, {1, 5, 6, 8, 10}},
      {"all held already", {3, 4}, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::LabelSet one_by_one;
    tir::LabelSet at_once;
    for (const unsigned label : c.held) {
      one_by_one.insert(label);
      at_once.insert(label);
    }
    for (const unsigned label : c.run) one_by_one.insert(label);
    at_once.insert_sorted(c.run.data(), c.run.data() + c.run.size());
    EXPECT_EQ(std::vector<unsigned>(at_once.begin(), at_once.end()),
              std::vector<unsigned>(one_by_one.begin(), one_by_one.end()));
  }
}

TEST(EncodedIds, TokensKeepSortedIdsWithDuplicates) {
  Token token(0, 1, "x");
  for (unsigned id : {7u, 3u, 5u}) token.push(id);
  EXPECT_EQ(token.ids, (std::vector<unsigned>{3, 5, 7}));
  token.push(5);
  EXPECT_EQ(token.ids, (std::vector<unsigned>{3, 5, 5, 7}));
  EXPECT_TRUE(token.has(5));
  EXPECT_TRUE(token.has(7));
  EXPECT_FALSE(token.has(4));
  EXPECT_FALSE(token.has(8));
}

TEST(EncodedIds, ConceptsHoldOneIdAndDeletedOnesNone) {
  Concept concept_(0, 1, "Person");
  concept_.push(9);
  concept_.push(12);
  EXPECT_EQ(concept_.id, 12u);
  EXPECT_TRUE(concept_.has(12));
  EXPECT_FALSE(concept_.has(9));
  concept_.flags |= Concept::deleted;
  EXPECT_FALSE(concept_.has(12));
}

// Rule matching pushes and tests ids through the base, which answers by the kind.
TEST(EncodedIds, TheBaseAnswersAsTheKindDoes) {
  Token token(0, 1, "x");
  Concept concept_(0, 1, "Person");
  Annotation* as_token = &token;
  Annotation* as_concept = &concept_;
  as_token->push(7);
  as_token->push(3);
  EXPECT_EQ(token.ids, (std::vector<unsigned>{3, 7}));
  EXPECT_TRUE(as_token->has(3));
  EXPECT_FALSE(as_token->has(5));
  as_concept->push(9);
  EXPECT_EQ(concept_.id, 9u);
  EXPECT_TRUE(as_concept->has(9));
  EXPECT_FALSE(as_concept->has(7));
  concept_.flags |= Concept::deleted;
  EXPECT_FALSE(as_concept->has(9));
}

TEST(EncodedIds, OtherKindsRecordNothing) {
  Sentence sentence(0, 1);
  tir::EndAnnotation closing(1, 1);
  tir::EndOfStream stream_end(1, 1);
  for (Annotation* annotation : std::vector<Annotation*>{&sentence, &closing, &stream_end}) {
    annotation->push(4);
    EXPECT_FALSE(annotation->has(4));
    EXPECT_FALSE(annotation->requires_match());
    EXPECT_FALSE(annotation->requires_match(true));
    EXPECT_FALSE(annotation->requires_match());
  }
  Token token(0, 1, "x");
  EXPECT_FALSE(token.requires_match(true));
}

// The short-term id reads like an optional number: every value set is present, zero and
// negative ones too, and only a reset (or none set) is absent.
TEST(ShortTermIds, EveryValueSetIsPresent) {
  struct Case {
    std::optional<std::int64_t> set;
  };
  const Case cases[] = {{std::nullopt},
                        {0},
                        {1},
                        {-42},
                        {std::numeric_limits<std::int64_t>::max()},
                        {std::numeric_limits<std::int64_t>::min() + 1}};
  for (const Case& c : cases) {
    Concept concept_(0, 1, "Person");
    if (c.set) concept_.edit_short_term_id() = *c.set;
    EXPECT_EQ(static_cast<bool>(concept_.short_term_id()), c.set.has_value());
    EXPECT_TRUE(concept_.short_term_id() == c.set);
    EXPECT_FALSE(concept_.short_term_id() != c.set);
    EXPECT_EQ(std::optional<std::int64_t>(concept_.short_term_id()), c.set);
    if (c.set) {
      EXPECT_EQ(*concept_.short_term_id(), *c.set);
      EXPECT_FALSE(concept_.short_term_id() == std::optional<std::int64_t>(*c.set ^ 1));
      EXPECT_FALSE(concept_.short_term_id() == std::nullopt);
    }
    concept_.edit_short_term_id().reset();
    EXPECT_FALSE(concept_.short_term_id().has_value());
  }
}

TEST(ConceptParents, AreAddedOnceAndNeverTheChildItself) {
  Concept child(0, 1, "A");
  Concept parent(0, 2, "B");
  Concept other(0, 3, "C");
  tir::add_parent(&child, nullptr);
  tir::add_parent(&child, &child);
  EXPECT_FALSE(child.parents().has_value());
  EXPECT_FALSE(tir::has_parent(&child, &parent));

  tir::add_parent(&child, &parent);
  tir::add_parent(&child, &other);
  tir::add_parent(&child, &parent);
  EXPECT_EQ(*child.parents(), (std::vector<Concept*>{&parent, &other}));
  EXPECT_TRUE(tir::has_parent(&child, &other));
  EXPECT_FALSE(tir::has_parent(&child, nullptr));

  child.edit_parents()->push_back(&parent);
  tir::remove_parent(&child, &parent);  // the first occurrence only
  EXPECT_EQ(*child.parents(), (std::vector<Concept*>{&other, &parent}));
  tir::remove_parent(&child, &parent);
  tir::remove_parent(&child, &other);
  tir::remove_parent(&child, &other);      // absent: nothing
  ASSERT_TRUE(child.parents().has_value());  // kept, empty
  EXPECT_TRUE(child.parents()->empty());

  Concept orphan(0, 1, "D");
  tir::remove_parent(&orphan, &parent);
  EXPECT_FALSE(orphan.parents().has_value());
}

// ---- navigation ----

// One sentence "a b c d" with a concept over "b c": a X b c E d $ (X the concept, E its end
// annotation, $ the end of the stream).
class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    sentence = doc.add_sentence("a b c d");
    for (int i = 0; i < 4; ++i) t[i] = doc.token(0, i);
    x = doc.add_concept("X", t[1], t[2]);
    e = x->end_annotation;
    eos = sentence->annotations.tail;
  }
  std::vector<const Annotation*> list() const {
    std::vector<const Annotation*> all;
    for (const Annotation& annotation : sentence->annotations) all.push_back(&annotation);
    return all;
  }

  DocumentBuilder doc;
  Sentence* sentence = nullptr;
  Token* t[4] = {};
  Concept* x = nullptr;
  Annotation* e = nullptr;
  Annotation* eos = nullptr;
};

TEST_F(Navigation, TheFixtureHasTheExpectedLayout) {
  EXPECT_EQ(list(), (std::vector<const Annotation*>{t[0], x, t[1], t[2], e, t[3], eos}));
  EXPECT_EQ(eos->type, 5u);
  EXPECT_EQ(eos->begin, 7);
  EXPECT_EQ(e->begin, 5);
  EXPECT_EQ(x->begin, 2);
  EXPECT_EQ(x->end, 5);
}

TEST_F(Navigation, FindTokensBeforeAndAfter) {
  struct Case {
    Annotation* from;
    int n;
    Annotation* next;
    Annotation* previous;
  };
  const Case cases[] = {
      {t[0], 1, t[1], nullptr},     {t[0], 3, t[3], nullptr}, {t[0], 4, nullptr, nullptr},
      {t[3], 1, nullptr, t[2]},     {t[3], 3, nullptr, t[0]}, {t[2], 0, nullptr, nullptr},
      {t[2], -1, nullptr, nullptr}, {x, 1, t[1], t[0]},       {e, 1, t[3], t[2]},
      {eos, 2, nullptr, t[2]},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tir::find_next_token(RawPtrIterator(c.from), c.n), c.next)
        << c.from->begin << ' ' << c.n;
    EXPECT_EQ(tir::find_previous_token(RawPtrIterator(c.from), c.n), c.previous)
        << c.from->begin << ' ' << c.n;
  }
  EXPECT_EQ(tir::find_next_token(sentence->annotations.end(), 1), nullptr);
  EXPECT_EQ(tir::find_previous_token(sentence->annotations.end(), 1), nullptr);
}

TEST_F(Navigation, CountTokensOfARange) {
  const auto& annotations = sentence->annotations;
  EXPECT_EQ(tir::count_tokens(annotations.begin(), annotations.end()), 4u);
  EXPECT_EQ(tir::count_tokens(RawPtrIterator(x), RawPtrIterator(e)), 2u);
  EXPECT_EQ(tir::count_tokens(RawPtrIterator(t[1]), RawPtrIterator(t[1])), 0u);
  EXPECT_EQ(tir::count_tokens(RawPtrIterator(e), annotations.end()), 1u);
}

TEST_F(Navigation, MoveToToken) {
  struct Case {
    Annotation* from;
    int n;
    Annotation* expected;  // null for the end position
  };
  // t0 is the list's first annotation and is never returned by a backward move; from a
  // non-token the nearest token counts as the first step; forward moves count concepts and end
  // annotations as steps.
  const Case cases[] = {
      {t[1], -1, nullptr}, {t[2], -1, t[1]}, {t[2], -2, nullptr}, {t[3], -1, t[2]},
      {t[3], -2, t[1]},    {e, -1, t[1]},    {x, -1, nullptr},    {eos, -1, t[2]},
      {t[0], 2, t[1]},     {t[1], 3, t[3]},  {t[3], 1, eos},      {t[3], 2, nullptr},
      {t[2], 0, t[2]},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tir::move_to_token(sentence->annotations, RawPtrIterator(c.from), c.n).get(),
              c.expected)
        << c.from->begin << ' ' << c.n;
  }
  const auto& annotations = sentence->annotations;
  EXPECT_EQ(tir::move_to_token(annotations, annotations.end(), 0), annotations.end());
  EXPECT_EQ(tir::move_to_token(annotations, annotations.end(), -1), annotations.end());
  EXPECT_EQ(tir::move_to_token(annotations, annotations.end(), 1), annotations.end());
}

TEST(SentenceNavigation, MovesAlongTheCollection) {
  DocumentBuilder doc;
  Sentence* s[3] = {doc.add_sentence("a"), doc.add_sentence("b"), doc.add_sentence("c")};
  struct Case {
    Sentence* from;
    int n;
    Sentence* forward;
    Sentence* backward;
    Sentence* to;
  };
  const Case cases[] = {
      {s[0], 0, s[0], s[0], s[0]},
      {s[0], 1, s[1], nullptr, nullptr},
      {s[0], 2, s[2], nullptr, nullptr},
      {s[0], 3, nullptr, nullptr, nullptr},
      {s[2], 2, nullptr, s[0], nullptr},
      {s[2], -1, nullptr, nullptr, s[1]},
      {s[2], -2, nullptr, nullptr, s[0]},
      {s[0], -1, nullptr, nullptr, nullptr},
      {s[1], INT_MIN, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tir::move_forward_sentence(c.from, c.n), c.forward) << c.from->begin << ' ' << c.n;
    EXPECT_EQ(tir::move_backward_sentence(c.from, c.n), c.backward) << c.from->begin << ' ' << c.n;
    EXPECT_EQ(tir::move_to_sentence(c.from, c.n), c.to) << c.from->begin << ' ' << c.n;
  }
}

// ---- readings ----

TEST(Readings, KeepThePartOfSpeechIdInStep) {
  tir::MorphData reading("Nn-Std", "house", 0.5);
  EXPECT_EQ(reading.pos_id(), 0x20000Bu);
  EXPECT_EQ(reading.stem, "house");
  EXPECT_EQ(reading.weight, 0.5);
  EXPECT_TRUE(reading.extras().empty() && reading.components().empty());
  reading.set_pos("Prop-Std");
  EXPECT_EQ(reading.pos, "Prop-Std");
  EXPECT_EQ(reading.pos_id(), tir::language::pos_table::id("Prop-Std"));
  reading.set_pos("No-Such-Tag");
  EXPECT_EQ(reading.pos_id(), 0u);
  EXPECT_EQ(tir::MorphData("nn-std", "x", 1).pos_id(), 0u);
}

TEST(Readings, CopiesAreDeep) {
  tir::MorphData compound("Nn-Std", "houseboat", 1.0);
  compound.mutable_components().emplace_back("Nn-Std", "house", 1.0);
  compound.mutable_components().back().mutable_components().emplace_back("Nn-Std", "inner", 1.0);
  compound.mutable_extras() = {"cmpd"};
  tir::MorphData copy = compound;
  copy.mutable_components().front().stem = "changed";
  copy.mutable_components().front().mutable_components().front().set_pos("V");
  copy.mutable_extras().push_back("more");
  EXPECT_EQ(compound.components().front().stem, "house");
  EXPECT_EQ(compound.components().front().components().front().pos, "Nn-Std");
  EXPECT_EQ(tir::testing::extra_texts(compound), (std::vector<std::string>{"cmpd"}));
}

// A reading's extras and components share one block: an assignment must replace both, whatever
// each side holds, and a reading may take the value of one of its own components (which lives
// in the block the assignment replaces).
TEST(Readings, AssignmentsReplaceExtrasAndComponentsWhole) {
  const auto make = [](bool extras, bool components) {
    tir::MorphData reading("Nn-Std", extras ? "with-extras" : "plain", 1.0);
    if (extras) reading.mutable_extras() = {"cmpd", "guess"};
    if (components) {
      reading.mutable_components().emplace_back("Adj-Std", "first", 1.0);
      reading.mutable_components().back().mutable_extras() = {"inner"};
    }
    return reading;
  };
  const auto describe = [](const tir::MorphData& reading) {
    std::string text = std::string(reading.stem.view());
    for (const auto& extra : reading.extras()) text += "+" + extra;
    for (const auto& part : reading.components()) {
      text += " [" + std::string(part.stem.view());
      for (const auto& extra : part.extras()) text += "+" + extra;
      text += "]";
    }
    return text;
  };
  for (const bool target_parts : {false, true}) {
    for (const bool extras : {false, true}) {
      for (const bool components : {false, true}) {
        SCOPED_TRACE(std::to_string(target_parts) + std::to_string(extras) +
                     std::to_string(components));
        const tir::MorphData source = make(extras, components);
        tir::MorphData copied = make(target_parts, target_parts);
        copied = source;
        EXPECT_EQ(describe(copied), describe(source));
        tir::MorphData moved = make(target_parts, target_parts);
        moved = tir::MorphData(source);
        EXPECT_EQ(describe(moved), describe(source));
      }
    }
  }
  tir::MorphData compound = make(true, true);
  compound = compound.components().front();
  EXPECT_EQ(describe(compound), "first+inner");
}

// ---- entity fixing ----

class FixEntities : public ::testing::Test {
 protected:
  // One token with three readings: (Nn-Std, x), (Nn-Std, guess), (V-Pres, y).
  Token* mixed_token(std::size_t index) {
    Token* token = doc.token(0, index);
    doc.add_reading(token, "Nn-Std", "stem1", {"x"});
    doc.add_reading(token, "Nn-Std", "stem2", {"guess"});
    doc.add_reading(token, "V-Pres", "stem3", {"y"});
    return token;
  }
  static std::vector<std::string> describe(const Token* token) {
    std::vector<std::string> lines;
    for (const auto& reading : token->readings) {
      std::string line = reading.pos + "/" + reading.stem + "/" + std::to_string(reading.pos_id());
      for (const auto& extra : reading.extras()) line += "/" + extra;
      lines.push_back(line);
    }
    return lines;
  }
  const std::vector<std::string> untouched = {
      "Nn-Std/stem1/2097163/x", "Nn-Std/stem2/2097163/guess", "V-Pres/stem3/268435488/y"};
  DocumentBuilder doc;
};

TEST_F(FixEntities, TurnsGuessedReadingsInsideEntitiesIntoProperNouns) {
  doc.add_sentence("Mr Wozniak said", true);
  Token* inside = mixed_token(1);
  Token* outside = mixed_token(2);
  doc.add_concept("Person", doc.token(0, 0), inside);
  tir::fix_entities(doc.collection());

  const std::string prop_id = std::to_string(tir::language::pos_table::id("Prop-Std"));
  EXPECT_EQ(describe(inside),
            (std::vector<std::string>{"Nn-Std/stem1/2097163/x", "Prop-Std/Wozniak/" + prop_id,
                                      "V-Pres/stem3/268435488"}));
  EXPECT_EQ(describe(outside), untouched);
  // A second pass changes nothing further.
  const auto once = describe(inside);
  tir::fix_entities(doc.collection());
  EXPECT_EQ(describe(inside), once);
}

TEST_F(FixEntities, LeavesOtherAndDeletedConceptsAlone) {
  struct Case {
    const char* uri;
    bool deleted;
    bool fixed;
  };
  const Case cases[] = {{"Person", false, true},  {"City", false, true},
                        {"Company", false, true}, {"Organization", false, true},
                        {"Person", true, false},  {"Place", false, false},
                        {"person", false, false}};
  for (const Case& c : cases) {
    DocumentBuilder local;
    local.add_sentence("Wozniak");
    Token* token = local.token(0, 0);
    local.add_reading(token, "Nn-Std", "w", {"guess"});
    Concept* entity = local.add_concept(c.uri, token, token);
    if (c.deleted) entity->flags |= Concept::deleted;
    tir::fix_entities(local.collection());
    EXPECT_EQ(token->readings.front().pos == "Prop-Std", c.fixed) << c.uri << ' ' << c.deleted;
  }
  EXPECT_EQ(tir::entities_to_fix(),
            (std::set<std::string>{"City", "Company", "Organization", "Person"}));
}

// ---- filters ----

TEST(Filters, RegexFilterMatchesWholeNames) {
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"/Per.*/", "Person", true},
      {"/Per.*/", "PersonName", true},
      {"/Per.*/", "APerson", false},
      {"Per.*", "Person", true},
      {"/[PC]ity/", "City", true},
      {"/[PC]ity/", "Pity", true},
      {"/[PC]ity/", "[PC]ity", false},
      {"//", "", true},
      {"//", "x", false},
      {"/", "/", true},
      {"/x", "/x", true},
  };
  for (const Case& c : cases) {
    tir::RegexFilter filter(c.pattern);
    EXPECT_EQ(filter(std::string(c.text)), c.expected) << c.pattern << ' ' << c.text;
  }
  EXPECT_EQ(tir::RegexFilter("/Per.*/").text, "Per.*");
  EXPECT_EQ(tir::RegexFilter("Per.*").text, "Per.*");
  EXPECT_ANY_THROW(tir::RegexFilter("/a]/"));
  EXPECT_ANY_THROW(tir::RegexFilter("/(/"));
}

TEST(Filters, RegexFilterSelectsConcepts) {
  const std::shared_ptr<tir::BaseFilter> filter = std::make_shared<tir::RegexFilter>("/Per.*/");
  Concept live(0, 1, "Person");
  Concept gone(0, 1, "Person");
  gone.flags |= Concept::deleted;
  Concept other(0, 1, "City");
  Token token(0, 1, "Person");
  EXPECT_TRUE((*filter)(&live));
  EXPECT_TRUE(filter->check(&live));
  EXPECT_FALSE((*filter)(&gone));
  EXPECT_TRUE(filter->check(&gone));
  EXPECT_FALSE((*filter)(&other));
  EXPECT_FALSE(filter->check(&other));
  EXPECT_FALSE((*filter)(&token));
  EXPECT_FALSE(filter->check(&token));
  EXPECT_FALSE((*filter)(static_cast<const Annotation*>(nullptr)));
}

TEST(Filters, LiteralFilterComparesBytes) {
  std::function<bool(const std::string&)> filter = tir::LiteralFilter("caf\xC3\xA9");
  EXPECT_TRUE(filter("caf\xC3\xA9"));
  EXPECT_FALSE(filter("cafe"));
  EXPECT_FALSE(filter("Caf\xC3\xA9"));
  EXPECT_TRUE(tir::LiteralFilter("")(""));
}

}  // namespace

#include "document/slot_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "document/annotation.h"

namespace tir {
namespace {

// AddressSanitizer builds give every pooled object a heap block of its own, so that the
// sanitizer watches it: tests of which slots objects take do not apply there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kObjectsTakeHeapBlocks = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kObjectsTakeHeapBlocks = true;
#else
constexpr bool kObjectsTakeHeapBlocks = false;
#endif
#else
constexpr bool kObjectsTakeHeapBlocks = false;
#endif

// More than one chunk's worth of slots of `pool`.
std::size_t slots_for_chunks(const SlotPool& pool, std::size_t chunks) {
  return chunks * (SlotPool::chunk_bytes / pool.slot_size());
}

TEST(SlotPool, SlotsAreDistinctAlignedAndKeepWhatIsWritten) {
  struct Case {
    std::size_t asked;
    std::size_t slot;
  };
  const Case cases[] = {
      {1, 8}, {40, 40}, {136, 136}, {145, 152}, {SlotPool::max_slot_size, SlotPool::max_slot_size}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    SlotPool pool(c.asked);
    EXPECT_EQ(pool.slot_size(), c.slot);
    std::vector<unsigned char*> slots;
    const std::size_t count = slots_for_chunks(pool, 2) + 3;
    for (std::size_t i = 0; i < count; ++i) {
      auto* slot = static_cast<unsigned char*>(pool.allocate());
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % 8, 0u);
      std::memset(slot, static_cast<int>(i & 0xff), c.slot);
      slots.push_back(slot);
    }
    EXPECT_EQ(pool.chunk_count(), 3u);
    std::vector<unsigned char*> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      EXPECT_GE(static_cast<std::size_t>(sorted[i] - sorted[i - 1]), c.slot);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const auto expected = static_cast<unsigned char>(i & 0xff);
      EXPECT_EQ(slots[i][0], expected);
      EXPECT_EQ(slots[i][c.slot - 1], expected);
    }
    for (unsigned char* slot : slots) SlotPool::deallocate(slot);
  }
}

TEST(SlotPool, SizesOutOfRangeAreRefused) {
  EXPECT_THROW(SlotPool(0), std::invalid_argument);
  EXPECT_THROW(SlotPool(SlotPool::max_slot_size + 1), std::invalid_argument);
}

TEST(SlotPool, ChunksGoBackAsTheirLastSlotIsFreedAndFreedSlotsAreTakenFirst) {
  // Freed in allocation order, in reverse and shuffled: whatever the order, every chunk but the
  // one allocation takes from is given back.
  for (const int order : {0, 1, 2}) {
    SCOPED_TRACE(order);
    SlotPool pool(144);
    std::vector<void*> slots(slots_for_chunks(pool, 4));
    for (void*& slot : slots) slot = pool.allocate();
    EXPECT_GE(pool.chunk_count(), 4u);
    if (order == 1) std::reverse(slots.begin(), slots.end());
    if (order == 2) std::shuffle(slots.begin(), slots.end(), std::mt19937(7));
    for (void* slot : slots) SlotPool::deallocate(slot);
    EXPECT_EQ(pool.chunk_count(), 1u);

    // A freed slot is taken again before any new room.
    void* first = pool.allocate();
    SlotPool::deallocate(first);
    EXPECT_EQ(pool.allocate(), first);
    SlotPool::deallocate(first);
    EXPECT_EQ(pool.chunk_count(), 1u);
  }
}

TEST(SlotPool, AFullChunkWithAFreedSlotIsTakenFromAgain) {
  SlotPool pool(256);
  std::vector<void*> slots(SlotPool::chunk_bytes / 256 - 1);  // one chunk, full
  for (void*& slot : slots) slot = pool.allocate();
  ASSERT_EQ(pool.chunk_count(), 1u);
  void* next = pool.allocate();  // a second chunk
  ASSERT_EQ(pool.chunk_count(), 2u);
  SlotPool::deallocate(slots[10]);
  EXPECT_EQ(pool.allocate(), slots[10]);
  SlotPool::deallocate(next);
  for (void* slot : slots) SlotPool::deallocate(slot);
}

TEST(SlotPool, SlotsMayOutliveTheirPool) {
  std::vector<void*> slots;
  {
    SlotPool pool(48);
    for (std::size_t i = 0; i < slots_for_chunks(pool, 2); ++i) slots.push_back(pool.allocate());
  }
  // The chunks now belong to their slots; freeing them all gives the chunks back (a leak or a
  // use after free here shows under the sanitizers).
  for (void* slot : slots) SlotPool::deallocate(slot);
}

TEST(SlotPool, TokensTakeTheSlotsOfTheInnermostScopeOfTheirSize) {
  if (kObjectsTakeHeapBlocks) GTEST_SKIP();
  SlotPool outer(sizeof(Token));
  SlotPool inner(sizeof(Token));
  SlotPool other_size(sizeof(Token) + 16);
  AnnotationCollection list;
  {
    const SlotPool::Scope outer_scope(outer);
    list.push_back(new Token(0, 1, "a"));
    EXPECT_EQ(outer.chunk_count(), 1u);
    {
      const SlotPool::Scope inner_scope(inner);
      const SlotPool::Scope other_scope(other_size);
      list.push_back(new Token(2, 3, "b"));
      EXPECT_EQ(inner.chunk_count(), 1u);
      EXPECT_EQ(SlotPool::current(other_size.slot_size()), &other_size);
    }
    EXPECT_EQ(SlotPool::current(sizeof(Token)), &outer);
  }
  EXPECT_EQ(SlotPool::current(sizeof(Token)), nullptr);
  // Outside any scope, tokens share the process-wide pool.
  list.push_back(new Token(4, 5, "c"));
  EXPECT_EQ(outer.chunk_count(), 1u);
  EXPECT_EQ(inner.chunk_count(), 1u);
  EXPECT_EQ(other_size.chunk_count(), 0u);
  std::vector<std::string> texts;
  for (const Annotation& token : list) texts.emplace_back(static_cast<const Token&>(token).text());
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
  list.clear();
}

// A document holds a concept, and most often an end annotation, per match: they take slots of
// the process-wide pools of their sizes, which give their chunks back once they are freed.
TEST(SlotPool, ConceptsAndEndAnnotationsTakeSlotsAndGiveTheirChunksBack) {
  if (kObjectsTakeHeapBlocks) GTEST_SKIP();
  SlotPool& concepts = shared_slot_pool(sizeof(Concept));
  SlotPool& ends = shared_slot_pool(sizeof(EndAnnotation));
  const std::size_t concept_chunks = concepts.chunk_count();
  const std::size_t end_chunks = ends.chunk_count();
  AnnotationCollection list;
  // Enough to fill every chunk the pools hold already (earlier objects may have left room) and
  // then new ones.
  const std::size_t count = std::max(slots_for_chunks(concepts, concept_chunks + 2),
                                     slots_for_chunks(ends, end_chunks + 1));
  for (std::size_t i = 0; i < count; ++i) {
    const auto at = static_cast<std::int32_t>(i);
    auto* concept_ = new Concept(at, at + 1, "Found");
    auto* end = new EndAnnotation(at + 1, at + 1);
    end->concepts.push_back(concept_);
    concept_->end_annotation = end;
    list.push_back(concept_);
    list.push_back(end);
  }
  EXPECT_GE(concepts.chunk_count(), 2u);
  EXPECT_GE(ends.chunk_count(), 2u);
  EXPECT_EQ(static_cast<Concept*>(list.front())->uri, "Found");
  list.clear();
  // The last chunk with room may stay for the next object.
  EXPECT_LE(concepts.chunk_count(), concept_chunks + 1);
  EXPECT_LE(ends.chunk_count(), end_chunks + 1);
}

// Slot sizes go by 8 bytes: two sizes 8 apart (a token's and a concept's) each get a pool of
// their own, whose slots are large enough for the object.
TEST(SlotPool, EverySizeHasAProcessWidePoolOfItsOwn) {
  for (std::size_t size = 8; size <= SlotPool::max_slot_size; size += 8) {
    SlotPool& pool = shared_slot_pool(size);
    EXPECT_EQ(pool.slot_size(), size);
    EXPECT_EQ(&shared_slot_pool(size - 7), &pool) << size;
  }
}

// Annotations have no virtual destructor: a list deletes each kind as what it is, so tokens give
// their slots back to the pool they came from (which then keeps only the one chunk it holds on
// to), and what sentences, concepts and owned texts hold is freed (the sanitizers watch for
// leaks); a token deleted as anything else would hand its slot to the allocator and abort.
TEST(SlotPool, AListDeletesEachKindOfAnnotationAsWhatItIs) {
  SlotPool pool(sizeof(Token));
  {
    AnnotationCollection list;
    {
      const SlotPool::Scope scope(pool);
      auto* sentence = new Sentence(0, 40);
      for (std::size_t i = 0; i < slots_for_chunks(pool, 2); ++i) {
        sentence->annotations.push_back(new Token(0, 5, std::string(40, 't')));
      }
      // Longer than the name pool takes: the concept owns its name.
      auto* concept_ = new Concept(0, 5, std::string(100, 'c'));
      auto* end = new EndAnnotation(5, 5);
      end->concepts.push_back(concept_);
      concept_->end_annotation = end;
      sentence->annotations.push_back(concept_);
      sentence->annotations.push_back(end);
      sentence->annotations.push_back(new EndOfStream(5, 5));
      list.push_back(sentence);
      list.push_back(new Token(6, 7, "y"));
      list.push_back(new Annotation(9, 0, 0));
    }
    if (!kObjectsTakeHeapBlocks) {
      EXPECT_GE(pool.chunk_count(), 2u);
    }
    destroy(list.unlink(list.back()));
    destroy(list.unlink(list.back()));
    destroy(nullptr);
  }
  EXPECT_LE(pool.chunk_count(), 1u);
}

TEST(SlotPool, TokensOfADocumentMayOutliveItsPool) {
  auto list = std::make_shared<AnnotationCollection>();
  {
    SlotPool pool(sizeof(Token));
    const SlotPool::Scope scope(pool);
    for (int i = 0; i < 3000; ++i) {
      auto* token = new Token(i, i + 1, "a longer literal than fits inline");
      token->readings.emplace_back("Noun", token->text(), 1.0);
      token->readings.emplace_back("Verb", token->text(), 0.5);
      list->push_back(token);
    }
  }
  EXPECT_EQ(static_cast<Token*>(list->back())->readings.size(), 2u);
  list.reset();
}

TEST(SlotPool, ThreadsShareTheProcessWidePool) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      std::vector<std::unique_ptr<Token>> tokens;
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2000; ++i) tokens.emplace_back(new Token(t, i, "x"));
        tokens.erase(tokens.begin(), tokens.begin() + 1500);
      }
      for (const auto& token : tokens) EXPECT_EQ(token->begin, t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace tir

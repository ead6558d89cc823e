#include "document/slot_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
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
// their thread's pools of their sizes, which give their chunks back once they are freed.
TEST(SlotPool, ConceptsAndEndAnnotationsTakeSlotsAndGiveTheirChunksBack) {
  if (kObjectsTakeHeapBlocks) GTEST_SKIP();
  SlotPool& concepts = thread_slot_pool(sizeof(Concept));
  SlotPool& ends = thread_slot_pool(sizeof(EndAnnotation));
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

TEST(SlotPool, ThreadsMakeAndFreeObjectsOutsideAnyScopeSideBySide) {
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

// Concepts made on one thread and freed on another (a document handed to another thread before
// it ends): the slots go back to the maker's pool, which reuses them and gives its emptied
// chunks back once it allocates again.
TEST(SlotPool, ObjectsFreedOnAnotherThreadGoBackToTheirMakersPool) {
  if (kObjectsTakeHeapBlocks) GTEST_SKIP();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Concept*> handed;
  bool freed = false;
  std::size_t chunks_made = 0;
  std::size_t chunks_after = 0;
  std::thread maker([&] {
    SlotPool& pool = thread_slot_pool(sizeof(Concept));
    const std::size_t before = pool.chunk_count();
    std::vector<Concept*> made;
    for (std::size_t i = 0; i < slots_for_chunks(pool, 3); ++i) {
      made.push_back(new Concept(static_cast<std::int32_t>(i), 0, "Made"));
    }
    chunks_made = pool.chunk_count() - before;
    {
      std::unique_lock<std::mutex> lock(mutex);
      handed = made;
      changed.notify_all();
      changed.wait(lock, [&] { return freed; });
    }
    // The first allocation takes the frees up: every chunk they emptied goes back but the one
    // it takes from, and the freed slots come first.
    auto* again = new Concept(0, 0, "Again");
    EXPECT_NE(std::find(made.begin(), made.end(), again), made.end());
    chunks_after = pool.chunk_count() - before;
    delete again;
  });
  std::thread freer([&] {
    std::vector<Concept*> taken;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return !handed.empty(); });
      taken.swap(handed);
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(taken[i]->begin, static_cast<std::int32_t>(i));
      delete taken[i];
    }
    const std::lock_guard<std::mutex> lock(mutex);
    freed = true;
    changed.notify_all();
  });
  maker.join();
  freer.join();
  EXPECT_GE(chunks_made, 3u);
  EXPECT_LE(chunks_after, 1u);
}

// A thread's pools outlive it: objects it left are freed later on other threads, and the next
// thread that wants a pool of that size takes the ended thread's over, with the freed slots.
TEST(SlotPool, AnEndedThreadsPoolIsTakenOverWithTheSlotsFreedSince) {
  if (kObjectsTakeHeapBlocks) GTEST_SKIP();
  SlotPool* first_pool = nullptr;
  std::vector<EndAnnotation*> left;
  std::thread first([&] {
    first_pool = &thread_slot_pool(sizeof(EndAnnotation));
    for (int i = 0; i < 100; ++i) left.push_back(new EndAnnotation(i, i));
  });
  first.join();
  for (EndAnnotation* end : left) delete end;
  SlotPool* next_pool = nullptr;
  bool reused = false;
  std::thread next([&] {
    next_pool = &thread_slot_pool(sizeof(EndAnnotation));
    auto* end = new EndAnnotation(1, 1);
    reused = std::find(left.begin(), left.end(), end) != left.end();
    delete end;
  });
  next.join();
  EXPECT_EQ(next_pool, first_pool);
  EXPECT_TRUE(reused);
}

// Threads make concepts and end annotations, hand them round to each other and free what they
// are handed while they go on making more: every object keeps what was written into it until it
// is freed, and no slot is handed out twice (ThreadSanitizer runs this too).
TEST(SlotPool, ObjectsHandedBetweenThreadsKeepTheirContents) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  constexpr int kPerRound = 500;
  std::mutex mutex;
  std::vector<std::vector<Concept*>> inbox(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<Concept*> made;
        for (int i = 0; i < kPerRound; ++i) {
          auto* concept_ = new Concept(t, round * kPerRound + i, "Handed");
          auto* end = new EndAnnotation(t, i);
          end->concepts.push_back(concept_);
          concept_->end_annotation = end;
          made.push_back(concept_);
        }
        std::vector<Concept*> received;
        {
          const std::lock_guard<std::mutex> lock(mutex);
          auto& to = inbox[static_cast<std::size_t>((t + 1) % kThreads)];
          to.insert(to.end(), made.begin(), made.end());
          received.swap(inbox[static_cast<std::size_t>(t)]);
        }
        for (Concept* concept_ : received) {
          const auto* end = static_cast<EndAnnotation*>(concept_->end_annotation);
          if (end->begin != concept_->begin || concept_->uri != "Handed" ||
              end->concepts.size() != 1 || *end->concepts.begin() != concept_) {
            ++mismatches[static_cast<std::size_t>(t)];
          }
          delete end;
          delete concept_;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (auto& left : inbox) {
    for (Concept* concept_ : left) {
      delete static_cast<EndAnnotation*>(concept_->end_annotation);
      delete concept_;
    }
  }
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace tir

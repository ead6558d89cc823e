// What threads analysing documents side by side share: the slots of objects made outside a
// document's own pool (concepts, end annotations) and the process's word cache. Rows run on 1
// and 8 threads; per-thread time that grows with the threads is contention.
// - Slots/pool:0 takes a concept's slots from the process-wide pool (a lock per call),
//   pool:1 from the thread's own pool: each iteration makes a document's worth of objects and
//   frees them, as a worker does per document. pool:2 frees every second batch on the next
//   thread (the frees then go back through the maker's list of remote frees).
// - WordCache/find: lookups of a word stream with the frequencies of running text (a few words
//   make most of it, the rest is a long tail) through one cache shared by every thread, filling
//   it on a miss as the word lookup does.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "document/slot_pool.h"
#include "lookup/word_cache.h"

namespace {

constexpr std::size_t kBatch = 512;

// Batches handed from one thread to the next (pool:2): each thread's slot of the ring is
// written by it and taken by the thread after it.
struct Handoff {
  std::mutex mutex;
  std::vector<void*> slots;
};
std::array<Handoff, 64> handoffs;

void BM_Slots(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::size_t size = sizeof(tir::Concept);
  const auto me = static_cast<std::size_t>(state.thread_index()) % handoffs.size();
  const auto next = static_cast<std::size_t>(state.thread_index() + 1) %
                    static_cast<std::size_t>(state.threads());
  std::vector<void*> made(kBatch);
  std::vector<void*> taken;
  std::size_t round = 0;
  for (auto _ : state) {
    tir::SlotPool& pool = mode == 0 ? tir::shared_slot_pool(size) : tir::thread_slot_pool(size);
    for (void*& slot : made) {
      slot = pool.allocate();
      *static_cast<std::uint64_t*>(slot) = round;
    }
    benchmark::DoNotOptimize(made.data());
    if (mode == 2 && (round & 1) != 0) {
      {
        const std::lock_guard<std::mutex> lock(handoffs[next].mutex);
        handoffs[next].slots.insert(handoffs[next].slots.end(), made.begin(), made.end());
      }
      {
        const std::lock_guard<std::mutex> lock(handoffs[me].mutex);
        taken.swap(handoffs[me].slots);
      }
      for (void* slot : taken) tir::SlotPool::deallocate(slot);
      taken.clear();
    } else {
      for (void* slot : made) tir::SlotPool::deallocate(slot);
    }
    ++round;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
  // What the ring still holds goes back once every thread is done with it.
  if (mode == 2 && state.thread_index() == 0) {
    for (Handoff& handoff : handoffs) {
      const std::lock_guard<std::mutex> lock(handoff.mutex);
      for (void* slot : handoff.slots) tir::SlotPool::deallocate(slot);
      handoff.slots.clear();
    }
  }
}
BENCHMARK(BM_Slots)->ArgName("pool")->Arg(0)->Arg(1)->Arg(2)->Threads(1)->Threads(8)->UseRealTime();

// Words ranked by frequency: word i has weight 1 / (i + 1), as in running text.
const std::vector<std::string>& word_stream() {
  static const std::vector<std::string> stream = [] {
    constexpr std::size_t kWords = 200000;
    std::vector<double> weights(kWords);
    for (std::size_t i = 0; i < kWords; ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::mt19937_64 random(7);
    std::vector<std::string> words;
    words.reserve(1 << 20);
    for (std::size_t i = 0; i < words.capacity(); ++i) {
      words.push_back("w" + std::to_string(pick(random)));
    }
    return words;
  }();
  return stream;
}

std::shared_ptr<tir::afst::WordCache> shared_cache;

void BM_WordCache(benchmark::State& state) {
  const std::vector<std::string>& words = word_stream();
  if (state.thread_index() == 0) shared_cache = std::make_shared<tir::afst::WordCache>();
  std::size_t at = static_cast<std::size_t>(state.thread_index()) * 7919 % words.size();
  const auto readings = std::make_shared<const tir::afst::ResultList>(
      std::vector<std::string>{"word+Noun+Sg", "word+Verb+Inf"});
  for (auto _ : state) {
    // Read in the loop: the threads start it together, after thread 0 made the cache.
    tir::afst::WordCache& cache = *shared_cache;
    for (int i = 0; i < 1024; ++i) {
      const std::string& word = words[at];
      at = at + 1 == words.size() ? 0 : at + 1;
      const std::uint64_t hash = tir::afst::word_hash(word);
      tir::afst::WordCache::Readings held = cache.find(word, hash);
      if (!held) cache.keep(word, hash, readings);
      benchmark::DoNotOptimize(held);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1024));
}
BENCHMARK(BM_WordCache)->Name("WordCache/find")->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

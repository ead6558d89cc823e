// The intern pool under threads that fill it at once: each text has one record whoever asks
// first, and the pool never makes more records than its capacity, however the texts fall into
// its locked parts.
#include "document/intern_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tir {
namespace {

struct CountedRecord {
  std::string text;
};

std::atomic<std::size_t> records_made{0};

// A pool of its own (the policy type names it), small enough to fill in a test.
template <std::size_t Capacity>
struct SmallPolicy {
  using Record = CountedRecord;
  static constexpr std::size_t capacity = Capacity;
  static constexpr std::size_t max_size = 32;
  static constexpr std::size_t recent_slots = 64;
  static CountedRecord* make(std::string_view text) {
    records_made.fetch_add(1);
    return new CountedRecord{std::string(text)};
  }
  static std::string_view text_of(const CountedRecord& record) { return record.text; }
};

// What each of `threads` threads got for every text, each asking for all texts in an order of
// its own, several times over (so that later asks meet the fronts and the parts); `changed`
// counts the later asks that did not give what the first gave.
template <typename Pool>
std::vector<std::vector<const CountedRecord*>> ask_from_threads(
    Pool& pool, const std::vector<std::string>& texts, std::size_t threads,
    std::atomic<std::size_t>& changed) {
  std::vector<std::vector<const CountedRecord*>> got(
      threads, std::vector<const CountedRecord*>(texts.size(), nullptr));
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<std::size_t> order(texts.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t + 1)));
      for (int round = 0; round < 3; ++round) {
        for (const std::size_t i : order) {
          const CountedRecord* record = pool.find_or_add(texts[i]);
          if (round == 0) {
            got[t][i] = record;
          } else if (record != got[t][i]) {
            changed.fetch_add(1);
          }
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return got;
}

TEST(InternPool, ThreadsFillingItAtOnceShareOneRecordPerTextAndStopAtTheCapacity) {
  struct Case {
    const char* name;
    std::size_t texts;
    std::size_t threads;
  };
  constexpr std::size_t kCapacity = 500;
  using Pool = InternPool<SmallPolicy<kCapacity>>;
  // One pool for the whole table, as the process has one: the first case fills part of it, the
  // second fills it up, the last asks only once it is full.
  const Case cases[] = {
      {"below the capacity", 300, 8},
      {"past the capacity", 2000, 8},
      {"full before the first ask", 400, 4},
  };
  std::size_t offered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.texts; ++i) texts.push_back("text-" + std::to_string(offered++));
    const std::size_t made_before = records_made.load();
    std::atomic<std::size_t> changed{0};
    const auto got = ask_from_threads(Pool::instance(), texts, c.threads, changed);
    EXPECT_EQ(changed.load(), 0u);
    std::size_t pooled = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const CountedRecord* first = got[0][i];
      for (std::size_t t = 1; t < c.threads; ++t) {
        // A text is pooled for every thread or for none, and then as one record.
        EXPECT_EQ(got[t][i], first) << texts[i];
      }
      if (first == nullptr) continue;
      EXPECT_EQ(first->text, texts[i]);
      ++pooled;
    }
    EXPECT_EQ(records_made.load() - made_before, pooled);
    EXPECT_LE(records_made.load(), kCapacity);
  }
  EXPECT_EQ(records_made.load(), kCapacity);
}

}  // namespace
}  // namespace tir

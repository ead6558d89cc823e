#include "document/result_list.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using tir::afst::ResultList;

int kept_released = 0;
void count_kept_release(const void* kept) noexcept {
  ++kept_released;
  delete static_cast<const int*>(kept);
}

// The first thing kept stays, a later one is refused and left to its maker, a copy holds the
// texts alone, and the list lets go of what it kept when it goes.
TEST(ResultList, KeepsTheFirstThingAndLetsItGo) {
  kept_released = 0;
  {
    const ResultList list(std::vector<std::string>{"a+N", "b+V"});
    EXPECT_EQ(list.kept(), nullptr);
    const int* first = new int(1);
    ASSERT_TRUE(list.keep(first, &count_kept_release));
    const int* second = new int(2);
    EXPECT_FALSE(list.keep(second, &count_kept_release));
    delete second;
    EXPECT_EQ(list.kept(), first);
    const ResultList copy(list);
    EXPECT_EQ(copy.kept(), nullptr);
    EXPECT_EQ(copy, list);
    EXPECT_EQ(kept_released, 0);
  }
  EXPECT_EQ(kept_released, 1);
}

// Threads that race to keep something with one list: exactly one wins, and every thread then
// reads the winner's.
TEST(ResultList, OneOfManyThreadsKeeps) {
  kept_released = 0;
  {
    const ResultList list(std::vector<std::string>{"a+N"});
    constexpr int kThreads = 8;
    std::vector<int> won(kThreads, 0);
    std::vector<const void*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const int* mine = new int(t);
        if (list.keep(mine, &count_kept_release)) {
          won[t] = 1;
        } else {
          delete mine;
        }
        while ((seen[t] = list.kept()) == nullptr) std::this_thread::yield();
      });
    }
    for (std::thread& thread : threads) thread.join();
    int winners = 0;
    for (int t = 0; t < kThreads; ++t) winners += won[t];
    EXPECT_EQ(winners, 1);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], list.kept()) << t;
  }
  EXPECT_EQ(kept_released, 1);
}

}  // namespace

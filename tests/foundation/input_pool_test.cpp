/*
 * Covers a queue of input providers and the two provider kinds it holds, text and file. Adding
 * puts a provider in pending; get takes the oldest, wraps it in a record, and stores that record
 * in taken as well as returning it. An empty pool returns null. The last test runs adders and
 * takers on several threads and then inspects both containers.
 */
#include "foundation/input_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ios>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using tir::InputPool;

// Rebuilds the identifier expected for text added without one. It is computed rather than written
// out because std::hash values differ between standard libraries.
std::string hashed_id(const std::string& text) {
  return "stream_" + std::to_string(static_cast<std::uint64_t>(std::hash<std::string>{}(text)));
}

// Reads the waiting identifiers in queue order without taking anything, so a test can look before
// it calls get.
std::vector<std::string> ids_of(const InputPool& pool) {
  std::vector<std::string> ids;
  for (const auto& provider : pool.pending) ids.push_back(provider->get_id());
  return ids;
}

TEST(InputPool, EmptyPoolGivesNothing) {
  InputPool pool;
  EXPECT_EQ(pool.get(), nullptr);
  EXPECT_TRUE(pool.taken.empty());
}

TEST(InputPool, TakesFirstInFirstOut) {
  InputPool pool;
  pool.add_file("a");
  pool.add_file("b");
  pool.add_file("c");
  EXPECT_EQ(ids_of(pool), (std::vector<std::string>{"a", "b", "c"}));
  for (const char* expected : {"a", "b", "c"}) {
    SCOPED_TRACE(expected);
    const auto record = pool.get();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::get<0>(*record), "");
    ASSERT_NE(std::get<1>(*record), nullptr);
    EXPECT_EQ(std::get<1>(*record)->get_id(), expected);
    EXPECT_EQ(std::get<1>(*record)->type(), "fi");
    EXPECT_FALSE(std::get<2>(*record));
    // The pool keeps the very record it returned, not an equal copy.
    EXPECT_EQ(pool.taken.back(), record);
  }
  EXPECT_EQ(pool.taken.size(), 3u);
  EXPECT_TRUE(pool.pending.empty());
  // A get on a drained pool must not append to taken, so the size stays 3.
  EXPECT_EQ(pool.get(), nullptr);
  EXPECT_EQ(pool.taken.size(), 3u);
}

TEST(InputPool, AddingBetweenTakesKeepsOrder) {
  InputPool pool;
  // With two arguments the identifier comes first and the text second; with one, the identifier is
  // derived from the text.
  pool.add_data("one", "1");
  pool.add_file("two");
  EXPECT_EQ(std::get<1>(*pool.get())->get_id(), "one");
  pool.add_data("3");
  EXPECT_EQ(ids_of(pool), (std::vector<std::string>{"two", hashed_id("3")}));
  EXPECT_EQ(std::get<1>(*pool.get())->get_id(), "two");
  EXPECT_EQ(std::get<1>(*pool.get())->get_data(), "3");
  EXPECT_EQ(pool.get(), nullptr);
}

TEST(InputProviders, StringProviders) {
  struct Case {
    const char* name;
    tir::StringProvider provider;
    std::string id;
    std::string data;
  };
  // The NUL row passes length 3 to both constructor and hash, so an implementation that cut the
  // text at the NUL would give a different identifier, text and size.
  const Case cases[] = {
      {"derived id", tir::StringProvider("hello"), hashed_id("hello"), "hello"},
      {"given id", tir::StringProvider("rules.vex", "rule x"), "rules.vex", "rule x"},
      {"empty text", tir::StringProvider(""), hashed_id(""), ""},
      {"nul bytes", tir::StringProvider(std::string("a\0b", 3)), hashed_id(std::string("a\0b", 3)),
       std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.provider.type(), "si");
    EXPECT_EQ(c.provider.get_id(), c.id);
    EXPECT_EQ(c.provider.get_data(), c.data);
    EXPECT_EQ(c.provider.size(), static_cast<std::int64_t>(c.data.size()));
  }
  EXPECT_EQ(tir::StringProvider::object_type, "si");
  // The same text always gets the same identifier.
  EXPECT_EQ(tir::StringProvider("same").get_id(), tir::StringProvider("same").get_id());
}

TEST(InputProviders, FileProviders) {
  tir::testing::TempDir dir;
  // Seven bytes, counting the embedded NUL: four for "rule", then NUL, "x" and the newline.
  const std::string contents("rule\0x\n", 7);
  const auto existing = dir.write("a.vex", contents).string();
  const auto missing = (dir.path() / "missing.vex").string();

  const tir::FileProvider present(existing);
  EXPECT_EQ(present.type(), "fi");
  EXPECT_EQ(present.get_id(), existing);
  EXPECT_EQ(present.size(), 7);
  EXPECT_EQ(present.get_data(), contents);

  // A missing file is accepted when added and fails only when read.
  InputPool pool;
  pool.add_file(missing);
  // The reference stays usable because the provider is left in pending. Its size of -1 tells a
  // missing file from an empty one.
  const auto& absent = *pool.pending.front();
  EXPECT_EQ(absent.type(), "fi");
  EXPECT_EQ(absent.get_id(), missing);
  EXPECT_EQ(absent.size(), -1);
  EXPECT_THROW(absent.get_data(), std::ios_base::failure);
  EXPECT_EQ(tir::FileProvider::object_type, "fi");
}

// Threads are split by parity, so each pool serves two producers and two takers, and a mix-up
// between pools would show in the counts.
TEST(InputPool, ConcurrentAddAndTakeHandsOutEachProviderOnce) {
  constexpr int producers = 4;
  constexpr int per_producer = 500;
  InputPool pools[2];
  // Counts the 4 * 500 = 2000 providers still to be taken from both pools together. It drops only
  // on a successful get, so a taker that finds its pool empty for the moment tries again.
  std::atomic<int> remaining{producers * per_producer};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&pools, p] {
      for (int i = 0; i < per_producer; ++i)
        pools[p % 2].add_data(std::to_string(p) + ":" + std::to_string(i), "");
    });
  }
  for (int c = 0; c < producers; ++c) {
    threads.emplace_back([&pools, &remaining, c] {
      while (remaining.load() > 0) {
        if (pools[c % 2].get() != nullptr) --remaining;
      }
    });
  }
  // Joining first lets the checks below read pending and taken with no thread still changing them.
  for (auto& thread : threads) thread.join();

  for (const auto& pool : pools) {
    EXPECT_TRUE(pool.pending.empty());
    // Each producer's providers come out once each, in the order that producer added them.
    std::map<int, int> next;
    // An identifier such as "3:17" means producer 3, item 17. The map starts each producer at 0,
    // so a lost, repeated or reordered item breaks the sequence.
    for (const auto& record : pool.taken) {
      const std::string id = std::get<1>(*record)->get_id();
      const int producer = std::stoi(id.substr(0, id.find(':')));
      const int index = std::stoi(id.substr(id.find(':') + 1));
      EXPECT_EQ(index, next[producer]++) << id;
    }
    // Two producers per pool at 500 each gives 1000; this catches items missing from the end,
    // which the sequence check cannot see.
    EXPECT_EQ(pool.taken.size(), static_cast<std::size_t>(producers / 2 * per_producer));
  }
}

}  // namespace

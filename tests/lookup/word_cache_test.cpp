// The word cache of the plain lookup: what it keeps (readings, and unknown words with none),
// its bounds, and one cache shared by the lookups of several documents on several threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lookup/lookup_interface.h"
#include "lookup/word_cache.h"
#include "lookup/word_lookup.h"
#include "tests/support/lookup_networks.h"

namespace {

using tir::afst::WordCache;
using tir::afst::WordLookup;
using Texts = std::vector<std::string>;

std::shared_ptr<tir::afst::AFst> lexicon() {
  return tir::testing::lexicon_afst(
      {"house:house[+Nn-Std]", "house:house[+V-Inf]", "houses:house[+Nn-Pl]", "ab"});
}

TEST(WordCache, KeepsReadingsAndUnknownWords) {
  struct Case {
    std::string word;
    Texts readings;
  };
  const std::vector<Case> cases = {
      {"house", {"house+Nn-Std", "house+V-Inf"}},
      {"HOUSES", {"house+Nn-Pl"}},
      {"hous", {}},
      {"", {}},
      {"AB", {"ab"}},
  };
  const auto cache = std::make_shared<WordCache>();
  WordLookup cached(lexicon(), tir::afst::get_lowercase_converter(), cache);
  for (const auto& c : cases) {
    EXPECT_EQ(cached.lookup(c.word), c.readings) << c.word;
    Texts held = {"stale"};
    EXPECT_TRUE(cache->find(c.word, held)) << c.word;
    EXPECT_EQ(held, c.readings) << c.word;
    // Answered from the cache the second time, the same.
    EXPECT_EQ(cached.lookup(c.word), c.readings) << c.word;
  }
  EXPECT_EQ(cache->size(), cases.size());
}

// Unknown words, walked or added, all hold the one empty list; a known word's list is its own,
// and the readings a lookup answers are the same either way.
TEST(WordCache, UnknownWordsShareOneEmptyList) {
  const auto cache = std::make_shared<WordCache>();
  WordLookup cached(lexicon(), nullptr, cache);
  const Texts unknown = {"hous", "housez", "", "1.2.3"};
  for (const std::string& word : unknown) {
    const WordCache::Readings found = cached.shared_up(word);
    ASSERT_NE(found, nullptr) << word;
    EXPECT_TRUE(found->empty()) << word;
    EXPECT_EQ(found.get(), WordCache::no_readings().get()) << word;
    EXPECT_EQ(cached.lookup(word), Texts{}) << word;
  }
  cache->add("added", {});
  EXPECT_EQ(cache->find("added").get(), WordCache::no_readings().get());
  const WordCache::Readings house = cached.shared_up("house");
  EXPECT_EQ(*house, (Texts{"house+Nn-Std", "house+V-Inf"}));
  EXPECT_NE(house.get(), WordCache::no_readings().get());
  cache->add("kept", {"kept+V-Past"});
  EXPECT_EQ(*cache->find("kept"), Texts{"kept+V-Past"});
  EXPECT_TRUE(WordCache::no_readings()->empty());
  EXPECT_EQ(*WordCache::make_readings({"a", "b"}), (Texts{"a", "b"}));
}

// Each thread hands out an empty list of its own, also for unknown words another thread kept, so
// that the threads' copies never count on one shared block.
TEST(WordCache, UnknownWordsKeptOnAnotherThreadAreFoundWithTheFindersEmptyList) {
  const auto cache = std::make_shared<WordCache>();
  WordLookup cached(lexicon(), nullptr, cache);
  const Texts unknown = {"hous", "housez", "1.2.3"};
  const void* keeper = nullptr;
  std::thread([&] {
    for (const std::string& word : unknown) EXPECT_TRUE(cached.shared_up(word)->empty());
    keeper = WordCache::no_readings().get();
  }).join();
  ASSERT_NE(keeper, nullptr);
  EXPECT_NE(keeper, WordCache::no_readings().get());
  for (const std::string& word : unknown) {
    const WordCache::Readings found = cache->find(word);
    ASSERT_NE(found, nullptr) << word;
    EXPECT_EQ(found.get(), WordCache::no_readings().get()) << word;
  }
  EXPECT_EQ(*cached.shared_up("house"), (Texts{"house+Nn-Std", "house+V-Inf"}));
}

TEST(WordCache, HoldsItsBounds) {
  WordCache cache(64);
  EXPECT_EQ(cache.capacity(), 64U);
  for (int i = 0; i < 5000; ++i) {
    cache.add("w" + std::to_string(i), {"r"});
    ASSERT_LE(cache.size(), cache.capacity()) << i;
  }
  // The last word added is always there.
  Texts held;
  EXPECT_TRUE(cache.find("w4999", held));
  EXPECT_EQ(held, Texts{"r"});

  const std::string longest(WordCache::kMaxWordBytes, 'x');
  const std::string too_long(WordCache::kMaxWordBytes + 1, 'x');
  WordCache words;
  words.add(longest, {"a"});
  words.add(too_long, {"b"});
  EXPECT_TRUE(words.find(longest, held));
  EXPECT_FALSE(words.find(too_long, held));
  EXPECT_EQ(words.size(), 1U);

  // A capacity below one word per part still keeps words.
  WordCache tiny(1);
  tiny.add("a", {});
  EXPECT_TRUE(tiny.find("a", held));
  EXPECT_LE(tiny.size(), tiny.capacity());
}

TEST(WordCache, HandsOutOneListThatOutlivesItsEntry) {
  const auto cache = std::make_shared<WordCache>(16);
  WordLookup cached(lexicon(), nullptr, cache);
  const auto first = cached.shared_up("house");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, (Texts{"house+Nn-Std", "house+V-Inf"}));
  // Later callers get the list the cache holds, not a copy of it.
  EXPECT_EQ(cached.shared_up("house"), first);
  EXPECT_EQ(cache->find("house"), first);
  EXPECT_EQ(cache->find("hous"), nullptr) << "never looked up";
  const auto unknown = cached.shared_up("hous");
  ASSERT_NE(unknown, nullptr);
  EXPECT_TRUE(unknown->empty());

  // Filling the cache drops the word; a caller still holding its list reads it unchanged.
  for (int i = 0; i < 5000; ++i) cache->add("w" + std::to_string(i), {"r"});
  EXPECT_EQ(*first, (Texts{"house+Nn-Std", "house+V-Inf"}));
  const auto again = cached.shared_up("house");
  EXPECT_EQ(*again, *first);

  // Without a cache every call walks the network.
  WordLookup plain(lexicon(), nullptr);
  const auto walked = plain.shared_up("house");
  EXPECT_EQ(*walked, *first);
  EXPECT_NE(plain.shared_up("house"), walked);

  // A list kept under a word too long to hold is dropped; a null list is never kept.
  cache->keep(std::string(WordCache::kMaxWordBytes + 1, 'x'), first);
  EXPECT_EQ(cache->find(std::string(WordCache::kMaxWordBytes + 1, 'x')), nullptr);
  cache->keep("nothing", nullptr);
  EXPECT_EQ(cache->find("nothing"), nullptr);
}

TEST(WordCache, SharedByTheLookupsOfDocumentsOnSeveralThreads) {
  const auto network = lexicon();
  const auto cache = std::make_shared<WordCache>(1024);
  const Texts words = {"house", "houses", "hous", "ab", "x", "House", "abc"};
  WordLookup plain(network, nullptr);
  std::vector<Texts> expected;
  for (const auto& word : words) expected.push_back(plain.lookup(word));

  constexpr int kThreads = 2;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // One lookup object per document, as the lookup chain makes them.
      for (int document = 0; document < 200; ++document) {
        WordLookup lookup(network, nullptr, cache);
        for (std::size_t i = 0; i < words.size(); ++i) {
          if (lookup.lookup(words[i]) != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
  // Every word once, whichever thread looked it up first.
  EXPECT_EQ(cache->size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    Texts held;
    EXPECT_TRUE(cache->find(words[i], held)) << words[i];
    EXPECT_EQ(held, expected[i]) << words[i];
  }
}

}  // namespace

namespace {

// Words that a table keyed by a short hash mixes up easily: prefixes of each other, the same
// bytes in another order, lengths around the eight-byte steps of the hash, zero bytes.
std::vector<std::string> look_alike_words() {
  std::vector<std::string> words = {"",
                                    "a",
                                    "ab",
                                    "ba",
                                    "abcdefg",
                                    "abcdefgh",
                                    "abcdefghi",
                                    "bacdefgh",
                                    "abcdefgH",
                                    std::string(1, '\0'),
                                    std::string(2, '\0'),
                                    "stop",
                                    "stops",
                                    "spot",
                                    "post"};
  for (int i = 0; i < 3000; ++i) words.push_back("w" + std::to_string(i));
  return words;
}

}  // namespace

TEST(WordCache, TellsLookAlikeWordsApartAsItGrows) {
  const std::vector<std::string> words = look_alike_words();
  WordCache cache(1 << 16);
  for (std::size_t i = 0; i < words.size(); ++i) {
    cache.add(words[i], {std::to_string(i)});
    // Every word added so far is still there with its own readings, across every growth.
    if (i % 500 == 0 || i < 20) {
      for (std::size_t j = 0; j <= i; ++j) {
        const auto held = cache.find(words[j]);
        ASSERT_NE(held, nullptr) << i << " " << j;
        ASSERT_EQ(*held, Texts{std::to_string(j)}) << i << " " << j;
      }
    }
  }
  EXPECT_EQ(cache.size(), words.size());
  EXPECT_EQ(cache.find("abcdefgh!"), nullptr);
  EXPECT_EQ(cache.find("w3000"), nullptr);
  // A second add of a word leaves its first readings.
  cache.add("ab", {"other"});
  EXPECT_EQ(*cache.find("ab"), Texts{"2"});
  // The hash is one for a word whatever holds its bytes.
  const std::string held = "abcdefghi";
  EXPECT_EQ(tir::afst::word_hash(held),
            tir::afst::word_hash(std::string_view("xabcdefghiy").substr(1, 9)));
}

// Every byte of a word counts in its hash, whatever the word's length: a byte that the hash
// skipped would send the words that differ there to one slot, and an affix-heavy language
// has many of them.
TEST(WordHash, EveryByteOfAWordCounts) {
  for (std::size_t size = 1; size <= 20; ++size) {
    const std::string word = std::string("walkingtogetherslowly").substr(0, size);
    std::set<std::uint64_t> seen = {tir::afst::word_hash(word)};
    for (std::size_t at = 0; at < size; ++at) {
      for (const char other : {'#', '\xC3'}) {
        std::string changed = word;
        changed[at] = other;
        EXPECT_TRUE(seen.insert(tir::afst::word_hash(changed)).second)
            << size << " " << at << " " << changed;
      }
    }
    // Words that one is the other's start, or that end with a NUL byte.
    EXPECT_TRUE(seen.insert(tir::afst::word_hash(word + std::string(1, '\0'))).second) << size;
    if (size > 1) {
      EXPECT_TRUE(seen.insert(tir::afst::word_hash(word.substr(0, size - 1))).second) << size;
    }
  }
}

TEST(WordCache, AFullPartStartsOverWithTheNewWord) {
  WordCache cache(16);  // one word per part
  const std::vector<std::string> words = look_alike_words();
  for (const std::string& word : words) {
    cache.add(word, {word});
    const auto held = cache.find(word);
    ASSERT_NE(held, nullptr) << word;
    EXPECT_EQ(*held, Texts{word});
    ASSERT_LE(cache.size(), cache.capacity());
  }
}

// A corpus brings many more distinct words than the cache holds: the words still in use live
// through the parts filling again and again, the others go, and the bound holds throughout.
TEST(WordCache, AFullPartKeepsTheWordsInUse) {
  WordCache cache(64 * 8);  // eight words per part
  cache.add("common", {"common+Nn-Std"});
  cache.add("rare", {"rare+Nn-Std"});
  const WordCache::Readings held = std::make_shared<const tir::afst::ResultList>(Texts{"h+V"});
  cache.keep("held", held);
  int wrong = 0;
  for (int i = 0; i < 5000; ++i) {
    cache.add("w" + std::to_string(i), {"r"});
    ASSERT_LE(cache.size(), cache.capacity()) << i;
    if (i % 50 == 0) {
      // Read on a thread of its own, whose table of words found last starts empty and ends
      // with it: the word is read from its part and held by nothing but the cache.
      std::thread([&] {
        const auto common = cache.find("common");
        if (common == nullptr || *common != Texts{"common+Nn-Std"}) ++wrong;
      }).join();
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_NE(cache.find("common"), nullptr);
  EXPECT_EQ(cache.find("held"), held) << "its list is still held outside the cache";
  EXPECT_EQ(cache.find("rare"), nullptr) << "never read again";
  EXPECT_EQ(cache.find("w0"), nullptr);
  EXPECT_LE(cache.size(), cache.capacity());
}

// Threads read and add words side by side in a cache far too small for them, so that parts are
// emptied while other threads read them: every answer is the word's own readings or none, and
// lists handed out stay whole after their part let them go (ThreadSanitizer runs this too).
TEST(WordCache, PartsEmptiedWhileOtherThreadsReadThemAnswerRight) {
  WordCache cache(256);
  constexpr int kThreads = 4;
  constexpr int kWords = 2000;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<WordCache::Readings> kept;
      for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < kWords; ++i) {
          // Threads walk the words from different places, so they meet on the same parts.
          const std::string word = "w" + std::to_string((i * (t + 1) + round * 7) % kWords);
          WordCache::Readings held = cache.find(word);
          if (!held) {
            cache.keep(word, std::make_shared<const tir::afst::ResultList>(
                                 std::vector<std::string>{word + "+N", word + "+V"}));
            continue;
          }
          if (held->size() != 2 || (*held)[0] != word + "+N") ++wrong[static_cast<std::size_t>(t)];
          if (i % 97 == 0) kept.push_back(std::move(held));
        }
      }
      for (const WordCache::Readings& list : kept) {
        if (list->size() != 2 || (*list)[1].back() != 'V') ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  EXPECT_LE(cache.size(), cache.capacity());
}

TEST(WordCache, EachCacheAnswersWithItsOwnEntriesOnOneThread) {
  // The same words held with other readings by other caches, read in turns on one thread, and
  // a cache made after another one ended (perhaps at its address) that holds none of its words.
  WordCache one;
  WordCache two;
  const std::vector<std::string> words = {"walk", "a", "abcdefghijklmnopq"};
  for (const std::string& word : words) {
    one.add(word, {word + "+one"});
    two.add(word, {word + "+two"});
  }
  for (int round = 0; round < 3; ++round) {
    for (const std::string& word : words) {
      ASSERT_NE(one.find(word), nullptr);
      EXPECT_EQ(*one.find(word), Texts{word + "+one"});
      ASSERT_NE(two.find(word), nullptr);
      EXPECT_EQ(*two.find(word), Texts{word + "+two"});
    }
  }
  for (int i = 0; i < 3; ++i) {
    auto first = std::make_unique<WordCache>();
    first->add("walk", {"walk+first"});
    ASSERT_NE(first->find("walk"), nullptr);
    first.reset();
    auto next = std::make_unique<WordCache>();
    EXPECT_EQ(next->find("walk"), nullptr) << i;
    next->add("walk", {"walk+next"});
    EXPECT_EQ(*next->find("walk"), Texts{"walk+next"}) << i;
  }
}

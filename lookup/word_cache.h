// tir::afst::WordCache: the readings a word lookup gave, by word, for every document of an
// analyzer. Words the lookup does not know are kept too (with no readings), since running text
// asks for the same unknown words again and again. Bounded: at most capacity() words, none longer
// than kMaxWordBytes. A full part of the cache keeps at most half of its words, those in use
// since it last filled, before it takes a new word: a corpus brings far more distinct words than
// the cache holds, and a part emptied whole sent its common words back to the network walk
// (and their readings to be made again) every time it filled. Safe to use
// from any number of threads at once. A cache serves one lookup (one network and converter).
// Each thread keeps the words it found last in a table of its own, read without a lock; an
// entry there may outlive the cache's own, which is sound since readings never change. Behind
// it, threads read a part side by side under its shared lock; only a new word locks a part
// alone, and the readings of an emptied part are let go after its lock is released.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "document/result_list.h"

namespace tir::afst {

// The hash every word table of the lookups uses, so that a caller hashes a word once for all of
// them. Any bit of it may pick a part or a slot.
std::uint64_t word_hash(std::string_view word);

class WordCache {
 public:
  // A word's readings as the cache holds them: never changed once made, so any number of
  // documents may keep them without copies, also after the cache dropped the word.
  using Readings = SharedResultList;

  static constexpr std::size_t kDefaultCapacity = 1 << 16;
  // Longer words are looked up every time: they are rare, and they would make the bound on
  // words a weak bound on memory.
  static constexpr std::size_t kMaxWordBytes = 64;

  explicit WordCache(std::size_t capacity = kDefaultCapacity);

  // The readings of a word no lookup knows: one list for all of them, in every cache. Running
  // text brings many unknown words (versions, addresses, names), and a list of its own for each
  // held some 48 bytes more per word. The list is the calling thread's own, and a find hands an
  // unknown word the finding thread's: every copy of a list counts on the list's block, and one
  // block that every thread's unknown words counted on would go from core to core at each.
  static const Readings& no_readings();
  // `readings` as a list to keep: no_readings() when it is empty.
  static Readings make_readings(std::vector<std::string> readings);

  // True, with the readings in `readings`, when the word is held.
  bool find(const std::string& word, std::vector<std::string>& readings) const;
  // The readings of the word, or null when the word is not held. `hash` is word_hash(word).
  Readings find(const std::string& word) const { return find(word, word_hash(word)); }
  Readings find(std::string_view word, std::uint64_t hash) const;
  // Keeps the readings of `word` (an empty list for an unknown word) unless the word is too long;
  // an entry already held stays as it is.
  void add(const std::string& word, const std::vector<std::string>& readings);
  void keep(const std::string& word, Readings readings) {
    keep(word, word_hash(word), std::move(readings));
  }
  void keep(std::string_view word, std::uint64_t hash, Readings readings);

  std::size_t size() const;
  std::size_t capacity() const { return shard_capacity_ * kShards; }

 private:
  // Enough parts that workers of one process seldom ask for the same one at once.
  static constexpr std::size_t kShards = 64;
  // Open addressing, at most three quarters full (a slot is large: half full, the empty half
  // was most of a cache's memory): a probe ends at the word or at a free slot, and a part is
  // only ever emptied whole, so no slot is ever deleted on its own.
  // A slot holds its word as a place in its part's `words`, not as a string of its own: the
  // slots are most of a cache's memory, and a string would more than double their size.
  struct Slot {
    Slot() = default;
    // Slots move only under their part's own lock.
    Slot(Slot&& other) noexcept { *this = std::move(other); }
    Slot& operator=(Slot&& other) noexcept {
      hash = other.hash;
      readings = std::move(other.readings);
      word_at = other.word_at;
      word_size = other.word_size;
      read.store(other.read.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }

    std::uint64_t hash = 0;
    Readings readings;  // null: free
    std::uint32_t word_at = 0;
    std::uint16_t word_size = 0;
    // Whether a find met the word in its part since the part last filled. Finds set it side by
    // side under the shared lock; only a hint, so relaxed.
    std::atomic<std::uint8_t> read{0};
  };
  static_assert(kMaxWordBytes <= std::numeric_limits<std::uint16_t>::max(),
                "a slot's word size is 16 bits");
  static_assert(sizeof(Slot) <= 32, "a slot stays half a cache line");
  struct alignas(64) Shard {
    mutable std::shared_mutex mutex;
    std::vector<Slot> slots;  // a power of two, made on the first word
    std::string words;        // the held words, one after another; emptied with the part
    std::size_t used = 0;
  };
  Shard& shard(std::uint64_t hash) const { return shards_[hash >> 58]; }
  // The slot of `word`, or the free slot where it belongs.
  static Slot& probe(Shard& part, std::string_view word, std::uint64_t hash);
  // Makes room in a full part: keeps the words in use (read since the part last filled, or
  // readings still held outside the cache) up to half its bound, in new storage, and moves
  // the rest into `dropped`, to be let go once the lock is released.
  void make_room(Shard& part, std::vector<Slot>& dropped) const;
  static std::string_view word_of(const Shard& part, const Slot& slot) {
    return std::string_view(part.words).substr(slot.word_at, slot.word_size);
  }

  mutable std::array<Shard, kShards> shards_;
  std::size_t shard_capacity_;
  // Tells this cache's entries in a thread's front table from those of any other cache, also
  // one made later at the same address.
  std::uint64_t id_;
};

}  // namespace tir::afst

// tir::afst::WordCache: the readings a word lookup gave, by word, for every document of an
// analyzer. Words the lookup does not know are kept too (with no readings), since running text
// asks for the same unknown words again and again. Bounded: at most capacity() words, none longer
// than kMaxWordBytes; a full part of the cache is emptied before it takes a new word. Safe to use
// from any number of threads at once. A cache serves one lookup (one network and converter).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tir::afst {

class WordCache {
 public:
  // A word's readings as the cache holds them: never changed once made, so any number of
  // documents may keep them without copies, also after the cache dropped the word.
  using Readings = std::shared_ptr<const std::vector<std::string>>;

  static constexpr std::size_t kDefaultCapacity = 1 << 16;
  // Longer words are looked up every time: they are rare, and they would make the bound on
  // words a weak bound on memory.
  static constexpr std::size_t kMaxWordBytes = 64;

  explicit WordCache(std::size_t capacity = kDefaultCapacity);

  // True, with the readings in `readings`, when the word is held.
  bool find(const std::string& word, std::vector<std::string>& readings) const;
  // The readings of the word, or null when the word is not held.
  Readings find(const std::string& word) const;
  // Keeps the readings of `word` (an empty list for an unknown word) unless the word is too long.
  void add(const std::string& word, const std::vector<std::string>& readings);
  void keep(const std::string& word, Readings readings);

  std::size_t size() const;
  std::size_t capacity() const { return shard_capacity_ * kShards; }

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, Readings> words;
  };
  Shard& shard(const std::string& word) const;

  mutable std::array<Shard, kShards> shards_;
  std::size_t shard_capacity_;
};

}  // namespace tir::afst

#include "lookup/word_cache.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tir::afst {

WordCache::WordCache(std::size_t capacity)
    : shard_capacity_(std::max<std::size_t>(1, capacity / kShards)) {}

// The part is chosen from the length and the outer bytes, not from the word's full hash: the
// part's own table hashes the word anyway, and words spread over the parts about as well.
WordCache::Shard& WordCache::shard(const std::string& word) const {
  if (word.empty()) return shards_[0];
  const auto first = static_cast<unsigned char>(word.front());
  const auto last = static_cast<unsigned char>(word.back());
  return shards_[(word.size() * 7 + first * 3 + last) % kShards];
}

bool WordCache::find(const std::string& word, std::vector<std::string>& readings) const {
  const Readings held = find(word);
  if (!held) return false;
  readings = *held;
  return true;
}

WordCache::Readings WordCache::find(const std::string& word) const {
  if (word.size() > kMaxWordBytes) return nullptr;
  Shard& part = shard(word);
  const std::lock_guard<std::mutex> lock(part.mutex);
  const auto found = part.words.find(word);
  return found == part.words.end() ? nullptr : found->second;
}

void WordCache::add(const std::string& word, const std::vector<std::string>& readings) {
  if (word.size() > kMaxWordBytes) return;
  keep(word, std::make_shared<const std::vector<std::string>>(readings));
}

void WordCache::keep(const std::string& word, Readings readings) {
  if (word.size() > kMaxWordBytes || !readings) return;
  Shard& part = shard(word);
  const std::lock_guard<std::mutex> lock(part.mutex);
  if (part.words.size() >= shard_capacity_ && part.words.count(word) == 0) part.words.clear();
  part.words.emplace(word, std::move(readings));
}

std::size_t WordCache::size() const {
  std::size_t total = 0;
  for (const Shard& part : shards_) {
    const std::lock_guard<std::mutex> lock(part.mutex);
    total += part.words.size();
  }
  return total;
}

}  // namespace tir::afst

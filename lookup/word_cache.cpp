#include "lookup/word_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

#include "foundation/short_text_hash.h"

namespace tir::afst {

namespace {

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t load(const char* p, std::size_t n) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, n);
  return v;
}

// A thread's words found last, by cache and hash: most words of running text are a few
// frequent ones, and this answers them without the shared part's lock. A word's slot depends on
// the cache too: a word that the lexicon does not know is asked of the lexicon's cache and then
// of the guesser's at every occurrence, and with one slot for both each find would turn the
// other's entry out and go to the shared part.
struct FrontSlot {
  std::uint64_t owner = 0;
  std::uint64_t hash = 0;
  std::string word;
  WordCache::Readings readings;
};
constexpr std::size_t kFrontSlots = 1024;

FrontSlot& front_slot(std::uint64_t hash, std::uint64_t owner) {
  thread_local std::array<FrontSlot, kFrontSlots> front;
  return front[(hash ^ (owner * 0x9E3779B97F4A7C15ULL)) & (kFrontSlots - 1)];
}

std::uint64_t next_cache_id() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

// Words are short: eight bytes at a time with one multiply each, and a full mix at the end so
// that the high bits (the part) and the low bits (the slot) are both well spread.
std::uint64_t word_hash(std::string_view word) {
  const char* p = word.data();
  std::size_t n = word.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (n * 0x100000001b3ULL);
  for (; n >= 8; p += 8, n -= 8) h = (h ^ load(p, 8)) * 0x9ddfea08eb382d69ULL;
  if (n > 0) h = (h ^ load_short_bytes(p, n)) * 0x9ddfea08eb382d69ULL;
  return mix(h);
}

const WordCache::Readings& WordCache::no_readings() {
  thread_local const Readings none = std::make_shared<const ResultList>();
  return none;
}

WordCache::Readings WordCache::make_readings(std::vector<std::string> readings) {
  if (readings.empty()) return no_readings();
  return std::make_shared<const ResultList>(std::move(readings));
}

WordCache::WordCache(std::size_t capacity)
    : shard_capacity_(std::max<std::size_t>(1, capacity / kShards)), id_(next_cache_id()) {}

WordCache::Slot& WordCache::probe(Shard& part, std::string_view word, std::uint64_t hash) {
  const std::size_t mask = part.slots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = part.slots[at];
    if (!slot.readings || (slot.hash == hash && word_of(part, slot) == word)) return slot;
  }
}

bool WordCache::find(const std::string& word, std::vector<std::string>& readings) const {
  const Readings held = find(word);
  if (!held) return false;
  readings = *held;
  return true;
}

WordCache::Readings WordCache::find(std::string_view word, std::uint64_t hash) const {
  if (word.size() > kMaxWordBytes) return nullptr;
  FrontSlot& front = front_slot(hash, id_);
  if (front.owner == id_ && front.hash == hash && front.word == word) return front.readings;
  Readings held;
  {
    Shard& part = shard(hash);
    const std::shared_lock<std::shared_mutex> lock(part.mutex);
    if (part.slots.empty()) return nullptr;
    Slot& slot = probe(part, word, hash);
    if (slot.readings && slot.read.load(std::memory_order_relaxed) == 0) {
      slot.read.store(1, std::memory_order_relaxed);
    }
    // Read, not copied: an empty list may be another thread's.
    held = slot.readings && slot.readings->empty() ? no_readings() : slot.readings;
  }
  if (held) {
    front.owner = id_;
    front.hash = hash;
    front.word.assign(word);
    front.readings = held;
  }
  return held;
}

void WordCache::add(const std::string& word, const std::vector<std::string>& readings) {
  if (word.size() > kMaxWordBytes) return;
  keep(word, make_readings(readings));
}

void WordCache::keep(std::string_view word, std::uint64_t hash, Readings readings) {
  if (word.size() > kMaxWordBytes || !readings) return;
  Shard& part = shard(hash);
  // The readings of an emptied part, let go once its lock is released: freeing thousands of
  // lists (made on any thread) while other threads wait for the part would hold them all up.
  std::vector<Slot> dropped;
  const std::lock_guard<std::shared_mutex> lock(part.mutex);
  if (part.slots.empty()) part.slots.resize(16);
  Slot* slot = &probe(part, word, hash);
  if (slot->readings) return;
  if (part.used >= shard_capacity_) {
    make_room(part, dropped);
    slot = &probe(part, word, hash);
  }
  // The words' places are 32 bits: a part whose words would outgrow them is emptied whole.
  if (part.words.size() + word.size() > std::numeric_limits<std::uint32_t>::max()) {
    std::vector<Slot> emptied(part.slots.size());
    emptied.swap(part.slots);
    for (Slot& old : emptied) dropped.push_back(std::move(old));
    part.words.clear();
    part.used = 0;
    slot = &probe(part, word, hash);
  } else if ((part.used + 1) * 4 > part.slots.size() * 3) {
    // The table grows with the words it holds, not to its bound at once: most caches stay small.
    std::vector<Slot> held(part.slots.size() * 2);
    held.swap(part.slots);
    for (Slot& old : held) {
      if (old.readings) probe(part, word_of(part, old), old.hash) = std::move(old);
    }
    slot = &probe(part, word, hash);
  }
  slot->hash = hash;
  slot->word_at = static_cast<std::uint32_t>(part.words.size());
  slot->word_size = static_cast<std::uint16_t>(word.size());
  part.words.append(word);
  slot->readings = std::move(readings);
  ++part.used;
}

void WordCache::make_room(Shard& part, std::vector<Slot>& dropped) const {
  std::vector<Slot> old(part.slots.size());
  old.swap(part.slots);
  std::string old_words;
  old_words.swap(part.words);
  part.used = 0;
  const std::size_t kept_at_most = shard_capacity_ / 2;
  for (Slot& from : old) {
    if (!from.readings) continue;
    // The cache's own hold on a list is one; the shared empty list tells nothing.
    const bool in_use = from.read.load(std::memory_order_relaxed) != 0 ||
                        (!from.readings->empty() && from.readings.use_count() > 1);
    if (!in_use || part.used >= kept_at_most) continue;
    const std::string_view word = std::string_view(old_words).substr(from.word_at, from.word_size);
    Slot& to = probe(part, word, from.hash);
    to.hash = from.hash;
    to.word_at = static_cast<std::uint32_t>(part.words.size());
    to.word_size = from.word_size;
    part.words.append(word);
    to.readings = std::move(from.readings);
    ++part.used;
  }
  dropped = std::move(old);
}

std::size_t WordCache::size() const {
  std::size_t total = 0;
  for (const Shard& part : shards_) {
    const std::shared_lock<std::shared_mutex> lock(part.mutex);
    total += part.used;
  }
  return total;
}

}  // namespace tir::afst

#include "document/morph_data.h"

#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "document/derived_readings.h"

namespace tir {

MorphData::MorphData(const std::string& pos, std::string_view stem, double weight)
    : pos(pos), stem(stem), weight(weight) {}

void MorphData::copy_parts(const MorphData& other) {
  if (!other.parts_->extras.empty() || !other.parts_->components.empty()) {
    parts_ = std::make_unique<Parts>(*other.parts_);
  }
}

// Through a copy, as `other` may be one of this reading's own components.
MorphData& MorphData::operator=(const MorphData& other) {
  if (this != &other) *this = MorphData(other);
  return *this;
}

namespace {

std::uint64_t weight_bits(double weight) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &weight, sizeof bits);
  return bits;
}

struct Hasher {
  std::uint64_t value = 14695981039346656037ull;
  void add(std::uint64_t word) noexcept { value = (value ^ word) * 1099511628211ull; }
  void add(std::string_view text) noexcept { add(std::hash<std::string_view>()(text)); }
  // A pooled name by its pool word, which stands for its text; a name the pool did not take by
  // its text.
  void add(const PooledName& name) noexcept {
    const std::uintptr_t word = name.pooled_entry();
    if (word != 0) {
      add(static_cast<std::uint64_t>(word));
    } else {
      add(std::string_view(name.str()));
    }
  }
  void add(const MorphData& reading) noexcept {
    add(reading.pos);
    add(reading.stem.view());
    add(weight_bits(reading.weight));
    if (reading.plain()) return;
    add(reading.extras().size());
    for (const PooledName& extra : reading.extras()) add(extra);
    add(reading.components().size());
    for (const MorphData& component : reading.components()) add(component);
  }
};

std::uint32_t hash_of(const Readings& readings) noexcept {
  Hasher hasher;
  for (const MorphData& reading : readings) hasher.add(reading);
  return static_cast<std::uint32_t>(hasher.value ^ (hasher.value >> 32));
}

using detail::ReadingBlock;

bool same_items(const ReadingBlock& block, const Readings& readings) noexcept {
  if (block.size != readings.size()) return false;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (!same_reading(block.items()[i], readings[i])) return false;
  }
  return true;
}

// A block holding `readings` (moved out when `take`), with one holder.
ReadingBlock* make_block(Readings& readings, bool take, std::uint32_t hash) {
  const std::size_t count = readings.size();
  if (count > std::numeric_limits<std::uint32_t>::max() ||
      count > (std::numeric_limits<std::size_t>::max() - sizeof(ReadingBlock)) / sizeof(MorphData)) {
    throw std::length_error("too many readings");
  }
  void* bytes = ::operator new(sizeof(ReadingBlock) + count * sizeof(MorphData));
  auto* block = ::new (bytes) ReadingBlock;
  block->holders.store(1, std::memory_order_relaxed);
  block->size = 0;
  block->hash = hash;
  try {
    for (MorphData& reading : readings) {
      if (take) {
        ::new (static_cast<void*>(block->items() + block->size)) MorphData(std::move(reading));
      } else {
        ::new (static_cast<void*>(block->items() + block->size)) MorphData(reading);
      }
      ++block->size;
    }
  } catch (...) {
    detail::drop_block(block);
    throw;
  }
  return block;
}

// The lists this thread made last, by their readings' hash: a list equal to one of them is
// shared rather than made again. A fixed number of slots, each list in one, so a thread keeps
// little however many distinct lists its texts have; long lists, which are rare, are not kept.
class RecentLists {
 public:
  RecentLists() = default;
  RecentLists(const RecentLists&) = delete;
  RecentLists& operator=(const RecentLists&) = delete;
  ~RecentLists() {
    for (const ReadingBlock* block : slots_) {
      if (block != nullptr) detail::drop_block(block);
    }
  }

  // A list equal to `readings`, held once for the caller; `readings` is moved from when
  // `take`.
  const ReadingBlock* settle(Readings& readings, bool take) {
    const std::uint32_t hash = hash_of(readings);
    const ReadingBlock*& slot = slots_[(hash * 0x9E3779B1u) >> (32 - kSlotBits)];
    if (slot != nullptr && slot->hash == hash && same_items(*slot, readings)) {
      slot->holders.fetch_add(1, std::memory_order_relaxed);
      return slot;
    }
    ReadingBlock* block = make_block(readings, take, hash);
    if (block->size <= kMaxKeptReadings) {
      block->holders.fetch_add(1, std::memory_order_relaxed);
      if (slot != nullptr) detail::drop_block(slot);
      slot = block;
    }
    return block;
  }

 private:
  static constexpr unsigned kSlotBits = 12;
  static constexpr std::uint32_t kMaxKeptReadings = 64;
  const ReadingBlock* slots_[std::size_t{1} << kSlotBits] = {};
};

const ReadingBlock* settle(Readings& readings, bool take) {
  if (readings.empty()) return nullptr;
  thread_local RecentLists recent;
  return recent.settle(readings, take);
}

}  // namespace

bool same_reading(const MorphData& a, const MorphData& b) noexcept {
  if (a.pos != b.pos || a.stem.view() != b.stem.view() ||
      weight_bits(a.weight) != weight_bits(b.weight)) {
    return false;
  }
  // A reading that took a block for its parts, even an empty one, is kept apart from one that
  // took none, so that a token's reading comes out of a shared list as it was made.
  if (a.plain() != b.plain()) return false;
  if (a.plain()) return true;
  const ReadingExtras& a_extras = a.extras();
  const ReadingExtras& b_extras = b.extras();
  if (a_extras.size() != b_extras.size() ||
      !std::equal(a_extras.begin(), a_extras.end(), b_extras.begin())) {
    return false;
  }
  const ComponentReadings& a_parts = a.components();
  const ComponentReadings& b_parts = b.components();
  if (a_parts.size() != b_parts.size()) return false;
  for (std::size_t i = 0; i < a_parts.size(); ++i) {
    if (!same_reading(a_parts[i], b_parts[i])) return false;
  }
  return true;
}

void detail::drop_block(const ReadingBlock* block) noexcept {
  if (block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  auto* owned = const_cast<ReadingBlock*>(block);
  std::destroy(owned->items(), owned->items() + owned->size);
  owned->~ReadingBlock();
  ::operator delete(static_cast<void*>(owned));
}

TokenReadings::TokenReadings(std::initializer_list<MorphData> readings) {
  ReadingsDraft draft(readings.begin(), readings.end());
  assign(std::move(draft));
}

TokenReadings& TokenReadings::operator=(std::initializer_list<MorphData> readings) {
  ReadingsDraft draft(readings.begin(), readings.end());
  assign(std::move(draft));
  return *this;
}

void TokenReadings::assign(Readings&& readings) {
  const ReadingBlock* block = settle(readings, true);
  clear();
  block_ = block;
}

void TokenReadings::assign(const Readings& readings) {
  // Not moved from: settle copies when not told to take.
  const ReadingBlock* block = settle(const_cast<Readings&>(readings), false);
  clear();
  block_ = block;
}

void TokenReadings::take_into(Readings& draft) {
  if (block_ == nullptr) return;
  draft.reserve(draft.size() + block_->size);
  if (block_->holders.load(std::memory_order_acquire) == 1) {
    // No one else can reach the list: its readings move.
    auto* owned = const_cast<ReadingBlock*>(block_);
    for (std::uint32_t i = 0; i < owned->size; ++i) draft.push_back(std::move(owned->items()[i]));
  } else {
    for (const MorphData& reading : *this) draft.push_back(reading);
  }
  clear();
}

bool operator==(const TokenReadings& a, const TokenReadings& b) noexcept {
  if (a.block_ == b.block_) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_reading(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace tir

namespace tir {

namespace {

// The lists this thread derived last from a list by a change and its key.
class DerivedLists {
 public:
  TokenReadings* find(const TokenReadings& from, const void* kind, std::uint64_t key) {
    Entry& entry = entries_[slot_of(from, kind, key)];
    return entry.kind == kind && entry.key == key && entry.from.shares_list_with(from)
               ? &entry.to
               : nullptr;
  }
  void keep(const TokenReadings& from, const void* kind, std::uint64_t key,
            const TokenReadings& to) {
    Entry& entry = entries_[slot_of(from, kind, key)];
    entry.from = from;
    entry.kind = kind;
    entry.key = key;
    entry.to = to;
  }

 private:
  static constexpr unsigned kSlotBits = 10;
  struct Entry {
    TokenReadings from;
    const void* kind = nullptr;
    std::uint64_t key = 0;
    TokenReadings to;
  };
  static std::size_t slot_of(const TokenReadings& from, const void* kind, std::uint64_t key) {
    const auto bits = reinterpret_cast<std::uintptr_t>(from.data()) ^
                      (reinterpret_cast<std::uintptr_t>(kind) << 7) ^ (key * 0x9E3779B1u);
    return static_cast<std::size_t>((static_cast<std::uint64_t>(bits) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - kSlotBits));
  }
  Entry entries_[std::size_t{1} << kSlotBits];
};

}  // namespace

void detail::change_by_key(TokenReadings& readings, const void* kind, std::uint64_t key,
                           detail::ReadingsEdit apply, const void* edit) {
  // No list, no key: an empty list's change is made each time.
  if (readings.empty()) {
    readings.change([&](Readings& list) { apply(list, edit); });
    return;
  }
  thread_local DerivedLists derived;
  if (TokenReadings* found = derived.find(readings, kind, key)) {
    readings = *found;
    return;
  }
  const TokenReadings from = readings;
  readings.change([&](Readings& list) { apply(list, edit); });
  derived.keep(from, kind, key, readings);
}

}  // namespace tir

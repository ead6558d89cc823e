#include "document/morph_data.h"

#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "document/derived_readings.h"
#include "document/pos_table.h"

namespace tir {

MorphData::MorphData(const std::string& pos, std::string_view stem, double weight)
    : pos(pos), stem(stem), weight(weight) {}

MorphData::Parts& MorphData::own_parts() {
  if (parts_ == nullptr) {
    parts_ = new Parts;
  } else if (parts_->holders.load(std::memory_order_acquire) != 1) {
    // Another reading holds the block too: this one changes a copy. Its components share
    // their own parts in turn, until one of them is changed.
    auto* const copy = new Parts;
    try {
      copy->extras = parts_->extras;
      copy->components = parts_->components;
    } catch (...) {
      delete copy;
      throw;
    }
    drop_parts(parts_);
    parts_ = copy;
  }
  return *parts_;
}

void MorphData::drop_parts(Parts* parts) noexcept {
  if (parts->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete parts;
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

// What a list that lasts keeps in front of its header: the list that one change by key made of
// it. Written once, by whichever thread makes that change first, then only read: `tag` is 0
// while free and kWriting while being written; set, it names the change (derived_tag) and `to`
// holds the list made, or is null when the change left the list as it was.
struct DerivedEntry {
  static constexpr std::uint64_t kWriting = ~std::uint64_t{0};
  std::atomic<std::uint64_t> tag;
  const ReadingBlock* to;
};
static_assert(sizeof(DerivedEntry) % alignof(ReadingBlock) == 0, "the header follows the entry");

DerivedEntry& derived_entry(const ReadingBlock* block) noexcept {
  return *reinterpret_cast<DerivedEntry*>(
      reinterpret_cast<char*>(const_cast<ReadingBlock*>(block)) - sizeof(DerivedEntry));
}

// The part-of-speech class of a reading as a summary bit, or 0 when it is none of the table's
// classes (an unknown tag has class 0).
std::uint16_t class_bit(const MorphData& reading) noexcept {
  const unsigned int pos_class = reading.pos_id() & language::pos_table::class_mask;
  const unsigned int bits = pos_class >> 16u;
  const bool single = bits != 0 && (bits & (bits - 1)) == 0 && bits <= ReadingBlock::kClassBits;
  return single ? static_cast<std::uint16_t>(bits) : 0;
}

// A block holding `readings` (moved out when `take`), with one holder; a list that lasts has
// room for its derived list.
ReadingBlock* make_block(Readings& readings, bool take, std::uint32_t hash, bool lasting) {
  const std::size_t count = readings.size();
  const std::size_t front = lasting ? sizeof(DerivedEntry) : 0;
  if (count > std::numeric_limits<std::uint32_t>::max() ||
      count > (std::numeric_limits<std::size_t>::max() - sizeof(ReadingBlock) - front) /
                  sizeof(MorphData)) {
    throw std::length_error("too many readings");
  }
  void* bytes = ::operator new(front + sizeof(ReadingBlock) + count * sizeof(MorphData));
  if (lasting) {
    auto* entry = ::new (bytes) DerivedEntry;
    entry->tag.store(0, std::memory_order_relaxed);
    entry->to = nullptr;
  }
  auto* block = ::new (static_cast<void*>(static_cast<char*>(bytes) + front)) ReadingBlock;
  block->holders.store(1, std::memory_order_relaxed);
  block->size = 0;
  block->hash = static_cast<std::uint16_t>(hash);
  std::uint16_t summary = ReadingBlock::kSingleClasses;
  if (lasting) summary |= ReadingBlock::kHasDerived;
  for (const MorphData& reading : readings) {
    const std::uint16_t bit = class_bit(reading);
    summary = bit != 0 ? static_cast<std::uint16_t>(summary | bit)
                       : static_cast<std::uint16_t>(summary & ~ReadingBlock::kSingleClasses);
  }
  block->summary = summary;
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
  // `take`. A list that lasts is not settled on an equal one made without room for its derived
  // list: it takes that one's place.
  const ReadingBlock* settle(Readings& readings, bool take, bool lasting) {
    // The program's changes by key leave a single reading alone without asking for a derived
    // list: a list of one reading takes no room for an entry.
    lasting = lasting && readings.size() >= 2;
    const std::uint32_t hash = hash_of(readings);
    const ReadingBlock*& slot = slots_[(hash * 0x9E3779B1u) >> (32 - kSlotBits)];
    if (slot != nullptr && slot->hash == static_cast<std::uint16_t>(hash) &&
        (!lasting || (slot->summary & ReadingBlock::kHasDerived) != 0) &&
        same_items(*slot, readings)) {
      slot->holders.fetch_add(1, std::memory_order_relaxed);
      return slot;
    }
    ReadingBlock* block = make_block(readings, take, hash, lasting);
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

const ReadingBlock* settle(Readings& readings, bool take, bool lasting = false) {
  if (readings.empty()) return nullptr;
  thread_local RecentLists recent;
  return recent.settle(readings, take, lasting);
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
  // Copies of one reading hold one block.
  if (a.parts_ == b.parts_) return true;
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
  // A derived list is strictly shorter than the list that keeps it, so the lists that drop one
  // another here end; they are let go one after another rather than by recursion.
  while (block != nullptr) {
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    auto* owned = const_cast<ReadingBlock*>(block);
    const ReadingBlock* next = nullptr;
    void* bytes = owned;
    if ((owned->summary & ReadingBlock::kHasDerived) != 0) {
      // The last holder is going: no other thread writes the entry any more.
      DerivedEntry& entry = derived_entry(owned);
      const std::uint64_t tag = entry.tag.load(std::memory_order_acquire);
      if (tag != 0 && tag != DerivedEntry::kWriting) next = entry.to;
      bytes = &entry;
    }
    std::destroy(owned->items(), owned->items() + owned->size);
    owned->~ReadingBlock();
    ::operator delete(bytes);
    block = next;
  }
}

bool TokenReadings::any_of_class(unsigned int pos_class) const noexcept {
  return std::any_of(begin(), end(), [pos_class](const MorphData& reading) {
    return (reading.pos_id() & language::pos_table::class_mask) == pos_class;
  });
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

void TokenReadings::assign_lasting(Readings&& readings) {
  const ReadingBlock* block = settle(readings, true, true);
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

// A number for each kind of change by key, from 1: a derived list's entry names its change in
// one word, the kind's number above 48 bits of key. The kinds are the few edits the program has.
std::uint64_t kind_number(const void* kind) noexcept {
  constexpr std::size_t kKinds = 200;
  static std::atomic<const void*> kinds[kKinds] = {};
  for (std::size_t i = 0; i < kKinds; ++i) {
    const void* held = kinds[i].load(std::memory_order_acquire);
    if (held == nullptr) {
      const void* none = nullptr;
      if (kinds[i].compare_exchange_strong(none, kind, std::memory_order_acq_rel)) return i + 1;
      held = none;
    }
    if (held == kind) return i + 1;
  }
  return 0;
}

// The word that names a change in a derived list's entry; 0 when none can (a key of more than 48
// bits).
std::uint64_t derived_tag(const void* kind, std::uint64_t key) noexcept {
  constexpr unsigned kKeyBits = 48;
  if ((key >> kKeyBits) != 0) return 0;
  const std::uint64_t number = kind_number(kind);
  return number == 0 ? 0 : (number << kKeyBits) | key;
}

// Keeps `to` as what the change `tag` makes of `from`, when `from` lasts and its entry is free.
// Only a shorter list is held, so that no two lists hold each other; an unchanged list is kept as
// null, and an emptied one not at all.
void keep_derived(const ReadingBlock* from, std::uint64_t tag, const ReadingBlock* to) {
  if (tag == 0 || (from->summary & ReadingBlock::kHasDerived) == 0 || to == nullptr ||
      (to != from && to->size >= from->size)) {
    return;
  }
  DerivedEntry& entry = derived_entry(from);
  std::uint64_t free = 0;
  if (!entry.tag.compare_exchange_strong(free, DerivedEntry::kWriting,
                                         std::memory_order_acq_rel)) {
    return;
  }
  if (to == from) {
    entry.to = nullptr;
  } else {
    to->holders.fetch_add(1, std::memory_order_relaxed);
    entry.to = to;
  }
  entry.tag.store(tag, std::memory_order_release);
}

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
  // A lookup's list meets mostly one change (the tag its word mostly takes): the list it makes
  // is kept with the list itself, and the thread's table answers the rest.
  const ReadingBlock* const from_block = readings.block_;
  const std::uint64_t tag = derived_tag(kind, key);
  if (tag != 0 && (from_block->summary & ReadingBlock::kHasDerived) != 0) {
    const DerivedEntry& entry = derived_entry(from_block);
    if (entry.tag.load(std::memory_order_acquire) == tag) {
      // Read before the list is let go: this may be its last holder, and the entry goes with it.
      const ReadingBlock* const to = entry.to;
      if (to != nullptr) {
        to->holders.fetch_add(1, std::memory_order_relaxed);
        readings.clear();
        readings.block_ = to;
      }
      return;
    }
  }
  thread_local DerivedLists derived;
  if (TokenReadings* found = derived.find(readings, kind, key)) {
    keep_derived(from_block, tag, found->block_);
    readings = *found;
    return;
  }
  const TokenReadings from = readings;
  readings.change([&](Readings& list) { apply(list, edit); });
  derived.keep(from, kind, key, readings);
  keep_derived(from_block, tag, readings.block_);
}

}  // namespace tir

// One reading of a token: stem, part of speech and its table id, extra properties, the readings
// of compound parts and a weight. A plain value: a copy shares the extras and components with
// its original until either is changed through mutable_extras or mutable_components.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/compact_text.h"
#include "document/pooled_name.h"
#include "document/readings.h"

namespace tir {

class MorphData;
// Any list of readings, as functions take it.
using Readings = SmallList<MorphData>;
// A list of readings being built or changed, with room for the common few.
using ReadingsDraft = InlineList<MorphData, 3>;
class TokenReadings;
// Compound parts are rare: out of line, so a reading stays small.
using ComponentReadings = InlineList<MorphData, 0>;
// Tags beyond the part of speech: pooled names, and few.
using ReadingExtras = InlineList<PooledName, 0>;

class MorphData {
 public:
  MorphData() = default;
  MorphData(const std::string& pos, std::string_view stem, double weight);
  MorphData(const MorphData& other);
  MorphData(MorphData&& other) noexcept
      : pos(std::move(other.pos)),
        stem(std::move(other.stem)),
        weight(other.weight),
        parts_(other.parts_) {
    other.parts_ = nullptr;
  }
  MorphData& operator=(const MorphData& other);
  MorphData& operator=(MorphData&& other) noexcept {
    if (this != &other) {
      pos = std::move(other.pos);
      stem = std::move(other.stem);
      weight = other.weight;
      Parts* const old = parts_;
      parts_ = other.parts_;
      other.parts_ = nullptr;
      if (old != nullptr) drop_parts(old);
    }
    return *this;
  }
  ~MorphData() {
    if (parts_ != nullptr) drop_parts(parts_);
  }

  void set_pos(const std::string& pos) { this->pos = pos; }
  // The part-of-speech table's id of `pos` (0 for an unknown tag): kept with the pooled name,
  // not in every reading.
  unsigned int pos_id() const { return pos.pos_id(); }

  // Most readings have neither extras nor components: both live in one block that a reading
  // takes only when one of them is changed, so reading them never allocates. Copies of a
  // reading hold the same block (readings are copied whenever a token's list changes, and
  // their parts almost never do): the mutable accessors give a reading a block of its own
  // first. A reference they answer is good until the reading is next copied.
  const ReadingExtras& extras() const;
  const ComponentReadings& components() const;
  ReadingExtras& mutable_extras();
  ComponentReadings& mutable_components();
  // The extras and components become those of `other`, held with it rather than copied (a
  // reading with empty ones has none).
  void share_parts_of(const MorphData& other) noexcept {
    if (other.parts_ == parts_) return;
    if (parts_ != nullptr) drop_parts(parts_);
    parts_ = nullptr;
    if (other.parts_ != nullptr) share_parts(other);
  }
  friend bool same_reading(const MorphData& a, const MorphData& b) noexcept;

  // Whether the reading certainly has neither extras nor components (false may still mean
  // both are empty): the common reading, read without looking at either list.
  bool plain() const noexcept { return parts_ == nullptr; }

  // A tag from a small vocabulary: one pointer into the process's name pool.
  PooledName pos;
  // Mostly a short word or one the process has seen (document/compact_text.h): one word.
  CompactText stem;
  double weight = 0.0;

 private:
  struct Parts;
  // Shares the parts of `other`, which has a block for them.
  void share_parts(const MorphData& other) noexcept;
  // A block of parts this reading alone holds, made or copied when it has none.
  Parts& own_parts();
  // Lets go of one hold of `parts`, freeing them with the last.
  static void drop_parts(Parts* parts) noexcept;

  Parts* parts_ = nullptr;
};

// Counted: every copy of a reading holds its original's block. Changed only while one reading
// holds it.
struct MorphData::Parts {
  mutable std::atomic<std::size_t> holders{1};
  ReadingExtras extras;
  ComponentReadings components;
};

// Every reading read without parts answers with these: inline, so that a reading's empty lists
// cost a test and no call. Made once and never destroyed, so that readings destroyed at exit
// may still read them.
namespace detail {
inline const ReadingExtras& no_extras() noexcept {
  static const ReadingExtras* const none = new ReadingExtras;
  return *none;
}
inline const ComponentReadings& no_components() noexcept {
  static const ComponentReadings* const none = new ComponentReadings;
  return *none;
}
}  // namespace detail

// A copy holds the original's block only when it holds something: a reading whose block is
// empty copies as one without a block.
inline MorphData::MorphData(const MorphData& other)
    : pos(other.pos), stem(other.stem), weight(other.weight) {
  if (other.parts_ != nullptr) share_parts(other);
}

inline void MorphData::share_parts(const MorphData& other) noexcept {
  Parts* const parts = other.parts_;
  if (parts->extras.empty() && parts->components.empty()) return;
  parts->holders.fetch_add(1, std::memory_order_relaxed);
  parts_ = parts;
}

inline const ReadingExtras& MorphData::extras() const {
  return parts_ != nullptr ? parts_->extras : detail::no_extras();
}
inline const ComponentReadings& MorphData::components() const {
  return parts_ != nullptr ? parts_->components : detail::no_components();
}
inline ReadingExtras& MorphData::mutable_extras() { return own_parts().extras; }
inline ComponentReadings& MorphData::mutable_components() { return own_parts().components; }

// Whether two readings say the same in every field (weights bit for bit) and both have, or
// neither has, a block for extras and components.
bool same_reading(const MorphData& a, const MorphData& b) noexcept;

namespace detail {
// A shared, immutable list of readings: a count of holders, the count of readings, part of their
// hash, a summary of their classes, then the readings. A list that lasts (the one a lookup keeps
// for a word) has room in front of its header for the list that one change by key makes of it.
struct alignas(8) ReadingBlock {
  // `summary`: the readings' part-of-speech classes (bits 16 to 29 of their ids) in bits 0 to
  // 13, then whether every reading's class is one of those bits (the table gives every tag one),
  // so that a test of one class is a test of its bit, and whether that room comes first.
  static constexpr std::uint16_t kClassBits = 0x3FFF;
  static constexpr std::uint16_t kSingleClasses = 1u << 14;
  static constexpr std::uint16_t kHasDerived = 1u << 15;
  mutable std::atomic<std::size_t> holders;
  std::uint32_t size;
  std::uint16_t hash;
  std::uint16_t summary;
  const MorphData* items() const noexcept { return reinterpret_cast<const MorphData*>(this + 1); }
  MorphData* items() noexcept { return reinterpret_cast<MorphData*>(this + 1); }
};
static_assert(sizeof(ReadingBlock) == 16, "a list's header stays two words");
static_assert(sizeof(ReadingBlock) % alignof(MorphData) == 0, "the readings follow the header");
void drop_block(const ReadingBlock* block) noexcept;

using ReadingsEdit = void (*)(Readings& readings, const void* edit);
void change_by_key(TokenReadings& readings, const void* kind, std::uint64_t key,
                   ReadingsEdit apply, const void* edit);
}  // namespace detail

// A token's readings: one word. A document holds a token for every few bytes of its text but
// few distinct lists of readings (the same word has the same readings), so a token points at an
// immutable list that every token with the same readings shares, and a change makes a new list
// rather than touching the shared one. Lists are counted, not owned by a document: a token may
// outlive its document or move to another one. Reading is as through a const vector; writers
// go through clear, assign and change, which settle on an equal list that this thread made
// recently when there is one, so that tokens of one word pruned the same way share again.
class TokenReadings {
 public:
  using value_type = MorphData;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_reference = const MorphData&;
  using reference = const MorphData&;
  using const_iterator = const MorphData*;
  using iterator = const MorphData*;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using reverse_iterator = const_reverse_iterator;

  TokenReadings() noexcept = default;
  TokenReadings(std::initializer_list<MorphData> readings);
  TokenReadings(const TokenReadings& other) noexcept : block_(other.block_) { hold(); }
  TokenReadings(TokenReadings&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  TokenReadings& operator=(const TokenReadings& other) noexcept {
    const detail::ReadingBlock* const old = block_;
    block_ = other.block_;
    hold();
    if (old != nullptr) detail::drop_block(old);
    return *this;
  }
  TokenReadings& operator=(TokenReadings&& other) noexcept {
    if (this != &other) {
      clear();
      block_ = other.block_;
      other.block_ = nullptr;
    }
    return *this;
  }
  TokenReadings& operator=(std::initializer_list<MorphData> readings);
  ~TokenReadings() { clear(); }

  const_iterator begin() const noexcept { return block_ != nullptr ? block_->items() : nullptr; }
  const_iterator end() const noexcept { return begin() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  size_type size() const noexcept { return block_ != nullptr ? block_->size : 0; }
  bool empty() const noexcept { return block_ == nullptr; }
  const MorphData* data() const noexcept { return begin(); }
  const MorphData& front() const { return begin()[0]; }
  const MorphData& back() const { return begin()[size() - 1]; }
  const MorphData& operator[](size_type i) const { return begin()[i]; }

  void clear() noexcept {
    if (block_ != nullptr) detail::drop_block(block_);
    block_ = nullptr;
  }
  // The readings become those of `readings` (left empty or unspecified).
  void assign(Readings&& readings);
  void assign(const Readings& readings);
  // As assign, for a list that lasts and meets the same change again and again (the one a
  // lookup keeps for a word): it keeps the list the first change by key makes of it.
  void assign_lasting(Readings&& readings);
  // Lets `edit` change a draft of the readings (a Readings&), which then become the token's.
  // A list no other token holds is taken over rather than copied. When `edit` throws, the
  // token keeps its readings only if it shared them.
  template <typename Edit>
  void change(Edit&& edit) {
    ReadingsDraft draft;
    take_into(draft);
    edit(static_cast<Readings&>(draft));
    assign(std::move(draft));
  }

  // Appends one reading, made from `args` before the list changes (they may name one of its
  // readings).
  template <typename... Args>
  void emplace_back(Args&&... args) {
    MorphData reading(std::forward<Args>(args)...);
    change([&](Readings& readings) { readings.push_back(std::move(reading)); });
  }
  // Removes the readings `remove` picks, answering how many; a list it picks none of is kept
  // as it is, shared.
  template <typename Pick>
  size_type remove_if(Pick remove) {
    if (std::none_of(begin(), end(), remove)) return 0;
    size_type removed = 0;
    change([&](Readings& readings) { removed = readings.remove_if(remove); });
    return removed;
  }

  // The list as one opaque word, for a holder that keeps it without this header's types (null
  // for no readings): held once more for that holder, who lets it go with release_handle.
  const void* share_handle() const noexcept {
    hold();
    return block_;
  }
  static void release_handle(const void* handle) noexcept {
    if (handle != nullptr) detail::drop_block(static_cast<const detail::ReadingBlock*>(handle));
  }
  // Readings sharing the list of a handle that its holder still holds.
  static TokenReadings from_handle(const void* handle) noexcept {
    TokenReadings readings;
    readings.block_ = static_cast<const detail::ReadingBlock*>(handle);
    readings.hold();
    return readings;
  }

  // Whether both hold the very same list (for tests).
  bool shares_list_with(const TokenReadings& other) const noexcept {
    return block_ != nullptr && block_ == other.block_;
  }

  // Whether some reading's part-of-speech id, its low 16 bits cleared, is `pos_class`. A class
  // bit is answered from the list's summary without reading the readings.
  bool has_class(unsigned int pos_class) const noexcept {
    if (block_ == nullptr) return false;
    if ((block_->summary & detail::ReadingBlock::kSingleClasses) != 0 && pos_class != 0 &&
        (pos_class & (pos_class - 1)) == 0) {
      const unsigned int classes = (block_->summary & detail::ReadingBlock::kClassBits) << 16u;
      return (classes & pos_class) != 0;
    }
    return any_of_class(pos_class);
  }

  friend bool operator==(const TokenReadings& a, const TokenReadings& b) noexcept;
  friend bool operator!=(const TokenReadings& a, const TokenReadings& b) noexcept {
    return !(a == b);
  }

 private:
  void hold() const noexcept {
    if (block_ != nullptr) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  friend void detail::change_by_key(TokenReadings& readings, const void* kind, std::uint64_t key,
                                    detail::ReadingsEdit apply, const void* edit);

  bool any_of_class(unsigned int pos_class) const noexcept;
  // Copies the readings into `draft`, or moves them when this is the list's only holder, and
  // leaves this list empty.
  void take_into(Readings& draft);

  const detail::ReadingBlock* block_ = nullptr;
};

}  // namespace tir

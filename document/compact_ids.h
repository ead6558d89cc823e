// A list of unsigned ids in one word: empty lists, which most tokens keep for good, hold no heap
// block; others hold one block with their size and capacity in front. Iterators are plain
// pointers, invalidated by any change. A plain value; not thread-safe.
//
// A list may also view ids that stand in an IdRoom (IdRoom::view): it reads them like its own,
// never frees them, and copies them into a block of its own before any change. The room must
// outlive every read of the list; writing through the non-const iterators of a viewing list is
// not allowed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace tir {

class CompactIds {
 public:
  using value_type = unsigned int;
  using size_type = std::size_t;
  using iterator = unsigned int*;
  using const_iterator = const unsigned int*;

  CompactIds() noexcept = default;
  CompactIds(std::initializer_list<unsigned int> ids) { assign(ids.begin(), ids.end()); }
  CompactIds(const CompactIds& other) { assign(other.begin(), other.end()); }
  CompactIds(CompactIds&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  ~CompactIds() { release(); }

  CompactIds& operator=(const CompactIds& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  CompactIds& operator=(CompactIds&& other) noexcept {
    if (this != &other) {
      release();
      block_ = other.block_;
      other.block_ = nullptr;
    }
    return *this;
  }

  size_type size() const noexcept { return block_ != nullptr ? block()->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  // A viewing list has none: any change first gives it a block of its own.
  size_type capacity() const noexcept { return owned() ? block_->capacity : 0; }
  // Whether the ids stand in an IdRoom.
  bool viewing() const noexcept { return (bits() & kViewing) != 0; }

  iterator begin() noexcept { return block_ != nullptr ? block()->ids() : nullptr; }
  iterator end() noexcept { return begin() + size(); }
  const_iterator begin() const noexcept { return block_ != nullptr ? block()->ids() : nullptr; }
  const_iterator end() const noexcept { return begin() + size(); }
  unsigned int operator[](size_type i) const noexcept { return begin()[i]; }

  // Keeps the block, so a list refilled pass after pass allocates once.
  void clear() noexcept {
    if (viewing()) {
      block_ = nullptr;
    } else if (block_ != nullptr) {
      block_->size = 0;
    }
  }

  template <typename It>
  void assign(It first, It last) {
    if (viewing()) block_ = nullptr;
    const auto count = static_cast<size_type>(std::distance(first, last));
    if (count > capacity()) replace_block(count, false);
    if (count != 0) std::copy(first, last, block_->ids());
    if (block_ != nullptr) block_->size = static_cast<std::uint32_t>(count);
  }

  iterator insert(const_iterator at, unsigned int id) {
    const size_type offset = static_cast<size_type>(at - begin());
    if (size() >= capacity()) replace_block(std::max<size_type>(2, size() * 2), true);
    unsigned int* ids = block_->ids();
    std::copy_backward(ids + offset, ids + block_->size, ids + block_->size + 1);
    ids[offset] = id;
    ++block_->size;
    return ids + offset;
  }
  void push_back(unsigned int id) { insert(end(), id); }
  // Ids added by growing are zero.
  void resize(size_type count) {
    if (viewing()) replace_block(std::max(count, size()), true);
    if (count > capacity()) replace_block(count, true);
    if (block_ == nullptr) return;
    if (count > block_->size) std::fill(block_->ids() + block_->size, block_->ids() + count, 0u);
    block_->size = static_cast<std::uint32_t>(count);
  }
  unsigned int* data() noexcept { return begin(); }
  const unsigned int* data() const noexcept { return begin(); }

  std::vector<unsigned int> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const CompactIds& a, const CompactIds& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const CompactIds& a, const CompactIds& b) noexcept { return !(a == b); }
  friend bool operator==(const CompactIds& a, const std::vector<unsigned int>& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const std::vector<unsigned int>& a, const CompactIds& b) noexcept {
    return b == a;
  }
  friend std::ostream& operator<<(std::ostream& out, const CompactIds& ids) {
    out << '{';
    for (const unsigned int id : ids) out << (&id == ids.begin() ? "" : ", ") << id;
    return out << '}';
  }

 private:
  friend class IdRoom;

  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
    unsigned int* ids() noexcept { return reinterpret_cast<unsigned int*>(this + 1); }
  };
  // Blocks are aligned to at least 4 bytes: the lowest bit of the pointer tells a view.
  static constexpr std::uintptr_t kViewing = 1;

  std::uintptr_t bits() const noexcept { return reinterpret_cast<std::uintptr_t>(block_); }
  Block* block() const noexcept { return reinterpret_cast<Block*>(bits() & ~kViewing); }
  bool owned() const noexcept { return block_ != nullptr && !viewing(); }
  void release() noexcept {
    if (owned()) ::operator delete(block_);
  }

  void replace_block(size_type capacity, bool keep) {
    if (capacity > UINT32_MAX / sizeof(unsigned int) - sizeof(Block)) {
      throw std::length_error("id list too long");
    }
    auto* fresh = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(unsigned)));
    fresh->size = 0;
    fresh->capacity = static_cast<std::uint32_t>(capacity);
    if (keep && block_ != nullptr) {
      Block* const old = block();
      const std::uint32_t kept = std::min(old->size, fresh->capacity);
      std::copy(old->ids(), old->ids() + kept, fresh->ids());
      fresh->size = kept;
    }
    release();
    block_ = fresh;
  }

  Block* block_ = nullptr;
};

static_assert(sizeof(CompactIds) == sizeof(void*), "an empty id list takes one word");

// Room for the ids of many lists, taken in chunks: a document's tokens view their ids here
// rather than each holding a heap block of its own. Lists that view it must not be read once it
// is gone or cleared. Not thread-safe.
class IdRoom {
 public:
  IdRoom() = default;
  IdRoom(const IdRoom&) = delete;
  IdRoom& operator=(const IdRoom&) = delete;

  // A list that views a copy of [first, last) (an empty list when the range is).
  CompactIds view(const unsigned int* first, const unsigned int* last) {
    CompactIds ids;
    const auto count = static_cast<std::size_t>(last - first);
    if (count == 0) return ids;
    if (count > UINT32_MAX / sizeof(unsigned int) - kHeaderWords) {
      throw std::length_error("id list too long");
    }
    unsigned int* at = take(kHeaderWords + count);
    auto* block = reinterpret_cast<CompactIds::Block*>(at);
    block->size = static_cast<std::uint32_t>(count);
    block->capacity = 0;
    // A token's list is a few ids: copied two at a time in place, it costs less than the call
    // that a copy of unknown length becomes.
    unsigned int* const to = block->ids();
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
      std::uint64_t pair;
      std::memcpy(&pair, first + i, sizeof pair);
      std::memcpy(to + i, &pair, sizeof pair);
    }
    if (i != count) to[i] = first[i];
    ids.block_ = reinterpret_cast<CompactIds::Block*>(reinterpret_cast<std::uintptr_t>(block) |
                                                     CompactIds::kViewing);
    return ids;
  }
  // Gives every chunk back; lists that viewed them must be gone or cleared.
  void clear() noexcept {
    chunks_.clear();
    next_ = nullptr;
    limit_ = nullptr;
  }
  // Words taken from the system, for the tests.
  std::size_t reserved_words() const noexcept {
    std::size_t total = 0;
    for (const Chunk& chunk : chunks_) total += chunk.words;
    return total;
  }

  // Chunks start small, so that a document of a few tokens takes little, and double up to a
  // limit, so that a long one takes few.
  static constexpr std::size_t kFirstChunkWords = 256;
  static constexpr std::size_t kLargestChunkWords = std::size_t{1} << 16;

 private:
  static constexpr std::size_t kHeaderWords = sizeof(CompactIds::Block) / sizeof(unsigned int);
  static_assert(sizeof(CompactIds::Block) % sizeof(unsigned int) == 0, "whole words");

  struct Chunk {
    std::unique_ptr<unsigned int[]> words_at;
    std::size_t words;
  };

  unsigned int* take(std::size_t words) {
    if (words > static_cast<std::size_t>(limit_ - next_)) grow(words);
    unsigned int* const at = next_;
    next_ += words;
    return at;
  }
  // Out of the common path: a chunk serves hundreds of lists.
  [[gnu::noinline]] void grow(std::size_t words) {
    std::size_t size = chunks_.empty() ? kFirstChunkWords
                                       : std::min(2 * chunks_.back().words, kLargestChunkWords);
    size = std::max(size, words);
    // Not value-initialised: every word is written before it is read.
    chunks_.push_back({std::unique_ptr<unsigned int[]>(new unsigned int[size]), size});
    next_ = chunks_.back().words_at.get();
    limit_ = next_ + size;
  }

  std::vector<Chunk> chunks_;
  unsigned int* next_ = nullptr;   // the first word not taken in the last chunk
  unsigned int* limit_ = nullptr;  // its end
};

}  // namespace tir

// A list of unsigned ids in one word: empty lists, which most tokens keep for good, hold no heap
// block; others hold one block with their size and capacity in front. Iterators are plain
// pointers, invalidated by any change. A plain value; not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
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
  ~CompactIds() { ::operator delete(block_); }

  CompactIds& operator=(const CompactIds& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  CompactIds& operator=(CompactIds&& other) noexcept {
    if (this != &other) {
      ::operator delete(block_);
      block_ = other.block_;
      other.block_ = nullptr;
    }
    return *this;
  }

  size_type size() const noexcept { return block_ != nullptr ? block_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  size_type capacity() const noexcept { return block_ != nullptr ? block_->capacity : 0; }

  iterator begin() noexcept { return block_ != nullptr ? block_->ids() : nullptr; }
  iterator end() noexcept { return begin() + size(); }
  const_iterator begin() const noexcept { return block_ != nullptr ? block_->ids() : nullptr; }
  const_iterator end() const noexcept { return begin() + size(); }
  unsigned int operator[](size_type i) const noexcept { return begin()[i]; }

  // Keeps the block, so a list refilled pass after pass allocates once.
  void clear() noexcept {
    if (block_ != nullptr) block_->size = 0;
  }

  template <typename It>
  void assign(It first, It last) {
    const auto count = static_cast<size_type>(std::distance(first, last));
    if (count > capacity()) replace_block(count, false);
    if (count != 0) std::copy(first, last, block_->ids());
    if (block_ != nullptr) block_->size = static_cast<std::uint32_t>(count);
  }

  iterator insert(const_iterator at, unsigned int id) {
    const size_type offset = static_cast<size_type>(at - begin());
    if (size() == capacity()) replace_block(std::max<size_type>(2, size() * 2), true);
    unsigned int* ids = block_->ids();
    std::copy_backward(ids + offset, ids + block_->size, ids + block_->size + 1);
    ids[offset] = id;
    ++block_->size;
    return ids + offset;
  }
  void push_back(unsigned int id) { insert(end(), id); }
  // Ids added by growing are zero.
  void resize(size_type count) {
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
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
    unsigned int* ids() noexcept { return reinterpret_cast<unsigned int*>(this + 1); }
  };

  void replace_block(size_type capacity, bool keep) {
    if (capacity > UINT32_MAX / sizeof(unsigned int) - sizeof(Block)) {
      throw std::length_error("id list too long");
    }
    auto* fresh = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(unsigned)));
    fresh->size = 0;
    fresh->capacity = static_cast<std::uint32_t>(capacity);
    if (keep && block_ != nullptr) {
      std::copy(block_->ids(), block_->ids() + block_->size, fresh->ids());
      fresh->size = block_->size;
    }
    ::operator delete(block_);
    block_ = fresh;
  }

  Block* block_ = nullptr;
};

static_assert(sizeof(CompactIds) == sizeof(void*), "an empty id list takes one word");

}  // namespace tir

// The properties of a token: a small set of names, iterated in the order of std::set<std::string>.
// A set is one word. Tokens carry a handful of names drawn from a small vocabulary, so the same
// few sets recur across a document: a set of pooled names (document/name_pool.h) is itself kept
// once per process, shared by every set equal to it and never freed; a copy costs nothing and
// adding or removing a name moves to another shared set. The pool of sets is bounded: a set it
// does not take (too many names, one the name pool did not take, or the pool is full) is a block
// owned by the set that holds it. Sets are plain values; the pools are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "document/name_pool.h"

namespace tir {

class PropertySet {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    reference operator*() const { return *name(*at_); }
    pointer operator->() const { return name(*at_); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++at_;
      return old;
    }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --at_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    const_iterator operator+(difference_type n) const { return const_iterator(at_ + n); }
    const_iterator operator-(difference_type n) const { return const_iterator(at_ - n); }
    difference_type operator-(const const_iterator& other) const { return at_ - other.at_; }
    reference operator[](difference_type n) const { return *name(at_[n]); }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) {
      return a.at_ != b.at_;
    }
    friend bool operator<(const const_iterator& a, const const_iterator& b) {
      return a.at_ < b.at_;
    }

   private:
    friend class PropertySet;
    explicit const_iterator(const std::uintptr_t* at) : at_(at) {}
    const std::uintptr_t* at_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = std::string;
  using key_type = std::string;
  using size_type = std::size_t;
  using reference = const std::string&;
  using const_reference = const std::string&;

  PropertySet() noexcept = default;
  PropertySet(std::initializer_list<std::string_view> names) { insert(names.begin(), names.end()); }
  PropertySet(const PropertySet& other);
  PropertySet(PropertySet&& other) noexcept : set_(std::exchange(other.set_, 0)) {}
  PropertySet& operator=(const PropertySet& other);
  PropertySet& operator=(PropertySet&& other) noexcept;
  PropertySet& operator=(std::initializer_list<std::string_view> names);
  PropertySet& operator=(const std::set<std::string>& names);
  // A pooled set lives as long as the process: only a record of the set's own is let go.
  ~PropertySet() {
    if ((set_ & kOwned) != 0) release();
  }

  const_iterator begin() const { return const_iterator(entries()); }
  const_iterator end() const { return const_iterator(entries() + size()); }
  std::size_t size() const { return set_ == 0 ? 0 : record()[0]; }
  bool empty() const { return set_ == 0; }
  // The pool of sets' word for the set: equal words hold equal names, and a word names its set
  // for the life of the process. 0 for the empty set and for one the pool did not take.
  std::uintptr_t pooled_record() const noexcept { return (set_ & kOwned) != 0 ? 0 : set_; }

  // As std::set: the position of the name, and whether it was added.
  std::pair<const_iterator, bool> insert(std::string_view name);
  std::pair<const_iterator, bool> emplace(std::string_view name) { return insert(name); }
  template <typename It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(std::string_view(*first));
  }
  std::size_t erase(std::string_view name);
  const_iterator erase(const_iterator position);
  void clear();

  const_iterator find(std::string_view name) const;
  std::size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }

  friend bool operator==(const PropertySet& a, const PropertySet& b);
  friend bool operator!=(const PropertySet& a, const PropertySet& b) { return !(a == b); }
  friend bool operator==(const PropertySet& a, const std::set<std::string>& b);
  friend bool operator==(const std::set<std::string>& a, const PropertySet& b) { return b == a; }
  friend bool operator!=(const PropertySet& a, const std::set<std::string>& b) { return !(a == b); }
  friend bool operator!=(const std::set<std::string>& a, const PropertySet& b) { return !(b == a); }

 private:
  // A set is 0 when empty, else the address of a record: its size, then that many name-pool
  // entries in the order of their names. Bit 0 set marks a record of this set's own; a record
  // without it belongs to the pool of sets.
  static constexpr std::uintptr_t kOwned = 1;

  static const std::string* name(std::uintptr_t entry) { return name_pool::name(entry); }

  const std::uintptr_t* record() const {
    return reinterpret_cast<const std::uintptr_t*>(set_ & ~kOwned);
  }
  const std::uintptr_t* entries() const { return set_ == 0 ? nullptr : record() + 1; }
  // The first entry whose name is not less than `name`.
  std::size_t lower_bound(std::string_view name) const;
  // Becomes the set of `count` sorted entries, which it takes over (and drops when it fails).
  void replace(const std::uintptr_t* entries, std::size_t count);
  void release() noexcept;

  std::uintptr_t set_ = 0;
};

}  // namespace tir

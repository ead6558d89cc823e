// Lists of readings: contiguous, with room for a few elements inside the owning object, so a
// token with one reading holds it without a heap block. The list itself is one word, followed
// directly by its room: while the elements fit in the room the word holds their count, and once
// they do not it points at a heap block that starts with its own size and capacity. A list with
// no room of its own (a reading's extras and components) takes that one word, and a token's
// list of readings takes a word more than its one reading. Iterators and references are plain
// pointers: an insertion may move every element, an erasure moves the ones after it (use the
// iterator that erase returns). Functions take SmallList<T>&; objects hold an InlineList<T, N>.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tir {

namespace detail {
// The size and capacity of a list's heap block, at its head.
struct alignas(8) ListHeader {
  std::uint32_t size;
  std::uint32_t capacity;
};
}  // namespace detail

template <typename T>
class SmallList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // How many elements a list can hold in its own room at most.
  static constexpr unsigned max_room = 3;

  SmallList(const SmallList&) = delete;

  SmallList& operator=(const SmallList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  SmallList& operator=(SmallList&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  SmallList& operator=(std::initializer_list<T> values) {
    assign(values.begin(), values.end());
    return *this;
  }

  iterator begin() noexcept { return in_room() ? room() : block_elements(); }
  iterator end() noexcept { return begin() + size(); }
  const_iterator begin() const noexcept { return in_room() ? room() : block_elements(); }
  const_iterator end() const noexcept { return begin() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  bool empty() const noexcept { return size() == 0; }
  size_type size() const noexcept { return in_room() ? word_ >> size_shift : header()->size; }
  size_type capacity() const noexcept { return in_room() ? room_capacity() : header()->capacity; }
  T* data() noexcept { return begin(); }
  const T* data() const noexcept { return begin(); }

  T& front() { return begin()[0]; }
  const T& front() const { return begin()[0]; }
  T& back() { return begin()[size() - 1]; }
  const T& back() const { return begin()[size() - 1]; }
  T& operator[](size_type i) { return begin()[i]; }
  const T& operator[](size_type i) const { return begin()[i]; }

  void clear() noexcept {
    std::destroy(begin(), end());
    set_size(0);
  }

  void reserve(size_type wanted) {
    if (wanted > capacity()) move_to(new_block(wanted));
  }

  // Gives back the room a list has beyond its elements: into the object's own room when they
  // fit there, else into a block of their number. For a list whose set of elements is final.
  void shrink_to_fit() {
    if (in_room() || header()->capacity == header()->size) return;
    const size_type count = size();
    if (count <= room_capacity()) {
      T* block = block_elements();
      std::uninitialized_move(block, block + count, room());
      std::destroy(block, block + count);
      free_block(block);
      word_ = room_word(count);
    } else {
      move_to(new_block(count));
    }
  }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    const size_type count = size();
    if (count < capacity()) {
      ::new (static_cast<void*>(begin() + count)) T(std::forward<Args>(args)...);
    } else {
      // Built in the new block before the old elements move, as an argument may be one of them.
      T* block = new_block(grown_capacity());
      try {
        ::new (static_cast<void*>(block + count)) T(std::forward<Args>(args)...);
      } catch (...) {
        free_block(block);
        throw;
      }
      move_to(block);
    }
    set_size(count + 1);
    return begin()[count];
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void pop_back() noexcept {
    const size_type last = size() - 1;
    begin()[last].~T();
    set_size(last);
  }

  template <typename... Args>
  iterator emplace(const_iterator at, Args&&... args) {
    const size_type index = static_cast<size_type>(at - begin());
    if (index == size()) {
      emplace_back(std::forward<Args>(args)...);
      return begin() + index;
    }
    T value(std::forward<Args>(args)...);
    emplace_back(std::move(back()));
    std::move_backward(begin() + index, end() - 2, end() - 1);
    begin()[index] = std::move(value);
    return begin() + index;
  }
  iterator insert(const_iterator at, const T& value) { return emplace(at, value); }
  iterator insert(const_iterator at, T&& value) { return emplace(at, std::move(value)); }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  iterator insert(const_iterator at, It first, It last) {
    const size_type index = static_cast<size_type>(at - begin());
    const size_type old_size = size();
    for (; first != last; ++first) emplace_back(*first);
    std::rotate(begin() + index, begin() + old_size, end());
    return begin() + index;
  }

  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* const elements = begin();
    T* from = elements + (first - elements);
    T* to = elements + (last - elements);
    if (from != to) {
      T* kept_end = std::move(to, elements + size(), from);
      std::destroy(kept_end, elements + size());
      set_size(static_cast<size_type>(kept_end - elements));
    }
    return from;
  }

  // As std::list::remove_if, answering how many it removed; the kept ones keep their order.
  template <typename Pred>
  size_type remove_if(Pred pred) {
    T* kept_end = std::remove_if(begin(), end(), pred);
    const size_type removed = static_cast<size_type>(end() - kept_end);
    erase(kept_end, end());
    return removed;
  }

  template <typename It>
  void assign(It first, It last) {
    clear();
    for (; first != last; ++first) emplace_back(*first);
  }

  friend bool operator==(const SmallList& a, const SmallList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const SmallList& a, const SmallList& b) { return !(a == b); }

 protected:
  // The room for `room_capacity` elements follows this object directly.
  explicit SmallList(unsigned room_capacity) noexcept : word_(room_word(0, room_capacity)) {}
  ~SmallList() {
    clear();
    if (!in_room()) free_block(block_elements());
  }

  // Takes a heap block over whole; elements in another object's room are moved one by one.
  void take(SmallList& other) noexcept {
    if (!other.in_room()) {
      clear();
      if (!in_room()) free_block(block_elements());
      word_ = (other.word_ & ~room_bits) | (word_ & capacity_bits);
      other.word_ = other.room_word(0);
      return;
    }
    const size_type common = std::min(size(), other.size());
    std::move(other.begin(), other.begin() + common, begin());
    if (size() > common) {
      erase(begin() + common, end());
    } else {
      // The other list's room holds at most a few elements: this reserve cannot throw
      // in practice, and a failure here would end the program like any noexcept move.
      reserve(other.size());
      for (size_type i = common; i < other.size(); ++i) {
        ::new (static_cast<void*>(begin() + i)) T(std::move(other.begin()[i]));
        set_size(i + 1);
      }
    }
    other.clear();
  }

 private:
  using Header = detail::ListHeader;
  // word_: bit 0 set while the elements are in the room, bits 1-2 the room's capacity, and
  // then either the elements' count from bit 8 or, with bit 0 clear, the block's address (its
  // alignment leaves the low bits free).
  static constexpr std::uintptr_t in_room_bit = 1;
  static constexpr std::uintptr_t room_bits = 7;
  static constexpr std::uintptr_t capacity_bits = room_bits & ~in_room_bit;
  static constexpr unsigned capacity_shift = 1;
  static constexpr unsigned size_shift = 8;
  static_assert(alignof(Header) > room_bits, "a block's address leaves the low bits free");

  bool in_room() const noexcept { return (word_ & in_room_bit) != 0; }
  size_type room_capacity() const noexcept { return (word_ & capacity_bits) >> capacity_shift; }
  std::uintptr_t room_word(size_type count) const noexcept {
    return room_word(count, static_cast<unsigned>(room_capacity()));
  }
  static std::uintptr_t room_word(size_type count, unsigned room_capacity) noexcept {
    return (static_cast<std::uintptr_t>(count) << size_shift) |
           (static_cast<std::uintptr_t>(room_capacity) << capacity_shift) | in_room_bit;
  }
  void set_size(size_type count) noexcept {
    if (in_room()) {
      word_ = room_word(count);
    } else {
      header()->size = static_cast<std::uint32_t>(count);
    }
  }

  T* room() noexcept {
    static_assert(alignof(T) <= alignof(std::uintptr_t), "the room follows the word directly");
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(this) + sizeof(SmallList));
  }
  const T* room() const noexcept {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(this) +
                                      sizeof(SmallList));
  }
  Header* header() const noexcept { return reinterpret_cast<Header*>(word_ & ~room_bits); }
  T* block_elements() const noexcept { return reinterpret_cast<T*>(header() + 1); }

  size_type grown_capacity() const {
    const size_type now = capacity();
    return std::max<size_type>(2, now + (now + 1) / 2);
  }

  // Room for `count` elements after a header of the block's own.
  static T* new_block(size_type count) {
    static_assert(std::is_nothrow_move_constructible<T>::value,
                  "elements move between blocks without a way back");
    if (count > std::numeric_limits<std::uint32_t>::max() / 2 ||
        count > (std::numeric_limits<size_type>::max() - sizeof(Header)) / sizeof(T)) {
      throw std::length_error("list too long");
    }
    auto* header = static_cast<Header*>(::operator new(sizeof(Header) + count * sizeof(T)));
    header->size = 0;
    header->capacity = static_cast<std::uint32_t>(count);
    return reinterpret_cast<T*>(header + 1);
  }
  static void free_block(T* elements) noexcept {
    ::operator delete(reinterpret_cast<Header*>(elements) - 1);
  }

  // Moves the elements into `block`, which becomes the list's store.
  void move_to(T* block) noexcept {
    const size_type count = size();
    T* const old = begin();
    std::uninitialized_move(old, old + count, block);
    std::destroy(old, old + count);
    if (!in_room()) free_block(old);
    word_ = reinterpret_cast<std::uintptr_t>(reinterpret_cast<Header*>(block) - 1) |
            (word_ & capacity_bits);
    header()->size = static_cast<std::uint32_t>(count);
  }

  std::uintptr_t word_;
};

namespace detail {
template <typename T, unsigned N>
struct ListRoom {
  alignas(T) unsigned char bytes[N * sizeof(T)];
};
template <typename T>
struct ListRoom<T, 0> {};
}  // namespace detail

// Room for N elements inside the object; more move the whole list to one heap block.
template <typename T, unsigned N>
class InlineList : public SmallList<T>, private detail::ListRoom<T, N> {
  static_assert(N <= SmallList<T>::max_room, "the room's capacity has two bits");

 public:
  InlineList() noexcept : SmallList<T>(N) {}
  InlineList(std::initializer_list<T> values) : InlineList() {
    this->assign(values.begin(), values.end());
  }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  InlineList(It first, It last) : InlineList() {
    this->assign(first, last);
  }
  InlineList(const InlineList& other) : InlineList() { this->assign(other.begin(), other.end()); }
  InlineList(const SmallList<T>& other) : InlineList() {  // NOLINT: converts like a copy
    this->assign(other.begin(), other.end());
  }
  InlineList(InlineList&& other) noexcept : InlineList() { this->take(other); }
  InlineList(SmallList<T>&& other) noexcept : InlineList() {  // NOLINT: converts like a move
    this->take(other);
  }
  ~InlineList() = default;

  InlineList& operator=(const InlineList& other) {
    SmallList<T>::operator=(other);
    return *this;
  }
  InlineList& operator=(InlineList&& other) noexcept {
    SmallList<T>::operator=(std::move(other));
    return *this;
  }
  using SmallList<T>::operator=;
};

}  // namespace tir

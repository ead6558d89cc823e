// Lists of readings: contiguous, with room for a few elements inside the owning object, so a
// token with one reading holds it without a heap block. The list itself is one pointer: its size
// and capacity sit just before its first element, in the object's room or at the head of its
// heap block, so a list with no room of its own (a reading's extras and components) takes one
// word. Iterators and references are plain pointers: an insertion may move every element, an
// erasure moves the ones after it (use the iterator that erase returns). Functions take
// SmallList<T>&; objects hold an InlineList<T, N>.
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
// The size and capacity of a list, just before its first element.
struct alignas(8) ListHeader {
  std::uint32_t size;
  std::uint32_t capacity;  // ListHeader::heap_bit set when the list owns a heap block
  static constexpr std::uint32_t heap_bit = 0x80000000u;
};
// The header of every list that has no element room: never written, as its capacity is 0.
inline const ListHeader empty_list_header{0, 0};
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

  iterator begin() noexcept { return begin_; }
  iterator end() noexcept { return begin_ + header().size; }
  const_iterator begin() const noexcept { return begin_; }
  const_iterator end() const noexcept { return begin_ + header().size; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  bool empty() const noexcept { return header().size == 0; }
  size_type size() const noexcept { return header().size; }
  size_type capacity() const noexcept { return header().capacity & ~heap_bit; }
  T* data() noexcept { return begin_; }
  const T* data() const noexcept { return begin_; }

  T& front() { return begin_[0]; }
  const T& front() const { return begin_[0]; }
  T& back() { return begin_[size() - 1]; }
  const T& back() const { return begin_[size() - 1]; }
  T& operator[](size_type i) { return begin_[i]; }
  const T& operator[](size_type i) const { return begin_[i]; }

  void clear() noexcept {
    if (empty()) return;  // the shared empty header is never written
    std::destroy(begin(), end());
    header().size = 0;
  }

  void reserve(size_type wanted) {
    if (wanted > capacity()) move_to(new_block(wanted), wanted);
  }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    const size_type count = size();
    if (count < capacity()) {
      ::new (static_cast<void*>(begin_ + count)) T(std::forward<Args>(args)...);
    } else {
      // Built in the new block before the old elements move, as an argument may be one of them.
      const size_type wanted = grown_capacity();
      T* block = new_block(wanted);
      try {
        ::new (static_cast<void*>(block + count)) T(std::forward<Args>(args)...);
      } catch (...) {
        free_block(block);
        throw;
      }
      move_to(block, wanted);
    }
    ++header().size;
    return begin_[count];
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void pop_back() noexcept {
    const std::uint32_t last = --header().size;
    begin_[last].~T();
  }

  template <typename... Args>
  iterator emplace(const_iterator at, Args&&... args) {
    const size_type index = static_cast<size_type>(at - begin_);
    if (index == size()) {
      emplace_back(std::forward<Args>(args)...);
      return begin_ + index;
    }
    T value(std::forward<Args>(args)...);
    emplace_back(std::move(back()));
    std::move_backward(begin_ + index, end() - 2, end() - 1);
    begin_[index] = std::move(value);
    return begin_ + index;
  }
  iterator insert(const_iterator at, const T& value) { return emplace(at, value); }
  iterator insert(const_iterator at, T&& value) { return emplace(at, std::move(value)); }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  iterator insert(const_iterator at, It first, It last) {
    const size_type index = static_cast<size_type>(at - begin_);
    const size_type old_size = size();
    for (; first != last; ++first) emplace_back(*first);
    std::rotate(begin_ + index, begin_ + old_size, end());
    return begin_ + index;
  }

  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* from = begin_ + (first - begin_);
    T* to = begin_ + (last - begin_);
    if (from != to) {
      T* kept_end = std::move(to, end(), from);
      std::destroy(kept_end, end());
      header().size = static_cast<std::uint32_t>(kept_end - begin_);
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
  // `room` follows its header, which says how many elements it holds; null for no room.
  explicit SmallList(T* room) noexcept : begin_(room != nullptr ? room : no_room()) {}
  ~SmallList() {
    clear();
    if (on_heap()) free_block(begin_);
  }

  // Takes a heap block over whole; elements in another object's room are moved one by one.
  void take(SmallList& other) noexcept {
    if (other.on_heap()) {
      clear();
      if (on_heap()) free_block(begin_);
      begin_ = std::exchange(other.begin_, no_room());
      return;
    }
    const size_type common = std::min(size(), other.size());
    std::move(other.begin_, other.begin_ + common, begin_);
    if (size() > common) {
      erase(begin_ + common, end());
    } else {
      // The other list's room holds at most a few elements: this reserve cannot throw
      // in practice, and a failure here would end the program like any noexcept move.
      reserve(other.size());
      for (size_type i = common; i < other.size(); ++i) {
        ::new (static_cast<void*>(begin_ + i)) T(std::move(other.begin_[i]));
        ++header().size;
      }
    }
    other.clear();
  }

 private:
  using Header = detail::ListHeader;
  static constexpr std::uint32_t heap_bit = Header::heap_bit;
  Header& header() noexcept { return reinterpret_cast<Header*>(begin_)[-1]; }
  const Header& header() const noexcept { return reinterpret_cast<const Header*>(begin_)[-1]; }
  bool on_heap() const noexcept { return (header().capacity & heap_bit) != 0; }

  // Where a list without elements of its own points: just past the shared empty header.
  static T* no_room() noexcept {
    return reinterpret_cast<T*>(const_cast<Header*>(&detail::empty_list_header + 1));
  }

  size_type grown_capacity() const {
    const size_type now = capacity();
    return std::max<size_type>(2, now + (now + 1) / 2);
  }

  // Room for `count` elements after a header of the block's own.
  static T* new_block(size_type count) {
    static_assert(std::is_nothrow_move_constructible<T>::value,
                  "elements move between blocks without a way back");
    static_assert(alignof(T) <= alignof(Header), "elements follow their header directly");
    if (count >= heap_bit ||
        count > (std::numeric_limits<size_type>::max() - sizeof(Header)) / sizeof(T)) {
      throw std::length_error("list too long");
    }
    auto* header = static_cast<Header*>(::operator new(sizeof(Header) + count * sizeof(T)));
    header->size = 0;
    header->capacity = static_cast<std::uint32_t>(count) | heap_bit;
    return reinterpret_cast<T*>(header + 1);
  }
  static void free_block(T* elements) noexcept {
    ::operator delete(reinterpret_cast<Header*>(elements) - 1);
  }

  // Moves the elements into `block`, which becomes the list's store.
  void move_to(T* block, size_type) noexcept {
    const std::uint32_t count = header().size;
    std::uninitialized_move(begin(), end(), block);
    std::destroy(begin(), end());
    if (on_heap()) {
      free_block(begin_);
    } else if (count != 0) {
      header().size = 0;  // the room stays empty; the list now lives in the block
    }
    begin_ = block;
    header().size = count;
  }

  T* begin_;
};

namespace detail {
template <typename T, unsigned N>
struct ListRoom {
  T* first() noexcept { return reinterpret_cast<T*>(bytes); }
  ListHeader header{0, N};
  alignas(T) unsigned char bytes[N * sizeof(T)];
};
template <typename T>
struct ListRoom<T, 0> {
  T* first() noexcept { return nullptr; }
};
}  // namespace detail

// Room for N elements inside the object; more move the whole list to one heap block.
template <typename T, unsigned N>
class InlineList : private detail::ListRoom<T, N>, public SmallList<T> {
 public:
  InlineList() noexcept : SmallList<T>(this->first()) {
    static_assert(N == 0 || sizeof(detail::ListHeader) % alignof(T) == 0,
                  "the room starts right after its header");
  }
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

// A short text in one word, sized for the stems of readings: a document holds one or more per
// token, mostly short words, and the longer ones are the same few thousand words over and over.
// Up to `inline_capacity` bytes sit inside the word; a longer text is kept once per process in a
// bounded pool, shared by every equal text and never freed, so a copy costs nothing; a text the
// pool does not take (too long, or the pool is full) is a heap block owned by its holder. Always
// NUL-terminated. A plain value; the pool is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace tir {

namespace detail {
// A text out of its word: its size, then its bytes and a NUL.
struct alignas(8) StoredText {
  std::uint32_t size;
  const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};
}  // namespace detail

class CompactText {
 public:
  static constexpr std::size_t inline_capacity = 6;
  // The pool's bounds: texts longer than this, and all texts once it holds `pool_capacity`,
  // are owned by their holders.
  static constexpr std::size_t pooled_max_size = 64;
  static constexpr std::size_t pool_capacity = std::size_t{1} << 16;

  CompactText() noexcept { set_empty(); }
  CompactText(std::string_view text) { set(text); }  // NOLINT: converts like a string
  CompactText(const char* text) : CompactText(std::string_view(text)) {}         // NOLINT
  CompactText(const std::string& text) : CompactText(std::string_view(text)) {}  // NOLINT
  CompactText(const CompactText& other) { copy(other); }
  CompactText(CompactText&& other) noexcept { take(other); }
  ~CompactText() { release(); }

  CompactText& operator=(const CompactText& other) {
    if (this != &other) copy_assign(other);
    return *this;
  }
  CompactText& operator=(CompactText&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  CompactText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  CompactText& operator=(const char* text) {
    assign(text);
    return *this;
  }
  CompactText& operator=(const std::string& text) {
    assign(text);
    return *this;
  }

  // Keeps the old text until the new one is in place, so `text` may point into it.
  void assign(std::string_view text) {
    CompactText fresh(text);
    *this = std::move(fresh);
  }

  std::size_t size() const noexcept {
    return is_inline() ? static_cast<unsigned char>(raw_[0]) >> 1 : stored()->size;
  }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return is_inline() ? raw_ + 1 : stored()->bytes(); }
  const char* c_str() const noexcept { return data(); }
  // One test of the tag for both halves: every stem of every token is read through here.
  std::string_view view() const noexcept {
    if (is_inline())
      return {raw_ + 1, static_cast<std::size_t>(static_cast<unsigned char>(raw_[0]) >> 1)};
    const Stored* const text = stored();
    return {text->bytes(), text->size};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads like a string
  std::string str() const { return std::string(view()); }

  // Where the bytes are, for the tests.
  bool in_pool() const noexcept { return !is_inline() && (word() & kOwned) == 0; }
  bool owns_block() const noexcept { return !is_inline() && (word() & kOwned) != 0; }

 private:
  using Stored = detail::StoredText;
  // raw_: an inline text has an odd first byte, (size << 1) | 1, and then its bytes and a NUL.
  // Otherwise the word is a Stored record's address (so its lowest byte, the first on the
  // little-endian systems we build for, is even), with bit 1 set when the holder owns it.
  static constexpr std::uintptr_t kOwned = 2;
  static constexpr std::uintptr_t kAddressMask = ~std::uintptr_t{7};
  static_assert(sizeof(std::uintptr_t) <= 8, "an address fits the word");
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the tag is the address's low byte");
#endif

  bool is_inline() const noexcept { return (raw_[0] & 1) != 0; }
  std::uintptr_t word() const noexcept {
    std::uintptr_t at;
    std::memcpy(&at, raw_, sizeof at);
    return at;
  }
  void set_word(std::uintptr_t at) noexcept {
    std::memset(raw_, 0, sizeof raw_);
    std::memcpy(raw_, &at, sizeof at);
  }
  const Stored* stored() const noexcept {
    return reinterpret_cast<const Stored*>(word() & kAddressMask);
  }
  void set_empty() noexcept {
    raw_[0] = 1;
    raw_[1] = '\0';
  }

  void set(std::string_view text) {
    if (text.size() > inline_capacity) {
      set_word(store(text));
      return;
    }
    raw_[0] = static_cast<char>((text.size() << 1) | 1);
    if (!text.empty()) std::memcpy(raw_ + 1, text.data(), text.size());
    raw_[1 + text.size()] = '\0';
  }
  // A pooled record's address, or an owned block's with kOwned set.
  static std::uintptr_t store(std::string_view text);

  void copy(const CompactText& other) {
    if (other.owns_block()) {
      set(other.view());
    } else {
      std::memcpy(raw_, other.raw_, sizeof raw_);
    }
  }
  void copy_assign(const CompactText& other) {
    if (!other.owns_block()) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
    } else {
      assign(other.view());
    }
  }
  void take(CompactText& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_empty();
  }
  void release() noexcept {
    if (owns_block()) ::operator delete(const_cast<Stored*>(stored()));
  }

  alignas(8) char raw_[8];
};

static_assert(sizeof(CompactText) == 8, "a stem takes one word");

inline bool operator==(const CompactText& a, const CompactText& b) noexcept {
  return a.view() == b.view();
}
inline bool operator!=(const CompactText& a, const CompactText& b) noexcept { return !(a == b); }
inline bool operator==(const CompactText& a, std::string_view b) noexcept { return a.view() == b; }
inline bool operator==(std::string_view a, const CompactText& b) noexcept { return a == b.view(); }
inline bool operator!=(const CompactText& a, std::string_view b) noexcept { return a.view() != b; }
inline bool operator!=(std::string_view a, const CompactText& b) noexcept { return a != b.view(); }
// Comparisons and concatenation with a std::string or a C string. Templates, so that they take
// only those exact types: with conversions they would compete with the standard library's own
// operators between strings and views.
namespace compact_text_detail {
template <typename T, typename S>
using IfText = std::enable_if_t<std::is_same_v<T, CompactText> &&
                                    (std::is_same_v<S, std::string> ||
                                     std::is_convertible_v<const S&, const char*>),
                                int>;
}  // namespace compact_text_detail

template <typename T, typename S, compact_text_detail::IfText<T, S> = 0>
bool operator==(const T& a, const S& b) {
  return a.view() == std::string_view(b);
}
template <typename T, typename S, compact_text_detail::IfText<T, S> = 0>
bool operator==(const S& a, const T& b) {
  return b.view() == std::string_view(a);
}
template <typename T, typename S, compact_text_detail::IfText<T, S> = 0>
bool operator!=(const T& a, const S& b) {
  return a.view() != std::string_view(b);
}
template <typename T, typename S, compact_text_detail::IfText<T, S> = 0>
bool operator!=(const S& a, const T& b) {
  return b.view() != std::string_view(a);
}
template <typename T, typename S, compact_text_detail::IfText<T, S> = 0>
std::string operator+(const T& a, const S& b) {
  return std::string(a.view()).append(std::string_view(b));
}
template <typename T, typename S, compact_text_detail::IfText<T, S> = 0>
std::string operator+(const S& a, const T& b) {
  return std::string(std::string_view(a)).append(b.view());
}
inline std::ostream& operator<<(std::ostream& out, const CompactText& text) {
  return out << text.view();
}

}  // namespace tir

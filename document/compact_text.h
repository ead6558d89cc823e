// A short owned text in 16 bytes: up to `inline_capacity` bytes sit inside the object, longer
// texts in one heap block. Always NUL-terminated. Sized for token literals, which are mostly a
// word long; a std::string would take twice the room. A plain value; not thread-safe.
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

class CompactText {
 public:
  static constexpr std::size_t inline_capacity = 11;

  CompactText() noexcept { set_size(0); }
  CompactText(std::string_view text) { set(text); }  // NOLINT: converts like a string
  CompactText(const char* text) : CompactText(std::string_view(text)) {}         // NOLINT
  CompactText(const std::string& text) : CompactText(std::string_view(text)) {}  // NOLINT
  CompactText(const CompactText& other) { set(other.view()); }
  CompactText(CompactText&& other) noexcept { take(other); }
  ~CompactText() { release(); }

  CompactText& operator=(const CompactText& other) {
    if (this != &other) assign(other.view());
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

  std::size_t size() const noexcept { return size_of(); }
  bool empty() const noexcept { return size_of() == 0; }
  const char* data() const noexcept { return on_heap() ? block() : raw_ + inline_at; }
  const char* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept { return {data(), size_of()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads like a string
  std::string str() const { return std::string(view()); }

 private:
  // raw_: the size in bytes 0-3; the text and its NUL from byte 4, or a heap block's address
  // in bytes 8-15.
  static constexpr std::size_t inline_at = 4;
  static constexpr std::size_t block_at = 8;

  std::uint32_t size_of() const noexcept {
    std::uint32_t size;
    std::memcpy(&size, raw_, sizeof size);
    return size;
  }
  void set_size(std::uint32_t size) noexcept {
    std::memcpy(raw_, &size, sizeof size);
    raw_[inline_at] = '\0';
  }
  bool on_heap() const noexcept { return size_of() > inline_capacity; }
  char* block() const noexcept {
    char* at;
    std::memcpy(&at, raw_ + block_at, sizeof at);
    return at;
  }

  void set(std::string_view text) {
    if (text.size() >= UINT32_MAX) throw std::length_error("text too long");
    char* to = raw_ + inline_at;
    if (text.size() > inline_capacity) {
      to = static_cast<char*>(::operator new(text.size() + 1));
      std::memcpy(raw_ + block_at, &to, sizeof to);
    }
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    to[text.size()] = '\0';
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(raw_, &size, sizeof size);
  }

  void take(CompactText& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_size(0);
  }

  void release() noexcept {
    if (on_heap()) ::operator delete(block());
  }

  alignas(8) char raw_[16];
};

static_assert(sizeof(CompactText) == 16, "a token literal takes two words");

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

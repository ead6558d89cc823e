// The hash of a short text (a word, a tag, an answer a few bytes long) for the slot tables that
// keep what was worked out for it: eight bytes a step, inline, where the library's string hash
// is a call that costs more than most of the texts it reads. The tables compare the bytes, so
// the hash only spreads the slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tir {

// The `size` (at most eight) bytes at `at` as one little-endian word, as a copy into a zeroed
// word gives it, without reading past them: two loads that may overlap, each byte landing where
// its place puts it. A copy of a size known only then is a call.
inline std::uint64_t load_short_bytes(const char* at, std::size_t size) {
  if (size >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, at, sizeof low);
    std::memcpy(&high, at + size - 4, sizeof high);
    return std::uint64_t{low} | (std::uint64_t{high} << (8 * (size - 4)));
  }
  if (size == 0) return 0;
  const auto byte = [at](std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  };
  return byte(0) | byte(size / 2) | byte(size - 1);
}

inline std::size_t short_text_hash(std::string_view text) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
  const char* at = text.data();
  std::size_t left = text.size();
  for (; left >= 8; left -= 8, at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  if (left != 0) {
    hash = (hash ^ load_short_bytes(at, left)) * 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 32;
  }
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

}  // namespace tir

// Short names (property names, parts of speech, reading extras) kept once per process. An entry
// is one word: the address of a pooled name, which lives as long as the process and copies for
// free, or, when the bounded pool does not take a name (too long, or the pool is full), the
// address of a heap copy owned by whoever holds the entry, with bit 0 set. Either way the name
// comes with its part-of-speech id, worked out once, so a reading need not keep it beside its
// tag. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tir::name_pool {

constexpr std::uintptr_t kOwned = 1;

struct Named {
  std::string name;
  unsigned int pos_id;  // the part-of-speech table's id of the name, 0 for none
};

inline const Named* named(std::uintptr_t entry) {
  return reinterpret_cast<const Named*>(entry & ~kOwned);
}
inline const std::string* name(std::uintptr_t entry) { return &named(entry)->name; }

std::uintptr_t make_entry(std::string_view name);
// The owned entries' halves of copy_entry and drop_entry.
std::uintptr_t copy_owned_entry(std::uintptr_t entry);
void drop_owned_entry(std::uintptr_t entry) noexcept;
// A second entry for the same name: the same word for a pooled name, a new copy otherwise.
// Inline, as every copy and end of a reading's tag passes here and nearly all are pooled.
inline std::uintptr_t copy_entry(std::uintptr_t entry) {
  return (entry & kOwned) == 0 ? entry : copy_owned_entry(entry);
}
inline void drop_entry(std::uintptr_t entry) noexcept {
  if ((entry & kOwned) != 0) drop_owned_entry(entry);
}

}  // namespace tir::name_pool

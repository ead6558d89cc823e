#include "document/name_pool.h"

#include "document/intern_pool.h"
#include "document/pos_table.h"

namespace tir::name_pool {

namespace {

// Names are a small vocabulary (capitalisation classes, lookup marks, a package's own tags), but
// a host can send any text as a property or tag: the pool stops taking names at these bounds,
// and later names live in the objects that hold them.
constexpr std::size_t kPoolNames = 4096;
constexpr std::size_t kPoolNameBytes = 64;

Named named_copy(std::string_view name) {
  std::string text(name);
  const unsigned int id = language::pos_table::id(text);
  return Named{std::move(text), id};
}

struct NamePolicy {
  using Record = Named;
  static constexpr std::size_t capacity = kPoolNames;
  static constexpr std::size_t max_size = kPoolNameBytes;
  static constexpr std::size_t recent_slots = 64;
  static Named* make(std::string_view name) { return new Named(named_copy(name)); }
  static std::string_view text_of(const Named& record) { return record.name; }
};

}  // namespace

std::uintptr_t make_entry(std::string_view name) {
  if (const Named* pooled = InternPool<NamePolicy>::instance().find_or_add(name)) {
    return reinterpret_cast<std::uintptr_t>(pooled);
  }
  return reinterpret_cast<std::uintptr_t>(new Named(named_copy(name))) | kOwned;
}

std::uintptr_t copy_owned_entry(std::uintptr_t entry) {
  return reinterpret_cast<std::uintptr_t>(new Named(*named(entry))) | kOwned;
}

void drop_owned_entry(std::uintptr_t entry) noexcept { delete named(entry); }

}  // namespace tir::name_pool

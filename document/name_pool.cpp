#include "document/name_pool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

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

class NamePool {
 public:
  // The pooled copy of `name`, or null when the pool does not take it.
  const Named* find_or_add(std::string_view name) {
    if (name.size() > kPoolNameBytes) return nullptr;
    {
      std::shared_lock<std::shared_mutex> reading(mutex_);
      const auto found = names_.find(name);
      if (found != names_.end()) return found->second.get();
      if (names_.size() >= kPoolNames) return nullptr;
    }
    std::unique_lock<std::shared_mutex> writing(mutex_);
    const auto found = names_.find(name);
    if (found != names_.end()) return found->second.get();
    if (names_.size() >= kPoolNames) return nullptr;
    auto owned = std::make_unique<Named>(named_copy(name));
    const Named* pooled = owned.get();
    names_.emplace(std::string_view(pooled->name), std::move(owned));
    return pooled;
  }

 private:
  std::shared_mutex mutex_;
  // Keys view the strings the values own, which never move.
  std::unordered_map<std::string_view, std::unique_ptr<Named>> names_;
};

NamePool& pool() {
  // Never destroyed: objects in static storage may outlive any order of destruction.
  static NamePool* const names = new NamePool;
  return *names;
}

// The pooled names a thread used last, by hash: a hit takes no lock, so threads analysing at
// once do not contend on the pool's lock for every token. Pooled names live as long as the
// process, so an entry never dangles.
const Named* pooled_name(std::string_view name) {
  constexpr std::size_t kSlots = 64;
  thread_local const Named* recent[kSlots] = {};
  const std::size_t slot = std::hash<std::string_view>()(name) % kSlots;
  const Named* cached = recent[slot];
  if (cached != nullptr && cached->name == name) return cached;
  const Named* pooled = pool().find_or_add(name);
  if (pooled != nullptr) recent[slot] = pooled;
  return pooled;
}

}  // namespace

std::uintptr_t make_entry(std::string_view name) {
  if (const Named* pooled = pooled_name(name)) {
    return reinterpret_cast<std::uintptr_t>(pooled);
  }
  return reinterpret_cast<std::uintptr_t>(new Named(named_copy(name))) | kOwned;
}

std::uintptr_t copy_entry(std::uintptr_t entry) {
  if ((entry & kOwned) == 0) return entry;
  return reinterpret_cast<std::uintptr_t>(new Named(*named(entry))) | kOwned;
}

void drop_entry(std::uintptr_t entry) noexcept {
  if ((entry & kOwned) != 0) delete named(entry);
}

}  // namespace tir::name_pool

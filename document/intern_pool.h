// A process-wide pool that keeps one record per distinct text, for values that repeat over and
// over (tag names, stems): equal texts share a record, so holders copy a pointer. A host can send
// any text, so the pool stops taking texts at its bounds and answers null: the caller then keeps
// a copy of its own. Records are never freed, so a pointer to one never dangles; each thread
// keeps a small front of the records it used last, so that a hit takes no lock.
//
// `Policy` gives `Record`, `static Record* make(std::string_view)`,
// `static std::string_view text_of(const Record&)`, and the bounds `capacity` (records),
// `max_size` (bytes of a pooled text) and `recent_slots` (the per-thread front).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

namespace tir {

template <typename Policy>
class InternPool {
 public:
  using Record = typename Policy::Record;

  // The pool of this policy; never destroyed, as objects in static storage may outlive any
  // order of destruction.
  static InternPool& instance() {
    static InternPool* const pool = new InternPool;
    return *pool;
  }

  // The pooled record of `text`, or null when the pool does not take it.
  const Record* find_or_add(std::string_view text) {
    if (text.size() > Policy::max_size) return nullptr;
    thread_local const Record* recent[Policy::recent_slots] = {};
    const std::size_t slot = std::hash<std::string_view>()(text) % Policy::recent_slots;
    if (const Record* cached = recent[slot]; cached != nullptr && Policy::text_of(*cached) == text) {
      return cached;
    }
    const Record* found = find_or_add_locked(text);
    if (found != nullptr) recent[slot] = found;
    return found;
  }

 private:
  InternPool() = default;

  const Record* find_or_add_locked(std::string_view text) {
    {
      std::shared_lock<std::shared_mutex> reading(mutex_);
      const auto found = records_.find(text);
      if (found != records_.end()) return found->second;
      if (records_.size() >= Policy::capacity) return nullptr;
    }
    std::unique_lock<std::shared_mutex> writing(mutex_);
    const auto found = records_.find(text);
    if (found != records_.end()) return found->second;
    if (records_.size() >= Policy::capacity) return nullptr;
    const Record* record = Policy::make(text);
    records_.emplace(Policy::text_of(*record), record);
    return record;
  }

  std::shared_mutex mutex_;
  // Keys view the records' own bytes, which never move.
  std::unordered_map<std::string_view, const Record*> records_;
};

}  // namespace tir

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

#include <atomic>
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
    const std::size_t hash = std::hash<std::string_view>()(text);
    const std::size_t slot = hash % Policy::recent_slots;
    if (const Record* cached = recent[slot]; cached != nullptr && Policy::text_of(*cached) == text) {
      return cached;
    }
    const Record* found = find_or_add_locked(text, hash);
    if (found != nullptr) recent[slot] = found;
    return found;
  }

 private:
  InternPool() = default;

  // Workers of one process analyse documents side by side and miss their fronts at once (above
  // all while the pool fills); one lock would queue them all behind each new text, so the pool
  // is cut by the text's hash into parts of their own lock, and only the count is shared.
  static constexpr std::size_t kParts = 16;
  struct alignas(64) Part {
    std::shared_mutex mutex;
    // Keys view the records' own bytes, which never move.
    std::unordered_map<std::string_view, const Record*> records;
  };

  const Record* find_or_add_locked(std::string_view text, std::size_t hash) {
    Part& part = parts_[(hash / Policy::recent_slots) % kParts];
    {
      std::shared_lock<std::shared_mutex> reading(part.mutex);
      const auto found = part.records.find(text);
      if (found != part.records.end()) return found->second;
      if (count_.load(std::memory_order_relaxed) >= Policy::capacity) return nullptr;
    }
    std::unique_lock<std::shared_mutex> writing(part.mutex);
    const auto found = part.records.find(text);
    if (found != part.records.end()) return found->second;
    // Taken before the record is made: the pool never holds more than its capacity.
    if (count_.fetch_add(1, std::memory_order_relaxed) >= Policy::capacity) {
      count_.fetch_sub(1, std::memory_order_relaxed);
      return nullptr;
    }
    const Record* record = nullptr;
    try {
      record = Policy::make(text);
    } catch (...) {
      count_.fetch_sub(1, std::memory_order_relaxed);
      throw;
    }
    part.records.emplace(Policy::text_of(*record), record);
    return record;
  }

  Part parts_[kParts];
  std::atomic<std::size_t> count_{0};
};

}  // namespace tir

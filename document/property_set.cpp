#include "document/property_set.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace tir {

using name_pool::copy_entry;
using name_pool::drop_entry;
using name_pool::make_entry;

namespace {

// A document's tokens share a few dozen sets; a host that sends its own properties can make
// more, so the pool stops taking sets at these bounds and later ones are owned by their holders.
constexpr std::size_t kPoolSets = 4096;
constexpr std::size_t kPooledSetNames = 16;

std::string_view key_of(const std::uintptr_t* entries, std::size_t count) {
  return {reinterpret_cast<const char*>(entries), count * sizeof(std::uintptr_t)};
}

class SetPool {
 public:
  // The pooled record of `count` sorted entries, or null when the pool does not take them.
  const std::uintptr_t* find_or_add(const std::uintptr_t* entries, std::size_t count) {
    if (count > kPooledSetNames) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      if ((entries[i] & name_pool::kOwned) != 0) return nullptr;
    }
    const std::string_view key = key_of(entries, count);
    {
      std::shared_lock<std::shared_mutex> reading(mutex_);
      const auto found = sets_.find(key);
      if (found != sets_.end()) return found->second.get();
      if (sets_.size() >= kPoolSets) return nullptr;
    }
    std::unique_lock<std::shared_mutex> writing(mutex_);
    const auto found = sets_.find(key);
    if (found != sets_.end()) return found->second.get();
    if (sets_.size() >= kPoolSets) return nullptr;
    std::unique_ptr<std::uintptr_t[]> record(new std::uintptr_t[count + 1]);
    record[0] = count;
    std::copy(entries, entries + count, record.get() + 1);
    const std::uintptr_t* pooled = record.get();
    sets_.emplace(key_of(pooled + 1, count), std::move(record));
    return pooled;
  }

 private:
  std::shared_mutex mutex_;
  // Keys view the entries of the records the values own, which never move.
  std::unordered_map<std::string_view, std::unique_ptr<std::uintptr_t[]>> sets_;
};

SetPool& pool() {
  // Never destroyed: objects in static storage may outlive any order of destruction.
  static SetPool* const sets = new SetPool;
  return *sets;
}

// The pooled set that adding a pooled name to a pooled set (or to the empty one) made last on
// this thread, by hash: tokens add the same few names to the same few sets, and a hit takes no
// lock. Pooled sets and names live as long as the process, so an entry never dangles.
struct Step {
  std::uintptr_t from = 0;
  std::uintptr_t name = 0;
  std::uintptr_t to = 0;
};
constexpr std::size_t kSteps = 256;
thread_local Step recent_steps[kSteps];

Step& step_slot(std::uintptr_t from, std::uintptr_t name) {
  const std::size_t hash = std::hash<std::uintptr_t>()(from * 31 + name);
  return recent_steps[(hash ^ (hash >> 12)) % kSteps];
}

// The same for removing a pooled name from a pooled set: a known word loses "nf" at every
// occurrence, and a pooled set is found again only through the pool's lock.
thread_local Step recent_removals[kSteps];

Step& removal_slot(std::uintptr_t from, std::uintptr_t name) {
  const std::size_t hash = std::hash<std::uintptr_t>()(from * 31 + name);
  return recent_removals[(hash ^ (hash >> 12)) % kSteps];
}

// Entries on their way into a set: on the stack for the usual few.
class EntryBuffer {
 public:
  explicit EntryBuffer(std::size_t count) {
    if (count > kOnStack) heap_.resize(count);
  }
  std::uintptr_t* data() { return heap_.empty() ? stack_ : heap_.data(); }

 private:
  static constexpr std::size_t kOnStack = 16;
  std::uintptr_t stack_[kOnStack];
  std::vector<std::uintptr_t> heap_;
};

}  // namespace

PropertySet::PropertySet(const PropertySet& other) : set_(other.set_) {
  if ((set_ & kOwned) == 0) return;
  set_ = 0;
  const std::size_t count = other.size();
  EntryBuffer copies(count);
  std::uintptr_t* to = copies.data();
  const std::uintptr_t* from = other.entries();
  for (std::size_t i = 0; i < count; ++i) {
    try {
      to[i] = copy_entry(from[i]);
    } catch (...) {
      for (std::size_t j = 0; j < i; ++j) drop_entry(to[j]);
      throw;
    }
  }
  replace(to, count);
}

PropertySet& PropertySet::operator=(const PropertySet& other) {
  if (this != &other) {
    PropertySet copy(other);
    *this = std::move(copy);
  }
  return *this;
}

PropertySet& PropertySet::operator=(PropertySet&& other) noexcept {
  if (this != &other) {
    release();
    set_ = std::exchange(other.set_, 0);
  }
  return *this;
}

PropertySet& PropertySet::operator=(std::initializer_list<std::string_view> names) {
  clear();
  insert(names.begin(), names.end());
  return *this;
}

PropertySet& PropertySet::operator=(const std::set<std::string>& names) {
  clear();
  insert(names.begin(), names.end());
  return *this;
}

void PropertySet::release() noexcept {
  if ((set_ & kOwned) != 0) {
    const std::uintptr_t* owned = record();
    for (std::size_t i = 0; i < owned[0]; ++i) drop_entry(owned[i + 1]);
    delete[] owned;
  }
  set_ = 0;
}

void PropertySet::clear() { release(); }

void PropertySet::replace(const std::uintptr_t* sorted, std::size_t count) {
  std::uintptr_t next = 0;
  if (count != 0) {
    try {
      next = reinterpret_cast<std::uintptr_t>(pool().find_or_add(sorted, count));
      if (next == 0) {
        auto* owned = new std::uintptr_t[count + 1];
        owned[0] = count;
        std::copy(sorted, sorted + count, owned + 1);
        next = reinterpret_cast<std::uintptr_t>(owned) | kOwned;
      }
    } catch (...) {
      for (std::size_t i = 0; i < count; ++i) drop_entry(sorted[i]);
      throw;
    }
  }
  release();
  set_ = next;
}

namespace {

// Names are short and mostly differ in their first byte: that byte decides before a call to
// compare the rest. Bytes compare as unsigned, as std::string_view compares them.
bool name_less(const std::string& held, std::string_view wanted) {
  if (!held.empty() && !wanted.empty() && held.front() != wanted.front()) {
    return static_cast<unsigned char>(held.front()) < static_cast<unsigned char>(wanted.front());
  }
  return std::string_view(held) < wanted;
}

bool same_name(const std::string& held, std::string_view wanted) {
  if (held.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (held[i] != wanted[i]) return false;
  }
  return true;
}

// Sets up to this size are searched front to back: a test for equality tells most names apart
// by their size, where the ordered search compares every name it meets.
constexpr std::size_t kScannedSize = 8;

}  // namespace

std::size_t PropertySet::lower_bound(std::string_view wanted) const {
  const std::uintptr_t* first = entries();
  const std::uintptr_t* at = std::partition_point(
      first, first + size(),
      [wanted](std::uintptr_t entry) { return name_less(*name(entry), wanted); });
  return static_cast<std::size_t>(at - first);
}

std::pair<PropertySet::const_iterator, bool> PropertySet::insert(std::string_view wanted) {
  const std::size_t at = lower_bound(wanted);
  const std::size_t count = size();
  if (at < count && std::string_view(*name(entries()[at])) == wanted) {
    return {begin() + static_cast<std::ptrdiff_t>(at), false};
  }
  const std::uintptr_t entry = make_entry(wanted);
  const bool pooled_step = ((set_ | entry) & kOwned) == 0;
  if (pooled_step) {
    const Step& step = step_slot(set_, entry);
    if (step.from == set_ && step.name == entry && step.to != 0) {
      set_ = step.to;
      return {begin() + static_cast<std::ptrdiff_t>(at), true};
    }
  }
  const std::uintptr_t from = set_;
  EntryBuffer next(count + 1);
  std::uintptr_t* to = next.data();
  const std::uintptr_t* old = entries();
  std::size_t copied = 0;
  try {
    for (; copied < count; ++copied) {
      to[copied < at ? copied : copied + 1] = copy_entry(old[copied]);
    }
  } catch (...) {
    for (std::size_t i = 0; i < copied; ++i) drop_entry(to[i < at ? i : i + 1]);
    drop_entry(entry);
    throw;
  }
  to[at] = entry;
  replace(to, count + 1);
  if (pooled_step && (set_ & kOwned) == 0) step_slot(from, entry) = Step{from, entry, set_};
  return {begin() + static_cast<std::ptrdiff_t>(at), true};
}

std::size_t PropertySet::erase(std::string_view wanted) {
  const const_iterator found = find(wanted);
  if (found == end()) return 0;
  erase(found);
  return 1;
}

PropertySet::const_iterator PropertySet::erase(const_iterator position) {
  const auto at = static_cast<std::size_t>(position.at_ - entries());
  const std::size_t count = size() - 1;
  const std::uintptr_t from = set_;
  const std::uintptr_t removed = *position.at_;
  const bool pooled_step = ((from | removed) & kOwned) == 0;
  if (pooled_step) {
    const Step& step = removal_slot(from, removed);
    // A step to the empty set (the word 0) is kept as any other; a slot never written has
    // no set to start from.
    if (step.from == from && step.name == removed) {
      set_ = step.to;
      return begin() + static_cast<std::ptrdiff_t>(at);
    }
  }
  EntryBuffer next(count);
  std::uintptr_t* to = next.data();
  const std::uintptr_t* old = entries();
  std::size_t copied = 0;
  try {
    for (; copied < count; ++copied)
      to[copied] = copy_entry(old[copied < at ? copied : copied + 1]);
  } catch (...) {
    for (std::size_t i = 0; i < copied; ++i) drop_entry(to[i]);
    throw;
  }
  replace(to, count);
  if (pooled_step && (set_ & kOwned) == 0) removal_slot(from, removed) = Step{from, removed, set_};
  return begin() + static_cast<std::ptrdiff_t>(at);
}

PropertySet::const_iterator PropertySet::find(std::string_view wanted) const {
  const std::size_t count = size();
  if (count <= kScannedSize) {
    const std::uintptr_t* first = entries();
    for (std::size_t i = 0; i < count; ++i) {
      if (same_name(*name(first[i]), wanted)) return begin() + static_cast<std::ptrdiff_t>(i);
    }
    return end();
  }
  const std::size_t at = lower_bound(wanted);
  if (at < size() && std::string_view(*name(entries()[at])) == wanted) {
    return begin() + static_cast<std::ptrdiff_t>(at);
  }
  return end();
}

bool operator==(const PropertySet& a, const PropertySet& b) {
  if (a.set_ == b.set_) return true;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const PropertySet& a, const std::set<std::string>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace tir

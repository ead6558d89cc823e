#include "document/property_set.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tir {

using name_pool::copy_entry;
using name_pool::drop_entry;
using name_pool::make_entry;

PropertySet::PropertySet(const PropertySet& other) {
  if (other.size_ > kInline) {
    heap_ = new std::uintptr_t[other.size_];
    capacity_ = other.size_;
  }
  std::uintptr_t* to = data();
  const std::uintptr_t* from = other.data();
  for (; size_ < other.size_; ++size_) to[size_] = copy_entry(from[size_]);
}

PropertySet::PropertySet(PropertySet&& other) noexcept { take(other); }

// Takes over other's entries (its heap block or a copy of its inline ones), leaving it empty.
// This set holds nothing when called.
void PropertySet::take(PropertySet& other) noexcept {
  size_ = other.size_;
  capacity_ = other.capacity_;
  if (other.on_heap()) {
    heap_ = other.heap_;
  } else {
    std::copy(other.inline_, other.inline_ + other.size_, inline_);
  }
  other.size_ = 0;
  other.capacity_ = kInline;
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
    take(other);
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
  std::uintptr_t* entries = data();
  for (std::uint32_t i = 0; i < size_; ++i) drop_entry(entries[i]);
  if (on_heap()) delete[] heap_;
  size_ = 0;
  capacity_ = kInline;
}

void PropertySet::clear() { release(); }

void PropertySet::grow() {
  const std::uint32_t capacity = capacity_ * 2;
  auto* entries = new std::uintptr_t[capacity];
  std::copy(data(), data() + size_, entries);
  if (on_heap()) delete[] heap_;
  heap_ = entries;
  capacity_ = capacity;
}

std::size_t PropertySet::lower_bound(std::string_view wanted) const {
  const std::uintptr_t* entries = data();
  const std::uintptr_t* at = std::partition_point(
      entries, entries + size_,
      [wanted](std::uintptr_t entry) { return std::string_view(*name(entry)) < wanted; });
  return static_cast<std::size_t>(at - entries);
}

std::pair<PropertySet::const_iterator, bool> PropertySet::insert(std::string_view wanted) {
  const std::size_t at = lower_bound(wanted);
  if (at < size_ && std::string_view(*name(data()[at])) == wanted) {
    return {begin() + static_cast<std::ptrdiff_t>(at), false};
  }
  const std::uintptr_t entry = make_entry(wanted);
  if (size_ == capacity_) {
    try {
      grow();
    } catch (...) {
      drop_entry(entry);
      throw;
    }
  }
  std::uintptr_t* entries = data();
  std::copy_backward(entries + at, entries + size_, entries + size_ + 1);
  entries[at] = entry;
  ++size_;
  return {begin() + static_cast<std::ptrdiff_t>(at), true};
}

std::size_t PropertySet::erase(std::string_view wanted) {
  const const_iterator found = find(wanted);
  if (found == end()) return 0;
  erase(found);
  return 1;
}

PropertySet::const_iterator PropertySet::erase(const_iterator position) {
  std::uintptr_t* entries = data();
  const auto at = static_cast<std::size_t>(position.at_ - entries);
  drop_entry(entries[at]);
  std::copy(entries + at + 1, entries + size_, entries + at);
  --size_;
  return begin() + static_cast<std::ptrdiff_t>(at);
}

PropertySet::const_iterator PropertySet::find(std::string_view wanted) const {
  const std::size_t at = lower_bound(wanted);
  if (at < size_ && std::string_view(*name(data()[at])) == wanted) {
    return begin() + static_cast<std::ptrdiff_t>(at);
  }
  return end();
}

bool operator==(const PropertySet& a, const PropertySet& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const PropertySet& a, const std::set<std::string>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace tir

// A short name (a part of speech, a reading's extra) held as one name-pool entry: a pointer
// wide, free to copy when pooled. Reads as the std::string it names; the empty name takes no
// pool entry.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "document/name_pool.h"

namespace tir {

class PooledName {
 public:
  PooledName() noexcept = default;
  PooledName(std::string_view name) : entry_(name.empty() ? 0 : name_pool::make_entry(name)) {}
  PooledName(const std::string& name) : PooledName(std::string_view(name)) {}
  PooledName(const char* name) : PooledName(std::string_view(name)) {}
  PooledName(const PooledName& other) : entry_(copy(other.entry_)) {}
  PooledName(PooledName&& other) noexcept : entry_(std::exchange(other.entry_, 0)) {}
  PooledName& operator=(const PooledName& other) {
    if (this != &other) reset(copy(other.entry_));
    return *this;
  }
  PooledName& operator=(PooledName&& other) noexcept {
    if (this != &other) reset(std::exchange(other.entry_, 0));
    return *this;
  }
  PooledName& operator=(std::string_view name) { return *this = PooledName(name); }
  PooledName& operator=(const std::string& name) { return *this = PooledName(name); }
  PooledName& operator=(const char* name) { return *this = PooledName(name); }
  ~PooledName() { name_pool::drop_entry(entry_); }

  const std::string& str() const { return entry_ == 0 ? empty_name() : *name_pool::name(entry_); }
  operator const std::string&() const { return str(); }

  bool empty() const { return entry_ == 0; }
  // The pool's word for the name: equal words name equal texts, and a word names its text for
  // the life of the process. 0 for the empty name and for one the pool did not take.
  std::uintptr_t pooled_entry() const noexcept {
    return (entry_ & name_pool::kOwned) != 0 ? 0 : entry_;
  }
  // The part-of-speech table's id of the name; 0 for a name that is no tag.
  unsigned int pos_id() const { return entry_ == 0 ? 0 : name_pool::named(entry_)->pos_id; }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }

  friend bool operator==(const PooledName& a, const PooledName& b) { return a.str() == b.str(); }
  friend bool operator!=(const PooledName& a, const PooledName& b) { return !(a == b); }
  friend bool operator<(const PooledName& a, const PooledName& b) { return a.str() < b.str(); }
  friend bool operator==(const PooledName& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const std::string& a, const PooledName& b) { return a == b.str(); }
  friend bool operator!=(const PooledName& a, const std::string& b) { return a.str() != b; }
  friend bool operator!=(const std::string& a, const PooledName& b) { return a != b.str(); }
  friend bool operator==(const PooledName& a, const char* b) { return a.str() == b; }
  friend bool operator==(const char* a, const PooledName& b) { return b.str() == a; }
  friend bool operator!=(const PooledName& a, const char* b) { return a.str() != b; }
  friend bool operator!=(const char* a, const PooledName& b) { return b.str() != a; }
  friend bool operator==(const PooledName& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(std::string_view a, const PooledName& b) { return b.str() == a; }
  friend bool operator!=(const PooledName& a, std::string_view b) { return a.str() != b; }
  friend bool operator!=(std::string_view a, const PooledName& b) { return b.str() != a; }
  friend std::string operator+(const PooledName& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const PooledName& b) { return a + b.str(); }
  friend std::string operator+(const PooledName& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const PooledName& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const PooledName& name) {
    return out << name.str();
  }

 private:
  static const std::string& empty_name() {
    static const std::string* const empty = new std::string;
    return *empty;
  }
  static std::uintptr_t copy(std::uintptr_t entry) {
    return entry == 0 ? 0 : name_pool::copy_entry(entry);
  }
  void reset(std::uintptr_t entry) noexcept {
    name_pool::drop_entry(entry_);
    entry_ = entry;
  }

  std::uintptr_t entry_ = 0;
};

}  // namespace tir

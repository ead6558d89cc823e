// Attributes: ordered, multi-valued (name, value) lists, and a concept's two stores (its own and
// one it may share with other concepts and instances). Values are compared by their display
// text. Texts returned by reference stay valid until the entry or its list is changed. Names
// beginning with "_" are private and never enter a shared store. One thread at a time.
#pragma once

#include <boost/any.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tir {

// A value written in a rule with placeholders in braces, resolved while rules run.
struct AttributeFormatValue {
  std::string format;  // as written, placeholders included
  std::string value;   // the resolved text; empty until resolved
};

// Stands in for a formatted value that failed to resolve; such entries are removed again.
struct AttributeFormatInvalidValue {};

// The empty text shown for values of any other type (and for an empty value).
const std::string& invalid_cast();

// The display text: the string itself, a formatted value's `value` or else its `format`, or
// invalid_cast() for any other type.
const std::string& to_string(const boost::any& value);
const std::string& raw_string(const boost::any& value);

// Entries sorted by name (byte order); entries of one name keep the order in which they were
// added. add() refuses an entry whose name and display text are already present.
class Attributes {
 public:
  using value_type = std::pair<std::string, boost::any>;
  using container_type = std::vector<value_type>;
  // Iterators may change values in place, never names.
  using iterator = container_type::iterator;
  using const_iterator = container_type::const_iterator;

  // 1 when added, 0 when the same name and display text are already present.
  unsigned add(const value_type& entry);
  unsigned add(const std::string& name, const std::string& value);
  // Every entry of `other` in its order; the number added.
  unsigned add(const Attributes& other);

  bool has_attribute(const std::string& name) const;
  // The display text of the name's first entry, or an empty text.
  const std::string& get_attribute(const std::string& name) const;
  // The entries of one name, found by binary search.
  std::pair<const_iterator, const_iterator> equal_range(const std::string& name) const;

  void remove_attributes(const std::string& name);
  void remove_key(const std::string& name);
  // Removes the name's entries whose display text equals `value`; a value of two or more bytes
  // between slashes is a rule-language pattern that the whole display text must match. An
  // invalid pattern throws before anything is removed.
  void remove_attribute(const std::string& name, const std::string& value);
  iterator erase(iterator position);

  Attributes() = default;
  Attributes(const Attributes& other)
      : entries_(other.entries_ ? std::make_unique<container_type>(*other.entries_) : nullptr) {}
  Attributes(Attributes&&) noexcept = default;
  Attributes& operator=(const Attributes& other) {
    if (this != &other) Attributes(other).entries_.swap(entries_);
    return *this;
  }
  Attributes& operator=(Attributes&&) noexcept = default;

  iterator begin() { return list().begin(); }
  iterator end() { return list().end(); }
  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  std::size_t size() const { return entries_ ? entries_->size() : 0; }
  bool empty() const { return !entries_ || entries_->empty(); }
  void clear() { entries_.reset(); }

 private:
  iterator lower_bound(const std::string& name);
  const_iterator lower_bound(const std::string& name) const;
  // The entries, or a shared empty list that nothing writes to.
  container_type& list() noexcept { return entries_ ? *entries_ : no_entries(); }
  const container_type& list() const noexcept { return entries_ ? *entries_ : no_entries(); }
  static container_type& no_entries() noexcept;

  // Most concepts never get an entry: one pointer wide, made by the first add.
  std::unique_ptr<container_type> entries_;
};

// Each entry as name "=" display text ";".
std::ostream& operator<<(std::ostream& out, const Attributes& attributes);

// Linear scans, for short lists.
bool has(const Attributes& attributes, const std::string& name);
const std::string& get_value(const Attributes& attributes, const std::string& name);

// The shared store of a concept's attributes: a std::shared_ptr<Attributes> in one word. A
// document holds a concept per match and few concepts share a store, so the owning pointer
// lives in a small heap block of its own, made only while there is a store. Reads like the
// shared_ptr it holds; two are equal when they hold the same store.
class SharedStore {
 public:
  SharedStore() noexcept = default;
  SharedStore(std::shared_ptr<Attributes> store) { *this = std::move(store); }  // NOLINT
  SharedStore(const SharedStore& other) : SharedStore(other.pointer()) {}
  SharedStore(SharedStore&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
  SharedStore& operator=(const SharedStore& other) {
    if (this != &other) *this = other.pointer();
    return *this;
  }
  SharedStore& operator=(SharedStore&& other) noexcept {
    if (this != &other) {
      reset();
      box_ = std::exchange(other.box_, nullptr);
    }
    return *this;
  }
  SharedStore& operator=(std::shared_ptr<Attributes> store) {
    if (!store) {
      reset();
    } else if (box_ != nullptr) {
      *box_ = std::move(store);
    } else {
      box_ = new std::shared_ptr<Attributes>(std::move(store));
    }
    return *this;
  }
  ~SharedStore() { reset(); }

  explicit operator bool() const noexcept { return box_ != nullptr; }
  Attributes* get() const noexcept { return box_ != nullptr ? box_->get() : nullptr; }
  Attributes& operator*() const noexcept { return *get(); }
  Attributes* operator->() const noexcept { return get(); }
  // A new owner of the store (null when there is none).
  std::shared_ptr<Attributes> pointer() const {
    return box_ != nullptr ? *box_ : std::shared_ptr<Attributes>();
  }
  void reset() noexcept {
    delete box_;
    box_ = nullptr;
  }

  friend bool operator==(const SharedStore& a, const SharedStore& b) noexcept {
    return a.get() == b.get();
  }
  friend bool operator!=(const SharedStore& a, const SharedStore& b) noexcept {
    return a.get() != b.get();
  }
  friend bool operator==(const SharedStore& a, std::nullptr_t) noexcept { return !a; }
  friend bool operator!=(const SharedStore& a, std::nullptr_t) noexcept { return !!a; }

 private:
  // Null whenever there is no store, so that an empty one costs no block.
  std::shared_ptr<Attributes>* box_ = nullptr;
};

// Where ConceptAttributes::add puts an entry: CAST_Own forces the own store; any other value
// lets add decide (the shared store when there is one and the name is not private).
enum ConceptAttributeStoreType : unsigned { CAST_Default = 0, CAST_Own = 1 };

class ConceptAttributes {
 public:
  // A name filter that accepts every name.
  static bool CAFT_None(const std::string& name);

  bool has_attribute(const std::string& name) const;
  // From `own` when it has the name, else from `shared`; an empty text otherwise.
  const std::string& get_attribute(const std::string& name) const;

  unsigned add(const Attributes::value_type& entry, ConceptAttributeStoreType store);
  unsigned add(const std::string& name, const std::string& value, ConceptAttributeStoreType store);
  unsigned add(const Attributes& attributes, ConceptAttributeStoreType store);

  // On `own`, then on `shared`.
  void remove_attribute(const std::string& name, const std::string& value);

  // Each form moves entries into this object's shared store (created when absent) and removes
  // every name it took from the source. The ConceptAttributes forms then make `other` hold this
  // shared store. A filter that is empty throws std::bad_function_call at the first entry.
  void share_from_this(Attributes& source);
  void share_from_this(ConceptAttributes& other,
                       const std::function<bool(const std::string&)>& filter);
  // Takes only names this shared store lacks, and of those only the first value.
  void share_from_this_uniq(ConceptAttributes& other);

  Attributes own;
  SharedStore shared;
};

// A ConceptAttributes whose shared store exists from the start.
class SharedAttributes : public ConceptAttributes {
 public:
  SharedAttributes();
};

// Selects the verbose printed form: "l:" name ":" text ";" for own entries, "s:" for shared.
struct print_verbose {
  explicit print_verbose(const ConceptAttributes& attributes) : attributes(attributes) {}
  const ConceptAttributes& attributes;
};

// Own entries, then shared entries, each as name "=" display text ";".
std::ostream& operator<<(std::ostream& out, const ConceptAttributes& attributes);
std::ostream& operator<<(std::ostream& out, const print_verbose& verbose);

// The JSON object of the entries whose names the filter accepts: own then shared, each run of
// one name a member holding an array of texts. An empty filter throws std::bad_function_call at
// the first entry.
void to_json(std::ostream& out, const ConceptAttributes& attributes,
             const std::function<bool(const std::string&)>& filter);

}  // namespace tir

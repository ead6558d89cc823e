/*
 * Keeps name-value lists sorted by name and layers two of them per concept: an own list that is
 * read first and a shared one behind it. Lookups in a list use binary search, so an insert must
 * keep the names in order. Values are compared, filtered and printed through to_string, which
 * makes two values with the same text duplicates whatever their types. The sharing methods copy
 * entries into one shared list, then delete the taken names from the source's own list and,
 * between concepts, repoint the other one last.
 */
#include "document/attributes.h"

#include <algorithm>
#include <set>

#include "document/filter.h"
#include "foundation/quoted_string.h"

namespace tir {

namespace {

const std::string& empty_text() {
  static const std::string text;
  return text;
}

bool is_private(const std::string& name) { return !name.empty() && name[0] == '_'; }

bool by_name(const Attributes::value_type& entry, const std::string& name) {
  return entry.first < name;
}

}  // namespace

const std::string& invalid_cast() { return empty_text(); }

// The pointer form of any_cast gives null on a type mismatch instead of throwing, so an unknown
// type or an empty any falls through to the last line. A formatted value with format "{x}" shows
// "{x}" until its value is filled in.
const std::string& to_string(const boost::any& value) {
  if (const auto* text = boost::any_cast<std::string>(&value)) return *text;
  if (const auto* formatted = boost::any_cast<AttributeFormatValue>(&value)) {
    return formatted->value.empty() ? formatted->format : formatted->value;
  }
  return invalid_cast();
}

const std::string& raw_string(const boost::any& value) { return to_string(value); }

namespace {
// At namespace scope, so that reading it takes no guard: an empty vector is all zeros.
Attributes::container_type none_entries;
}  // namespace

// Gives begin() and end() one real vector when no list is allocated, so a loop ends at once. Code
// that inserts must allocate entries_ first, or it would write into the list that all such objects
// use.
Attributes::container_type& Attributes::no_entries() noexcept { return none_entries; }

Attributes::iterator Attributes::lower_bound(const std::string& name) {
  return std::lower_bound(list().begin(), list().end(), name, by_name);
}

Attributes::const_iterator Attributes::lower_bound(const std::string& name) const {
  return std::lower_bound(list().begin(), list().end(), name, by_name);
}

std::pair<Attributes::const_iterator, Attributes::const_iterator> Attributes::equal_range(
    const std::string& name) const {
  const_iterator first = lower_bound(name);
  const_iterator last = first;
  while (last != list().end() && last->first == name) ++last;
  return {first, last};
}

// The list is allocated before the search so that position belongs to it and not to the common
// empty one. The loop leaves position just past the name's last entry, which keeps both name order
// and order of arrival: with a=1, b=1 stored, adding a=2 inserts at index 1, while adding a=1
// again returns 0.
unsigned Attributes::add(const value_type& entry) {
  const std::string& text = to_string(entry.second);
  if (!entries_) entries_ = std::make_unique<container_type>();
  iterator position = lower_bound(entry.first);
  for (; position != entries_->end() && position->first == entry.first; ++position) {
    if (to_string(position->second) == text) return 0;
  }
  entries_->insert(position, entry);
  return 1;
}

unsigned Attributes::add(const std::string& name, const std::string& value) {
  return add(value_type(name, value));
}

unsigned Attributes::add(const Attributes& other) {
  if (&other == this) return 0;  // every entry is already here
  unsigned added = 0;
  for (const value_type& entry : other) added += add(entry);
  return added;
}

bool Attributes::has_attribute(const std::string& name) const {
  if (!entries_) return false;
  const_iterator found = lower_bound(name);
  return found != list().end() && found->first == name;
}

const std::string& Attributes::get_attribute(const std::string& name) const {
  if (!entries_) return empty_text();
  const_iterator found = lower_bound(name);
  return found != list().end() && found->first == name ? to_string(found->second) : empty_text();
}

void Attributes::remove_attributes(const std::string& name) {
  if (!entries_) return;
  iterator first = lower_bound(name);
  iterator last = first;
  while (last != entries_->end() && last->first == name) ++last;
  entries_->erase(first, last);
}

void Attributes::remove_key(const std::string& name) { remove_attributes(name); }

namespace {

// Expects first to be the name's lower bound in entries. The end of the run is found before
// remove_if shifts anything, and the entries that stay keep their order.
template <typename Test>
void remove_matching(Attributes::container_type& entries, Attributes::iterator first,
                     const std::string& name, const Test& test) {
  Attributes::iterator last = first;
  while (last != entries.end() && last->first == name) ++last;
  Attributes::iterator kept = std::remove_if(
      first, last,
      [&test](const Attributes::value_type& entry) { return test(to_string(entry.second)); });
  entries.erase(kept, last);
}

}  // namespace

void Attributes::remove_attribute(const std::string& name, const std::string& value) {
  // A lone "/" has size 1 and is compared literally, while "//" goes to the pattern branch. The
  // filter there is built even without a list, so an invalid pattern throws in that case too.
  if (value.size() > 1 && value.front() == '/' && value.back() == '/') {
    // Built before anything is removed, so an invalid pattern leaves the list as it was.
    const RegexFilter filter(value);
    if (entries_) remove_matching(*entries_, lower_bound(name), name, filter);
  } else if (entries_) {
    remove_matching(*entries_, lower_bound(name), name, LiteralFilter(value));
  }
}

Attributes::iterator Attributes::erase(iterator position) { return entries_->erase(position); }

std::ostream& operator<<(std::ostream& out, const Attributes& attributes) {
  for (const auto& entry : attributes) out << entry.first << '=' << to_string(entry.second) << ';';
  return out;
}

bool has(const Attributes& attributes, const std::string& name) {
  return std::any_of(attributes.begin(), attributes.end(),
                     [&name](const Attributes::value_type& entry) { return entry.first == name; });
}

const std::string& get_value(const Attributes& attributes, const std::string& name) {
  for (const auto& entry : attributes) {
    if (entry.first == name) return to_string(entry.second);
  }
  return empty_text();
}

bool ConceptAttributes::CAFT_None(const std::string&) { return true; }

bool ConceptAttributes::has_attribute(const std::string& name) const {
  return own.has_attribute(name) || (shared && shared->has_attribute(name));
}

const std::string& ConceptAttributes::get_attribute(const std::string& name) const {
  // Presence decides, not the text: an own entry whose text is empty still hides a shared value of
  // the same name.
  if (own.has_attribute(name)) return own.get_attribute(name);
  return shared ? shared->get_attribute(name) : empty_text();
}

unsigned ConceptAttributes::add(const Attributes::value_type& entry,
                                ConceptAttributeStoreType store) {
  // Duplicates are refused within the chosen store only, so a pair already in own can also enter
  // shared and counts as added.
  if (store == CAST_Own || !shared || is_private(entry.first)) return own.add(entry);
  return shared->add(entry);
}

unsigned ConceptAttributes::add(const std::string& name, const std::string& value,
                                ConceptAttributeStoreType store) {
  return add(Attributes::value_type(name, value), store);
}

unsigned ConceptAttributes::add(const Attributes& attributes, ConceptAttributeStoreType store) {
  // A copy guards against adding a store to itself while walking it.
  if (&attributes == &own || &attributes == shared.get()) {
    return add(Attributes(attributes), store);
  }
  unsigned added = 0;
  for (const auto& entry : attributes) added += add(entry, store);
  return added;
}

void ConceptAttributes::remove_attribute(const std::string& name, const std::string& value) {
  // An invalid pattern throws in this first call, before either store has changed.
  own.remove_attribute(name, value);
  if (shared) shared->remove_attribute(name, value);
}

namespace {

// Called after the walk, because erasing during it would invalidate the loop's iterators. The set
// holds copies of the names, since the entries they came from are destroyed here.
void remove_names(Attributes& attributes, const std::set<std::string>& names) {
  for (const std::string& name : names) attributes.remove_attributes(name);
}

}  // namespace

void ConceptAttributes::share_from_this(Attributes& source) {
  if (!shared) shared = std::make_shared<Attributes>();
  // Without this return, the names gathered below would be deleted from the very list meant to
  // keep them.
  if (&source == shared.get()) return;  // nothing to move
  std::set<std::string> taken;
  for (const auto& entry : source) {
    if (is_private(entry.first)) continue;
    shared->add(entry);
    // The name counts as taken even when add refused the entry as a duplicate, so the source loses
    // it either way.
    taken.insert(entry.first);
  }
  remove_names(source, taken);
}

// Own entries whose names the filter rejects stay in other.own. The former store of other is read
// but not emptied, since further concepts may hold it; once repointed, other sees only what
// reached this store.
void ConceptAttributes::share_from_this(ConceptAttributes& other,
                                        const std::function<bool(const std::string&)>& filter) {
  if (!shared) shared = std::make_shared<Attributes>();
  std::set<std::string> taken;
  if (other.shared) {
    for (const auto& entry : *other.shared) {
      if (!filter(entry.first)) continue;
      if (other.shared != shared) shared->add(entry);
      taken.insert(entry.first);
    }
  }
  for (const auto& entry : other.own) {
    if (is_private(entry.first) || !filter(entry.first)) continue;
    shared->add(entry);
    taken.insert(entry.first);
  }
  remove_names(other.own, taken);
  other.shared = shared;
}

// The name is tested again for each entry, so the first value blocks later ones: k=1 and k=2 in
// other leave just k=1 here if k was absent. The former shared store is walked before own, so its
// value wins for a name found in both. Refused values disappear from other.own as well, because
// their names are taken.
void ConceptAttributes::share_from_this_uniq(ConceptAttributes& other) {
  if (!shared) shared = std::make_shared<Attributes>();
  std::set<std::string> taken;
  auto take = [this, &taken](const Attributes::value_type& entry) {
    if (!shared->has_attribute(entry.first)) shared->add(entry);
    taken.insert(entry.first);
  };
  if (other.shared && other.shared != shared) {
    for (const auto& entry : *other.shared) take(entry);
  } else if (other.shared) {
    for (const auto& entry : *other.shared) taken.insert(entry.first);
  }
  for (const auto& entry : other.own) {
    if (!is_private(entry.first)) take(entry);
  }
  remove_names(other.own, taken);
  other.shared = shared;
}

SharedAttributes::SharedAttributes() { shared = std::make_shared<Attributes>(); }

std::ostream& operator<<(std::ostream& out, const ConceptAttributes& attributes) {
  out << attributes.own;
  if (attributes.shared) out << *attributes.shared;
  return out;
}

std::ostream& operator<<(std::ostream& out, const print_verbose& verbose) {
  for (const auto& entry : verbose.attributes.own) {
    out << "l:" << entry.first << ':' << to_string(entry.second) << ';';
  }
  if (verbose.attributes.shared) {
    for (const auto& entry : *verbose.attributes.shared) {
      out << "s:" << entry.first << ':' << to_string(entry.second) << ';';
    }
  }
  return out;
}

// open_name carries over from the own store to the shared one, so a run that meets at the border
// stays one array: own a=1 with shared a=2, b=3 gives a the texts 1 and 2, and b the text 3. It
// points into a stored entry, so the stores must not change during output.
void to_json(std::ostream& out, const ConceptAttributes& attributes,
             const std::function<bool(const std::string&)>& filter) {
  out << '{';
  const std::string* open_name = nullptr;
  auto write = [&](const Attributes& store) {
    for (const auto& entry : store) {
      if (!filter(entry.first)) continue;
      if (open_name == nullptr || *open_name != entry.first) {
        if (open_name != nullptr) out << "],";
        out << encoded_quoted_string(entry.first) << ":[";
        open_name = &entry.first;
      } else {
        out << ',';
      }
      out << encoded_quoted_string(to_string(entry.second));
    }
  };
  write(attributes.own);
  if (attributes.shared) write(*attributes.shared);
  // When no entry was accepted there is no array to close, and the output is just "{}".
  if (open_name != nullptr) out << ']';
  out << '}';
}

}  // namespace tir

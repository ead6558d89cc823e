// The document as annotations: the collection owns its sentences, each sentence owns its own
// list of tokens, concepts, end annotations and a closing end-of-stream annotation. Code that
// walks a list dispatches on `type`. Pointers between annotations (a concept's end annotation,
// an end annotation's concepts, parents) are not owned. One thread at a time per document.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/any.hpp>
#include <boost/container/small_vector.hpp>

#include "document/attributes.h"
#include "document/compact_ids.h"
#include "document/compact_text.h"
#include "document/label_set.h"
#include "document/morph_data.h"
#include "document/optional_text.h"
#include "document/pooled_name.h"
#include "document/property_set.h"
#include "document/raw_ptr_list.h"
#include "document/slot_pool.h"
#include "document/token_text.h"

namespace tir {

// Annotations have no virtual functions: a document holds one per few bytes of its text, and a
// table pointer each would cost a word. Whatever depends on the kind goes by `type`, deleting
// included: an annotation known only as an Annotation is deleted with destroy() (a plain
// `delete` does not compile), and a list of annotations does so itself.
class Annotation : public vexlan::common::BaseHook<Annotation> {
 public:
  Annotation(std::uint32_t type, std::int32_t begin, std::int32_t end)
      : type(type), begin(begin), end(end) {}
  // Linked into a list by address: never copied.
  Annotation(const Annotation&) = delete;
  Annotation& operator=(const Annotation&) = delete;

  // How rule matching records and tests encoded ids: a token keeps a sorted list of them, a
  // concept one; the other kinds record nothing.
  void push(unsigned int const& id);
  bool has(unsigned int const& id) const;
  bool requires_match() const { return false; }
  bool requires_match(bool const&) { return false; }

  // Deletes an annotation of any kind (null does nothing).
  friend void destroy(Annotation* annotation) noexcept;

  std::uint32_t type;
  std::int32_t begin;  // byte offset of the first byte in the document's UTF-8 text
  std::int32_t end;    // one past the last byte

 protected:
  ~Annotation() = default;
};
void destroy(Annotation* annotation) noexcept;
// What a list of annotations calls to delete one.
inline void destroy_element(Annotation* annotation) noexcept { destroy(annotation); }

using AnnotationCollection = vexlan::common::RawPtrList<Annotation>;
using RawPtrIterator = AnnotationCollection::RawPtrIterator;

class Sentence : public Annotation {
 public:
  static constexpr std::uint32_t type_id = 1;
  // Sentence flags set by text intake for its fix-ups.
  static constexpr std::uint64_t apostrophe_fixup = 0x1;
  static constexpr std::uint64_t measurement_fixup = 0x2;

  Sentence(std::int32_t begin, std::int32_t end) : Annotation(type_id, begin, end) {}

  // Inserting a label marks the sentence changed, even when the label was there already.
  void insert_label(unsigned int label) {
    labels.insert(label);
    changed = true;
  }

  // Declared first so that it is destroyed last, after `labels`.
  AnnotationCollection annotations;
  // Token ids with kind bits 0x10000000, concept ids with 0x20000000.
  LabelSet labels;
  bool changed = true;
  std::uint64_t flags = 0;
};

class Token : public Annotation {
 public:
  static constexpr std::uint32_t type_id = 3;
  // Set once lookup results are attached to a token with the property "tag".
  static constexpr std::uint64_t tag_flag = 0x10;

  Token(std::int32_t begin, std::int32_t end, std::string_view literal)
      : Annotation(type_id, begin, end), literal_(literal) {}
  // For a token of the document's text: when `literal` is the same as `document_bytes` (the
  // token's bytes in the document's text, which outlives its tokens), the token refers to them
  // in place of a copy of its own.
  Token(std::int32_t begin, std::int32_t end, std::string_view literal,
        std::string_view document_bytes)
      : Annotation(type_id, begin, end) {
    if (literal == document_bytes) {
      literal_.refer(document_bytes);
    } else {
      literal_.assign(literal);
    }
  }

  // The token's text: its bytes in the document, or what normalising or a plug-in made of them.
  std::string_view text() const { return literal_.view(); }
  // NUL-terminated, for callers that hand it on as a C string; valid until set_text.
  const char* c_text() const { return literal_.c_str(); }
  void set_text(std::string_view literal) { literal_.assign(literal); }
  // Whether the text is the document's own bytes rather than a copy (for tests).
  bool text_refers_to_document() const { return literal_.refers(); }

  // A document holds a token for every few bytes of its text: tokens take slots from the
  // document's pool (document/slot_pool.h) rather than a heap block each.
  static void* operator new(std::size_t size) { return pooled_new(size); }
  static void operator delete(void* token, std::size_t size) noexcept {
    pooled_delete(token, size);
  }

  // Keeps `ids` sorted; an id pushed twice is stored twice.
  void push(unsigned int const& id);
  bool has(unsigned int const& id) const;

  // First, and 32 bits wide, so that it fills the room the base leaves after `end`.
  std::uint32_t flags = 0;
  TokenReadings readings;
  PropertySet properties;
  // Sorted by push; most tokens never get one.
  CompactIds ids;

 private:
  TokenText literal_;
};

class EndAnnotation;
class Concept;

// A concept's parents: absent, or a list (which may be empty). One pointer wide, since a
// document holds a concept per match and few concepts ever get a parent.
class ConceptParents {
 public:
  explicit operator bool() const { return list_ != nullptr; }
  bool has_value() const { return list_ != nullptr; }
  // An empty list, in place of any there was.
  std::vector<Concept*>& emplace() {
    list_ = std::make_unique<std::vector<Concept*>>();
    return *list_;
  }
  // Only when there is a list.
  std::vector<Concept*>& operator*() { return *list_; }
  const std::vector<Concept*>& operator*() const { return *list_; }
  std::vector<Concept*>* operator->() { return list_.get(); }
  const std::vector<Concept*>* operator->() const { return list_.get(); }

 private:
  std::unique_ptr<std::vector<Concept*>> list_;
};

// A concept's short-term id, absent or a value, in one word: the smallest 64-bit value stands
// for "absent" (the store numbers its instances from 1). Reads like std::optional<std::int64_t>.
class ShortTermId {
 public:
  ShortTermId() = default;
  ShortTermId(std::int64_t value) : value_(value) {}  // NOLINT: set like an optional
  ShortTermId& operator=(std::int64_t value) {
    value_ = value;
    return *this;
  }
  explicit operator bool() const { return value_ != kAbsent; }
  bool has_value() const { return value_ != kAbsent; }
  // Only when there is a value.
  std::int64_t operator*() const { return value_; }
  void reset() { value_ = kAbsent; }
  operator std::optional<std::int64_t>() const {  // NOLINT: read like an optional
    return has_value() ? std::optional<std::int64_t>(value_) : std::nullopt;
  }
  friend bool operator==(const ShortTermId& id, const std::optional<std::int64_t>& other) {
    return id.has_value() ? other && *other == id.value_ : !other;
  }
  friend bool operator!=(const ShortTermId& id, const std::optional<std::int64_t>& other) {
    return !(id == other);
  }

 private:
  static constexpr std::int64_t kAbsent = std::numeric_limits<std::int64_t>::min();
  std::int64_t value_ = kAbsent;
};

// What few concepts of a document get, held together behind one pointer of the concept: in a
// long text most concepts get none of it (no parent, no store's id, no attribute).
struct ConceptExtras {
  ConceptParents parents;
  // Set by the long-term store for the few concepts it knows.
  OptionalText long_term_id;
  ShortTermId short_term_id;
  ConceptAttributes attributes;

  // Nothing set: what a concept without extras reads.
  static const ConceptExtras& none();
};

class Concept : public Annotation {
 public:
  static constexpr std::uint32_t type_id = 2;
  // Flag bits.
  static constexpr std::uint64_t deleted = 0x1;
  static constexpr std::uint64_t shorted_match = 0x2;
  static constexpr std::uint64_t import = 0x4;  // kept by the default output filter
  static constexpr std::uint64_t filtered = 0x8;
  static constexpr std::uint64_t to_resolve = 0x10;
  static constexpr std::uint64_t to_delete = 0x20;

  Concept(std::int32_t begin, std::int32_t end, std::string uri)
      : Annotation(type_id, begin, end), uri(std::move(uri)) {}

  // A document holds a concept per match: like tokens, concepts take slots, so that they cost
  // no allocator header and do not lie between the short-lived blocks of a domain run, which
  // can then go back to the system.
  static void* operator new(std::size_t size) { return pooled_new(size); }
  static void operator delete(void* object, std::size_t size) noexcept {
    pooled_delete(object, size);
  }

  void push(unsigned int const& id) { this->id = id; }
  // False for a deleted concept.
  bool has(unsigned int const& id) const;

  bool is_deleted() const { return (flags & deleted) != 0; }

  // Own store first, then the shared one.
  bool has_attribute(const std::string& name) const;
  const std::string& get_attribute(const std::string& name) const;
  void remove_attribute(const std::string& name, const std::string& value);
  // These two touch only the concept's own store.
  void remove_attributes(const std::string& name);
  void clear_attributes();
  unsigned add(const std::pair<std::string, boost::any>& entry, ConceptAttributeStoreType store);
  unsigned add(const Attributes& entries, ConceptAttributeStoreType store);
  unsigned add(const std::string& name, const std::string& value, ConceptAttributeStoreType store);

  // Whether the attributes satisfy one attribute condition of a rule: a display text of '"'
  // and a text asks for an entry equal to the text; any other first byte is followed by a
  // regular expression that a whole entry must match. An invalid expression writes one line to
  // standard output and answers false.
  bool match(const std::pair<std::string, boost::any>& condition) const;

  // The rarely set members read through these; a concept without extras reads them unset.
  const ConceptParents& parents() const { return extras().parents; }
  const OptionalText& long_term_id() const { return extras().long_term_id; }
  const ShortTermId& short_term_id() const { return extras().short_term_id; }
  const ConceptAttributes& attributes() const { return extras().attributes; }
  // Writing goes through these, which give the concept its extras on first use: reading never
  // does, so that a concept only looked at stays one pointer wide there.
  ConceptParents& edit_parents() { return edit_extras().parents; }
  OptionalText& edit_long_term_id() { return edit_extras().long_term_id; }
  ShortTermId& edit_short_term_id() { return edit_extras().short_term_id; }
  ConceptAttributes& edit_attributes() { return edit_extras().attributes; }
  // Whether the concept has its extras (for tests).
  bool has_extras() const { return extras_ != nullptr; }

  // First, and 32 bits wide, so that it fills the room the base leaves after `end`: a document
  // holds a concept per match, tens of thousands per megabyte of text.
  unsigned int id = 0;
  // A document holds a concept per match but a domain names few kinds: the name is pooled, a
  // word wide, where a text of its own took 32 bytes a concept.
  PooledName uri;
  // Closes the concept: it covers the annotations between itself and this one.
  EndAnnotation* end_annotation = nullptr;
  std::uint64_t flags = 0;

 private:
  const ConceptExtras& extras() const {
    return extras_ != nullptr ? *extras_ : ConceptExtras::none();
  }
  ConceptExtras& edit_extras() {
    if (extras_ == nullptr) extras_ = std::make_unique<ConceptExtras>();
    return *extras_;
  }

  std::unique_ptr<ConceptExtras> extras_;
};

// The concepts an end annotation closes: a vector's interface in one word. Most end
// annotations close one concept, whose address is the word itself; more take a heap block,
// marked by the word's low bit (concepts are aligned to 8), with their count in front.
class EndConcepts {
 public:
  using value_type = Concept*;
  using size_type = std::size_t;
  using iterator = Concept**;
  using const_iterator = Concept* const*;

  EndConcepts() noexcept {}
  EndConcepts(std::initializer_list<Concept*> concepts) { assign(concepts.begin(), concepts.end()); }
  EndConcepts(const EndConcepts& other) { assign(other.begin(), other.end()); }
  EndConcepts(EndConcepts&& other) noexcept : word_(std::exchange(other.word_, nullptr)) {}
  EndConcepts& operator=(const EndConcepts& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  EndConcepts& operator=(EndConcepts&& other) noexcept {
    if (this != &other) {
      release();
      word_ = std::exchange(other.word_, nullptr);
    }
    return *this;
  }
  EndConcepts& operator=(std::initializer_list<Concept*> concepts) {
    assign(concepts.begin(), concepts.end());
    return *this;
  }
  ~EndConcepts() { release(); }

  iterator begin() noexcept { return in_block() ? block()->items() : &word_; }
  iterator end() noexcept { return begin() + size(); }
  const_iterator begin() const noexcept { return in_block() ? block()->items() : &word_; }
  const_iterator end() const noexcept { return begin() + size(); }
  size_type size() const noexcept {
    return in_block() ? block()->size : (word_ != nullptr ? 1 : 0);
  }
  size_type capacity() const noexcept { return in_block() ? block()->capacity : 1; }
  bool empty() const noexcept { return size() == 0; }
  // Only when not empty.
  Concept* front() const noexcept { return *begin(); }
  Concept* back() const noexcept { return begin()[size() - 1]; }
  Concept* operator[](size_type index) const noexcept { return begin()[index]; }

  void push_back(Concept* concept_) { insert(end(), concept_); }
  // A null concept is held in a block, since a null word in place means an empty list.
  iterator insert(const_iterator position, Concept* concept_);
  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last) noexcept;
  // Keeps the block it has.
  void clear() noexcept {
    if (in_block()) {
      block()->size = 0;
    } else {
      word_ = nullptr;
    }
  }

  friend bool operator==(const EndConcepts& a, const EndConcepts& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const EndConcepts& a, const EndConcepts& b) noexcept {
    return !(a == b);
  }

 private:
  static constexpr std::uintptr_t kBlock = 1;
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
    Concept** items() noexcept { return reinterpret_cast<Concept**>(this + 1); }
  };
  static_assert(sizeof(Block) % alignof(Concept*) == 0, "the items follow the count");

  bool in_block() const noexcept { return (reinterpret_cast<std::uintptr_t>(word_) & kBlock) != 0; }
  Block* block() const noexcept {
    return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(word_) & ~kBlock);
  }
  // Moves the concepts into a block of `capacity` (at least their count).
  void grow(std::size_t capacity);
  void assign(const_iterator first, const_iterator last);
  void release() noexcept;

  // Null when empty, the one concept, or a block's address with kBlock set.
  Concept* word_ = nullptr;
};

// Where one or more concepts end; begin and end both equal their end offset.
class EndAnnotation : public Annotation {
 public:
  static constexpr std::uint32_t type_id = 4;

  EndAnnotation(std::int32_t begin, std::int32_t end) : Annotation(type_id, begin, end) {}

  // Slots, as concepts: one for most concepts.
  static void* operator new(std::size_t size) { return pooled_new(size); }
  static void operator delete(void* object, std::size_t size) noexcept {
    pooled_delete(object, size);
  }

  // In descending order of begin; among equal begins the newest first. Most end annotations
  // close one concept, which is held in place: with the list one word wide, an end annotation
  // takes 40 bytes.
  EndConcepts concepts;
};

class EndOfStream : public Annotation {
 public:
  static constexpr std::uint32_t type_id = 5;

  EndOfStream(std::int32_t begin, std::int32_t end) : Annotation(type_id, begin, end) {}
};

// The state of reading an earlier JSON result back into a document.
struct JsonToResult {
  AnnotationCollection* collection = nullptr;  // borrowed
  std::string language;
  std::string id;
};

// Concept parents. add_parent ignores null, the child itself and a parent already listed.
void add_parent(Concept* child, Concept* parent);
bool has_parent(const Concept* child, const Concept* parent);
void remove_parent(Concept* child, Concept* parent);

// Flags, by bit position (0 deleted ... 5 to be deleted), the concepts a concept covers that
// are its capture children or carry its uri, recursively. False when a shortest match inside
// stops the walk.
bool mark_childeren_as_deleted(const Concept* concept_, int bit);
bool mark_childeren_as_deleted(AnnotationCollection& list, Concept* concept_, int bit);
// The insertion's form: `it` holds the concept, `end` its end annotation. False also when `it`
// holds no concept or the concept covers nothing.
bool mark_childeren_as_deleted(RawPtrIterator it, RawPtrIterator end, const std::string& uri,
                               int bit);

// Navigation. Null (or the end position) means none; n counts from 1.
Annotation* find_previous_token(RawPtrIterator it, int n);
Annotation* find_next_token(RawPtrIterator it, int n);
// n = 0 gives the sentence itself; null when the walk leaves the collection.
Sentence* move_forward_sentence(Sentence* sentence, int n);
Sentence* move_backward_sentence(Sentence* sentence, int n);
// Moves backwards only: n < 0 walks back, n = 0 is the sentence, n > 0 gives null.
Sentence* move_to_sentence(Sentence* sentence, int n);
// Tokens from `first` up to but not including `last`, which must be reachable from `first`.
unsigned int count_tokens(RawPtrIterator first, RawPtrIterator last);
// n > 0 steps over annotations of any kind; n < 0 counts tokens backwards and never returns
// the list's first annotation.
RawPtrIterator move_to_token(const AnnotationCollection& list, RawPtrIterator it, int n);

// "Person", "City", "Company", "Organization".
const std::set<std::string>& entities_to_fix();
// For the tokens inside live entity concepts: a reading marked "guess" becomes a proper noun
// ("Prop-Std") with the literal as stem and no extras, and the later readings of the same token
// lose their extras.
void fix_entities(const AnnotationCollection& sentences);

}  // namespace tir

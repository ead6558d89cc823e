/*
 * Implements the operations on a document's annotation lists whose work depends on the concrete
 * kind of each annotation. Rule matching records ids with push and tests them with has, while
 * concepts keep parents and attributes in extras that are allocated only when something is
 * written. The navigation functions and the marking walks follow the next and prev links directly
 * and choose what to do by the type field, so that field must agree with the object's real class.
 * The entity fix-up and the marking walks run from a concept to its end annotation, and deleted or
 * already flagged concepts limit what they touch.
 */
#include "document/annotation.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "foundation/logging.h"
#include "foundation/regex.h"

namespace tir {

// Inserts after any equal ids, so the list stays in ascending order: pushing 5 onto 3, 5, 9 gives
// 3, 5, 5, 9. The binary search in has depends on that order, so ids must not be appended any
// other way.
void Token::push(unsigned int const& id) {
  ids.insert(std::upper_bound(ids.begin(), ids.end(), id), id);
}

bool Token::has(unsigned int const& id) const {
  return std::binary_search(ids.begin(), ids.end(), id);
}

// Header and items share one allocation, with the items directly after the header. The allocation
// comes before any change to the list, so a failure there leaves the list as it was.
void EndConcepts::grow(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::uint32_t>::max() / 2)
    throw std::length_error("EndConcepts");
  const std::size_t count = size();
  void* room = ::operator new(sizeof(Block) + capacity * sizeof(Concept*));
  auto* grown =
      new (room) Block{static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(capacity)};
  std::copy(begin(), end(), grown->items());
  // The old storage can go only now, since begin() and end() above still read from it. It must
  // also go before the word is replaced, because release() finds the block through that word.
  release();
  word_ = reinterpret_cast<Concept*>(reinterpret_cast<std::uintptr_t>(grown) | kBlock);
}

EndConcepts::iterator EndConcepts::insert(const_iterator position, Concept* concept_) {
  // Kept as an index because growing moves the items and would leave the position dangling.
  const auto index = static_cast<std::size_t>(position - begin());
  if (!in_block()) {
    // Only the first non-null concept goes into the word itself. A second one moves both into a
    // block of two, a third doubles that to four, and so on.
    if (word_ == nullptr && concept_ != nullptr) {
      word_ = concept_;
      return &word_;
    }
    grow(2);
  } else if (block()->size == block()->capacity) {
    // Widened before doubling, so the product cannot wrap in 32 bits before grow checks it against
    // the limit.
    grow(std::size_t{block()->capacity} * 2);
  }
  Block* room = block();
  iterator at = room->items() + index;
  // Shifts the tail up by one, working from the back because source and destination overlap. The
  // branches above guarantee a free slot at the end.
  std::copy_backward(at, room->items() + room->size, room->items() + room->size + 1);
  *at = concept_;
  ++room->size;
  return at;
}

// A list held in a block stays in it, even when erasing leaves one concept or none; only the size
// shrinks.
EndConcepts::iterator EndConcepts::erase(const_iterator first, const_iterator last) noexcept {
  if (!in_block()) {
    if (first != last) word_ = nullptr;
    return &word_;
  }
  Block* room = block();
  iterator from = room->items() + (first - begin());
  const iterator kept = std::copy(room->items() + (last - begin()), end(), from);
  room->size = static_cast<std::uint32_t>(kept - room->items());
  return from;
}

void EndConcepts::assign(const_iterator first, const_iterator last) {
  // A source inside this list is copied out before the room is reused.
  const std::vector<Concept*> copy(first, last);
  clear();
  for (Concept* concept_ : copy) push_back(concept_);
}

void EndConcepts::release() noexcept {
  if (in_block()) ::operator delete(block());
  word_ = nullptr;
}

// The id starts at 0, so a live concept that was never given one answers true for 0.
bool Concept::has(unsigned int const& id) const { return !is_deleted() && id == this->id; }

// The casts matter: Token and Concept declare their own push, which hides this one. Calling it
// through the base type would come straight back here.
void Annotation::push(unsigned int const& id) {
  if (type == Token::type_id) {
    static_cast<Token*>(this)->push(id);
  } else if (type == Concept::type_id) {
    static_cast<Concept*>(this)->push(id);
  }
}

bool Annotation::has(unsigned int const& id) const {
  if (type == Token::type_id) return static_cast<const Token*>(this)->has(id);
  if (type == Concept::type_id) return static_cast<const Concept*>(this)->has(id);
  return false;
}

// With no virtual destructor, the cast is what runs the right destructor. It also selects the
// class's own operator delete and the size passed to it, which the pooled kinds need to return
// their slot. A new annotation kind needs its own case here.
void destroy(Annotation* annotation) noexcept {
  if (annotation == nullptr) return;
  switch (annotation->type) {
    case Sentence::type_id:
      delete static_cast<Sentence*>(annotation);
      return;
    case Concept::type_id:
      delete static_cast<Concept*>(annotation);
      return;
    case Token::type_id:
      delete static_cast<Token*>(annotation);
      return;
    case EndAnnotation::type_id:
      delete static_cast<EndAnnotation*>(annotation);
      return;
    case EndOfStream::type_id:
      delete static_cast<EndOfStream*>(annotation);
      return;
    default:
      // Made as a plain annotation: only tests and readers of unknown kinds make those.
      delete annotation;
  }
}

// One shared constant object serves all concepts without extras, so reading an unset member
// allocates nothing.
const ConceptExtras& ConceptExtras::none() {
  static const ConceptExtras nothing;
  return nothing;
}

bool Concept::has_attribute(const std::string& name) const {
  return attributes().has_attribute(name);
}

const std::string& Concept::get_attribute(const std::string& name) const {
  return attributes().get_attribute(name);
}

void Concept::remove_attribute(const std::string& name, const std::string& value) {
  // Even on a concept without attributes: an invalid pattern throws all the same.
  edit_attributes().remove_attribute(name, value);
}

void Concept::remove_attributes(const std::string& name) {
  // The check keeps a removal from allocating extras for a concept that has none.
  if (has_extras()) edit_attributes().own.remove_attributes(name);
}

void Concept::clear_attributes() {
  if (has_extras()) edit_attributes().own.clear();
}

unsigned Concept::add(const std::pair<std::string, boost::any>& entry,
                      ConceptAttributeStoreType store) {
  return edit_attributes().add(entry, store);
}

unsigned Concept::add(const Attributes& entries, ConceptAttributeStoreType store) {
  // Every match adds its rule's attributes, most often none: those leave the concept without
  // extras.
  if (entries.empty()) return 0;
  return edit_attributes().add(entries, store);
}

unsigned Concept::add(const std::string& name, const std::string& value,
                      ConceptAttributeStoreType store) {
  return edit_attributes().add(name, value, store);
}

namespace {

// Calls `test` on the display text of every entry of `name`, own store first, until it says yes.
template <typename Test>
bool any_entry(const ConceptAttributes& attributes, const std::string& name, const Test& test) {
  auto [first, last] = attributes.own.equal_range(name);
  for (; first != last; ++first) {
    if (test(to_string(first->second))) return true;
  }
  if (attributes.shared) {
    auto [shared_first, shared_last] = attributes.shared->equal_range(name);
    for (; shared_first != shared_last; ++shared_first) {
      if (test(to_string(shared_first->second))) return true;
    }
  }
  return false;
}

}  // namespace

bool Concept::match(const std::pair<std::string, boost::any>& condition) const {
  const std::string& text = to_string(condition.second);
  // The matchers always give a marker byte; without one there is nothing to test.
  if (text.empty()) return false;
  if (text[0] == '"') {
    // Skips the marker byte. The comparison is on C strings, so either side counts only up to its
    // first NUL byte.
    const char* wanted = text.c_str() + 1;
    return any_entry(attributes(), condition.first, [wanted](const std::string& value) {
      return std::strcmp(value.c_str(), wanted) == 0;
    });
  }
  try {
    // From the shared cache: rule matching asks this per candidate.
    const Regex regex = vex_regex(text.substr(1));
    return any_entry(attributes(), condition.first, [&regex](const std::string& value) {
      const char* first = value.c_str();
      return regex.regex_match(first, first + std::strlen(first));
    });
  } catch (const std::exception& error) {
    wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
      out << text << "/ is not a valid regular expression: \"" << error.what() << "\"";
    });
    return false;
  }
}

// The list is created only once the parent is known to be usable, so an ignored call leaves the
// child without one. Parents keep the order in which they were added.
void add_parent(Concept* child, Concept* parent) {
  if (parent == nullptr || parent == child) return;
  ConceptParents& list = child->edit_parents();
  if (!list) list.emplace();
  std::vector<Concept*>& parents = *list;
  if (std::find(parents.begin(), parents.end(), parent) == parents.end()) {
    parents.push_back(parent);
  }
}

bool has_parent(const Concept* child, const Concept* parent) {
  if (parent == nullptr || !child->parents()) return false;
  const std::vector<Concept*>& parents = *child->parents();
  return std::find(parents.begin(), parents.end(), parent) != parents.end();
}

void remove_parent(Concept* child, Concept* parent) {
  // Tested through the reading accessor first, since edit_parents() would create extras. Removing
  // the last parent leaves an empty list, not an absent one.
  if (!child->parents()) return;
  std::vector<Concept*>& parents = *child->edit_parents();
  auto found = std::find(parents.begin(), parents.end(), parent);
  if (found != parents.end()) parents.erase(found);
}

Annotation* find_previous_token(RawPtrIterator it, int n) {
  // With n <= 0 the count never reaches zero.
  if (!it || n <= 0) return nullptr;
  // Starts beside the given position, so a token at that position is not counted: n = 1 gives the
  // nearest token before it.
  for (Annotation* current = it->prev; current != nullptr; current = current->prev) {
    if (current->type == Token::type_id && --n == 0) return current;
  }
  return nullptr;
}

Annotation* find_next_token(RawPtrIterator it, int n) {
  if (!it || n <= 0) return nullptr;
  for (Annotation* current = it->next; current != nullptr; current = current->next) {
    if (current->type == Token::type_id && --n == 0) return current;
  }
  return nullptr;
}

namespace {

// The collection holds sentences only; anything else reached counts as leaving it.
Sentence* as_sentence(Annotation* annotation) {
  return annotation != nullptr && annotation->type == Sentence::type_id
             ? static_cast<Sentence*>(annotation)
             : nullptr;
}

}  // namespace

Sentence* move_forward_sentence(Sentence* sentence, int n) {
  if (n < 0) return nullptr;  // would walk to the end of the collection
  Annotation* current = sentence;
  for (; n > 0 && current != nullptr; --n) current = current->next;
  return as_sentence(current);
}

Sentence* move_backward_sentence(Sentence* sentence, int n) {
  if (n < 0) return nullptr;
  Annotation* current = sentence;
  for (; n > 0 && current != nullptr; --n) current = current->prev;
  return as_sentence(current);
}

Sentence* move_to_sentence(Sentence* sentence, int n) {
  if (n > 0) return nullptr;
  if (n == 0) return sentence;
  // Negating INT_MIN would overflow an int, so it is turned away before the sign is changed.
  if (n == INT_MIN) return nullptr;  // no collection is that long
  return move_backward_sentence(sentence, -n);
}

unsigned int count_tokens(RawPtrIterator first, RawPtrIterator last) {
  unsigned int count = 0;
  // Also stops at the end of the list, so an unreachable end position gives the count of the
  // remaining tokens.
  for (; first != last && first; ++first) {
    if (first->type == Token::type_id) ++count;
  }
  return count;
}

RawPtrIterator move_to_token(const AnnotationCollection& list, RawPtrIterator it, int n) {
  if (n > 0) {
    for (; n > 0 && it; --n) ++it;
    return it;
  }
  if (n == 0) return it;
  // The walk begins at the given annotation itself, and the first token met only brings n closer
  // to zero. With n = -1 on a token, that token raises n to 0 and the token before it is returned.
  // From an annotation that is not a token, the nearest token before it is used up the same way
  // and the one before that is returned.
  for (Annotation* current = it.get(); current != nullptr; current = current->prev) {
    // Tested before the type, so the head ends the walk even when it is a token that would
    // complete the count.
    if (current == list.head) return list.end();
    if (current->type == Token::type_id) {
      if (n == 0) return RawPtrIterator(current);
      ++n;
    }
  }
  return list.end();
}

const std::set<std::string>& entities_to_fix() {
  static const std::set<std::string> names = {"Person", "City", "Company", "Organization"};
  return names;
}

namespace {

void fix_token(Token& token) {
  static const std::string guess = "guess";
  const auto guessed_reading = [](const MorphData& reading) {
    return std::find(reading.extras().begin(), reading.extras().end(), guess) !=
           reading.extras().end();
  };
  // Most tokens have no guessed reading: they keep the list they share.
  if (std::none_of(token.readings.begin(), token.readings.end(), guessed_reading)) return;
  token.readings.change([&](Readings& readings) {
    // Set by the first guessed reading and kept for the rest of the list: readings before it keep
    // their extras, while later ones lose theirs but keep stem and part of speech.
    bool guessed = false;
    for (MorphData& reading : readings) {
      if (guessed_reading(reading)) {
        reading.stem = token.text();
        reading.set_pos("Prop-Std");
        reading.mutable_extras().clear();
        guessed = true;
      } else if (guessed && !reading.extras().empty()) {
        reading.mutable_extras().clear();
      }
    }
  });
}

}  // namespace

void fix_entities(const AnnotationCollection& sentences) {
  const std::set<std::string>& entities = entities_to_fix();
  for (Annotation* item = sentences.head; item != nullptr; item = item->next) {
    if (item->type != Sentence::type_id) continue;
    for (Annotation& annotation : static_cast<Sentence*>(item)->annotations) {
      if (annotation.type != Concept::type_id) continue;
      const Concept& entity = static_cast<const Concept&>(annotation);
      if (entity.is_deleted() || entities.count(entity.uri) == 0) continue;
      // Tokens under nested concepts lie in the same list and are reached too. A token covered by
      // two entities is changed once, since the first pass removes the "guess" marks that the
      // second looks for.
      for (Annotation* covered = entity.next;
           covered != nullptr && covered != entity.end_annotation; covered = covered->next) {
        if (covered->type == Token::type_id) fix_token(*static_cast<Token*>(covered));
      }
    }
  }
}

bool mark_childeren_as_deleted(const Concept* concept_, int bit) {
  // The bit is a position, not a mask: 0 gives 0x1 (deleted) and 5 gives 0x20 (to_delete). It must
  // lie between 0 and 63.
  const std::uint64_t flag = std::uint64_t{1} << bit;
  for (Annotation* at = concept_->next; at != nullptr && at != concept_->end_annotation;
       at = at->next) {
    if (at->type != Concept::type_id) continue;
    auto* inner = static_cast<Concept*>(at);
    // A concept that already carries the flag is passed over along with its own walk, which also
    // keeps the recursion from handling it again.
    if ((inner->flags & flag) != 0) continue;
    if (!has_parent(inner, concept_) && inner->uri != concept_->uri) continue;
    // A shortest match stops the walk only when it begins later than the outer concept; one with
    // the same begin is flagged like the others. Flags set before the stop remain.
    if (concept_->begin < inner->begin && (inner->flags & Concept::shorted_match) != 0) {
      return false;
    }
    inner->flags |= flag;
    if (!mark_childeren_as_deleted(inner, bit)) return false;
  }
  return true;
}

bool mark_childeren_as_deleted(AnnotationCollection& /*list*/, Concept* concept_, int bit) {
  return mark_childeren_as_deleted(RawPtrIterator(concept_),
                                   RawPtrIterator(concept_->end_annotation), concept_->uri, bit);
}

bool mark_childeren_as_deleted(RawPtrIterator it, RawPtrIterator end, const std::string& uri,
                               int bit) {
  if (!it || it->type != Concept::type_id) return false;
  const auto* outer = static_cast<const Concept*>(it.get());
  // This first walk flags capture children as well as concepts with the same uri. Its answer is
  // not used; the loop below decides the result.
  mark_childeren_as_deleted(outer, bit);
  if (outer->next == end.get()) return false;
  const std::uint64_t flag = std::uint64_t{1} << bit;
  for (Annotation* at = outer->next; at != nullptr && at != end.get(); at = at->next) {
    if (at->type != Concept::type_id) continue;
    auto* inner = static_cast<Concept*>(at);
    // Tests the deleted bit, not the requested one. With bit 0, concepts flagged by the first walk
    // are skipped here; with another bit they are visited again.
    if (inner->uri != uri || inner->is_deleted()) continue;
    if ((inner->flags & Concept::shorted_match) != 0) return false;
    inner->flags |= flag;
    if (!mark_childeren_as_deleted(inner, bit)) return false;
  }
  return true;
}

}  // namespace tir

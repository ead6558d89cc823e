// The document accessors exported to plug-ins. They run inside plug-in code, often called from
// C or through foreign-function layers, so nothing may leave them as an exception: every
// failure, null pointer and unfitting handle is answered with the absent value.
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>

#include "document/annotation.h"
#include "document/attributes.h"
#include "document/blackboard.h"
#include "document/concept_collector.h"
#include "foundation/json_escape.h"
#include "foundation/logging.h"
#include "foundation/utf8.h"
#include "plugins/plugin_loader.h"
#include "plugins/vexlan_plugin.h"

namespace {

using tir::Annotation;
using tir::Concept;
using tir::Token;

// Stands for absent text, so that a plug-in gets a readable pointer rather than null.
const char kEmpty[] = "";

// The cast checks nothing: a handle must be null or have been made from an Annotation pointer, as
// handle_of does.
const Annotation* annotation_of(const void* handle) {
  return static_cast<const Annotation*>(handle);
}

// Handles are untyped: a plug-in can hand any annotation where a concept or token is wanted.
const Concept* concept_of(const void* handle) {
  // The type is read through the base class, and the cast down happens only when it equals the
  // Concept id. A token handle therefore gives null, which the accessors treat like a null handle.
  const Annotation* annotation = annotation_of(handle);
  return annotation != nullptr && annotation->type == Concept::type_id
             ? static_cast<const Concept*>(annotation)
             : nullptr;
}
Concept* mutable_concept_of(void* handle) { return const_cast<Concept*>(concept_of(handle)); }
const Token* token_of(const void* handle) {
  const Annotation* annotation = annotation_of(handle);
  return annotation != nullptr && annotation->type == Token::type_id
             ? static_cast<const Token*>(annotation)
             : nullptr;
}

// Handles leave as Annotation pointers, the type annotation_of casts back to. Turning a derived
// pointer straight into void* could give another address.
void* handle_of(const Annotation* annotation) { return const_cast<Annotation*>(annotation); }

// Only failures that do real work on the document are worth a line: a plug-in cannot see them
// otherwise.
void log_failure(const char* accessor, const char* what) noexcept {
  // Writing the line can itself throw, and an exception leaving this noexcept function would end
  // the program, so a failed log write is dropped.
  try {
    tir::wlog::write(tir::wlog::general_channel, tir::wlog::error, [&](std::ostream& out) {
      out << "[PLUGIN]:" << accessor << " failed: " << what;
    });
  } catch (...) {
  }
}

const tir::MorphData* reading_at(const Token& token, int index) {
  // A negative index is refused before the cast to an unsigned type; an index equal to the number
  // of readings is refused too.
  if (index < 0 || static_cast<std::size_t>(index) >= token.readings.size()) return nullptr;
  return &*std::next(token.readings.begin(), index);
}

// The attribute pair at `index`: own attributes first, then shared ones.
const tir::Attributes::value_type* attribute_at(const void* handle, int index) {
  const Concept* concept_ = concept_of(handle);
  if (concept_ == nullptr || index < 0) return nullptr;
  auto position = static_cast<std::size_t>(index);
  const tir::Attributes& own = concept_->attributes().own;
  // With 2 own and 3 shared attributes, index 1 is the second own one. Index 3 becomes 3 - 2 = 1,
  // the second shared one, and index 5 becomes 3, which is past the end and gives null.
  if (position < own.size()) return &*(own.begin() + static_cast<std::ptrdiff_t>(position));
  position -= own.size();
  const auto& shared = concept_->attributes().shared;
  if (!shared || position >= shared->size()) return nullptr;
  return &*(shared->begin() + static_cast<std::ptrdiff_t>(position));
}

// The range texts of this thread. Built apart and swapped in, so that a separator pointing
// into the previous result stays readable while the next one is built.
thread_local std::string local_string_buffer;
// A plug-in must copy a range text before it asks for another on the same thread, since the next
// successful call replaces it.
thread_local std::string range_scratch;

// Joins what write adds for each token from first up to, but not including, last. A null last, or
// one that the next links never reach, lets the walk run to the end of the chain. Annotations that
// are not tokens add neither text nor separator.
template <typename Write>
const char* range_text(const void* first, const void* last, const char* separator,
                       Write&& write) noexcept {
  if (first == nullptr) return kEmpty;
  try {
    range_scratch.clear();
    bool first_token = true;
    for (const Annotation* at = annotation_of(first); at != nullptr && at != last; at = at->next) {
      const Token* token = token_of(at);
      if (token == nullptr) continue;
      if (!first_token && separator != nullptr) range_scratch += separator;
      // Cleared even when write adds nothing, so a token without text keeps its separators: the
      // stems "a", none and "b" joined with "-" give "a--b".
      first_token = false;
      write(*token, range_scratch);
    }
    // The result changes only here, once the new text is complete; a failure earlier leaves the
    // previous one in place.
    local_string_buffer.swap(range_scratch);
    return local_string_buffer.c_str();
  } catch (...) {
    return kEmpty;
  }
}

}  // namespace

namespace tir::plugins {
// The body is empty, but a reference to this function makes a linker take this object file from a
// static library, and the accessors below come with it.
void retain_accessors() noexcept {}
}  // namespace tir::plugins

extern "C" {

// Null gives 0, which is also a valid offset, so a plug-in that has to tell them apart must test
// the handle itself.
std::uint32_t vexlan_plugin_get_begin_offset(const void* annotation) noexcept {
  return annotation != nullptr ? static_cast<std::uint32_t>(annotation_of(annotation)->begin) : 0;
}

std::uint32_t vexlan_plugin_get_end_offset(const void* annotation) noexcept {
  return annotation != nullptr ? static_cast<std::uint32_t>(annotation_of(annotation)->end) : 0;
}

std::int64_t vexlan_plugin_get_type(const void* annotation) noexcept {
  return annotation != nullptr ? static_cast<std::int64_t>(annotation_of(annotation)->type) : 0;
}

// Null marks the end of the chain as well as a null handle, so a plug-in can loop until it sees
// null.
void* vexlan_plugin_get_next(const void* annotation) noexcept {
  return annotation != nullptr ? handle_of(annotation_of(annotation)->next) : nullptr;
}

void* vexlan_plugin_get_prev(const void* annotation) noexcept {
  return annotation != nullptr ? handle_of(annotation_of(annotation)->prev) : nullptr;
}

// The pointer must be to a std::string, not an annotation handle; there is no type field here to
// check it by.
const char* vexlan_plugin_string_to_string(const void* key) noexcept {
  return key != nullptr ? static_cast<const std::string*>(key)->c_str() : kEmpty;
}

// The value must point to a boost::any; only null is recognised as unfitting.
const char* vexlan_plugin_any_to_string(const void* value) noexcept {
  if (value == nullptr) return kEmpty;
  try {
    return tir::to_string(*static_cast<const boost::any*>(value)).c_str();
  } catch (...) {
    return kEmpty;
  }
}

bool vexlan_plugin_concept_has_attribute(const void* concept_, const char* key) noexcept {
  const Concept* target = concept_of(concept_);
  // A missing attribute, a null key and a handle that is no concept all look the same to the
  // plug-in.
  if (target == nullptr || key == nullptr) return false;
  try {
    return target->has_attribute(key);
  } catch (...) {
    return false;
  }
}

const char* vexlan_plugin_concept_get_attribute(const void* concept_, const char* key) noexcept {
  const Concept* target = concept_of(concept_);
  if (target == nullptr || key == nullptr) return kEmpty;
  try {
    return target->get_attribute(key).c_str();
  } catch (...) {
    return kEmpty;
  }
}

bool vexlan_plugin_concept_add_attribute(void* concept_, const char* key,
                                         const char* value) noexcept {
  Concept* target = mutable_concept_of(concept_);
  if (target == nullptr || key == nullptr || value == nullptr) return false;
  try {
    // The result texts are UTF-8 JSON: one pair of other bytes would spoil the whole document.
    for (const char* text : {key, value}) {
      // The key is tested before the value, and the first bad one ends the call, so nothing is
      // added unless both pass.
      if (tir::string::unicode::is_utf8(text)) continue;
      // Shown with the bad bytes replaced, so the log line itself stays UTF-8.
      const std::string given(text);
      std::string shown;
      utf8::replace_invalid(given.begin(), given.end(), std::back_inserter(shown));
      // This compares pointers, not contents: text is one of the two parameters, and the address
      // tells which.
      const std::string why = std::string(text == key ? "the key" : "the value") +
                              " is not valid UTF-8 [" + tir::json::escape_string(shown) + "]";
      log_failure("vexlan_plugin_concept_add_attribute", why.c_str());
      return false;
    }
    return target->add(key, value, tir::CAST_Default) != 0;
  } catch (const std::exception& e) {
    log_failure("vexlan_plugin_concept_add_attribute", e.what());
  } catch (...) {
    log_failure("vexlan_plugin_concept_add_attribute", "unknown error");
  }
  return false;
}

// The index runs over own attributes and then shared ones. A plug-in can count up from 0 and stop
// at the first null, which comes right after the last shared attribute.
const void* vexlan_plugin_concept_attribute_key(const void* concept_, int index) noexcept {
  const auto* entry = attribute_at(concept_, index);
  return entry != nullptr ? &entry->first : nullptr;
}

// The same index gives the value that belongs to the key above, as long as no attribute is added
// or removed between the two calls.
const void* vexlan_plugin_concept_attribute_value(const void* concept_, int index) noexcept {
  const auto* entry = attribute_at(concept_, index);
  return entry != nullptr ? &entry->second : nullptr;
}

// The text is the concept's own string, not a copy, so it is readable only while the concept lives
// and its uri is unchanged.
const char* vexlan_plugin_concept_uri(const void* concept_) noexcept {
  const Concept* target = concept_of(concept_);
  return target != nullptr ? target->uri.c_str() : kEmpty;
}

void* vexlan_plugin_concept_get_end(const void* concept_) noexcept {
  const Concept* target = concept_of(concept_);
  return target != nullptr ? handle_of(target->end_annotation) : nullptr;
}

// Only sets a flag. The links are not touched here, so a plug-in that follows next and prev can
// still meet the concept and should ask whether it is deleted.
void vexlan_plugin_concept_remove(void* concept_) noexcept {
  if (Concept* target = mutable_concept_of(concept_)) target->flags |= Concept::deleted;
}

// Answers 0 for a live concept and also for null or a handle of another type.
std::int64_t vexlan_plugin_concept_is_deleted(const void* concept_) noexcept {
  const Concept* target = concept_of(concept_);
  return target != nullptr && target->is_deleted() ? 1 : 0;
}

void* vexlan_plugin_update_concept_in_collection(const vexlan::plugins::PluginContext* context,
                                                 const void* first, const void* last,
                                                 const char* uri) noexcept {
  // A null last is let through to the collector; the other arguments are required.
  if (context == nullptr || context->document == nullptr || first == nullptr || uri == nullptr) {
    return nullptr;
  }
  try {
    // The name goes into the result texts unescaped, as the C interface's own additions do.
    if (!tir::json::writable_unescaped(uri)) {
      const std::string why =
          "the concept name holds a quote, a backslash, a control character or invalid UTF-8 [" +
          tir::json::escape_string(uri) + "]";
      log_failure("vexlan_plugin_update_concept_in_collection", why.c_str());
      return nullptr;
    }
    // The copied shared pointer keeps the collector alive for the length of the call.
    const std::shared_ptr<tir::IAddConcept> collector = context->document->collector;
    if (!collector) return nullptr;
    Concept* added =
        (*collector)(annotation_of(first), annotation_of(last), uri, std::string(), nullptr, "api");
    // The collector may answer with no concept; then nothing is flagged and the plug-in gets null.
    if (added != nullptr) added->flags |= Concept::import;
    return handle_of(added);
  } catch (const std::exception& e) {
    log_failure("vexlan_plugin_update_concept_in_collection", e.what());
  } catch (...) {
    log_failure("vexlan_plugin_update_concept_in_collection", "unknown error");
  }
  return nullptr;
}

void* vexlan_plugin_sentence_begin(const void* sentence) noexcept {
  // Takes a sentence record, not an annotation handle. The two cannot be told apart here, because
  // the cast is unchecked.
  const auto* record = static_cast<const tir::SentenceInfo*>(sentence);
  if (record == nullptr || record->annotations == nullptr) return nullptr;
  return handle_of(record->annotations->front());
}

void* vexlan_plugin_sentence_end(const void* sentence) noexcept {
  const auto* record = static_cast<const tir::SentenceInfo*>(sentence);
  if (record == nullptr || record->annotations == nullptr) return nullptr;
  return handle_of(record->annotations->back());
}

// Steps back over neighbours with exactly the same begin and end and returns the first of that
// run. In a chain with the spans 0-3, 4-9 and 4-9, starting at the last one, the walk passes the
// second, stops at 0-3 and returns the annotation after it, the second. An annotation that is
// itself the boundary comes back unchanged.
void* vexlan_plugin_align_begin(const void* annotation, const void* boundary) noexcept {
  const Annotation* a = annotation_of(annotation);
  if (a == nullptr || annotation == boundary || a->prev == nullptr) return handle_of(a);
  for (const Annotation* p = a->prev;; p = p->prev) {
    if (p->begin != a->begin || p->end != a->end) return handle_of(p->next);
    // The run reaches the start of the chain, so there is no differing neighbour to step forward
    // from.
    if (p->prev == nullptr) return handle_of(p);
  }
}

const char* vexlan_plugin_token_literal(const void* token) noexcept {
  const Token* target = token_of(token);
  if (target == nullptr) return kEmpty;
  // A token that refers to the document's bytes copies them to end them with a NUL; when that
  // copy cannot be made, the plug-in reads an empty literal rather than the program ending.
  try {
    return target->c_text();
  } catch (const std::bad_alloc&) {
    return kEmpty;
  }
}

bool vexlan_plugin_token_has_attribute(const void* token, const char* name) noexcept {
  const Token* target = token_of(token);
  if (target == nullptr || name == nullptr) return false;
  try {
    return target->properties.count(name) != 0;
  } catch (...) {
    return false;
  }
}

// Takes the last component of the last reading, whereas vexlan_plugin_range_stem uses the first
// reading. A last reading without components gives the empty text; earlier readings are not tried.
const char* vexlan_plugin_token_head(const void* token) noexcept {
  const Token* target = token_of(token);
  if (target == nullptr || target->readings.empty()) return kEmpty;
  const tir::MorphData& last = target->readings.back();
  return last.components().empty() ? kEmpty : last.components().back().stem.c_str();
}

// The result points into the token's own list of readings, so it must not be used after that list
// changes.
const void* find_morph_data(const void* token, int index) noexcept {
  const Token* target = token_of(token);
  return target != nullptr ? reading_at(*target, index) : nullptr;
}

// An index outside the readings gives the empty text, just as a reading with an empty pos does;
// find_morph_data tells the two cases apart.
const char* vexlan_plugin_token_pos(const void* token, int index) noexcept {
  const Token* target = token_of(token);
  const tir::MorphData* reading = target != nullptr ? reading_at(*target, index) : nullptr;
  return reading != nullptr ? reading->pos.c_str() : kEmpty;
}

const char* vexlan_plugin_token_stem(const void* token, int index) noexcept {
  const Token* target = token_of(token);
  const tir::MorphData* reading = target != nullptr ? reading_at(*target, index) : nullptr;
  return reading != nullptr ? reading->stem.c_str() : kEmpty;
}

const char* vexlan_plugin_document_text(const vexlan::plugins::PluginContext* context,
                                        std::uint64_t* length) noexcept {
  // Set before any test, so that every early return leaves a length of 0 to go with the empty
  // text.
  if (length != nullptr) *length = 0;
  if (context == nullptr || context->document == nullptr) return kEmpty;
  const tir::Blackboard& document = *context->document;
  if (document.text == nullptr) return kEmpty;
  if (length != nullptr) *length = document.text_length;
  // This is the document's own buffer and not a copy, so it must not be kept beyond the document.
  return document.text;
}

const char* vexlan_plugin_property(const vexlan::plugins::PluginContext* context,
                                   const char* key) noexcept {
  // "language" is the one key with an answer; the comparison is exact, including case.
  if (key == nullptr || std::strcmp(key, "language") != 0) return kEmpty;
  if (context == nullptr || context->document == nullptr) return kEmpty;
  return context->document->language.c_str();
}

// Uses the stem of each token's first reading. A token without readings adds nothing but still
// counts for the separators.
const char* vexlan_plugin_range_stem(const void* first, const void* last,
                                     const char* separator) noexcept {
  return range_text(first, last, separator, [](const Token& token, std::string& out) {
    if (!token.readings.empty()) out += token.readings.front().stem;
  });
}

const char* vexlan_plugin_range_literal(const void* first, const void* last,
                                        const char* separator) noexcept {
  return range_text(first, last, separator,
                    [](const Token& token, std::string& out) { out += token.text(); });
}

}  // extern "C"

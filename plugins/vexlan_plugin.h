// The calling boundary between the engine and a plug-in library. A plug-in exports one data
// object named "plugin" of a class derived from vexlan::plugins::API; the engine reaches it only
// through the ten virtual operations below, in this order, and never constructs, copies or
// destroys it. Errors come back in the tir_exception record, never as exceptions. Texts that the
// call operations return stay the plug-in's and are handed back to free_string. Arguments cross
// by reference, so a plug-in must share the engine's std::vector layout.
//
// While it works on a document a plug-in reads and edits it through the vexlan_plugin_*
// functions at the end, which the engine library exports with C linkage. Handles are the
// addresses of the document's own objects, valid for the call that handed them out; ownership
// never passes. The functions never throw and report no errors: a null or unfitting handle or
// text, or a thing that is not there, gives "", null, 0 or false.
#pragma once

#include <cstdint>
#include <vector>

#include "api/tir_types.h"

namespace tir {
class Blackboard;
class Concept;
class SentenceInfo;
}  // namespace tir

namespace vexlan::plugins {

// One argument of a call. Type 1 is text: `value` points at a NUL-terminated UTF-8 text owned
// by the engine and valid only during the call.
struct DataObject {
  std::int32_t type;
  const char* value;
};
// Plug-ins built apart rely on this layout.
static_assert(sizeof(DataObject) == 2 * sizeof(const char*), "DataObject is a type and a pointer");

// The current rule match, handed to set_context before open_document, close_document and
// trigger. Only valid during that call: keep a copy, not its address.
struct PluginContext {
  tir::Blackboard* document;
  tir::SentenceInfo* sentence;
  tir::Concept* capture;   // the top-level capture group of the match
  tir::Concept* function;  // the concept whose uri named the plug-in function
};

class API {
 public:
  virtual bool initialize(const char* options, tir_exception* error) = 0;
  virtual char* open_document(const char* module, const char* function,
                              const std::vector<DataObject>& arguments,
                              tir_exception* error) noexcept = 0;
  virtual char* close_document(const char* module, const char* function,
                               const std::vector<DataObject>& arguments,
                               tir_exception* error) noexcept = 0;
  virtual char* call(const char* module, const char* function,
                     const std::vector<DataObject>& arguments, tir_exception* error) noexcept = 0;
  virtual char* trigger(const char* module, const char* function,
                        const std::vector<DataObject>& arguments,
                        tir_exception* error) noexcept = 0;
  virtual void release_document(tir_exception* error) = 0;
  virtual void free_string(char* text) = 0;
  virtual void finalize(tir_exception* error) = 0;
  virtual void set_context(const PluginContext* context) = 0;
  virtual void set_document_property(const char* key, const char* value, tir_exception* error) = 0;

 protected:
  // The engine never destroys a plug-in object.
  ~API() = default;
};

}  // namespace vexlan::plugins

#define VEXLAN_PLUGIN_EXPORT __attribute__((visibility("default")))

// The version of this boundary: the operation table, DataObject, PluginContext and the
// accessors below. It grows whenever one of them changes in a way a plug-in built before would
// notice.
#define VEXLAN_PLUGIN_ABI_VERSION 1

// Every plug-in states once, at namespace scope beside its "plugin" object, the version it was
// built for:
//
//   VEXLAN_PLUGIN_ABI;
//
// The engine reads the exported number "vexlan_plugin_abi_version" right after it opens the
// library and refuses one that does not state it or states another version; such a library is
// never called.
#define VEXLAN_PLUGIN_ABI                                                         \
  extern "C" VEXLAN_PLUGIN_EXPORT const std::uint32_t vexlan_plugin_abi_version = \
      VEXLAN_PLUGIN_ABI_VERSION

// The document accessors. "Annotation" handles point at a tir::Annotation of any kind; the
// concept_* functions want a concept, the token_* functions a token (any other kind counts as
// absent). A range runs from `first` up to, not including, `last` along the annotation list; a
// null `last` runs to the end of the list. Texts point into the document and stay valid while
// the thing they belong to is neither changed nor destroyed, except the range texts, which
// live in one buffer per thread until that thread's next range call.
extern "C" {

// Offsets are byte offsets into the document's UTF-8 text, the end exclusive.
VEXLAN_PLUGIN_EXPORT std::uint32_t vexlan_plugin_get_begin_offset(const void* annotation) noexcept;
VEXLAN_PLUGIN_EXPORT std::uint32_t vexlan_plugin_get_end_offset(const void* annotation) noexcept;
// 1 sentence, 2 concept, 3 token, 4 end of a concept, 5 end of a sentence's list; 0 for null.
VEXLAN_PLUGIN_EXPORT std::int64_t vexlan_plugin_get_type(const void* annotation) noexcept;
VEXLAN_PLUGIN_EXPORT void* vexlan_plugin_get_next(const void* annotation) noexcept;
VEXLAN_PLUGIN_EXPORT void* vexlan_plugin_get_prev(const void* annotation) noexcept;

// The text of an attribute key, and of an attribute value, as the two attribute_* functions
// below hand them out.
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_string_to_string(const void* key) noexcept;
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_any_to_string(const void* value) noexcept;

// Whether the concept's own or shared attributes hold the key.
VEXLAN_PLUGIN_EXPORT bool vexlan_plugin_concept_has_attribute(const void* concept_,
                                                              const char* key) noexcept;
// The text of the key's first value.
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_concept_get_attribute(const void* concept_,
                                                                     const char* key) noexcept;
// True when the pair was added (false also when the concept holds it already).
VEXLAN_PLUGIN_EXPORT bool vexlan_plugin_concept_add_attribute(void* concept_, const char* key,
                                                              const char* value) noexcept;
// The attributes numbered own ones first, then shared ones, each in stored (key) order.
VEXLAN_PLUGIN_EXPORT const void* vexlan_plugin_concept_attribute_key(const void* concept_,
                                                                     int index) noexcept;
VEXLAN_PLUGIN_EXPORT const void* vexlan_plugin_concept_attribute_value(const void* concept_,
                                                                       int index) noexcept;
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_concept_uri(const void* concept_) noexcept;
// The end annotation that closes the concept: (concept, end) is the concept's range.
VEXLAN_PLUGIN_EXPORT void* vexlan_plugin_concept_get_end(const void* concept_) noexcept;
// Flags the concept deleted; it stays in its list.
VEXLAN_PLUGIN_EXPORT void vexlan_plugin_concept_remove(void* concept_) noexcept;
VEXLAN_PLUGIN_EXPORT std::int64_t vexlan_plugin_concept_is_deleted(const void* concept_) noexcept;
// Adds the concept `uri` over the range (or updates the one there) through the document's
// concept collector, as rule "api" would, and marks it for output. Null when nothing was added.
VEXLAN_PLUGIN_EXPORT void* vexlan_plugin_update_concept_in_collection(
    const vexlan::plugins::PluginContext* context, const void* first, const void* last,
    const char* uri) noexcept;

// The first and last annotation of a sentence record (the context record's `sentence`).
VEXLAN_PLUGIN_EXPORT void* vexlan_plugin_sentence_begin(const void* sentence) noexcept;
VEXLAN_PLUGIN_EXPORT void* vexlan_plugin_sentence_end(const void* sentence) noexcept;
// The earliest annotation of the unbroken run, ending at `annotation`, of annotations with
// exactly its offsets; `annotation` itself when it is `boundary`.
VEXLAN_PLUGIN_EXPORT void* vexlan_plugin_align_begin(const void* annotation,
                                                     const void* boundary) noexcept;

VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_token_literal(const void* token) noexcept;
// Whether the token's properties hold the name, compared byte-wise.
VEXLAN_PLUGIN_EXPORT bool vexlan_plugin_token_has_attribute(const void* token,
                                                            const char* name) noexcept;
// The stem of the last compound part of the token's last reading.
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_token_head(const void* token) noexcept;
// The index-th reading (from 0) of the token: a tir::MorphData.
VEXLAN_PLUGIN_EXPORT const void* find_morph_data(const void* token, int index) noexcept;
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_token_pos(const void* token, int index) noexcept;
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_token_stem(const void* token, int index) noexcept;

// The document's UTF-8 text, as analysed (not terminated), with its length in bytes in *length;
// "" and 0 when the document holds no text (a result read back from JSON) or there is no document.
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_document_text(
    const vexlan::plugins::PluginContext* context, std::uint64_t* length) noexcept;
// For the key "language", the document's language; "" for every other key.
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_property(
    const vexlan::plugins::PluginContext* context, const char* key) noexcept;
// The stems (of each token's first reading) or the literals of the range's tokens, joined by
// the separator (a null separator joins with nothing).
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_range_stem(const void* first, const void* last,
                                                          const char* separator) noexcept;
VEXLAN_PLUGIN_EXPORT const char* vexlan_plugin_range_literal(const void* first, const void* last,
                                                             const char* separator) noexcept;

}  // extern "C"

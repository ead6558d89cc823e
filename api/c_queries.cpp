// The exports that serve around the main road: concept output filters, pipeline expansion,
// compilation, version checks, the engine's reports and maintenance, and domain queries.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/build_language.h"
#include "api/c_handles.h"
#include "api/copy_out.h"
#include "api/export.h"
#include "api/frame.h"
#include "api/output_filter.h"
#include "api/thread_buffers.h"
#include "api/tir_api.h"
#include "compiler/builder/build_driver.h"
#include "domain/domain.h"
#include "domain/domain_info.h"
#include "domain/pipeline.h"
#include "engine/tokenizer_cache.h"
#include "foundation/json_escape.h"
#include "foundation/string_utils.h"
#include "foundation/version.h"

namespace tir::api {
namespace {

// The returned pointer reaches into `text`, so the string must outlive the call: callers pass a
// field of thread_buffers(), never a local. A null `length` is allowed and skips the report;
// otherwise it gets the byte count without the terminator.
const char* hand_text(const std::string& text, std::size_t* length) {
  if (length != nullptr) *length = text.size();
  return text.c_str();
}

// The sorted concept names of the domain a host names, internal names included.
std::vector<std::string> domain_concept_names(const char* domain) {
  const std::string name = text_argument(domain);
  return core::get_domain_list_concepts(get_domain_filename(name.c_str()), false);
}

// The size-tested copy of a concept list: `*size` is the buffer's size on entry. A list needs
// room for its text, the terminator and one byte more, the empty list (`empty_list`) only for
// its text and the terminator. On success `*size` becomes the text's length; otherwise it
// becomes the smallest size that succeeds and the buffer is left alone.
bool copy_concept_list(const std::string& text, bool empty_list, char* buffer, std::int32_t* size) {
  // Two below the 32-bit maximum, because `needed` may add 2 to the length: a text of 2147483645
  // bytes gives exactly 2147483647, and one byte more would overflow the signed sum. The test has
  // to come before the cast to int32_t.
  constexpr std::size_t limit = std::numeric_limits<std::int32_t>::max() - 2;
  if (text.size() > limit) {
    throw Exception("Concept list too long for a 32-bit size [" + std::to_string(text.size()) +
                    " bytes]");
  }
  const auto length = static_cast<std::int32_t>(text.size());
  // The list "a,b" has length 3 and needs 5. An empty list needs 1 as plain text "" and 3 as the
  // JSON text "[]".
  const std::int32_t needed = empty_list ? length + 1 : length + 2;
  // The null test lets a host ask for the size with no buffer, whatever `*size` holds. The
  // comparison is signed and `needed` is at least 1, so a zero or negative size also ends here.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return false;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *size = length;
  // `*size` now holds the text's length and no longer the capacity, so a host that reuses the
  // buffer must set it again. After "a,b" it is 3, and a second call with that value would be
  // refused, since 5 are needed.
  return true;
}

// A JSON array of the names. The names come from hand-written descriptions and rule sources,
// so a quote or backslash in one must not break the array.
std::string json_names(const std::vector<std::string>& names) {
  std::string text = "[";
  for (const auto& name : names) {
    // Any name already written, even an empty one, has added two quotes to the opening bracket, so
    // a size above 1 means that a comma is due. The names a and b give ["a","b"]; no names give
    // [].
    if (text.size() > 1) text += ',';
    text += '"';
    text += json::escape_string(name);
    text += '"';
  }
  text += ']';
  return text;
}

// Unlike engine_of or document_of there is no inner pointer to test: the checked handle is itself
// the filter.
Filter& filter_of(tir_object* handle) { return checked_handle<Filter>(handle, kNoFilter); }

}  // namespace
}  // namespace tir::api

using tir::api::guarded;

extern "C" {

// ---- Filters ----

VEXLAN_EXPORT tir_object* tir_api_create_filter(const char* filter, size_t length,
                                                tir_exception* error) {
  return guarded<tir_object*>(error, nullptr, [&] {
    const std::string spec = tir::api::text_argument(filter, length);
    return tir::api::hand_out(std::make_unique<tir::Filter>(spec));
  });
}

// The result is the `document` handle itself, changed in place, and no reference is added here, so
// the host must not release it as a second object. With a null filter even the document goes
// unchecked and `error` is left untouched.
VEXLAN_EXPORT tir_object* tir_api_filter_process(tir_object* filter, tir_object* document,
                                                 tir_exception* error) {
  // Hosts pass a null filter for "no filtering": the document stays as it is.
  if (filter == nullptr) return document;
  return guarded<tir_object*>(error, nullptr, [&] {
    const tir::Filter& concepts = tir::api::filter_of(filter);
    concepts.process(tir::api::document_of(document));
    return document;
  });
}

VEXLAN_EXPORT const char* tir_api_filter_info(tir_object* filter, size_t* length,
                                              tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    const tir::Filter& concepts = tir::api::filter_of(filter);
    // The text stays in this shared field after the call, and the next call that refills the field
    // may move or overwrite it. A host that needs it longer must copy it.
    std::string& buffer = tir::api::thread_buffers().filter_info_data;
    buffer = concepts.info();
    return tir::api::hand_text(buffer, length);
  });
}

// ---- Pipelines, compilation, versions ----

VEXLAN_EXPORT const char* tir_api_expand_pipeline(const char* pipeline, size_t pipeline_length,
                                                  const char* paths, size_t paths_length,
                                                  bool allow_file_paths, bool allow_dev,
                                                  const char* prefix, size_t prefix_length,
                                                  tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    const std::string description = tir::api::text_argument(pipeline, pipeline_length);
    const std::string search = tir::api::text_argument(paths, paths_length);
    const std::string start = tir::api::text_argument(prefix, prefix_length);
    // The colon separates folders, so "a:b" searches a and b, and a folder with a colon in its own
    // path can't be passed.
    const std::vector<std::string> folders = tir::string::split_vector(search, ':', true);
    std::string& buffer = tir::api::thread_buffers().pipline_data;
    buffer = tir::pipeline::expand(description, folders, allow_file_paths, allow_dev, start);
    return buffer.c_str();
  });
}

VEXLAN_EXPORT const char* tir_api_compile_domain(const char* options, size_t length,
                                                 tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    // Needed here as well as in tir_api_get_engine, since a host may compile a domain without ever
    // creating an engine. It must run before build_domain.
    tir::api::install_build_language();
    return tir::compiler::build_domain(tir::api::text_argument(options, length));
  });
}

VEXLAN_EXPORT void tir_api_compile_tokenizer_file(const char* filename, tir_exception* error) {
  guarded(error, [&] { tir::create_tokenizer_cache_file(tir::api::text_argument(filename)); });
}

VEXLAN_EXPORT int32_t tir_api_version(void) { return TIR_API_VERSION; }

VEXLAN_EXPORT bool tir_api_is_valid_version_format(const char* text, size_t length,
                                                   tir_exception* error) {
  // The second argument is the value for a failed call, so false alone doesn't tell a malformed
  // version from an error.
  return guarded(error, false, [&] {
    return tir::version::is_valid_version_format(tir::api::text_argument(text, length));
  });
}

// ---- Engine queries and maintenance ----

VEXLAN_EXPORT const char* tir_api_engine_info(tir_object* engine, size_t* length,
                                              tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    // The handle is checked before the buffer is touched, so a bad handle leaves the text of an
    // earlier call intact.
    const tir::Engine& owner = tir::api::engine_of(engine);
    std::string& buffer = tir::api::thread_buffers().engine_info_data;
    buffer = owner.info();
    return tir::api::hand_text(buffer, length);
  });
}

VEXLAN_EXPORT const char* tir_api_engine_languages(tir_object* engine, size_t* length,
                                                   tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    const tir::Engine& owner = tir::api::engine_of(engine);
    // Each report has a field of its own, so asking for the languages doesn't overwrite the text
    // that tir_api_engine_info handed out.
    std::string& buffer = tir::api::thread_buffers().tl_languages;
    buffer = owner.languages();
    return tir::api::hand_text(buffer, length);
  });
}

VEXLAN_EXPORT size_t tir_api_engine_property(tir_object* engine, const char* key, size_t key_length,
                                             char* buffer, size_t size, tir_exception* error) {
  return guarded<size_t>(error, 0, [&] {
    const tir::Engine& owner = tir::api::engine_of(engine);
    const std::string value = owner.property(tir::api::text_argument(key, key_length));
    // A 6-byte value with a `size` of 4 copies 4 bytes without a terminator and returns 6. A
    // result of 0 means an empty value or a failed call.
    return tir::api::copy_bounded(value, buffer, size);
  });
}

VEXLAN_EXPORT bool tir_api_engine_release_domain(tir_object* engine, const char* domain,
                                                 size_t length, tir_exception* error) {
  return guarded(error, false, [&] {
    tir::Engine& owner = tir::api::engine_of(engine);
    return owner.release_domain(tir::api::text_argument(domain, length));
  });
}

VEXLAN_EXPORT bool tir_api_engine_purge_domains(tir_object* engine, const char* config,
                                                size_t length, tir_exception* error) {
  return guarded(error, false, [&] {
    tir::Engine& owner = tir::api::engine_of(engine);
    return owner.purge_domains(tir::api::text_argument(config, length));
  });
}

VEXLAN_EXPORT void tir_api_engine_init_plugins(tir_object* engine, tir_exception* error) {
  guarded(error, [&] { tir::api::engine_of(engine).init_plugins(); });
}

// ---- Domain queries ----

VEXLAN_EXPORT const char* tir_api_domain_info(tir_object* domain, tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] { return tir::api::domain_of(domain).info(); });
}

VEXLAN_EXPORT bool tir_api_get_domain_concept_list(const char* domain, char* buffer, int32_t* size,
                                                   tir_exception* error) {
  // Tested up front because copy_concept_list reads and writes `*size` without a test of its own;
  // `error` stays untouched.
  if (size == nullptr) return false;
  return guarded(error, false, [&] {
    // The names are fetched anew on each call, so a size query and the copy after it do this work
    // twice. If the list grew in between, the copy returns false with the new size and the host
    // has to try again.
    const auto names = tir::api::domain_concept_names(domain);
    return tir::api::copy_concept_list(tir::string::join(names, ","), names.empty(), buffer, size);
  });
}

VEXLAN_EXPORT bool tir_api_get_domain_concepts(const char* domain, char* buffer, int32_t* size,
                                               tir_exception* error) {
  if (size == nullptr) return false;
  return guarded(error, false, [&] {
    const auto names = tir::api::domain_concept_names(domain);
    // Emptiness is taken from `names`, not from the text, because the JSON form of an empty list
    // is "[]" and never an empty string.
    return tir::api::copy_concept_list(tir::api::json_names(names), names.empty(), buffer, size);
  });
}

}  // extern "C"

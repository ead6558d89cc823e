// The language-identification exports: a tir::Lid handle over an engine's network, the language
// of a text, and the sections of a text held by a tir::LidResult handle.
#include <cstddef>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "api/copy_out.h"
#include "api/engine_handle.h"
#include "api/export.h"
#include "api/frame.h"
#include "api/thread_buffers.h"
#include "api/tir_api.h"
#include "document/languages.h"
#include "foundation/exception.h"
#include "foundation/options.h"
#include "lid/lid.h"

namespace {

[[noreturn]] void not_initialized(const char* what) {
  throw tir::Exception(std::string(what) + " has not been initialized.");
}

// The object behind a handle of the expected kind; a null handle, or one of another kind, is an
// error rather than a cast that would read the wrong object.
template <typename Handle>
Handle& object_of(tir_object* handle, const char* what) {
  auto* object = dynamic_cast<Handle*>(static_cast<tir::api::Object*>(handle));
  if (object == nullptr) not_initialized(what);
  return *object;
}

// The text is read in place for the length of the call, not copied.
void check_text(const char* text, std::size_t length) {
  if (text == nullptr && length != 0) {
    throw std::logic_error("basic_string::_S_construct null not valid");
  }
}

}  // namespace

extern "C" {

VEXLAN_EXPORT tir_object* tir_api_get_lid_engine(tir_object* engine, const char* options, size_t,
                                                 tir_exception* error) {
  return tir::api::guarded<tir_object*>(error, nullptr, [&] {
    tir::api::Engine& owner = object_of<tir::api::Engine>(engine, "Engine");
    const std::shared_ptr<tir::IOptions> store = tir::convert_string_to_api_options(options);
    return tir::api::hand_out(std::make_unique<tir::Lid>(owner.engine.get(), store));
  });
}

VEXLAN_EXPORT size_t tir_api_language_identification(tir_object* lid, const char* text,
                                                     size_t length, char* buffer, size_t size,
                                                     tir_exception* error) {
  return tir::api::guarded<size_t>(error, 0, [&] {
    const tir::Lid& handle = object_of<tir::Lid>(lid, "Language identification");
    check_text(text, length);
    return tir::api::copy_bounded(handle.lid(text, length), buffer, size);
  });
}

VEXLAN_EXPORT tir_object* tir_api_language_identification_section(tir_object* lid, const char* text,
                                                                  size_t length,
                                                                  tir_exception* error) {
  return tir::api::guarded<tir_object*>(error, nullptr, [&] {
    const tir::Lid& handle = object_of<tir::Lid>(lid, "Language identification");
    check_text(text, length);
    auto result = std::make_unique<tir::LidResult>();
    result->text = handle.language_sections(text, length);
    return tir::api::hand_out(std::move(result));
  });
}

VEXLAN_EXPORT const char* tir_api_language_identification_section_json(tir_object* result) {
  auto* object = dynamic_cast<tir::LidResult*>(static_cast<tir::api::Object*>(result));
  return object != nullptr ? object->text.c_str() : "";
}

VEXLAN_EXPORT const char* tir_api_language_longname(const char* code, tir_exception* error) {
  return tir::api::guarded<const char*>(error, nullptr, [&] {
    std::string& buffer = tir::api::thread_buffers().language_return_value;
    buffer = tir::language::longname(tir::api::text_argument(code), false);
    return buffer.c_str();
  });
}

}  // extern "C"

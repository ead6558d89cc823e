// The exports that every host uses first: the engine and the reference counts of handles.
#include <memory>

#include "api/build_language.h"
#include "api/document_handle.h"
#include "api/domain_handle.h"
#include "api/engine_handle.h"
#include "api/export.h"
#include "api/frame.h"
#include "api/tir_api.h"
#include "foundation/options.h"

extern "C" {

VEXLAN_EXPORT tir_object* tir_api_get_engine(const char* options, size_t, tir_exception* error) {
  return tir::api::guarded<tir_object*>(error, nullptr, [&] {
    // An engine may compile a domain on load.
    tir::api::install_build_language();
    const std::shared_ptr<tir::IOptions> store = tir::convert_string_to_api_options(options);
    return tir::api::hand_out(std::make_unique<tir::api::Engine>(store));
  });
}

VEXLAN_EXPORT void tir_api_construct(tir_object*, tir_exception*) {}

VEXLAN_EXPORT void tir_api_add_ref(tir_object* handle, tir_exception*) {
  if (handle != nullptr) __atomic_add_fetch(&handle->count, 1, __ATOMIC_RELAXED);
}

VEXLAN_EXPORT int32_t tir_api_dec_ref(tir_object* handle, tir_exception*) {
  if (handle == nullptr) return 0;
  // Only the value this subtraction produced decides, so of two owners releasing at once
  // exactly one destroys the object.
  const int32_t left = __atomic_sub_fetch(&handle->count, 1, __ATOMIC_ACQ_REL);
  if (left == 0) delete tir::api::from_handle<tir::api::Object>(handle);
  return left;
}

// The accessors never fail: a handle of another kind gives null like a null handle.
VEXLAN_EXPORT tir::Engine* get_engine(tir_object* handle) {
  auto* object = dynamic_cast<tir::api::Engine*>(static_cast<tir::api::Object*>(handle));
  return object != nullptr ? object->engine.get() : nullptr;
}

VEXLAN_EXPORT tir::Domain* get_domain(tir_object* handle) {
  auto* object = dynamic_cast<tir::api::Domain*>(static_cast<tir::api::Object*>(handle));
  return object != nullptr ? object->domain.get() : nullptr;
}

VEXLAN_EXPORT tir::Blackboard* get_blackboard(tir_object* handle) {
  auto* object = dynamic_cast<tir::api::Blackboard*>(static_cast<tir::api::Object*>(handle));
  return object != nullptr ? object->blackboard.get() : nullptr;
}

}  // extern "C"

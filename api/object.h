// Bases of the objects that cross the C boundary as handles, with the empty interfaces through
// which handles name the analyzer, the document and the domain (document/handle_interfaces.h),
// and the conversions between a C handle and its object. Header-only.
#pragma once

#include "api/tir_types.h"
#include "document/handle_interfaces.h"

namespace tir::api {

// A handle object: its polymorphic part followed by the tir_object that C callers see.
class Object : public tir_object {
 public:
  Object() : tir_object{0, 1} {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;
};

// A handle as C callers see it, and back. A null handle gives a null object.
inline tir_object* to_handle(Object* object) { return object; }
template <typename Handle>
Handle* from_handle(tir_object* handle) {
  return static_cast<Handle*>(static_cast<Object*>(handle));
}

}  // namespace tir::api

// The engine handle: a reference-counted C handle over a shared tir::Engine. The handle's
// shared pointer is the engine's first owner; analyzers, domains and documents take their own
// shares, so the engine outlives the handle while any of them lives.
#pragma once

#include <memory>

#include "api/export.h"
#include "api/object.h"
#include "api/tir_types.h"
#include "engine/engine.h"

namespace tir::api {

class Engine : public Object {
 public:
  // Builds the engine from the options; what the engine's constructor throws leaves no handle.
  explicit Engine(const std::shared_ptr<IOptions>& options)
      : engine(std::shared_ptr<tir::Engine>(new tir::Engine(options))) {}

  std::shared_ptr<tir::Engine> engine;
};

}  // namespace tir::api

extern "C" {

// The engine an engine handle wraps; null for a null handle. Changes no count.
VEXLAN_EXPORT tir::Engine* get_engine(tir_object* handle);
}

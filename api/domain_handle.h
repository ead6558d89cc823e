// The domain handle: a reference-counted C handle over a shared tir::Domain.
#pragma once

#include <memory>

#include "api/export.h"
#include "api/object.h"
#include "api/tir_types.h"
#include "domain/domain.h"

namespace tir::api {

class Domain : public Object, public DomainInterface {
 public:
  Domain(const std::shared_ptr<EngineInterface>& engine, const char* name,
         const std::shared_ptr<IOptions>& options)
      : domain(std::make_shared<tir::Domain>(engine, name, options)) {}

  std::shared_ptr<tir::Domain> domain;
};

}  // namespace tir::api

extern "C" {

// The domain a domain handle wraps; null for a null handle or a handle of another kind. Changes
// no count.
VEXLAN_EXPORT tir::Domain* get_domain(tir_object* handle);
}

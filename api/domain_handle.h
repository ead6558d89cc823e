// The domain handle: a reference-counted C handle over a shared tir::Domain.
#pragma once

#include <memory>

#include "api/object.h"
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

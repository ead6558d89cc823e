// The analyzer handle: a reference-counted C handle over a shared tir::Analyzer. The handle's
// shared pointer is the analyzer's first owner, so documents can take their own share of it.
#pragma once

#include <memory>
#include <utility>

#include "analyzer/analyzer.h"
#include "api/object.h"
#include "foundation/exception.h"

namespace tir::api {

class Analyzer : public Object, public AnalyzerInterface {
 public:
  Analyzer(std::shared_ptr<EngineInterface> engine, std::shared_ptr<LanguageModule> module,
           std::shared_ptr<IOptions> options)
      : analyzer(std::make_shared<tir::Analyzer>(std::move(engine), std::move(module),
                                                 std::move(options))) {}

  std::shared_ptr<tir::Analyzer> analyzer;
};

}  // namespace tir::api

namespace tir {

// A new owner of the analyzer that the C handle wraps; std::bad_weak_ptr when it has none.
inline std::shared_ptr<Analyzer> get_analyzer(api::Analyzer* handle) {
  if (handle == nullptr || !handle->analyzer) {
    throw Exception("Invalid analyzer handle.");
  }
  return handle->analyzer->shared_from_this();
}

}  // namespace tir

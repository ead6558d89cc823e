// The document (result) handle: a reference-counted C handle over a shared tir::Blackboard,
// which holds the analyzer it was made with.
#pragma once

#include <memory>

#include "api/analyzer_handle.h"
#include "api/export.h"
#include "api/object.h"
#include "api/tir_types.h"
#include "document/blackboard.h"

namespace tir::api {

class Blackboard : public Object, public BlackboardInterface {
 public:
  // The text arguments are not read: the analyzer attaches the text later. Throws
  // std::bad_weak_ptr when the handle's analyzer has no owner left.
  Blackboard(Analyzer* analyzer, const std::shared_ptr<IOptions>& options, const char* /*text*/,
             unsigned long /*length*/)
      : blackboard(std::make_shared<tir::Blackboard>(get_analyzer(analyzer), options)) {}

  std::shared_ptr<tir::Blackboard> blackboard;
};

}  // namespace tir::api

extern "C" {

// The document a result handle wraps; null for a null handle or a handle of another kind. Changes
// no count.
VEXLAN_EXPORT tir::Blackboard* get_blackboard(tir_object* handle);
}

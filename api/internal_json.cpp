#include "api/internal_json.h"

#include <sstream>

#include "foundation/exception.h"

// Not built yet: the writer comes with its own change.
namespace tir {

void stream_internal_results_json_format(Blackboard&, std::ostream&) {
  std::ostringstream message;
  message << "not built yet: stream_internal_results_json_format";
  throw Exception(message);
}

}  // namespace tir

#include "api/result_json.h"

#include <sstream>

#include "foundation/exception.h"

// Not built yet: the writer comes with its own change.
namespace tir {

void stream_json_api_format(Blackboard&, std::ostream&) {
  std::ostringstream message;
  message << "not built yet: stream_json_api_format";
  throw Exception(message);
}

void stream_json_api_metadata(Blackboard&, std::ostream&) {
  std::ostringstream message;
  message << "not built yet: stream_json_api_metadata";
  throw Exception(message);
}

}  // namespace tir

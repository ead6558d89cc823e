// The error whose message is a JSON object describing what failed; the C interface reports it
// with its own error type, so handlers catch it before tir::Exception.
#pragma once

#include "foundation/exception.h"

namespace tir {

class JSONThrowException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace tir

// The library's own error classes. Every throw site composes its message in a
// std::ostringstream first: "fixed words [offending value]".
#pragma once

#include <sstream>
#include <stdexcept>

namespace tir {

// The common error of every component.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::ostringstream& message) : std::runtime_error(message.str()) {}
};

// A component that cannot work at all. Deliberately not a tir::Exception: handlers for
// tir::Exception do not see it, handlers for std::runtime_error do.
class FatalException : public std::runtime_error {
 public:
  explicit FatalException(const std::ostringstream& message) : std::runtime_error(message.str()) {}
};

}  // namespace tir

// The library's own error classes. A message reads "fixed words [offending value]"; a throw site
// passes the finished text, built where it is thrown.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

namespace tir {

// The common error of every component.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  explicit Exception(const char* message) : std::runtime_error(message) {}
  explicit Exception(const std::ostringstream& message) : std::runtime_error(message.str()) {}
};

// A component that cannot work at all. Deliberately not a tir::Exception: handlers for
// tir::Exception do not see it, handlers for std::runtime_error do.
class FatalException : public std::runtime_error {
 public:
  explicit FatalException(const std::string& message) : std::runtime_error(message) {}
  explicit FatalException(const char* message) : std::runtime_error(message) {}
  explicit FatalException(const std::ostringstream& message) : std::runtime_error(message.str()) {}
};

}  // namespace tir

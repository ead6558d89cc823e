// Trace collection for traced algorithms: they take a logger type as a template argument,
// record named values in a BaseLogger-derived logger (which prints them when it dies), and are
// instantiated with CodeNotThere, which records nothing, for normal runs.
#pragma once

#include <boost/any.hpp>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace tir::log::inline_logger {

// Writes one collected value: text as it is, int, unsigned int and unsigned long in decimal.
// Other types and an empty value write nothing; a null const char* sets the bad bit.
inline std::ostream& print_variable(std::ostream& out, const boost::any& value) {
  if (value.empty()) return out;
  const auto& type = value.type();
  if (type == typeid(std::string)) {
    out << boost::any_cast<const std::string&>(value);
  } else if (type == typeid(const char*)) {
    const char* text = boost::any_cast<const char*>(value);
    if (text == nullptr)
      out.setstate(std::ios::badbit);
    else
      out << text;
  } else if (type == typeid(int)) {
    out << boost::any_cast<int>(value);
  } else if (type == typeid(unsigned long)) {
    out << boost::any_cast<unsigned long>(value);
  } else if (type == typeid(unsigned int)) {
    out << boost::any_cast<unsigned int>(value);
  }
  return out;
}

// Base of the loggers that print: derived destructors write `values`, then this one only
// releases them.
class BaseLogger {
 public:
  static constexpr bool enabled = true;

  virtual ~BaseLogger() = default;

  template <typename T>
  void set(const std::string& name, T&& value) {
    values[name] = boost::any(std::forward<T>(value));
  }

  std::map<std::string, boost::any> values;
};

// The logger of normal runs: traced code compiled against it records nothing.
struct CodeNotThere {
  static constexpr bool enabled = false;

  template <typename Name, typename T>
  void set(Name&&, T&&) {}
};

}  // namespace tir::log::inline_logger

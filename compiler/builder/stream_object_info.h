// A row object of the FILES container that holds one value written with `<<` and read back with
// `>>`. For a text that means whitespace-delimited extraction: only the first word of the row
// comes back ("3.1.2 beta" reads as "3.1.2"), and an empty or all-blank row leaves the value
// default-constructed.
#pragma once

#include <istream>
#include <ostream>

namespace tir::compiler {

template <typename T>
struct StreamObjectInfo {
  T value{};

  void ostream(std::ostream& stream) const { stream << value; }
  void istream(std::istream& stream) { stream >> value; }
};

}  // namespace tir::compiler

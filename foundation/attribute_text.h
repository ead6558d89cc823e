// The attribute text of compiled files: (name, value) pairs written "a=1;b=2" with no quoting,
// so names carry neither ';' nor '=' and values no ';'.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// In namespace std so that argument-dependent lookup finds them from every namespace.
namespace std {
std::ostream& operator<<(std::ostream& os, std::pair<std::string, std::string> const& pair);
std::ostream& operator<<(std::ostream& os,
                         std::vector<std::pair<std::string, std::string>> const& pairs);
}  // namespace std

namespace tir {

// Pieces between ';' without '=' are skipped; the first '=' of a piece separates name and value.
std::vector<std::pair<std::string, std::string>> string2attributes(std::string const& text);
// length bytes at text; a null text is allowed only with length 0.
std::vector<std::pair<std::string, std::string>> string2attributes(char const* text, int length);

// Value of the first pair named name, or a reference to an empty text that lives forever.
std::string const& get_attribute(std::vector<std::pair<std::string, std::string>> const& pairs,
                                 std::string const& name);

}  // namespace tir

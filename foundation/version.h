// Version texts after the at sign of file names ("name@1.2.dom"): the syntax test, parsing into
// three numbers, comparison, printing and extraction. Also the shared pattern texts of other
// components; compiled patterns are reached through functions, safe from any static initialiser.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "foundation/regex.h"

namespace tir {

namespace version {

// "latest", "dev" or one to three dot-separated decimal numbers; leading zeros allowed.
inline constexpr char version_pattern_text[] =
    R"re((?:latest|dev|([0-9]+)(?:\.([0-9]+)(?:\.([0-9]+))?)?))re";

// The version pattern, compiled case-sensitive through the process-wide cache on first use.
const Regex& version_regex_pattern();

// True when the whole text is a version whose numbers each fit 32 bits.
bool is_valid_version_format(const std::string& text);
// Three numbers ("latest" and "dev" give 0.0.0), or none for an invalid text, a number above
// 4294967295 included.
std::vector<unsigned int> parse_version_format(const std::string& text);

class Version {
 public:
  explicit Version(const std::string& text);

  // Lexicographic over `numbers`; a version without numbers is less than every valid one.
  bool operator<(const Version& other) const;
  // Not less: equal versions give true, so the later of two equal candidates wins.
  bool operator>(const Version& other) const;

  std::vector<unsigned int> numbers;
};

// The numbers joined by "."; nothing for a version without numbers.
std::ostream& operator<<(std::ostream& out, const Version& version);

// The bytes between the first at sign and the extension (when the name ends with it), not
// checked against the version syntax. Empty when there is no at sign, nothing follows it, or it
// lies inside the extension.
std::string extract_version(const std::string& name, const std::string& extension);

}  // namespace version

// A `define` variable reference, "${name}" (group 1) or "$(name)" (group 2).
inline constexpr char define_variable_pattern_text[] =
    R"re(\$(?:\{([A-Za-z0-9][A-Za-z0-9_]+?)\}|\(([A-Za-z0-9][A-Za-z0-9_]+?)\)))re";

// Words and fragments refused inside the expressions of formatted attribute values.
inline constexpr char refused_words_pattern_text[] =
    R"re(import |open|close|with|execfile|stdin|environ|from |exit|load|exec|eval|input|print|compile|os\.|sys\.|'os\.'|'sys\.'|globals|locals|__|memoryview|\.iter\(|vars|breakpoint)re";

// An inheritance reference: name (group 1), index 1 to 9 in brackets (group 2), and an optional
// "." attribute name (group 3).
inline constexpr char inherit_pattern_text[] =
    R"re(([A-Za-z_0-9]+)\[([1-9])\](?:\.([A-Za-z_0-9]+))?)re";

// The inheritance pattern, compiled case-sensitive through the process-wide cache on first use.
const Regex& inherit_regex_pattern();

}  // namespace tir

/*
 * Reads three-part version numbers from text, compares and prints them, and cuts the version out
 * of a file name. Parsing reports failure as an empty vector, which the validity check and Version
 * both build on. A Version made from bad text therefore holds no numbers and prints as nothing.
 */
#include "foundation/version.h"

#include <cstdint>
#include <limits>

namespace tir {

namespace version {

const Regex& version_regex_pattern() {
  static const Regex pattern = vex_regex(version_pattern_text);
  return pattern;
}

std::vector<unsigned int> parse_version_format(const std::string& text) {
  SMatch match;
  if (!version_regex_pattern().regex_match(text, match)) return {};
  std::vector<unsigned int> numbers;
  numbers.reserve(3);
  for (std::size_t group = 1; group <= 3; ++group) {
    std::uint64_t value = 0;
    for (char digit : match.matches[group].text) {
      // The limit is tested after each digit, so value cannot overflow 64 bits here; 4294967296 is
      // rejected.
      value = value * 10 + static_cast<unsigned>(digit - '0');
      // Wrapping would turn a huge number into a small, wrong version.
      if (value > std::numeric_limits<unsigned int>::max()) return {};
    }
    numbers.push_back(static_cast<unsigned int>(value));
  }
  return numbers;
}

bool is_valid_version_format(const std::string& text) {
  return !parse_version_format(text).empty();
}

Version::Version(const std::string& text) : numbers(parse_version_format(text)) {}

// Compares number by number, so 1.9.0 sorts before 1.10.0, and an empty version sorts before a
// parsed one.
bool Version::operator<(const Version& other) const { return numbers < other.numbers; }

bool Version::operator>(const Version& other) const { return !(*this < other); }

std::ostream& operator<<(std::ostream& out, const Version& version) {
  for (std::size_t k = 0; k < version.numbers.size(); ++k) {
    if (k > 0) out << '.';
    out << std::to_string(version.numbers[k]);
  }
  return out;
}

std::string extract_version(const std::string& name, const std::string& extension) {
  const std::size_t at = name.find('@');
  if (at == std::string::npos) return {};
  std::size_t stop = name.size();
  if (name.size() >= extension.size() &&
      name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
    stop -= extension.size();
  }
  if (at + 1 >= stop) return {};
  return name.substr(at + 1, stop - at - 1);
}

}  // namespace version

const Regex& inherit_regex_pattern() {
  static const Regex pattern = vex_regex(inherit_pattern_text);
  return pattern;
}

}  // namespace tir

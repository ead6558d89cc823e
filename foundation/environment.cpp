/*
 * Small helpers around the process environment, files and paths. The environment is read afresh on
 * each call, so a changed variable takes effect at once. resolve_home recognises a home prefix and
 * leaves the joining to __resolve_name_offset, which relies on that check having been made.
 */
#include "foundation/environment.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace tir::system {

std::string get_environment(const std::string& name, std::string default_value) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : default_value;
}

int get_environment_int(const std::string& name, int default_value) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return default_value;
  // strtol itself stops at the limits of long, so digits too long even for that type still reach
  // the clamps: "99999999999" gives INT_MAX.
  const long number = std::strtol(value, nullptr, 10);
  // The values are limits: a huge one must stay huge rather than wrap to a negative number.
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

}  // namespace tir::system

namespace tir::file {

std::string load(const char* path) {
  // A directory opens and reports an end position near 2^63, so refuse it as a read failure.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored))
    throw std::ios_base::failure(std::string("cannot read a directory: ") + path,
                                 std::make_error_code(std::errc::is_a_directory));
  std::ifstream in;
  // Set before open, so that a failed open throws too, as does each later seek or read.
  in.exceptions(std::ios::failbit | std::ios::badbit | std::ios::eofbit);
  in.open(path, std::ios::in | std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size == 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  in.seekg(0, std::ios::beg);
  // Asks for exactly the measured size, which does not touch the end of the file; if the file has
  // shrunk meanwhile, the end is hit and the stream throws.
  in.read(text.data(), size);
  return text;
}

}  // namespace tir::file

namespace std::filesystem {

namespace {
// Function-local so that static initialisers elsewhere may already expand paths.
const std::vector<std::string>& home_prefixes() {
  static const std::vector<std::string> prefixes{"~", "$HOME", "${HOME}", "$(HOME)"};
  return prefixes;
}
}  // namespace

path resolve_home(const path& p) {
  const std::string text = p.string();
  for (const auto& prefix : home_prefixes()) {
    // Text must follow the separator, so "~" and "~/" come back unchanged. The character after the
    // prefix is tested next, which keeps "$HOMEDIR/x" from matching "$HOME".
    if (text.size() > prefix.size() + 1 && text.compare(0, prefix.size(), prefix) == 0) {
      const char separator = text[prefix.size()];
      if (separator == '/' || separator == '\\') return __resolve_name_offset(text, prefix);
    }
  }
  return p;
}

path __resolve_name_offset(const std::string& text, std::string prefix) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return path(text);
  // The separator has to be cut as well, since joining an absolute path would discard HOME:
  // "~/a/b" is cut at offset 2 to "a/b". The text must be at least one character longer than the
  // prefix, or substr throws.
  return path(home) / path(text.substr(prefix.size() + 1));
}

std::string chop_filename(const std::string& file, int n) {
  const path whole(file);
  std::vector<path> parts(whole.begin(), whole.end());
  const std::size_t keep = n < 0 ? 0 : static_cast<std::size_t>(n);
  // "/a/b/c.txt" has four parts, the leading "/" among them, so n = 2 starts at index 2 and gives
  // "b/c.txt". A larger n than there are parts returns the whole path; zero or less returns an
  // empty string.
  const std::size_t first = keep < parts.size() ? parts.size() - keep : 0;
  path result;
  for (std::size_t i = first; i < parts.size(); ++i) result /= parts[i];
  return result.string();
}

}  // namespace std::filesystem

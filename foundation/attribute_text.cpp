/*
 * Converts between (name, value) pairs and their flat "a=1;b=2" text, and looks up values by name.
 * Both string2attributes overloads share read_attributes, which keeps pairs in text order with
 * duplicates included, and get_attribute then takes the first match.
 */
#include "foundation/attribute_text.h"

#include <stdexcept>
#include <string_view>

#include "foundation/string_utils.h"

namespace std {

std::ostream& operator<<(std::ostream& os, std::pair<std::string, std::string> const& pair) {
  return os << pair.first << '=' << pair.second;
}

std::ostream& operator<<(std::ostream& os,
                         std::vector<std::pair<std::string, std::string>> const& pairs) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Separators go only between pairs, so there is no trailing ';' and an empty list writes
    // nothing.
    if (i != 0) os << ';';
    os << pairs[i];
  }
  return os;
}

}  // namespace std

namespace tir {

namespace {

std::vector<std::pair<std::string, std::string>> read_attributes(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (text.empty()) return pairs;
  string::_split_vector(
      text.begin(), text.end(), ';', true,
      [&pairs](std::string_view::const_iterator first, std::string_view::const_iterator last) {
        const std::string_view piece(&*first, static_cast<size_t>(last - first));
        // "a=b=c" gives the value "b=c", and "=x" is kept with an empty name.
        const size_t equal = piece.find('=');
        if (equal == std::string_view::npos) return;
        pairs.emplace_back(piece.substr(0, equal), piece.substr(equal + 1));
      });
  return pairs;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> string2attributes(std::string const& text) {
  return read_attributes(text);
}

std::vector<std::pair<std::string, std::string>> string2attributes(char const* text, int length) {
  // Tested before the null check, so a null text with length 0 yields no pairs instead of
  // throwing.
  if (length == 0) return {};
  // The message is the one hosts have always seen for a null text.
  if (text == nullptr) throw std::logic_error("basic_string::_S_construct null not valid");
  if (length < 0) throw std::invalid_argument("string2attributes: negative length");
  return read_attributes(std::string_view(text, static_cast<size_t>(length)));
}

std::string const& get_attribute(std::vector<std::pair<std::string, std::string>> const& pairs,
                                 std::string const& name) {
  for (const auto& pair : pairs) {
    if (pair.first == name) return pair.second;
  }
  // Static so that the returned reference outlives the call. Callers cannot tell a missing name
  // from one whose value is empty.
  static const std::string empty;
  return empty;
}

}  // namespace tir

/*
 * Gives lookups their shared behaviour on top of up(): the shared forms and the debug print all
 * end in that virtual call, so a lookup without a cache need only define type() and up().
 */
#include "lookup/lookup_interface.h"

#include <iostream>

#include "foundation/exception.h"
#include "foundation/unicode.h"

namespace tir::afst {

std::shared_ptr<AFst> checked(std::shared_ptr<AFst> network, const char* missing) {
  if (!network) throw Exception(missing);
  return network;
}

SharedResultList LookupInterface::shared_up(const std::string& word) {
  return std::make_shared<const ResultList>(up(word));
}

// The hash goes unused; calling the virtual shared_up means a class that overrides only that one
// also serves this call.
SharedResultList LookupInterface::shared_up_hashed(const std::string& word, std::uint64_t) {
  return shared_up(word);
}

int LookupInterface::print_results(const std::string& word) {
  std::cout << "up [" << word << "]" << std::endl;
  return print_result_lines(up(word), "  -- ");
}

std::string LookupConverterLowercase::operator()(const std::string& word) const {
  return tir::string::to_lower(word);
}

std::shared_ptr<ILookupConverter> get_lowercase_converter() {
  return std::make_shared<LookupConverterLowercase>();
}

int print_result_lines(const std::vector<std::string>& texts, const char* prefix) {
  for (const std::string& text : texts) std::cout << prefix << text << std::endl;
  return static_cast<int>(texts.size());
}

// "#a" becomes "\#a" and "\a" becomes "\\a"; only the first byte decides, so "a#" and an empty
// stem come back unchanged.
std::string escaped_result_stem(std::string_view stem) {
  std::string text;
  const bool escape = !stem.empty() && (stem.front() == '#' || stem.front() == '\\');
  text.reserve(stem.size() + (escape ? 1 : 0));
  if (escape) text.push_back('\\');
  text.append(stem);
  return text;
}

const std::string& empty_label_text() {
  static const std::string text;
  return text;
}

const std::string& link_characters() {
  static const std::string text = "-s";
  return text;
}

}  // namespace tir::afst

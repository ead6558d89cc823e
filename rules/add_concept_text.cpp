// The text form of a concept insertion: the attribute text parsed and the uri rewritten, as a
// rule's output or a lexicon's result writes them, before the insertion proper.
#include "rules/add_concept.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "document/attributes.h"
#include "rules/attribute_grammar.h"

namespace tir {

namespace {

// The final uri of the text form: itself, or rewritten into `storage` (adding to `attributes`).
const std::string& rewrite_uri(const std::string& uri, Attributes& attributes,
                               std::string& storage) {
  // Nearly every uri is a plain name: one scan for a '+' tells, where a search from the back and
  // a comparison with the filter's name cost a call each.
  if (std::memchr(uri.data(), '+', uri.size()) != nullptr) {
    const auto plus = uri.rfind('+');
    // The shape of lexicon results: canonical forms, then the concept name.
    std::string::size_type from = 0;
    for (auto at = uri.find('+'); at != std::string::npos && at <= plus; at = uri.find('+', from)) {
      attributes.add("canonical", uri.substr(from, at - from));
      from = at + 1;
    }
    storage = uri.substr(plus + 1);
    return storage;
  }
  static constexpr std::string_view filter = "vex::filter";
  if (uri.size() == filter.size() && std::string_view(uri) == filter) {
    std::size_t key = 0;
    for (const auto& entry : attributes) key |= std::hash<std::string>()(to_string(entry.second));
    storage = uri + std::to_string(key);
    return storage;
  }
  return uri;
}

}  // namespace

ParsedConcept parse_concept(const std::string& uri, const std::string& attribute_text) {
  ParsedConcept parsed{uri, attribute_text, std::string(), parse_attributes(attribute_text)};
  std::string storage;
  parsed.uri = rewrite_uri(uri, parsed.attributes, storage);
  return parsed;
}

Concept* AddConceptToCollection::operator()(RawPtrIterator begin, RawPtrIterator end,
                                            const std::string& uri,
                                            const std::string& attribute_text, Concept* capture,
                                            const std::string& rule_id) {
  Attributes attributes = parse_attributes(attribute_text);
  std::string storage;
  const std::string& final_uri = rewrite_uri(uri, attributes, storage);
  return (*this)(begin, end, final_uri, attributes, capture, rule_id);
}

Concept* AddConceptToCollection::operator()(const Annotation* begin, const Annotation* end,
                                            const std::string& uri,
                                            const std::string& attribute_text, Concept* capture,
                                            const std::string& rule_id) {
  IAddConcept& collector = *this;
  return collector(RawPtrIterator(const_cast<Annotation*>(begin)),
                   RawPtrIterator(const_cast<Annotation*>(end)), uri, attribute_text, capture,
                   rule_id);
}

}  // namespace tir

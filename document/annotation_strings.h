// Strings of a stretch of a document or of a concept: the literals with single spaces, the text
// with the document's own spacing and names reduced to their stems, the canonical and the
// person-canonical text of a concept, and its part-of-speech sequence. All read the document and
// return a new string. Also cleanup_input, which replaces typographic characters by ASCII.
//
// A range runs from `first` along the next links up to, not including, `last`; `last` must
// follow `first` in the same list or be its end (the null position).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "document/annotation.h"
#include "document/text_streams.h"

namespace tir {

// Spacing policies: what goes before a token's text.
struct DefaultSpacingPolicy {  // nothing before the first token, one space before every other
  void separate(const Token& token, std::string& out);
  std::int32_t remembered = -1;
};

struct RealSpacingPolicy {  // one space where the document has a gap between tokens
  void separate(const Token& token, std::string& out);
  std::int32_t remembered = -1;
};

struct NoSpacingPolicy {
  void separate(const Token&, std::string&) {}
};

template <typename CharTraits = DefaultCharTraits, typename SpacingPolicy = DefaultSpacingPolicy>
class visit_literal_string : public Visitor<visit_literal_string<CharTraits, SpacingPolicy>> {
 public:
  explicit visit_literal_string(std::string& result) : result(result) {}
  void visit_token(const Token& token);

  std::string& result;
  SpacingPolicy spacing;
};

template <typename CharTraits = DefaultCharTraits, typename SpacingPolicy = RealSpacingPolicy>
class visit_canonical_string : public Visitor<visit_canonical_string<CharTraits, SpacingPolicy>> {
 public:
  explicit visit_canonical_string(std::string& result) : result(result) {}
  void visit_token(const Token& token);

  std::string& result;
  SpacingPolicy spacing;
};

template <typename CharTraits = DefaultCharTraits, typename SpacingPolicy = NoSpacingPolicy>
class visit_pos_string : public Visitor<visit_pos_string<CharTraits, SpacingPolicy>> {
 public:
  explicit visit_pos_string(std::string& result) : result(result) {}
  void visit_token(const Token& token);

  std::string& result;
  SpacingPolicy spacing;
};

// The literals of the range's tokens joined by single spaces, trimmed.
std::string get_annotation_string(const RawPtrIterator& first, const RawPtrIterator& last);
// The range with the document's spacing; tokens starting with '-' are left out, and parts of
// names give the stem of their first reading. Trimmed.
std::string get_annotation_real_string(const RawPtrIterator& first, const RawPtrIterator& last);
// Attribute "canonical" when not empty, else the literal string of the concept's span.
std::string get_canonical(const Concept* concept);
// Attribute "canonical" when not empty, else the real string of the span with each word
// capitalised.
std::string get_person_canonical(const Concept* concept);
// The part-of-speech class (text before the first '-') of each token's first reading.
std::string get_pos_sequence(const Concept* concept);

// The code points of the replacement table replaced; throws utfcpp's exceptions for malformed
// UTF-8.
std::string cleanup_input(const std::string& text);
// Code point to replacement, 14 rows.
const std::map<unsigned, unsigned>& tir_input_converter();

}  // namespace tir

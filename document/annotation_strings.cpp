/*
 * Turns a run of annotations into one string by walking it with a visitor that appends what each
 * token contributes. A string builder makes a local result, lends it by reference to a visitor,
 * walks the range and, except for the part-of-speech sequence, trims the outcome. The spacing
 * policy lives inside the visitor and remembers state between tokens, so a visitor serves a single
 * walk. The two canonical forms return a non-empty "canonical" attribute as it stands, before any
 * walk.
 */
#include "document/annotation_strings.h"

#include "document/token_predicates.h"
#include "foundation/unicode.h"

namespace tir {

namespace {

constexpr unsigned kProperNounClass = 0x4000000;  // "Prop"

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative,
// pass the <= 0x0D test and be cut off.
bool is_trimmed_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x0D || byte == 0x20;
}

std::string trim(std::string text) {
  std::size_t first = 0;
  while (first < text.size() && is_trimmed_byte(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && is_trimmed_byte(text[last - 1])) --last;
  // Text made only of trimmed bytes leaves both first and last at size(), which yields an empty
  // string.
  return text.substr(first, last - first);
}

template <typename Visitor>
void walk(Visitor& visitor, RawPtrIterator first, const RawPtrIterator& last) {
  for (; first != last; ++first) visitor.visit(first.get());
}

// The range of a concept: from the concept itself up to its end annotation.
template <typename Visitor>
void walk_concept(Visitor& visitor, const Concept* concept) {
  walk(visitor, RawPtrIterator(const_cast<Concept*>(concept)),
       RawPtrIterator(concept->end_annotation));
}

bool is_part_of_name(const Token& token) {
  if (has_pos(&token, kProperNounClass) &&
      (has_property(token, "gen") || has_property(token, "giv") || has_property(token, "fam"))) {
    return true;
  }
  return has_pos(&token, std::string("Prop-Gen"));
}

}  // namespace

void DefaultSpacingPolicy::separate(const Token& token, std::string& out) {
  if (remembered == -1) {
    remembered = token.end;
    return;
  }
  out.push_back(' ');
}

void RealSpacingPolicy::separate(const Token& token, std::string& out) {
  if (remembered != -1 && remembered != token.begin) out.push_back(' ');
  remembered = token.end;
}

template <typename CharTraits, typename SpacingPolicy>
void visit_literal_string<CharTraits, SpacingPolicy>::visit_token(const Token& token) {
  spacing.separate(token, result);
  result += token.text();
}

template <typename CharTraits, typename SpacingPolicy>
void visit_canonical_string<CharTraits, SpacingPolicy>::visit_token(const Token& token) {
  // Returning before the policy runs keeps the end of the token before the dash: with "north" at
  // 0-5, "-" at 5-6 and "east" at 6-10, 5 differs from 6 and the result is "north east".
  if (!token.text().empty() && token.text().front() == '-') return;
  spacing.separate(token, result);
  // The empty check must come first because the stem is read from front(). A token marked "guess"
  // keeps its text even if it would pass as part of a name.
  if (token.readings.empty() || has_property(token, "guess") || !is_part_of_name(token)) {
    result += token.text();
  } else {
    result += token.readings.front().stem;
  }
}

template <typename CharTraits, typename SpacingPolicy>
void visit_pos_string<CharTraits, SpacingPolicy>::visit_token(const Token& token) {
  if (token.readings.empty()) return;
  spacing.separate(token, result);
  const std::string& pos = token.readings.front().pos;
  // Without a dash find gives npos and the whole text is appended; "Prop-Gen" followed by "Subst"
  // gives "PropSubst".
  result.append(pos, 0, pos.find('-'));
}

// The member bodies are defined in this .cpp, so other traits or policy arguments need their own
// instantiation here or their use fails to link.
template class visit_literal_string<>;
template class visit_canonical_string<>;
template class visit_pos_string<>;

std::string get_annotation_string(const RawPtrIterator& first, const RawPtrIterator& last) {
  std::string result;
  visit_literal_string<> visitor(result);
  walk(visitor, first, last);
  return trim(std::move(result));
}

std::string get_annotation_real_string(const RawPtrIterator& first, const RawPtrIterator& last) {
  std::string result;
  visit_canonical_string<> visitor(result);
  walk(visitor, first, last);
  return trim(std::move(result));
}

std::string get_canonical(const Concept* concept) {
  const std::string& canonical = concept->get_attribute("canonical");
  if (!canonical.empty()) return canonical;
  std::string result;
  visit_literal_string<> visitor(result);
  walk_concept(visitor, concept);
  return trim(std::move(result));
}

std::string get_person_canonical(const Concept* concept) {
  const std::string& canonical = concept->get_attribute("canonical");
  if (!canonical.empty()) return canonical;
  std::string result;
  visit_canonical_string<> visitor(result);
  walk_concept(visitor, concept);
  return string::camel_case_word(trim(std::move(result)), ' ');
}

std::string get_pos_sequence(const Concept* concept) {
  std::string result;
  visit_pos_string<> visitor(result);
  walk_concept(visitor, concept);
  return result;
}

std::string cleanup_input(const std::string& text) { return string::cleanup_input(text); }

const std::map<unsigned, unsigned>& tir_input_converter() { return string::tir_input_converter(); }

}  // namespace tir

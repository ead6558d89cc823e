// A language's table of written forms that stand for several words without an apostrophe
// ("dont", "gonna", "cannot"), and the step that splits such tokens before their lookup. The
// table is read once per language and only read afterwards, so threads share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/annotation.h"

namespace tir {

class Blackboard;

class TokenSplits {
 public:
  struct Part {
    std::size_t length = 0;  // bytes of the form
    std::string lookup;      // the form whose readings the part takes; empty: its own text
  };

  // Longest form, in bytes: forms stay within the short-string buffer, so the per-token probe
  // builds its key without allocating.
  static constexpr std::size_t kLongestForm = 15;
  static constexpr std::size_t kMostParts = 4;
  static constexpr std::size_t kMostEntries = 10000;

  // One entry a line: the form (lower-case ASCII letters), a tab, its parts separated by
  // spaces; a part written "text=form" takes the readings of `form`. Blank lines and lines
  // opening with "#" are skipped. The parts' texts joined must give the form. Throws
  // tir::Exception "<source>:<line>: " + what is wrong.
  static TokenSplits parse(const std::string& text, const std::string& source);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // Whether some form is `length` bytes long: a word of another length is no form.
  bool fits(std::ptrdiff_t length) const {
    return length >= static_cast<std::ptrdiff_t>(shortest_) &&
           length <= static_cast<std::ptrdiff_t>(longest_);
  }

  // The parts of `word` (matched without regard to ASCII case), or null. Words outside the
  // forms' length range are refused before any hashing. Inline up to the table's lookup: every
  // token of a text passes here and nearly all are refused on their length or shape.
  const std::vector<Part>* find(std::string_view word) const {
    if (!fits(static_cast<std::ptrdiff_t>(word.size()))) return nullptr;
    if (!has_bit(shapes_, shape_of(word)) || !has_bit(inner_shapes_, inner_shape_of(word))) {
      return nullptr;
    }
    return find_entry(word);
  }

 private:
  static constexpr unsigned kShapeBits = 14;
  using ShapeBits = std::uint64_t[(std::size_t{1} << kShapeBits) / 64];
  static bool has_bit(const ShapeBits& bits, std::size_t shape) {
    return (bits[shape / 64] & (std::uint64_t{1} << (shape % 64))) != 0;
  }
  static void set_bit(ShapeBits& bits, std::size_t shape) {
    bits[shape / 64] |= std::uint64_t{1} << (shape % 64);
  }
  // find() past the length and shape tests.
  const std::vector<Part>* find_entry(std::string_view word) const;
  // A word's length, first and last letter, folded so that both cases of an ASCII letter meet:
  // most words are turned away on this one bit before a key is built and hashed.
  static std::size_t shape_of(std::string_view word) {
    return ((word.size() & 15U) << 10) | ((word.front() & 31U) << 5) | (word.back() & 31U);
  }
  // The same of the second and the last but one letter, for the words that pass the first test:
  // many share length, first and last letter with a form ("terms" and "thats", "what" and
  // "wont"), few all four. Words are at least two bytes long here, as every form is.
  static std::size_t inner_shape_of(std::string_view word) {
    return ((word.size() & 15U) << 10) | ((word[1] & 31U) << 5) | (word[word.size() - 2] & 31U);
  }
  ShapeBits shapes_ = {};
  ShapeBits inner_shapes_ = {};
  std::unordered_map<std::string, std::vector<Part>> entries_;
  std::size_t shortest_ = kLongestForm + 1;
  std::size_t longest_ = 0;
};

// Splits every token of the sentence whose text is a form of the document language's table:
// the token keeps the first part, the others follow it as tokens of their own; a part with a
// lookup form gets that form's readings and keeps them. Tokens of markup, abbreviations,
// apostrophes, measures and the token map, and tokens whose text is not their source's bytes
// one for one, stay as they are.
void split_tokens(Blackboard& blackboard, AnnotationCollection& sentence_list);

}  // namespace tir

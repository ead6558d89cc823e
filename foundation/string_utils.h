// Small byte-level text helpers on UTF-8 std::string: splitting, joining, in-place clean-ups,
// searches, and code-point predicates for the tokenizer and sentence splitter.
// Also gathers base64, JSON escaping and the character-class test.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base64.h"
#include "foundation/character_class.h"
#include "foundation/json_escape.h"

namespace tir::string {

// Template workers behind split_vector. `out` receives each piece as (first, last) iterators.
// One delimiter byte: a run of delimiters separates like one; a delimiter at either end leaves an
// empty piece there. Empty input gives one empty piece.
template <typename Iterator, typename Out>
void _split_vector(Iterator first, Iterator last, char delimiter, bool drop_empty, Out&& out) {
  Iterator begin = first;
  for (Iterator it = first; it != last;) {
    if (*it != delimiter) {
      ++it;
      continue;
    }
    if (!drop_empty || begin != it) out(begin, it);
    while (it != last && *it == delimiter) ++it;
    begin = it;
  }
  if (!drop_empty || begin != last) out(begin, last);
}

// Byte set (zero-terminated): every delimiter byte separates on its own, so adjacent delimiters
// leave empty pieces unless drop_empty is set.
template <typename Iterator, typename Out>
void _split_vector(Iterator first, Iterator last, const char* delimiters, bool drop_empty,
                   Out&& out) {
  const std::string_view set(delimiters);
  Iterator begin = first;
  for (Iterator it = first; it != last; ++it) {
    if (set.find(*it) == std::string_view::npos) continue;
    if (!drop_empty || begin != it) out(begin, it);
    begin = it;
    ++begin;
  }
  if (!drop_empty || begin != last) out(begin, last);
}

// The returning overloads give an empty vector for empty input; the appending ones add one empty
// piece then (unless drop_empty). Appending never clears the caller's vector.
std::vector<std::string> split_vector(const std::string& text, char delimiter,
                                      bool drop_empty = false);
void split_vector(std::vector<std::string>& out, std::string_view text, char delimiter,
                  bool drop_empty = false);
void split_vector(std::vector<std::string>& out, std::string::const_iterator first,
                  std::string::const_iterator last, char delimiter, bool drop_empty = false);
std::vector<std::string> split_vector(std::string::const_iterator first,
                                      std::string::const_iterator last, char delimiter,
                                      bool drop_empty = false);
std::vector<std::string> split_vector(const std::string& text, const char* delimiters,
                                      bool drop_empty = false);
void split_vector(std::vector<std::string>& out, const std::string& text, const char* delimiters,
                  bool drop_empty = false);
void split_vector(std::vector<std::string>& out, std::string::const_iterator first,
                  std::string::const_iterator last, const char* delimiters,
                  bool drop_empty = false);

// Replaces the set's whole contents with the pieces (empty pieces kept); empty text leaves the set
// unchanged.
void split_set(std::set<std::string>& out, const std::string& text, char delimiter);

// Joins pieces [first, last); negative indexes count from the end, -1 being the end itself.
std::string join(const std::vector<std::string>& pieces, std::string separator, int first = 0,
                 int last = -1);
std::string join(const std::set<std::string>& pieces, std::string separator, int first = 0,
                 int last = -1);

// Without its first and last byte when the text starts with '"' (the last byte whatever it is).
std::string strip_quotes(const std::string& text);
bool starts_with(const std::string& text, std::string_view prefix);
bool ends_with(const std::string& text, std::string_view suffix);
void clean_multi_spaces(std::string& text);  // runs of 0x20 become one space
void clean_dashes(std::string& text);        // " - " becomes " ", overlapping ones too
void cleanup_crlf(std::string& text);        // removes every CR and LF
// Byte-wise, after the C locale's tolower (ASCII letters only in the default locale).
bool iequals(const std::string& a, const std::string& b);
// Replaced text is never searched again; an empty search text changes nothing.
void replace_all(std::string& text, const std::string& search, const std::string& replacement);
// Position of the n-th c, searching from index 1 (a c at index 0 never counts); the text's length
// when there are fewer; 0 for n <= 0.
size_t findn(const std::string& text, char c, int n);

// Code-point predicates.
bool closing_quoteations(unsigned int cp);
bool is_quote(unsigned int cp);
bool inverted_sentence_begin(unsigned int cp);
bool sentence_begin(unsigned int cp);
bool is_whitespace(unsigned int cp);
bool withespace(unsigned int cp);
bool no_withespace(unsigned int cp);
bool visual_whitespace(unsigned int cp);
bool is_nummber(unsigned int cp);

}  // namespace tir::string

/*
 * Splits, joins and cleans UTF-8 text byte by byte and classifies code points, partly with ICU.
 * The split_vector overloads feed the _split_vector templates, which report each piece as an
 * iterator pair that a small callback turns into a string. The clean-ups work in place on the
 * caller's string. No function keeps state between calls.
 */
#include "foundation/string_utils.h"

#include <cctype>

#include <unicode/uchar.h>

namespace tir::string {

namespace {

// The returned callback holds a reference to out and must not outlive it.
template <typename Iterator>
auto append_to(std::vector<std::string>& out) {
  return [&out](Iterator first, Iterator last) { out.emplace_back(first, last); };
}

}  // namespace

std::vector<std::string> split_vector(const std::string& text, char delimiter, bool drop_empty) {
  std::vector<std::string> out;
  // The worker would report one empty piece for empty text, so that case is caught here. "a,,b,"
  // split at ',' gives "a", "b" and "": the run counts once, and the delimiter at the end leaves a
  // piece.
  if (text.empty()) return out;
  _split_vector(text.begin(), text.end(), delimiter, drop_empty,
                append_to<std::string::const_iterator>(out));
  return out;
}

void split_vector(std::vector<std::string>& out, std::string_view text, char delimiter,
                  bool drop_empty) {
  _split_vector(text.begin(), text.end(), delimiter, drop_empty,
                append_to<std::string_view::const_iterator>(out));
}

void split_vector(std::vector<std::string>& out, std::string::const_iterator first,
                  std::string::const_iterator last, char delimiter, bool drop_empty) {
  _split_vector(first, last, delimiter, drop_empty, append_to<std::string::const_iterator>(out));
}

std::vector<std::string> split_vector(std::string::const_iterator first,
                                      std::string::const_iterator last, char delimiter,
                                      bool drop_empty) {
  std::vector<std::string> out;
  split_vector(out, first, last, delimiter, drop_empty);
  return out;
}

std::vector<std::string> split_vector(const std::string& text, const char* delimiters,
                                      bool drop_empty) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  // Each delimiter byte counts here: "a, b" with the set ", " gives "a", "" and "b".
  split_vector(out, text.begin(), text.end(), delimiters, drop_empty);
  return out;
}

void split_vector(std::vector<std::string>& out, const std::string& text, const char* delimiters,
                  bool drop_empty) {
  split_vector(out, text.begin(), text.end(), delimiters, drop_empty);
}

void split_vector(std::vector<std::string>& out, std::string::const_iterator first,
                  std::string::const_iterator last, const char* delimiters, bool drop_empty) {
  _split_vector(first, last, delimiters, drop_empty, append_to<std::string::const_iterator>(out));
}

void split_set(std::set<std::string>& out, const std::string& text, char delimiter) {
  if (text.empty()) return;
  // Gathering the pieces apart lets text be an element of out, and an exception on the way leaves
  // out as it was.
  std::set<std::string> pieces;
  _split_vector(text.begin(), text.end(), delimiter, false,
                [&pieces](std::string::const_iterator first, std::string::const_iterator last) {
                  pieces.emplace(first, last);
                });
  out.swap(pieces);
}

std::string join(const std::vector<std::string>& pieces, std::string separator, int first,
                 int last) {
  const int size = static_cast<int>(pieces.size());
  // With four pieces, first -3 becomes 2 and last -1 becomes 4, which joins pieces 2 and 3. A
  // range that comes out empty or reversed gives an empty string.
  if (last < 0) last += size + 1;
  if (first < 0) first += size + 1;
  if (first < 0) first = 0;
  if (last > size) last = size;  // beyond the contract; never read past the pieces
  std::string out;
  for (int i = first; i < last; ++i) {
    out += pieces[static_cast<size_t>(i)];
    if (i != last - 1) out += separator;
  }
  return out;
}

std::string join(const std::set<std::string>& pieces, std::string separator, int first, int last) {
  // Indexes count in the set's sorted order.
  return join(std::vector<std::string>(pieces.begin(), pieces.end()), std::move(separator), first,
              last);
}

std::string strip_quotes(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"') return text.substr(1, text.size() - 2);
  return text;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, std::string_view suffix) {
  // Without the size test the subtraction would wrap and compare would throw std::out_of_range.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void clean_multi_spaces(std::string& text) {
  size_t out = 0;
  for (size_t in = 0; in < text.size(); ++in) {
    if (text[in] == ' ' && out > 0 && text[out - 1] == ' ') continue;
    text[out++] = text[in];
  }
  text.resize(out);
}

// The search resumes on the space just written, so that space can open the next match: "a - - b"
// becomes "a - b", then "a b".
void clean_dashes(std::string& text) {
  size_t pos = 0;
  while ((pos = text.find(" - ", pos)) != std::string::npos) text.replace(pos, 3, " ");
}

void cleanup_crlf(std::string& text) {
  size_t out = 0;
  for (char c : text) {
    if (c != '\r' && c != '\n') text[out++] = c;
  }
  text.resize(out);
}

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F may
    // become, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

void replace_all(std::string& text, const std::string& search, const std::string& replacement) {
  if (search.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(search, pos)) != std::string::npos) {
    text.replace(pos, search.size(), replacement);
    pos += replacement.size();
  }
}

size_t findn(const std::string& text, char c, int n) {
  if (n <= 0) return 0;
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    // In "a,b,c" the second ',' is found at 3; asking for a third gives the length, 5.
    pos = text.find(c, pos + 1);
    if (pos == std::string::npos) return text.size();
  }
  return pos;
}

bool closing_quoteations(unsigned int cp) { return cp == 0x201D || cp == 0x00BB; }

bool is_quote(unsigned int cp) {
  return cp == 0x2018 || cp == 0x2019 || cp == 0x201C || cp == 0x201D || cp == 0x00BB;
}

bool inverted_sentence_begin(unsigned int cp) { return cp == 0x00A1 || cp == 0x00BF; }

bool sentence_begin(unsigned int cp) {
  return cp == 0x00A1 || cp == 0x00BF || cp == '#' || cp == '-' || cp == 0x2013 ||
         u_isupper(static_cast<UChar32>(cp));
}

bool is_whitespace(unsigned int cp) {
  // ICU's u_isWhitespace leaves out the no-break space, so it is added here.
  return cp == 0x00A0 || u_isWhitespace(static_cast<UChar32>(cp));
}

// Wider than is_whitespace: u_isspace also accepts other no-break spaces such as U+202F.
bool withespace(unsigned int cp) { return u_isspace(static_cast<UChar32>(cp)); }

bool no_withespace(unsigned int cp) { return !u_isspace(static_cast<UChar32>(cp)); }

bool visual_whitespace(unsigned int cp) { return cp == 0x20 || cp == 0x09; }

// True for decimal digits of any script, such as U+0663, but not for fractions.
bool is_nummber(unsigned int cp) { return u_isdigit(static_cast<UChar32>(cp)); }

}  // namespace tir::string

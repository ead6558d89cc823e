// Code points of UTF-8 text: validating decoding and stepping back (utfcpp rules and exception
// classes), encoders from code points and UTF-16 units, and the escape parser of source texts.
// Decoders never allocate; errors are utfcpp's utf8::exception subclasses, caught only by is_utf8.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <utf8/checked.h>

namespace tir::string {

// Appends the UTF-8 form of one code point; the form to use when building text code point by
// code point. Throws utf8::invalid_code_point for a surrogate or a value above U+10FFFF.
void append_utf8_slow(std::string& out, unsigned cp);
inline void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else {
    append_utf8_slow(out, cp);
  }
}

// Appends UTF-16 units as UTF-8; a lead surrogate must be followed by a trail surrogate.
// Throws utf8::invalid_utf16 for an unpaired surrogate (nothing is appended then).
void append_utf16(std::string& out, const unsigned short* first, const unsigned short* last);

std::string from_uint(unsigned cp);
std::string from_uint(const unsigned* first, const unsigned* last);
std::string from_uint(const unsigned short* first, const unsigned short* last);
std::string from_uint(unsigned short unit);
// A code point held in an int (ICU's UChar32, character literals) would otherwise be ambiguous
// between the two single-value forms.
inline std::string from_uint(int cp) { return from_uint(static_cast<unsigned>(cp)); }

namespace unicode {

namespace detail {
unsigned next_multibyte(const char*& pos, const char* end);
}  // namespace detail

// Decodes the character at pos and moves pos past it. On error pos stays where it was.
inline unsigned next(const char*& pos, const char* end) {
  if (pos != end && static_cast<unsigned char>(*pos) < 0x80) {
    return static_cast<unsigned char>(*pos++);
  }
  return detail::next_multibyte(pos, end);
}
unsigned next(std::string::iterator& pos, std::string::iterator end);
unsigned next(std::string::const_iterator& pos, std::string::const_iterator end);

// Decode without moving.
unsigned next_char(const char* pos, const char* end);
unsigned get_char(const char* pos, const char* end);

// Start of the character before p, looking at most five bytes back and never further: the
// caller guarantees those bytes belong to the text. Returns p itself when no character start
// is found in that window. Throws for a malformed sequence inside the window.
const char* decrement(const char* p);
std::string::const_iterator decrement(std::string::const_iterator p);

// Code point of the character before p (see decrement), or 0 when there is none.
unsigned prev_char(const char* p);

// True when the whole text is valid UTF-8; the empty text is valid.
bool is_utf8(const std::string& text);

// Report record of the escape parser: code becomes 1 on an invalid escape and is never reset;
// message collects the text of every problem.
struct ErrorCode {
  std::int32_t code = 0;
  std::string message;
};

// Escape sets: characters whose backslash escape stays in the text for a later stage (a pattern
// compiler) to read. Built on first use and never changed afterwards.
const std::set<char>& no_escapes();                // empty: every escape is resolved or reported
const std::set<char>& meta_escapes();              // . * \ + ? : ( ) [ ] { } , | $
const std::set<char>& meta_quote_escapes();        // meta_escapes plus ' and "
const std::set<char>& meta_quote_equal_escapes();  // meta_quote_escapes plus =

// Next code point of escaped text. \uXXXX, \xXX and \UXXXXXXXX give their value (unchecked: it may
// be no valid code point); an escape of a set member gives the backslash and leaves pos on the
// member, which the next call returns as written; any other escape gives the escaped character
// and is recorded in report (or written to standard error when report is null).
// Throws tir::Exception for a cut-short numeric escape, std::out_of_range for \U above 7FFFFFFF.
template <typename Iterator>
unsigned next_parse_error_code_tpl(Iterator& pos, Iterator end, const std::set<char>& escapes,
                                   ErrorCode* report);
extern template unsigned next_parse_error_code_tpl<const char*>(const char*&, const char*,
                                                                const std::set<char>&, ErrorCode*);
extern template unsigned next_parse_error_code_tpl<std::string::iterator>(std::string::iterator&,
                                                                          std::string::iterator,
                                                                          const std::set<char>&,
                                                                          ErrorCode*);
extern template unsigned next_parse_error_code_tpl<std::string::const_iterator>(
    std::string::const_iterator&, std::string::const_iterator, const std::set<char>&, ErrorCode*);

unsigned next_parse_error_code(const char*& pos, const char* end, const std::set<char>& escapes,
                               ErrorCode* report);
unsigned next_parse_error_code(std::string::iterator& pos, std::string::iterator end,
                               const std::set<char>& escapes, ErrorCode* report);
unsigned next_parse_error_code(std::string::const_iterator& pos, std::string::const_iterator end,
                               const std::set<char>& escapes, ErrorCode* report);

// As next_parse_error_code; problems go to standard error (no line end added).
unsigned next_parse(const char*& pos, const char* end, const std::set<char>& escapes);
unsigned next_parse(std::string::iterator& pos, std::string::iterator end,
                    const std::set<char>& escapes);
unsigned next_parse(std::string::const_iterator& pos, std::string::const_iterator end,
                    const std::set<char>& escapes);

namespace detail {
// The whole range with its escapes resolved; kept escapes come out exactly as written.
std::string decode(const char* first, const char* last, const std::set<char>& escapes,
                   ErrorCode* report);
}  // namespace detail

}  // namespace unicode
}  // namespace tir::string

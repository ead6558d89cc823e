/*
 * Converts between code points, UTF-16 units and UTF-8 by handing the work to utfcpp, and finds
 * character starts when walking backwards. The forward decoders answer an ASCII byte themselves
 * and leave the rest to the library's checks. Stepping back tries earlier bytes until one decodes
 * without running past the starting position, and prev_char then decodes forward from there.
 */
#include "foundation/utf8.h"

#include <iterator>

namespace tir::string {

void append_utf8_slow(std::string& out, unsigned cp) {
  // Four bytes hold the longest UTF-8 form. Encoding here first means that a throw for a bad code
  // point leaves out unchanged.
  char buffer[4];
  char* end = utf8::append(cp, buffer);
  out.append(buffer, end);
}

void append_utf16(std::string& out, const unsigned short* first, const unsigned short* last) {
  // Encode into a scratch string first so that a bad unit leaves out untouched.
  std::string encoded;
  utf8::utf16to8(first, last, std::back_inserter(encoded));
  out += encoded;
}

std::string from_uint(unsigned cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::string from_uint(const unsigned* first, const unsigned* last) {
  std::string out;
  for (; first != last; ++first) append_utf8(out, *first);
  return out;
}

std::string from_uint(const unsigned short* first, const unsigned short* last) {
  std::string out;
  utf8::utf16to8(first, last, std::back_inserter(out));
  return out;
}

// Treated as a one-element range, so a lone surrogate throws utf8::invalid_utf16.
std::string from_uint(unsigned short unit) { return from_uint(&unit, &unit + 1); }

namespace unicode {

namespace detail {
// Also reached when pos equals end, where utf8::next throws utf8::not_enough_room.
unsigned next_multibyte(const char*& pos, const char* end) { return utf8::next(pos, end); }
}  // namespace detail

unsigned next(std::string::iterator& pos, std::string::iterator end) {
  if (pos != end && static_cast<unsigned char>(*pos) < 0x80) {
    return static_cast<unsigned char>(*pos++);
  }
  return utf8::next(pos, end);
}

unsigned next(std::string::const_iterator& pos, std::string::const_iterator end) {
  if (pos != end && static_cast<unsigned char>(*pos) < 0x80) {
    return static_cast<unsigned char>(*pos++);
  }
  return utf8::next(pos, end);
}

unsigned next_char(const char* pos, const char* end) { return next(pos, end); }

unsigned get_char(const char* pos, const char* end) { return next(pos, end); }

namespace {

// With the bytes C3 A9 before p, the first step skips the trail byte A9, and the second decodes C3
// A9 within p and returns the position of C3.
template <typename Iterator>
Iterator decrement_tpl(Iterator p) {
  Iterator candidate = p;
  for (int back = 1; back <= 5; ++back) {
    --candidate;
    const auto byte = static_cast<unsigned char>(*candidate);
    if (byte < 0x80) return candidate;
    if (utf8::internal::sequence_length(candidate) == 0) continue;  // trail byte or 0xF8..0xFF
    Iterator probe = candidate;
    try {
      utf8::next(probe, p);
    } catch (const utf8::not_enough_room&) {
      continue;  // the sequence would reach p: a start further back may own these bytes
    }
    return candidate;
  }
  return p;
}

}  // namespace

const char* decrement(const char* p) { return decrement_tpl(p); }

std::string::const_iterator decrement(std::string::const_iterator p) { return decrement_tpl(p); }

unsigned prev_char(const char* p) {
  const char* start = decrement(p);
  // Decoding from p itself would see an empty range and throw.
  if (start == p) return 0;
  return next_char(start, p);
}

bool is_utf8(const std::string& text) {
  try {
    return utf8::is_valid(text.begin(), text.end());
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace unicode
}  // namespace tir::string

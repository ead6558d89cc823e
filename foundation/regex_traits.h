// The traits tir::Regex compiles with (tir::CompiledRegex). Code that runs Boost's algorithms on
// Regex::expression() directly includes this header, since they need the complete traits.
#pragma once

#include <boost/regex.hpp>
#include <cctype>

#include "foundation/regex.h"

namespace tir {

// Boost reads the numbers of a pattern ("{2,5}", "\x{41}", "(?1)") through its traits' toi, which
// first searches the rest of the pattern for the locale's thousands separator (',' in the C
// locale). Each number then costs the length of the pattern up to the next comma, and a pattern
// full of braces compiled in quadratic time (a filter of a megabyte took a minute). The number
// read stops at the first byte that is none of blanks, a sign or letters and digits, so only
// those are handed on.
struct RegexTraits : boost::regex_traits<char> {
  boost::intmax_t toi(const char*& first, const char* last, int radix) const {
    const char* stop = first;
    while (stop != last && std::isspace(static_cast<unsigned char>(*stop))) ++stop;
    if (stop != last && (*stop == '+' || *stop == '-')) ++stop;
    while (stop != last && std::isalnum(static_cast<unsigned char>(*stop))) ++stop;
    return boost::regex_traits<char>::toi(first, stop, radix);
  }
};

}  // namespace tir

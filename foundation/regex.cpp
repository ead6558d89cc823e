/*
 * Compiles, caches and matches Boost expressions, and separately rewrites rule-language patterns
 * for std::regex. A request through tir::vex_regex goes to get_regex, which looks the pattern up
 * under regex_factory_mutex, compiles it outside the lock on a miss and inserts the result.
 * Matching takes no lock: it runs on the shared immutable expression and appends copies of Boost's
 * groups to an SMatch, so RegexIterator clears its record before each search. The functions in
 * namespace vex bypass the cache and compile anew on each call.
 */
#include "foundation/regex.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "foundation/regex_traits.h"

namespace tir {

// Constant-initialised (constexpr constructors), so they exist before any dynamic initialiser
// of another translation unit can ask for an expression.
std::shared_ptr<RegexFactory> gfactory;
std::mutex regex_factory_mutex;

namespace {

// The reference points into the expression the Regex shares, so it holds only while that Regex or
// a copy of it lives.
const CompiledRegex& compiled(const Regex& regex) {
  if (regex.empty()) {
    throw std::logic_error("matching with an empty regular expression");
  }
  return *regex.expression();
}

// Unmatched groups get an entry too, so entry k stays group k: "(a)|(b)" on "b" appends "b", an
// unmatched entry with empty text, and "b".
void append_results(const boost::smatch& found, SMatch& match) {
  match.matches.reserve(match.matches.size() + found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    const auto& group = found[k];
    SubMatch sub;
    sub.matched = group.matched;
    if (group.matched) sub.text.assign(group.first, group.second);
    sub.first = group.first;
    sub.second = group.second;
    match.matches.push_back(std::move(sub));
  }
}

// Moves past one UTF-8 code point; a stray continuation or invalid byte counts as one.
std::string::const_iterator step_code_point(std::string::const_iterator it,
                                            std::string::const_iterator end) {
  // The caller makes sure that the walk is not at the end, as this first increment is unchecked.
  // At most three continuation bytes follow a lead byte, so the bytes C3 A9 are passed in one
  // step.
  ++it;
  for (int continuation = 0;
       continuation < 3 && it != end && (static_cast<unsigned char>(*it) & 0xC0) == 0x80;
       ++continuation) {
    ++it;
  }
  return it;
}

// The pattern without its comment groups "(?#...)", which match nothing. The regex library's
// parser never returns from a possessive quantifier followed by a comment ("a?+(?#)b"), and
// patterns come from domains and documents. Escapes, \Q...\E quotes and bracket expressions
// are copied as they stand, so a "(?#" inside them stays literal; an unterminated comment is
// left to the library.
std::string without_comments(const std::string& pattern) {
  if (pattern.find("(?#") == std::string::npos) return pattern;
  std::string out;
  out.reserve(pattern.size());
  const std::size_t n = pattern.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < n && pattern[i + 1] == 'Q') {
      const std::size_t close = pattern.find("\\E", i + 2);
      const std::size_t stop = close == std::string::npos ? n : close + 2;
      out.append(pattern, i, stop - i);
      i = stop;
    } else if (c == '\\') {
      // Copying the pair at once keeps the "(" of "\(?#" from being read as the start of a
      // comment. A lone backslash at the end is copied as one byte.
      out.append(pattern, i, std::min<std::size_t>(2, n - i));
      i += 2;
    } else if (c == '[') {
      // A bracket expression: a ']' right after "[" or "[^" is literal; "[:name:]" classes and
      // escapes inside do not close it.
      std::size_t j = i + 1;
      if (j < n && pattern[j] == '^') ++j;
      if (j < n && pattern[j] == ']') ++j;
      while (j < n && pattern[j] != ']') {
        if (pattern[j] == '\\') {
          j += 2;
        } else if (pattern[j] == '[' && j + 1 < n && pattern[j + 1] == ':') {
          const std::size_t close = pattern.find(":]", j + 2);
          j = close == std::string::npos ? j + 1 : close + 2;
        } else {
          ++j;
        }
      }
      const std::size_t stop = std::min(j + 1, n);
      out.append(pattern, i, stop - i);
      i = stop;
    } else if (pattern.compare(i, 3, "(?#") == 0) {
      // The first ")" ends the comment, as comments do not nest: in "a?+(?#x)b" the search finds
      // index 7, i becomes 8 and the output is "a?+b".
      const std::size_t close = pattern.find(')', i + 3);
      if (close == std::string::npos) {
        out.append(pattern, i, n - i);
        i = n;
      } else {
        i = close + 1;
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

Regex::Regex() = default;

// Only the compiled text loses its comments. The cache keys on the pattern as given, so "a(?#x)b"
// and "ab" take two entries.
Regex::Regex(const std::string& pattern, bool icase)
    : expression_(std::make_shared<const CompiledRegex>(
          without_comments(pattern),
          icase ? CompiledRegex::perl | CompiledRegex::icase : CompiledRegex::perl)) {}

bool Regex::regex_search(const std::string& text, SMatch& match) const {
  return regex_search(text.begin(), text.end(), match);
}

bool Regex::regex_search(std::string::const_iterator first, std::string::const_iterator last,
                         SMatch& match) const {
  // Boost fills a local record, so a failed search leaves the caller's match alone.
  boost::smatch found;
  if (!boost::regex_search(first, last, found, compiled(*this))) return false;
  match.begin = first;
  match.end = last;
  append_results(found, match);
  return true;
}

bool Regex::regex_match(const std::string& text, SMatch& match) const {
  boost::smatch found;
  if (!boost::regex_match(text.begin(), text.end(), found, compiled(*this))) return false;
  append_results(found, match);
  return true;
}

bool Regex::regex_match(const std::string& text) const {
  return boost::regex_match(text, compiled(*this));
}

bool Regex::regex_match(const char* first, const char* last) const {
  return boost::regex_match(first, last, compiled(*this));
}

std::string RegexReplace(const std::string& text, const Regex& regex, const std::string& format) {
  return boost::regex_replace(text, compiled(regex), format);
}

RegexIterator::RegexIterator(const Regex& regex, const std::string& text)
    : regex(regex), current(text.begin()), begin(text.begin()), end(text.end()) {}

// Traced with "a*" on "baac": an empty match at 0 steps current to 1, "aa" moves it to 3, an empty
// match at 3 steps it to 4, and the empty match there sets finished. That last match is still
// reported; the call after it returns false.
bool RegexIterator::next() {
  if (finished) return false;
  match.matches.clear();
  if (!regex.regex_search(current, end, match)) {
    finished = true;
    return false;
  }
  const SubMatch& whole = match.matches.front();
  current = whole.second;
  if (whole.first == whole.second) {
    // An empty match does not move the walk: step on ourselves, or stop at the end.
    if (current == end) {
      finished = true;
    } else {
      current = step_code_point(current, end);
    }
  }
  return true;
}

RegexFactory::RegexFactory(std::size_t capacity, std::size_t byte_budget)
    : capacity_(capacity), byte_budget_(byte_budget) {}

Regex RegexFactory::make_regex(const std::string& pattern, bool icase) {
  Regex cached = find(pattern, icase);
  if (!cached.empty()) return cached;
  return insert(pattern, icase, Regex(pattern, icase));
}

Regex RegexFactory::make_regex(const std::string& pattern, bool icase, std::mutex& guard) {
  {
    std::lock_guard<std::mutex> lock(guard);
    Regex cached = find(pattern, icase);
    if (!cached.empty()) return cached;
  }
  // Compiled without the lock. Another thread may have cached the same pattern meanwhile, so
  // insert looks it up again and this copy is then dropped.
  Regex compiled_regex(pattern, icase);
  std::lock_guard<std::mutex> lock(guard);
  return insert(pattern, icase, std::move(compiled_regex));
}

Regex RegexFactory::get_regex(const std::string& pattern, bool icase) {
  RegexFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(regex_factory_mutex);
    if (!gfactory) gfactory = std::make_shared<RegexFactory>();
    // Never replaced once made, so the pointer outlives the lock.
    factory = gfactory.get();
  }
  // The lock above must be released by now: make_regex locks the same mutex, which is not
  // recursive.
  return factory->make_regex(pattern, icase, regex_factory_mutex);
}

Regex RegexFactory::find(const std::string& pattern, bool icase) {
  auto& index = index_[icase ? 1 : 0];
  const auto found = index.find(pattern);
  if (found == index.end()) return Regex();
  // Splicing relinks the node without copying it, so the iterators kept in the index and the views
  // of its pattern stay valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->regex;
}

Regex RegexFactory::insert(const std::string& pattern, bool icase, Regex compiled_regex) {
  Regex cached = find(pattern, icase);
  if (!cached.empty()) return cached;
  if (pattern.size() > byte_budget_ || capacity_ == 0) return compiled_regex;
  // With a budget of 10 bytes and 8 held, a 4-byte pattern would make 12, so the oldest entry
  // goes; if that one held 5, 3 + 4 fits and the loop ends.
  while (!entries_.empty() &&
         (entries_.size() >= capacity_ || bytes_ + pattern.size() > byte_budget_)) {
    const Entry& oldest = entries_.back();
    // The index key is a view of the entry's own pattern, so it has to be erased before the entry
    // is destroyed.
    index_[oldest.icase ? 1 : 0].erase(oldest.pattern);
    bytes_ -= oldest.pattern.size();
    entries_.pop_back();
  }
  entries_.push_front(Entry{pattern, icase, std::move(compiled_regex)});
  const Entry& entry = entries_.front();
  // Keyed by the text in the list node, not by the caller's argument, which may be gone after the
  // call.
  index_[icase ? 1 : 0].emplace(entry.pattern, entries_.begin());
  bytes_ += pattern.size();
  return entry.regex;
}

// Unlike find, this leaves the order of use as it is.
bool RegexFactory::contains(const std::string& pattern, bool icase) const {
  return index_[icase ? 1 : 0].count(pattern) != 0;
}

Regex vex_regex(const std::string& pattern) { return RegexFactory::get_regex(pattern, false); }

Regex vex_regex_case_insenitive(const std::string& pattern) {
  return RegexFactory::get_regex(pattern, true);
}

namespace vex {

namespace {

bool escaped_in_range(unsigned char c) {
  switch (c) {
    case '(':
    case ')':
    case '*':
    case '+':
    case '?':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Text outside brackets is copied through, and each bracket becomes one group with its ranges
// spelled out: "x[a-c_]" gives "x(?:a|b|c|_)".
std::string convert_range(const std::string& pattern) {
  std::string out;
  out.reserve(pattern.size() + 8);
  const std::size_t n = pattern.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = pattern[i];
    if (c == '\\') {
      out.append(pattern, i, 2);
      i += 2;
      continue;
    }
    if (c == ']') throw std::runtime_error("invalid expression ] need to be escaped.");
    if (c != '[') {
      out += c;
      ++i;
      continue;
    }

    ++i;
    out += "(?:";
    bool first_item = true;
    auto start_item = [&] {
      if (!first_item) out += '|';
      first_item = false;
    };
    while (i < n) {
      const auto b = static_cast<unsigned char>(pattern[i]);
      if (b == '\\') {
        start_item();
        out.append(pattern, i, 2);
        i += 2;
        continue;
      }
      // Inside a bracket these are plain characters, but in a group they would be operators, hence
      // the backslash.
      if (b == '(' || b == ')' || b == '.' || b == '[') {
        start_item();
        out += '\\';
        out += static_cast<char>(b);
        ++i;
        continue;
      }
      if (b == ']') {
        ++i;
        break;
      }
      if (i + 2 < n && pattern[i + 1] == '-') {
        const auto last = static_cast<unsigned char>(pattern[i + 2]);
        // A byte at or above 0x80 is part of a multi-byte character: a byte range over it
        // would match fragments of characters, so such ranges are refused.
        if (last >= 0x80) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(last));
          throw std::runtime_error(std::string("end range is not an ASCII character [") + hex +
                                   "].");
        }
        if (b > last) throw std::runtime_error("begin range is bigger then the end range.");
        for (unsigned v = b; v <= last; ++v) {
          start_item();
          if (escaped_in_range(static_cast<unsigned char>(v))) out += '\\';
          out += static_cast<char>(v);
        }
        i += 3;
        continue;
      }
      start_item();
      out += static_cast<char>(b);
      ++i;
    }
    out += ')';
  }
  return out;
}

std::regex vex_regex(const std::string& pattern) {
  return std::regex(convert_range(pattern), std::regex_constants::ECMAScript);
}

std::regex vex_regex_case_insenitive(const std::string& pattern) {
  // The icase flag names no grammar, and the standard library then uses ECMAScript, the same as
  // above.
  return std::regex(convert_range(pattern), std::regex_constants::icase);
}

}  // namespace vex

}  // namespace tir

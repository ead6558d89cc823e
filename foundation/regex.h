// Regular expressions: tir::Regex (Boost.Regex, Perl syntax) shared through a cache keyed by
// pattern text and case flag. A compiled expression is immutable: any number of threads may
// match with copies of one tir::Regex. SMatch and RegexIterator values belong to one thread and
// point into the searched text, which must outlive them.
#pragma once

#include <boost/regex_fwd.hpp>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tir {

// One sub-expression of a match. `text` is a copy, so it outlives the searched text.
struct SubMatch {
  std::string text;
  bool matched = false;
  std::string::const_iterator first;
  std::string::const_iterator second;
};

// Entry 0 is the whole match, entry k capture group k. Matching appends entries: a record
// reused for another search must be emptied first.
struct SMatch {
  std::vector<SubMatch> matches;
  // The searched range; set only by the search operations.
  std::string::const_iterator begin;
  std::string::const_iterator end;
};

class Regex {
 public:
  Regex();
  // Throws boost::regex_error (a std::runtime_error) for an invalid pattern.
  Regex(const std::string& pattern, bool icase);

  // All matching operations throw std::logic_error on an empty Regex. On failure the SMatch is
  // left exactly as it was.
  bool regex_search(const std::string& text, SMatch& match) const;
  bool regex_search(std::string::const_iterator first, std::string::const_iterator last,
                    SMatch& match) const;
  bool regex_match(const std::string& text, SMatch& match) const;
  bool regex_match(const std::string& text) const;
  bool regex_match(const char* first, const char* last) const;

  // True for a default-constructed Regex, which holds no expression.
  bool empty() const { return !expression_; }
  // Copies share this one compiled expression.
  const std::shared_ptr<const boost::regex>& expression() const { return expression_; }

 private:
  std::shared_ptr<const boost::regex> expression_;
};

// Every match, left to right and without overlap, replaced by `format` in Boost's Perl format
// syntax ($1, $&, backslash escapes).
std::string RegexReplace(const std::string& text, const Regex& regex, const std::string& format);

// The walk over the successive matches of one expression in one text. next() searches from
// `current`; after an empty match it steps on by one UTF-8 code point, so a walk always ends.
struct RegexIterator {
  RegexIterator() = default;
  RegexIterator(const Regex& regex, const std::string& text);
  // The walk points into the text, so a temporary cannot be walked.
  RegexIterator(const Regex& regex, std::string&& text) = delete;

  // Empties `match`, searches for the next match and moves `current` past it. False when the
  // walk is over.
  bool next();

  Regex regex;
  std::string::const_iterator current;
  std::string::const_iterator begin;
  std::string::const_iterator end;
  SMatch match;
  // Set once an empty match at the end of the text has been reported.
  bool finished = false;
};

// A cache of compiled expressions. A pattern compiles once per case mode; entries are never
// replaced or removed. make_regex takes no lock: the owner serialises its calls.
class RegexFactory {
 public:
  RegexFactory();

  // Throws what tir::Regex throws; nothing is cached then.
  Regex make_regex(const std::string& pattern, bool icase);
  // The process-wide cache, created on first use, under regex_factory_mutex.
  static Regex get_regex(const std::string& pattern, bool icase);

  // Keyed by pattern text, one map per case mode, so a lookup builds no key.
  std::unordered_map<std::string, Regex> regexes;
  std::unordered_map<std::string, Regex> icase_regexes;
};

// Both are constant-initialised, so get_regex is safe from any static initialiser.
extern std::shared_ptr<RegexFactory> gfactory;
extern std::mutex regex_factory_mutex;

// The usual entry points: the process-wide cache, case-sensitive and case-insensitive.
Regex vex_regex(const std::string& pattern);
Regex vex_regex_case_insenitive(const std::string& pattern);

namespace vex {

// Rewrites every bracket expression of a rule-language pattern into a non-capturing
// alternation, byte by byte. Throws std::runtime_error for a lone "]", a reversed range, or a
// range whose end is not an ASCII byte.
std::string convert_range(const std::string& pattern);

// The rewritten pattern compiled by the standard library (ECMAScript grammar). Throw
// std::regex_error when the rewritten text does not compile.
std::regex vex_regex(const std::string& pattern);
std::regex vex_regex_case_insenitive(const std::string& pattern);

}  // namespace vex

}  // namespace tir

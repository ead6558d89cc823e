// Regular expressions: tir::Regex (Boost.Regex, Perl syntax) shared through a cache keyed by
// pattern text and case flag. A compiled expression is immutable: any number of threads may
// match with copies of one tir::Regex. SMatch and RegexIterator values belong to one thread and
// point into the searched text, which must outlive them.
#pragma once

#include <boost/regex_fwd.hpp>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tir {

// Boost's traits with a linear reader of the numbers inside a pattern (foundation/regex_traits.h).
struct RegexTraits;
// What tir::Regex compiles to; Boost's algorithms take it as they take boost::regex.
using CompiledRegex = boost::basic_regex<char, RegexTraits>;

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
  bool empty() const { return !static_cast<bool>(expression_); }
  // Copies share this one compiled expression.
  const std::shared_ptr<const CompiledRegex>& expression() const { return expression_; }

 private:
  std::shared_ptr<const CompiledRegex> expression_;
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

// A cache of compiled expressions, one entry per pattern text and case mode, bounded: patterns
// come from hosts (every filter text is one) and from documents, so once the cache holds
// `capacity` entries or `byte_budget` bytes of pattern text, the least recently used entries
// go. Expressions handed out stay valid after their entry went. No lock of its own: the
// owner serialises calls, or passes its mutex to the guarded make_regex.
class RegexFactory {
 public:
  // A few thousand: every pattern of the rule sets and filters in use stays compiled.
  static constexpr std::size_t default_capacity = 4096;
  static constexpr std::size_t default_byte_budget = std::size_t{16} << 20;

  explicit RegexFactory(std::size_t capacity = default_capacity,
                        std::size_t byte_budget = default_byte_budget);

  // The cached expression, or a new one that is cached. Throws what tir::Regex throws; nothing
  // is cached then.
  Regex make_regex(const std::string& pattern, bool icase);
  // The same for a factory that `guard` protects: the lookup and the insertion hold it, the
  // compilation does not, so a long pattern does not stall every other lookup. When two threads
  // compile one pattern at once, both get the expression cached first.
  Regex make_regex(const std::string& pattern, bool icase, std::mutex& guard);
  // The process-wide cache, created on first use, guarded by regex_factory_mutex.
  static Regex get_regex(const std::string& pattern, bool icase);

  // The cached expression, now the most recently used; an empty Regex when there is none.
  Regex find(const std::string& pattern, bool icase);
  // Caches `compiled` for the pattern and returns it; when an expression is cached already it
  // stays and is returned instead. A pattern longer than the byte budget is returned uncached.
  Regex insert(const std::string& pattern, bool icase, Regex compiled);

  bool contains(const std::string& pattern, bool icase) const;
  std::size_t size() const { return entries_.size(); }
  // Bytes of pattern text held.
  std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string pattern;
    bool icase;
    Regex regex;
  };
  using Entries = std::list<Entry>;

  std::size_t capacity_;
  std::size_t byte_budget_;
  std::size_t bytes_ = 0;
  // Most recently used first.
  Entries entries_;
  // One index per case mode, keyed by views of the entries' own texts.
  std::unordered_map<std::string_view, Entries::iterator> index_[2];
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

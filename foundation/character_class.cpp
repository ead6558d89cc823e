#include "foundation/character_class.h"

#include <map>
#include <string_view>
#include <unordered_map>

#include <unicode/uchar.h>

#include "foundation/logging.h"
#include "foundation/utf8.h"

namespace tir::string {

namespace {

using Predicate = UBool (*)(UChar32);

const std::map<std::string, Predicate, std::less<>>& class_table() {
  static const std::map<std::string, Predicate, std::less<>> table{
      {"lower", u_islower}, {"upper", u_isupper}, {"digit", u_isdigit}, {"xdigit", u_isxdigit},
      {"alnum", u_isalnum}, {"alpha", u_isalpha}, {"punct", u_ispunct}, {"title", u_istitle},
  };
  return table;
}

// The item list of ":#...#:" lies between the "#" after the first ":" and the closing "#", which
// is never read.
const char* list_begin(const std::string& text) { return text.data() + 2; }
const char* list_end(const std::string& text) { return text.data() + text.size() - 2; }

// Walks the list and stops at the first item that holds cp, as a label is read item by item; used
// when an escape fault keeps the list from being read, so that a match before the fault still
// counts and the fault is raised only for code points that reach it.
bool walk_list(unsigned cp, const char* pos, const char* end) {
  const auto& escapes = unicode::no_escapes();
  for (;;) {
    const unsigned first = unicode::next_parse(pos, end, escapes);
    if (pos == end) return cp == first;
    if (*pos == '-') {
      ++pos;
      if (pos == end) return false;
      const unsigned last = unicode::next_parse(pos, end, escapes);
      if (first <= cp && cp <= last) return true;
      if (pos == end) return false;
    } else if (cp == first) {
      return true;
    }
  }
}

// Lookups test the same few labels for every character; remember their ranges per thread.
bool listed_class_contains(unsigned cp, const std::string& text) {
  thread_local std::unordered_map<std::string, CharacterClass> cache;
  if (auto found = cache.find(text); found != cache.end()) return found->second.contains(cp);
  CharacterClass parsed;
  try {
    parsed = CharacterClass::parse_list(text);
  } catch (...) {
    return walk_list(cp, list_begin(text), list_end(text));
  }
  constexpr size_t kMaxCachedClasses = 4096;
  if (cache.size() >= kMaxCachedClasses) cache.clear();
  return cache.emplace(text, std::move(parsed)).first->second.contains(cp);
}

}  // namespace

CharacterClass CharacterClass::parse_list(const std::string& text) {
  CharacterClass result;
  unicode::ErrorCode report;
  const auto& escapes = unicode::no_escapes();
  const char* pos = list_begin(text);
  const char* end = list_end(text);
  try {
    while (pos != end) {
      const unsigned first = unicode::next_parse_error_code(pos, end, escapes, &report);
      if (pos != end && *pos == '-') {
        ++pos;
        if (pos == end) break;  // a dangling "x-" holds nothing, not even x
        const unsigned last = unicode::next_parse_error_code(pos, end, escapes, &report);
        result.ranges_.push_back({first, last});
      } else {
        result.ranges_.push_back({first, first});
      }
    }
  } catch (const utf8::exception&) {
    // Bytes that do not decode end the list, as they would end a walk through it: the items
    // before them hold and nothing after them does.
  }
  if (report.code != 0) {
    wlog::write(wlog::general_channel, wlog::error,
                [&](std::ostream& out) { out << report.message; });
  }
  return result;
}

bool CharacterClass::contains(unsigned cp) const {
  for (const Range& range : ranges_) {
    if (range.first <= cp && cp <= range.last) return true;
  }
  return false;
}

bool check_character_class(int cp, const std::string& text) {
  if (text.size() < 5 || text.front() != ':' || text.back() != ':') return false;
  if (text[1] == '#') return listed_class_contains(static_cast<unsigned>(cp), text);
  const auto& table = class_table();
  const auto found = table.find(std::string_view(text).substr(1, text.size() - 2));
  return found != table.end() && found->second(cp);
}

}  // namespace tir::string

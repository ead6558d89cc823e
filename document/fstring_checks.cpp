/*
 * Finds each single-braced placeholder in a text and checks its shape, then its words. The walk
 * stops at the first placeholder that fails, so a count comes back only when all of them pass.
 */
#include "document/fstring_checks.h"

#include <set>

#include "foundation/regex.h"

namespace tir {

const std::set<std::string>& fstring_keywords() {
  static const std::set<std::string> keywords{"capture",   "rule",     "this",        "sentence",
                                              "normalize", "camelize", "initial_caps"};
  return keywords;
}

namespace {

const Regex& fstring_variable_regex() {
  // The lookarounds skip doubled braces: "{this.x}" matches, "{{this.x}}" does not. Empty braces
  // do not match either, so they are neither counted nor reported as malformed.
  static const Regex regex = vex_regex(R"((?<!{)\{([^{}]+)\}(?!}))");
  return regex;
}

const Regex& identifier_regex() {
  static const Regex regex = vex_regex("[a-zA-Z0-9_]+");
  return regex;
}

const Regex& refused_words_regex() {
  static const Regex regex = vex_regex(
      R"(import |open|close|with|execfile|stdin|environ|from |exit|load|exec|eval|input|print|compile|os\.|sys\.|'os\.'|'sys\.'|globals|locals|__|memoryview|\.iter\(|vars|breakpoint)");
  return regex;
}

bool is_identifier(const char* first, const char* last) {
  return identifier_regex().regex_match(first, last);
}

}  // namespace

std::int32_t check_fstring_pattern(const std::string& text) {
  std::int32_t count = 0;
  RegexIterator walk(fstring_variable_regex(), text);
  while (walk.next()) {
    const std::string& variable = walk.match.matches.at(0).text;
    if (!check_fstring_variable(variable)) return -2;
    SMatch refused;
    // A search, not a whole match: "{this.reload}" gives -1 because it contains "load". Shape is
    // tested first, so a placeholder failing both tests gives -2.
    if (refused_words_regex().regex_search(variable, refused)) return -1;
    ++count;
  }
  return count;
}

bool check_fstring_variable(const std::string& variable) {
  if (variable.size() < 5 || variable.front() != '{' || variable.back() != '}') return false;
  const char* const close = variable.data() + variable.size() - 1;  // the closing brace
  const char* p = variable.data() + 1;
  const char* separator = p;
  while (separator != close && *separator != '.' && *separator != '(' && *separator != '[') {
    ++separator;
  }
  // A head alone, as in "{this}", is refused.
  if (separator == close) return false;
  if (fstring_keywords().count(std::string(p, separator)) == 0) return false;

  const auto is_step = [](char c) { return c == '.' || c == '(' || c == '['; };
  p = separator + 1;
  for (;;) {
    if (p == close) return true;
    const char* next = p;
    while (next != close && !is_step(*next)) ++next;
    if (next == close) return is_identifier(p, close);
    // The step is empty when an index follows a closing bracket directly: in
    // "{capture.words[0][1]}" the second round starts on "[".
    if (next != p && !is_identifier(p, next)) return false;
    if (*next == '.') {
      p = next + 1;
      if (p == close) return false;
      continue;
    }
    // A call or an index: find its closing character, then what may follow it.
    const char closing = *next == '(' ? ')' : ']';
    // Stops at the first closing character, without counting nested ones.
    const char* end = next + 1;
    while (end != close && *end != closing) ++end;
    if (end == close) return false;
    p = end + 1;
    if (p == close) return true;
    // A ")" here closes a call opened earlier: in "{normalize(capture(1))}" the first ")" ends the
    // inner call and the second is stepped over, which reaches the closing brace.
    if (*p == ')' || *p == '.') {
      ++p;
    } else if (*p != '[') {
      return false;
    }
  }
}

}  // namespace tir

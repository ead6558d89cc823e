/*
 * Takes an entry apart at its blanks, rewrites the parts and joins them again.
 * replace_special_entries drives this: split_lexicon_entry cuts the text,
 * replace_any_token_entries turns the marks into "(.)+", and rewrite_groups moves blanks into
 * groups that carry a suffix. What links the passes is `blank_after`, which says for each part
 * whether the join still writes a blank behind it. The smaller scanners share one convention: an
 * unclosed "{" shows as a position or end that no valid suffix can have.
 */
#include "compiler/frontend/entry_rewriting.h"

#include <algorithm>
#include <limits>

#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/lexicon_entry.h"

namespace tir::compiler::parser::action {

namespace {

// The byte at `i`, with the text's length reading as the terminating NUL.
char at(const std::string& text, std::size_t i) { return i < text.size() ? text[i] : '\0'; }

// The "]" that closes a bracket expression opened at `open`: the next "]" counts when it stands
// at index 2 or later and no backslash escapes it; npos otherwise (the "[" is then ordinary).
std::size_t bracket_end(const std::string& text, std::size_t open) {
  // Just the first "]" is tried. In "[a\]b]" it stands at index 3 behind a backslash, so the
  // result is npos and the later "]" is not looked for.
  const std::size_t close = text.find(']', open + 1);
  if (close == std::string::npos || close < 2 || text[close - 1] == '\\') return std::string::npos;
  return close;
}

// The search resumes behind the inserted text, so a replacement is not scanned again. `from` must
// not be empty, or the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Clamps instead of narrowing, so a huge line number reads as the largest int and not as a
// negative one.
int report_line(std::uint64_t line) {
  return static_cast<int>(std::min<std::uint64_t>(line, std::numeric_limits<int>::max()));
}

// Tells the last part whether a group before it already took the blank between them: "(a)? (b)?"
// becomes "((a)? )(b)?", with the last group left as it is.
enum class GroupPass { nothing_pending, took_following_blank, took_preceding_blank };

// The group pass over the parts; false when a group cannot be analysed, and then nothing may be
// rewritten.
// Parts that were any-token marks are words to it, although "(.)+" looks like a group.
bool rewrite_groups(std::vector<std::string>& parts, const std::vector<bool>& any_token,
                    std::vector<bool>& blank_after) {
  GroupPass state = GroupPass::nothing_pending;
  const std::size_t last = parts.size() - 1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string& part = parts[i];
    // A word resets the state, so in "(a)? b (c)?" the last group may still take the blank in
    // front of it: "((a)? )b( (c)?)".
    if (any_token[i] || part.empty() || part[0] != '(') {
      state = GroupPass::nothing_pending;
      continue;
    }
    const std::size_t k = part.rfind(')');
    if (k == std::string::npos) return false;
    const auto [suffix_start, suffix_end] = get_closure(part, k);
    // Skips groups without a suffix and those with text behind it, such as "(ab)?cd". An unclosed
    // "{" gives an end of 0, which cannot equal the part's size, so it is skipped too.
    if (suffix_start == suffix_end || suffix_end != part.size()) continue;
    const GroupShape shape = is_multicharacter_token(part);
    if (!shape.ok) return false;
    // The blank can go inside the group's own brackets when there is no "|": "(york)?" becomes "(
    // york)?" or "(york )?". With a single group holding "|", it would join one alternative only,
    // so a new pair of brackets goes around the group instead.
    const bool keeps_its_words = shape.groups > 1 || (shape.length != 1 && !shape.alternatives);
    if (i == last) {
      if (state == GroupPass::took_following_blank) continue;
      // The caller passes at least two parts, so `i - 1` is valid here.
      blank_after[i - 1] = false;
      if (keeps_its_words) {
        part.insert(1, " ");
      } else if (shape.length == 1) {
        part.insert(suffix_end, ")");
        part.insert(0, "( ");
      } else {
        part.insert(shape.length > 1 ? suffix_end - 1 : suffix_end, ")");
        part.insert(0, "( ");
      }
      state = GroupPass::took_preceding_blank;
    } else {
      blank_after[i] = false;
      if (keeps_its_words) {
        part.insert(k, " ");
      } else if (shape.length == 1) {
        part.insert(suffix_end, " )");
        part.insert(0, "(");
      } else {
        // For "(ab|cd)?" the blank and bracket go in front of the suffix, giving "((ab|cd) )?".
        // The later insert at 0 shifts everything, so the insert further back comes first.
        part.insert(shape.length > 1 ? k + 1 : suffix_end, " )");
        part.insert(0, "(");
      }
      state = GroupPass::took_following_blank;
    }
  }
  return true;
}

}  // namespace

void process_capture(const std::string& text, std::size_t& position, std::size_t end) {
  ++position;
  const char suffix = at(text, position);
  if (suffix == '*' || suffix == '+' || suffix == '?') {
    ++position;
  } else if (suffix == '{') {
    const std::size_t close = text.find('}', position);
    // `end + 1` lets callers tell an unclosed "{" from a suffix that ends exactly at `end`.
    position = close == std::string::npos ? end + 1 : close + 1;
  }
}

void process_group(const std::string& text, std::size_t& position, std::size_t end) {
  int depth = 0;
  while (position < end) {
    const char c = at(text, position);
    if (c == '(') {
      ++depth;
    } else if (c == '[') {
      // Jumping to the "]" keeps brackets in a class out of the depth: in "([)])" the ")" at index
      // 2 does not close the group.
      const std::size_t close = bracket_end(text, position);
      if (close != std::string::npos) position = close;
    } else if (c == ')' && --depth == 0) {
      process_capture(text, position, end);
      return;
    }
    ++position;
  }
}

// Blanks inside a group do not split. Each cut drops exactly one blank, which the join can put
// back, and a trailing blank yields an empty last part. Even an empty text gives one part, so the
// result is never empty.
std::vector<std::string> split_lexicon_entry(const std::string& text) {
  std::vector<std::string> parts;
  const std::size_t end = text.size();
  std::size_t start = 0;
  std::size_t position = 0;
  while (position < end) {
    const char c = text[position];
    if (c == '(' && (position == 0 || text[position - 1] == ' ')) {
      if (position > start) parts.push_back(text.substr(start, position - start));
      start = position;
      process_group(text, position, end);
      if (position > end) break;
    } else if (c == ' ') {
      parts.push_back(text.substr(start, position - start));
      start = ++position;
    } else {
      ++position;
    }
  }
  parts.push_back(start < end ? text.substr(start) : std::string());
  return parts;
}

// Equal values mean no suffix. With `k` at 3, "(ab)?" gives (4, 5), "(ab)" gives (4, 4) and
// "(ab){2" gives (4, 0).
std::pair<std::size_t, std::size_t> get_closure(const std::string& part, std::size_t k) {
  if (at(part, k) != ')') return {k, k};
  if (k + 1 >= part.size()) return {k + 1, k + 1};
  const char suffix = part[k + 1];
  if (suffix == '*' || suffix == '?' || suffix == '+') return {k + 1, k + 2};
  if (suffix == '{') {
    const std::size_t close = part.find('}', k + 2);
    return {k + 1, close == std::string::npos ? 0 : close + 1};
  }
  return {k + 1, k + 1};
}

// Counts run through nested groups without a restart; only "|" resets them, at whatever depth.
// "(ab|c)?" gives length 2 and one group, "((ab)c)?" length 3 and two groups. Suffixes are stepped
// over and add nothing.
GroupShape is_multicharacter_token(const std::string& part) {
  GroupShape shape;
  const std::size_t end = part.size();
  int depth = 0;
  unsigned current = 0;
  unsigned largest = 0;
  std::size_t position = 0;
  while (position <= end) {
    const char c = at(part, position);
    if (c == '(') {
      ++depth;
      ++shape.groups;
      ++position;
    } else if (c == ')') {
      process_capture(part, position, end);
      if (--depth == 0) {
        if (position == end) {
          shape.length = std::max(current, largest);
          return shape;
        }
        // "(a)(b)?" lands here at its first ")": the outermost group closes before the part ends.
        // `ok` stays false even if a later group closes at the end.
        shape.ok = false;
      }
    } else if (c == '|') {
      shape.alternatives = true;
      largest = std::max(largest, current);
      current = 0;
      ++position;
    } else if (c == '[') {
      const std::size_t close = bracket_end(part, position);
      if (close != std::string::npos) {
        position = close + 1;
        ++current;
      } else {
        ++position;
      }
    } else {
      ++current;
      ++position;
    }
  }
  // The part never closed its outermost group at its end.
  shape.length = 0;
  shape.groups = 0;
  return shape;
}

void replace_any_token_entries(std::vector<std::string>& parts, std::uint64_t line) {
  static const std::string any_token = "(.)+";
  for (std::string& part : parts) {
    if (part == "<>") {
      part = any_token;
    } else if (part == "(.)*") {
      compiler_warning(" '(.)*' will be replaced with (.)+ ", report_line(line), 0, 16);
      part = any_token;
    } else {
      replace_all(part, "<>", any_token);
    }
  }
}

void replace_special_entries(std::string& entry, std::uint64_t line) {
  if (is_raw_lexicon_entry(entry)) return;
  std::vector<std::string> parts = split_lexicon_entry(entry);
  std::vector<bool> blank_after(parts.size(), true);
  blank_after.back() = false;
  std::vector<bool> any_token(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Recorded before the marks are replaced, because afterwards they can't be told from a group
    // written as "(.)+".
    any_token[i] = parts[i] == "<>" || parts[i] == "(.)*";
  }
  replace_any_token_entries(parts, line);
  if (parts.size() >= 2 && !rewrite_groups(parts, any_token, blank_after)) {
    // Some parts may already be rewritten when a later one fails, so this starts again from
    // `entry`, which is still unchanged.
    std::vector<std::string> whole{entry};
    replace_any_token_entries(whole, line);
    entry = std::move(whole.front());
    return;
  }
  std::string joined;
  // Two extra bytes cover one replaced mark or one wrapped group, which adds three bytes and drops
  // a blank. A part with several marks may need more, and the string then grows.
  joined.reserve(entry.size() + 2 * parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    joined += parts[i];
    if (blank_after[i]) joined += ' ';
  }
  entry = std::move(joined);
}

// True when the suffix allows zero repeats, judging a count by its first digit: "(a){0,2}" passes,
// "(a){1,2}" and "(a)+" do not.
bool has_optional_closure(const std::string& text, std::size_t k) {
  if (at(text, k) != ')' || k + 1 >= text.size()) return false;
  const char next = text[k + 1];
  return next == '*' || next == '?' || (next == '{' && at(text, k + 2) == '0');
}

// Changes nothing and only counts ")" bytes, including those in a class or behind a backslash:
// "((a)b)" gives 2.
std::size_t add_outer_brackets(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), ')'));
}

}  // namespace tir::compiler::parser::action

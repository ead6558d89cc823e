// Formatted strings and arc lines pushed into a Builder.
#include "core-afst/text_format.h"

#include <cstring>
#include <iostream>
#include <stdexcept>

#include "foundation/string_utils.h"

namespace tir::afst {

namespace unicode = tir::string::unicode;

namespace {

using Iterator = std::string::iterator;

const std::string& eps_text() {
  static const std::string text("eps");
  return text;
}

const std::string& any_text() {
  static const std::string text("??");
  return text;
}

const std::string& format_text() {
  static const std::string text("format");
  return text;
}

// The code point at pos taken literally, after an escape reader returned a backslash: either a
// kept escape (the escaped character is next) or a numeric escape that named the backslash.
std::string literal_after_backslash(Iterator& pos, const Iterator& end) {
  if (pos == end) return "\\";
  std::string symbol;
  tir::string::append_utf8(symbol, unicode::next(pos, end));
  return symbol;
}

// Code points read with the escape reader up to the next "]" (consumed) or the end, joined.
std::string bracket_text(Iterator& pos, const Iterator& end, const std::set<char>& escapes,
                         unicode::ErrorCode& report) {
  std::string text;
  while (pos != end) {
    const unsigned c = unicode::next_parse_error_code(pos, end, escapes, &report);
    if (c == ']') break;
    tir::string::append_utf8(text, c);
  }
  return text;
}

// One upper symbol of a line that has an upper side which is not used up.
std::string upper_symbol(Iterator& pos, const Iterator& end, const std::set<char>& escapes,
                         unicode::ErrorCode& report) {
  const unsigned c = unicode::next_parse_error_code(pos, end, escapes, &report);
  if (c == '[') return bracket_text(pos, end, escapes, report);
  if (c == '\\') return literal_after_backslash(pos, end);
  std::string symbol;
  tir::string::append_utf8(symbol, c);
  return symbol;
}

// Lower and upper side of a line; `has_upper` false when the line has no separator.
struct Sides {
  std::string lower;
  std::string upper;
  bool has_upper = false;
};

Sides split_sides(const std::string& line, const std::set<char>& escapes) {
  std::vector<std::string> parts;
  split_up_down(parts, line, nullptr, escapes);
  Sides sides;
  sides.lower = parts[0];
  if (parts.size() == 2) {
    sides.upper = parts[1];
    sides.has_upper = true;
  }
  return sides;
}

// The upper label paired with the next lower one: "in" on a line without an upper side, "eps"
// once the upper side is used up, else the upper side's next symbol.
std::string next_upper(const Sides& sides, Iterator& up, const Iterator& uend,
                       const std::set<char>& escapes, unicode::ErrorCode& report) {
  if (!sides.has_upper) return "in";
  if (up == uend) return eps_text();
  return upper_symbol(up, uend, escapes, report);
}

// A lower character with no meaning of its own: the character, or after a backslash the literal
// that follows.
void append_plain_lower(std::string& lower, unsigned c, Iterator& lp, const Iterator& lend) {
  if (c == '\\') {
    lower = literal_after_backslash(lp, lend);
  } else {
    tir::string::append_utf8(lower, c);
  }
}

bool is_closure_lower(const std::string& lower) { return !lower.empty() && lower[0] == ')'; }

bool lacks_closing_brace(const std::string& lower) {
  return lower.size() >= 2 && lower[1] == '{' && lower.find('}') == std::string::npos;
}

// Texts of the structure problems of arc lines; the line follows in square brackets.
const char* const kMissingOpen = "Error missing open bracket in FST push [";
const char* const kMissingClose = "Error missing close bracket in FST push [";
const char* const kMissingBrace = "Error missing } bracket in FST push [";

void report_structure(const char* problem, const std::string& text, unicode::ErrorCode& report) {
  const std::string message = problem + text + "]";
  std::cerr << message << std::endl;
  report.code = 1;
  if (!report.message.empty()) report.message += '\n';
  report.message += message;
}

// The structure problem of a pair list, or null when its groups balance.
const char* structure_problem(const symbol_pairs& pairs) {
  int open = 0;
  for (const auto& [lower, upper] : pairs) {
    if (upper != format_text()) continue;
    if (lower == "(") {
      ++open;
    } else if (is_closure_lower(lower)) {
      if (open == 0) return kMissingOpen;
      --open;
      if (lacks_closing_brace(lower)) return kMissingBrace;
    }
  }
  return open > 0 ? kMissingClose : nullptr;
}

// Pattern-line parser; `unbalanced` tells a structure problem from a legitimately empty line.
symbol_pairs parse_pattern(const std::string& pattern, const std::set<char>& escapes,
                           unicode::ErrorCode& report, bool& unbalanced) {
  unbalanced = false;
  symbol_pairs pairs;
  Sides sides = split_sides(pattern, escapes);
  Iterator lp = sides.lower.begin();
  const Iterator lend = sides.lower.end();
  Iterator up = sides.upper.begin();
  const Iterator uend = sides.upper.end();
  int open = 0;

  while (lp != lend || (sides.has_upper && up != uend)) {
    std::string lower;
    std::string upper;
    if (lp == lend) {
      lower = eps_text();
    } else {
      Iterator start = lp;
      const unsigned c = unicode::next_parse_error_code(lp, lend, escapes, &report);
      if (c == '.') {
        lower = *start == '.' ? any_text() : std::string(".");
      } else if (c == '[') {
        lower = bracket_text(lp, lend, escapes, report);
      } else if (c == '(' || c == '|') {
        lower.assign(start, lp);
        upper = format_text();
        if (c == '(') ++open;
      } else if (c == ')') {
        if (open == 0) {
          report_structure(kMissingOpen, pattern, report);
          unbalanced = true;
          return {};
        }
        --open;
        upper = format_text();
        get_closure_string(start, lp, lend, lower);
        if (lacks_closing_brace(lower)) {
          report_structure(kMissingBrace, pattern, report);
          unbalanced = true;
          return {};
        }
      } else {
        append_plain_lower(lower, c, lp, lend);
      }
    }
    if (upper != format_text()) upper = next_upper(sides, up, uend, escapes, report);
    pairs.emplace_back(std::move(lower), std::move(upper));
  }
  if (open > 0) {
    report_structure(kMissingClose, pattern, report);
    unbalanced = true;
    return {};
  }
  if (report.code != 0) std::cerr << report.message << std::endl;
  return pairs;
}

}  // namespace

const std::set<char>& fst_line_escapes() {
  static const std::set<char> escapes{'.', '*', '\\', '+', '?', '(', ')',
                                      '[', ']', '{',  '}', ',', '|', '$'};
  return escapes;
}

namespace {

// One piece of a formatted string: a label, or a piece of group structure.
enum class FormattedPiece { label, open, separator, close, end };

// Reads the piece at pos and moves past it; a label's text goes into `label`. A backslash that
// ends the text ends it. The modifier after a ")" is left for the caller.
FormattedPiece next_formatted_piece(const char*& pos, const char* end, std::string& label) {
  const char* const start = pos;
  const unsigned c = unicode::next(pos, end);
  switch (c) {
    case '\\': {
      if (pos == end) return FormattedPiece::end;
      const char* const escaped = pos;
      unicode::next(pos, end);
      label.assign(escaped, pos);
      return FormattedPiece::label;
    }
    case '.':
      label = any_text();
      return FormattedPiece::label;
    case '(':
      return FormattedPiece::open;
    case '|':
      return FormattedPiece::separator;
    case ')':
      return FormattedPiece::close;
    case '[': {
      const char* const close = static_cast<const char*>(std::memchr(pos, ']', end - pos));
      if (close == nullptr) throw std::runtime_error("missing braket ]");
      label.assign(pos, close);
      pos = close + 1;
      return FormattedPiece::label;
    }
    default:
      label.assign(start, pos);
      return FormattedPiece::label;
  }
}

}  // namespace

void add_formatted_string(Builder* builder, const char* text) {
  const char* pos = text;
  const char* const end = text + std::strlen(text);
  std::string symbol;
  while (pos != end) {
    switch (next_formatted_piece(pos, end, symbol)) {
      case FormattedPiece::end:
        return;
      case FormattedPiece::label:
        builder->pushArc(symbol, eps_text());
        break;
      case FormattedPiece::open:
        builder->open_group();
        break;
      case FormattedPiece::separator:
        builder->separator("union");
        break;
      case FormattedPiece::close: {
        if (pos == end) {
          builder->close_group("");
          break;
        }
        const char* const after = pos;
        const unsigned m = unicode::next(pos, end);
        if (m == '*' || m == '+' || m == '?') {
          builder->close_group(std::string(1, static_cast<char>(m)));
        } else if (m == '{') {
          const char* const close = static_cast<const char*>(std::memchr(pos, '}', end - pos));
          if (close == nullptr) throw std::runtime_error("missing } braket]");
          builder->close_group(std::string(pos, close));
          pos = close + 1;
        } else {
          pos = after;
          builder->close_group("");
        }
        break;
      }
    }
  }
}

bool formatted_string_labels(const std::string& text, std::vector<std::string>& labels) {
  labels.clear();
  const char* pos = text.c_str();
  const char* const end = pos + std::strlen(pos);
  std::string label;
  while (pos != end) {
    switch (next_formatted_piece(pos, end, label)) {
      case FormattedPiece::end:
        return true;
      case FormattedPiece::label:
        labels.push_back(label);
        break;
      default:
        return false;
    }
  }
  return true;
}

void add_formatted_string(Builder* builder, const std::string& text) {
  add_formatted_string(builder, text.c_str());
}

void add_formatted_string(std::shared_ptr<Builder>& builder, const char* text) {
  add_formatted_string(builder.get(), text);
}

void add_formatted_string(std::shared_ptr<Builder>& builder, const std::string& text) {
  add_formatted_string(builder.get(), text.c_str());
}

int push_arcs_line(Builder& builder, const std::string& line) {
  if (line.empty()) return kArcLineEmpty;
  unicode::ErrorCode report;
  symbol_pairs pairs;
  bool unbalanced = false;
  if (tir::string::starts_with(line, "regex:")) {
    pairs = parse_pattern(line.substr(6), fst_line_escapes(), report, unbalanced);
  } else {
    pairs = parseline_raw(line, fst_line_escapes(), report);
  }
  if (!unbalanced) {
    // Raw lines can carry structure pairs too, through an upper side "[format]".
    if (const char* problem = structure_problem(pairs)) {
      report_structure(problem, line, report);
      unbalanced = true;
    }
  }
  if (unbalanced) return kArcLineUnbalanced;

  for (const auto& [lower, upper] : pairs) {
    if (upper != format_text()) {
      builder.pushArc(lower, upper);
    } else if (lower == "(") {
      builder.open_group();
    } else if (is_closure_lower(lower)) {
      if (lower.size() == 2) {
        builder.close_group(lower.substr(1, 1));
      } else if (lower.size() > 2 && lower[1] == '{') {
        const auto close = lower.find('}');
        if (close != std::string::npos) builder.close_group(lower.substr(2, close - 2));
      } else {
        builder.close_group("");
      }
    } else if (lower == "|") {
      builder.separator("union");
    } else {
      std::cerr << "unknown format string." << std::endl;
      return kArcLineUnknownFormat;
    }
  }
  return kArcLinePushed;
}

symbol_pairs parseline_raw(const std::string& line, const std::set<char>& escapes,
                           unicode::ErrorCode& report) {
  symbol_pairs pairs;
  Sides sides = split_sides(line, escapes);
  Iterator lp = sides.lower.begin();
  const Iterator lend = sides.lower.end();
  Iterator up = sides.upper.begin();
  const Iterator uend = sides.upper.end();

  while (lp != lend || (sides.has_upper && up != uend)) {
    std::string lower;
    if (lp == lend) {
      lower = eps_text();
    } else {
      const unsigned c = unicode::next_parse_error_code(lp, lend, escapes, &report);
      if (c == '[') {
        const Iterator after_bracket = lp;
        std::string text = bracket_text(lp, lend, escapes, report);
        if (tir::string::starts_with(text, "#end")) {
          lower = std::move(text);
        } else {
          // Only "#end" labels are bracketed on the lower side; otherwise the bracket and its
          // content are ordinary characters.
          lower = "[";
          lp = after_bracket;
        }
      } else {
        append_plain_lower(lower, c, lp, lend);
      }
    }
    std::string upper = next_upper(sides, up, uend, escapes, report);
    pairs.emplace_back(std::move(lower), std::move(upper));
  }
  return pairs;
}

symbol_pairs parseline(const std::string& pattern, const std::set<char>& escapes,
                       unicode::ErrorCode& report) {
  bool unbalanced = false;
  return parse_pattern(pattern, escapes, report, unbalanced);
}

symbol_pairs parseline(std::string_view pattern, const std::set<char>& escapes,
                       unicode::ErrorCode& report) {
  return parseline(std::string(pattern), escapes, report);
}

void split_up_down(std::vector<std::string>& out, const std::string& line, const char*,
                   const std::set<char>& escapes) {
  unicode::ErrorCode report;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const char* pos = begin;

  // Reads up to and including the next "]"; a colon inside is no separator.
  auto skip_bracket = [&]() {
    while (pos != end) {
      if (unicode::next_parse_error_code(pos, end, escapes, &report) == ']') break;
    }
  };

  while (pos != end) {
    const char c = *pos;
    if (c == '\\') {
      if (pos + 1 == end) break;
      const char escaped = pos[1];
      if (escaped == ':') {
        pos += 2;
      } else if (escaped == '[') {
        pos += 2;
        skip_bracket();
      } else if (escaped == '\\') {
        pos += 2;
        if (pos == end) break;
        unicode::next_parse_error_code(pos, end, escapes, &report);
      } else {
        // The whole escaped character, whatever its length.
        ++pos;
        unicode::next(pos, end);
      }
    } else if (c == '[') {
      ++pos;
      skip_bracket();
    } else if (c == ':') {
      out.emplace_back(begin, pos);
      out.emplace_back(pos + 1, end);
      return;
    } else {
      unicode::next(pos, end);
    }
  }
  if (report.code != 0) std::cerr << report.message << std::endl;
  out.push_back(line);
}

bool get_closure_string(std::string::iterator& close_paren, std::string::iterator& after_paren,
                        const std::string::iterator& end, std::string& out) {
  if (after_paren == end) {
    out = ")";
    return false;
  }
  // Problems of escapes here are reported when the caller reads the text again.
  unicode::ErrorCode ignored;
  Iterator pos = after_paren;
  const unsigned m = unicode::next_parse_error_code(pos, end, fst_line_escapes(), &ignored);
  if (m == '*' || m == '+' || m == '?') {
    out.assign(close_paren, pos);
    after_paren = pos;
    return true;
  }
  if (m == '{') {
    while (pos != end) {
      if (unicode::next_parse_error_code(pos, end, fst_line_escapes(), &ignored) == '}') break;
    }
    out.assign(close_paren, pos);
    after_paren = pos;
    return true;
  }
  out = ")";
  return false;
}

}  // namespace tir::afst

// Source positions and ranges over a test's own source text, made the way a grammar hands them
// to the front end: the position iterator counts the lines it walks past. Header-only, so only
// the front end's tests pull in the grammar iterator.
#pragma once

#include <cstddef>
#include <string>

#include <boost/range/iterator_range.hpp>
#include <boost/spirit/include/support_line_pos_iterator.hpp>

namespace tir::testing {

using SourcePosition = boost::spirit::line_pos_iterator<std::string::const_iterator>;
using SourceRange = boost::iterator_range<SourcePosition>;

// The position `offset` bytes into `source`.
inline SourcePosition position_at(const std::string& source, std::size_t offset) {
  SourcePosition at(source.cbegin());
  for (std::size_t i = 0; i < offset && i < source.size(); ++i) ++at;
  return at;
}

// The start of line `line` (1-based) of a text made of line feeds only.
inline SourcePosition line_start(const std::string& blank_lines, int line) {
  return position_at(blank_lines, line > 1 ? static_cast<std::size_t>(line - 1) : 0);
}

// The start of line `line` (1-based, up to 20) of one shared text of blank lines: a node's
// position for tests that only need its line.
inline SourcePosition blank_line_start(int line) {
  static const std::string blank_lines(20, '\n');
  return line_start(blank_lines, line);
}

// The range of the first occurrence of `part` in `source`; empty at the end when it is absent.
inline SourceRange range_in(const std::string& source, const std::string& part) {
  std::size_t at = source.find(part);
  if (at == std::string::npos) at = source.size();
  const SourcePosition first = position_at(source, at);
  return SourceRange(first, position_at(source, at + part.size()));
}

}  // namespace tir::testing

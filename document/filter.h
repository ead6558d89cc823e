// Filters over concept names and texts. A RegexFilter takes its compiled expression from the
// shared regex cache, so building one for a pattern already seen compiles nothing.
#pragma once

#include <string>
#include <utility>

#include "document/annotation.h"
#include "foundation/regex.h"

namespace tir {

class BaseFilter {
 public:
  // True for a concept whose uri passes, deleted or not; false for any other annotation.
  virtual bool check(const Annotation* annotation) const = 0;
  // As check(), but false for a deleted concept.
  virtual bool operator()(const Annotation* annotation) const = 0;
  virtual bool operator()(const std::string& text) const = 0;
  virtual ~BaseFilter() = default;
};

// Whole-text match of a rule-language pattern, case-sensitive. Built from "/pattern/" or from
// the bare pattern; an invalid pattern throws what tir::Regex or tir::vex::convert_range throws.
class RegexFilter : public BaseFilter {
 public:
  explicit RegexFilter(const std::string& pattern);

  bool check(const Annotation* annotation) const override;
  bool operator()(const Annotation* annotation) const override;
  bool operator()(const std::string& text) const override;

  std::string text;  // the pattern, without enclosing slashes
  Regex regex;
};

// Byte-for-byte equality with one text.
class LiteralFilter {
 public:
  explicit LiteralFilter(std::string text) : text(std::move(text)) {}
  bool operator()(const std::string& other) const { return other == text; }

  std::string text;
};

}  // namespace tir

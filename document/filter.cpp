/*
 * Matches concept uris and plain texts against one compiled pattern. The annotation's type is
 * tested before the cast, which is valid only for a Concept.
 */
#include "document/filter.h"

namespace tir {

namespace {

std::string strip_slashes(const std::string& pattern) {
  // The size test keeps a lone "/", both first and last character, as it is; "/a.b/" becomes
  // "a.b".
  if (pattern.size() > 1 && pattern.front() == '/' && pattern.back() == '/') {
    return pattern.substr(1, pattern.size() - 2);
  }
  return pattern;
}

}  // namespace

// `regex` is built from the member `text`, which must stay declared before it.
RegexFilter::RegexFilter(const std::string& pattern)
    : text(strip_slashes(pattern)), regex(vex_regex(vex::convert_range(text))) {}

bool RegexFilter::check(const Annotation* annotation) const {
  return annotation != nullptr && annotation->type == Concept::type_id &&
         regex.regex_match(static_cast<const Concept*>(annotation)->uri);
}

bool RegexFilter::operator()(const Annotation* annotation) const {
  return check(annotation) && !static_cast<const Concept*>(annotation)->is_deleted();
}

bool RegexFilter::operator()(const std::string& value) const { return regex.regex_match(value); }

}  // namespace tir

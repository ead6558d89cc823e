#include "rules/lookup_conditions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "actions/action_state.h"
#include "actions/memento.h"
#include "document/annotation_strings.h"
#include "document/attributes.h"
#include "document/blackboard.h"
#include "foundation/regex.h"
#include "foundation/string_utils.h"

namespace tir {

namespace {

bool is_regex_pattern(const std::string& pattern) {
  return pattern.size() >= 2 && pattern.front() == '/' && pattern.back() == '/';
}

bool matches(const std::string& sequence, const std::string& value) {
  std::string without_blanks;
  const std::string* pattern = &value;
  if (value.find(' ') != std::string::npos) {
    without_blanks = value;
    without_blanks.erase(std::remove(without_blanks.begin(), without_blanks.end(), ' '),
                         without_blanks.end());
    pattern = &without_blanks;
  }
  if (!is_regex_pattern(*pattern)) return sequence == *pattern;
  // Through the shared cache: rules repeat the same few patterns for every concept they make.
  const Regex regex = vex_regex(vex::convert_range(pattern->substr(1, pattern->size() - 2)));
  return regex.regex_match(sequence);
}

}  // namespace

bool apply_pos_filter(AnnotationCollection& /*list*/, Concept* concept_) {
  // Most concepts carry no attributes: they are let through without a name looked up.
  if (concept_->attributes().own.empty() && !concept_->attributes().shared) return true;
  if (!concept_->has_attribute("pos")) return true;
  const std::string sequence = get_pos_sequence(concept_);
  bool result = false;
  const auto range = concept_->attributes().own.equal_range("pos");
  // Every pattern is evaluated, so an invalid one is reported even after a match.
  for (auto it = range.first; it != range.second; ++it) {
    if (matches(sequence, to_string(it->second))) result = true;
  }
  concept_->remove_attributes("pos");
  if (!result) concept_->flags |= Concept::deleted;
  return result;
}

void apply_conditions(Blackboard& blackboard, Concept* concept_) {
  // Most concepts carry no attributes, so no condition either.
  if (concept_->attributes().own.empty()) return;
  bool held = true;
  const auto range = concept_->attributes().own.equal_range("_condition");
  std::vector<std::string> pieces;
  const MementoStore* store = action_state(blackboard).memento_store.get();
  for (auto it = range.first; it != range.second; ++it) {
    if (store == nullptr) {
      concept_->flags |= Concept::deleted;
      continue;
    }
    if (!held) break;
    pieces.clear();
    string::split_vector(pieces, to_string(it->second), '=', false);
    held = pieces.size() >= 2 &&
           store->has(pieces[0], pieces[1], static_cast<unsigned>(concept_->begin));
  }
  if (!held) concept_->flags |= Concept::deleted;
}

}  // namespace tir

// The rule-based splitter's cut decisions that look beyond the scan's current mark: after a full
// stop inside a run, and the optional sentence-end rules (SentenceEndRules) of one run.
#pragma once

#include <string_view>
#include <vector>

#include "analyzer/sentence_splitter.h"
#include "analyzer/sentence_splitter_cursor.h"

namespace tir::splitter_detail {

// The cut decision after a full stop inside a run (in_abbrev_sentence_begin_condition);
// `internet_in_run` (when known) says whether [word_start, run_end) holds '@' or '/'.
const char* in_abbrev_condition(const char* cursor, const char* word_start, const char* run_end,
                                const char* next, const char* end, bool line_feed,
                                const bool* internet_in_run);

// What stands before an end mark, for the optional rules.
enum class Before { word, abbreviation };

// The optional rules of one splitter run. They read the text around the cursor and set its cut.
class OptionalRules {
 public:
  explicit OptionalRules(const SentenceEndRules& end_rules);
  OptionalRules(const OptionalRules&) = delete;
  OptionalRules& operator=(const OptionalRules&) = delete;

  // The cut after the end mark (or run of marks) that ends at `after`; sets the cursor's cut and
  // moves it past closing marks that join the sentence. Returns whether it cut.
  bool cut_after_end_mark(Cursor& cursor, const char* after, Before before) const;
  // Whether the line that ends at `line_break` was ended by its writer rather than wrapped.
  static bool line_ended_by_writer(Cursor& cursor, const char* line_break, const char* next);
  // Whether the line that `line_begin` (past its indentation) begins continues a wrapped line.
  static bool continues_wrapped_line(Cursor& cursor, const char* line_begin);
  // Whether [from, to) is two or more letters, each followed by a full stop ("U.S.", "J.M.").
  static bool is_initialism(const char* from, const char* to);
  // Whether the word at `next` is one of the language's sentence starters.
  bool is_sentence_starter(const char* next, const char* end) const;
  // Whether the full stop at the cursor's current code point ends a plain word.
  static bool plain_word_before_full_stop(const Cursor& cursor, bool internet);

  const SentenceEndRules rules;

 private:
  const bool mark_rules_;  // some rule that acts after end marks is on
};

}  // namespace tir::splitter_detail

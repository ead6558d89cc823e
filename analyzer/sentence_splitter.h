// The rule-based sentence splitter's building blocks: its option keys and limits, the header
// prefix expression, the character tests and the cut decisions. The splitter itself is
// tir::Analyzer::text_to_annotations_v2. Positions are pointers into one UTF-8 text whose bytes
// before a position belong to the same text; the functions decode with utfcpp and throw its
// errors on malformed input.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/regex.h"

namespace tir {

class Blackboard;

namespace splitter_keys {
inline constexpr char sentyziser[] = "sentyziser";
inline constexpr char tokenizer_locale[] = "tokenizer_locale";
// A word that a letter, a hyphen and a line break split, continued in lower case on the next
// line, becomes one token whose literal leaves out the hyphen and line break; its offsets span
// the caller's bytes it was made from, hyphen and line break included. Other tokens keep the
// offsets of their own characters.
inline constexpr char resolve_hyphen[] = "resolve_hyphen";
// Further sentence-end rules a language turns on, as a comma-separated list of rule names
// (SentenceEndRules); none by default.
inline constexpr char sentence_ends[] = "sentence_ends";
// Words that commonly begin a sentence (separated by blanks or commas), for the "initials" rule.
inline constexpr char sentence_starters[] = "sentence_starters";
// The last words of the formulas that close a letter before its signature ("regards" of "Best
// regards,"), in lower case, separated as the sentence starters are; for "mail_headers".
inline constexpr char closing_formulas[] = "closing_formulas";
}  // namespace splitter_keys

// The optional sentence-end rules, for text written without careful punctuation (web text,
// mail). Each is off unless named in "sentence_ends":
//   "lower_case"  a '?' or '!' run, or a full stop after a plain word (letters or digits, no
//                 other full stop, not an abbreviation) or after a bracket or quote, followed
//                 by white space and a lower-case letter ends a sentence;
//   "closing_marks" closing brackets and quotes glued to an end mark belong to the sentence it
//                 ends: the cut comes after them when white space and a sentence start follow,
//                 even after an abbreviation's full stop; an end mark glued to a following
//                 word or address ("wait...@mail") ends nothing (in the fix-up too);
//   "brackets"    after an end mark and white space, an opening bracket before a capital letter
//                 or a quote begins a sentence (". (Laughter.) Then");
//   "line_layout" a single line break ends a sentence where the writer ended the line: when the
//                 next line's first word would have fitted on it within the paragraph's width
//                 (its widest line, at least 40 code points, less a tenth). Lines filled to
//                 the width are wrapped text and go on. The "sentyziser" line count is not used
//                 then; blank lines, bullets, code blocks and field lines cut as before;
//   "initials"    a run of two or more letters each with a full stop ("U.S.", "J.M.") ends a
//                 sentence only before one of the "sentence_starters" words ("in the U.S. The
//                 talks", not "the J.M. Huber company"); blank lines still end one;
//   "mail_headers" the lines of mail headers and signatures that copied text runs together: a
//                 date and time stamp ("04/26/2001 07:17 AM") is a sentence of its own after a
//                 sender's name or address and before what follows it, and a web or mail
//                 address ends a sentence before a capital letter or another address (not
//                 before the "Sat, 04 Jun" date of a changelog's trailer); a letter's
//                 closing formula of at most three words, opening its sentence and ending in
//                 one of the "closing_formulas" words and a comma ("Best regards,"), ends the
//                 sentence before the capital of the signature.
struct SentenceEndRules {
  bool lower_case = false;
  bool closing_marks = false;
  bool brackets = false;
  bool line_layout = false;
  bool initials = false;
  bool mail_headers = false;
  // Sorted; read only with `initials` and `mail_headers`; null for none. Shared, as every
  // document of a package reads the same lists (see shared_word_list()).
  std::shared_ptr<const std::vector<std::string>> sentence_starters;
  std::shared_ptr<const std::vector<std::string>> closing_formulas;
};

// The rules named in a "sentence_ends" setting (names separated by commas, blanks around them
// ignored); an unknown name is a tir::Exception "Unknown sentence end rule: [name]".
SentenceEndRules read_sentence_end_rules(const std::string& setting);
// The words of a "sentence_starters" setting (separated by blanks, tabs, line feeds or commas),
// sorted and without repeats.
std::vector<std::string> read_sentence_starters(const std::string& setting);
// read_sentence_starters() of `setting`, as a list the calling thread keeps for the settings it
// read last: every document of a package reads the same lists, and reading the English
// package's sentence starters anew cost a tenth of a short paragraph's analysis.
std::shared_ptr<const std::vector<std::string>> shared_word_list(const std::string& setting);

// Field-line limits in bytes, from VEXLAN_MAX_FIELD_SIZE (default 60) and VEXLAN_MAX_VALUE_SIZE
// (default 80), read once when the library loads.
int max_field_size();
int max_value_size();

// The line-break count of a "sentyziser" setting: its first comma-separated item as a decimal
// integer (read in the C locale, as std::stoi reads it and with its errors: std::invalid_argument
// or std::out_of_range, both "stoi"); 3 for an empty setting.
int sentyziser_line_breaks(const std::string& setting);

// What a single line break does under a "sentyziser" setting of the rule-based splitter. Besides
// a count, the setting may name a mode:
//   "layout"     the "line_layout" rule decides, whatever "sentence_ends" says;
//   "lines"      every line break ends a sentence;
//   "paragraphs" no single line break does (an empty line still does).
// A count leaves "line_layout" as "sentence_ends" has it; the count acts only without it.
struct LineBreakMode {
  enum class Layout { as_configured, on, off };
  int line_breaks = 3;
  Layout layout = Layout::as_configured;
};
// Errors of a count as sentyziser_line_breaks.
LineBreakMode read_line_break_mode(const std::string& setting);

// The parts of the header-prefix expression; "(:?" admits an optional colon before a group.
inline constexpr char header_prefix_pattern_nr[] = "(:?[0-9]{1,2}[a-z]?[.)]){1,4}";
inline constexpr char header_prefix_pattern_letters[] = "(:?[a-z][1-9]?[.)]){1,4}";
std::string get_header_prefix();
// get_header_prefix() compiled once (Perl syntax, case-sensitive).
const Regex& header_prefix_pattern();

// Character tests on one code point.
bool has_internet_sym(unsigned int c);                 // '@' or '/'
bool has_dots(unsigned int c);                         // '.'
bool abbrev_end(unsigned int c);                       // '.', '@', '/' or ICU alphanumeric
bool abbrev_allowed_abbrev(unsigned int c);            // ICU lower, upper, decimal digit, - . / : @
bool abbrev_begin(unsigned int c);                     // LF, CR, tab, space
bool is_ellipsis(unsigned int c);                      // U+2026
bool is_bullet_point(unsigned int c);                  // * + -
bool end_of_sentence(unsigned int c);                  // ! . ? U+2026
bool end_of_sentence_QE(unsigned int c);               // ! ?
bool end_of_sentence_crfl(unsigned int c, bool flag);  // '.' with the flag set
bool token_delimiter(unsigned int c);  // ICU space or punctuation, '!', U+00A1, U+00BF
bool header_end(unsigned int c);       // ')', else neither ICU space nor punctuation
// ) ] } " ' U+2019 U+201D U+00BB: marks that close what an end mark may stand inside of (an
// ASCII quote glued to the end mark closes rather than opens).
bool is_closing_mark(unsigned int c);

// Whether a line feed comes among the white space that starts at `from`, before the first other
// code point or `to`.
bool has_crlf_until_next_sentence_condition(const char* from, const char* to);

// Cut decision after a '!', '?', '.' or U+2026 at `end_mark`: `next` is the first code point
// after `cursor` that is not white space, `line_feed` whether a line feed lies between. Returns
// `next` for a cut, `end` for none.
const char* sentence_begin_condition(const char* end_mark, const char* cursor, const char* next,
                                     const char* end, bool line_feed);

// Cut decision after a full stop ending at `cursor`, inside the run [word_start, run_end) of
// abbreviation characters. Returns where to cut (run_end, or the full stop itself so that it
// begins the next sentence), or `end` for none.
const char* in_abbrev_sentence_begin_condition(const char* cursor, const char* word_start,
                                               const char* run_end, const char* next,
                                               const char* end, bool line_feed);

// The end of a header line starting at `from`: (true, position of its line break), (true, just
// after a full stop that follows at least six code points and precedes a space or line break),
// (true, end) at the end of the text, or (false, end) after 101 code points without an end.
std::pair<bool, const char*> find_end_of_header(const char* from, const char* end);

// Makes the sentence [start, cut) (trailing ASCII white space dropped unless cut is the end),
// appends it to the document and tokenizes it; a sentence that gets no annotation is removed
// again. Then moves both start and cut past the white space that follows the cut.
void create_sentence_obj(Blackboard& bb, const char*& start, const char*& cut,
                         const char* text_start, const char* text_end);

}  // namespace tir

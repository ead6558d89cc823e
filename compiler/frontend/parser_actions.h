// Checks the rule-language grammars run on rule tokens and on the texts of rule and lexicon
// entries while they parse. Each check reports its own problems through the compiler reporters,
// so a grammar only acts on the answer (accept or fail softly) or on the text handed back. A few
// checks end the whole parse with ParseException once they have reported.
//
// These run on the parsing thread and read that thread's parse context: strict mode and the
// raw-lexicon-entries option come from its Blackboard, columns are counted from its text start.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <boost/range/iterator_range.hpp>
#include <boost/spirit/include/support_line_pos_iterator.hpp>

#include "foundation/utf8.h"

namespace tir::compiler::parser {

using SourcePosition = boost::spirit::line_pos_iterator<std::string::const_iterator>;
// The text a production matched; its begin carries the 1-based line.
using SourceRange = boost::iterator_range<SourcePosition>;

// Lexicon entries: a line feed is an error (a forgotten ','), a tab a warning; one report each.
void check_lexicon_carriage_return(const SourceRange& range, const std::string& entry);

// For the exception being handled (call it only inside a catch block), the text of an escape the
// decoder could not turn into a character: a numeric escape cut short, one that names no Unicode
// character (a surrogate or a value above 10FFFF), or a backslash ending the `what` ("text",
// "range"). Any other exception is thrown on.
std::string failed_escape_message(const char* what);

// clean_and_trim with the given set, dropped escapes going to `report`. An escape the decoder
// cannot read is an error at (`line`, `column`) naming `shown`, and ends the parse with
// ParseException.
void clean_escapes_or_end_parse(std::string& value, const std::set<char>& escapes,
                                string::unicode::ErrorCode& report, const std::string& shown,
                                int line, int column);

namespace action {

// Backslash escapes kept in entry texts for the pattern compilers that read them later.
const std::set<char>& entry_escapes();        // . * \ + ? : ( ) [ ] { } , | $
const std::set<char>& token_entry_escapes();  // entry_escapes plus ' " =
const std::set<char>& canonical_escapes();    // entry_escapes plus ' "

// "alnum", "alpha", "digit", "lower", "title", "upper", "xdigit".
const std::set<std::string>& possible_character_properties();

bool is_valid_pos(const std::string& name);
// Reports the unknown name with every known tag, sorted.
bool is_valid_pos_iter(const SourceRange& range);
// In strict mode a property may not begin with an upper-case letter.
bool is_valid_property(const std::string& name);

// A repetition count split at ",": one value, or a left and an optional right bound. A bad bound
// is reported and ends the parse; a bad shape is reported and answers false. `text` is the count
// as written, for the messages.
bool check_range(const std::vector<std::string>& parts, const std::string& text,
                 const SourceRange& range, bool zero_allowed);
// «length(2,8)»: the left bound must be at least 1.
bool check_length_closure_value_location(const SourceRange& range);
// «{0,2}», «+», «*», «?» after an entry group: always matches, a bad count is only reported.
bool check_closure_value_location(const SourceRange& range);
// The digits of a rule token's or group's «{n}» or «{n,m}» (braces left out): a bound that is
// not a 32-bit integer is reported at the count and ends the parse. True otherwise.
bool check_repetition_count(const SourceRange& range);
// Trims the closure in place and returns it.
std::string check_closure_value(std::string& closure);

// The text between "\Q" and "\E", each character that entries read as a pattern character
// (those of entry_escapes) escaped with a backslash, so the entry takes the text as it is.
std::string quote_literal_text(const std::string& text);

// Four hexadecimal digits to the UTF-8 encoding of their code point; a surrogate comes back as
// the escape written ("\\u" and the digits), for the entry's clean-up to report.
std::string hex_to_string(const std::string& digits);

// "[:alpha:]" stays; "[:range(a-z):]" becomes "[:#a-z#:]"; anything rejected becomes
// "[:none:]" after an error at line 0 (the check has no position).
std::string check_character_class(const std::string& text);

// Entry clean-ups: escapes resolved (keeping those of the entry's set) and the text trimmed. An
// escape that is dropped gives a warning; one the decoder cannot read (see
// clean_escapes_or_end_parse) is an error that ends the parse, and so is a NUL character, raw
// or escaped, reported where it stands. Answer true otherwise. The rule entry's warning carries
// its column too.
bool cleanup_location_token_entry(const SourceRange& range, std::string& value);
bool cleanup_location_lexicon_entry(const SourceRange& range, std::string& value);
// A lexicon entry's main text; its optional groups and any-token marks are rewritten unless the
// build keeps raw lexicon entries.
bool check_lexicon_entry(const SourceRange& range, std::string& value);

// The name when it is a tag; otherwise an error listing the tags and the empty text.
std::string check_pos(const std::string& name);

}  // namespace action
}  // namespace tir::compiler::parser

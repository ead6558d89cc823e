// The text forms that lexicon lookup and rule matching compare: lower-cased, and normalised
// (accents stripped, compatibility characters folded), per code point and per word. UTF-8 in and
// out; malformed input throws the utfcpp errors of the decoder. Safe on any thread.
#pragma once

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/utf8.h"

namespace tir::string {

// True until ICU fails to supply a normaliser; once cleared, no further normaliser is requested.
bool& display_icu_error_message();

// ICU's shared NFKD and NFKC instances, obtained once when the library loads; null when ICU
// could not supply them. The composer is also null when the NFKD request had already failed.
const UNormalizer2* init_decomposer();
const icu::Normalizer2* init_composer();
const UNormalizer2* decomposer();
const icu::Normalizer2* composer();
const icu::Normalizer2* get_composer();

// Code points without a decomposition that are folded all the same (2 entries).
const std::map<unsigned, unsigned>& tir_convert();
// Typographic characters replaced in input text (14 entries). U+2019 is deliberately absent.
const std::map<unsigned, unsigned>& tir_input_converter();

// Whether the unit, or some unit of the string, is a combining diacritical mark (U+0300-U+036F).
bool is_decomposed(const char16_t& unit);
bool is_decomposed(const icu::UnicodeString& text);

// The NFKC form of the text. Without an NFKC normaliser the text is returned unchanged: the
// callers only recompose decomposed input, which is still correct (if not canonical) as it is.
icu::UnicodeString compose(const icu::UnicodeString& text);

// Per-code-point policies, used as template arguments by the text streams. `convert` returns
// the code points that replace one code point (one or more). `convert_into` appends the same
// result to `out` as UTF-8 and allocates nothing beyond the growth of `out`; `c` must be a
// valid code point (as the decoder delivers it).
struct ToLowerCharTraits {
  static std::vector<unsigned> convert(unsigned c);
  static void convert_into(unsigned c, std::string& out);
};

struct NormalizeCharTraits {
  static std::vector<unsigned> convert(unsigned c);
  static void convert_into(unsigned c, std::string& out);
};

struct NormalizeToLowerCharTraits {
  static std::vector<unsigned> convert(unsigned c);
  static void convert_into(unsigned c, std::string& out);
};

// Word functions: every code point of the UTF-8 text through one transform.
std::string to_lower(const std::string& text);
std::string lowercase_word(const std::string& text);
std::string normalize_word_keep_case(const std::string& text);
// The normalised lookup form that both the compiler and the runtime use for lexicon words.
std::string normalize_word(const std::string& text);

// When the word starts with an upper-case letter: sets `out` to the word with that letter
// lower-cased and returns true. Otherwise returns false and leaves `out` alone. An empty word
// throws utf8::not_enough_room.
bool lower_initial_cap_word(const std::string& word, std::string& out);
bool starts_with_lowercase(std::string_view text);

// Capitalises each word; space and hyphen end a word and become `separator` (nothing when 0),
// a full stop is kept and also ends a word.
std::string camel_case_word(const std::string& text, char separator);
// As camel_case_word, but a word that already mixes cases keeps them after its first
// non-capital letter, so "McDonald" survives and "IBM" becomes "Ibm".
std::string uri_camel_case_word(const std::string& text, char separator);
std::string make_uri(const std::string& text);

// U+2018 and U+2019 become the apostrophe.
std::string cleanup_input_data(const std::string& text);
// The replacements of tir_input_converter applied to the text.
std::string cleanup_input(const std::string& text);

// The normalised lexicon entry. Sets `status` to 2 when normalising changed an entry without
// hyphen or underscore, to 1 when a spaced dash was removed; otherwise leaves it as it was.
std::string cleanup_normalized_entry(const std::string& entry, int& status);

// Resolves escapes (keeping those in `escapes`), trims control bytes and spaces at both ends,
// collapses runs of spaces, and resolves escapes once more. Invalid escapes go to `report`.
void clean_and_trim(std::string& text, const std::set<char>& escapes, unicode::ErrorCode* report);

namespace detail {
// Start-up seams: the same steps as init_decomposer/init_composer with ICU's getter passed in,
// so that a failing ICU can be simulated.
using NfkdGetter = const UNormalizer2* (*)(UErrorCode*);
using NfkcGetter = const icu::Normalizer2* (*)(UErrorCode&);
const UNormalizer2* init_decomposer(NfkdGetter get);
const icu::Normalizer2* init_composer(NfkcGetter get);

// The slots behind decomposer() and composer(). Only tests write them, to run the code
// without a normaliser; nothing else may change them after loading.
const UNormalizer2*& decomposer_slot();
const icu::Normalizer2*& composer_slot();
}  // namespace detail

}  // namespace tir::string

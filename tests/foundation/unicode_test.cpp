/*
 * Checks the word-level Unicode helpers: normalising, lower-casing, camel-casing, cleaning up
 * typed text and lexicon entries, and composing to NFKC. Expected texts are spelled as code points
 * or raw UTF-8 bytes, and the word-form tests compare hex dumps so that a mismatch shows its exact
 * bytes. The tests share state that outlives a single test: the two normaliser slots and the flag
 * returned by display_icu_error_message(). WithoutNormaliser and the start-up fixture put that
 * state back when they finish, since the other tests rely on both normalisers being present.
 */
#include "foundation/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/utf8.h"
#include "tests/support/capture.h"

namespace tir::string {
namespace {

// UTF-8 text from code points, so that look-alike characters stay readable in the tables.
std::string cps(std::initializer_list<unsigned> code_points) {
  // An initializer_list stores its elements contiguously, so begin() and end() serve as the
  // pointer range that from_uint encodes. A surrogate or a value above 0x10FFFF in a table would
  // throw here rather than give odd bytes.
  return from_uint(code_points.begin(), code_points.end());
}

std::string hex(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char matters: a plain char may be signed, and 0xC3 would then shift to a
  // negative index. As unsigned, 0xC3 gives digits 12 and 3, so "\xC3\x89" prints as "C3 89".
  for (unsigned char b : text) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// Runs a test without one or both ICU normalisers, as after a failed start-up.
class WithoutNormaliser {
 public:
  // The arguments name what stays available: false empties that slot, true leaves it alone. Both
  // pointers are saved in the initialiser list, before the body can overwrite a slot.
  WithoutNormaliser(bool decomposer, bool composer)
      : saved_decomposer_(detail::decomposer_slot()), saved_composer_(detail::composer_slot()) {
    if (!decomposer) detail::decomposer_slot() = nullptr;
    if (!composer) detail::composer_slot() = nullptr;
  }
  // Restoring in the destructor also covers a test that leaves early. The guard has to be a named
  // local; a temporary would put the slots back before the test's first check.
  ~WithoutNormaliser() {
    detail::decomposer_slot() = saved_decomposer_;
    detail::composer_slot() = saved_composer_;
  }

 private:
  // Borrowed pointers: ICU owns its normaliser singletons, so nothing here deletes them.
  const UNormalizer2* saved_decomposer_;
  const icu::Normalizer2* saved_composer_;
};

// ---------------------------------------------------------------------------------------------
// Constant tables

TEST(ConversionTables, FoldTableHoldsTheTwoStrokedLs) {
  // Both cases map to the small l, 0x6C. This is why the form that keeps case also turns a capital
  // L with stroke into "l".
  const std::map<unsigned, unsigned> expected{{0x0141, 0x6C}, {0x0142, 0x6C}};
  EXPECT_EQ(tir_convert().size(), 2u);
  EXPECT_EQ(tir_convert(), expected);
}

TEST(ConversionTables, InputConverterHoldsFourteenTypographicCharacters) {
  const std::map<unsigned, unsigned> expected{
      {0x0141, 0x6C}, {0x0142, 0x6C}, {0x2018, 0x27}, {0x201A, 0x2C}, {0x201B, 0x27},
      {0x201C, 0x22}, {0x201D, 0x22}, {0x201E, 0x22}, {0x201F, 0x22}, {0x2032, 0x27},
      {0x2033, 0x22}, {0x2035, 0x27}, {0x2036, 0x22}, {0x204E, 0x2A},
  };
  EXPECT_EQ(tir_input_converter().size(), 14u);
  EXPECT_EQ(tir_input_converter(), expected);
  // The right single quote is deliberately pinned as absent. As a result cleanup_input leaves
  // U+2019 alone, while cleanup_input_data turns it into an apostrophe.
  EXPECT_EQ(tir_input_converter().count(0x2019), 0u);
}

// ---------------------------------------------------------------------------------------------
// Start-up

TEST(NormaliserStartUp, IcuSuppliesBothNormalisers) {
  // The flag doubles as a success marker: it starts true and a failed normaliser request clears
  // it.
  EXPECT_TRUE(display_icu_error_message());
  EXPECT_NE(decomposer(), nullptr);
  EXPECT_NE(composer(), nullptr);
  EXPECT_EQ(get_composer(), composer());
}

// The fake getters are passed as plain function pointers and cannot capture anything, so their
// counters and the code they report live in static members. The fixture resets the counters but
// not failure; a test that expects a getter to run sets failure first.
struct GetterCalls {
  static inline int nfkd = 0;
  static inline int nfkc = 0;
  static inline UErrorCode failure = U_ZERO_ERROR;
};

// Takes the status by pointer, matching ICU's C function unorm2_getNFKDInstance, so it can stand
// in for that function in init_decomposer.
const UNormalizer2* failing_nfkd(UErrorCode* status) {
  ++GetterCalls::nfkd;
  *status = GetterCalls::failure;
  return nullptr;
}

// The C++ counterpart takes the status by reference, as icu::Normalizer2::getNFKCInstance does.
const icu::Normalizer2* failing_nfkc(UErrorCode& status) {
  ++GetterCalls::nfkc;
  status = GetterCalls::failure;
  return nullptr;
}

// Raises the error flag before each test, because a lowered flag would stop the getters from being
// called at all. Raising it again afterwards keeps a provoked failure from leaking into later
// tests.
class NormaliserStartUpFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    GetterCalls::nfkd = 0;
    GetterCalls::nfkc = 0;
    display_icu_error_message() = true;
  }
  void TearDown() override { display_icu_error_message() = true; }
};

// The order of the two calls is the point. The failed decomposer request prints its line and
// clears the flag; init_composer then sees the cleared flag and returns null without calling its
// getter, so only one message appears. U_MISSING_RESOURCE_ERROR is 2, hence "0x2".
TEST_F(NormaliserStartUpFailure, FailedDecomposerReportsOnceAndNoComposerIsRequested) {
  GetterCalls::failure = U_MISSING_RESOURCE_ERROR;
  testing::CaptureStderr err;
  EXPECT_EQ(detail::init_decomposer(&failing_nfkd), nullptr);
  EXPECT_FALSE(display_icu_error_message());
  EXPECT_EQ(detail::init_composer(&failing_nfkc), nullptr);
  EXPECT_EQ(err.finish(), "Could not init unorm2_getNFKDInstance 0x2\n");
  EXPECT_EQ(GetterCalls::nfkd, 1);
  EXPECT_EQ(GetterCalls::nfkc, 0);
}

// Here the flag is still raised when the composer is requested, so its own failure is reported.
// Code 15 prints as "0xf", which fixes both the base and the letter case.
TEST_F(NormaliserStartUpFailure, FailedComposerReportsItsCodeInLowerCaseHex) {
  GetterCalls::failure = U_BUFFER_OVERFLOW_ERROR;  // 15
  testing::CaptureStderr err;
  EXPECT_EQ(detail::init_composer(&failing_nfkc), nullptr);
  EXPECT_EQ(err.finish(), "Could not init icu::Normalizer2::getNFKCInstance 0xf\n");
  EXPECT_FALSE(display_icu_error_message());
}

TEST_F(NormaliserStartUpFailure, ClearedFlagAsksIcuForNothing) {
  display_icu_error_message() = false;
  testing::CaptureStderr err;
  EXPECT_EQ(detail::init_decomposer(&failing_nfkd), nullptr);
  EXPECT_EQ(detail::init_composer(&failing_nfkc), nullptr);
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(GetterCalls::nfkd + GetterCalls::nfkc, 0);
}

// The real getters hand back shared singletons, so a second request must yield the same pointers
// that start-up stored. Success prints nothing and leaves the flag raised.
TEST_F(NormaliserStartUpFailure, SuccessfulRequestsReturnIcusInstancesSilently) {
  testing::CaptureStderr err;
  EXPECT_EQ(detail::init_decomposer(&unorm2_getNFKDInstance), decomposer());
  EXPECT_EQ(detail::init_composer(&icu::Normalizer2::getNFKCInstance), composer());
  EXPECT_EQ(err.finish(), "");
  EXPECT_TRUE(display_icu_error_message());
}

// ---------------------------------------------------------------------------------------------
// Normalised forms of words

struct NormalizeCase {
  const char* what;
  std::string input;
  std::string lower;      // normalize_word
  std::string keep_case;  // normalize_word_keep_case
};

TEST(NormalizedWordForms, FoldAccentsAndCompatibilityCharacters) {
  // Rows such as "\xC3\x89" "clair" are split because a hex escape takes every hex digit that
  // follows, and 'c' is one. The two forms differ in more than case: for U+FB01 the lower-case
  // form gives both letters, "fi", while the case-keeping form gives only the first, "f". Letters
  // without a decomposition, such as U+00C6, are at most lower-cased. Folding works on one code
  // point at a time, so an accent stored as a separate U+0301 stays, although a precomposed
  // accented letter loses its own.
  const NormalizeCase cases[] = {
      {"empty", "", "", ""},
      {"ascii keeps punctuation", "Hello, World! 42", "hello, world! 42", "Hello, World! 42"},
      {"accent stripped",
       "\xC3\x89"
       "clair",
       "eclair", "Eclair"},
      {"fi ligature", cps({0xFB01}), "fi", "f"},
      {"one half", cps({0x00BD}), "1", "1"},
      {"trade mark", cps({0x2122}), "tm", "T"},
      {"capital DZ with caron", cps({0x01C4}), "dz", "D"},
      {"capital I with dot", cps({0x0130}), "i", "I"},
      {"capital L with stroke", cps({0x0141}), "l", "l"},
      {"small l with stroke", cps({0x0142}), "l", "l"},
      {"capital AE", cps({0x00C6}), cps({0x00E6}), cps({0x00C6})},
      {"sharp s", cps({0x00DF}), cps({0x00DF}), cps({0x00DF})},
      {"decomposition longer than 8 units", cps({0xFDFA}), " ", " "},
      {"decomposition above 0x7FFE", cps({0xF900}), cps({0xF900}), cps({0xF900})},
      {"full-width letter", cps({0xFF21}), "a", "A"},
      {"angstrom sign", cps({0x212B}), "a", "A"},
      {"supplementary letter", cps({0x1D400}), "a", "A"},
      {"cjk unchanged", cps({0x65E5, 0x672C, 0x8A9E}), cps({0x65E5, 0x672C, 0x8A9E}),
       cps({0x65E5, 0x672C, 0x8A9E})},
      {"emoji unchanged", cps({0x1F600}), cps({0x1F600}), cps({0x1F600})},
      {"greek capital without decomposition", cps({0x03A3}), cps({0x03C3}), cps({0x03A3})},
      {"mixed word", "Stra" + cps({0x00DF, 0x00E9}) + "E", "stra" + cps({0x00DF}) + "ee",
       "Stra" + cps({0x00DF}) + "eE"},
      {"lone combining mark kept", "e" + cps({0x0301}), "e" + cps({0x0301}), "e" + cps({0x0301})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(normalize_word(c.input)), hex(c.lower)) << c.what;
    EXPECT_EQ(hex(normalize_word_keep_case(c.input)), hex(c.keep_case)) << c.what;
  }
}

TEST(NormalizedWordForms, WithoutDecomposerOnlyLowerCase) {
  // Only the decomposer is removed. The stroked L shows that the fold table drops out with it:
  // U+0141 now lower-cases to U+0142 instead of folding to "l", and the case-keeping form returns
  // its input unchanged.
  WithoutNormaliser guard(false, true);
  const NormalizeCase cases[] = {
      {"accent kept",
       "\xC3\x89"
       "clair",
       "\xC3\xA9"
       "clair",
       "\xC3\x89"
       "clair"},
      {"no fold table", cps({0x0141}), cps({0x0142}), cps({0x0141})},
      {"ligature kept", cps({0xFB01}), cps({0xFB01}), cps({0xFB01})},
      {"ascii", "ABC", "abc", "ABC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(normalize_word(c.input)), hex(c.lower)) << c.what;
    EXPECT_EQ(hex(normalize_word_keep_case(c.input)), hex(c.keep_case)) << c.what;
  }
}

// The word functions take an allocation-free path; it must give what `convert` gives.
TEST(CharTraitsPolicies, AppendingPathAgreesWithConvertForEveryCodePoint) {
  std::string appended;
  std::string expected;
  for (unsigned c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters and from_uint throws for them, which would end the sweep.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // The jump happens once, at 0x30000. The new value 0xE0000 no longer meets the condition, so
    // the loop carries on from there to 0x10FFFF.
    if (c > 0x2FFFF && c < 0xE0000) c = 0xE0000;  // unassigned planes teach nothing
    const auto agrees = [&](const char* name, const std::vector<unsigned>& converted,
                            auto convert_into) {
      // The leading "x" proves that convert_into appends: an implementation that overwrote its
      // target would lose it. Both strings live outside the loop so that their storage is reused
      // across the many iterations.
      appended.assign("x");
      convert_into(c, appended);
      expected = "x" + from_uint(converted.data(), converted.data() + converted.size());
      EXPECT_FALSE(converted.empty()) << name << " U+" << std::hex << c;
      EXPECT_EQ(appended, expected) << name << " U+" << std::hex << c;
      return !converted.empty() && appended == expected;
    };
    // The && chain stops at the first policy that disagrees, and the break below ends the sweep.
    // Without this, one systematic error could print a failure for nearly every code point.
    const bool all_agree =
        agrees("ToLower", ToLowerCharTraits::convert(c), &ToLowerCharTraits::convert_into) &&
        agrees("Normalize", NormalizeCharTraits::convert(c), &NormalizeCharTraits::convert_into) &&
        agrees("NormalizeToLower", NormalizeToLowerCharTraits::convert(c),
               &NormalizeToLowerCharTraits::convert_into);
    if (!all_agree) break;
  }
}

TEST(CharTraitsPolicies, ConvertGivesTheReplacingCodePoints) {
  struct Case {
    unsigned input;
    std::vector<unsigned> to_lower;
    std::vector<unsigned> normalize;
    std::vector<unsigned> normalize_to_lower;
  };
  // U+2122 shows the three policies side by side. Its decomposition is "TM": ToLower ignores that
  // and keeps 0x2122, Normalize keeps only the first letter, 0x54, and NormalizeToLower gives both
  // letters in lower case, 0x74 and 0x6D.
  const Case cases[] = {
      {0x41, {0x61}, {0x41}, {0x61}},
      {0x7F, {0x7F}, {0x7F}, {0x7F}},
      {0xC9, {0xE9}, {0x45}, {0x65}},
      {0xFB01, {0xFB01}, {0x66}, {0x66, 0x69}},
      {0xFB03, {0xFB03}, {0x66}, {0x66, 0x66, 0x69}},
      {0x2122, {0x2122}, {0x54}, {0x74, 0x6D}},
      {0x0130, {0x69}, {0x49}, {0x69}},
      {0x0141, {0x0142}, {0x6C}, {0x6C}},
      {0xFDFA, {0xFDFA}, {0x20}, {0x20}},
      {0xF900, {0xF900}, {0xF900}, {0xF900}},
      {0x1D400, {0x1D400}, {0x41}, {0x61}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLowerCharTraits::convert(c.input), c.to_lower) << std::hex << c.input;
    EXPECT_EQ(NormalizeCharTraits::convert(c.input), c.normalize) << std::hex << c.input;
    EXPECT_EQ(NormalizeToLowerCharTraits::convert(c.input), c.normalize_to_lower)
        << std::hex << c.input;
  }
}

// ---------------------------------------------------------------------------------------------
// Lower case

TEST(LowerCasedWords, SimpleMappingPerCodePoint) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Lower-casing maps one code point to one code point. U+0130 therefore becomes a plain "i" with
  // no combining dot after it, and the title-case U+01C5 becomes U+01C6. U+10400 covers letters
  // beyond the 16-bit range.
  const Case cases[] = {
      {"", ""},
      {"HeLLo World-42", "hello world-42"},
      {"\xC3\x89"
       "COLE",
       "\xC3\xA9"
       "cole"},
      {cps({0x03A3, 0x039F, 0x03A6, 0x0399, 0x0391}),
       cps({0x03C3, 0x03BF, 0x03C6, 0x03B9, 0x03B1})},
      {cps({0x0130}) + "STANBUL", "istanbul"},
      {cps({0x00DF}), cps({0x00DF})},
      {cps({0x01C5}), cps({0x01C6})},
      {cps({0x65E5, 0x672C}), cps({0x65E5, 0x672C})},
      {cps({0x10400}), cps({0x10428})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(to_lower(c.input)), hex(c.expected)) << c.input;
    // Both functions are held to the same expectations, so a change to one of them shows up here.
    EXPECT_EQ(hex(lowercase_word(c.input)), hex(c.expected)) << c.input;
  }
}

TEST(LowerCasedWords, InitialCapital) {
  struct Case {
    std::string word;
    bool lowered;
    std::string out;
  };
  // Only the first code point is changed, so "PARIS" becomes "pARIS". A word that starts with a
  // small letter or a digit returns false.
  const Case cases[] = {
      {"Paris", true, "paris"},    {"paris", false, "untouched"},
      {"PARIS", true, "pARIS"},    {"\xC3\x89lan", true, "\xC3\xA9lan"},
      {"1st", false, "untouched"}, {"A", true, "a"},
  };
  for (const auto& c : cases) {
    // The marker is set afresh for each word. It shows that out is left alone when the function
    // returns false, so a caller must not read a result from it in that case.
    std::string out = "untouched";
    EXPECT_EQ(lower_initial_cap_word(c.word, out), c.lowered) << c.word;
    EXPECT_EQ(out, c.out) << c.word;
  }
  std::string out;
  // An empty word has no first code point to decode, so it throws instead of returning false.
  // Callers have to rule it out beforehand, unlike with starts_with_lowercase, which answers false
  // for empty text.
  EXPECT_THROW(lower_initial_cap_word("", out), utf8::not_enough_room);
}

TEST(LowerCasedWords, StartsWithLowercase) {
  struct Case {
    std::string text;
    bool expected;
  };
  // Only the first code point decides. A digit or hyphen is not a lower-case letter, even when one
  // follows it.
  const Case cases[] = {
      {"", false},   {"abc", true}, {"Abc", false}, {"\xC3\xA9t\xC3\xA9", true},
      {"1a", false}, {"-a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(starts_with_lowercase(c.text), c.expected) << c.text;
}

// ---------------------------------------------------------------------------------------------
// Malformed text

TEST(MalformedText, EveryWordFunctionRaisesTheDecoderError) {
  using Fn = std::string (*)(const std::string&);
  // The shared pointer type Fn lets one loop drive functions of the same signature. The three with
  // other parameters are checked separately below.
  const std::pair<const char*, Fn> functions[] = {
      {"to_lower", &to_lower},
      {"lowercase_word", &lowercase_word},
      {"normalize_word", &normalize_word},
      {"normalize_word_keep_case", &normalize_word_keep_case},
      {"make_uri", &make_uri},
      {"cleanup_input", &cleanup_input},
      {"cleanup_input_data", &cleanup_input_data},
  };
  for (const auto& [name, fn] : functions) {
    // A lead byte at the very end lacks its continuation byte. The following inputs are a lead
    // followed by a letter, an overlong form of zero, and the encoded surrogate U+D800, each after
    // which no partial result is returned because the function throws.
    EXPECT_THROW(fn("ab\xC3"), utf8::not_enough_room) << name;
    EXPECT_THROW(fn("a\xC3\x41"), utf8::invalid_utf8) << name;
    EXPECT_THROW(fn("\xC0\x80"), utf8::invalid_utf8) << name;
    EXPECT_THROW(fn("x\xED\xA0\x80"), utf8::invalid_code_point) << name;
  }
  std::string out;
  EXPECT_THROW(lower_initial_cap_word("\x80", out), utf8::invalid_utf8);
  EXPECT_THROW(starts_with_lowercase("\xE2\x82"), utf8::not_enough_room);
  EXPECT_THROW(camel_case_word("a\xFF", ' '), utf8::invalid_utf8);
}

// ---------------------------------------------------------------------------------------------
// Camel case

TEST(CamelCase, PersonNamesAndUris) {
  struct Case {
    std::string text;
    char separator;
    std::string camel;  // camel_case_word
    std::string uri;    // uri_camel_case_word
  };
  // A separator of 0 means that words are joined with nothing between them. A single blank or
  // hyphen before a letter is replaced by the separator and the letter is capitalised, but a
  // double blank stays and so does the blank after "st.", with the next letter left small. In this
  // table only "McDonald" tells the two functions apart: the URI form keeps its inner capital,
  // though it still flattens "IBM" and "iPhone".
  const Case cases[] = {
      {"", ' ', "", ""},
      {"jean-luc picard", ' ', "Jean Luc Picard", "Jean Luc Picard"},
      {"jean-luc picard", 0, "JeanLucPicard", "JeanLucPicard"},
      {"JOHN SMITH", ' ', "John Smith", "John Smith"},
      {"a  b", ' ', "A  b", "A  b"},
      {"IBM research", 0, "IbmResearch", "IbmResearch"},
      {"McDonald", 0, "Mcdonald", "McDonald"},
      {"U.S.A.", 0, "U.S.A.", "U.S.A."},
      {"st. john", '_', "St. john", "St. john"},
      {"van der BERG", '_', "Van_Der_Berg", "Van_Der_Berg"},
      {"iPhone", 0, "Iphone", "Iphone"},
      {"\xC3\xA9MILE zola", '-', "\xC3\x89mile-Zola", "\xC3\x89mile-Zola"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(camel_case_word(c.text, c.separator), c.camel) << c.text;
    EXPECT_EQ(uri_camel_case_word(c.text, c.separator), c.uri) << c.text;
  }
}

TEST(CamelCase, MakeUriNormalisesThenCamelCases) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The last step restores the initial capital. For the Polish city name, folding first turns the
  // stroked capital into a small "l" and strips the accents, giving "lodz", and camel-casing then
  // makes it "Lodz".
  const Case cases[] = {
      {"caf\xC3\xA9 au lait", "CafeAuLait"},
      {"IBM research", "IbmResearch"},
      {cps({0x0141}) + "\xC3\xB3"
                       "d\xC5\xBA",
       "Lodz"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(make_uri(c.text), c.expected) << c.text;
}

// ---------------------------------------------------------------------------------------------
// Input clean-up

TEST(InputCleanup, TypographicCharactersBecomeAscii) {
  struct Case {
    const char* what;
    std::string input;
    std::string data;    // cleanup_input_data
    std::string input_;  // cleanup_input
  };
  // These are the keys of the input converter table in ascending order, so an entry added there
  // needs its counterpart here.
  const std::string every_converted = cps({0x0141, 0x0142, 0x2018, 0x201A, 0x201B, 0x201C, 0x201D,
                                           0x201E, 0x201F, 0x2032, 0x2033, 0x2035, 0x2036, 0x204E});
  // The two functions cover different sets. cleanup_input_data converts only the single quotes
  // U+2018 and U+2019 here and leaves the rest, while cleanup_input follows its table, which also
  // covers double quotes, primes and the stroked letters. Accented letters and the long dash
  // U+2014 pass through both.
  const Case cases[] = {
      {"empty", "", "", ""},
      {"single quotes", cps({0x2018}) + "x" + cps({0x2019}), "'x'", "'x" + cps({0x2019})},
      {"double quotes", cps({0x201C}) + "hi" + cps({0x201D}), cps({0x201C}) + "hi" + cps({0x201D}),
       "\"hi\""},
      {"every table entry", every_converted,
       cps({0x0141, 0x0142}) + "'" +
           cps({0x201A, 0x201B, 0x201C, 0x201D, 0x201E, 0x201F, 0x2032, 0x2033, 0x2035, 0x2036,
                0x204E}),
       "ll','\"\"\"\"'\"'\"*"},
      {"accents stay", "caf\xC3\xA9 \xE2\x80\x94 ok", "caf\xC3\xA9 \xE2\x80\x94 ok",
       "caf\xC3\xA9 \xE2\x80\x94 ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanup_input_data(c.input), c.data) << c.what;
    EXPECT_EQ(cleanup_input(c.input), c.input_) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Lexicon entries

TEST(LexiconEntries, CleanupNormalizedEntrySetsStatus) {
  struct Case {
    std::string entry;
    std::string expected;
    int status;  // the caller passes 7
  };
  // A status of 1 goes with " - " between words becoming a blank, and 2 with a plain word changed
  // by normalising. Otherwise the caller's value stays, even where the text changes, as with
  // "New-York" and "Foo_Bar". An underscore anywhere keeps the hyphen, as in "a_b - c", and so
  // does a hyphen without a blank and a word on both sides.
  const Case cases[] = {
      {"Caf\xC3\xA9", "cafe", 2}, {"cafe", "cafe", 7},
      {"Cafe", "cafe", 2},        {"new - york", "new york", 1},
      {"a - b - c", "a b c", 1},  {"New-York", "new-york", 7},
      {"Foo_Bar", "foo_bar", 7},  {"a_b - c", "a_b - c", 7},
      {"- a", "- a", 7},          {"a -", "a -", 7},
      {"a -b", "a -b", 7},        {"", "", 7},
  };
  for (const auto& c : cases) {
    // Status is only written in some cases, so it needs a value before the call. 7 is neither of
    // the results the function sets, which makes an untouched status visible.
    int status = 7;
    EXPECT_EQ(cleanup_normalized_entry(c.entry, status), c.expected) << c.entry;
    EXPECT_EQ(status, c.status) << c.entry;
  }
}

TEST(LexiconEntries, CleanAndTrim) {
  struct Case {
    const char* what;
    std::string text;
    const std::set<char>* escapes;
    std::string expected;
  };
  const Case cases[] = {
      {"whitespace trimmed and collapsed", "\ta b   c\n", &unicode::no_escapes(), "a b c"},
      {"whitespace only", " \t\r\n  \x0B\x01", &unicode::no_escapes(), ""},
      {"byte 0x0E is no blank",
       "\x0E"
       "a",
       &unicode::no_escapes(),
       "\x0E"
       "a"},
      {"inner tab stays", "a\t\tb", &unicode::no_escapes(), "a\t\tb"},
      {"escaped spaces are trimmed too", "\\u0020\\x20x", &unicode::no_escapes(), "x"},
      {"escaped spaces collapse", "a\\x20\\x20b", &unicode::no_escapes(), "a b"},
      {"kept escapes survive both passes", "  a\\.b\\\\c  ", &unicode::meta_escapes(),
       "a\\.b\\\\c"},
      {"numeric backslash escapes in the second pass", "\\u005cu0041", &unicode::no_escapes(), "A"},
      {"non-ascii passes", " caf\xC3\xA9 ", &unicode::meta_escapes(), "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, so each case works on a copy.
    std::string text = c.text;
    unicode::ErrorCode report;
    clean_and_trim(text, *c.escapes, &report);
    EXPECT_EQ(text, c.expected) << c.what;
    EXPECT_EQ(report.code, 0) << c.what;
    EXPECT_EQ(report.message, "") << c.what;
  }
}

TEST(LexiconEntries, CleanAndTrimReportsInvalidEscapes) {
  std::string text = " a\\qb ";
  unicode::ErrorCode report;
  clean_and_trim(text, unicode::meta_escapes(), &report);
  // An unknown escape is not fatal: the backslash is dropped, the letter stays, and the report
  // carries code 1 and the offending character.
  EXPECT_EQ(text, "aqb");
  EXPECT_EQ(report.code, 1);
  EXPECT_EQ(report.message, "Invalid escaped character [0x71(q)]");

  std::string cut_short = "x\\u00e";
  EXPECT_THROW(clean_and_trim(cut_short, unicode::no_escapes(), &report), tir::Exception);
}

// ---------------------------------------------------------------------------------------------
// Composition and combining marks

TEST(Composition, ComposeGivesNfkc) {
  const icu::UnicodeString decomposed = icu::UnicodeString::fromUTF8("e\xCC\x81t\xC3\xA9");
  EXPECT_TRUE(compose(decomposed) == icu::UnicodeString::fromUTF8("\xC3\xA9t\xC3\xA9"));
  // The ligature becomes two letters, which separates NFKC from NFC: the latter would only join
  // the accent above and leave U+FB01 as it is.
  EXPECT_TRUE(compose(icu::UnicodeString::fromUTF8(cps({0xFB01}))) ==
              icu::UnicodeString::fromUTF8("fi"));
  EXPECT_TRUE(compose(icu::UnicodeString()).isEmpty());
}

TEST(Composition, WithoutComposerTheTextComesBackUnchanged) {
  // With the composer slot empty, compose has to hand back its input. Neither the separate accent
  // nor anything else may be altered.
  WithoutNormaliser guard(true, false);
  const icu::UnicodeString decomposed = icu::UnicodeString::fromUTF8(
      "e\xCC\x81"
      "fi");
  EXPECT_TRUE(compose(decomposed) == decomposed);
}

TEST(Composition, CombiningDiacriticalMarks) {
  struct Case {
    char16_t unit;
    bool expected;
  };
  // The marks run from U+0300 to U+036F inclusive, and the neighbours on both sides are tested to
  // catch an off-by-one bound.
  const Case units[] = {{0x02FF, false}, {0x0300, true},  {0x0301, true},
                        {0x036F, true},  {0x0370, false}, {u'e', false}};
  for (const auto& c : units) EXPECT_EQ(is_decomposed(c.unit), c.expected) << std::hex << c.unit;

  EXPECT_TRUE(is_decomposed(icu::UnicodeString::fromUTF8("e\xCC\x81")));
  // A precomposed letter does not count as decomposed, since it contains no separate mark. Empty
  // text does not either.
  EXPECT_FALSE(is_decomposed(icu::UnicodeString::fromUTF8("\xC3\xA9")));
  EXPECT_FALSE(is_decomposed(icu::UnicodeString()));
}

}  // namespace
}  // namespace tir::string

#include "foundation/unicode.h"

#include <unicode/uchar.h>

#include <iostream>
#include <sstream>

#include "foundation/string_utils.h"

namespace tir::string {

namespace {

// Every policy result fits here: a decomposition longer than this becomes a space instead.
constexpr int kDecompositionCapacity = 8;

constexpr unsigned kSpace = 0x20;

inline char ascii_lower(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<char>(b + ('a' - 'A')) : static_cast<char>(b);
}

inline unsigned lower(unsigned c) {
  return c < 0x80 ? static_cast<unsigned char>(ascii_lower(static_cast<unsigned char>(c)))
                  : static_cast<unsigned>(u_tolower(static_cast<UChar32>(c)));
}

// The NFKD decomposition of c into buffer: its length, 0 when c has none, -1 when ICU cannot
// give it (a decomposition longer than the buffer included).
int decompose(const UNormalizer2* nfkd, unsigned c, UChar (&buffer)[kDecompositionCapacity]) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = unorm2_getDecomposition(nfkd, static_cast<UChar32>(c), buffer,
                                                 kDecompositionCapacity, &status);
  if (U_FAILURE(status)) return -1;
  return length < 1 ? 0 : length;
}

unsigned normalize_keep_case(unsigned c) {
  const UNormalizer2* nfkd = decomposer();
  if (nfkd == nullptr || c <= 0x7F) return c;
  UChar buffer[kDecompositionCapacity];
  const int length = decompose(nfkd, c, buffer);
  if (length < 0) return kSpace;
  if (length == 0) {
    const auto& table = tir_convert();
    const auto it = table.find(c);
    return it == table.end() ? c : it->second;
  }
  // Only the base character is kept: the accents and the rest of an expansion go.
  if (buffer[0] <= 0x7FFE) return buffer[0];
  return c;
}

// Writes the code points that replace c into out and returns how many (1 to 8).
int normalize_lower(unsigned c, unsigned* out) {
  const UNormalizer2* nfkd = decomposer();
  if (nfkd == nullptr || c <= 0x7F) {
    out[0] = lower(c);
    return 1;
  }
  UChar buffer[kDecompositionCapacity];
  const int length = decompose(nfkd, c, buffer);
  if (length < 0) {
    out[0] = kSpace;
    return 1;
  }
  if (length == 0) {
    const auto& table = tir_convert();
    const auto it = table.find(c);
    out[0] = it == table.end() ? lower(c) : it->second;
    return 1;
  }
  if (buffer[0] > 0x7FFE) {
    out[0] = c;
    return 1;
  }
  // An expansion into plain letters (a ligature) is kept whole; the first combining mark or
  // other non-ASCII unit after the base ends it.
  out[0] = lower(buffer[0]);
  int count = 1;
  for (int i = 1; i < length && buffer[i] <= 0x7E; ++i) out[count++] = lower(buffer[i]);
  return count;
}

struct AsciiLower {
  static char map(unsigned char b) { return ascii_lower(b); }
};
struct AsciiSame {
  static char map(unsigned char b) { return static_cast<char>(b); }
};

// Runs every code point of text through the policy; ASCII bytes are mapped by Ascii alone, which
// must agree with the policy for them.
template <typename Ascii, typename Policy>
std::string map_word(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      out.push_back(Ascii::map(byte));
      ++p;
    } else {
      Policy::convert_into(unicode::next(p, end), out);
    }
  }
  return out;
}

// Replaces code points by a table, leaving ASCII and everything else as it is.
std::string replace_by_table(const std::string& text, const std::map<unsigned, unsigned>& table) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      out.push_back(*p++);
      continue;
    }
    unsigned c = unicode::next(p, end);
    const auto it = table.find(c);
    if (it != table.end()) c = it->second;
    append_utf8(out, c);
  }
  return out;
}

void report_init_failure(const char* what, UErrorCode status) {
  std::ostringstream message;
  message << "Could not init " << what << " 0x" << std::hex << static_cast<int>(status) << '\n';
  std::cerr << message.str() << std::flush;
  display_icu_error_message() = false;
}

}  // namespace

bool& display_icu_error_message() {
  static bool display = true;
  return display;
}

namespace detail {

const UNormalizer2* init_decomposer(NfkdGetter get) {
  if (!display_icu_error_message()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkd = get(&status);
  if (U_FAILURE(status)) {
    report_init_failure("unorm2_getNFKDInstance", status);
    return nullptr;
  }
  return nfkd;
}

const icu::Normalizer2* init_composer(NfkcGetter get) {
  if (!display_icu_error_message()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = get(status);
  if (U_FAILURE(status)) {
    report_init_failure("icu::Normalizer2::getNFKCInstance", status);
    return nullptr;
  }
  return nfkc;
}

const UNormalizer2*& decomposer_slot() {
  static const UNormalizer2* slot = string::init_decomposer();
  return slot;
}

const icu::Normalizer2*& composer_slot() {
  // The NFKD request comes first: when it fails, no NFKC instance is asked for.
  static const icu::Normalizer2* slot = (decomposer_slot(), string::init_composer());
  return slot;
}

}  // namespace detail

const UNormalizer2* init_decomposer() { return detail::init_decomposer(&unorm2_getNFKDInstance); }

const icu::Normalizer2* init_composer() {
  return detail::init_composer(&icu::Normalizer2::getNFKCInstance);
}

const UNormalizer2* decomposer() { return detail::decomposer_slot(); }
const icu::Normalizer2* composer() { return detail::composer_slot(); }
const icu::Normalizer2* get_composer() { return composer(); }

const std::map<unsigned, unsigned>& tir_convert() {
  static const std::map<unsigned, unsigned> table{
      {0x0141, 0x6C},  // LATIN CAPITAL LETTER L WITH STROKE
      {0x0142, 0x6C},  // LATIN SMALL LETTER L WITH STROKE
  };
  return table;
}

const std::map<unsigned, unsigned>& tir_input_converter() {
  static const std::map<unsigned, unsigned> table{
      {0x0141, 0x6C},  // LATIN CAPITAL LETTER L WITH STROKE
      {0x0142, 0x6C},  // LATIN SMALL LETTER L WITH STROKE
      {0x2018, 0x27},  // LEFT SINGLE QUOTATION MARK
      {0x201A, 0x2C},  // SINGLE LOW-9 QUOTATION MARK
      {0x201B, 0x27},  // SINGLE HIGH-REVERSED-9 QUOTATION MARK
      {0x201C, 0x22},  // LEFT DOUBLE QUOTATION MARK
      {0x201D, 0x22},  // RIGHT DOUBLE QUOTATION MARK
      {0x201E, 0x22},  // DOUBLE LOW-9 QUOTATION MARK
      {0x201F, 0x22},  // DOUBLE HIGH-REVERSED-9 QUOTATION MARK
      {0x2032, 0x27},  // PRIME
      {0x2033, 0x22},  // DOUBLE PRIME
      {0x2035, 0x27},  // REVERSED PRIME
      {0x2036, 0x22},  // REVERSED DOUBLE PRIME
      {0x204E, 0x2A},  // LOW ASTERISK
  };
  return table;
}

namespace {
// The library's start-up: normalisers first, in their order, then the tables, so that any
// ICU message appears when the library loads rather than at the first word.
[[maybe_unused]] const bool started = [] {
  composer();
  tir_convert();
  tir_input_converter();
  return true;
}();
}  // namespace

bool is_decomposed(const char16_t& unit) { return unit >= 0x0300 && unit <= 0x036F; }

bool is_decomposed(const icu::UnicodeString& text) {
  const UChar* units = text.getBuffer();
  if (units == nullptr) return false;
  const int32_t length = text.length();
  for (int32_t i = 0; i < length; ++i) {
    if (is_decomposed(static_cast<const char16_t&>(units[i]))) return true;
  }
  return false;
}

icu::UnicodeString compose(const icu::UnicodeString& text) {
  const icu::Normalizer2* nfkc = composer();
  if (nfkc == nullptr) return text;
  UErrorCode status = U_ZERO_ERROR;
  return nfkc->normalize(text, status);
}

std::vector<unsigned> ToLowerCharTraits::convert(unsigned c) { return {lower(c)}; }

void ToLowerCharTraits::convert_into(unsigned c, std::string& out) { append_utf8(out, lower(c)); }

std::vector<unsigned> NormalizeCharTraits::convert(unsigned c) { return {normalize_keep_case(c)}; }

void NormalizeCharTraits::convert_into(unsigned c, std::string& out) {
  append_utf8(out, normalize_keep_case(c));
}

std::vector<unsigned> NormalizeToLowerCharTraits::convert(unsigned c) {
  unsigned buffer[kDecompositionCapacity];
  const int count = normalize_lower(c, buffer);
  return std::vector<unsigned>(buffer, buffer + count);
}

void NormalizeToLowerCharTraits::convert_into(unsigned c, std::string& out) {
  unsigned buffer[kDecompositionCapacity];
  const int count = normalize_lower(c, buffer);
  for (int i = 0; i < count; ++i) append_utf8(out, buffer[i]);
}

std::string to_lower(const std::string& text) {
  return map_word<AsciiLower, ToLowerCharTraits>(text);
}

std::string lowercase_word(const std::string& text) {
  return map_word<AsciiLower, ToLowerCharTraits>(text);
}

std::string normalize_word_keep_case(const std::string& text) {
  return map_word<AsciiSame, NormalizeCharTraits>(text);
}

std::string normalize_word(const std::string& text) {
  return map_word<AsciiLower, NormalizeToLowerCharTraits>(text);
}

bool lower_initial_cap_word(const std::string& word, std::string& out) {
  const char* p = word.data();
  const char* const end = p + word.size();
  const unsigned first = unicode::next(p, end);
  if (!u_isupper(static_cast<UChar32>(first))) return false;
  std::string result;
  result.reserve(word.size());
  append_utf8(result, lower(first));
  result.append(p, end);
  out = std::move(result);
  return true;
}

bool starts_with_lowercase(std::string_view text) {
  if (text.empty()) return false;
  const char* p = text.data();
  return u_islower(static_cast<UChar32>(unicode::next(p, p + text.size())));
}

namespace {

// The walk shared by both camel-case forms; keep_mixed selects the URI behaviour inside words.
std::string camel_case(const std::string& text, char separator, bool keep_mixed) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  bool word_start = true;
  bool mixed = false;
  while (p != end) {
    const unsigned c = unicode::next(p, end);
    const auto cp = static_cast<UChar32>(c);
    if (word_start) {
      append_utf8(out, u_islower(cp) ? static_cast<unsigned>(u_toupper(cp)) : c);
      word_start = false;
      mixed = false;
    } else if (c == 0x20 || c == 0x2D) {
      if (separator != 0) out.push_back(separator);
      word_start = true;
    } else if (c == 0x2E) {
      out.push_back('.');
      word_start = true;
    } else if (!keep_mixed) {
      append_utf8(out, u_isupper(cp) ? static_cast<unsigned>(u_tolower(cp)) : c);
    } else if (mixed) {
      append_utf8(out, c);
    } else if (!u_isupper(cp)) {
      append_utf8(out, c);
      mixed = true;
    } else {
      append_utf8(out, static_cast<unsigned>(u_tolower(cp)));
    }
  }
  return out;
}

}  // namespace

std::string camel_case_word(const std::string& text, char separator) {
  return camel_case(text, separator, false);
}

std::string uri_camel_case_word(const std::string& text, char separator) {
  if (text.empty()) return {};
  return camel_case(text, separator, true);
}

std::string make_uri(const std::string& text) {
  return uri_camel_case_word(normalize_word_keep_case(text), 0);
}

std::string cleanup_input_data(const std::string& text) {
  static const std::map<unsigned, unsigned> quotes{{0x2018, 0x27}, {0x2019, 0x27}};
  return replace_by_table(text, quotes);
}

std::string cleanup_input(const std::string& text) {
  return replace_by_table(text, tir_input_converter());
}

std::string cleanup_normalized_entry(const std::string& entry, int& status) {
  std::string normalized = normalize_word(entry);
  const auto dash = normalized.find_first_of("-_");
  if (dash == std::string::npos) {
    if (normalized != entry) status = 2;
  } else if (dash != 0 && dash + 1 < normalized.size() && normalized[dash - 1] == ' ' &&
             normalized[dash + 1] == ' ') {
    clean_dashes(normalized);
    status = 1;
  }
  return normalized;
}

void clean_and_trim(std::string& text, const std::set<char>& escapes, unicode::ErrorCode* report) {
  text = unicode::detail::decode(text.data(), text.data() + text.size(), escapes, report);
  const auto blank = [](char b) {
    const auto byte = static_cast<unsigned char>(b);
    return byte == 0x20 || byte <= 0x0D;
  };
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && blank(text[last - 1])) --last;
  text = text.substr(first, last - first);
  clean_multi_spaces(text);
  text = unicode::detail::decode(text.data(), text.data() + text.size(), escapes, report);
}

}  // namespace tir::string

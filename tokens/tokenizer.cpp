#include "tokens/tokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "document/blackboard.h"
#include "document/morph_data.h"
#include "document/pooled_name.h"
#include "document/property_set.h"
#include "document/token_flags.h"
#include "foundation/string_utils.h"
#include "foundation/unicode.h"
#include "foundation/utf8.h"
#include "language/language_module.h"
#include "tokens/measurement.h"
#include "tokens/regex_memo.h"

namespace tir {

namespace {

using token_flags::abbreviation_span;
using token_flags::final_readings;
using token_flags::header_span;
// Read as apostrophes are: through the language's "apostrophe" lookups.
constexpr std::uint64_t rewritten = token_flags::apostrophe_token;
constexpr int web_address_status = 621;
// The status of a command line's option ("-a", "--as-needed"); a language whose token map gives
// it readings has such options read as one token.
constexpr int command_option_status = 526;

// The character map of literals: the typographic quotes and the en dash become ASCII, the narrow
// no-break space disappears (-1).
inline UChar32 charmap(UChar32 cp) {
  switch (cp) {
    case 0x2018:
    case 0x2019:
      return 0x27;
    case 0x2013:
      return 0x2D;
    case 0x202F:
      return -1;
    default:
      return cp;
  }
}

// Calls emit(code point, source index) for every character of the normalised piece [start, end).
// A piece with a combining mark is normalised (NFKC) chunk by chunk between the normaliser's
// boundaries, which gives the same text as normalising it whole and tells where each chunk came
// from.
template <typename Emit>
void normalise_piece(const icu::UnicodeString& text, int32_t start, int32_t end, Emit&& emit) {
  const int32_t length = text.length();
  if (start < 0) start = 0;
  if (end > length) end = length;
  if (start >= end) return;
  const char16_t* units = text.getBuffer();
  if (units == nullptr) return;

  bool decomposed = false;
  for (int32_t i = start; i < end; ++i) {
    if (string::is_decomposed(units[i])) {
      decomposed = true;
      break;
    }
  }
  const icu::Normalizer2* nfkc = decomposed ? string::composer() : nullptr;
  if (nfkc == nullptr) {
    for (int32_t i = start; i < end;) {
      const int32_t source = i;
      UChar32 cp;
      U16_NEXT(units, i, end, cp);
      const UChar32 mapped = charmap(cp);
      if (mapped >= 0) emit(mapped, source);
    }
    return;
  }
  for (int32_t i = start; i < end;) {
    const int32_t chunk = i;
    UChar32 cp;
    U16_NEXT(units, i, end, cp);
    while (i < end) {
      int32_t probe = i;
      U16_NEXT(units, probe, end, cp);
      if (nfkc->hasBoundaryBefore(cp)) break;
      i = probe;
    }
    const icu::UnicodeString composed = string::compose(text.tempSubString(chunk, i - chunk));
    for (int32_t k = 0; k < composed.length();) {
      UChar32 c = composed.char32At(k);
      k += U16_LENGTH(c);
      const UChar32 mapped = charmap(c);
      if (mapped >= 0) emit(mapped, chunk);
    }
  }
}

// Whether each ASCII character is white space to ICU, read once: most of a text is ASCII, and a
// table look-up costs far less than ICU's property look-up.
const std::array<bool, 0x80>& ascii_space() {
  static const std::array<bool, 0x80> table = [] {
    std::array<bool, 0x80> spaces{};
    for (UChar32 c = 0; c < 0x80; ++c) spaces[static_cast<std::size_t>(c)] = u_isspace(c) != 0;
    return spaces;
  }();
  return table;
}

// The segment spells exactly "http" or "https" in lower case.
bool is_web_scheme(const char* bytes, std::size_t length) {
  return (length == 4 && std::memcmp(bytes, "http", 4) == 0) ||
         (length == 5 && std::memcmp(bytes, "https", 5) == 0);
}

bool is_web_scheme(const icu::UnicodeString& text, int32_t start, int32_t end) {
  static const char16_t scheme[] = u"https";
  const int32_t length = end - start;
  if (length != 4 && length != 5) return false;
  for (int32_t i = 0; i < length; ++i) {
    if (text.charAt(start + i) != scheme[i]) return false;
  }
  return true;
}

// ICU's Alphabetic property of an ASCII character, read once; a byte beyond ASCII (negative as
// a signed character) is asked of ICU.
bool is_alphabetic(signed char c) {
  static const std::array<bool, 0x80> table = [] {
    std::array<bool, 0x80> alphabetic{};
    for (UChar32 u = 0; u < 0x80; ++u) {
      alphabetic[static_cast<std::size_t>(u)] = u_isUAlphabetic(u) != 0;
    }
    return alphabetic;
  }();
  return c >= 0 ? table[static_cast<std::size_t>(c)] : u_isUAlphabetic(c) != 0;
}

bool is_space_at(const icu::UnicodeString& text, int32_t index) {
  const char16_t unit = text.charAt(index);
  return unit < 0x80 ? ascii_space()[unit] : u_isspace(unit) != 0;
}

// What add_properties reads of each ASCII character, one bit each: a table look-up a byte
// instead of three range tests.
constexpr std::uint8_t kUpper = 1;
constexpr std::uint8_t kLower = 2;
constexpr std::uint8_t kDigit = 4;
constexpr std::array<std::uint8_t, 0x80> kAsciiClasses = [] {
  std::array<std::uint8_t, 0x80> classes{};
  for (int c = 0; c < 0x80; ++c) {
    if (c >= 'A' && c <= 'Z') classes[static_cast<std::size_t>(c)] = kUpper;
    if (c >= 'a' && c <= 'z') classes[static_cast<std::size_t>(c)] = kLower;
    if (c >= '0' && c <= '9') classes[static_cast<std::size_t>(c)] = kDigit;
  }
  return classes;
}();

// The case and letter-digit mix of a literal, as add_properties reads them.
struct CaseMix {
  bool capital = false;   // the first character is upper case
  bool capitals = false;  // so is every other, and there are at least two bytes
  bool mixed = false;     // ASCII letters and ASCII digits both occur
};

// The mix of an ASCII literal from the classes of its bytes: `any` ORs them all, `all` ANDs
// them, `first` is the first byte's.
CaseMix ascii_case_mix(std::uint8_t first, std::uint8_t any, std::uint8_t all, std::size_t size) {
  CaseMix mix;
  mix.capital = size != 0 && (first & kUpper) != 0;
  mix.capitals = mix.capital && (all & kUpper) != 0 && size >= 2;
  mix.mixed = (any & (kUpper | kLower)) != 0 && (any & kDigit) != 0;
  return mix;
}

CaseMix case_mix(std::string_view literal);
// Gives `token` the properties of `mix`.
void add_case_mix(Token* token, CaseMix mix);

// The properties add_properties gives a token that has none, by index: 1 "init-cap", 2 "all-cap",
// plus 3 with "alphanum"; each with "nf" (index 0 is unused).
const std::array<PropertySet, 6>& case_sets() {
  static const std::array<PropertySet, 6> sets = {
      PropertySet{},
      PropertySet{"init-cap", "nf"},
      PropertySet{"all-cap", "nf"},
      PropertySet{"alphanum", "nf"},
      PropertySet{"init-cap", "alphanum", "nf"},
      PropertySet{"all-cap", "alphanum", "nf"},
  };
  return sets;
}

bool is_ascii_letter(char16_t unit) { return (unit | 0x20) >= u'a' && (unit | 0x20) <= u'z'; }

// Where the command line's option that opens at `begin` ends, or -1 when none opens there. An
// option is "-", "--" or "+" after white space, an opening bracket or the text's start, glued to
// a word of ASCII letters, digits, '-' and '_' that opens with a letter and that white space, the
// text's end or a closing mark before one ends ("-a", "--as-needed", "+o", "-O2", "[-aCefnu]").
// A capitalised word after a dash opens a list's item ("-Free parking"), and a dash inside a
// word ("non-exclusive") follows no space.
int32_t command_option_end(const icu::UnicodeString& text, int32_t begin) {
  const int32_t length = text.length();
  const char16_t sign = text.charAt(begin);
  if (sign != u'-' && sign != u'+') return -1;
  if (begin > 0 && !is_space_at(text, begin - 1) && text.charAt(begin - 1) != u'[' &&
      text.charAt(begin - 1) != u'(') {
    return -1;
  }
  int32_t word = begin + 1;
  if (sign == u'-' && text.charAt(word) == u'-') ++word;
  if (!is_ascii_letter(text.charAt(word))) return -1;
  const int32_t sign_end = word;
  const char16_t first = text.charAt(sign_end);
  const char16_t second = text.charAt(sign_end + 1);
  if (first >= u'A' && first <= u'Z' && second >= u'a' && second <= u'z') return -1;
  int32_t end = sign_end;
  for (; end < length; ++end) {
    const char16_t unit = text.charAt(end);
    const bool digit = unit >= u'0' && unit <= u'9';
    if (!digit && !is_ascii_letter(unit) && unit != u'-' && unit != u'_') break;
  }
  if (text.charAt(end - 1) == u'-') return -1;
  if (end < length && !is_space_at(text, end)) {
    const char16_t mark = text.charAt(end);
    if (mark != u',' && mark != u';' && mark != u':' && mark != u'.' && mark != u')' &&
        mark != u']') {
      return -1;
    }
    if (end + 1 < length && !is_space_at(text, end + 1)) return -1;
  }
  return end;
}

// The readings that the token map's entries of one status gave a token with none and with one
// text. The entries are kept with them, so that a map of another language module, or one made
// anew at the same address, never takes readings made from other entries.
struct MappedReadings {
  int status = 0;
  std::vector<std::string> entries;
  std::string text;
  TokenReadings readings;

  bool holds(int of_status, TokenMap::const_iterator first, TokenMap::const_iterator last,
             std::string_view of_text) const {
    if (status != of_status || text != of_text) return false;
    auto kept = entries.begin();
    for (; first != last; ++first, ++kept) {
      if (kept == entries.end() || *kept != first->second) return false;
    }
    return kept == entries.end() && !entries.empty();
  }

  void keep(int of_status, TokenMap::const_iterator first, TokenMap::const_iterator last,
            std::string_view of_text, const TokenReadings& made) {
    status = of_status;
    entries.clear();
    for (; first != last; ++first) entries.push_back(first->second);
    text.assign(of_text);
    readings = made;
  }
};

// Per thread, by status and text: the marks, numbers and symbols that statuses give readings to
// are a small vocabulary that recurs all through a text. Bounded, and the lists it keeps are
// shared with the tokens that hold them.
using MappedSlots = std::array<MappedReadings, 256>;

MappedSlots& thread_mapped_readings() {
  thread_local MappedSlots slots;
  return slots;
}

MappedReadings& mapped_readings(MappedSlots& slots, int status, std::string_view text) {
  std::size_t hash = short_text_hash(text);
  hash ^= static_cast<std::size_t>(status) * 0x9E3779B97F4A7C15ULL;
  return slots[(hash ^ (hash >> 23)) % slots.size()];
}

// The longest sentence whose UTF-16 text the thread's buffer takes: a longer one gets a buffer of
// its own, freed when it is cut, so that the buffer each thread keeps stays small (it stays while
// the rest of the document is analysed, and adds to the document's peak).
constexpr std::size_t kReusedTextUnits = std::size_t{1} << 12;

bool is_ascii(const char* bytes, std::size_t size) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    seen |= word;
  }
  for (; i < size; ++i) seen |= static_cast<unsigned char>(bytes[i]);
  return (seen & 0x8080808080808080ULL) == 0;
}

// What the measurement expression makes of a token's literal.
enum class Measure : std::uint8_t { none, inert, applies };

// Most numbers either do not match or match without a unit ("2", "1.5", "2007"), which changes
// nothing: only what they give is kept, by text, per thread.
RegexMemo<Measure>& thread_measures() {
  thread_local RegexMemo<Measure> outcomes;
  return outcomes;
}

Sentence* last_sentence(AnnotationCollection& collection) {
  for (Annotation* a = collection.back(); a != nullptr; a = a->prev) {
    if (a->type == Sentence::type_id) return static_cast<Sentence*>(a);
  }
  return nullptr;
}

// Detaches the break iterator from the sentence text when tokenizing ends, so that it never
// refers to a destroyed string.
class DetachText {
 public:
  explicit DetachText(icu::BreakIterator* iterator) : iterator_(iterator) {}
  ~DetachText() {
    static const icu::UnicodeString empty;
    iterator_->setText(empty);
  }
  DetachText(const DetachText&) = delete;
  DetachText& operator=(const DetachText&) = delete;

 private:
  icu::BreakIterator* iterator_;
};

class SentenceTokenizer {
 public:
  SentenceTokenizer(Blackboard& blackboard, Sentence* sentence, const icu::UnicodeString& text,
                    const OffsetTable16* table)
      : blackboard_(blackboard),
        sentence_(sentence),
        text_(text),
        units_(text.getBuffer()),
        length_(text.length()),
        table_(table),
        base_(static_cast<std::uint32_t>(sentence->begin)),
        token_map_(document_token_map(blackboard)),
        mapped_(thread_mapped_readings()),
        measures_(thread_measures()) {}

  std::uint32_t byte_offset(int32_t index) const {
    const auto i = static_cast<std::size_t>(index);
    if (table_ != nullptr && index >= 0 && i < table_->utf16_to_byte.size()) {
      return base_ + table_->utf16_to_byte[i];
    }
    return base_ + static_cast<std::uint32_t>(index);
  }

  bool is_web_scheme_segment(int32_t start, int32_t end) const {
    // Without a table a unit is a byte: a segment of another length than the schemes' is
    // neither, which most segments show without their offsets.
    if (table_ == nullptr && end - start != 4 && end - start != 5) return false;
    const std::uint32_t from = byte_offset(start);
    const std::uint32_t to = byte_offset(end);
    if (blackboard_.text != nullptr && from <= to && to <= blackboard_.text_length) {
      return is_web_scheme(blackboard_.text + from, to - from);
    }
    return is_web_scheme(text_, start, end);
  }

  bool maps_status(int status) const { return token_map_.count(status) != 0; }

  void emit(int32_t start, int32_t end, std::uint64_t span_kind, bool web_status,
            const icu::RuleBasedBreakIterator* rules, int forced_status = 0) {
    // A short ASCII piece is its units narrowed, made on the stack; the rest goes through the
    // normaliser into a buffer that every token of the sentence reuses.
    char narrow[kNarrowUnits];
    std::string_view literal;
    CaseMix mix;
    if (!ascii_piece(start, end, narrow, literal, mix)) {
      literal_.clear();
      append_literal(text_, start, end, literal_);
      literal = literal_;
      mix = case_mix(literal);
    }
    const std::uint32_t from = byte_offset(start);
    const std::uint32_t to = byte_offset(end);
    // Most literals are their bytes in the document unchanged: those tokens refer to them.
    std::string_view document_bytes;
    if (blackboard_.text != nullptr && from <= to && to <= blackboard_.text_length) {
      document_bytes = std::string_view(blackboard_.text + from, to - from);
    }
    auto* token = new Token(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to), literal,
                            document_bytes);
    sentence_->annotations.push_back(token);
    if ((span_kind & 0x1) != 0) token->flags |= abbreviation_span;
    if ((span_kind & 0x2) != 0) token->flags |= header_span;
    if (mix.capital || mix.mixed) add_case_mix(token, mix);

    int status = web_status ? web_address_status : 0;
    if (rules != nullptr) status = rules->getRuleStatus();
    if (forced_status != 0) status = forced_status;
    if (status == 0) return;

    if (status == 700 || status == 100 || status == 200 || status == 511 || status == 514) {
      check_measurement(token, start, end, status);
    }
    if (status == web_address_status) {
      add_web_address_reading(token);
      return;
    }
    const auto range = entries_of(status);
    if (range.first == range.second) {
      if (status > 999) token->properties.insert("prop_" + std::to_string(status));
      return;
    }
    // The flags only gather bits: once for the status is as often as once per entry.
    set_property_lookup_flag(sentence_, token, static_cast<unsigned long>(status));
    if (!token->readings.empty()) {
      for (auto it = range.first; it != range.second; ++it)
        apply_token_map_entry(token, it->second);
      return;
    }
    // Without readings of its own the token's readings follow from the entries and its text
    // alone: a mark or number met before takes the list made then.
    MappedReadings& memo = mapped_readings(mapped_, status, token->text());
    if (memo.holds(status, range.first, range.second, token->text())) {
      token->readings = memo.readings;
      for (auto it = range.first; it != range.second; ++it) {
        const std::string& entry = it->second;
        if (!entry.empty() && entry[0] == '+') continue;
        token->properties.insert(!entry.empty() && entry[0] == '-' ? std::string_view("nf")
                                                                   : std::string_view(entry));
      }
      return;
    }
    for (auto it = range.first; it != range.second; ++it) apply_token_map_entry(token, it->second);
    memo.keep(status, range.first, range.second, token->text(), token->readings);
  }

 private:
  static constexpr int32_t kNarrowUnits = 64;

  // The token map's entries of `status`: a sentence's tokens take a few statuses over and over,
  // and a look-up in the map's tree costs a walk of its depth twice.
  std::pair<TokenMap::const_iterator, TokenMap::const_iterator> entries_of(int status) {
    StatusEntries& slot = statuses_[static_cast<unsigned>(status) % statuses_.size()];
    if (!slot.filled || slot.status != status) {
      const auto range = token_map_.equal_range(status);
      slot.filled = true;
      slot.status = status;
      slot.first = range.first;
      slot.last = range.second;
    }
    return {slot.first, slot.last};
  }

  // Narrows [start, end) into `buffer` when it is at most kNarrowUnits units, all ASCII: the
  // normaliser and the character map leave such a piece as it is. The same pass reads the
  // piece's case and letter-digit mix.
  bool ascii_piece(int32_t start, int32_t end, char* buffer, std::string_view& literal,
                   CaseMix& mix) const {
    const int32_t from = std::max<int32_t>(start, 0);
    const int32_t to = std::min(end, length_);
    if (to - from > kNarrowUnits) return false;
    const char16_t* units = units_;
    if (units == nullptr) return false;
    int32_t n = 0;
    std::uint8_t any = 0;
    std::uint8_t all = kUpper;
    for (int32_t i = from; i < to; ++i, ++n) {
      const char16_t unit = units[i];
      if (unit >= 0x80) return false;
      buffer[n] = static_cast<char>(unit);
      const std::uint8_t bits = kAsciiClasses[unit];
      any |= bits;
      all &= bits;
    }
    const auto size = static_cast<std::size_t>(std::max<int32_t>(n, 0));
    literal = std::string_view(buffer, size);
    const std::uint8_t first = size == 0 ? 0 : kAsciiClasses[static_cast<unsigned char>(buffer[0])];
    mix = ascii_case_mix(first, any, all, size);
    return true;
  }

  void check_measurement(Token* token, int32_t start, int32_t end, int status) {
    const Regex& expression = blackboard_.measures;
    if (expression.empty()) return;
    // Only the first byte is tested, as a signed character: a multi-byte lead never counts as
    // a letter.
    const char first = token->text().empty() ? '\0' : token->text()[0];
    if (is_alphabetic(static_cast<signed char>(first))) {
      if (status == 511) token->flags |= final_readings;
      return;
    }
    SMatch match;
    // The match refers into this copy, which the token's own text may not outlive.
    std::string literal;
    const Measure outcome = measures_.answer(expression, token->text(), [&] {
      if (!expression.regex_match(literal.assign(token->text()), match)) return Measure::none;
      return measurement_applies(match) ? Measure::applies : Measure::inert;
    });
    if (outcome == Measure::none) {
      if (status == 511) token->flags |= final_readings;
      return;
    }
    if (outcome == Measure::inert) return;
    // A kept answer comes without the groups.
    if (match.matches.empty()) expression.regex_match(literal.assign(token->text()), match);
    // The literal may differ in length from the bytes it came from (U+202F dropped, quotes
    // and dashes shortened, NFKC): the split points are mapped back to document offsets.
    LiteralOffsets offsets;
    literal_offsets(token, start, end, offsets);
    apply_measurement(sentence_, token, match, offsets.empty() ? nullptr : &offsets);
  }

  // Fills `offsets` with the document offset of every byte position of the token's literal;
  // leaves it empty when the literal is its source bytes unchanged.
  void literal_offsets(const Token* token, int32_t start, int32_t end,
                       LiteralOffsets& offsets) const {
    std::string literal;
    std::vector<int32_t> sources;
    append_literal(text_, start, end, literal, &sources);
    if (literal != token->text()) return;  // cannot happen: the same normalisation
    bool identity = true;
    offsets.resize(literal.size() + 1);
    for (std::size_t p = 0; p < literal.size(); ++p) {
      offsets[p] = byte_offset(sources[p]);
      if (offsets[p] != static_cast<std::uint32_t>(token->begin) + p) identity = false;
    }
    offsets[literal.size()] = byte_offset(end);
    if (offsets[literal.size()] != static_cast<std::uint32_t>(token->begin) + literal.size()) {
      identity = false;
    }
    if (identity) offsets.clear();
  }

  void add_web_address_reading(Token* token) {
    const std::string literal(token->text());
    const std::string stem = literal.substr(0, string::findn(literal, '/', 3));
    token->readings.emplace_back("Url", stem, 100.0);
    token->flags |= final_readings;
    token->properties.insert("internet");
    token->properties.erase("nf");
  }

  Blackboard& blackboard_;
  Sentence* sentence_;
  const icu::UnicodeString& text_;
  // The text's units and length, read once: the text stays as it is while its sentence is cut.
  const char16_t* const units_;
  const int32_t length_;
  const OffsetTable16* table_;
  std::uint32_t base_;
  const TokenMap& token_map_;
  // The thread's memos, found once a sentence: each look-up of a thread's own object in a
  // shared library is a call.
  MappedSlots& mapped_;
  RegexMemo<Measure>& measures_;
  std::string literal_;
  struct StatusEntries {
    bool filled = false;
    int status = 0;
    TokenMap::const_iterator first;
    TokenMap::const_iterator last;
  };
  std::array<StatusEntries, 16> statuses_{};
};

// The name of every sentence's concept, pooled once: naming each from its text looked it up in
// the name pool.
const PooledName& sentence_name() {
  static const PooledName name("Sentence");
  return name;
}

void close_sentence(Sentence* sentence) {
  AnnotationCollection& list = sentence->annotations;
  sentence->begin = list.front()->begin;
  sentence->end = list.back()->end;
  auto* concept = new Concept(sentence->begin, sentence->end, std::string());
  concept->uri = sentence_name();
  list.push_front(concept);
  auto* end = new EndAnnotation(sentence->end, sentence->end);
  end->concepts.push_back(concept);
  concept->end_annotation = end;
  list.push_back(end);
  list.push_back(new EndOfStream(sentence->end, sentence->end));
}

}  // namespace

const TokenMap& document_token_map(const Blackboard& blackboard) {
  const LanguageModule* module = blackboard.language_module.get();
  if (module != nullptr && module->data != nullptr) return module->data->token_map;
  return icu_detail::init_token_map();
}

void append_literal(const icu::UnicodeString& text, int32_t start, int32_t end, std::string& out,
                    std::vector<int32_t>* sources) {
  // Most pieces are plain ASCII, which neither the normaliser nor the character map changes:
  // their units are their bytes.
  if (sources == nullptr) {
    const int32_t from = std::max<int32_t>(start, 0);
    const int32_t to = std::min(end, text.length());
    const char16_t* units = text.getBuffer();
    if (from >= to || units == nullptr) return;
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(to - from));
    char* bytes = &out[before];
    int32_t i = from;
    for (; i < to && units[i] < 0x80; ++i) *bytes++ = static_cast<char>(units[i]);
    if (i == to) return;
    out.resize(before);
  }
  normalise_piece(text, start, end, [&](UChar32 cp, int32_t source) {
    const std::size_t before = out.size();
    string::append_utf8(out, static_cast<unsigned>(cp));
    if (sources != nullptr) sources->insert(sources->end(), out.size() - before, source);
  });
}

icu::UnicodeString get_substring_data(const icu::UnicodeString& text, unsigned start,
                                      unsigned length) {
  icu::UnicodeString piece;
  const auto from = static_cast<int32_t>(std::min<unsigned>(start, INT32_MAX));
  const auto to = static_cast<int32_t>(
      std::min<unsigned long long>(static_cast<unsigned long long>(start) + length, INT32_MAX));
  normalise_piece(text, from, to, [&](UChar32 cp, int32_t) { piece.append(cp); });
  return piece;
}

bool is_space_section(int begin, int end, const icu::UnicodeString& text) {
  const std::array<bool, 0x80>& spaces = ascii_space();
  for (int i = begin; i < end; ++i) {
    // charAt answers U+FFFF outside the text, which is not white space.
    const char16_t unit = text.charAt(i);
    if (unit < 0x80 ? !spaces[unit] : !u_isspace(unit)) return false;
  }
  return true;
}

namespace {

CaseMix case_mix(std::string_view literal) {
  const char* p = literal.data();
  const char* const end = p + literal.size();
  std::uint8_t any = 0;
  std::uint8_t all = kUpper;
  // ASCII needs no decoding and no property look-up.
  for (; p != end && static_cast<unsigned char>(*p) < 0x80; ++p) {
    const std::uint8_t bits = kAsciiClasses[static_cast<unsigned char>(*p)];
    any |= bits;
    all &= bits;
  }
  const std::uint8_t first = literal.empty() || static_cast<unsigned char>(literal[0]) >= 0x80
                                 ? 0
                                 : kAsciiClasses[static_cast<unsigned char>(literal[0])];
  if (p == end) return ascii_case_mix(first, any, all, literal.size());

  bool letter = (any & (kUpper | kLower)) != 0;
  bool digit = (any & kDigit) != 0;
  bool first_upper = (first & kUpper) != 0;
  bool all_upper = (all & kUpper) != 0;
  bool at_first = p == literal.data();
  while (p != end) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      const std::uint8_t bits = kAsciiClasses[byte];
      if ((bits & (kUpper | kLower)) != 0) letter = true;
      if ((bits & kDigit) != 0) digit = true;
      if ((bits & kUpper) == 0) all_upper = false;
      ++p;
      continue;
    }
    const unsigned cp = string::unicode::next(p, end);
    if (cp < 0x80) {
      if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) letter = true;
      if (cp >= '0' && cp <= '9') digit = true;
    }
    // The upper-case ASCII letters are A to Z alone.
    const bool upper =
        cp < 0x80 ? (cp >= 'A' && cp <= 'Z') : u_isupper(static_cast<UChar32>(cp)) != 0;
    if (at_first) first_upper = upper;
    at_first = false;
    if (!upper) all_upper = false;
  }
  CaseMix mix;
  mix.capital = first_upper;
  mix.capitals = first_upper && all_upper && literal.size() >= 2;
  mix.mixed = letter && digit;
  return mix;
}

void add_case_mix(Token* token, CaseMix mix) {
  if (!mix.capital && !mix.mixed) return;
  if (token->properties.empty()) {
    // A new token takes one of five sets, each made once: a copy of a pooled set is one word,
    // where each name inserted would be looked up in the name pool.
    token->properties =
        case_sets()[(mix.capital ? (mix.capitals ? 2 : 1) : 0) + (mix.mixed ? 3 : 0)];
    return;
  }
  if (mix.capital) {
    token->properties.insert(mix.capitals ? "all-cap" : "init-cap");
    token->properties.insert("nf");
  }
  if (mix.mixed) {
    token->properties.insert("alphanum");
    token->properties.insert("nf");
  }
}

}  // namespace

void add_properties(Token* token) { add_case_mix(token, case_mix(token->text())); }

bool tokenize(Blackboard& blackboard, const char* begin, const char* end) {
  const std::size_t bytes = end > begin ? static_cast<std::size_t>(end - begin) : 0;
  if (bytes > kReusedTextUnits || !is_ascii(begin, bytes)) {
    icu::UnicodeString text;
    std::shared_ptr<OffsetTable16> table = get_offset_mapping_table(begin, end, text);
    return tokenize(blackboard, text, std::move(table));
  }
  // An ASCII range is its own UTF-16 text, a unit for each byte, and its units index its bytes:
  // no decoding and no table. The text's buffer serves every sentence of the thread.
  thread_local icu::UnicodeString text;
  char16_t* units = text.getBuffer(static_cast<int32_t>(bytes));
  if (units == nullptr) throw std::bad_alloc();
  for (std::size_t i = 0; i < bytes; ++i) units[i] = static_cast<unsigned char>(begin[i]);
  text.releaseBuffer(static_cast<int32_t>(bytes));
  return tokenize(blackboard, text, nullptr);
}

bool tokenize(Blackboard& blackboard, const icu::UnicodeString& text,
              std::shared_ptr<OffsetTable16> table) {
  if (!blackboard.annotations) return false;
  Sentence* sentence = last_sentence(*blackboard.annotations);
  if (sentence == nullptr || !blackboard.tokenizer || !blackboard.tokenizer->iterator) {
    return false;
  }
  icu::BreakIterator* iterator = blackboard.tokenizer->iterator.get();
  const icu::RuleBasedBreakIterator* rules = blackboard.tokenizer->rule_iterator;
  SentenceTokenizer tokens(blackboard, sentence, text, table.get());
  std::deque<TokenSpan>& spans = blackboard.sections;

  iterator->setText(text);
  DetachText detach(iterator);
  int32_t m = iterator->first();
  int32_t p = iterator->next();
  if (p == icu::BreakIterator::DONE) return false;
  int32_t q = m;
  bool web = false;
  bool web_status = false;
  bool span_mode = false;
  std::uint64_t span_kind = 0;

  auto read_next = [&] {
    q = p;
    p = iterator->next();
  };
  auto emitted = [&](int32_t new_start) {
    m = q = new_start;
    web = web_status = span_mode = false;
    span_kind = 0;
  };

  // The segments lie inside the text: their units are read straight from its buffer.
  const char16_t* const units = text.getBuffer();
  const int32_t length = text.length();
  const std::array<bool, 0x80>& spaces = ascii_space();
  auto space_segment = [&](int32_t from, int32_t to) {
    if (units == nullptr || from < 0 || to > length) return is_space_section(from, to, text);
    for (int32_t i = from; i < to; ++i) {
      const char16_t unit = units[i];
      if (unit < 0x80 ? !spaces[unit] : !u_isspace(unit)) return false;
    }
    return true;
  };

  while (p != icu::BreakIterator::DONE) {
    const bool space = space_segment(q, p);
    if (space && !web) {
      m = p;
      read_next();
      continue;
    }
    if (!space && web) {
      read_next();
      continue;
    }
    if (space && web) {
      tokens.emit(m, q, span_kind, web_status, rules);
      emitted(p);
      read_next();
      continue;
    }
    if (!span_mode) {
      const std::uint32_t at = tokens.byte_offset(q);
      while (!spans.empty() && spans.front().begin < at) spans.pop_front();
      if (!spans.empty() && spans.front().begin == at) span_mode = true;
    }
    if (span_mode) {
      if (spans.empty() || tokens.byte_offset(p) < spans.front().end) {
        read_next();
        continue;
      }
      span_kind = spans.front().kind;
      spans.pop_front();
      span_mode = false;
    }
    if (tokens.is_web_scheme_segment(q, p)) {
      web = web_status = true;
      read_next();
      continue;
    }
    if (m == q && span_kind == 0) {
      const int32_t option_end = command_option_end(text, q);
      if (option_end > p && tokens.maps_status(command_option_status)) {
        while (p != icu::BreakIterator::DONE && p < option_end) read_next();
        if (p == icu::BreakIterator::DONE) p = text.length();
        tokens.emit(m, p, span_kind, false, rules, command_option_status);
        emitted(p);
        read_next();
        continue;
      }
    }
    tokens.emit(m, p, span_kind, web_status, rules);
    emitted(p);
    read_next();
  }
  if (web) tokens.emit(m, text.length(), span_kind, web_status, rules);

  if (sentence->annotations.empty()) return false;
  close_sentence(sentence);
  return true;
}

void make_single_token(AnnotationCollection& list, const std::string& literal, Token* first,
                       Token* middle, Token* last) {
  middle->set_text(literal);
  middle->readings.clear();
  middle->flags |= rewritten;
  if (first != nullptr) {
    middle->properties.insert(first->properties.begin(), first->properties.end());
    middle->begin = first->begin;
    destroy(list.unlink(first));
  }
  if (last != nullptr) {
    middle->end = last->end;
    destroy(list.unlink(last));
  }
}

void make_split_token(AnnotationCollection& list, const std::string& literal, int split, int offset,
                      Token* first, Token* second, Token* third) {
  if (first == nullptr) {
    if (third == nullptr) return;
    // Without a first token the two given ones take the roles; the receiver of the second part
    // stays in the list.
    first = second;
    second = third;
    third = nullptr;
  }
  if (split < 0 || static_cast<std::size_t>(split) > literal.size()) {
    throw std::out_of_range("make_split_token: split position beyond the literal");
  }
  first->properties.clear();
  first->readings.clear();
  first->set_text(literal.substr(0, static_cast<std::size_t>(split)));
  add_properties(first);
  first->flags |= rewritten;
  first->end = first->begin + offset;

  second->properties.clear();
  second->readings.clear();
  second->set_text(literal.substr(static_cast<std::size_t>(split)));
  second->flags |= rewritten;
  second->begin = first->begin + offset;
  if (third != nullptr) {
    second->end = third->end;
    destroy(list.unlink(third));
  }
  add_properties(second);
}

bool is_punctuation(Blackboard& blackboard, icu::RuleBasedBreakIterator* iterator) {
  if (iterator == nullptr) return false;
  const TokenMap& map = document_token_map(blackboard);
  const auto range = map.equal_range(iterator->getRuleStatus());
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.compare(0, 6, "+Punct") == 0) return true;
  }
  return false;
}

}  // namespace tir

/*
 * Names the language of a text, or of its sections, by adding up scores for its words. A word is
 * looked up in the network; one the network does not know is judged by the Unicode blocks of its
 * characters. The tallies are ranked, and a decision function takes the leader, takes the
 * runner-up or declines; if the words decide nothing, the scripts of the whole text are tried,
 * then the default language. Section detection repeats this over pieces cut at line breaks and
 * joins the results. One recursive mutex guards the word cache and scratch buffers that lookups
 * share.
 */
#include "lid/lid_store.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "document/engine_interface.h"
#include "document/languages.h"
#include "foundation/exception.h"
#include "foundation/json_escape.h"
#include "foundation/options.h"
#include "foundation/string_utils.h"
#include "lookup/indexed_walk.h"

namespace tir::lid {

namespace {

// Every this many looked-up words a long text gets a chance to stop early.
constexpr std::int64_t kCheckInterval = 250;
// The margin between the two best languages that decides.
constexpr double kMargin = 0.3;
// What one code point in a listed block adds to its language's score.
constexpr std::int64_t kBlockScore = 5;
// Words whose network answer a store remembers before it starts afresh.
constexpr std::size_t kKnownWordsLimit = 1 << 16;
// Longer words are looked up every time: they are rare in text, and remembering them would let
// a hostile text fill memory.
constexpr std::size_t kKnownWordBytes = 48;
// A section is cut only once it is longer than this many bytes.
constexpr std::size_t kMinimumSectionBytes = 18;

// Takes the place of a language name when identify() catches an exception, so callers see it as an
// ordinary result with found false.
const char* const kInvalidUtf8 = "invalid utf8";

// Strict UTF-8: a bad lead or continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF and a sequence cut short are errors. Moves `pos` past the code point on success.
bool decode(const char*& pos, const char* end, char32_t& c) {
  // Plain char may be signed; without the cast a lead byte such as 0xE2 could compare as a
  // negative number.
  const auto byte = [](const char* p) { return static_cast<unsigned char>(*p); };
  const unsigned lead = byte(pos);
  if (lead < 0x80) {
    c = lead;
    ++pos;
    return true;
  }
  std::size_t size = 0;
  char32_t value = 0;
  // These bounds apply to the second byte alone, where overlong forms, surrogates and too large
  // values show; the loop widens them again for later bytes.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return false;
  }
  // Checked before the loop, so that a sequence cut short at the end of the buffer is never read
  // past it.
  if (static_cast<std::size_t>(end - pos) < size) return false;
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned next = byte(pos + i);
    if (next < low || next > high) return false;
    low = 0x80;
    high = 0xBF;
    // Six bits come in per byte: E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC, the euro
    // sign.
    value = (value << 6) | (next & 0x3F);
  }
  c = value;
  pos += size;
  return true;
}

[[noreturn]] void invalid_utf8() { throw Exception("Invalid utf8 text"); }

bool is_continuation_byte(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }
bool is_ascii_upper(char b) { return b >= 'A' && b <= 'Z'; }

// The bytes of [begin, end) with every byte that starts no valid UTF-8 sequence replaced by
// U+FFFD: JSON text must be UTF-8, and a host reading the section texts must be able to parse them.
std::string valid_utf8(const char* begin, const char* end) {
  std::string out;
  out.reserve(static_cast<std::size_t>(end - begin));
  for (const char* pos = begin; pos != end;) {
    const char* const at = pos;
    char32_t c = 0;
    if (decode(pos, end, c)) {
      out.append(at, pos);
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so a good sequence right after a bad byte is still found. The
      // cut-off pair E2 82 at the end gives two replacement characters.
      pos = at + 1;
    }
  }
  return out;
}

// Scores add up over the whole text; a network with absurd scores saturates instead of
// wrapping.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  // The limit is moved by b instead of testing a + b, since signed overflow in the test itself
  // would be undefined.
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return a + b;
}

// The count goes up by one per call, whatever the score, so the caller decides what is counted:
// words in score_word(), code points in character_range_detection().
void add_tally(LanguageTallies& tallies, std::string_view code, std::int64_t score) {
  const auto found = tallies.find(code);
  if (found == tallies.end()) {
    tallies.emplace(std::string(code), LidLanguageData{score, 0.0, 1});
  } else {
    found->second.score = saturating_add(found->second.score, score);
    ++found->second.count;
  }
}

// The score after the two-byte code, read the way strtol reads base 10 (leading blanks and a
// sign allowed, digits up to the first other byte, nothing gives 0), held to the 32-bit range.
std::int64_t read_score(const std::string& output) {
  // Needs at least two bytes in `output`, which look_up() checks first. An output of exactly two
  // bytes leaves strtoll the terminator and scores 0; a number too long for long long comes back
  // at its limit and is then clamped.
  const long long value = std::strtoll(output.c_str() + 2, nullptr, 10);
  constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
  constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
  return std::clamp(value, kMin, kMax);
}

// The table's rows sorted by their first code point, for the per-code-point search.
const std::vector<const LanguageBlock*>& blocks_by_start() {
  // Built on first use and kept; the pointers stay good because the table they point into is
  // static and never changes.
  static const std::vector<const LanguageBlock*> sorted = [] {
    std::vector<const LanguageBlock*> rows;
    for (const LanguageBlock& block : language_blocks()) rows.push_back(&block);
    std::sort(rows.begin(), rows.end(),
              [](const LanguageBlock* a, const LanguageBlock* b) { return a->first < b->first; });
    return rows;
  }();
  return sorted;
}

// The distinct codes of the blocks, so that a word's block tallies gather in a fixed array.
struct BlockCodes {
  std::vector<std::string> codes;
  std::vector<std::size_t> row_code;  // per row of language_blocks(): index into codes
};
// Numbers the codes in order of first appearance: the first row is code 0, and both Hindi rows
// after it share code 1. The empty code gets a number like the others.
const BlockCodes& block_codes() {
  static const BlockCodes table = [] {
    BlockCodes result;
    for (const LanguageBlock& block : language_blocks()) {
      auto at = std::find(result.codes.begin(), result.codes.end(), block.code);
      // insert() may move the vector's storage, so the iterator it returns has to replace the old
      // one before the index is taken.
      if (at == result.codes.end()) at = result.codes.insert(result.codes.end(), block.code);
      result.row_code.push_back(static_cast<std::size_t>(at - result.codes.begin()));
    }
    return result;
  }();
  return table;
}
// Must be no less than the number of distinct codes in language_blocks(), now 24: the arrays of
// this size are indexed by code number without a bounds check. Raise it if new rows bring the
// count above 32.
constexpr std::size_t kMaxBlockCodes = 32;

// Valid only for a pointer into language_blocks() itself, which is what find_language_block()
// returns; a copy of a row would give a meaningless index.
std::size_t row_index(const LanguageBlock* block) {
  return static_cast<std::size_t>(block - language_blocks().data());
}

// Reads an option and turns a value of the wrong JSON type into an error naming the key.
template <typename Read>
auto read_option(const char* key, Read&& read) {
  try {
    return read();
  } catch (const std::exception& e) {
    throw Exception("Invalid language identification option [" + std::string(key) +
                    "]: " + e.what());
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ProbabilityResult& result) {
  return out << result.language << ',' << result.probability;
}

// Both ends of a range belong to it. Rows may stand in any order, since the search sorts its own
// view, but they must not overlap, because only one row is tried per code point. Latin letters and
// basic Cyrillic have no row and so add nothing. A row with an empty code still collects a tally,
// and if that tally wins, the empty name reads as no decision.
const std::vector<LanguageBlock>& language_blocks() {
  static const std::vector<LanguageBlock> table{
      {0x0370, 0x03FF, "EL", "Greek and Coptic"},
      {0xA8E0, 0xA8FF, "HI", "Devanagari Extended"},
      {0x0A80, 0x0AFF, "HI", "Gujarati"},
      {0xA980, 0xA9DF, "JV", "Javanese"},
      {0xAA80, 0xAADF, "TH", "Tai Viet"},
      {0xAC00, 0xD7AF, "KO", "Hangul Syllables"},
      {0x0B80, 0x0BFF, "TA", "Tamil"},
      {0x0C00, 0x0C7F, "TE", "Telugu"},
      {0x0C80, 0x0CFF, "TE", "Kannada"},
      {0x0D00, 0x0D7F, "ML", "Malayalam"},
      {0x0E00, 0x0E7F, "TH", "Thai"},
      {0x0E80, 0x0EFF, "LO", "Lao"},
      {0x0F00, 0x0FFF, "BO", "Tibetan"},
      {0xFB50, 0xFDFF, "AR", "Arabic Presentation Forms-A"},
      {0xFE70, 0xFEFF, "AR", "Arabic Presentation Forms-B"},
      {0xFF00, 0xFFEF, "JA", "Halfwidth and Fullwidth Forms"},
      {0x1A20, 0x1AAF, "TH", "Tai Tham"},
      {0x1B00, 0x1B7F, "IN", "Balinese"},
      {0x1B000, 0x1B0FF, "JA", "Kana Supplement"},
      {0x1B80, 0x1BBF, "", "Sundanese"},
      {0x1B100, 0x1B12F, "", "Kana Extended-A"},
      {0x1B130, 0x1B16F, "", "Small Kana Extension"},
      {0x1B170, 0x1B2FF, "", "Nushu"},
      {0x1BC0, 0x1BFF, "", "Batak"},
      {0x1BC00, 0x1BC9F, "", "Duployan"},
      {0x1BCA0, 0x1BCAF, "", "Shorthand Format Controls"},
      {0x1C00, 0x1C4F, "", "Lepcha"},
      {0x1C50, 0x1C7F, "", "Ol Chiki"},
      {0x1C80, 0x1C8F, "", "Cyrillic Extended-C"},
      {0x1C90, 0x1CBF, "", "Georgian Extended"},
      {0x1CC0, 0x1CCF, "IN", "Sundanese Supplement"},
      {0x1F00, 0x1FFF, "EL", "Greek Extended"},
      {0x2A700, 0x2B73F, "ZH", "CJK Unified Ideographs Extension C"},
      {0x2B740, 0x2B81F, "ZH", "CJK Unified Ideographs Extension D"},
      {0x2B820, 0x2CEAF, "ZH", "CJK Unified Ideographs Extension E"},
      {0x2CEB0, 0x2EBEF, "ZH", "CJK Unified Ideographs Extension F"},
      {0x2D00, 0x2D2F, "KA", "Georgian Supplement"},
      {0x2E80, 0x2EFF, "ZH", "CJK Radicals Supplement"},
      {0x2F00, 0x2FDF, "ZH", "Kangxi Radicals"},
      {0x2F800, 0x2FA1F, "ZH", "CJK Compatibility Ideographs Supplement"},
      {0x4E00, 0x9FFF, "ZH", "CJK Unified Ideographs"},
      {0x08A0, 0x08FF, "AR", "Arabic Extended-A"},
      {0x10A0, 0x10FF, "KA", "Georgian"},
      {0x10A60, 0x10A7F, "AR", "Old South Arabian"},
      {0x10A80, 0x10A9F, "AR", "Old North Arabian"},
      {0x11FC0, 0x11FFF, "TA", "Tamil Supplement"},
      {0x30A0, 0x30FF, "JA", "Katakana"},
      {0x31C0, 0x31EF, "ZH", "CJK Strokes"},
      {0x31F0, 0x31FF, "JA", "Katakana Phonetic Extensions"},
      {0x0530, 0x058F, "HY", "Armenian"},
      {0x0590, 0x05FF, "HE", "Hebrew"},
      {0x0600, 0x06FF, "AR", "Arabic"},
      {0x0750, 0x077F, "AR", "Arabic Supplement"},
      {0x0780, 0x07BF, "AR", "Thaana"},
      {0x0800, 0x083F, "HE", "Samaritan"},
      {0x0900, 0x097F, "HI", "Devanagari"},
      {0x0980, 0x09FF, "BN", "Bengali"},
      {0x1000, 0x109F, "MY", "Myanmar"},
      {0x1100, 0x11FF, "KO", "Hangul Jamo"},
      {0x1200, 0x137F, "AM", "Ethiopic"},
      {0x1700, 0x171F, "TL", "Tagalog"},
      {0x1720, 0x173F, "TL", "Hanunoo"},
      {0x1740, 0x175F, "TL", "Buhid"},
      {0x1760, 0x177F, "TL", "Tagbanwa"},
      {0x1780, 0x17FF, "KM", "Khmer"},
      {0x1800, 0x18AF, "MN", "Mongolian"},
      {0x1900, 0x194F, "BO", "Limbu"},
      {0x1950, 0x197F, "TH", "Tai Le"},
      {0x1980, 0x19DF, "TH", "New Tai Lue"},
      {0x3040, 0x309F, "JA", "Hiragana"},
      {0x3100, 0x312F, "ZH", "Bopomofo"},
      {0x3130, 0x318F, "KO", "Hangul Compatibility Jamo"},
      {0x3190, 0x319F, "ZH", "Kanbun"},
      {0x3300, 0x33FF, "JA", "CJK Compatibility"},
      {0x3400, 0x4DBF, "ZH", "CJK Unified Ideographs Extension A"},
  };
  return table;
}

const LanguageBlock* find_language_block(char32_t c) {
  const auto& rows = blocks_by_start();
  // Finds the first row starting after c; the row before it is the only one that can hold c.
  // U+0416 lands after Greek, which ends at U+03FF, so the range test below refuses it.
  auto after =
      std::upper_bound(rows.begin(), rows.end(), c,
                       [](char32_t value, const LanguageBlock* row) { return value < row->first; });
  // c lies before the first block, as all ASCII does.
  if (after == rows.begin()) return nullptr;
  const LanguageBlock* row = *(after - 1);
  return c <= row->last ? row : nullptr;
}

const std::set<std::string>& valid_options() {
  static const std::set<std::string> keys{"telvanoski",       "verbose",       "data",
                                          "root_path",        "long_names",    "section_data",
                                          "default_language", "language_codes"};
  return keys;
}

// Scores single code points instead of words: `words` counts them all, `count` those that lie in a
// listed block. Malformed UTF-8 throws.
SectionDetectionResult character_range_detection(const char* text, std::size_t length) {
  SectionDetectionResult result;
  const char* pos = text;
  const char* const end = text + length;
  while (pos != end) {
    char32_t c = 0;
    if (!decode(pos, end, c)) invalid_utf8();
    ++result.words;
    if (const LanguageBlock* block = find_language_block(c)) {
      ++result.count;
      add_tally(result.languages, block->code, kBlockScore);
    }
  }
  return result;
}

// Returns the index of the chosen language in the ranking, or -1 for none, and leaves its
// confidence in `probability`. The measure is the lead relative to the winner: 10 against 6 gives
// 0.4 and is accepted, 10 against 8 gives 0.2 and is declined.
int default_condition(std::int64_t, const RankedLanguage& first, const RankedLanguage& second,
                      double& probability) {
  const double p1 = first.second.probability;
  // Avoids dividing by zero. `probability` keeps the 0 the caller set, which get_probability()
  // takes as undecided despite the index returned.
  if (p1 == 0) return 0;
  const double margin = (p1 - second.second.probability) / p1;
  probability = margin;
  if (margin < kMargin) {
    probability = 0;
    return -1;
  }
  return 0;
}

// Used where no clear early decision was reached. A lead of 0.3 with at least three words behind
// it wins outright; a smaller lead with three words or fewer is declined. The remaining cases are
// settled by comparing word counts, which can hand the result to the runner-up.
int small_buffer_condition(std::int64_t n, const RankedLanguage& first,
                           const RankedLanguage& second, double& probability) {
  const double p1 = first.second.probability;
  if (p1 == 0) return 0;
  const double margin = (p1 - second.second.probability) / p1;
  probability = margin;
  const std::int64_t c1 = first.second.count;
  if (margin >= kMargin && c1 > 2) return 0;
  if (margin < kMargin && c1 <= 3) return -1;
  // Too close to call on scores, or too few words behind the winner: the counts decide.
  const double size = static_cast<double>(n);
  const double d =
      (static_cast<double>(c1) / size - static_cast<double>(second.second.count) / size) / size;
  // With n = 10 and counts 2 and 1 this is (0.2 - 0.1) / 10 = 0.01, and the leader wins. Counts 2
  // and 3 give -0.01 and pick the second. Equal counts give 0, which the caller reads as no
  // decision.
  probability = d;
  return d < 0 ? 1 : 0;
}

// Works on its own copy of the tallies, so the probabilities written here do not reach the
// caller's. The result carries the bare language code; an empty one means undecided.
ProbabilityResult get_probability(LanguageTallies tallies, std::int64_t n,
                                  DecisionFunction decide) {
  std::vector<RankedLanguage> ranked;
  ranked.reserve(tallies.size());
  for (auto& [code, tally] : tallies) {
    // Score times count favours a language backed by many words over one with a few high scores:
    // 40 points from 4 of 10 words give 16, the same 40 points from a single word give 4.
    tally.probability = n == 0 ? 0.0
                               : static_cast<double>(tally.score) *
                                     static_cast<double>(tally.count) / static_cast<double>(n);
    ranked.emplace_back(code, tally);
  }
  // Stable, so that equal probabilities keep ascending code order whatever their number.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedLanguage& a, const RankedLanguage& b) {
                     return a.second.probability > b.second.probability;
                   });
  if (ranked.empty()) return {};
  // A lone candidate has no rival to be measured against, so it wins with full confidence and
  // `decide`, which needs two entries, is not called.
  if (ranked.size() == 1) return {ranked.front().first, 1.0};
  double probability = 0;
  const int chosen = decide(n, ranked[0], ranked[1], probability);
  if (chosen == -1) return {std::string(), probability};
  // A NaN is not 0 here: it names the language.
  if (!(probability == 0) && chosen >= 0 && static_cast<std::size_t>(chosen) < ranked.size()) {
    return {ranked[static_cast<std::size_t>(chosen)].first, probability};
  }
  return {};
}

bool sentence_end(char32_t c) { return c == U'!' || c == U'.' || c == U'?'; }

// A piece may name or change a section's language only if it was decided and has at least three
// words.
bool valid_condition(const SectionDetectionResult& result) {
  return result.found && result.words > 2;
}

// Averages in a confident piece, so recent pieces weigh most: 0.6 followed by 0.8 gives 0.7. A
// piece at 0.5 or below leaves the probability alone. The word and hit counts are taken over from
// the piece, not added.
void update_probability(SectionDetectionResult& running, const SectionDetectionResult& piece) {
  if (piece.probability > 0.5) {
    running.probability = (piece.probability + running.probability) * 0.5;
  }
  running.words = piece.words;
  running.count = piece.count;
}

std::ostream& add_section(std::ostream& out, const std::string&, const char*, std::size_t,
                          std::size_t, bool) {
  return out;
}

LIDStoreInterface::~LIDStoreInterface() = default;

// The engine is used for this call alone; the store holds on to the shared network, not to the
// engine.
std::shared_ptr<afst::AFst> load_lid_fst(EngineInterface* engine) {
  if (engine == nullptr) {
    throw Exception("Engine has not been initialized.");
  }
  return engine->get_language_identifier_data();
}

std::shared_ptr<LIDStoreInterface> createStore(EngineInterface* engine,
                                               std::shared_ptr<IOptions> options) {
  return std::make_shared<LIDStore>(engine, std::move(options));
}

LIDStore::LIDStore(EngineInterface* engine, std::shared_ptr<IOptions> options)
    : LIDStore(load_lid_fst(engine), std::move(options)) {}

LIDStore::LIDStore(std::shared_ptr<afst::AFst> network, std::shared_ptr<IOptions> options)
    : options_(std::move(options)), lookup_(std::move(network), nullptr) {
  // Done while constructing, so a bad option makes the constructor throw and no half-configured
  // store exists.
  read_options();
}

// Sets every default before looking at the options. Without an options object long names stay off,
// whereas an options object is asked with a fallback of true.
void LIDStore::read_options() {
  section_data_ = false;
  long_names_ = false;
  default_language_ = "EN";
  language_codes_.clear();
  for (const std::string& code : language::get_language_codes()) language_codes_.insert(code);
  if (options_) {
    section_data_ =
        read_option("section_data", [&] { return options_->get_bool("section_data", false); });
    long_names_ = read_option("long_names", [&] { return options_->get_bool("long_names", true); });
    const std::string codes =
        read_option("language_codes", [&] { return options_->get("language_codes"); });
    // A given list replaces the built-in codes and does not extend them.
    if (!codes.empty()) {
      std::set<std::string> pieces;
      string::split_set(pieces, codes, ',');
      language_codes_.clear();
      language_codes_.insert(pieces.begin(), pieces.end());
    }
    default_language_ = read_option(
        "default_language", [&] { return options_->get("default_language", default_language_); });
  }
  // Has to come after both options are read, as each can break the match: a list of "DE,FR" with
  // the default language left at "EN" is refused here.
  if (default_language_.empty() || language_codes_.count(default_language_) == 0) {
    throw Exception("Invalid default_language option, or is not in the default set: [" +
                    default_language_ + "]");
  }
}

std::string LIDStore::display_language(const std::string& code) const {
  return long_names_ ? language::longname(code, false) : code;
}

// The state of one identification.
struct LIDStore::Scan {
  SectionDetectionResult result;
  // The start of the text counts as the start of a sentence, so its first word may have a capital
  // without passing for a name.
  bool sentence_start = true;
  // Scored words since the last early check; words skipped as names do not count.
  std::int64_t since_check = 0;
  // Block tallies of the word being scored, by index into block_codes().codes.
  std::array<std::int64_t, kMaxBlockCodes> block_scores{};
};

// Adds one word to the tallies. The word must not be empty, since look_up() reads its first byte.
void LIDStore::score_word(Scan& scan, const char* begin, const char* end) {
  SectionDetectionResult& result = scan.result;
  ++result.words;

  // The reference lasts until the next look_up(), which may empty the cache or overwrite the
  // shared entry.
  const WordHits& hits = look_up(begin, end);
  // A known word whose languages are all outside language_codes_ has no scores: it raises the word
  // total, adds no tally and does not fall back to its characters.
  if (hits.known) {
    for (const auto& [code, score] : hits.scores) add_tally(result.languages, code, score);
    return;
  }

  // Unknown word: its characters' blocks speak for it, once per word and code.
  const BlockCodes& codes = block_codes();
  std::array<bool, kMaxBlockCodes> touched{};
  bool any = false;
  for (const char* pos = begin; pos != end;) {
    char32_t c = 0;
    if (!decode(pos, end, c)) invalid_utf8();
    if (const LanguageBlock* block = find_language_block(c)) {
      const std::size_t code = codes.row_code[row_index(block)];
      scan.block_scores[code] += kBlockScore;
      touched[code] = true;
      any = true;
    }
  }
  if (!any) return;
  // One tally per code keeps the count in words. An unknown word with three Hiragana characters
  // and two Chinese ones adds 15 to JA and 10 to ZH, and 1 to the count of each.
  for (std::size_t code = 0; code < codes.codes.size(); ++code) {
    if (!touched[code]) continue;
    add_tally(result.languages, codes.codes[code], scan.block_scores[code]);
    scan.block_scores[code] = 0;
  }
}

const LIDStore::WordHits& LIDStore::look_up(const char* begin, const char* end) {
  // The word as looked up: a capital first letter lowered (the sentence start).
  key_.assign(begin, end);
  // Lowers the first letter alone, and only in ASCII; close_word() has already turned away words
  // with ASCII capitals further in.
  if (is_ascii_upper(key_[0])) key_[0] = static_cast<char>(key_[0] - 'A' + 'a');
  const bool remembered = key_.size() <= kKnownWordBytes;
  if (remembered) {
    const auto found = known_words_.find(key_);
    if (found != known_words_.end()) return found->second;
    // Emptied before the new entry is made, so the entry returned below survives. Dropping
    // everything costs repeated lookups but keeps memory bounded without tracking use.
    if (known_words_.size() >= kKnownWordsLimit) known_words_.clear();
  }

  // Long words share one scratch entry, overwritten by the next long word. Cached entries are
  // already filtered by language_codes_, so any later change to that set would also have to empty
  // the cache.
  WordHits& hits = remembered ? known_words_[key_] : unremembered_;
  hits.scores.clear();
  hits_.results.clear();
  afst::walk_word(*lookup_.afst, key_.data(), key_.data() + key_.size(), hits_);
  // Taken before the filter below: any answer from the network makes the word known, even if no
  // code in it is accepted.
  hits.known = !hits_.results.empty();
  for (const std::string& output : hits_.results) {
    // Too short to hold a language code, and read_score() would start beyond the string's end.
    if (output.size() < 2) continue;
    const std::string_view code(output.data(), 2);
    if (language_codes_.find(code) == language_codes_.end()) continue;
    hits.scores.emplace_back(std::string(code), read_score(output));
  }
  return hits;
}

SectionDetectionResult LIDStore::identify_language(const char* text, std::size_t length) {
  // Recursive because identify_language_sections() already holds the lock when it calls this for
  // its pieces.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return identify(text, length);
}

// Walks the code points once, scoring words as they close. Standard exceptions, including the one
// for malformed text, are turned into a result here and do not reach the caller.
SectionDetectionResult LIDStore::identify(const char* text, std::size_t length) {
  Scan scan;
  SectionDetectionResult& result = scan.result;
  try {
    // A null text of length 0 is accepted: no word is found and the default language results.
    if (text == nullptr && length != 0) invalid_utf8();
    const char* const end = text + length;
    const char* word_start = nullptr;

    // Handles the word [word_start, close) that `closer` closed; false ends the scan with an
    // early decision.
    const auto close_word = [&](const char* close, char32_t closer, bool closer_is_last) {
      const char* begin = word_start;
      // Cleared before any return, so that every way out leaves no word open and the next letter
      // starts a fresh one.
      word_start = nullptr;
      if (!scan.sentence_start && is_ascii_upper(*begin)) {
        // A capital inside a sentence: a name, which says nothing about the language.
        scan.sentence_start = sentence_end(closer);
        return true;
      }
      // Starts at the second byte, as a capital in first place is allowed at the start of a
      // sentence.
      for (const char* b = begin + 1; b < close; ++b) {
        if (is_ascii_upper(*b)) return true;  // iPhone, McDonald: names and brands
      }
      score_word(scan, begin, close);
      // An early stop uses the stricter rule, which accepts nothing but a clear lead; word counts
      // never settle it.
      if (++scan.since_check == kCheckInterval) {
        const ProbabilityResult early =
            get_probability(result.languages, result.words, default_condition);
        if (!early.language.empty()) {
          result.language = display_language(early.language);
          result.found = true;
          result.probability = early.probability;
          // The tallies are keyed by code, so the lookup uses early.language and not the display
          // name, which may be a long one.
          result.count = result.languages[early.language].count;
          return false;
        }
        scan.since_check = 0;
      }
      scan.sentence_start = sentence_end(closer) && !closer_is_last;
      return true;
    };

    for (const char* pos = text; pos != end;) {
      const char* const at = pos;
      char32_t c = 0;
      if (!decode(pos, end, c)) invalid_utf8();
      const bool last = pos == end;
      if (word_start == nullptr) {
        // Only a letter opens a word, so leading digits, symbols and punctuation are passed over:
        // "3rd" is scored as "rd".
        if (u_isalpha(static_cast<UChar32>(c))) word_start = at;
        continue;
      }
      if (u_isalpha(static_cast<UChar32>(c))) {
        // No closer follows the last letter of the text, so the word is closed at the end itself.
        if (last && !close_word(end, c, true)) return result;
        continue;
      }
      // The mark ends a word only if white space follows. The look-ahead uses its own pointer,
      // leaving the main scan where it is.
      if (sentence_end(c) && !last) {
        const char* ahead = pos;
        char32_t next = 0;
        if (!decode(ahead, end, next)) invalid_utf8();
        // "e.g" and "x.y" stay one word.
        if (next != U'\n' && !u_isspace(static_cast<UChar32>(next))) continue;
      }
      const auto cp = static_cast<UChar32>(c);
      // Punctuation closes a word, so "well-known" is scored as "well" and "known". ICU classes
      // "+" as a symbol, not punctuation, so "C++" stays whole.
      if (!u_isspace(cp) && !u_iscntrl(cp) && !u_ispunct(cp)) {
        // Digits, symbols and combining marks belong to the word.
        if (last && !close_word(end, c, true)) return result;
        continue;
      }
      // The closer is not part of the word: the word ends at `at`, where the closer begins.
      if (!close_word(at, c, last)) return result;
    }

    // Reached when no early check settled the matter, which includes texts with too few words for
    // one.
    const ProbabilityResult decided =
        get_probability(result.languages, result.words, small_buffer_condition);
    std::string language = decided.language;
    if (!language.empty()) {
      result.found = true;
      result.probability = decided.probability;
      result.count = result.languages[language].count;
    } else {
      // The words decided nothing: the scripts of the whole text may.
      result.languages.clear();
      // The total here is the byte length, while the counts are code points. It scales both rivals
      // alike, so their relative lead does not depend on it.
      const ProbabilityResult by_blocks =
          get_probability(character_range_detection(text, length).languages,
                          static_cast<std::int64_t>(length), small_buffer_condition);
      if (!by_blocks.language.empty()) {
        language = by_blocks.language;
        result.found = true;
        result.probability = by_blocks.probability;
        // A count of 0 with an empty tally marks a decision made from scripts, with no words
        // behind it.
        result.count = 0;
        result.languages[language] = LidLanguageData{};
      } else {
        // `found` is left as it was, so valid_condition() does not take the default language for a
        // detected one.
        language = default_language_;
      }
    }
    result.language = display_language(language);
  } catch (const std::exception&) {
    // Tallies gathered before the failure stay in the result; the name, `found` and the
    // probability are what mark it as failed.
    result.language = kInvalidUtf8;
    result.found = false;
    result.probability = 0;
  }
  return result;
}

// Cuts the text into pieces, identifies each and lets runs of one language grow into a section.
// Pieces that decide nothing stay in the section around them. Offsets are in bytes with the end
// exclusive, and the sections cover the text without gaps.
std::string LIDStore::identify_language_sections(const char* text, std::size_t length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (length == 0) return "[]";
  // Unlike identify(), which reports a null text with a length as invalid, this throws.
  if (text == nullptr) {
    throw std::logic_error("basic_string::_S_construct null not valid");
  }

  std::vector<LidSection> sections;
  SectionDetectionResult running;
  std::string current_language;
  std::size_t section_start = 0;
  std::size_t piece_start = 0;
  std::int64_t line_breaks = 0;

  // add_section() has to come first, as the next line moves the language name away.
  const auto record = [&](std::string language, std::size_t begin, std::size_t end,
                          std::int64_t words, std::int64_t count, double probability) {
    add_section(std::cout, language, text, begin, end, section_data_);
    sections.push_back({std::move(language), begin, end, words, count, probability});
  };

  for (std::size_t p = 0; p < length; ++p) {
    const char b = text[p];
    // Counts break bytes since the last cut, adjacent or not, so one "\r\n" already makes two.
    // They stay with the piece they end, as a cut falls on a later byte that is no break.
    if (b == '\n' || b == '\r') {
      ++line_breaks;
      continue;
    }
    // Never inside a UTF-8 sequence: both halves would read as invalid text.
    if (line_breaks < 2 || p - section_start <= kMinimumSectionBytes || is_continuation_byte(b)) {
      continue;
    }
    SectionDetectionResult piece = identify_language(text + piece_start, p - piece_start);
    // An undecided piece neither names nor ends a section; its figures are added to the running
    // ones.
    if (!valid_condition(piece)) {
      running.probability += piece.probability;
      running.words += piece.words;
      running.count += piece.count;
    } else if (current_language.empty()) {
      current_language = piece.language;
      running = std::move(piece);
    } else if (current_language == piece.language) {
      update_probability(running, piece);
    } else {
      // The old section ends where this piece began, not at p, because the piece already belongs
      // to the new language.
      record(current_language, section_start, piece_start, 0, running.count, running.probability);
      current_language = piece.language;
      running = std::move(piece);
      section_start = piece_start;
    }
    // Done for every cut, whichever branch ran, so that pieces follow each other without overlap.
    piece_start = p;
    line_breaks = 0;
  }

  // The rest after the last cut, never empty: a cut falls on a byte inside the text, and that byte
  // starts this piece.
  SectionDetectionResult piece = identify_language(text + piece_start, length - piece_start);
  // No earlier piece was decided, so the last one names the whole text, even if its name is the
  // default language or the mark for invalid text.
  if (current_language.empty()) {
    current_language = piece.language.empty() ? default_language_ : piece.language;
  }
  if (current_language == piece.language || !valid_condition(piece)) {
    update_probability(running, piece);
    record(current_language, section_start, length, running.words, running.count,
           running.probability);
  } else {
    record(current_language, section_start, piece_start, running.words, running.count,
           running.probability);
    record(piece.language, piece_start, length, piece.words, piece.count, piece.probability);
  }

  // Weak sections and neighbours of one language join the section before them.
  std::vector<LidSection> merged;
  merged.reserve(sections.size());
  // The first section is kept however weak it is, having none before it to join. EN at 0.9, DE at
  // 0.3 and EN at 0.8 become one EN section: DE is too weak, and the second EN then matches its
  // neighbour. A joined section lends its end and nothing else.
  for (LidSection& section : sections) {
    if (!merged.empty() &&
        (section.probability < 0.5 || merged.back().language == section.language)) {
      merged.back().end = section.end;
    } else {
      merged.push_back(std::move(section));
    }
  }

  std::string json = "[";
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const LidSection& section = merged[i];
    if (i != 0) json += ',';
    json += "{\"begin_offset\":";
    json += std::to_string(section.begin);
    json += ",\"end_offset\":";
    json += std::to_string(section.end);
    json += ",\"language\":\"";
    // Identification already gave long names when they are asked for; only a bare code (the
    // default language) still needs one. Options and network outputs are outside text, so the
    // name is escaped like any other.
    json += json::escape_string(long_names_ && section.language.size() == 2
                                    ? language::longname(section.language, false)
                                    : section.language);
    json += '"';
    if (section_data_) {
      json += ",\"text\":\"";
      // Replacing a bad byte takes three bytes, so this text can be longer than the offsets
      // suggest; they refer to the input.
      json += json::escape_string(valid_utf8(text + section.begin, text + section.end));
      json += '"';
    }
    json += '}';
  }
  json += ']';
  return json;
}

}  // namespace tir::lid

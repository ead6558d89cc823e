// Language identification over a word network ("lid.fst": word -> two-byte language code and a
// decimal score) and the Unicode blocks of the characters the network does not know. A store
// names the language of a text (identify_language) or of each of its paragraphs-or-longer
// sections, as JSON (identify_language_sections). Bad text never throws: it comes back as the
// language "invalid utf8". Counters are 64-bit so that no text is long enough to wrap them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lookup/network_walk.h"
#include "lookup/word_lookup.h"

namespace tir {

class EngineInterface;
class IOptions;

namespace lid {

// One language's tally: the sum of its scores, its probability once ranked, and how many words
// (or network outputs) added to it.
struct LidLanguageData {
  std::int64_t score = 0;
  double probability = 0.0;
  std::int64_t count = 0;
};

using LanguageTallies = std::map<std::string, LidLanguageData, std::less<>>;

// The result of one identification. In block tallies (character_range_detection) `words` is the
// number of code points and `count` the number of them that fell in a listed block.
struct SectionDetectionResult {
  std::string language;
  bool found = false;
  std::int64_t words = 0;
  std::int64_t count = 0;
  double probability = 0.0;
  LanguageTallies languages;
};

struct ProbabilityResult {
  std::string language;
  double probability = 0.0;
};
std::ostream& operator<<(std::ostream& out, const ProbabilityResult& result);

// One Unicode block whose characters count for a language; bounds inclusive. Blocks whose
// script names no single language carry the empty code and tally under it.
struct LanguageBlock {
  char32_t first;
  char32_t last;
  const char* code;
  const char* name;
};

// The 75 blocks in their table order. They do not overlap.
const std::vector<LanguageBlock>& language_blocks();
// The row that holds `c`, or null.
const LanguageBlock* find_language_block(char32_t c);

// The option keys of a language-identification configuration. Nothing is checked against them.
const std::set<std::string>& valid_options();

// Block tallies of every code point of the text: 5 per code point in a block, count 1 per code
// point. Throws tir::Exception on invalid UTF-8.
SectionDetectionResult character_range_detection(const char* text, std::size_t length);

// A ranked (code, tally) entry as the decision functions see it.
using RankedLanguage = std::pair<std::string, LidLanguageData>;
// Decides between the two best-ranked languages: the index (0 first, 1 second) of the chosen
// one, or -1 for no decision; writes the decision's probability.
using DecisionFunction = int (*)(std::int64_t n, const RankedLanguage& first,
                                 const RankedLanguage& second, double& probability);

int default_condition(std::int64_t n, const RankedLanguage& first, const RankedLanguage& second,
                      double& probability);
int small_buffer_condition(std::int64_t n, const RankedLanguage& first,
                           const RankedLanguage& second, double& probability);

// Ranks the tallies by score x count / n, highest first (ties keep ascending code order) and
// asks `decide`; an empty code names no language.
ProbabilityResult get_probability(LanguageTallies tallies, std::int64_t n, DecisionFunction decide);

// "!", "." and "?".
bool sentence_end(char32_t c);

// A piece identified confidently enough to open a section of its own.
bool valid_condition(const SectionDetectionResult& result);
// Folds a piece of the running section's language into it.
void update_probability(SectionDetectionResult& running, const SectionDetectionResult& piece);
// Hook called for every recorded section; writes nothing.
std::ostream& add_section(std::ostream& out, const std::string& language, const char* text,
                          std::size_t begin, std::size_t end, bool section_data);

// One section of a text: byte offsets [begin, end) into it.
struct LidSection {
  std::string language;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::int64_t words = 0;
  std::int64_t count = 0;
  double probability = 0.0;
};

class LIDStoreInterface {
 public:
  virtual SectionDetectionResult identify_language(const char* text, std::size_t length) = 0;
  virtual std::string identify_language_sections(const char* text, std::size_t length) = 0;
  virtual ~LIDStoreInterface();
};

// The store. One identification runs at a time per store (the network walk's work buffers are
// the store's own); calls from several threads on one store are serialised by its mutex.
class LIDStore : public LIDStoreInterface {
 public:
  // Over the engine's network; the engine's load error propagates.
  LIDStore(EngineInterface* engine, std::shared_ptr<IOptions> options);
  // Over a given network (not null). Options may be null: codes, not long names, are reported.
  LIDStore(std::shared_ptr<afst::AFst> network, std::shared_ptr<IOptions> options);

  SectionDetectionResult identify_language(const char* text, std::size_t length) override;
  std::string identify_language_sections(const char* text, std::size_t length) override;

  bool section_data() const { return section_data_; }
  bool long_names() const { return long_names_; }
  const std::string& default_language() const { return default_language_; }
  const std::set<std::string, std::less<>>& language_codes() const { return language_codes_; }

 private:
  struct Scan;

  void read_options();
  // Scores one closed word [begin, end): lowered copy when its first byte is an ASCII capital.
  void score_word(Scan& scan, const char* begin, const char* end);
  SectionDetectionResult identify(const char* text, std::size_t length);
  std::string display_language(const std::string& code) const;

  std::shared_ptr<IOptions> options_;
  afst::WordLookup lookup_;
  bool section_data_ = false;
  bool long_names_ = false;
  std::string default_language_ = "EN";
  std::set<std::string, std::less<>> language_codes_;

  // What the network says of one word, its outputs already read: the (code, score) pairs that
  // count, and whether the network knew the word at all (no block fallback then).
  struct WordHits {
    bool known = false;
    std::vector<std::pair<std::string, std::int64_t>> scores;
  };
  const WordHits& look_up(const char* begin, const char* end);

  // Work buffers reused by every word.
  afst::DefaultResultCollector hits_;
  std::string key_;
  WordHits unremembered_;
  // Words repeat: the walk through the network is the costliest step of scoring, and its
  // answer for a word never changes. Emptied when full, so memory stays bounded.
  std::unordered_map<std::string, WordHits> known_words_;
  std::recursive_mutex mutex_;
};

// The engine's language-identification network.
std::shared_ptr<afst::AFst> load_lid_fst(EngineInterface* engine);
// A new LIDStore; never empty.
std::shared_ptr<LIDStoreInterface> createStore(EngineInterface* engine,
                                               std::shared_ptr<IOptions> options);

}  // namespace lid
}  // namespace tir

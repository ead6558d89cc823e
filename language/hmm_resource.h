// The probability tables of a language's HMM tagger, loaded once with the language and shared
// read-only by every document. A missing entry reads as `floor`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/align/aligned_allocator.hpp>

namespace tir::core::hmm {

// Keyed by (first part-of-speech id << 32) | second id.
using TransitionTableResource = std::unordered_map<std::uint64_t, float>;

// The emission of one word (or of one suffix key, or "dummy") under a part-of-speech id, as a
// natural logarithm.
struct EmissionEntry {
  std::uint32_t id;
  double score;
};
using EmissionRow = std::vector<EmissionEntry>;

// Words numbered in the order they were added, found by an open-addressing table over their
// bytes: the tagger asks for each new word of a document once, in a table of tens of thousands of
// words, where a node table costs a cache miss per bucket, node and key.
class WordIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // The word's number, and whether it was added (numbered size() - 1) by this call.
  std::pair<std::uint32_t, bool> insert(std::string_view word);
  // The word's number, or kNone.
  std::uint32_t find(std::string_view word) const;
  std::size_t size() const { return ends_.size(); }
  // Forgets every word but keeps the room: an index that is emptied when full then fills again
  // without growing step by step.
  void clear();

 private:
  std::string_view word(std::uint32_t number) const;
  std::uint32_t find_hashed(std::string_view word, std::uint64_t hash) const;
  // Puts the word of that number into the first free slot from its hash on.
  void place(std::uint32_t number, std::uint64_t hash);
  void rehash(std::size_t slot_count);

  // Per slot: the top 32 bits of the word's hash, then its number plus 1; 0 for an empty slot.
  std::vector<std::uint64_t> slots_;
  // The words one after another; ends_[n] is where word n ends.
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

// The tables as the tagger reads them: words and parts of speech by integer ids, every
// probability stored as its natural logarithm (minus infinity for zero), so that weighing a
// pair of readings is two array reads and an addition. Made from the text tables by
// detail::index(); empty until then.
struct ScoreTables {
  // Word (or "dummy") -> its row in `rows`.
  WordIndex word_ids;
  std::vector<EmissionRow> rows;
  // Suffix key ("~ing", "^~ing") -> its row in `suffix_rows`. A few thousand keys that every
  // unknown word asks for in turn: apart from the words, their index stays in the caches.
  WordIndex suffix_ids;
  std::vector<EmissionRow> suffix_rows;
  static bool is_suffix_key(std::string_view key) {
    return (!key.empty() && key[0] == '~') || (key.size() >= 2 && key[0] == '^' && key[1] == '~');
  }
  // The row of a word, suffix key or "dummy"; null when there is none.
  const EmissionRow* row(std::string_view key) const {
    const bool suffix = is_suffix_key(key);
    const std::uint32_t number = (suffix ? suffix_ids : word_ids).find(key);
    if (number == WordIndex::kNone) return nullptr;
    return &(suffix ? suffix_rows : rows)[number];
  }
  // Whether the emissions are read from these tables rather than from the text table.
  bool has_rows() const { return !rows.empty() || !suffix_rows.empty(); }
  // The row of "dummy"; kNoWord when the table has none.
  static constexpr std::uint32_t kNoWord = 0xFFFFFFFFu;
  std::uint32_t dummy = kNoWord;
  // Part-of-speech id -> tag slot, through the id's place (see detail::tag_place). Slot 0 is the
  // unknown tag (id 0), slot 1 every tag the tables do not name; the named tags follow, the ones
  // running text meets most first (see detail::long_run_shares), so that the rows and columns a
  // document reads share a few cache lines.
  std::vector<std::uint16_t> slots;
  std::size_t slot_count = 0;
  std::vector<double> start;       // by slot
  std::vector<double> transition;  // by (from slot * slot_count + to slot)
  double floor = 0.0;              // the log of Resource::floor
  // The tag trigram model, when the language has one: each slot's class (kNoClass for none),
  // and per class triple (a, b, c) the log of P(c | a b) / P(c | b), which weighs a transition
  // b -> c by the tag before b as well; 0 where the model has no entry. Classes are numbered as
  // slots are, the most frequent first.
  static constexpr std::uint16_t kNoClass = 0xFFFF;
  std::vector<std::uint16_t> slot_class;
  std::size_t class_count = 0;
  // The class before a window's first token (what ends the sentence before it), or kNoClass.
  std::uint16_t start_class = kNoClass;
  std::vector<double> trigram;  // by (a * class_count + b) * class_count + c
  // The decoder's copy: each entry already times the trigram weight, over class_count + 1
  // classes, the last one standing for kNoClass and weighing 0 in any place, so that weighing a
  // triple is one read with no test. By (b * (class_count + 1) + c) * trigram_stride + a: the
  // decoder weighs every a for one b and c in a row, which then lie side by side. Rows are
  // padded to whole cache lines and begin on one, so the frequent classes of a row (its first
  // entries) share one line.
  static constexpr std::size_t kCacheLine = 64;
  std::size_t trigram_stride = 0;
  std::vector<double, boost::alignment::aligned_allocator<double, kCacheLine>> weighted_trigram;
};

struct Resource {
  // Word "^^" tag -> probability. Made whole only by detail::load_emission_table; the load
  // keeps here just the lines the score tables cannot hold (see detail::load_emission_rows).
  std::unordered_map<std::string, float> emission;
  std::unordered_map<std::uint32_t, float> start;   // part-of-speech id -> probability
  TransitionTableResource transition;
  float floor = 1e-13f;  // the float with the bits 0x29E12E13
  // The emission table has suffix rows ("~ing^^V-PrPart"): a word without a row of its own is
  // then weighed by its suffix before the "dummy^^" row stands in.
  bool suffix_emissions = false;
  // A sentence's first word, when capitalised, is weighed by its lower-case form as well (the
  // larger emission counts): the capital there says nothing of a name. Set by the language's
  // "hmm_lowered_initials".
  bool lowered_initials = false;
  // The optional tag trigram model as read: each tag's class ("tagclass-hmm", first line of a
  // tag wins), and the probabilities of the classes' trigrams ("a b c" keys) and bigrams ("b c"
  // keys) ("trigram-hmm"). The tagger decodes tag pairs only when both rows are there.
  std::vector<std::pair<std::string, std::string>> tag_classes;
  std::unordered_map<std::string, float> trigram;
  // The same tables by ids and in logarithms; a resource without them is read through the
  // tables above.
  ScoreTables scores;
};

}  // namespace tir::core::hmm

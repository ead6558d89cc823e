// Domain lexicons as lookups: tir::core::LexiconFacade wraps one lexicon network (from a row of a
// compiled domain, or given in memory) for whole-word lookups and for walks over a text stream,
// and knows which stream the lexicon reads; tir::EncoderFacade holds a domain's token-encoder
// network. Both are complete when constructed and never change: every lookup keeps its walk in
// the call, so one facade serves any number of documents on any threads at once.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

#include "document/text_streams.h"

namespace tir::afst {
class WalkIndex;
class WordLookup;
struct TextWalkEvent;
}

namespace tir::core {

class LexiconFacade {
 public:
  using Network = fst::VectorFst<fst::StdArc>;

  // Over a network in memory; `name` only labels the caller's use and is not kept. A null
  // network throws as an unreadable row does; an "input" attribute naming no stream throws
  // std::out_of_range "map::at".
  LexiconFacade(std::shared_ptr<Network> network, const std::string& name,
                std::string attribute_text);
  // Over the network stored in the row `name` of a FILES container. A missing row, DATA that
  // is no well-formed network, or one with a label its tables do not hold, throws
  // tir::Exception "Could not read data from stream."; a bad "input" attribute as above.
  LexiconFacade(std::shared_ptr<sqlite3> database, const std::string& name);
  ~LexiconFacade();

  // The outputs of every path that consumes the whole word, distinct and in byte order.
  std::vector<std::string> up(const std::string& word) const;
  // The matches that start at `first` and end at `last` or right before a space: (byte length,
  // the matched path's outputs joined without "eps"), in the order found, at most 21. Provided
  // for const char*.
  template <typename Iterator>
  std::vector<std::pair<int, std::string>> up(Iterator first, Iterator last) const;
  // The same into `results`, which is emptied first: a caller that walks from every token keeps
  // one vector, and its room, for all of them.
  void up(const char* first, const char* last,
          std::vector<std::pair<int, std::string>>& results) const;
  // False only when up(first, last) is sure to find nothing, judged from the first two bytes
  // against the network's first two steps: a document's stream offers the walk every token, and
  // most of them cannot even begin an entry. Reads no byte past `last`.
  bool may_match(const char* first, const char* last) const {
    if (!start_known_ || first == last) return true;
    const auto c1 = static_cast<unsigned char>(*first);
    if (c1 >= 128) return true;
    if (!has_bit(start_first_, c1)) return false;
    if (first + 1 == last) return has_bit(start_end_, c1);
    const auto c2 = static_cast<unsigned char>(first[1]);
    return c2 >= 128 || has_bit(start_pairs_, c1 * 128u + c2);
  }

  // Whether the text walk starts along one path of plain characters (see walk_path).
  bool walks_one_path() const { return path_index_ != nullptr; }

  using Results = std::vector<std::pair<int, std::string>>;
  // The answer of up(first, last) read from the lexicon's table of words instead of walked:
  // true with `answer` at the results (null when there are none), false when the table cannot
  // tell and the walk must run. A lexicon has the table when no arc of its network takes a
  // class of characters or any character and it holds a bounded number of words: a walk then
  // reads the text's first word and its space as the table's walk of that word did. The text's
  // first word must be followed by a space and be ASCII without NUL for the table to answer, so
  // that no decoding error of the walk is skipped. Words that begin entries with spaces have
  // results that depend on the text after the space: the table does not answer for them here
  // (see matches).
  bool word_answer(const char* first, const char* last, const Results*& answer) const {
    const std::uint32_t code = word_code(first, last);
    if (code == kUnknownWord || (code & kWalkedWord) != 0) return false;
    answer = code == 0 ? nullptr : &word_answers_[code - 1];
    return true;
  }
  // The results of up(first, last): the table's own (null when there are none), or those put
  // into `scratch` (emptied first) by the table's walk of the first word taken up after its
  // space, or by the whole walk where the table cannot tell.
  const Results* matches(const char* first, const char* last, Results& scratch) const {
    const std::uint32_t code = word_code(first, last);
    if (code == kUnknownWord) {
      up(first, last, scratch);
      return &scratch;
    }
    if ((code & kWalkedWord) != 0) {
      resume_word(code & ~kWalkedWord, first, last, scratch);
      return &scratch;
    }
    return code == 0 ? nullptr : &word_answers_[code - 1];
  }
  // Whether word_answer can answer at all.
  bool has_word_table() const { return !word_slots_.empty(); }
  // Whether the table is large enough to be fronted by a filter of its words.
  bool has_word_filter() const { return !word_filter_.empty(); }

  std::shared_ptr<Network> network;
  std::shared_ptr<afst::WordLookup> lookup;
  // The lexicon's attribute text split into (key, value) pairs, in text order.
  std::vector<std::pair<std::string, std::string>> attributes;
  // The stream named by the first "input" attribute; literal without one.
  text_stream_type input_stream = literal_stream;

 private:
  void init(std::string attribute_text);
  void index_start();
  void index_paths();
  void index_words();
  void walk_path(const char* first, const char* last,
                 std::vector<std::pair<int, std::string>>& results) const;
  void resume_word(std::uint32_t walk, const char* first, const char* last, Results& results) const;

  // What the table knows of the text's first word: kUnknownWord when it cannot tell, 0 when the
  // walk finds nothing, 1 + the place of its results in word_answers_, or kWalkedWord with the
  // place of its walk in walk_begins_.
  static constexpr std::uint32_t kUnknownWord = 0xFFFFFFFFu;
  static constexpr std::uint32_t kWalkedWord = 0x80000000u;
  std::uint32_t word_code(const char* first, const char* last) const {
    if (word_slots_.empty()) return kUnknownWord;
    std::uint64_t hash = kWordHashSeed;
    const char* at = first;
    for (; at != last && *at != ' '; ++at) {
      const auto byte = static_cast<unsigned char>(*at);
      if (byte - 1u >= 0x7Fu) return kUnknownWord;
      hash = (hash ^ byte) * kWordHashFactor;
    }
    if (at == first || at == last) return kUnknownWord;
    if (!may_hold(hash)) return 0;
    const auto length = static_cast<std::uint32_t>(at - first);
    for (std::uint64_t i = hash & word_mask_;; i = (i + 1) & word_mask_) {
      const WordSlot& slot = word_slots_[i];
      if (slot.answer == 0) return 0;
      if (slot.hash == static_cast<std::uint32_t>(hash >> 32) && slot.length == length &&
          same_bytes(slot.offset, first, length)) {
        return slot.answer;
      }
    }
  }

  // Whether the word of `hash` may be in a table large enough to have the filter (see
  // word_filter_); true without one.
  bool may_hold(std::uint64_t hash) const {
    if (word_filter_.empty()) return true;
    const std::uint64_t mixed = filter_mix(hash);
    const std::uint64_t bits = filter_bits(mixed);
    return (word_filter_[mixed & filter_mask_] & bits) == bits;
  }
  // The hash's bits spread over all 64, so that the block and the bits within it do not repeat
  // the low bits that place the word's slot.
  static std::uint64_t filter_mix(std::uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return hash;
  }
  // Three bits of a block, chosen by the mixed hash's top bits.
  static std::uint64_t filter_bits(std::uint64_t mixed) {
    return std::uint64_t{1} << (mixed >> 58) | std::uint64_t{1} << (mixed >> 52 & 63) |
           std::uint64_t{1} << (mixed >> 46 & 63);
  }

  template <std::size_t Words>
  static bool has_bit(const std::array<std::uint64_t, Words>& bits, unsigned bit) {
    return (bits[bit / 64] >> (bit % 64) & 1u) != 0;
  }

  // The ASCII first characters an entry may begin with; for each, the ASCII characters that may
  // follow it (a space when an entry may end there), and whether the text may end right after
  // it. A first character after which the walk meets arcs the filter does not judge is open to
  // anything; without `start_known_` (the same before the first character) every text is
  // walked.
  // A state is plain when its arcs all take a plain character of at most the bytes the text
  // walk takes, no two the same one, but for epsilons into dead ends (states the walk cannot
  // leave) placed before those characters: from plain states every text leads along one path
  // at most, which walk_path follows without the walk's stack. Set when the start state is
  // plain.
  const afst::WalkIndex* path_index_ = nullptr;
  std::vector<std::uint8_t> plain_states_;
  // For each ASCII character, 1 + the place among the start state's keyed arcs of the one that
  // takes it, or 0: the first step of every walk, over the state with the most arcs, without
  // the binary search. Set with path_index_.
  std::array<std::uint8_t, 128> start_steps_{};
  bool start_known_ = false;
  std::array<std::uint64_t, 2> start_first_{};
  std::array<std::uint64_t, 2> start_end_{};
  std::array<std::uint64_t, 128 * 128 / 64> start_pairs_{};

  // Whether the table's bytes at `offset` are the `length` bytes at `text`: words are a few bytes
  // long, and a call to compare them cost more than the comparison.
  bool same_bytes(std::uint32_t offset, const char* text, std::uint32_t length) const {
    const char* const stored = word_bytes_.data() + offset;
    for (std::uint32_t i = 0; i < length; ++i) {
      if (stored[i] != text[i]) return false;
    }
    return true;
  }

  // The table of words: open addressing over a power of two of slots, each naming its word in
  // word_bytes_ and what the table knows of it in `answer` (a word_code; 0 for an empty slot).
  static constexpr std::uint64_t kWordHashSeed = 0xcbf29ce484222325ULL;
  static constexpr std::uint64_t kWordHashFactor = 0x100000001b3ULL;
  // `hash` holds the high half of the word's hash: the low bits place the slot.
  struct WordSlot {
    std::uint32_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t answer = 0;
  };
  std::vector<WordSlot> word_slots_;
  std::uint64_t word_mask_ = 0;
  // For a table too large to stay in the processor's caches, a filter of its words (one or two
  // bytes a word) that refuses a word of the text not in the table, nearly every one, without a
  // probe far into the table: each word sets three bits of one block of 64.
  std::vector<std::uint64_t> word_filter_;
  std::uint64_t filter_mask_ = 0;
  std::string word_bytes_;
  // The distinct answers: the words of a list share them.
  std::vector<Results> word_answers_;
  // The walks of words that begin entries with spaces: walk k is word_events_[walk_begins_[k]]
  // up to walk_begins_[k + 1].
  std::vector<std::uint32_t> walk_begins_;
  std::vector<afst::TextWalkEvent> word_events_;
};

}  // namespace tir::core

namespace tir {

namespace idstrm {
class EncoderLabels;
}

class EncoderFacade {
 public:
  // The network of the row `name` (the domain loader passes "token_encoder"); null when the row
  // is missing. A row whose data is no readable network raises tir::Exception naming the row.
  EncoderFacade(std::shared_ptr<sqlite3> database, const std::string& name);

  std::shared_ptr<fst::VectorFst<fst::StdArc>> network;
  // The token encoder's reading of the network's symbol tables, made by the first document
  // encoded with this facade and shared read-only by every later one, so that no document
  // copies the tables. Taken and set only through tir::idstrm::prepared_labels, atomically.
  mutable std::shared_ptr<const idstrm::EncoderLabels> prepared_labels;
};

}  // namespace tir

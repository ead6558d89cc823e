// tir::SuffixGuesserLookup: readings for a word that no lexicon knows, from its shape and its
// last characters. A guesser network maps keys to parts of speech: "@address" for a mail or web
// address (a host name alone, "amazon.com", is one), "~" + the word's last (up to
// kSuffixGuesserMaxLength) characters in lower case for a word that begins in lower case, "^~" +
// the same for one that begins with a capital, and "~" or "^~" alone for the word's class as a
// whole. The longest key the network knows gives the readings, with the word as their stem. A
// word drawn out by a letter run ("sooo") takes the lexicon's readings of the word with the run
// cut to two letters or to one ("so"); a lower-case word that the lexicon knows as a name when
// capitalised ("kerala") takes those name readings, with the capitalised entry's adjective
// readings ("english"); and a capitalised word that the lexicon knows in lower case only as a
// verb, an adjective, an adverb or an interjection ("Loved") takes those readings. None of these
// goes by its suffix. Every reading ends in "+guess".
// Keeps no state between calls but its caches, which are safe for any number of threads: one
// lookup may serve several threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core-afst/afst.h"
#include "lookup/accepted_inputs.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_cache.h"
#include "lookup/word_lookup.h"

namespace tir {

// The lookup kind of the language configuration's "suffix" entries.
constexpr int kind_suffix_guesser = 11;
// Longest suffix, in code points, that the guesser looks up.
constexpr std::size_t kSuffixGuesserMaxLength = 5;
// Longest word, in bytes, that is guessed at all; longer tokens are no words.
constexpr std::size_t kSuffixGuesserMaxWordBytes = 64;

class SuffixGuesserLookup : public afst::LookupInterface {
 public:
  // Neither network may be null (tir::Exception). The converter applies to the lexicon lookup.
  // A cache, when given, keeps the guesses by word; it must serve only guessers of these two
  // networks and converter (it may be shared by every document of an analyzer).
  // A key cache, when given, keeps the guesser network's readings by key: words of every kind
  // end in the same few suffixes, so most keys of a new word were walked before. It must serve
  // only lookups of that network (it may be shared as the word cache may).
  // The keys the guesser network knows, when given, must have been read from that network
  // (suffix_guesser_known_keys); without them the lookup reads its own on its first guess.
  SuffixGuesserLookup(std::shared_ptr<afst::AFst> guesser, std::shared_ptr<afst::AFst> lexicon,
                      std::shared_ptr<afst::ILookupConverter> converter,
                      std::shared_ptr<afst::WordCache> cache = nullptr,
                      std::shared_ptr<afst::WordCache> key_cache = nullptr,
                      std::shared_ptr<const afst::AcceptedInputs> known_keys = nullptr);

  int type() const override { return kind_suffix_guesser; }
  // Empty for an empty or too long word, and for malformed UTF-8; a mail or web address has
  // its readings at any length.
  std::vector<std::string> up(const std::string& word) override;
  // The same readings as the cache keeps them, without a copy: the token that takes them can
  // then reuse what an earlier token made of the same list.
  afst::SharedResultList shared_up(const std::string& word) override;
  afst::SharedResultList shared_up_hashed(const std::string& word, std::uint64_t hash) override;

 private:
  std::vector<std::string> guess(const std::string& word);

  afst::WordLookup guesser_;
  afst::WordLookup lexicon_;
  std::shared_ptr<afst::WordCache> cache_;
  // Most keys of a new word are keys no entry has: they are not walked.
  std::shared_ptr<const afst::AcceptedInputs> known_keys_;
};

// The keys a guesser network knows, for guessers of that network to share: read from the
// network on the first question, once.
std::shared_ptr<const afst::AcceptedInputs> suffix_guesser_known_keys(
    std::shared_ptr<const afst::AFst> guesser);

// The suffix keys of `word`, longest first, down to the class key ("~" or "^~"); a suffix
// always leaves at least one code point of the word before it. Empty for an empty word, one
// longer than kSuffixGuesserMaxWordBytes or malformed UTF-8. The tagger weighs a word it has
// no emission for by the same keys.
std::vector<std::string> suffix_guesser_keys(std::string_view word);
// The same keys into `keys`, which is resized to their number: a caller that asks word after
// word keeps the room of the keys it was given before.
void suffix_guesser_keys(std::string_view word, std::vector<std::string>& keys);

}  // namespace tir

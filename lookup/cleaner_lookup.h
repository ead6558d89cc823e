// tir::afst::CleanerLookup: readings for words stretched by repetition ("coooool"). Every run of
// three or more equal characters is cut to two; each variant in which some cut runs are reduced
// further to one is looked up with a WordLookup, and the readings get "+cleanup". Runs are
// counted in whole code points, so a multi-byte character is never cut apart. Keeps no state
// between calls: one object may serve several threads.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core-afst/afst.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_lookup.h"

namespace tir::afst {

// Words longer than this (in bytes) are not cleaned.
constexpr int kCleanerMaxWordBytes = 79;
// Words with more cut runs than this are not cleaned (at most 2^3 variants).
constexpr std::size_t kCleanerMaxRuns = 3;

class CleanerLookup : public LookupInterface {
 public:
  CleanerLookup(std::shared_ptr<AFst> afst, std::shared_ptr<ILookupConverter> converter);

  int type() const override { return kind_cleaner; }
  // Readings of every variant, grouped by variant in byte order of the variants, each ending
  // with "+cleanup". Empty for words over 79 bytes, without a run of three equal characters,
  // with more than three such runs, or whose cut form is shorter than 3 bytes.
  std::vector<std::string> up(const std::string& word) override;
  // "  -g- text" per reading, no header line.
  int print_results(const std::string& word) override;

  WordLookup word_lookup;
};

// The helpers below work on a zero-terminated byte buffer and its length; a "character" is one
// well-formed UTF-8 sequence, or a single byte where the text is not well-formed.

// Cuts, in place, every run of three or more equal characters to two, ends the text with a zero
// byte and sets `length`. Returns the byte position, in the cut text, of the first of the two
// characters kept from each cut run, in text order.
std::vector<int> clean_word_tree_consecutive_char(char* text, int& length);

// Adds to `variants` the text and every text made from it by reducing the pair of equal
// characters at one of the run positions from index `first` on to one character, and then,
// recursively, at any subset of the remaining positions (all of them from index 0). With
// `first` 0 that is every subset: 2^k variants for k runs. `depth` counts the recursion and
// limits nothing.
void generate_permutations(std::set<std::string>& variants, char* text, int length,
                           const std::vector<int>& runs, int first, int depth);

// Appends "+cleanup" to every text.
void addProperty(std::vector<std::string>& readings);

// Cuts every run of equal characters to one, in place, ends the text with a zero byte and sets
// `length`; true when the text got shorter.
bool copy_cleanword(char* text, int& length);

// The byte positions of the characters that equal the character after them; the text is not
// changed.
std::vector<int> clean_word_two_consecutive_char(char* text, int& length);

}  // namespace tir::afst

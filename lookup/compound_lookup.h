// The compound lookups: a word read as a chain of lexicon sections (the section search of
// compound_section_matcher.h), the at most two most likely cuts kept, one "#$stem#part#part"
// reading per kept cut. They keep no per-call state: one object may serve several threads.
// Converters must work code point by code point (as the lower-case converter does); the cuts
// found in the converted word are mapped back onto the caller's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>
#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "lookup/compound_section_matcher.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_lookup.h"

namespace tir::afst {

// Depth limit of the section search when the configuration gives none (V2: always).
constexpr std::int32_t kDefaultMaxComponents = 12;

// Cuts ordered by ascending number of sections (ties keep their order).
struct SortByNumberOfParts {
  bool operator()(const SectionPath& a, const SectionPath& b) const { return a.size() < b.size(); }
};

// A word searched in its converted form, with the cuts' offsets moved back onto the word.
struct CompoundCuts {
  std::string searched;  // the converted word the search walked
  // The cuts: offsets into the word, or into `searched` when offsets_in_searched is set
  // (the converter did not work code point by code point on this word).
  ResultsMementoV2 memento;
  bool offsets_in_searched = false;
};

// Searches `word` (converted when `converter` is set) over `network` and maps the offsets of
// every cut back to byte offsets of `word`. A converter whose per-code-point results do not
// add up to its result on the whole word leaves the offsets in the searched text.
CompoundCuts search_compound(const AFst& network, const ILookupConverter* converter,
                             const std::string& word, int max_components);

class CompoundLookupV3 : public LookupInterface {
 public:
  // The network must not be null (tir::Exception, as for WordLookup). A "max_components" that
  // is neither a number nor a boolean raises nlohmann's type_error 302.
  CompoundLookupV3(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> converter,
                   const nlohmann::json& parameters);
  CompoundLookupV3(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                   std::shared_ptr<ILookupConverter> converter, const nlohmann::json& parameters);

  int type() const override { return kind_compound_v3; }
  std::vector<std::string> up(const std::string& word) override;

  // Reads "max_components" from an object: integers keep their low 32 bits, floating-point
  // numbers are truncated toward zero (clamped to the 32-bit range), booleans give 1 and 0.
  void set_configuration_parameters(const nlohmann::json& parameters);
  // The cuts of the converted word, offsets into that converted text.
  ResultsMementoV2 get_candidates(const std::string& word) const;
  // get_candidates with the offsets moved onto `word` where possible.
  CompoundCuts get_mapped_candidates(const std::string& word) const;

  std::int32_t max_components() const { return max_components_; }
  // Holds the network and the converter; its own lookup is never used.
  const WordLookup& word_lookup() const { return word_lookup_; }

 private:
  WordLookup word_lookup_;
  std::int32_t max_components_ = kDefaultMaxComponents;
};

class CompoundLookupV2 : public LookupInterface {
 public:
  CompoundLookupV2(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> converter);
  CompoundLookupV2(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                   std::shared_ptr<ILookupConverter> converter);

  int type() const override { return kind_compound_v2; }
  std::vector<std::string> up(const std::string& word) override;

  const WordLookup& word_lookup() const { return word_lookup_; }

 private:
  WordLookup word_lookup_;
};

class CompoundLookupNumbers : public LookupInterface {
 public:
  CompoundLookupNumbers(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> converter,
                        const nlohmann::json& parameters);
  CompoundLookupNumbers(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                        std::shared_ptr<ILookupConverter> converter,
                        const nlohmann::json& parameters);

  int type() const override { return kind_compound_numbers; }
  std::vector<std::string> up(const std::string& word) override;

  const CompoundLookupV3& compound_lookup() const { return compound_lookup_; }

 private:
  CompoundLookupV3 compound_lookup_;
};

// Reduces the cuts to at most two. Returns -1 when none is left (also when the best cut has a
// single section), 0 when a single cut was given and kept, else the number kept (1 or 2).
int get_most_likely_components(const std::string& word, std::vector<SectionPath>& candidates);
// Drops empty cuts and cuts of two or more sections with "+gen"/"+def" on a section but the last.
void filter_genetives(std::vector<SectionPath>& candidates);

// The reading of one cut: "#$", the word's bytes up to the last section, that section's stem
// (initial lower-cased), then '#' and each non-empty section text. A word holding '#' gives
// construct_stem_v2 instead. Offsets past the word are cut at its end.
std::string construct_stem_v3(const std::string& word, const SectionPath& parts);
// '#' and each non-empty section text; `word` is not used.
std::string construct_stem_v2(const std::string& word, const SectionPath& parts);
// "#$", the word, then the sections as construct_stem_v3 writes them.
std::string construct_literal(const std::string& word, const SectionPath& parts);
// The text before its first '+' (all of it without one).
std::string fst_label_stem(const std::string& text);
// Position of the second '+', or npos when the text has fewer than two.
std::size_t has_properties(const std::string& text);

}  // namespace tir::afst

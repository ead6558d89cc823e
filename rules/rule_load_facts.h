// What a domain load needs of a rule before any sentence runs it, written by the builder into
// the rule row's attributes (the pair "lf") so that the load reads neither of the rule's two
// networks: the candidate index files the rule by its candidate network's needs and its start
// pairs, and the start filters read its first labels and second tests. The networks are read
// when the rule is first run or tested (RuleBaseFacade::read_networks), and then checked
// against these facts: a row changed after the build is refused, not run with facts that no
// longer describe it.
//
// The text is "1," followed by decimal numbers separated by commas; it is input like any row,
// so reading it checks every count and value and gives up (the rule is then read whole at load,
// as a file without the pair is) on anything it was not written as.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

namespace tir {

class RuleInterface;

// What a candidate network asks of a sentence (see CandidateIndex).
struct CandidateNeeds {
  // The network accepts nothing: never a candidate.
  bool never = false;
  // Labels every accepting path meets, ascending.
  std::vector<unsigned> required;
  // Whether every label met on some accepting path is among them.
  bool exact = false;

  bool operator==(const CandidateNeeds& other) const {
    return never == other.never && required == other.required && exact == other.exact;
  }
};

struct RuleLoadFacts {
  // Run by the forward matcher (else by the backtracking matcher).
  bool forward = false;
  CandidateNeeds needs;

  // Backtracking rules (see matcher::afst::RuleFacade).
  bool has_first_labels = false;
  std::vector<std::uint32_t> first_labels;
  bool has_start = false;
  std::vector<std::uint32_t> second_token_ids;
  std::vector<std::uint32_t> second_concept_ids;

  // Forward rules (see matcher::forward::RuleFacade).
  std::uint32_t top_level_id = 0xFFFFFFFFu;
  bool starts_anywhere = false;
  std::uint32_t second_token_id = 0;
  std::uint32_t lead_tests = 0;
  std::uint32_t second_concept_id = 0;
  std::uint32_t concept_lead_tests = 0;

  bool operator==(const RuleLoadFacts& other) const;
  bool operator!=(const RuleLoadFacts& other) const { return !(*this == other); }
};

// The attribute that holds the facts in a rule row.
inline constexpr const char* kLoadFactsAttribute = "lf";

std::string write_load_facts(const RuleLoadFacts& facts);
// Nothing when the text is not one write_load_facts gives.
std::optional<RuleLoadFacts> read_load_facts(const std::string& text);

// The facts of a rule read whole (a facade of either matcher); nothing for another kind.
std::optional<RuleLoadFacts> load_facts_of(const RuleInterface& rule);

// What the candidate network asks; a network past the index's bounds asks nothing (it is
// walked for every sentence).
CandidateNeeds candidate_needs_of(const fst::VectorFst<fst::StdArc>& network);

// For the builder: the facts text of the rule `name` whose row attributes, candidate row
// attributes and two networks (as stored) are given, as the loader would find them reading the
// rule whole; empty when the rule would not load (the loader then reads it whole and says why).
std::string load_facts_text(const std::string& name, const std::string& attributes,
                            const std::string& bitset_attributes, const std::string& bitset_data,
                            const std::string& rule_data);

}  // namespace tir

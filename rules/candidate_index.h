// Which rules of a rule list a sentence can hold a match of, without walking every rule's
// candidate network. When the domain loads, each candidate network gives the labels that every
// accepting path needs (a free move needs none); the rule is filed under the one of them that
// the fewest rules of the list need, and a sentence looks up only its own labels' lists. A rule
// found there is checked against a bitset of the sentence's labels (every required label at
// once, no allocation) and walked only when its network holds labels that not every path needs.
// A rule that needs no label (its network accepts at once, or every path may avoid every label)
// is checked for every sentence.
//
// Rules made of common words need labels that nearly every sentence holds, and a list of
// thousands of them would be gone through rule by rule in every sentence. A rule that can tell
// the pairs of token ids its matches begin with (RuleInterface::start_pairs) is therefore filed
// under those pairs as well: a plain pass (candidate_positions with `by_pairs`) looks up the
// pairs of ids of the sentence's neighbouring tokens and reaches only the rules whose words
// stand side by side somewhere, which are then checked against the labels as the others are.
//
// Built once per rule list (when the domain loads) and only read afterwards: safe to share
// between threads. The rules must outlive the index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rules/rule_interface.h"

namespace tir {

class CandidateIndex {
 public:
  explicit CandidateIndex(const std::vector<std::shared_ptr<RuleInterface>>& rules);

  // Appends to `out` the rules whose candidate test passes on the sentence, in list order:
  // exactly the rules of the list for which is_candidate(sentence) is true.
  void candidates(const Sentence* sentence, std::vector<RuleInterface*>& out) const;

  // The same as positions in the rule list (ascending), appended to `out`, leaving out the rules
  // whose byte is not 0 in `skip` (which may be shorter than the list: missing bytes are 0)
  // without testing them. Allocates nothing once the caller's `out` and the thread's working
  // room have grown; costs the sentence's labels and the rules filed under them, whatever the
  // size of the list.
  // With `by_pairs`, the rules that tell their start pairs come only when one of their pairs
  // stands in the sentence (a token holding a first id right before a token holding a second
  // one): those are all the rules that may record a match in a plain pass, where the others
  // would be run for nothing. A priority group's scan offers its rules position by position and
  // takes every candidate.
  void candidate_positions(const Sentence* sentence, const std::vector<std::uint8_t>& skip,
                           std::vector<std::uint32_t>& out, bool by_pairs = false) const;

  std::size_t size() const { return rules_.size(); }
  RuleInterface* rule(std::uint32_t position) const { return rules_[position]; }

 private:
  // What the candidate test of a rule tested for every sentence needs: its required labels as
  // bit numbers (a range of required_bits_), and whether having them all decides the test
  // (every label the network can meet on an accepting path is required) so that no walk is
  // needed.
  struct Needs {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    bool exact = false;
  };

  // Whether the bits first..first+count of required_bits_ are all set in `present` and, unless
  // the rule is exact, its own test passes.
  bool passes(std::uint32_t position, std::uint32_t first, std::uint32_t count, bool exact,
              const Sentence* sentence, const std::uint64_t* present) const;

  std::vector<RuleInterface*> rules_;
  std::vector<Needs> needs_;
  std::vector<std::uint32_t> required_bits_;
  // What the list knows of one required label: its bit number, and the rules filed under it
  // (a range of filed_, positions ascending). One look-up per label of the sentence gives both.
  // With thousands of rules the table and the lists outgrow the first-level cache and each
  // look-up costs a miss: a slot is 32 bytes, aligned, so that it never straddles two lines.
  // The rules that tell their start pairs are a range of their own (pair_first, pair_count),
  // which only a pass without `by_pairs` reads.
  struct alignas(32) Slot {
    unsigned key = 0;  // kFreeSlot: the slot is free
    std::uint32_t bit = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t pair_first = 0;
    std::uint32_t pair_count = 0;
  };
  // Required labels are never free moves, so never 0.
  static constexpr unsigned kFreeSlot = 0;
  // The labels, by open addressing in a power-of-two table: a sentence looks up every label
  // it holds.
  const Slot* find_label(unsigned label) const;
  std::vector<Slot> slots_;
  unsigned shift_ = 32;
  std::size_t label_count_ = 0;
  // A rule filed under a label, with what it needs besides that label (which the sentence holds
  // when its list is read), in 12 bytes. The rarest of those labels is in the entry itself:
  // going through a list, most rules fail on it. An exact rule that needs at most that one other
  // label is settled (kSettled in `position`): passing the rarest label, it is a candidate
  // without more reads. Any other rule's other labels are required_bits_ from `first`: their count,
  // then their bit numbers; kExact in `position` when having them decides the test.
  static constexpr std::uint32_t kNoBit = 0xFFFFFFFFu;
  static constexpr std::uint32_t kSettled = 0x80000000u;
  static constexpr std::uint32_t kExact = 0x40000000u;
  static constexpr std::uint32_t kPosition = kExact - 1;
  struct Filed {
    std::uint32_t position = 0;  // with kSettled and kExact
    std::uint32_t rarest_bit = kNoBit;
    std::uint32_t first = 0;
  };
  std::vector<Filed> filed_;
  // Positions (ascending) of the rules tested for every sentence; those that tell their start
  // pairs apart, tested for every sentence only without `by_pairs`.
  std::vector<std::uint32_t> always_;
  std::vector<std::uint32_t> always_pairs_;

  // The rules by start pair: a rule is filed under each (first, second) of its pairs, as an
  // entry whose `first` gives its required labels in required_bits_ (their count, then their bit
  // numbers; kExact in `position` as above). Pairs by open addressing over a power of two of
  // slots, keyed by first << 32 | second, plus one so that no key is kFreePair.
  static constexpr std::uint64_t kFreePair = 0;
  struct PairSlot {
    std::uint64_t key = kFreePair;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  const PairSlot* find_pair(std::uint32_t first, std::uint32_t second) const;
  // Appends the rules reached through the pairs of the sentence's neighbouring tokens that pass
  // their labels' test (`present`: the sentence's label bits).
  struct Scratch;
  void pair_candidates(const Sentence* sentence, const std::vector<std::uint8_t>& skip,
                       const std::uint64_t* present, std::vector<std::uint32_t>& out,
                       Scratch& scratch) const;
  // The thread's working room of the tests, so that the shared index stays read-only.
  static Scratch& scratch();
  // Whether some pair begins with the id: one probe turns down most ids of a token.
  bool is_first_id(std::uint32_t id) const;
  std::vector<PairSlot> pairs_;
  unsigned pair_shift_ = 64;
  std::vector<Filed> pair_filed_;
  // Each rule filed by pairs once, in list order: with at most kMostPairRulesFirst of them, a
  // sentence's labels are tested against theirs before its tokens are read for pairs.
  std::vector<Filed> pair_rules_;
  static constexpr std::size_t kMostPairRulesFirst = 64;
  // The first ids of the pairs, plus one (0: a free slot), by open addressing.
  std::vector<std::uint32_t> first_ids_;
  unsigned first_shift_ = 32;
};

}  // namespace tir

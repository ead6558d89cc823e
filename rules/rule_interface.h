// A loaded rule and the matchers that run it. Every rule row of a compiled domain becomes one
// RuleInterface: it knows its id and attributes, tells whether a sentence can hold a match at
// all (its candidate network over the sentence's label set) and makes matchers, which walk the
// rule over a stretch of a sentence's annotation list and record every match.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>
#include <boost/iterator/filter_iterator.hpp>

#include "core-afst/walk.h"
#include "document/annotation.h"
#include "rules/token_starts.h"

struct sqlite3;

namespace tir {

struct CandidateNeeds;
struct RuleLoadFacts;
class RuleRowReader;

namespace afst {
class AFst;
}

class RuleInterface;

namespace matcher {

// The parts of a rule's network that its matchers read, found once when the rule loads, so
// that pointing a matcher at a rule reads the rule object alone: a sentence pass runs rules one
// after another, and each object behind the rule is one more cache miss. The network must not
// change afterwards.
struct RuleNetwork {
  RuleNetwork() = default;
  explicit RuleNetwork(const afst::AFst& afst);

  const fst::VectorFst<fst::StdArc>* network = nullptr;
  const std::vector<std::string>* input_texts = nullptr;
  const std::vector<std::string>* output_texts = nullptr;
  const std::vector<bool>* final_states = nullptr;
  afst::FlatArcs<fst::StdArc> arcs;
};

// Passes over concepts whose deleted flag is set.
struct FilterDeletedConcepts {
  bool operator()(const Annotation& annotation) const {
    return annotation.type != Concept::type_id ||
           !static_cast<const Concept&>(annotation).is_deleted();
  }
};

// A position in a sentence's annotation list (null at the end), passing over deleted concepts.
using Position = boost::iterators::filter_iterator<FilterDeletedConcepts, RawPtrIterator>;

inline Position make_position(Annotation* at, Annotation* end = nullptr) {
  return Position(FilterDeletedConcepts(), RawPtrIterator(at), RawPtrIterator(end));
}

// One match: the (annotation, label) pairs of its capture-begin, capture-end and output labels
// in path order; the annotation is null where the label was met at the end of the list.
using MatchItem = std::tuple<const Annotation*, unsigned int>;
using Match = std::vector<MatchItem>;
using MatchList = std::vector<Match>;

class MatcherInterface {
 public:
  // Tries the rule from `begin` only. Anchored: the first token test must be met by the
  // annotation at `begin` itself.
  virtual void match_location(Position begin, Position end, bool anchored) = 0;
  // Tries the rule from every start position in [begin, end).
  virtual void match(Position begin, Position end) = 0;
  // The same as match(begin, end) with `begin` the first annotation of the list that `starts`
  // indexes and `end` the list's end: a matcher whose runs can only begin at tokens of known
  // labels goes to those tokens instead of testing every annotation on the way.
  virtual void match_at_tokens(Position begin, Position end, const TokenStarts& /*starts*/) {
    match(begin, end);
  }
  // The rule network's input-symbol text of `label`; std::out_of_range outside the table.
  virtual const std::string& input_symbol(int label) const = 0;
  // The matches recorded since the last clear().
  virtual MatchList& matches() = 0;
  virtual void clear() = 0;
  // Points the matcher, cleared, at another rule that it can run, so that one matcher serves
  // rule after rule and its storage is reused; false, with nothing changed, when it cannot run
  // `rule`. The new rule must outlive the matcher's use; the old one no longer needs to.
  virtual bool rebind(RuleInterface& /*rule*/) { return false; }
  virtual ~MatcherInterface() = default;
};

}  // namespace matcher

class RuleInterface {
 public:
  // The rule name: "rule_" + the rule id.
  virtual const std::string& id() const = 0;
  // The value of a rule attribute; empty when the rule has none.
  virtual const std::string& attribute(const std::string& key) const = 0;
  // Whether the sentence's label set lets the rule match at all.
  virtual bool is_candidate(const Sentence* sentence) const = 0;
  // A new matcher on every call; the rule must outlive it.
  virtual std::shared_ptr<matcher::MatcherInterface> get_matcher() = 0;
  virtual ~RuleInterface() = default;
  virtual std::shared_ptr<afst::AFst> bitset_fsm() const = 0;
  // Names to `starts` the token labels at which the rule's runs from an index of the tokens
  // begin, so that the index holds them alone; a rule that names none is answered as well.
  virtual void want_starts(matcher::TokenStarts& /*starts*/) const {}
  // False when match_at_tokens over the list that `starts` indexes (after want_starts named
  // this rule's labels to it) cannot record a match: every run begins with a token test and
  // goes on to a second one on the next token, and no start token is followed by a token that
  // the second test takes. The executor then leaves the rule without pointing a matcher at it:
  // most rules of a pass have every label they need in the sentence, but not side by side.
  // True whenever it cannot tell.
  virtual bool may_match_at_tokens(const matcher::TokenStarts& /*starts*/) const { return true; }
  // The same test as may_match_at_tokens, told ahead of any sentence: true, with the token ids
  // (without kind bits) the first test takes in `firsts` and those the second test takes on the
  // next token in `seconds`, when match_at_tokens records a match only where a token holding one
  // of `firsts` is followed by a token holding one of `seconds`. A candidate index files such a
  // rule under those pairs, so that a rule of common words costs nothing in a sentence where its
  // words do not stand side by side. False when the rule cannot tell.
  virtual bool start_pairs(std::vector<std::uint32_t>& /*firsts*/,
                           std::vector<std::uint32_t>& /*seconds*/) const {
    return false;
  }
  // What the rule's candidate network asks of a sentence, when the rule tells it without
  // reading that network (a rule loaded with its stored facts); null otherwise.
  virtual const CandidateNeeds* stored_candidate_needs() const { return nullptr; }
};

// What both rule facades share: the name, the attribute pairs and the candidate row.
class RuleBaseFacade : public RuleInterface {
 public:
  // `matcher_type`: 1 backtracking, 2 forward. Reads the candidate row "bitset_" + the name
  // without its "rule_" prefix; std::out_of_range for a name shorter than five characters,
  // tir::Exception naming the rule when the row is missing or holds no network.
  RuleBaseFacade(unsigned long matcher_type, std::shared_ptr<sqlite3> database,
                 const std::string& id,
                 const std::vector<std::pair<std::string, std::string>>& attributes);
  // Over a candidate row the caller read (what get_fsm_bitset gives), with the same check.
  RuleBaseFacade(unsigned long matcher_type, const std::string& id,
                 const std::vector<std::pair<std::string, std::string>>& attributes,
                 std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> bitset_row);

  const std::string& id() const override { return id_; }
  const std::string& attribute(const std::string& key) const override;
  bool is_candidate(const Sentence* sentence) const override;
  std::shared_ptr<afst::AFst> bitset_fsm() const override {
    read_networks();
    return bitset_network;
  }
  const CandidateNeeds* stored_candidate_needs() const override;

  // A rule loaded with its stored facts reads its networks here, once, on its first run or
  // test, from whichever thread comes first; the others wait for it. A row that fails to read,
  // or no longer agrees with the facts, throws tir::Exception naming the rule, on this and
  // every later call. Nothing for a rule read whole.
  void read_networks() const {
    if (rows_ != nullptr && !networks_read_.load(std::memory_order_acquire)) read_networks_once();
  }

  std::uint64_t matcher_type;
  std::string id_;
  std::vector<std::pair<std::string, std::string>> attributes;
  // The candidate row's ATTRIBUTES text (JSON) and network; for a rule loaded with its stored
  // facts, read by read_networks().
  std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> bitset;
  std::shared_ptr<afst::AFst> bitset_network;

 protected:
  // A rule loaded with its stored facts, whose rows `rows` reads on first use; the candidate
  // row is read then.
  RuleBaseFacade(unsigned long matcher_type, const std::string& id,
                 const std::vector<std::pair<std::string, std::string>>& attributes,
                 std::shared_ptr<RuleRowReader> rows, std::shared_ptr<const RuleLoadFacts> facts);
  // Reads the rule's rows through `rows` and takes their networks, after checking them as a
  // load that reads the rule whole would, and against `facts`.
  virtual void take_networks(RuleRowReader& rows, const RuleLoadFacts& facts) = 0;
  // Takes the candidate row and network from a rule read whole.
  void take_candidate_row(RuleBaseFacade& whole);
  const RuleLoadFacts* stored_facts() const { return facts_.get(); }

 private:
  void read_networks_once() const;

  std::shared_ptr<RuleRowReader> rows_;
  std::shared_ptr<const RuleLoadFacts> facts_;
  mutable std::atomic<bool> networks_read_{false};
  mutable std::mutex networks_mutex_;
};

// The rule as the facade type F, or null. F is final, so the rule's exact type decides: one
// comparison of type identities where dynamic_cast walks the class hierarchy, on the path that
// points a matcher at every rule a sentence pass runs.
template <class Facade>
const Facade* exact_facade(const RuleInterface* rule) {
  static_assert(std::is_final_v<Facade>, "only a final facade is known by its exact type");
  if (rule == nullptr || typeid(*rule) != typeid(Facade)) return nullptr;
  return static_cast<const Facade*>(rule);
}

// The candidate row of a rule: "bitset_" + the rule name without its first five characters,
// read by its exact URI.
std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_fsm_bitset(
    std::shared_ptr<sqlite3> database, const std::string& rule_name);

}  // namespace tir

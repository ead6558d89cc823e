// The forward matcher: rules whose network is one path ("rt" = 2) are flattened once, when the
// domain loads, into a list of entries that a matcher runs in order from each start position.
// A run explores no alternatives but those of its gaps (SHRTMATCH entries): when an entry after
// a gap fails, the innermost gap tries the rest of the rule from its next position, as the
// backtracking matcher does, and the first position from which the rest leads to a match ends
// the gap's search.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/walk.h"
#include "document/attributes.h"
#include "foundation/regex.h"
#include "rules/rule_interface.h"

namespace tir::matcher::forward {

using Network = fst::VectorFst<fst::StdArc>;

// Entry tests that one `match` or `match_location` call may make. A gap entry retries the rest
// of the rule at every position up to the end and runs start at every position, so a call can
// cost positions squared (or more with several gaps); past this many tests the call stops and
// says so in one debug line of the general log channel. Far above what a real sentence needs.
constexpr long kMaxEntryTests = 1000000;

// One arc of the flattened network.
struct State {
  // label & 0xFF000000 (kind and sub-kind) for a kind label; the whole label for a plain one.
  std::uint32_t kind_bits;
  // label & 0x00FFFFFF; 0 for a plain label.
  std::uint32_t label_id;
  int ilabel;
  int olabel;
  float weight;
  int nextstate;
};

// The arcs of the start state, then those of every other state in state-id order, as
// (entries that consume or test input, every entry). Capture begin and end and attribute
// entries are not consuming; plain labels are. Both lists are empty without a start state.
std::pair<std::vector<State>, std::vector<State>> collect_states(
    const std::shared_ptr<Network>& network);

// Whether the forward matcher runs this network as the backtracking matcher would: one path
// from the start state through states of at most one arc each, met in the order collect_states
// lists them, and only kinds the forward matcher tests (plain label, token, concept, attribute,
// capture begin and end, gap, any token, property; sub-kind 0 each), whose first consuming
// entry, when it has one, is a token, concept or any-token test. When it is not, `why`
// (when given) receives the reason.
bool is_forward_matchable(const Network& network, std::string* why = nullptr);

class RuleFacade final : public RuleBaseFacade {
 public:
  // Reads the rule's network from the row of its name. A row without a network throws
  // tir::Exception naming the rule.
  RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& attributes);
  // Over a network already read (make_rule reads it to check its shape); must not be null.
  RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& attributes,
             std::shared_ptr<Network> network);
  // Over the candidate row and rule network the caller read; the network must not be null.
  RuleFacade(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& attributes,
             std::pair<std::string, std::shared_ptr<Network>> bitset_row,
             std::shared_ptr<Network> network);

  // A rule loaded with its stored facts: the rows are read through `rows` on first use.
  RuleFacade(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& attributes,
             std::shared_ptr<RuleRowReader> rows, std::shared_ptr<const RuleLoadFacts> facts);

  std::shared_ptr<MatcherInterface> get_matcher() override;
  void want_starts(TokenStarts& starts) const override;
  bool may_match_at_tokens(const TokenStarts& starts) const override;
  bool start_pairs(std::vector<std::uint32_t>& firsts,
                   std::vector<std::uint32_t>& seconds) const override;

  // False when the first consuming entry is any token (ANYTK with id 0).
  bool has_top_level_id() const { return top_level_id != kind_any_token_label; }
  // For an any-token top-level id: the label is no concept label (bit 29 clear); otherwise the
  // label equals the top-level id.
  bool contains_top_level_id(const std::uint32_t& label) const;
  // A network without consuming entries (only captures and attribute tests) has no label to
  // filter start positions with: its runs start at every token and every concept.
  bool starts_anywhere() const { return starts_anywhere_; }

  static constexpr std::uint32_t kind_any_token_label = 0x90000000u;

  std::shared_ptr<tir::afst::AFst> network;
  // What the matchers read of `network`.
  RuleNetwork parts;
  std::vector<State> consuming_states;
  std::vector<State> states;
  // The ilabel of the first consuming entry; invalid_id when there is none.
  std::uint32_t top_level_id = 0xFFFFFFFFu;
  // When the rule opens with two token tests and nothing between or before them can fail or
  // record a match (capture begins and ends that lead to no final state): the second test's
  // label id and the entry tests a run makes up to and including it. A run from a token whose
  // next token lacks the label fails at that test, so it need not start. lead_tests is 0
  // otherwise.
  std::uint32_t second_token_id = 0;
  std::size_t lead_tests = 0;
  // The same for a rule whose second test is a concept test: its id, and the entry tests up to
  // and including it (0 otherwise). A run fails there unless a concept with the id begins at
  // the next token.
  std::uint32_t second_concept_id = 0;
  std::size_t concept_lead_tests = 0;

 private:
  void flatten(std::shared_ptr<Network> rule_network);
  void find_second_token();
  void take_networks(RuleRowReader& rows, const RuleLoadFacts& facts) override;

  // Known before the network is read: consuming_states is empty.
  bool starts_anywhere_ = false;
};

// The results cap of this matcher, VEXLAN_MAX_RESULTS read when the library loaded.
int results_cap();

class Matcher : public MatcherInterface {
 public:
  using Stack = tir::afst::StateStack<fst::StdArc, Position, unsigned>;
  using Input = tir::afst::InputState<Position>;

  // `rule` must outlive the matcher. `cap`: matches after which a recorded match empties the
  // stack (compared as an unsigned 64-bit number, so a negative cap never does).
  explicit Matcher(const RuleFacade& rule, long cap = results_cap(),
                   long max_entry_tests = kMaxEntryTests);

  void match_location(Position begin, Position end, bool anchored) override;
  void match(Position begin, Position end) override;
  void match_at_tokens(Position begin, Position end, const TokenStarts& starts) override;
  const std::string& input_symbol(int label) const override;
  MatchList& matches() override { return matches_; }
  void clear() override;
  // Any forward rule facade; the cap and the entry-test budget stay.
  bool rebind(RuleInterface& rule) override;

  // The last match or match_location call stopped at the entry-test budget.
  bool stopped_at_budget() const { return exhausted_; }

 private:
  void start_call();
  void finish_call(const char* call);
  // One run from the start position p.
  void run_from(Position p, Position end);
  // Whether a run from the token `start` fails at the rule's second token test (see
  // RuleFacade::lead_tests); the tests it would make are then taken from the budget.
  bool fails_at_second_token(const Annotation* start, const Annotation* end);
  // A gap being searched: its entry, the position its rest runs from now, the matches recorded
  // when it opened and the stack's size to cut back to before the rest runs again.
  struct Gap {
    std::size_t entry;
    Position at;
    std::size_t matches;
    std::size_t depth;
  };

  void run(Input& range);
  bool check_idx(std::size_t i, const State& entry, Input& range);
  bool check_token(const State& entry, Input& range, bool any);
  bool check_concept(const State& entry, Input& range);
  bool check_attributes(const State& entry, Input& range);
  // Opens the gap at entry i: the rest runs from the first token or concept at or after the
  // current position.
  bool open_gap(std::size_t i, Input& range);
  // Moves `c` to the first token or concept at or after it; false at the range's end.
  bool next_candidate(Position& c, const Position& end) const;
  // After the run stopped at entry i: the innermost gap without a match moves on to its next
  // position and i to the entry after it; false when no gap is left to try.
  bool retry_gap(std::size_t& i, Input& range);
  bool check_property(const State& entry, Input& range);
  bool output_or_capture_end(const State& entry, Input& range);
  void record(const State& entry, const Input& range);
  // The conditions of one attribute label, parsed once, with the pattern of a "_contains" or
  // "_match" condition compiled once (pointers into regex_cache_, whose nodes never move).
  struct Conditions {
    Attributes list;
    const Regex* contains = nullptr;
    const Regex* match = nullptr;
  };

  bool attributes_hold(const Concept* concept, const Conditions& conditions);
  const Regex& cached_regex(const std::string& pattern, bool icase);
  const Conditions& conditions_of(std::uint32_t label_id, const std::string& symbol);
  bool is_final(int state) const;

  const Network* network_;
  const std::vector<std::string>* symbols_;
  const std::vector<bool>* final_states_;
  Stack stack_;
  const RuleFacade* rule_;
  MatchList matches_;
  bool anchored_ = true;
  const std::vector<State>* states_;
  std::size_t state_count_;
  Concept* current_concept_ = nullptr;
  // The gaps of the current run, innermost last.
  std::vector<Gap> gaps_;
  std::map<std::string, Regex> regex_cache_;
  // Attribute conditions by label id, parsed when the label is first tested.
  std::unordered_map<std::uint32_t, Conditions> conditions_;
  std::uint64_t cap_;
  long max_entry_tests_;
  long tests_left_ = 0;
  bool exhausted_ = false;
  std::vector<std::uint32_t> starts_;
  // Matches cleared away, kept for the room the next ones take.
  std::vector<Match> spare_matches_;
};

// A new matcher over `rule`, which must be a forward RuleFacade (tir::Exception otherwise).
std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule);

}  // namespace tir::matcher::forward

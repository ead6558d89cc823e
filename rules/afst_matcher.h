// The backtracking rule matcher: walks a rule network depth-first over a stretch of a sentence's
// annotation list and records every complete path as a match (its capture and output labels,
// each with the annotation where it was met). Concept interiors and negations run in
// sub-matchers over the same network; gaps retry the rest of the rule from each position.
//
// A matcher belongs to one thread and to one rule facade, which must outlive it. Every walk is
// bounded: 10000 steps per walk (nested walks included, each on its own count), the results cap,
// and one step budget per match()/match_location() call shared by the call's walk and all the
// nested walks it starts, so that nested gaps and closures cannot explore without end.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/walk.h"
#include "document/annotation.h"
#include "foundation/regex.h"
#include "rules/rule_interface.h"

namespace tir::matcher::afst {

class RuleFacade;

// Steps one match() or match_location() call may take over all its walks. A call that uses
// them up stops, keeps the matches recorded so far and writes one debug line on the general
// log channel.
constexpr long kMatchStepBudget = 1000000;
// Gaps, concept interiors and negations walk the rest of the rule in nested walks on the
// thread's stack. A network whose nested walks nest deeper than this (gaps leading to gaps
// without end) stops the call as if its step budget were spent.
constexpr int kMaxNestedWalks = 64;

using Arc = fst::StdArc;
using Stack = tir::afst::StateStack<Arc, Position, unsigned>;
using Range = tir::afst::InputState<Position>;

class Matcher : public MatcherInterface,
                public tir::afst::IntrusiveMatcherPointers<Matcher, Stack, Position> {
 public:
  using Walk = tir::afst::IntrusiveMatcherPointers<Matcher, Stack, Position>;

  explicit Matcher(const RuleFacade& rule);
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  void match_location(Position begin, Position end, bool anchored) override;
  void match(Position begin, Position end) override;
  void match_at_tokens(Position begin, Position end, const TokenStarts& starts) override;
  const std::string& input_symbol(int label) const override;
  MatchList& matches() override { return matches_; }
  void clear() override;
  // Any backtracking rule facade with a network, while no sub-matcher of this one is alive.
  bool rebind(RuleInterface& rule) override;

  // The walk loop from the stack's current top.
  void sub_matcher(Range& range) override;
  // Tests one arc at range.current: advances the top item's arcs, then pushes at most one item.
  void check(const int& state, const Arc& arc, Range& range);
  // Records the path on the stack, closed by `label` met at `at`.
  void collect_results(const unsigned& label, Position at);

  // How many matches end the search (VEXLAN_MAX_RESULTS when the library loaded); a negative
  // value sets no cap.
  long results_cap;
  // The step budget of each later call.
  long step_budget = kMatchStepBudget;

 private:
  // A sub-matcher for a concept interior or a negation: same network, rule, sub-match store
  // and step budget.
  Matcher(const Matcher& parent, Concept* concept, Position negation_end);

  void start_call(Position end);
  void finish_call();
  // The start positions from p on, each run in turn until the results cap or the budget stops
  // the call.
  void scan(Position p, Position end);
  // One run from p; false when the call must stop.
  bool run_from(Position p, Position end);
  bool budget_spent() const { return *budget_ <= 0; }
  // Counts one nested walk for its lifetime; false (and the budget spent) when the walks nest
  // too deeply to start another.
  class NestedWalk {
   public:
    explicit NestedWalk(Matcher& matcher);
    ~NestedWalk();
    NestedWalk(const NestedWalk&) = delete;
    NestedWalk& operator=(const NestedWalk&) = delete;
    explicit operator bool() const { return entered_; }

   private:
    Matcher& matcher_;
    bool entered_;
  };
  // Every push onto the stack goes through here, so that its notes are kept. `end` is the end of
  // the walk's range.
  void push(int state, const Position& position, unsigned extra, const Position& end);
  bool at_end(const Position& p, const Range& range) const;
  void add_items(Match& match, const unsigned& label, const Position& at, std::size_t depth) const;
  const Regex& cached_regex(const std::string& pattern, bool case_insensitive);

  // By a label's high byte, the check that reads it; null for a kind that no check reads.
  using Check = void (Matcher::*)(const Arc&, Range&);
  static const std::array<Check, 256>& checks();
  friend std::string network_damage(const RuleNetwork& network);

  // One per label kind; check() picks by the label's high byte.
  void check_label(const Arc& arc, Range& range);
  void check_token(const Arc& arc, Range& range) { check_token(arc, range, false); }
  void check_any_token(const Arc& arc, Range& range) { check_token(arc, range, true); }
  void check_token(const Arc& arc, Range& range, bool any);
  void check_capture_begin(const Arc& arc, Range& range);
  void check_negation_end(const Arc& arc, Range& range);
  // Past the end annotations at the walk's position to the concept that stands there: sets
  // `p0` and the range's position to it, or leaves both and returns false when none does.
  bool concept_ahead(Range& range, Position& p0) const;
  void check_concept(const Arc& arc, Range& range);
  void check_concept_begin(const Arc& arc, Range& range);
  bool try_concept(const Arc& arc, Range& range, const Position& p0, Concept* candidate);
  void check_concept_end(const Arc& arc, Range& range);
  void check_attribute(const Arc& arc, Range& range);
  void check_shortest_match(const Arc& arc, Range& range);
  void check_property(const Arc& arc, Range& range);
  void check_negation(const Arc& arc, Range& range);

  Concept* current_concept_ = nullptr;
  const RuleFacade* rule_;
  MatchList matches_;
  bool anchored_ = true;
  bool run_ = true;
  std::shared_ptr<std::vector<Stack>> sub_matches_;
  // The interior walk a concept-end arc completed that try_concept takes (see
  // check_concept_end), its score, and whether there is one.
  Stack completed_;
  unsigned completed_score_ = 0;
  bool completed_any_ = false;
  int continuation_ = 0;
  Position negation_end_;
  // A negation-end arc was taken: the negated pattern is present wherever it ended, the range
  // end included.
  bool negation_seen_ = false;
  std::map<std::string, Regex> regex_cache_;
  // What the tests need to know of the items at or below each stack item, kept as items are
  // pushed so that no test walks the stack: the steps of a walk can pile up thousands of items
  // (a property test leading back to its own state, say), and a test that walks them at every
  // step would cost the stack's depth squared within the step budget.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Notes {
    // The nearest item, index 0 aside, that stands at a real position rather than at the
    // range's end (0 when there is none): the token a property test looks at. Property items
    // stand at the range's end.
    std::size_t reference;
    // The lowest capture-begin item and the highest capture-end item; kNone when there is none.
    std::size_t first_capture_begin;
    std::size_t last_capture_end;
  };
  std::vector<Notes> notes_;
  // The budget left to the current call; sub-matchers count on their parent's.
  long budget_left_ = kMatchStepBudget;
  long* budget_ = &budget_left_;
  // Nested walks running now in the current call; sub-matchers count on their parent's.
  int nesting_depth_ = 0;
  int* nesting_ = &nesting_depth_;
  // The current call stopped because its nested walks went too deep.
  bool too_deep_flag_ = false;
  bool* too_deep_ = &too_deep_flag_;
  std::vector<std::uint32_t> starts_;
};

// Why the matcher cannot run `network` as written: an arc label of a kind that no check reads
// (the walk would skip the arc, so a damaged row matches wrongly), or a text label whose index
// lies outside the network's texts. Empty when it can; the domain loader refuses the others.
std::string network_damage(const RuleNetwork& network);

}  // namespace tir::matcher::afst

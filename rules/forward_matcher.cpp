#include "rules/forward_matcher.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "core-afst/afst.h"
#include "document/annotation_strings.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "rules/attribute_grammar.h"
#include "rules/rule_collection.h"
#include "rules/rule_labels.h"
#include "rules/rule_load_facts.h"
#include "rules/rule_rows.h"

namespace tir::matcher::forward {

namespace {

// Read once, when the library loads: changing the variable later has no effect.
const int forward_max_results = get_vexlan_max_results();

const Annotation* annotation_at(const Position& position) { return position.base().get(); }

// The end of a range, or the end of the list when a range's end does not lie on it.
bool at_end(const Position& position, const Position& end) {
  return position == end || position.base().get() == nullptr;
}

bool is_token(const Annotation* annotation) {
  return annotation != nullptr && annotation->type == Token::type_id;
}
bool is_concept(const Annotation* annotation) {
  return annotation != nullptr && annotation->type == Concept::type_id;
}

// Capture begin (0x60) and the attribute (0x50) and capture end (0x70) kinds test nothing of
// the input by themselves.
bool is_consuming(std::uint32_t label) {
  return (label & high_byte_mask) != kind_capture_begin && (label & 0xDF000000u) != kind_attribute;
}

State make_state(const fst::StdArc& arc) {
  const auto label = static_cast<std::uint32_t>(arc.ilabel);
  State state{};
  if (high_byte(label) != 0) {
    state.kind_bits = high_byte(label);
    state.label_id = label_id(label);
  } else {
    state.kind_bits = label;
    state.label_id = 0;
  }
  state.ilabel = arc.ilabel;
  state.olabel = arc.olabel;
  state.weight = arc.weight.Value();
  state.nextstate = arc.nextstate;
  return state;
}

bool is_runnable_kind(std::uint32_t label) {
  switch (high_byte(label)) {
    case kind_label:
    case kind_token:
    case kind_concept:
    case kind_attribute:
    case kind_capture_begin:
    case kind_capture_end:
    case kind_shortest_match:
    case kind_any_token:
    case kind_property:
      return true;
    default:
      return false;
  }
}

}  // namespace

int results_cap() { return forward_max_results; }

std::pair<std::vector<State>, std::vector<State>> collect_states(
    const std::shared_ptr<Network>& network) {
  std::pair<std::vector<State>, std::vector<State>> lists;
  if (network == nullptr) return lists;
  const auto start = network->Start();
  if (start == fst::kNoStateId) return lists;
  auto visit = [&lists, &network](Network::StateId state) {
    for (fst::ArcIterator<Network> arcs(*network, state); !arcs.Done(); arcs.Next()) {
      const State entry = make_state(arcs.Value());
      lists.second.push_back(entry);
      if (is_consuming(static_cast<std::uint32_t>(entry.ilabel))) lists.first.push_back(entry);
    }
  };
  visit(start);
  for (Network::StateId state = 0; state < network->NumStates(); ++state) {
    if (state != start) visit(state);
  }
  return lists;
}

bool is_forward_matchable(const Network& network, std::string* why) {
  auto refuse = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  const auto start = network.Start();
  if (start == fst::kNoStateId) return refuse("the network has no start state");
  // The path from the start state, which must be the order in which collect_states lists
  // the arcs: the start state first, then growing state ids.
  std::vector<bool> seen(static_cast<std::size_t>(network.NumStates()), false);
  std::size_t path_arcs = 0;
  bool seen_consuming = false;
  Network::StateId previous = fst::kNoStateId;
  for (auto state = start; state != fst::kNoStateId;) {
    if (state < 0 || state >= network.NumStates()) return refuse("an arc leaves the network");
    if (seen[static_cast<std::size_t>(state)]) return refuse("the path runs in a cycle");
    seen[static_cast<std::size_t>(state)] = true;
    const auto arcs = network.NumArcs(state);
    if (arcs > 1) {
      std::ostringstream reason;
      reason << "state " << state << " has " << arcs << " arcs";
      return refuse(reason.str());
    }
    if (arcs == 0) break;
    if (state != start && previous != start && state < previous)
      return refuse("the state ids do not grow along the path");
    const fst::ArcIterator<Network> first_arc(network, state);
    const auto& arc = first_arc.Value();
    const auto label = static_cast<std::uint32_t>(arc.ilabel);
    if (!is_runnable_kind(label)) {
      std::ostringstream reason;
      reason << "label 0x" << std::hex << label << " is of a kind the forward matcher cannot run";
      return refuse(reason.str());
    }
    // Runs start only where the first consuming entry can hold: a token, concept or
    // any-token test. Any other kind there would keep the rule from ever starting.
    if (!seen_consuming && is_consuming(label)) {
      seen_consuming = true;
      const auto kind = high_byte(label);
      if (kind != kind_token && kind != kind_concept && kind != kind_any_token) {
        std::ostringstream reason;
        reason << "the first consuming label 0x" << std::hex << label
               << " cannot filter start positions";
        return refuse(reason.str());
      }
    }
    ++path_arcs;
    previous = state;
    state = arc.nextstate;
  }
  std::size_t all_arcs = 0;
  for (Network::StateId state = 0; state < network.NumStates(); ++state)
    all_arcs += network.NumArcs(state);
  if (all_arcs != path_arcs) return refuse("arcs lie off the path from the start state");
  return true;
}

RuleFacade::RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes)
    : RuleBaseFacade(2, db, name, attributes) {
  // By the exact name: rule names hold LIKE wildcards.
  flatten(get_rule_network_row(db, name).second);
}

RuleFacade::RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes,
                       std::shared_ptr<Network> rule_network)
    : RuleBaseFacade(2, std::move(db), name, attributes) {
  flatten(std::move(rule_network));
}

RuleFacade::RuleFacade(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes,
                       std::pair<std::string, std::shared_ptr<Network>> bitset_row,
                       std::shared_ptr<Network> rule_network)
    : RuleBaseFacade(2, name, attributes, std::move(bitset_row)) {
  flatten(std::move(rule_network));
}

RuleFacade::RuleFacade(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes,
                       std::shared_ptr<RuleRowReader> rows,
                       std::shared_ptr<const RuleLoadFacts> facts)
    : RuleBaseFacade(2, name, attributes, std::move(rows), facts),
      top_level_id(facts->top_level_id),
      second_token_id(facts->second_token_id),
      lead_tests(facts->lead_tests),
      second_concept_id(facts->second_concept_id),
      concept_lead_tests(facts->concept_lead_tests),
      starts_anywhere_(facts->starts_anywhere) {}

void RuleFacade::take_networks(RuleRowReader& rows, const RuleLoadFacts& facts) {
  const auto whole = read_agreeing_rule(rows, *this, attributes, facts);
  // The members the start filters read stay as the facts gave them: they are equal, and other
  // threads may be reading them.
  auto& taken = const_cast<RuleFacade&>(*exact_facade<RuleFacade>(whole.get()));
  take_candidate_row(taken);
  network = std::move(taken.network);
  parts = taken.parts;
  consuming_states = std::move(taken.consuming_states);
  states = std::move(taken.states);
}

void RuleFacade::flatten(std::shared_ptr<Network> rule_network) {
  if (rule_network == nullptr) {
    throw tir::Exception("Rule network missing or unreadable [" + id() + "]");
  }
  network = std::make_shared<tir::afst::AFst>(rule_network);
  parts = RuleNetwork(*network);
  auto lists = collect_states(rule_network);
  consuming_states = std::move(lists.first);
  states = std::move(lists.second);
  starts_anywhere_ = consuming_states.empty();
  if (!consuming_states.empty())
    top_level_id = static_cast<std::uint32_t>(consuming_states.front().ilabel);
  find_second_token();
}

void RuleFacade::find_second_token() {
  const std::vector<bool>* const finals = parts.final_states;
  if (finals == nullptr) return;
  const auto leads_to_final = [finals](int state) {
    return state >= 0 && static_cast<std::size_t>(state) < finals->size() &&
           (*finals)[static_cast<std::size_t>(state)];
  };
  int tokens = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const State& entry = states[i];
    const auto label = static_cast<std::uint32_t>(entry.ilabel);
    if (high_byte(label) == 0) return;  // a plain label may record a match or fail
    if (leads_to_final(entry.nextstate)) return;
    switch (entry.kind_bits) {
      case kind_capture_begin:
      case kind_capture_end:
        break;
      case kind_token:
        if (++tokens == 2) {
          second_token_id = entry.label_id;
          lead_tests = i + 1;
          return;
        }
        break;
      case kind_concept:
        if (tokens == 1) {
          second_concept_id = entry.label_id;
          concept_lead_tests = i + 1;
        }
        return;
      default:
        return;
    }
  }
}

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() { return make_matcher(this); }

bool RuleFacade::contains_top_level_id(const std::uint32_t& label) const {
  if (top_level_id == kind_any_token_label) return (label & 0x20000000u) == 0;
  return label == top_level_id;
}

void RuleFacade::want_starts(TokenStarts& starts) const {
  // The labels match_at_tokens asks for.
  if (starts_anywhere() || !has_top_level_id() || (top_level_id & kind_concept) == kind_concept) {
    return;
  }
  starts.want(top_level_id);
}

bool RuleFacade::may_match_at_tokens(const TokenStarts& starts) const {
  const std::size_t tests = lead_tests != 0 ? lead_tests : concept_lead_tests;
  if (tests == 0 || starts_anywhere() || !has_top_level_id() ||
      (top_level_id & kind_concept) == kind_concept) {
    return true;
  }
  // Each start that fails at the second test takes `tests` from the call's budget: below this
  // many starts the budget cannot run out on them, and a call that ends without a match ends
  // the same whether it ran or not.
  std::size_t limit = static_cast<std::size_t>(kMaxEntryTests) / tests - 1;
  if (lead_tests != 0) {
    return starts.followed_by(top_level_id, &second_token_id, &second_token_id + 1, nullptr,
                              nullptr, limit);
  }
  return starts.followed_by(top_level_id, nullptr, nullptr, &second_concept_id,
                            &second_concept_id + 1, limit);
}

bool RuleFacade::start_pairs(std::vector<std::uint32_t>& firsts,
                             std::vector<std::uint32_t>& seconds) const {
  // Where may_match_at_tokens asks the token index for the second token alone.
  if (lead_tests == 0 || starts_anywhere() || !has_top_level_id() ||
      high_byte(top_level_id) != kind_token) {
    return false;
  }
  firsts.assign(1, label_id(top_level_id));
  seconds.assign(1, second_token_id);
  return true;
}

std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule) {
  const auto* facade = exact_facade<RuleFacade>(rule);
  if (facade != nullptr) facade->read_networks();
  if (facade == nullptr) {
    throw tir::Exception("The forward matcher runs only forward rules [" +
                         (rule != nullptr ? rule->id() : std::string("null")) + "]");
  }
  return std::make_shared<Matcher>(*facade);
}

Matcher::Matcher(const RuleFacade& rule, long cap, long max_entry_tests)
    : network_(rule.parts.network),
      symbols_(rule.parts.input_texts),
      final_states_(rule.parts.final_states),
      stack_(network_),
      rule_(&rule),
      states_(&rule.states),
      state_count_(rule.states.size()),
      cap_(static_cast<std::uint64_t>(static_cast<std::int64_t>(cap))),
      max_entry_tests_(max_entry_tests) {
  stack_.set_flat(&rule.parts.arcs);
}

const std::string& Matcher::input_symbol(int label) const {
  return symbols_->at(static_cast<std::size_t>(label));
}

// Matches kept cleared for their room; a sentence of many matches leaves no more than these.
constexpr std::size_t kSpareMatches = 64;

void Matcher::clear() {
  // Keeps its room: an executor clears a rule's matcher for each sentence it runs on.
  for (Match& match : matches_) {
    if (spare_matches_.size() >= kSpareMatches) break;
    match.clear();
    spare_matches_.push_back(std::move(match));
  }
  matches_.clear();
  stack_.clear();
  anchored_ = true;
  current_concept_ = nullptr;
}

bool Matcher::rebind(RuleInterface& rule) {
  const auto* facade = exact_facade<RuleFacade>(&rule);
  if (facade == nullptr) return false;
  facade->read_networks();
  // Always re-read: a new rule may stand where an old one stood.
  rule_ = facade;
  network_ = facade->parts.network;
  symbols_ = facade->parts.input_texts;
  final_states_ = facade->parts.final_states;
  stack_.set_network(network_);
  stack_.set_flat(&facade->parts.arcs);
  states_ = &facade->states;
  state_count_ = facade->states.size();
  // Parsed conditions are filed by the old network's label ids.
  if (!conditions_.empty()) conditions_.clear();
  clear();
  return true;
}

void Matcher::start_call() {
  tests_left_ = max_entry_tests_;
  exhausted_ = false;
}

void Matcher::finish_call(const char* call) {
  if (!exhausted_) return;
  tir::wlog::write(tir::wlog::general_channel, tir::wlog::debug, [&](std::ostream& out) {
    out << "forward matcher: " << call << " of rule " << rule_->id() << " stopped after "
        << max_entry_tests_ << " entry tests";
  });
}

void Matcher::match(Position begin, Position end) {
  start_call();
  anchored_ = true;
  for (Position p = begin; !at_end(p, end) && !exhausted_; ++p) {
    const Annotation* annotation = annotation_at(p);
    bool start = false;
    if (is_concept(annotation)) {
      const auto* concept = static_cast<const Concept*>(annotation);
      start =
          rule_->starts_anywhere() ||
          (rule_->has_top_level_id() && rule_->contains_top_level_id(concept->id | kind_concept));
    } else if (is_token(annotation)) {
      const auto* token = static_cast<const Token*>(annotation);
      start = rule_->starts_anywhere() || !rule_->has_top_level_id() ||
              std::any_of(token->ids.begin(), token->ids.end(), [this](unsigned id) {
                return rule_->contains_top_level_id(id | kind_token);
              });
    }
    if (start) run_from(p, end);
  }
  finish_call("match");
}

void Matcher::run_from(Position p, Position end) {
  anchored_ = true;
  stack_.clear();
  Input range(p, end, p);
  run(range);
}

void Matcher::match_at_tokens(Position begin, Position end, const TokenStarts& starts) {
  // Only a rule whose first test is one token label starts at tokens alone, and only those
  // whose ids give that label.
  const std::uint32_t first = rule_->top_level_id;
  if (rule_->starts_anywhere() || !rule_->has_top_level_id() ||
      (first & kind_concept) == kind_concept) {
    match(begin, end);
    return;
  }
  start_call();
  anchored_ = true;
  starts_.clear();
  starts.append(first, starts_);
  const Annotation* const stop = annotation_at(end);
  for (const std::uint32_t ordinal : starts_) {
    if (exhausted_) break;
    Annotation* const start = starts.token(ordinal);
    if (fails_at_second_token(start, stop)) continue;
    run_from(make_position(start), end);
  }
  finish_call("match");
}

bool Matcher::fails_at_second_token(const Annotation* start, const Annotation* end) {
  const std::size_t tests = rule_->lead_tests;
  // A run that would use up the budget on its way runs, so that it stops where it would have.
  if (tests == 0 || tests_left_ < static_cast<long>(tests)) return false;
  // The first test passes at a start the index gave; the second looks at the next token.
  const Annotation* at = start->next;
  while (at != nullptr && at != end && at->type != Token::type_id) at = at->next;
  if (at != nullptr && at != end && at->has(rule_->second_token_id)) return false;
  tests_left_ -= static_cast<long>(tests);
  return true;
}

void Matcher::match_location(Position begin, Position end, bool anchored) {
  start_call();
  anchored_ = anchored;
  if (at_end(begin, end)) return;
  const Annotation* annotation = annotation_at(begin);
  if (!is_concept(annotation) && !is_token(annotation)) return;
  Input range(begin, end, begin);
  run(range);
  finish_call("match_location");
}

void Matcher::run(Input& range) {
  gaps_.clear();
  std::size_t i = 0;
  while (true) {
    while (i < state_count_ && check_idx(i, (*states_)[i], range)) ++i;
    if (!retry_gap(i, range)) return;
  }
}

bool Matcher::open_gap(std::size_t i, Input& range) {
  if (at_end(range.current, range.end)) return false;
  // A gap with nothing after it has no position to find.
  if (i + 1 >= state_count_) return false;
  Gap gap{i, range.current, matches_.size(), stack_.size()};
  if (!next_candidate(gap.at, range.end)) return false;
  range.current = gap.at;
  gaps_.push_back(gap);
  return true;
}

bool Matcher::next_candidate(Position& c, const Position& end) const {
  for (; !at_end(c, end); ++c) {
    const Annotation* annotation = annotation_at(c);
    if (is_concept(annotation) || is_token(annotation)) return true;
  }
  return false;
}

bool Matcher::retry_gap(std::size_t& i, Input& range) {
  while (!gaps_.empty()) {
    Gap& gap = gaps_.back();
    // A match since the gap opened ends the search, as does a stack the results cap emptied:
    // a match found later would lack the labels met before the gap.
    if (exhausted_ || matches_.size() > gap.matches || stack_.size() < gap.depth) return false;
    // The current concept is not restored: the rest of the rule reads it only after its own
    // concept test has set it.
    stack_.truncate(gap.depth);
    ++gap.at;
    if (next_candidate(gap.at, range.end)) {
      range.current = gap.at;
      i = gap.entry + 1;
      return true;
    }
    // No position left for this gap: the one before it tries its next position.
    gaps_.pop_back();
  }
  return false;
}

bool Matcher::is_final(int state) const {
  return state >= 0 && static_cast<std::size_t>(state) < final_states_->size() &&
         (*final_states_)[static_cast<std::size_t>(state)];
}

bool Matcher::check_idx(std::size_t i, const State& entry, Input& range) {
  if (exhausted_ || --tests_left_ < 0) {
    exhausted_ = true;
    return false;
  }
  if (high_byte(static_cast<std::uint32_t>(entry.ilabel)) == 0) {
    const std::string& text = input_symbol(entry.ilabel);
    if (text.size() <= 3 || text[0] != '@') return false;
    return output_or_capture_end(entry, range);
  }
  switch (entry.kind_bits) {
    case kind_token:
      return check_token(entry, range, false);
    case kind_any_token:
      return check_token(entry, range, true);
    case kind_concept:
      return check_concept(entry, range);
    case kind_attribute:
      return check_attributes(entry, range);
    case kind_capture_begin:
      stack_.push(entry.nextstate, range.current, static_cast<unsigned>(entry.ilabel));
      return true;
    case kind_capture_end:
      return output_or_capture_end(entry, range);
    case kind_shortest_match:
      return open_gap(i, range);
    case kind_property:
      return check_property(entry, range);
    default:
      // The loader sends such networks to the backtracking matcher; one built in memory still
      // must not reach a host's output.
      wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
        out << "invalid id_type: " << std::hex << entry.kind_bits;
      });
      return false;
  }
}

bool Matcher::output_or_capture_end(const State& entry, Input& range) {
  if (is_final(entry.nextstate)) {
    record(entry, range);
  } else {
    stack_.push(entry.nextstate, range.current, static_cast<unsigned>(entry.ilabel));
  }
  return true;
}

bool Matcher::check_token(const State& entry, Input& range, bool any) {
  Position p = range.current;
  if (anchored_) {
    if (at_end(p, range.end) || !is_token(annotation_at(p))) return false;
  } else {
    while (!at_end(p, range.end) && !is_token(annotation_at(p))) ++p;
    if (at_end(p, range.end)) return false;
  }
  if (!any && !annotation_at(p)->has(entry.label_id)) return false;
  anchored_ = false;
  stack_.push(entry.nextstate, p, invalid_id);
  range.current = ++p;
  return true;
}

bool Matcher::check_concept(const State& entry, Input& range) {
  current_concept_ = nullptr;
  anchored_ = false;
  Position p = range.current;
  while (!at_end(p, range.end) && annotation_at(p)->type == EndAnnotation::type_id) ++p;
  if (at_end(p, range.end) || !is_concept(annotation_at(p))) return false;
  const Position run_start = p;
  range.current = p;
  // The first live concept from here on with the id; concepts that begin at one place stand
  // together, longest first.
  while (true) {
    if (at_end(p, range.end) || !is_concept(annotation_at(p))) return false;
    if (annotation_at(p)->has(entry.label_id)) break;
    ++p;
  }
  const auto* found = static_cast<const Concept*>(annotation_at(p));
  // Its end: the first end annotation that lists a concept with the id. A token beyond the
  // concept's end, or the end of the range, means the end annotation is not where it belongs.
  for (++p; !at_end(p, range.end); ++p) {
    const Annotation* annotation = annotation_at(p);
    if (annotation->type == Token::type_id) {
      if (annotation->begin >= found->end) return false;
    } else if (annotation->type == EndAnnotation::type_id) {
      for (Concept* listed : static_cast<const EndAnnotation*>(annotation)->concepts) {
        if (listed != nullptr && listed->has(entry.label_id)) {
          stack_.push(entry.nextstate, run_start, invalid_id);
          current_concept_ = listed;
          range.current = p;
          return true;
        }
      }
    }
  }
  return false;
}

const Matcher::Conditions& Matcher::conditions_of(std::uint32_t label, const std::string& symbol) {
  auto found = conditions_.find(label);
  if (found != conditions_.end()) return found->second;
  const auto at = symbol.find('@');
  Conditions conditions;
  conditions.list =
      parse_attributes_matcher(at == std::string::npos ? std::string() : symbol.substr(at));
  // Both pattern forms drop the value's form mark (its opening quote or slash).
  auto without_mark = [](const std::string& value) {
    return value.empty() ? value : value.substr(1);
  };
  if (conditions.list.has_attribute("_contains")) {
    conditions.contains =
        &cached_regex(".*" + without_mark(conditions.list.get_attribute("_contains")) + ".*", true);
  } else if (conditions.list.has_attribute("_match")) {
    conditions.match = &cached_regex(without_mark(conditions.list.get_attribute("_match")), false);
  }
  return conditions_.emplace(label, std::move(conditions)).first->second;
}

const Regex& Matcher::cached_regex(const std::string& pattern, bool icase) {
  auto found = regex_cache_.find(pattern);
  if (found != regex_cache_.end()) return found->second;
  Regex regex = icase ? vex_regex_case_insenitive(pattern) : vex_regex(pattern);
  return regex_cache_.emplace(pattern, std::move(regex)).first->second;
}

bool Matcher::attributes_hold(const Concept* concept, const Conditions& conditions) {
  if (conditions.contains != nullptr) {
    const std::string canonical = get_canonical(concept);
    if (conditions.contains->regex_match(canonical)) return true;
    if (concept->end_annotation == nullptr) return false;
    const std::string covered = get_annotation_real_string(
        RawPtrIterator(const_cast<Concept*>(concept)), RawPtrIterator(concept->end_annotation));
    return covered != canonical && conditions.contains->regex_match(covered);
  }
  if (conditions.match != nullptr) return conditions.match->regex_match(get_canonical(concept));
  if (conditions.list.empty()) return false;
  return std::all_of(
      conditions.list.begin(), conditions.list.end(),
      [concept](const Attributes::value_type& condition) { return concept->match(condition); });
}

bool Matcher::check_attributes(const State& entry, Input& range) {
  const std::string& symbol = input_symbol(static_cast<int>(entry.label_id));
  const Concept* concept = current_concept_;
  if (concept == nullptr) {
    // A test right after a capture begin looks at the concept where the capture begins.
    if (stack_.empty()) return false;
    const Annotation* annotation = annotation_at(stack_.top().position);
    if (!is_concept(annotation)) return false;
    concept = static_cast<const Concept*>(annotation);
  }
  const bool holds = attributes_hold(concept, conditions_of(entry.label_id, symbol));
  current_concept_ = nullptr;
  if (!holds) return false;
  stack_.push(entry.nextstate, range.current, static_cast<unsigned>(entry.ilabel));
  return true;
}

bool Matcher::check_property(const State& entry, Input& range) {
  if (stack_.empty()) return false;
  // The last item that stands at a real position: property items stand at the range's end, so
  // a property test after another one tests the same token.
  std::size_t reference = 0;
  for (std::size_t k = stack_.size() - 1; k >= 1; --k) {
    if (stack_[k].position != range.end) {
      reference = k;
      break;
    }
  }
  const Annotation* annotation = annotation_at(stack_[reference].position);
  while (annotation != nullptr && annotation->type != Token::type_id) annotation = annotation->next;
  if (annotation == nullptr) return false;
  const std::string& symbol = input_symbol(static_cast<int>(entry.label_id));
  const auto plus = symbol.find('+');
  if (plus == std::string::npos) return false;
  const std::string name = symbol.substr(plus + 1);
  const auto* token = static_cast<const Token*>(annotation);
  bool holds = token->properties.count(name) != 0;
  for (auto reading = token->readings.begin(); !holds && reading != token->readings.end();
       ++reading) {
    holds = std::find(reading->extras().begin(), reading->extras().end(), name) !=
            reading->extras().end();
  }
  if (!holds) return false;
  stack_.push(entry.nextstate, range.end, static_cast<unsigned>(entry.ilabel));
  return true;
}

void Matcher::record(const State& entry, const Input& range) {
  Match match;
  if (!spare_matches_.empty()) {
    match.swap(spare_matches_.back());
    spare_matches_.pop_back();
  }
  match.reserve(stack_.size() + 1);
  for (const auto& item : stack_) {
    if (is_capture_group(item.extra)) match.emplace_back(annotation_at(item.position), item.extra);
  }
  const auto label = static_cast<std::uint32_t>(entry.ilabel);
  if (is_capture_group(label)) match.emplace_back(annotation_at(range.current), label);
  matches_.push_back(std::move(match));
  if (static_cast<std::uint64_t>(matches_.size()) >= cap_) stack_.clear();
}

}  // namespace tir::matcher::forward

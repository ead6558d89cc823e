#include "rules/afst_rule_facade.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "foundation/exception.h"
#include "rules/afst_matcher.h"
#include "rules/rule_collection.h"
#include "rules/rule_labels.h"
#include "rules/rule_load_facts.h"
#include "rules/rule_rows.h"

namespace tir::matcher::afst {

namespace {

// A label of the list: booleans count as 0 and 1, integers wrap to 32 bits, fractions lose
// their fractional part. Anything that is no number is the JSON library's type error.
std::uint32_t first_label(const nlohmann::json& value, const std::string& rule) {
  if (!value.is_number_float()) return value.get<std::uint32_t>();
  const double number = std::trunc(value.get<double>());
  // Converting a double outside the target's range is undefined: such a label is refused.
  if (!(number > -9.2e18 && number < 9.2e18)) {
    throw tir::Exception("First label of the rule out of range [" + rule + "]");
  }
  return static_cast<std::uint32_t>(static_cast<long long>(number));
}

// The list of the record the builder writes, {"tlb":[<n>,...]} with plain decimal labels below
// 2^32 and nothing else, read without building a JSON value: a domain load reads one per rule.
// False for any other text, which the JSON library then reads with all its rules.
bool read_plain_first_labels(const std::string& text, std::vector<std::uint32_t>& labels) {
  static constexpr char opening[] = "{\"tlb\":[";
  constexpr std::size_t opened = sizeof(opening) - 1;
  if (text.size() < opened + 2 || text.compare(0, opened, opening) != 0 ||
      text.compare(text.size() - 2, 2, "]}") != 0) {
    return false;
  }
  labels.clear();
  const std::size_t end = text.size() - 2;
  std::size_t at = opened;
  if (at == end) return true;
  for (;;) {
    std::uint64_t value = 0;
    const std::size_t digits = at;
    while (at < end && text[at] >= '0' && text[at] <= '9' && at - digits < 10) {
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      ++at;
    }
    // A leading zero, an eleventh digit or a value past 32 bits: the JSON library decides.
    if (at == digits || (text[digits] == '0' && at - digits > 1) || value > 0xFFFFFFFFu) {
      return false;
    }
    labels.push_back(static_cast<std::uint32_t>(value));
    if (at == end) return true;
    if (text[at] != ',') return false;
    ++at;
  }
}

// The consuming arcs met first from `states` on, past capture begins and capture ends that lead
// to no final state (which neither fail, nor record a match, nor move the walk): their targets
// go to `targets`, the label ids of token tests to `tokens` and, where `concepts` is given,
// those of concept tests (plain or with an interior) to `concepts`. False when another kind of
// arc is met, or the network is damaged.
bool next_tests(const ::tir::afst::FlatArcs<fst::StdArc>& arcs, const std::vector<bool>& finals,
                std::vector<int> states, std::vector<int>& targets,
                std::vector<std::uint32_t>& tokens, std::vector<std::uint32_t>* concepts) {
  const auto count = static_cast<std::size_t>(arcs.states());
  std::vector<bool> seen(count, false);
  for (const int state : states) {
    if (state < 0 || static_cast<std::size_t>(state) >= count) return false;
    seen[static_cast<std::size_t>(state)] = true;
  }
  const auto is_final = [&finals](int state) {
    return state >= 0 && static_cast<std::size_t>(state) < finals.size() &&
           finals[static_cast<std::size_t>(state)];
  };
  const auto add = [](std::vector<std::uint32_t>& ids, std::uint32_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  while (!states.empty()) {
    const auto state = static_cast<std::size_t>(states.back());
    states.pop_back();
    for (std::uint32_t k = arcs.first[state]; k < arcs.first[state + 1]; ++k) {
      const fst::StdArc& arc = arcs.arcs[k];
      const auto label = static_cast<std::uint32_t>(arc.ilabel);
      if (arc.nextstate < 0 || static_cast<std::size_t>(arc.nextstate) >= count) return false;
      const bool passes_through =
          high_byte(label) == kind_capture_begin ||
          (high_byte(label) == kind_capture_end && !is_final(arc.nextstate));
      if (passes_through) {
        if (!seen[static_cast<std::size_t>(arc.nextstate)]) {
          seen[static_cast<std::size_t>(arc.nextstate)] = true;
          states.push_back(arc.nextstate);
        }
        continue;
      }
      if (high_byte(label) == kind_token) {
        add(tokens, label_id(label));
      } else if (concepts != nullptr && (high_byte(label) == kind_concept ||
                                         high_byte(label) == kind_concept_begin)) {
        add(*concepts, label_id(label));
      } else {
        return false;
      }
      targets.push_back(arc.nextstate);
    }
  }
  return true;
}

// See RuleFacade::second_token_ids.
void find_second_tests(const RuleNetwork& parts, std::vector<std::uint32_t>& tokens,
                       std::vector<std::uint32_t>& concepts) {
  tokens.clear();
  concepts.clear();
  if (parts.final_states == nullptr || parts.arcs.start == fst::kNoStateId) return;
  std::vector<int> first_targets;
  std::vector<std::uint32_t> first_ids;
  if (!next_tests(parts.arcs, *parts.final_states, {parts.arcs.start}, first_targets, first_ids,
                  nullptr) ||
      first_targets.empty()) {
    return;
  }
  std::vector<int> second_targets;
  if (!next_tests(parts.arcs, *parts.final_states, first_targets, second_targets, tokens,
                  &concepts)) {
    tokens.clear();
    concepts.clear();
  }
}

}  // namespace

RuleFacade::RuleFacade(std::shared_ptr<sqlite3> db, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes)
    : RuleFacade(name, attributes, get_fsm_bitset(db, name),
                 get_rule_network_row(db, name).second) {}

RuleFacade::RuleFacade(
    const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes,
    std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> bitset_row,
    std::shared_ptr<fst::VectorFst<fst::StdArc>> fst)
    : RuleBaseFacade(1, name, attributes, std::move(bitset_row)) {
  if (fst == nullptr) {
    throw tir::Exception("Rule has no network [" + name + "]");
  }
  network = std::make_shared<tir::afst::AFst>(fst);
  parts = RuleNetwork(*network);
  has_start = parts.arcs.start != fst::kNoStateId;
  find_second_tests(parts, second_token_ids, second_concept_ids);

  if (read_plain_first_labels(bitset.first, first_labels)) {
    has_first_labels = !first_labels.empty() &&
                       !(first_labels.size() == 1 && first_labels.front() == kind_any_token);
    if (!has_first_labels) first_labels.clear();
    return;
  }
  const nlohmann::json record = nlohmann::json::parse(bitset.first);
  if (!record.is_object() || !record.contains("tlb")) return;
  const nlohmann::json& labels = record["tlb"];
  if (labels.is_null() || labels.empty()) return;
  // Like the list of one any-token label, a string, number or boolean has size 1; reading its
  // element 0 is then the JSON library's type error, which refuses the rule.
  if (labels.size() == 1 && labels[0] == kind_any_token) return;
  has_first_labels = true;
  first_labels.clear();
  for (const auto& value : labels) first_labels.push_back(first_label(value, name));
}

RuleFacade::RuleFacade(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attributes,
                       std::shared_ptr<RuleRowReader> rows,
                       std::shared_ptr<const RuleLoadFacts> facts)
    : RuleBaseFacade(1, name, attributes, std::move(rows), facts),
      first_labels(facts->first_labels),
      has_first_labels(facts->has_first_labels),
      second_token_ids(facts->second_token_ids),
      second_concept_ids(facts->second_concept_ids),
      has_start(facts->has_start) {}

void RuleFacade::take_networks(RuleRowReader& rows, const RuleLoadFacts& facts) {
  const auto whole = read_agreeing_rule(rows, *this, attributes, facts);
  // The members the start filters read stay as the facts gave them: they are equal, and other
  // threads may be reading them.
  auto& taken = const_cast<RuleFacade&>(*exact_facade<RuleFacade>(whole.get()));
  take_candidate_row(taken);
  network = std::move(taken.network);
  parts = taken.parts;
}

std::shared_ptr<MatcherInterface> RuleFacade::get_matcher() { return make_matcher(this); }

void RuleFacade::want_starts(TokenStarts& starts) const {
  // The labels match_at_tokens asks for: a rule that may start at a concept scans the list.
  if (!has_top_level_id()) return;
  for (const std::uint32_t label : first_labels) {
    if ((label & kind_concept) == kind_concept) return;
  }
  for (const std::uint32_t label : first_labels) {
    if ((label & kind_token) == kind_token) starts.want(label);
  }
}

bool RuleFacade::may_match_at_tokens(const TokenStarts& starts) const {
  // What match_at_tokens runs from indexed tokens alone.
  if ((second_token_ids.empty() && second_concept_ids.empty()) || !has_top_level_id() ||
      !has_start) {
    return true;
  }
  for (const std::uint32_t label : first_labels) {
    if ((label & kind_concept) == kind_concept) return true;
  }
  // A run that fails at its second test stays within one walk's steps: below this many starts
  // the call's budget cannot run out on them, and a call that ends without a match ends the
  // same whether it ran or not.
  std::size_t limit = static_cast<std::size_t>(kMatchStepBudget / tir::afst::kWalkMaxSteps) - 1;
  const std::uint32_t* const tokens = second_token_ids.data();
  const std::uint32_t* const concepts = second_concept_ids.data();
  for (const std::uint32_t label : first_labels) {
    if ((label & kind_token) != kind_token) continue;
    if (starts.followed_by(label, tokens, tokens + second_token_ids.size(), concepts,
                           concepts + second_concept_ids.size(), limit)) {
      return true;
    }
  }
  return false;
}

bool RuleFacade::start_pairs(std::vector<std::uint32_t>& firsts,
                             std::vector<std::uint32_t>& seconds) const {
  // Where may_match_at_tokens answers from the token index alone, and only from tokens.
  if (second_token_ids.empty() || !second_concept_ids.empty() || !has_top_level_id() ||
      !has_start || first_labels.empty()) {
    return false;
  }
  for (const std::uint32_t label : first_labels) {
    if (high_byte(label) != kind_token) return false;
  }
  firsts.clear();
  for (const std::uint32_t label : first_labels) firsts.push_back(label_id(label));
  seconds = second_token_ids;
  return true;
}

bool RuleFacade::contains_top_level_id(const unsigned& label) const {
  return std::find(first_labels.begin(), first_labels.end(), label) != first_labels.end();
}

}  // namespace tir::matcher::afst

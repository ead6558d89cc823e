/*
 * Converts the load facts of a rule to a line of decimal numbers and back, and collects those
 * facts from a rule that was read whole. The builder's path runs through load_facts_text, which
 * builds the rule from its stored rows, takes its facts with load_facts_of and writes them with
 * write_load_facts. read_load_facts goes the other way and accepts only text in the exact form the
 * writer gives. Writer and reader share no table of fields, so their order must be changed in both
 * together, along with the version prefix.
 */
#include "rules/rule_load_facts.h"

#include <exception>

#include "core-afst/afst.h"
#include "core-afst/network_reader.h"
#include "foundation/attribute_text.h"
#include "rules/afst_rule_facade.h"
#include "rules/forward_matcher.h"
#include "rules/rule_collection.h"

namespace tir {

namespace {

// The comma belongs to the prefix, so a text that starts with "10," is not taken for version 1.
constexpr char kVersion[] = "1,";

// Leaves a comma after every number; write_load_facts removes the final one, which Numbers would
// refuse.
void put(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
  out += ',';
}

// The count goes first, so an empty list is written as a single 0 and still holds its place.
template <typename Values>
void put_list(std::string& out, const Values& values) {
  put(out, values.size());
  for (const auto value : values) put(out, value);
}

// Decimal numbers below 2^32 separated by commas, read one by one; any other text stops it.
class Numbers {
 public:
  // Keeps a reference, so the text must outlive the reader. `from` must not pass the end of the
  // text, since list() subtracts the position from the size.
  explicit Numbers(const std::string& text, std::size_t from) : text_(text), at_(from) {}

  // Sets `value` only on success, but a failure may leave the position inside a number, so the
  // caller must stop at the first false.
  bool next(std::uint32_t& value) {
    if (at_ >= text_.size()) return false;
    const std::size_t first = at_;
    std::uint64_t number = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      // 4294967295 has ten digits; refusing an eleventh keeps the 64-bit sum from overflowing
      // before the range test below.
      if (at_ - first == 10) return false;
      number = number * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    if (at_ == first || number > 0xFFFFFFFFu) return false;
    // Written without leading zeros: another spelling is not this writer's.
    if (text_[first] == '0' && at_ - first > 1) return false;
    if (at_ < text_.size()) {
      // A comma stands between numbers only.
      if (text_[at_] != ',' || at_ + 1 == text_.size()) return false;
      ++at_;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
  }
  bool flag(bool& value) {
    std::uint32_t number = 0;
    if (!next(number) || number > 1) return false;
    value = number == 1;
    return true;
  }
  // A count, then that many values; the count cannot pass the numbers left, so a damaged count
  // allocates nothing out of proportion to the text.
  template <typename Value>
  bool list(std::vector<Value>& values) {
    // n numbers need at least 2n - 1 characters, n digits and the commas between them. With
    // "1,2,3" left, (5 + 1) / 2 allows a count of 3 and refuses 4; at the end of the text only 0
    // passes.
    std::uint32_t count = 0;
    if (!next(count) || count > (text_.size() - at_ + 1) / 2) return false;
    values.resize(count);
    for (auto& value : values) {
      std::uint32_t number = 0;
      if (!next(number)) return false;
      value = number;
    }
    return true;
  }
  bool done() const { return at_ == text_.size(); }

 private:
  const std::string& text_;
  std::size_t at_;
};

}  // namespace

// Compares the fields of both matchers whatever `forward` says. This works because reading and
// collecting facts both leave the other matcher's fields at their defaults.
bool RuleLoadFacts::operator==(const RuleLoadFacts& other) const {
  return forward == other.forward && needs == other.needs &&
         has_first_labels == other.has_first_labels && first_labels == other.first_labels &&
         has_start == other.has_start && second_token_ids == other.second_token_ids &&
         second_concept_ids == other.second_concept_ids && top_level_id == other.top_level_id &&
         starts_anywhere == other.starts_anywhere && second_token_id == other.second_token_id &&
         lead_tests == other.lead_tests && second_concept_id == other.second_concept_id &&
         concept_lead_tests == other.concept_lead_tests;
}

// A backtracking rule that requires labels 5 and 9 exactly, with no first labels, start or second
// tests, gives "1,0,0,1,2,5,9,0,0,0,0,0".
std::string write_load_facts(const RuleLoadFacts& facts) {
  std::string out = kVersion;
  put(out, facts.forward ? 1 : 0);
  put(out, facts.needs.never ? 1 : 0);
  put(out, facts.needs.exact ? 1 : 0);
  put_list(out, facts.needs.required);
  if (facts.forward) {
    put(out, facts.top_level_id);
    put(out, facts.starts_anywhere ? 1 : 0);
    put(out, facts.second_token_id);
    put(out, facts.lead_tests);
    put(out, facts.second_concept_id);
    put(out, facts.concept_lead_tests);
  } else {
    put(out, facts.has_first_labels ? 1 : 0);
    put_list(out, facts.first_labels);
    put(out, facts.has_start ? 1 : 0);
    put_list(out, facts.second_token_ids);
    put_list(out, facts.second_concept_ids);
  }
  out.pop_back();  // the last comma
  return out;
}

std::optional<RuleLoadFacts> read_load_facts(const std::string& text) {
  constexpr std::size_t opened = sizeof(kVersion) - 1;
  if (text.compare(0, opened, kVersion) != 0) return std::nullopt;
  Numbers numbers(text, opened);
  RuleLoadFacts facts;
  if (!numbers.flag(facts.forward) || !numbers.flag(facts.needs.never) ||
      !numbers.flag(facts.needs.exact) || !numbers.list(facts.needs.required)) {
    return std::nullopt;
  }
  // The index files a rule by its labels in order, each once.
  for (std::size_t i = 1; i < facts.needs.required.size(); ++i) {
    if (facts.needs.required[i - 1] >= facts.needs.required[i]) return std::nullopt;
  }
  bool read = false;
  if (facts.forward) {
    read = numbers.next(facts.top_level_id) && numbers.flag(facts.starts_anywhere) &&
           numbers.next(facts.second_token_id) && numbers.next(facts.lead_tests) &&
           numbers.next(facts.second_concept_id) && numbers.next(facts.concept_lead_tests);
  } else {
    // The last condition refuses a flag that disagrees with its list, such as has_first_labels set
    // over an empty list.
    read = numbers.flag(facts.has_first_labels) && numbers.list(facts.first_labels) &&
           numbers.flag(facts.has_start) && numbers.list(facts.second_token_ids) &&
           numbers.list(facts.second_concept_ids) &&
           facts.has_first_labels == !facts.first_labels.empty();
  }
  // Numbers left over after the last field also make the text invalid.
  if (!read || !numbers.done()) return std::nullopt;
  return facts;
}

std::optional<RuleLoadFacts> load_facts_of(const RuleInterface& rule) {
  RuleLoadFacts facts;
  // Without a candidate network the needs keep their defaults: not never, nothing required, not
  // exact.
  const auto needs_of = [&facts](const RuleBaseFacade& facade) {
    if (facade.bitset_network != nullptr && facade.bitset_network->network != nullptr) {
      facts.needs = candidate_needs_of(*facade.bitset_network->network);
    }
  };
  if (const auto* rule_facade = exact_facade<matcher::afst::RuleFacade>(&rule)) {
    const auto& facade = *rule_facade;
    needs_of(facade);
    facts.has_first_labels = facade.has_first_labels;
    facts.first_labels = facade.first_labels;
    facts.has_start = facade.has_start;
    facts.second_token_ids = facade.second_token_ids;
    facts.second_concept_ids = facade.second_concept_ids;
    return facts;
  }
  if (const auto* rule_facade = exact_facade<matcher::forward::RuleFacade>(&rule)) {
    const auto& facade = *rule_facade;
    facts.forward = true;
    needs_of(facade);
    facts.top_level_id = facade.top_level_id;
    facts.starts_anywhere = facade.starts_anywhere();
    facts.second_token_id = facade.second_token_id;
    // A count of 4294967296 would be cut to 0 here, and the comparison with the full value below
    // would catch it.
    facts.lead_tests = static_cast<std::uint32_t>(facade.lead_tests);
    facts.second_concept_id = facade.second_concept_id;
    facts.concept_lead_tests = static_cast<std::uint32_t>(facade.concept_lead_tests);
    // Counts past 32 bits would not be read back as written.
    if (facade.lead_tests != facts.lead_tests ||
        facade.concept_lead_tests != facts.concept_lead_tests) {
      return std::nullopt;
    }
    return facts;
  }
  return std::nullopt;
}

std::string load_facts_text(const std::string& name, const std::string& attributes,
                            const std::string& bitset_attributes, const std::string& bitset_data,
                            const std::string& rule_data) {
  try {
    auto candidates =
        afst::read_network(bitset_data.data(), bitset_data.size(), afst::LabelRule::raw_allowed);
    auto network =
        afst::read_network(rule_data.data(), rule_data.size(), afst::LabelRule::raw_allowed);
    // As a load with the default matchers builds it: a load that turns the forward matcher off
    // reads such a rule whole.
    const auto rule =
        make_rule_from_rows(name, string2attributes(attributes),
                            {bitset_attributes, std::move(candidates)}, std::move(network), 1);
    const auto facts = load_facts_of(*rule);
    // Facts that cannot be expressed give the same empty text as a rule that fails to load.
    return facts ? write_load_facts(*facts) : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace tir

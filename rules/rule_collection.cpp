#include "rules/rule_collection.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <typeinfo>
#include <unordered_map>

#include "foundation/attribute_text.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "rules/afst_matcher.h"
#include "rules/afst_rule_facade.h"
#include "rules/forward_matcher.h"
#include "rules/rule_ids.h"
#include "rules/rule_load_facts.h"
#include "rules/rule_rows.h"

namespace tir {

namespace {

const std::unordered_map<std::string, unsigned>& cluster_ids() {
  static const std::unordered_map<std::string, unsigned> ids = {
      {"conjecture", 1}, {"grammar", 2},        {"entities", 3},    {"instances", 4},
      {"anaphora", 5},   {"unknown_things", 6}, {"unnamed", 0xFFFF}};
  return ids;
}

// Built when the library loads, so the table exists before any caller thread does.
const auto& cluster_table_at_load = cluster_ids();

// Read once, when the library loads.
const int optimization_level_at_load = system::get_environment_int("VEXLAN_OPTIMIZATION_LEVEL", 1);

}  // namespace

const std::vector<std::string> rule_cluster = {"conjecture", "grammar",        "entities",
                                               "instances",  "unknown_things", "anaphora"};

const std::set<std::string> all_namespace_except_conjecture = create_all_filters(rule_cluster);

unsigned get_cluster_id(const std::string& cluster) {
  const auto& table = cluster_table_at_load;
  const auto found = table.find(cluster);
  return found == table.end() ? 0xFFu : found->second;
}

std::set<std::string> create_all_filters(const std::vector<std::string>& clusters) {
  std::set<std::string> filters;
  if (!clusters.empty()) filters.insert(clusters.begin() + 1, clusters.end());
  filters.insert("unnamed");
  return filters;
}

RuleCollectionBase::RuleCollectionBase(const std::string& cluster, const std::string& name,
                                       RuleCollectionBaseId kind)
    : cluster_id(get_cluster_id(cluster)), cluster(cluster), name(name), kind(kind) {}

RuleCollectionBase::RuleCollectionBase(const RuleCollectionBase& other)
    : rules(other.rules),
      cluster_id(other.cluster_id),
      cluster(other.cluster),
      name(other.name),
      kind(other.kind),
      last_of_cluster(other.last_of_cluster),
      candidate_index(other.candidate_index) {}

RuleCollectionBase& RuleCollectionBase::operator=(const RuleCollectionBase& other) {
  if (this == &other) return *this;
  rules = other.rules;
  cluster_id = other.cluster_id;
  cluster = other.cluster;
  name = other.name;
  kind = other.kind;
  last_of_cluster = other.last_of_cluster;
  candidate_index = other.candidate_index;
  agreed_index_.store(nullptr, std::memory_order_relaxed);
  agreed_changes_.store(0, std::memory_order_relaxed);
  return *this;
}

const CandidateIndex* RuleCollectionBase::usable_index() const {
  const CandidateIndex* const index = candidate_index.get();
  if (index == nullptr || index->size() != rules.size()) return nullptr;
  // Every document asks, and a domain's list holds thousands of rules: compared once per
  // state of the list and the index, not once per document.
  const std::uint64_t state = rules.changes() + 1;
  if (agreed_index_.load(std::memory_order_acquire) == index &&
      agreed_changes_.load(std::memory_order_acquire) == state) {
    return index;
  }
  const auto& list = rules.vector();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (index->rule(static_cast<std::uint32_t>(i)) != list[i].get()) return nullptr;
  }
  // Threads that check at once store the same values.
  agreed_index_.store(index, std::memory_order_release);
  agreed_changes_.store(state, std::memory_order_release);
  return index;
}

int optimization_level() { return optimization_level_at_load; }

std::shared_ptr<RuleInterface> make_rule(std::shared_ptr<sqlite3> database, const std::string& name,
                                         const std::string& attributes) {
  return make_rule(std::move(database), name, attributes, optimization_level());
}

namespace {

// A damaged row would not fail anywhere else: the walks pass over what they cannot read.
template <typename Facade>
std::shared_ptr<RuleInterface> checked(std::shared_ptr<Facade> rule, const std::string& name) {
  const std::string damage = matcher::afst::network_damage(rule->parts);
  if (damage.empty()) return rule;
  throw Exception("The row [" + name + "] of the domain file holds " + damage);
}

}  // namespace

std::shared_ptr<RuleInterface> make_rule(std::shared_ptr<sqlite3> database, const std::string& name,
                                         const std::string& attributes, int level) {
  RuleRowReader reader(std::move(database));
  return make_rule(reader, name, attributes, level);
}

namespace {

// The row's attribute pairs without the load facts, and the facts' text.
std::vector<std::pair<std::string, std::string>> rule_attributes(const std::string& attributes,
                                                                 std::string* facts) {
  auto pairs = string2attributes(attributes);
  for (auto at = pairs.begin(); at != pairs.end(); ++at) {
    if (at->first != kLoadFactsAttribute) continue;
    if (facts != nullptr) *facts = std::move(at->second);
    pairs.erase(at);
    break;
  }
  return pairs;
}

}  // namespace

std::shared_ptr<RuleInterface> read_whole_rule(
    RuleRowReader& reader, const std::string& name,
    const std::vector<std::pair<std::string, std::string>>& attributes) {
  // The candidate row first: a name too short to have one is refused before anything is read.
  auto bitset = reader.network_row("bitset_" + name.substr(5));
  auto network = reader.network_row(name).second;
  return make_rule_from_rows(name, attributes, std::move(bitset), std::move(network),
                             optimization_level());
}

void throw_disagreeing_rows(const std::string& name) {
  throw Exception("The rows of the rule [" + name +
                  "] no longer agree with what the build of the domain file stored for its load");
}

std::shared_ptr<RuleInterface> read_agreeing_rule(
    RuleRowReader& reader, const RuleInterface& lazy,
    const std::vector<std::pair<std::string, std::string>>& attributes,
    const RuleLoadFacts& facts) {
  auto whole = read_whole_rule(reader, lazy.id(), attributes);
  const RuleInterface& rule = *whole;
  if (typeid(rule) != typeid(lazy)) throw_disagreeing_rows(lazy.id());
  const auto found = load_facts_of(rule);
  if (!found || *found != facts) throw_disagreeing_rows(lazy.id());
  return whole;
}

std::shared_ptr<RuleInterface> make_rule(RuleRowReader& reader, const std::string& name,
                                         const std::string& attributes, int level) {
  const auto pairs = rule_attributes(attributes, nullptr);
  // The candidate row first: a name too short to have one is refused before anything is read.
  auto bitset = reader.network_row("bitset_" + name.substr(5));
  auto network = reader.network_row(name).second;
  return make_rule_from_rows(name, pairs, std::move(bitset), std::move(network), level);
}

std::shared_ptr<RuleInterface> make_rule(const std::shared_ptr<RuleRowReader>& reader,
                                         const std::string& name, const std::string& attributes,
                                         int level) {
  std::string text;
  const auto pairs = rule_attributes(attributes, &text);
  std::optional<RuleLoadFacts> facts;
  if (!text.empty() && name.size() >= 5) facts = read_load_facts(text);
  // Facts of a forward rule describe the forward facade, which a load at level 0 does not
  // build: such a load reads the rule whole.
  if (!facts || (facts->forward && level == 0)) {
    auto bitset = reader->network_row("bitset_" + name.substr(5));
    auto network = reader->network_row(name).second;
    return make_rule_from_rows(name, pairs, std::move(bitset), std::move(network), level);
  }
  auto shared = std::make_shared<const RuleLoadFacts>(std::move(*facts));
  if (shared->forward) {
    return std::make_shared<matcher::forward::RuleFacade>(name, pairs, reader, std::move(shared));
  }
  return std::make_shared<matcher::afst::RuleFacade>(name, pairs, reader, std::move(shared));
}

std::shared_ptr<RuleInterface> make_rule_from_rows(
    const std::string& name, const std::vector<std::pair<std::string, std::string>>& pairs,
    std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> bitset,
    std::shared_ptr<fst::VectorFst<fst::StdArc>> network, int level) {
  const std::string& type = get_attribute(pairs, "rt");
  const long rule_type = type.empty() ? 0 : std::strtol(type.c_str(), nullptr, 10);
  if (rule_type == 2 && level != 0) {
    // The row's word alone does not make a rule forward-matchable: a network that is no single
    // path, or holds kinds the forward matcher cannot test, would be matched wrongly, so it goes
    // to the backtracking matcher, as does a row without a readable network.
    if (network != nullptr && matcher::forward::is_forward_matchable(*network)) {
      return checked(std::make_shared<matcher::forward::RuleFacade>(name, pairs, std::move(bitset),
                                                                    std::move(network)),
                     name);
    }
  }
  return checked(std::make_shared<matcher::afst::RuleFacade>(name, pairs, std::move(bitset),
                                                             std::move(network)),
                 name);
}

bool push_rule_fst::operator()(const std::tuple<std::string, std::string>& row) {
  const std::string& name = std::get<0>(row);
  if (taken->count(name) != 0) return true;
  if (reader != nullptr) {
    rules->push_back(make_rule(reader, name, std::get<1>(row), optimization_level()));
  } else {
    rules->push_back(make_rule(database, name, std::get<1>(row)));
  }
  taken->insert(name);
  return true;
}

void RuleDispatcher::operator()(const std::shared_ptr<RuleInterface>& rule) {
  const std::string& id = rule->id();
  const std::string name_space = get_namespace(id);
  const std::string group = get_priority_group(id);
  std::string key = cluster + "_" + name_space;
  if (!group.empty()) key += "_" + group.substr(0, group.rfind('-'));
  if (key != current_key) {
    if (group.empty()) {
      target->emplace_back(cluster, RuleCollectionBase(cluster, name_space, plain_collection));
    } else {
      target->emplace_back(cluster, RuleCollectionBase(cluster, key, priority_group));
    }
    current_key = key;
  }
  target->back().second.rules.push_back(rule);
}

}  // namespace tir

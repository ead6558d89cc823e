// A domain's rules grouped into ordered collections: the order in which the match driver runs
// them, and per collection how its rules compete for the same text (plain collection or
// priority group). Rules are grouped by cluster (their top-level namespace), namespace and
// priority group as the loader walks the domain's rule rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rules/candidate_index.h"
#include "rules/rule_interface.h"
#include "rules/rule_rows.h"

namespace tir {

// The clusters in the order the loader reads (and the driver runs) them.
extern const std::vector<std::string> rule_cluster;
// Every cluster but "conjecture", plus "unnamed".
extern const std::set<std::string> all_namespace_except_conjecture;

// The id of a cluster name: "conjecture" 1, "grammar" 2, "entities" 3, "instances" 4,
// "anaphora" 5, "unknown_things" 6, "unnamed" 0xFFFF, any other 0xFF.
unsigned get_cluster_id(const std::string& cluster);
// Every element but the first, plus "unnamed".
std::set<std::string> create_all_filters(const std::vector<std::string>& clusters);

// A fixed underlying type: a collection of any other kind is representable (and runs nothing).
enum RuleCollectionBaseId : int { plain_collection = 0, priority_group = 1 };

// A collection's rules in run order: a vector that counts the changes that may have been made
// through it (every access that could write), so that a check made against one state of the
// list need not be made again until the list changes. A write through an iterator or reference
// taken before such a check is not counted: take them anew after it.
class RuleList {
 public:
  using value_type = std::shared_ptr<RuleInterface>;
  using Vector = std::vector<value_type>;
  using iterator = Vector::iterator;
  using const_iterator = Vector::const_iterator;
  using size_type = Vector::size_type;

  RuleList() = default;
  RuleList(std::initializer_list<value_type> rules) : rules_(rules) {}
  RuleList(Vector rules) : rules_(std::move(rules)) {}  // NOLINT: converts like the vector

  // Read access, which counts nothing.
  const Vector& vector() const { return rules_; }
  operator const Vector&() const { return rules_; }  // NOLINT: reads like the vector
  size_type size() const { return rules_.size(); }
  bool empty() const { return rules_.empty(); }
  const_iterator begin() const { return rules_.begin(); }
  const_iterator end() const { return rules_.end(); }
  const value_type& operator[](size_type i) const { return rules_[i]; }
  const value_type& front() const { return rules_.front(); }
  const value_type& back() const { return rules_.back(); }

  // Access that may write, each counted as a change.
  Vector& edit() {
    ++changes_;
    return rules_;
  }
  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  value_type& operator[](size_type i) { return edit()[i]; }
  value_type& front() { return edit().front(); }
  value_type& back() { return edit().back(); }
  void push_back(value_type rule) { edit().push_back(std::move(rule)); }
  template <typename... Args>
  value_type& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { edit().pop_back(); }
  void resize(size_type count) { edit().resize(count); }
  void clear() { edit().clear(); }
  iterator insert(const_iterator at, value_type rule) { return edit().insert(at, std::move(rule)); }
  iterator erase(const_iterator at) { return edit().erase(at); }
  iterator erase(const_iterator first, const_iterator last) { return edit().erase(first, last); }

  // Changes counted so far; a copy starts from its source's count.
  std::uint64_t changes() const { return changes_; }

 private:
  Vector rules_;
  std::uint64_t changes_ = 0;
};

struct RuleCollectionBase {
  RuleCollectionBase(const std::string& cluster, const std::string& name,
                     RuleCollectionBaseId kind);
  // A copy checks its index against its own rules again.
  RuleCollectionBase(const RuleCollectionBase& other);
  RuleCollectionBase& operator=(const RuleCollectionBase& other);

  RuleList rules;
  unsigned cluster_id;
  std::string cluster;
  std::string name;
  RuleCollectionBaseId kind;
  bool last_of_cluster = false;
  // Built by the domain loader over `rules`, so that a sentence's candidates come from the
  // labels it holds rather than from one candidate walk per rule; shared by the copies of the
  // collection. Null for collections built elsewhere, which are then walked rule by rule.
  std::shared_ptr<const CandidateIndex> candidate_index;

  // The index when it still describes `rules` (the same rules in the same order), else null.
  // Every rule is compared once after each change of the list or the index; until the next,
  // the answer costs two loads. Thread-safe while neither changes.
  const CandidateIndex* usable_index() const;

 private:
  // The index last found to describe the rules, and the list's change count then plus one
  // (0: none found yet). Threads that check at once write the same values.
  mutable std::atomic<const CandidateIndex*> agreed_index_{nullptr};
  mutable std::atomic<std::uint64_t> agreed_changes_{0};
};

using RuleCollections = std::vector<std::pair<const std::string, RuleCollectionBase>>;

// One rule object for a rule row: the forward matcher's facade when "rt" reads 2 and the
// optimisation level (VEXLAN_OPTIMIZATION_LEVEL, default 1) is not 0, else the backtracking one.
std::shared_ptr<RuleInterface> make_rule(std::shared_ptr<sqlite3> database, const std::string& name,
                                         const std::string& attributes);
// The same at a given optimisation level: make_rule passes optimization_level(). A row whose
// "rt" reads 2 gets the forward facade only when its network is forward-matchable
// (matcher::forward::is_forward_matchable); any other row, or one without a readable network,
// gets the backtracking facade.
std::shared_ptr<RuleInterface> make_rule(std::shared_ptr<sqlite3> database, const std::string& name,
                                         const std::string& attributes, int level);
// The same with the rule's rows read through `reader`, as a domain load reads them.
std::shared_ptr<RuleInterface> make_rule(RuleRowReader& reader, const std::string& name,
                                         const std::string& attributes, int level);
// The same, except that a row whose attributes hold the facts its build stored for the load
// (the pair "lf", see rules/rule_load_facts.h) gives a rule that reads its networks through
// `reader` on its first use: the reader then lives as long as the rule. The pair is not among
// the rule's attributes either way.
std::shared_ptr<RuleInterface> make_rule(const std::shared_ptr<RuleRowReader>& reader,
                                         const std::string& name, const std::string& attributes,
                                         int level);
// The rule over rows already read, as make_rule builds it, with its checks.
std::shared_ptr<RuleInterface> make_rule_from_rows(
    const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes,
    std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> bitset_row,
    std::shared_ptr<fst::VectorFst<fst::StdArc>> network, int level);
// The rule `name` read whole through `reader` at optimization_level(): what a rule loaded with
// its stored facts reads on its first use.
std::shared_ptr<RuleInterface> read_whole_rule(
    RuleRowReader& reader, const std::string& name,
    const std::vector<std::pair<std::string, std::string>>& attributes);
// Refuses a rule whose rows, read on its first use, no longer agree with the facts stored for
// its load.
[[noreturn]] void throw_disagreeing_rows(const std::string& name);
// What a rule loaded with its stored facts reads on its first use: the rule `lazy` read whole,
// refused (throw_disagreeing_rows) unless it is of lazy's own facade type and agrees with the
// facts. The caller takes the networks out of it.
std::shared_ptr<RuleInterface> read_agreeing_rule(
    RuleRowReader& reader, const RuleInterface& lazy,
    const std::vector<std::pair<std::string, std::string>>& attributes, const RuleLoadFacts& facts);
// VEXLAN_OPTIMIZATION_LEVEL as read when the library loaded (1 when unset; 0 switches the
// forward matcher off).
int optimization_level();

// The row functor of the loader's walk over rule rows: builds each rule whose name is not
// taken yet.
struct push_rule_fst {
  bool operator()(const std::tuple<std::string, std::string>& row);

  std::shared_ptr<sqlite3> database;
  std::vector<std::shared_ptr<RuleInterface>>* rules;
  std::set<std::string>* taken;
  // Reads the rows of `database` when given (one prepared statement for every rule of a load).
  std::shared_ptr<RuleRowReader> reader = nullptr;
};

// Files rules into the collection list: consecutive rules with the same cluster, namespace and
// priority group share one collection.
struct RuleDispatcher {
  void operator()(const std::shared_ptr<RuleInterface>& rule);

  std::string current_key;
  std::string cluster;
  RuleCollections* target;
};

}  // namespace tir

// A domain's rules grouped into ordered collections: the order in which the match driver runs
// them, and per collection how its rules compete for the same text (plain collection or
// priority group). Rules are grouped by cluster (their top-level namespace), namespace and
// priority group as the loader walks the domain's rule rows.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rules/candidate_index.h"
#include "rules/rule_interface.h"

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

struct RuleCollectionBase {
  RuleCollectionBase(const std::string& cluster, const std::string& name,
                     RuleCollectionBaseId kind);

  std::vector<std::shared_ptr<RuleInterface>> rules;
  unsigned cluster_id;
  std::string cluster;
  std::string name;
  RuleCollectionBaseId kind;
  bool last_of_cluster = false;
  // Built by the domain loader over `rules`, so that a sentence's candidates come from the
  // labels it holds rather than from one candidate walk per rule; shared by the copies of the
  // collection. Null for collections built elsewhere, which are then walked rule by rule.
  std::shared_ptr<const CandidateIndex> candidate_index;

  // The index when it still describes `rules` (same length), else null.
  const CandidateIndex* usable_index() const;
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

// Rule collections: the cluster tables, the dispatcher's grouping of rules, the choice of
// matcher per rule row, the row functor and the cluster-by-cluster reading of a compiled domain.
#include "rules/rule_collection.h"

#include <gtest/gtest.h>

#include <fst/equal.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "foundation/attribute_text.h"
#include "rules/afst_rule_facade.h"
#include "rules/forward_matcher.h"
#include "rules/rule_ids.h"
#include "rules/token_stream_encoder.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"
#include "tests/support/test_domain_rules.h"

namespace {

namespace serialization = tir::afst::serialization;
using Network = fst::VectorFst<fst::StdArc>;

TEST(ClusterTables, IdsOrderAndFilters) {
  // Names are compared with their case, so "Grammar" is as unknown as "people" or the empty name,
  // and all three get 255. "unnamed" has a value of its own, 0xFFFF.
  const std::pair<const char*, unsigned> ids[] = {
      {"conjecture", 1}, {"grammar", 2},        {"entities", 3},     {"instances", 4},
      {"anaphora", 5},   {"unknown_things", 6}, {"unnamed", 0xFFFF}, {"Grammar", 255},
      {"", 255},         {"people", 255},
  };
  for (const auto& [name, id] : ids) EXPECT_EQ(tir::get_cluster_id(name), id) << name;

  // The run order is not the order of the ids: unknown_things has id 6 but runs before anaphora,
  // which has 5.
  EXPECT_EQ(tir::rule_cluster,
            (std::vector<std::string>{"conjecture", "grammar", "entities", "instances",
                                      "unknown_things", "anaphora"}));
  EXPECT_EQ(tir::all_namespace_except_conjecture,
            (std::set<std::string>{"anaphora", "entities", "grammar", "instances", "unknown_things",
                                   "unnamed"}));
  // The first name is dropped and "unnamed" is added, so a, b, c gives b, c, unnamed. An empty
  // list has nothing to drop and gives "unnamed" alone.
  EXPECT_EQ(tir::create_all_filters({"a", "b", "c"}), (std::set<std::string>{"b", "c", "unnamed"}));
  EXPECT_EQ(tir::create_all_filters({}), (std::set<std::string>{"unnamed"}));

  // The id comes from the cluster, the first argument, and not from the collection's name:
  // "people" by itself would give 255.
  const tir::RuleCollectionBase collection("entities", "people", tir::priority_group);
  EXPECT_EQ(collection.cluster_id, 3u);
  EXPECT_EQ(collection.cluster, "entities");
  EXPECT_EQ(collection.name, "people");
  EXPECT_EQ(collection.kind, tir::priority_group);
  EXPECT_FALSE(collection.last_of_cluster);
  EXPECT_TRUE(collection.rules.empty());
}

// A rule that only has a name.
class NamedRule : public tir::RuleInterface {
 public:
  explicit NamedRule(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  // Any attribute name yields the rule's id. The result is a reference, so it has to refer to
  // something that lives as long as the rule.
  const std::string& attribute(const std::string&) const override { return id_; }
  bool is_candidate(const tir::Sentence*) const override { return true; }
  // Without a matcher these rules can be sorted into collections but not run.
  std::shared_ptr<tir::matcher::MatcherInterface> get_matcher() override { return nullptr; }
  std::shared_ptr<tir::afst::AFst> bitset_fsm() const override { return nullptr; }

 private:
  std::string id_;
};

// A rule name of the builder's form: namespace path, source mark, optional group.
std::string rule_name(const std::string& name_space, const std::string& group = "", int line = 1) {
  std::string name = "rule_" + name_space + (name_space.empty() ? "" : "_") + "$MCF:0_f__l00" +
                     std::to_string(line) + "_";
  if (!group.empty()) name += "$GRUUID:" + group + "_";
  return name + "rule:r";
}

TEST(RuleDispatcher, ConsecutiveRulesWithOneKeyShareACollection) {
  struct Expected {
    std::string name;
    tir::RuleCollectionBaseId kind;
    std::size_t rules;
  };
  struct Case {
    const char* title;
    std::vector<std::string> ids;
    std::vector<Expected> expected;
  };
  // A plain collection is named after the namespace alone, a priority group after cluster,
  // namespace and group. "8f09-20c6-0" and "8f09-20c6-1" both shorten to "8f09-20c6" and share
  // grammar_ns_8f09-20c6, while "77-0" shortens to "77" and opens its own.
  const std::vector<Case> cases = {
      {"a key that comes back opens another collection",
       {rule_name("a"), rule_name("a", "", 2), rule_name("b"), rule_name("a", "", 3)},
       {{"a", tir::plain_collection, 2},
        {"b", tir::plain_collection, 1},
        {"a", tir::plain_collection, 1}}},
      {"no namespace part: key cluster + '_', empty name",
       {rule_name(""), rule_name("", "", 2)},
       {{"", tir::plain_collection, 2}}},
      {"priority group: the group up to its last '-'",
       {rule_name("ns", "8f09-20c6-0"), rule_name("ns", "8f09-20c6-1"), rule_name("ns", "77-0")},
       {{"grammar_ns_8f09-20c6", tir::priority_group, 2},
        {"grammar_ns_77", tir::priority_group, 1}}},
      {"priority group without '-' is used whole",
       {rule_name("ns", "whole"), rule_name("ns", "whole", 2)},
       {{"grammar_ns_whole", tir::priority_group, 2}}},
      {"plain rules and a group of one namespace",
       {rule_name("ns"), rule_name("ns", "g-0"), rule_name("ns", "", 2)},
       {{"ns", tir::plain_collection, 1},
        {"grammar_ns_g", tir::priority_group, 1},
        {"ns", tir::plain_collection, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    tir::RuleCollections target;
    // The dispatcher starts from a name that no rule of the cases has, so the very first rule
    // opens a collection, even one without a namespace. It writes into target, which therefore has
    // to outlive it.
    tir::RuleDispatcher dispatcher{"invalid_namespace", "grammar", &target};
    for (const auto& id : c.ids) dispatcher(std::make_shared<NamedRule>(id));
    ASSERT_EQ(target.size(), c.expected.size());
    // Runs on across the collections: read one after another, they must give back the ids in the
    // order they were passed in, with none lost or moved.
    std::size_t next_rule = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
      const auto& [cluster, collection] = target[i];
      EXPECT_EQ(cluster, "grammar");
      EXPECT_EQ(collection.cluster, "grammar");
      EXPECT_EQ(collection.cluster_id, 2u);
      EXPECT_EQ(collection.name, c.expected[i].name) << i;
      EXPECT_EQ(collection.kind, c.expected[i].kind) << i;
      ASSERT_EQ(collection.rules.size(), c.expected[i].rules) << i;
      for (const auto& rule : collection.rules) EXPECT_EQ(rule->id(), c.ids[next_rule++]);
    }
  }
}

// A database of rule rows with their candidate rows.
class RuleRows : public testing::Test {
 protected:
  RuleRows() {
    // The container's table has to exist before a test stores its first row.
    db_ = serialization::open_file(dir_.path() / "rows.dom");
    serialization::create_cbf_table(db_.get());
  }

  // Builds an unbranched network with one state more than there are labels: two labels give the
  // states 0, 1 and 2, with 2 final. An empty list gives a single state that is both start and
  // final.
  static std::shared_ptr<Network> path(const std::vector<unsigned>& labels) {
    auto net = std::make_shared<Network>();
    net->SetStart(net->AddState());
    for (unsigned label : labels) {
      // Taken before the next statement adds a state. Read inside that call, NumStates could be
      // evaluated before or after AddState, and the arc might start at the wrong state.
      const auto from = net->NumStates() - 1;
      net->AddArc(from, fst::StdArc(static_cast<int>(label), 0, 0, net->AddState()));
    }
    net->SetFinal(net->NumStates() - 1, fst::TropicalWeight::One());
    return net;
  }

  // Stores a rule row (without a network when `network` is null) and its candidate row.
  void store(const std::string& name, const std::string& attributes,
             const std::shared_ptr<Network>& network) {
    if (network != nullptr) {
      serialization::store_fsm(*network, db_, name, attributes);
    } else {
      // The row exists with its attributes but has no data, which is a different case from a
      // missing row.
      serialization::store_binary_data(db_.get(), name, attributes, nullptr, 0);
    }
    // The candidate network is a single state, both start and final, without arcs; the tests of
    // this fixture need the row to be there, not to filter anything.
    Network candidates;
    candidates.SetStart(candidates.AddState());
    candidates.SetFinal(0, fst::TropicalWeight::One());
    // Cuts off "rule_", so the names passed in have to start with these five characters:
    // "rule_empty" gets the candidate row "bitset_empty".
    serialization::store_fsm(candidates, db_, "bitset_" + name.substr(5), R"({"tlb":[]})");
  }

  // A null rule gives false here and in is_backtracking alike, so a test that must know which
  // matcher it got checks both.
  static bool is_forward(const std::shared_ptr<tir::RuleInterface>& rule) {
    return dynamic_cast<const tir::matcher::forward::RuleFacade*>(rule.get()) != nullptr;
  }
  static bool is_backtracking(const std::shared_ptr<tir::RuleInterface>& rule) {
    return dynamic_cast<const tir::matcher::afst::RuleFacade*>(rule.get()) != nullptr;
  }

  tir::testing::TempDir dir_;
  // Declared after dir_ and so destroyed before it: the fixture gives up its handle while the
  // directory still exists.
  std::shared_ptr<sqlite3> db_;
};

TEST_F(RuleRows, MakeRuleChoosesTheForwardMatcherOnlyWhereItCanRun) {
  const auto linear = path({0x60000001u, 0x10000001u, 0x70000001u});
  // An alternative: the start state has two arcs.
  auto fork = path({0x60000001u, 0x10000001u, 0x70000001u});
  // State 1 now offers 0x10000001 and 0x10000002, both leading to state 2.
  fork->AddArc(1, fst::StdArc(0x10000002, 0, 0, 2));
  // A negation is a kind the forward matcher does not run.
  const auto negation = path({0x60000001u, 0xC0000000u, 0x10000001u, 0x70000001u});
  struct Case {
    const char* attributes;
    std::shared_ptr<Network> network;
    int level;
    bool forward;
  };
  // The forward matcher needs three things at once: an rt value that reads as 2, a level above 0
  // and a network it can run. The value is read as a number, so "02" counts as 2, while "abc"
  // merely leads to the backtracking matcher and raises no error.
  const Case cases[] = {
      {"captures=1;rt=2", linear, 1, true},
      {"rt=02", linear, 1, true},
      {"rt=2", linear, 7, true},
      {"captures=1", linear, 1, false},
      {"rt=1", linear, 1, false},
      {"rt=abc", linear, 1, false},
      {"rt=2", linear, 0, false},
      {"rt=2", fork, 1, false},
      {"rt=2", negation, 1, false},
  };
  int line = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attributes) + " level " + std::to_string(c.level));
    // All cases share one database, so each gets its own line number and with it its own row name.
    const std::string name = rule_name("grammar", "", ++line);
    store(name, c.attributes, c.network);
    const auto rule = tir::make_rule(db_, name, c.attributes, c.level);
    EXPECT_EQ(is_forward(rule), c.forward);
    EXPECT_EQ(is_backtracking(rule), !c.forward);
    EXPECT_EQ(rule->id(), name);
    const auto pairs = tir::string2attributes(c.attributes);
    // The attributes have to stay readable through either facade, whichever matcher was chosen.
    for (const auto& [key, value] : pairs) EXPECT_EQ(rule->attribute(key), value);
  }
}

TEST_F(RuleRows, TheNetworkIsReadByTheExactRuleName) {
  // '_' in a rule name is a LIKE wildcard: the name of the second rule also fits the first
  // rule's row, which comes first in the container.
  const std::string other = "rule_aXb_$MCF:0_f__l001_rule:r";
  const std::string name = "rule_a_b_$MCF:0_f__l001_rule:r";
  auto fork = path({0x10000005u, 0x10000006u});
  // The other rule's network forks at its start. Were it read by mistake, the rule would get the
  // backtracking matcher and the check for the forward one would fail.
  fork->AddArc(0, fst::StdArc(0x10000007, 0, 0, 1));
  store(other, "rt=2", fork);
  store(name, "rt=2", path({0x10000001u, 0x10000002u}));
  const auto rule = tir::make_rule(db_, name, "rt=2", 1);
  ASSERT_TRUE(is_forward(rule));
  // The cast relies on the assertion above, which ends the test unless the rule is a forward
  // facade. Two labels make two entries in states, although the network itself has three states.
  const auto& states = static_cast<const tir::matcher::forward::RuleFacade&>(*rule).states;
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].ilabel, 0x10000001);
  // Built directly, the facade fetches the network by name itself, so that lookup has to be exact
  // too.
  const tir::matcher::forward::RuleFacade direct(db_, name, {});
  ASSERT_EQ(direct.states.size(), 2u);
  EXPECT_EQ(direct.states[1].ilabel, 0x10000002);
}

// A load reads every rule's rows through one statement: each read must give what a read of its
// own gives, whatever the reads before it found (a miss, a row without data, data that is no
// network, a name that other rows' names fit as a pattern), and a reader over a file without
// the container's table reads nothing, as the single reads do.
TEST_F(RuleRows, OneReaderReadsEveryRowAsASingleReadDoes) {
  const std::string wildcard = "rule_a_b_$MCF:0_f__l001_rule:r";
  const std::string fits = "rule_aXb_$MCF:0_f__l001_rule:r";
  // Stored first, so that a lookup by pattern for the wildcard name would meet this row before the
  // right one.
  store(fits, "rt=2", path({0x10000005u}));
  store(wildcard, "rt=1", path({0x10000001u, 0x10000002u}));
  store("rule_empty", "rt=1", nullptr);
  // The 13 is the length of the text without its closing zero. The row is stored directly, so it
  // has no candidate row.
  serialization::store_binary_data(db_.get(), "rule_junk", "rt=1", "not a network", 13);
  // The wildcard name comes first and again after the junk row, so anything left in the shared
  // statement by a failed read would show in its second result. The empty name at the end fits no
  // stored row.
  const std::vector<std::string> uris{
      wildcard,    "rule_missing", fits, "rule_empty", "bitset_a_b_$MCF:0_f__l001_rule:r",
      "rule_junk", wildcard,       ""};
  tir::RuleRowReader reader(db_);
  for (const std::string& uri : uris) {
    SCOPED_TRACE(uri);
    const auto single = tir::get_rule_network_row(db_, uri);
    const auto read = reader.network_row(uri);
    EXPECT_EQ(read.first, single.first);
    // Both networks must be null or both present; the assertion stops the test before one of them
    // is dereferenced alone.
    ASSERT_EQ(read.second == nullptr, single.second == nullptr);
    if (single.second != nullptr) {
      EXPECT_TRUE(fst::Equal(*read.second, *single.second));
    }
  }
  // Fixed values as well, since the loop would also pass if both ways of reading found the same
  // wrong row. The row that fits the pattern has rt=2 and two states; this one has rt=1 and three.
  EXPECT_EQ(reader.network_row(wildcard).first, "rt=1");
  EXPECT_EQ(reader.network_row(wildcard).second->NumStates(), 3);

  tir::testing::TempDir other;
  // The table is deliberately not created in this file. The reader can still be made, and its
  // reads give empty attributes and no network.
  const auto bare = serialization::open_file(other.path() / "bare.dom");
  tir::RuleRowReader nothing(bare);
  EXPECT_EQ(nothing.network_row(wildcard).first, "");
  EXPECT_EQ(nothing.network_row(wildcard).second, nullptr);
}

TEST_F(RuleRows, ARowWithoutNetworkNeverGetsTheForwardFacade) {
  const std::string name = rule_name("grammar");
  store(name, "rt=2", nullptr);
  // Two outcomes pass: a rule that is not the forward facade, or an exception derived from
  // std::exception.
  try {
    EXPECT_FALSE(is_forward(tir::make_rule(db_, name, "rt=2", 1)));
  } catch (const std::exception&) {
    // Refusing the row is as good: the rule is never run.
  }
}

TEST_F(RuleRows, TheLevelReadAtLoadSwitchesTheForwardMatcher) {
  // The variable was read once when the library loaded; this process runs with it unset.
  if (std::getenv("VEXLAN_OPTIMIZATION_LEVEL") != nullptr) GTEST_SKIP() << "level set outside";
  // Without the variable the level is 1, which lets the forward matcher run.
  EXPECT_EQ(tir::optimization_level(), 1);
  const std::string name = rule_name("grammar");
  store(name, "rt=2", path({0x60000001u, 0x10000001u, 0x70000001u}));
  // No level is passed, so make_rule falls back on the one read at load. The row meets the other
  // conditions, which leaves the level to decide.
  EXPECT_TRUE(is_forward(tir::make_rule(db_, name, "rt=2")));
  // Changing the variable now has no effect.
  tir::testing::ScopedEnv off("VEXLAN_OPTIMIZATION_LEVEL", "0");
  EXPECT_TRUE(is_forward(tir::make_rule(db_, name, "rt=2")));
}

TEST_F(RuleRows, PushRuleFstLoadsEachNameOnce) {
  const std::string first = rule_name("a");
  const std::string second = rule_name("b");
  for (const auto& name : {first, second}) store(name, "rt=1", path({0x10000001u}));
  std::vector<std::shared_ptr<tir::RuleInterface>> rules;
  // Holds the names already loaded and is shared between walks over the rows; push reads it and
  // adds each name it loads.
  std::set<std::string> taken{second};
  tir::push_rule_fst push{db_, &rules, &taken};
  // The result is true for a skipped row just as for a loaded one, so it does not tell whether a
  // rule was added.
  EXPECT_TRUE(push({first, "rt=1"}));
  EXPECT_TRUE(push({first, "rt=1"}));   // met twice: loaded once
  EXPECT_TRUE(push({second, "rt=1"}));  // taken by an earlier walk: skipped
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->id(), first);
  EXPECT_EQ(taken, (std::set<std::string>{first, second}));
}

// The rule clusters of a compiled domain, read as the domain loader reads them.
struct CollectionView {
  std::string cluster;
  std::string name;
  tir::RuleCollectionBaseId kind;
  std::size_t rules;
  bool last;

  // Compares all five fields, so that whole lists of views can be checked with a single EXPECT_EQ.
  bool operator==(const CollectionView& other) const {
    return std::tie(cluster, name, kind, rules, last) ==
           std::tie(other.cluster, other.name, other.kind, other.rules, other.last);
  }
};

// Lets a failed comparison print the views in readable form; the quotes keep an empty collection
// name visible.
std::ostream& operator<<(std::ostream& out, const CollectionView& view) {
  return out << "{" << view.cluster << ", '" << view.name << "', " << view.kind << ", "
             << view.rules << ", " << view.last << "}";
}

std::vector<CollectionView> view(const tir::DomainFacade& facade) {
  std::vector<CollectionView> result;
  for (const auto& [cluster, collection] : facade.rule_collections) {
    // The cluster is held twice, in the pair and in the collection, and the two must agree. The
    // view then needs only one of them.
    EXPECT_EQ(cluster, collection.cluster);
    result.push_back({cluster, collection.name, collection.kind, collection.rules.size(),
                      collection.last_of_cluster});
  }
  return result;
}

TEST(TestDomainRules, ClustersInRunOrderThenTheUnnamedRules) {
  tir::testing::TempDir dir;
  const auto dom = tir::testing::compile_domain(
      dir.path(), {{"rules.vex",
                    "namespace grammar { rule:{ <\"a\"> } = Gram; }\n"
                    "namespace entities {\n"
                    "  chain [ rule:{ <\"c\"> } = Cee; rule:{ <\"d\"> } = Dee; ]\n"
                    "  rule:{ <\"b\"> } = Bee;\n"
                    "}\n"
                    "namespace anaphora { rule:{ <\"e\"> } = Ana; }\n"
                    "namespace people { rule:{ <\"g\"> } = Gee; }\n"
                    "rule:{ <\"f\"> } = Loose;\n"}});
  auto db = tir::testing::open_domain(dom);
  std::string group;
  // The group's name is made during compilation and cannot be written into the expected list, so
  // it is taken from the row of a rule in the chain.
  for (const auto& [name, attributes] : tir::testing::rule_rows(db)) {
    if (name.find("rule:Cee") != std::string::npos) {
      group = tir::get_priority_group(name);
      // Removes the last '-' and what follows, the part that differs between rules of one group,
      // to get the name the dispatcher gives the collection.
      group = group.substr(0, group.rfind('-'));
    }
  }
  // Without this check, a changed row name would surface only as a puzzling mismatch in the list
  // below.
  ASSERT_FALSE(group.empty());

  tir::DomainFacade facade("rules");
  tir::testing::load_test_rule_collections(facade, db);
  const std::vector<CollectionView> expected = {
      {"grammar", "grammar", tir::plain_collection, 1, true},
      // The group's rows sort before the plain rule of the namespace.
      {"entities", "entities_entities_" + group, tir::priority_group, 2, false},
      {"entities", "entities", tir::plain_collection, 1, true},
      {"instances", "instances", tir::plain_collection, 0, true},
      {"unknown_things", "unknown_things", tir::plain_collection, 0, true},
      {"anaphora", "anaphora", tir::plain_collection, 1, true},
      // Rules of other namespaces and without one; the clusters' rows are not read again.
      {"unnamed", "", tir::plain_collection, 1, false},
      {"unnamed", "people", tir::plain_collection, 1, true},
  };
  EXPECT_EQ(view(facade), expected);
  // The counts above add up: 1 for grammar, 2 + 1 for entities, 1 for anaphora and 1 + 1 for the
  // unnamed ones make 7.
  EXPECT_EQ(tir::count_rule(facade), 7u);
  EXPECT_NE(facade.flags & tir::DomainFacade::domain_flag_anaphora, 0u);
  // insert reports false for an id already present, so a rule that landed in two collections is
  // caught even if the total were right.
  std::set<std::string> ids;
  for (const auto& [cluster, collection] : facade.rule_collections)
    for (const auto& rule : collection.rules) EXPECT_TRUE(ids.insert(rule->id()).second);
}

TEST(TestDomainRules, EmptyInstanceAndUnknownClustersStillGetACollection) {
  tir::testing::TempDir dir;
  const auto dom =
      tir::testing::compile_domain(dir.path(), {{"rules.vex", "rule:{ <\"f\"> } = Loose;\n"}});
  tir::DomainFacade facade("rules");
  tir::testing::load_test_rule_collections(facade, tir::testing::open_domain(dom));
  // Grammar, entities and anaphora have no rules here and get no collection, while instances and
  // unknown_things get an empty one. With no anaphora rule loaded, the anaphora flag stays clear
  // as well.
  const std::vector<CollectionView> expected = {
      {"instances", "instances", tir::plain_collection, 0, true},
      {"unknown_things", "unknown_things", tir::plain_collection, 0, true},
      {"unnamed", "", tir::plain_collection, 1, true},
  };
  EXPECT_EQ(view(facade), expected);
  EXPECT_EQ(facade.flags & tir::DomainFacade::domain_flag_anaphora, 0u);
}

// The whole road before the match driver: compiled rules loaded into collections, a document
// encoded for the domain, and each rule's matcher over the sentence.
TEST(TestDomainRules, LoadedRulesFindTheirTextInAnEncodedDocument) {
  tir::testing::TempDir dir;
  const auto dom =
      tir::testing::compile_domain(dir.path(), {{"rules.vex",
                                                 "namespace grammar {\n"
                                                 "  rule:{ <\"b\"> <\"c\"> } = Pair;\n"
                                                 "  rule:{ <\"d\"> .. <\"f\"> } = Gap;\n"
                                                 "}\n"
                                                 "rule:{ <+cap> } = Capital;\n"}});
  auto domain = tir::testing::load_test_domain(dom);

  tir::testing::BlackboardFactory factory;
  auto blackboard = factory.make();
  tir::testing::DocumentBuilder builder(*blackboard->annotations);
  tir::Sentence* sentence = builder.add_sentence("Paris b c d e f");
  // The rule <+cap> asks for this property, so it is set before the document is encoded for the
  // domain.
  builder.token(0, 0)->properties.insert("cap");
  ASSERT_TRUE(tir::encode_stream(*blackboard, domain));

  // Per rule, its concept name and the annotations of its first match.
  std::map<std::string, std::vector<std::string>> found;
  for (const auto& [cluster, collection] : domain->rule_collections) {
    for (const auto& rule : collection.rules) {
      EXPECT_NE(dynamic_cast<const tir::matcher::forward::RuleFacade*>(rule.get()), nullptr)
          << rule->id();
      // A rule wrongly ruled out here would get no entry in found, and the comparison at the end
      // would fail.
      if (!rule->is_candidate(sentence)) continue;
      auto matcher = rule->get_matcher();
      matcher->match(tir::matcher::make_position(sentence->annotations.front()),
                     tir::matcher::make_position(nullptr));
      const std::string& id = rule->id();
      // Skips the five characters of "rule:" and reads up to the next '{', so an id containing
      // "rule:Pair{" gives "Pair".
      const auto from = id.find("rule:") + 5;
      // The entry is made before the matches are read, so a rule that ran without a match shows up
      // with an empty list.
      auto& texts = found[id.substr(from, id.find('{', from) - from)];
      for (const auto& match : matcher->matches()) {
        std::string text;
        for (const auto& [annotation, label] : match) {
          // The type is checked before the cast. A null annotation or one that is no token has no
          // text to show and becomes "- ".
          text += annotation != nullptr && annotation->type == tir::Token::type_id
                      ? std::string(static_cast<const tir::Token*>(annotation)->text()) + " "
                      : std::string("- ");
        }
        texts.push_back(text);
      }
    }
  }
  // A match yields its first annotation and the one just after its end. Pair covers "b c" and
  // gives "b d"; Capital covers "Paris" and gives "Paris b". Gap runs from d to f, the last token,
  // so no token follows and a '-' stands there. A second match would add another text and break
  // the comparison.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Pair", {"b d "}},
      {"Gap", {"d - "}},
      {"Capital", {"Paris b "}},
  };
  EXPECT_EQ(found, expected);
}

}  // namespace

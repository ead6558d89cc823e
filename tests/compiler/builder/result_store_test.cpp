#include "compiler/builder/result_store.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/builder/domain_database.h"
#include "compiler/builder/rule_text.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "core-afst/serialization.h"
#include "document/text_streams.h"
#include "foundation/exception.h"
#include "foundation/options.h"
#include "tests/support/fst_paths.h"
#include "tests/support/network_paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace node = tir::compiler::ast::node;
namespace serialization = tir::afst::serialization;
using tir::compiler::Id2Info;
using tir::compiler::ResultStore;
using Source = std::pair<std::string, std::string>;  // path, text

// One build over a domain file in a temporary folder, driven the way the build driver drives
// its passes.
class StoreTest : public ::testing::Test {
 protected:
  ~StoreTest() override { tir::compiler::get_ctx().set_blackboard(nullptr); }

  // Parses every source, then runs one store over them and finalizes it. The database stays
  // open for reading until the next build. With `consume` the store takes the trees as the
  // build's last pass does; they stay in roots_ to be looked at.
  void build(const std::vector<Source>& sources, bool full = true,
             const std::string& options = "{}", bool consume = false) {
    std::vector<node::Root>& roots = roots_;
    roots.clear();
    for (const auto& [path, text] : sources) {
      auto parsed = tir::compiler::unit_test::parse_data(text, path);
      EXPECT_TRUE(parsed.ok) << text;
      for (const auto& error : parsed.errors) ADD_FAILURE() << path << ": " << error;
      roots.push_back(std::move(parsed.root));
    }
    if (bb_) bb_->database->close();
    bb_ = std::make_unique<tir::compiler::Blackboard>(
        tir::convert_string_to_api_options(options.c_str()));
    tir::compiler::get_ctx().set_blackboard(bb_.get());
    bb_->database = std::make_shared<tir::compiler::DomainDatabase>(*bb_, domain().string(),
                                                                    full ? -1 : 1, full);
    pattern_deletes_ = 0;
    sqlite3_trace_v2(
        db().get(), SQLITE_TRACE_STMT,
        [](unsigned, void* count, void*, void* sql) {
          const std::string text = static_cast<const char*>(sql);
          if (text.rfind("DELETE", 0) == 0 && text.find("LIKE") != std::string::npos) {
            ++*static_cast<int*>(count);
          }
          return 0;
        },
        &pattern_deletes_);
    auto pass = tir::compiler::get_visitor_builder(*bb_);
    store_ = std::static_pointer_cast<ResultStore>(pass);
    for (std::size_t k = 0; k < sources.size(); ++k) {
      bb_->set_source_filename(sources[k].first);
      pass->open(sources[k].first);
      if (consume) {
        pass->consume(roots[k]);
      } else {
        pass->collect(roots[k]);
      }
      pass->close(sources[k].first);
    }
    pass->finalize();
  }

  std::filesystem::path domain() const { return dir_.path() / "d.dom"; }
  const std::shared_ptr<sqlite3>& db() const { return bb_->database->domain_db; }

  Id2Info map(const char* row) const {
    return serialization::get_object_exact<Id2Info>(db().get(), row);
  }
  std::string row_text(sqlite3* database, const std::string& key) const {
    const auto row = serialization::get_binary_data_exact(database, key);
    return std::string(row.second.begin(), row.second.end());
  }

  // Keys of the rows that begin with `prefix`.
  std::vector<std::string> keys(const std::string& prefix) const {
    std::vector<std::string> out;
    serialization::foreach_rule(
        db(),
        [&out](const std::tuple<std::string, std::string>& row) {
          out.push_back(std::get<0>(row));
          return true;
        },
        prefix + "%");
    // "_" is a wildcard of the pattern: keep only true prefixes.
    std::vector<std::string> exact;
    for (const auto& key : out) {
      if (key.rfind(prefix, 0) == 0) exact.push_back(key);
    }
    return exact;
  }

  // Each stored rule as "<debug id of its source>:<line> <decoded labels>", with tokens given
  // by their text form and concepts and captures by their name ("$" for a generated one).
  std::multiset<std::string> rules() const {
    std::map<std::string, std::string> names;
    for (const auto& [name, id] : map(tir::compiler::rows::token_map)) {
      names["token:" + std::to_string(id)] = name;
    }
    for (const auto& [name, id] : map(tir::compiler::rows::concept_map)) {
      const std::string shown = name[0] == '$' ? "$" : name;
      for (const char* kind : {"capture_begin:", "capture_end:", "concept:"}) {
        names[kind + std::to_string(id)] = kind + shown;
      }
    }
    std::multiset<std::string> out;
    for (const auto& key : keys("rule_")) {
      const auto [attributes, network] = serialization::get_fsm_attr(db(), key);
      EXPECT_NE(network, nullptr) << key;
      if (network == nullptr) continue;
      EXPECT_TRUE(serialization::has_binary_data_exact(db().get(), "bitset_" + key.substr(5)))
          << key;
      const auto at = attributes.find("debug_info=");
      std::string text = attributes.substr(at + 11, attributes.find(';', at) - at - 11);
      for (const std::string& path : tir::testing::rule_label_paths(*network)) {
        std::istringstream labels(path);
        std::string line = text;
        for (std::string label; labels >> label;) {
          const auto name = names.find(label);
          line += ' ' + (name == names.end() ? label : name->second);
        }
        out.insert(line);
      }
    }
    return out;
  }

  // The identifiers the token encoder ends its paths in, one entry per path.
  std::multiset<std::string> encoder_ids() const {
    std::multiset<std::string> out;
    auto network = serialization::get_fsm(db(), tir::compiler::token_encoder_row);
    if (network == nullptr) return out;
    tir::testing::PathOptions options;
    options.max_length = 256;
    EXPECT_TRUE(tir::testing::fully_enumerated(*network, options));
    for (const auto& [input, output] : tir::testing::accepted_labels(*network, options)) {
      if (!input.empty()) out.insert(network->InputSymbols()->Find(input.back()).substr(3));
    }
    return out;
  }

  tir::testing::TempDir dir_;
  std::vector<node::Root> roots_;
  std::unique_ptr<tir::compiler::Blackboard> bb_;
  std::shared_ptr<ResultStore> store_;
  // Deletes by pattern in the last build: each scans the whole table.
  int pattern_deletes_ = 0;
};

std::string token_key(const std::string& literal) {
  node::RuleToken token;
  token.literal = literal;
  return tir::compiler::make_id(token);
}

TEST_F(StoreTest, CompilesEachRuleIntoRowsOverSharedNumbers) {
  build({{"/src/shop/person.vex",
          "rule:{ <\"a\"> <\"b\"> } = Pair;\n"
          "rule:{ <\"b\"> Pair };\n"
          "rule:{ <> };\n"}});

  const Id2Info tokens = map(tir::compiler::rows::token_map);
  const Id2Info any_token = {{tir::compiler::make_id(node::RuleToken{}), 3}};
  EXPECT_EQ(tokens, (Id2Info{{token_key("a"), 1}, {token_key("b"), 2}, *any_token.begin()}));
  const Id2Info concepts = map(tir::compiler::rows::concept_map);
  ASSERT_EQ(concepts.count("Pair"), 1U);
  // The capture uri and the concept reference share one number; the rules' own captures got
  // generated names.
  Id2Info captures = map(tir::compiler::rows::capture_map);
  EXPECT_EQ(captures.size(), 3U);
  ASSERT_EQ(captures.count("Pair"), 1U);
  EXPECT_EQ(captures.at("Pair"), concepts.at("Pair"));

  const std::string a = token_key("a"), b = token_key("b");
  EXPECT_EQ(rules(),
            (std::multiset<std::string>{
                "src/shop/person.vex:1 capture_begin:Pair " + a + ' ' + b + " capture_end:Pair",
                "src/shop/person.vex:2 capture_begin:$ " + b + " concept:Pair capture_end:$",
                "src/shop/person.vex:3 capture_begin:$ any_token capture_end:$"}));
  // One path per distinct token; the any-token has none.
  EXPECT_EQ(encoder_ids(), (std::multiset<std::string>{"1", "2"}));
  EXPECT_EQ(
      row_text(bb_->database->inc_db.get(), tir::compiler::rows::id_to_filename),
      R"({"0_person.vex":"/src/shop/person.vex","src/shop/person.vex":"/src/shop/person.vex"})");
}

TEST_F(StoreTest, NothingToNumberWritesEmptyMapsAndNoEncoder) {
  build({{"/src/a.vex", "namespace n { }\n"}});
  EXPECT_FALSE(serialization::has_binary_data_exact(db().get(), tir::compiler::token_encoder_row));
  for (const char* row :
       {tir::compiler::rows::token_map, tir::compiler::rows::concept_map,
        tir::compiler::rows::capture_map, tir::compiler::rows::concept_definitions}) {
    EXPECT_EQ(row_text(db().get(), row), "{}") << row;
  }
  EXPECT_TRUE(keys("rule_").empty());
}

TEST_F(StoreTest, RuleIdentifiersNameNamespaceSourceLineAndGroup) {
  std::vector<Source> sources;
  for (int k = 0; k < 11; ++k) {
    sources.push_back({"/src/s" + std::to_string(k) + "/f.vex", "\n\n\n\nrule:{ <\"x\"> };\n"});
  }
  std::string last(1233, '\n');
  last += "rule:{ <\"y\"> };\n";
  sources.push_back({"/src/long.vex", last});
  sources.push_back(
      {"/src/ns.vex",
       "namespace grammar { namespace inner { rule:{ <\"a\"> }; } rule:{ <\"b\"> }; }\n"
       "chain [ rule:{ <\"c\"> }; rule:{ <\"d\"> }; ] rule:{ <\"e\"> };\n"});
  build(sources);

  std::set<std::string> ids;
  for (const auto& key : keys("rule_")) ids.insert(key.substr(5));
  const auto has_prefix = [&ids](const std::string& prefix, const std::string& rest) {
    for (const auto& id : ids) {
      if (id.rfind(prefix, 0) == 0 && id.find(rest) != std::string::npos) return true;
    }
    return false;
  };
  const std::string lx = token_key("x");
  EXPECT_TRUE(has_prefix("$MCF:0_f.vex__l005_rule:", lx));
  EXPECT_TRUE(has_prefix("$MCF:9_f.vex__l005_rule:", lx));
  EXPECT_TRUE(has_prefix("$MCF:a_f.vex__l005_rule:", lx));
  EXPECT_TRUE(has_prefix("$MCF:b_long.vex__l1234_rule:", token_key("y")));
  EXPECT_TRUE(has_prefix("grammar_inner_$MCF:c_ns.vex__l001_rule:", token_key("a")));
  EXPECT_TRUE(has_prefix("grammar_$MCF:c_ns.vex__l001_rule:", token_key("b")));
  // Rules of a group carry its identifier and a counter each; rules after it carry none.
  std::vector<std::string> grouped;
  for (const auto& id : ids) {
    if (id.rfind("$MCF:c_ns.vex__l002_", 0) == 0) grouped.push_back(id);
  }
  ASSERT_EQ(grouped.size(), 3U);
  int with_group = 0;
  std::set<std::string> uuids;
  for (const auto& id : grouped) {
    if (id.find("$GRUUID:") == std::string::npos) {
      EXPECT_NE(id.find(token_key("e")), std::string::npos) << id;
      continue;
    }
    ++with_group;
    // "$GRUUID:" + a UUID + "-" + the counter + "_" + the rule's text form.
    const auto at = id.find("$GRUUID:") + 8;
    uuids.insert(id.substr(at, 36));
    const std::string rest = id.substr(at + 36);
    ASSERT_EQ(rest[0], '-') << id;
    const auto end = rest.find('_');
    EXPECT_GT(end, 1U) << id;
    EXPECT_EQ(rest.find_first_not_of("0123456789", 1), end) << id;
    EXPECT_EQ(rest.compare(end, 6, "_rule:"), 0) << id;
  }
  EXPECT_EQ(uuids.size(), 1U);
  EXPECT_EQ(with_group, 2);
  EXPECT_EQ(ids.size(), 11U + 1U + 5U);
}

TEST_F(StoreTest, FileKeysStayWithTheirSources) {
  build({{"/src/x.vex", ""}, {"/src/y.vex", ""}});
  // A source opened again in the same store keeps its key.
  store_->open("/src/x.vex");
  EXPECT_EQ(store_->file_id, "0_x.vex_");
  store_->close("/src/x.vex");
  EXPECT_EQ(store_->file_id, "");
  bb_->database->close();

  // The next store takes the numbers from the file map and gives a new source a number above
  // all of them, whatever the opening order.
  build({{"/src/z.vex", ""}, {"/src/y.vex", ""}}, false);
  EXPECT_EQ(
      store_->id_to_filename,
      (tir::compiler::StringStringMap{{"0_x.vex", "/src/x.vex"},
                                      {"1_y.vex", "/src/y.vex"},
                                      {"2_z.vex", "/src/z.vex"},
                                      {tir::compiler::get_debug_id("/src/x.vex"), "/src/x.vex"},
                                      {tir::compiler::get_debug_id("/src/y.vex"), "/src/y.vex"},
                                      {tir::compiler::get_debug_id("/src/z.vex"), "/src/z.vex"}}));
}

TEST_F(StoreTest, ARuleIsCompiledOncePerIdentifier) {
  // Twice the same rule on one line; the source given twice keeps the rows of its first pass.
  const Source source{"/src/a.vex", "rule:{ <\"a\"> }; rule:{ <\"a\"> };\n"};
  build({source, source});
  const std::string a = token_key("a");
  EXPECT_EQ(rules(),
            (std::multiset<std::string>{"/src/a.vex:1 capture_begin:$ " + a + " capture_end:$"}));
  EXPECT_EQ(encoder_ids(), (std::multiset<std::string>{"1"}));
}

// The build's last pass takes each rule out of its tree instead of copying it: the domain is
// the one collecting builds, and no rule's nodes stay behind in the tree.
TEST_F(StoreTest, ConsumingTheTreesBuildsWhatCollectingThemBuildsAndTakesTheirRules) {
  const std::vector<Source> sources = {
      {"/src/a.vex",
       "rule:{ <\"a\"> { <\"b\"> Pair }=Inner ( <\"c\"> | <\"d\"> )? } = Pair;\n"
       "namespace grammar { rule:{ <\"e\"> .. Pair[ <\"a\"> ] }; }\n"
       "chain [ rule:{ <\"f\"> }; rule:{ <\"g\"> <Nn>+ }; ]\n"
       "lexicon:{ alpha, beta }=Greek;\n"},
      {"/src/b.vex", "rule:{ <\"a\"> Greek } = Other;\n"}};
  build(sources);
  const auto collected = rules();
  const auto collected_ids = encoder_ids();
  const Id2Info collected_tokens = map(tir::compiler::rows::token_map);
  const Id2Info collected_captures = map(tir::compiler::rows::capture_map);
  ASSERT_GE(collected.size(), 6U);

  build(sources, true, "{}", true);
  EXPECT_EQ(rules(), collected);
  EXPECT_EQ(encoder_ids(), collected_ids);
  EXPECT_EQ(map(tir::compiler::rows::token_map), collected_tokens);
  EXPECT_EQ(map(tir::compiler::rows::capture_map), collected_captures);

  // Every rule, also inside a namespace or a chain, was taken whole.
  std::function<void(const node::Statements&)> check = [&](const node::Statements& statements) {
    for (const auto& statement : statements) {
      if (const auto* rule = boost::get<node::Rule>(&statement)) {
        EXPECT_TRUE(rule->capture.elements.empty());
      } else if (const auto* space = boost::get<node::Namespace>(&statement)) {
        check(space->statements);
      } else if (const auto* chain = boost::get<node::PriorityGroup>(&statement)) {
        check(chain->statements);
      }
    }
  };
  for (const auto& root : roots_) check(root.statements);

  // Collecting leaves the trees as they were parsed.
  build(sources);
  EXPECT_FALSE(boost::get<node::Rule>(roots_[1].statements[0]).capture.elements.empty());
}

TEST_F(StoreTest, VexCallsAreCapturesButNotDefinitionValues) {
  build({{"/src/a.vex", "rule:{ <\"a\"> } = vex::delete;\n"}});
  EXPECT_EQ(map(tir::compiler::rows::capture_map).count("vex::delete"), 1U);
  EXPECT_EQ(map(tir::compiler::rows::concept_map).count("vex::delete"), 1U);

  tir::compiler::AttributeCollectionMap definitions;
  node::AssignCaptureGroup call;
  call.uri() = "Trigger";
  node::AssignCaptureGroup skipped;
  skipped.uri() = "vex::remove";
  definitions["Person"] = {{"scope", std::string("Scope")},
                           {"map", call},
                           {"list", std::vector<node::AssignCaptureGroup>{skipped, call}},
                           {"text", std::string("vex::other")},
                           {"attributes", node::PairList{{"k", "v"}}}};
  const auto before = store_->capture_ids.size();
  tir::compiler::add_concept_definition_to_capture_groups(store_.get(), definitions);
  EXPECT_EQ(store_->capture_ids.size(), before + 2);
  EXPECT_EQ(store_->capture_ids.count("Scope"), 1U);
  EXPECT_EQ(store_->capture_ids.count("Trigger"), 1U);
  EXPECT_EQ(store_->concept_ids.count("vex::remove"), 0U);
  EXPECT_EQ(store_->add_capture("vex::x"), ~tir::compiler::IdInfo{0});
}

TEST_F(StoreTest, UpdateLexiconsOptionSelectsTheStreams) {
  std::set<std::string> all;
  for (const auto& stream : tir::stream_types()) all.insert(stream.first);
  const std::vector<std::pair<std::string, std::set<std::string>>> cases{
      {"{}", all},
      {R"({"update_lexicons":"all"})", all},
      {R"({"update_lexicons":"none"})", {}},
      // A stream named by another of its names is rebuilt under the name its rows carry too.
      {R"({"update_lexicons":"literal;stem"})", {"literal", "stem", "lemma"}},
      {R"({"update_lexicons":"normalized_lemma"})", {"normalized_lemma"}},
  };
  for (const auto& [options, streams] : cases) {
    SCOPED_TRACE(options);
    build({}, true, options);
    EXPECT_EQ(store_->update_streams, streams);
  }
}

TEST_F(StoreTest, NumbersPastTheLabelRangeStopTheRuleOnly) {
  // A domain whose token map (read from the file) gives "a" a number no arc label holds.
  build({});
  Id2Info tokens{{token_key("a"), tir::compiler::IdInfo{1} << 24}};
  serialization::store_object(db().get(), tir::compiler::rows::token_map, tokens, "");
  bb_->database->close();
  build({{"/src/a.vex", "rule:{ <\"a\"> };\nrule:{ <\"b\"> };\n"}}, false);

  const auto reports = bb_->diagnostics.sinks.sinks["/src/a.vex"];
  ASSERT_FALSE(reports.empty());
  const std::string b = token_key("b");
  EXPECT_EQ(rules(),
            (std::multiset<std::string>{"/src/a.vex:2 capture_begin:$ " + b + " capture_end:$"}));
}

TEST_F(StoreTest, StoreNeedsTheDomainDatabase) {
  tir::compiler::Blackboard bb;
  EXPECT_THROW(tir::compiler::get_visitor_builder(bb), tir::Exception);
}

// A second, incremental build that compiles only one changed source must replace exactly that
// source's rows, whatever order and names the sources have.
TEST_F(StoreTest, IncrementalBuildReplacesOnlyTheChangedSourcesRules) {
  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::size_t changed;
  };
  std::vector<std::string> same_names;  // 0_a.vex ... 10_a.vex
  for (int k = 0; k <= 16; ++k) same_names.push_back("/src/p" + std::to_string(k) + "/a.vex");
  std::vector<std::string> wildcard_names;  // 1_%.vex next to 1b_x.vex
  for (int k = 0; k <= 0x1b; ++k) {
    wildcard_names.push_back("/src/q" + std::to_string(k) + "/" +
                             (k == 1      ? "%.vex"
                              : k == 0x1b ? "x.vex"
                                          : "n.vex"));
  }
  const std::vector<Case> cases{
      {"a later source alone gets a new number", {"/src/x.vex", "/src/y.vex"}, 1},
      {"a number that ends another", same_names, 0},
      {"wildcards in the file name", wildcard_names, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (bb_) bb_->database->close();
    bb_.reset();
    std::filesystem::remove(domain());
    std::filesystem::remove(tir::compiler::companion_path(domain()));

    std::vector<Source> sources;
    std::multiset<std::string> expected;
    for (std::size_t k = 0; k < c.paths.size(); ++k) {
      const std::string literal = "w" + std::to_string(k);
      sources.push_back({c.paths[k], "rule:{ <\"" + literal + "\"> };\n"});
      if (k != c.changed) {
        expected.insert(tir::compiler::get_debug_id(c.paths[k]) + ":1 capture_begin:$ " +
                        token_key(literal) + " capture_end:$");
      }
    }
    build(sources);
    expected.insert(tir::compiler::get_debug_id(c.paths[c.changed]) + ":1 capture_begin:$ " +
                    token_key("changed") + " capture_end:$");
    build({{c.paths[c.changed], "rule:{ <\"changed\"> };\n"}}, false);
    EXPECT_EQ(rules(), expected);
    // The file map still gives each source one key.
    std::set<std::string> paths;
    for (const auto& [key, path] : store_->id_to_filename) paths.insert(path);
    EXPECT_EQ(paths.size(), c.paths.size());
    EXPECT_EQ(store_->id_to_filename.size(), 2 * c.paths.size());
  }
}

// Dropping a source's earlier rows scans the whole table, so it runs only for sources an earlier
// build numbered: a full build of many sources used to scan once per source.
TEST_F(StoreTest, OnlySourcesOfEarlierBuildsHaveTheirRowsDropped) {
  std::vector<Source> sources;
  for (int k = 0; k < 3; ++k) {
    sources.push_back(
        {"/src/s" + std::to_string(k) + ".vex", "rule:{ <\"w" + std::to_string(k) + "\"> };\n"});
  }
  build(sources);
  EXPECT_EQ(pattern_deletes_, 0);

  build({{"/src/s1.vex", "rule:{ <\"changed\"> };\n"}, {"/src/new.vex", "rule:{ <\"n\"> };\n"}},
        false);
  EXPECT_EQ(pattern_deletes_, 1);
  EXPECT_EQ(keys("rule_").size(), 4U);
}

}  // namespace

// Loading compiled domains into facades: domains compiled by the project's builder, with
// descriptions written here, and damaged or foreign files in their place.
#include "domain/domain_loader.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "rules/rule_ids.h"
#include "tests/support/domain_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;
using tir::DomainFacade;
using tir::testing::TempDir;

const char* const kRules =
    "namespace grammar { rule:{ <\"a\"> } = Gram; }\n"
    "namespace anaphora { rule:{ <\"e\"> } = Ana; }\n"
    "rule:{ <\"f\"> } = Loose;\n";

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message of what loading `file` into a new facade throws; "loaded" or "false" otherwise.
std::string load_outcome(const fs::path& file, DomainFacade* facade = nullptr) {
  DomainFacade own(file.string());
  DomainFacade& target = facade != nullptr ? *facade : own;
  try {
    return tir::load_domain(target, {file.parent_path().string()}, file.string()) ? "loaded"
                                                                                  : "false";
  } catch (const std::exception& e) {
    return e.what();
  }
}

class DomainLoader : public ::testing::Test {
 protected:
  fs::path compile(const std::string& text) {
    return tir::testing::compile_domain(dir.path() / "src", {{"rules.vex", text}});
  }

  // A copy of the compiled domain under `name`, with `description` beside it when not null.
  fs::path place(const fs::path& dom, const std::string& name,
                 const nlohmann::json& description = nullptr) {
    const fs::path target = dir.path() / name;
    fs::copy_file(dom, target, fs::copy_options::overwrite_existing);
    if (!description.is_null()) {
      dir.write(fs::path(name).replace_extension(".dom_info").string(), description.dump());
    }
    return target;
  }

  TempDir dir;
};

TEST_F(DomainLoader, AnEmptyNameLoadsNothing) {
  DomainFacade facade("");
  EXPECT_TRUE(tir::load_domain(facade, {dir.path().string()}, ""));
  EXPECT_EQ(facade.info, nullptr);
  EXPECT_TRUE(facade.rule_collections.empty());
  EXPECT_EQ(facade.last_access(), -1);
}

TEST_F(DomainLoader, ACompiledDomainFillsItsFacade) {
  // Anaphora rules set the flag whatever the description says.
  const fs::path dom = place(compile(kRules), "sample.dom", {{"anaphora", false}});
  DomainFacade facade(dom.string());
  ASSERT_TRUE(tir::load_domain(facade, {dir.path().string()}, dom.string()));

  EXPECT_EQ(facade.get_sqlite_filename(), dom.string());
  EXPECT_EQ(facade.build_time.load(), tir::get_file_time(dom.string()));
  ASSERT_NE(facade.token_encoder, nullptr);
  ASSERT_EQ(facade.concept_group_ids.count("Gram"), 1u);
  EXPECT_EQ(facade.concept_groups.at(facade.concept_group_ids.at("Gram")), "Gram");
  // The documents look ids up through the index, which must hold the whole table.
  EXPECT_EQ(facade.concept_id_index.size(), facade.concept_group_ids.size());
  for (const auto& [uri, id] : facade.concept_group_ids) {
    ASSERT_NE(facade.concept_id(uri), nullptr) << uri;
    EXPECT_EQ(*facade.concept_id(uri), id) << uri;
  }

  // Empty instance and unknown clusters still get their collection; the empty "entities" and
  // "conjecture" clusters add none.
  std::vector<std::string> clusters;
  for (const auto& [cluster, collection] : facade.rule_collections) {
    clusters.push_back(cluster + (collection.last_of_cluster ? "|" : ""));
  }
  const std::vector<std::string> expected = {"grammar|", "instances|", "unknown_things|",
                                             "anaphora|", "unnamed|"};
  EXPECT_EQ(clusters, expected);
  EXPECT_NE(facade.flags & DomainFacade::domain_flag_anaphora, 0u);

  // A rule row read by its cluster is not read again by the catch-all pass.
  std::set<std::string> ids;
  for (const auto& [cluster, collection] : facade.rule_collections) {
    for (const auto& rule : collection.rules) EXPECT_TRUE(ids.insert(rule->id()).second);
  }
  EXPECT_EQ(ids.size(), 3u);

  const auto& dom_info = facade.info->at("dom");
  EXPECT_EQ(dom_info.at("dom_filename"), dom.string());
  EXPECT_FALSE(dom_info.at("sdk_version").get<std::string>().empty());
  EXPECT_EQ(dom_info.at("rules"), 3);
  const auto concepts = dom_info.at("concepts").get<std::vector<std::string>>();
  EXPECT_EQ(std::set<std::string>(concepts.begin(), concepts.end()),
            (std::set<std::string>{"Ana", "Gram", "Loose"}));
  // Without described concepts, the compiled ones are the domain's output.
  ASSERT_NE(facade.concept_filter, nullptr);
  EXPECT_EQ(std::set<std::string>(facade.concept_filter->begin(), facade.concept_filter->end()),
            (std::set<std::string>{"Ana", "Gram", "Loose"}));
}

TEST_F(DomainLoader, DescriptionFlagsAndLineBreakConcepts) {
  const fs::path compiled = compile("rule:{ <\"f\"> } = Loose;\n");
  struct Case {
    const char* name;
    const char* description;
    std::uint64_t flags;
    std::set<std::string> no_crlf;
    const char* error;  // a part of the message, or "" when the load succeeds
  };
  const std::vector<Case> cases = {
      {"none", "{}", 0, {}, ""},
      {"anaphora without rules", R"({"anaphora":true})", 2, {}, ""},
      {"instances", R"({"instances":true,"anaphora":false})", 1, {}, ""},
      {"one name", R"({"no_crlf":"Loose"})", 0, {"Loose"}, ""},
      {"names", R"({"no_crlf":["A","B"]})", 0, {"A", "B"}, ""},
      {"object of names", R"({"no_crlf":{"x":"A"}})", 0, {"A"}, ""},
      {"null", R"({"no_crlf":null})", 0, {}, ""},
      {"string flag", R"({"instances":"yes"})", 0, {}, "type must be boolean, but is string"},
      {"number name", R"({"no_crlf":[1]})", 0, {}, "type must be string, but is number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dom = place(compiled, "flags.dom", nlohmann::json::parse(c.description));
    DomainFacade facade(dom.string());
    const std::string outcome = load_outcome(dom, &facade);
    if (*c.error == '\0') {
      ASSERT_EQ(outcome, "loaded");
      EXPECT_EQ(facade.flags, c.flags);
      EXPECT_EQ(facade.no_crlf, c.no_crlf);
    } else {
      EXPECT_NE(outcome.find(c.error), std::string::npos) << outcome;
    }
  }
}

TEST_F(DomainLoader, DescribedConceptsAreTheOutputFilter) {
  const fs::path dom = place(compile(kRules), "described.dom", {{"concepts", "Gram"}});
  DomainFacade facade(dom.string());
  ASSERT_EQ(load_outcome(dom, &facade), "loaded");
  ASSERT_NE(facade.concept_filter, nullptr);
  EXPECT_EQ(std::set<std::string>(facade.concept_filter->begin(), facade.concept_filter->end()),
            (std::set<std::string>{"Gram", "Sentence"}));
}

// Files named .dom that are not what the builder writes fail with an error that names the file,
// never a crash and never a facade that looks loaded.
TEST_F(DomainLoader, DamagedAndForeignFilesFailNamingTheFile) {
  const fs::path compiled = compile(kRules);
  const std::string bytes = read_bytes(compiled);
  ASSERT_GT(bytes.size(), 4096u);

  const fs::path garbage = dir.write("garbage.dom", std::string(5000, 'x') + "not a database");
  const fs::path empty_file = dir.write("empty.dom", "");
  const fs::path truncated = dir.write("truncated.dom", bytes.substr(0, bytes.size() / 2));
  const fs::path header_only = dir.write("header.dom", bytes.substr(0, 100));
  const fs::path foreign = dir.path() / "foreign.dom";
  {
    auto db = serialization::open_file(foreign);
    ASSERT_TRUE(serialization::sql_exec(db.get(), "CREATE TABLE OTHER (X TEXT);"));
  }
  const fs::path unversioned = place(compiled, "unversioned.dom");
  {
    auto db = serialization::open_file(unversioned);
    ASSERT_TRUE(serialization::delete_binary_data_exact(db.get(), "sdk_version"));
  }

  for (const fs::path& file : {garbage, empty_file, truncated, header_only, foreign, unversioned}) {
    SCOPED_TRACE(file.filename().string());
    DomainFacade facade(file.string());
    const std::string outcome = load_outcome(file, &facade);
    EXPECT_NE(outcome, "loaded");
    if (outcome != "false") {
      EXPECT_NE(outcome.find(file.string()), std::string::npos) << outcome;
    }
  }
  EXPECT_EQ(load_outcome(unversioned),
            "Corrupt Domain file, Could not find version nr. \"" + unversioned.string() + "\"");
  for (const fs::path& file : {garbage, empty_file, foreign}) {
    EXPECT_EQ(load_outcome(file),
              "Cannot load domain file \"" + file.string() + "\": not a domain file");
  }
  // The intact domain still loads afterwards.
  EXPECT_EQ(load_outcome(place(compiled, "intact.dom")), "loaded");
}

// Every row the domain needs fails the load when it is damaged, naming the file and the row: a
// token encoder read as missing would leave every token rule silently unmatched.
TEST_F(DomainLoader, DamagedRowsFailTheLoadNamingFileAndRow) {
  const fs::path compiled = compile(std::string(kRules) + "lexicon:{ market }=Place;\n");
  struct Case {
    const char* row;
    const char* data;  // SQL text of the row's new DATA
    const char* what;  // the part of the message after "The row [<row>] of the domain file "
  };
  const std::vector<Case> cases = {
      {"token_encoder", "X'0102'", "does not hold a valid network: truncated"},
      {"token_encoder", "X''", "does not hold a valid network: truncated"},
      {"token_encoder", "'garbage text that is no network'",
       "does not hold a valid network: not a network"},
      {"entities_literal", "X'0102'",
       "does not hold a valid lexicon: Could not read data from stream."},
      {"lexicon_info", "'{\"entries\":'", "does not hold a valid JSON document: "},
      {"uniq_concept_map", "'[1,'", "does not hold a valid record: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " = " + c.data);
    const fs::path dom = place(compiled, "damaged.dom");
    {
      auto db = serialization::open_file(dom);
      ASSERT_TRUE(serialization::has_binary_data_exact(db.get(), c.row));
      ASSERT_TRUE(serialization::sql_exec(db.get(), std::string("UPDATE FILES SET DATA = ") +
                                                        c.data + " WHERE URI = '" + c.row + "';"));
    }
    const std::string expected = "Cannot load domain file \"" + dom.string() + "\": The row [" +
                                 c.row + "] of the domain file " + c.what;
    const std::string outcome = load_outcome(dom);
    EXPECT_EQ(outcome.substr(0, expected.size()), expected) << outcome;
  }
  // Without its token encoder row a domain has no rule tokens, which is no damage.
  const fs::path without = place(compiled, "without_encoder.dom");
  {
    auto db = serialization::open_file(without);
    ASSERT_TRUE(serialization::delete_binary_data_exact(db.get(), "token_encoder"));
  }
  DomainFacade facade(without.string());
  EXPECT_EQ(load_outcome(without, &facade), "loaded");
  EXPECT_EQ(facade.token_encoder->network, nullptr);
}

// The message of what loading `file` and then using each of its rules throws (a rule loaded with
// its stored facts reads its networks on first use); "used" when nothing throws.
std::string use_outcome(const fs::path& file) {
  DomainFacade facade(file.string());
  try {
    if (!tir::load_domain(facade, {file.parent_path().string()}, file.string())) return "false";
    tir::testing::read_every_rule(facade);
    return "used";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string no_facts(const std::string&) { return std::string(); }

// A rule row whose network reads as a network but holds labels the matcher cannot run (bits
// flipped in a label's kind, a text index past the rule's texts) fails: the walk would pass over
// such arcs and the domain would match wrongly, with no word. A rule loaded with its stored
// facts reads its network on first use, which fails with the words the load gives a rule row
// of a file without facts.
TEST_F(DomainLoader, RuleRowsWithLabelsTheMatcherCannotRunFailTheLoad) {
  const fs::path compiled = compile("rule:{ <\"a\"> <\"b\"> } = Pair;\n");
  struct Case {
    const char* what;
    unsigned kind;        // the high byte of the arc changed
    unsigned label;       // what its label becomes, with its id
    const char* message;  // the start of what follows "holds "
  };
  const std::vector<Case> cases = {
      {"token kind flipped to an unknown kind", 0x10000000u, 0xD0000000u,
       "a label of an unknown kind 0xd0000001"},
      {"token kind given a sub-kind", 0x10000000u, 0x11000000u,
       "a label of an unknown kind 0x11000001"},
      {"token label turned into a text index past the texts", 0x10000000u, 0x00FFF000u,
       "the label 0xfff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dom = place(compiled, "damaged.dom");
    const std::string rule = tir::testing::damage_rule_label(dom, c.kind, c.label);
    const std::string expected = "Cannot load domain file \"" + dom.string() + "\": The row [" +
                                 rule + "] of the domain file holds " + c.message;
    EXPECT_EQ(load_outcome(dom), "loaded");
    const std::string used = use_outcome(dom);
    EXPECT_EQ(used.substr(0, expected.size()), expected) << used;
    // Again: a rule that failed to read fails on every use.
    EXPECT_EQ(use_outcome(dom).substr(0, expected.size()), expected);

    ASSERT_EQ(tir::testing::change_load_facts(dom, "", no_facts), 1);
    const std::string outcome = load_outcome(dom);
    EXPECT_EQ(outcome.substr(0, expected.size()), expected) << outcome;
  }
  EXPECT_EQ(use_outcome(place(compiled, "intact.dom")), "used");
}

// Stored facts are read only as the build writes them: a row with facts of another form is read
// whole at load, as a row without them. Facts that read but no longer describe the rule's rows
// (the row changed after its build) refuse the rule on its first use.
TEST_F(DomainLoader, RuleRowsWhoseStoredFactsDoNotDescribeThemAreReadWholeOrRefused) {
  const fs::path compiled = compile("rule:{ ( <\"x\"> | <\"y\"> ) <\"z\"> } = Letters;\n");
  const fs::path intact = place(compiled, "intact.dom");
  std::string stored;
  ASSERT_EQ(tir::testing::change_load_facts(intact, "",
                                            [&stored](const std::string& facts) {
                                              stored = facts;
                                              return facts;
                                            }),
            1);
  ASSERT_FALSE(stored.empty()) << "the build stores facts";
  const std::string name =
      std::get<0>(tir::testing::rule_rows(serialization::open_file(intact))[0]);
  const std::string disagree = "Cannot load domain file \"" + dir.path().string() +
                               "/changed.dom\": The rows of the rule [" + name +
                               "] no longer agree with what the build of the domain file stored "
                               "for its load";
  const struct {
    const char* what;
    std::string (*change)(const std::string&);
    const char* outcome;  // of a load and a first use; null: `disagree`
  } cases[] = {
      {"none", no_facts, "used"},
      {"unreadable", [](const std::string&) { return std::string("x"); }, "used"},
      {"a number more", [](const std::string& facts) { return facts + ",0"; }, "used"},
      {"another version", [](const std::string& facts) { return "9" + facts.substr(1); }, "used"},
      // The candidate network's needs said exact where they are not.
      {"other needs",
       [](const std::string& facts) {
         std::string changed = facts;
         changed[6] = changed[6] == '0' ? '1' : '0';
         return changed;
       },
       nullptr},
      // The forward matcher named for a rule the backtracking matcher runs.
      {"the other matcher",
       [](const std::string&) { return std::string("1,1,0,0,0,268435457,0,0,0,0,0"); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dom = place(compiled, "changed.dom");
    ASSERT_EQ(tir::testing::change_load_facts(dom, "", c.change), 1);
    EXPECT_EQ(use_outcome(dom), c.outcome != nullptr ? std::string(c.outcome) : disagree);
  }
}

// A file its build still writes, and files of builders this engine does not know, are refused
// before anything of them is read.
TEST_F(DomainLoader, BusyFilesAndUnknownVersionsAreRefused) {
  const fs::path compiled = compile(kRules);
  struct Case {
    const char* what;
    const char* busy;      // DATA of a "_BUSY_" row; none when null
    const char* version;   // DATA of the "sdk_version" row
    std::string expected;  // after "Cannot load domain file "<file>": ", or "loaded"
  };
  const std::string readable = ", and this engine reads versions 3.0.0 to 3.1.2";
  const std::vector<Case> cases = {
      {"this engine's version", nullptr, "3.1.2", "loaded"},
      {"an older version of the same major", nullptr, "3.0.4", "loaded"},
      {"a version with trailing words", nullptr, "3.1.2 release", "loaded"},
      {"still being built", "{}", "3.1.2", "it is still being built (it holds the row [_BUSY_])"},
      {"busy whatever it holds", "", "3.1.2",
       "it is still being built (it holds the row [_BUSY_])"},
      {"a far newer version", nullptr, "999.0.0", "it was built by version 999.0.0" + readable},
      {"a newer patch", nullptr, "3.1.3", "it was built by version 3.1.3" + readable},
      {"an older major", nullptr, "2.9.9", "it was built by version 2.9.9" + readable},
      {"garbage", nullptr, "\x01\x02garbage", "it was built by version \x01\x02garbage" + readable},
      {"a development build", nullptr, "dev", "it was built by version dev" + readable},
      {"a number past 32 bits", nullptr, "3.4294967296.0",
       "it was built by version 3.4294967296.0" + readable},
      {"a long word", nullptr, "3.1.2-0123456789012345678901234567890123456789",
       "it was built by version 3.1.2-01234567890123456789012345..." + readable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dom = place(compiled, "versioned.dom");
    {
      auto db = serialization::open_file(dom);
      const std::string version = c.version;
      serialization::store_binary_data(db.get(), "sdk_version", "", version.data(), version.size());
      if (c.busy != nullptr) {
        serialization::store_binary_data(db.get(), "_BUSY_", "", c.busy, std::strlen(c.busy));
      }
    }
    const std::string outcome = load_outcome(dom);
    if (c.expected == "loaded") {
      EXPECT_EQ(outcome, "loaded");
    } else {
      EXPECT_EQ(outcome, "Cannot load domain file \"" + dom.string() + "\": " + c.expected);
    }
  }
}

TEST_F(DomainLoader, AFolderOfSourcesIsCompiledBeforeItLoads) {
  const tir::testing::CompilerAsDomainBuilder builder;
  const fs::path folder = dir.path() / "sources";
  fs::create_directories(folder);
  dir.write("sources/main.vex", "rule:{ <\"f\"> } = Loose;\n");
  DomainFacade facade(folder.string());
  ASSERT_EQ(load_outcome(folder, &facade), "loaded");
  EXPECT_EQ(facade.get_sqlite_filename(), (folder / "domain.dom").string());
  EXPECT_NE(facade.build_time.load(), -1);
  EXPECT_EQ(tir::count_rule(facade), 1u);

  const fs::path bad = dir.path() / "bad";
  fs::create_directories(bad);
  dir.write("bad/main.vex", "rule:{ <\"f\" } = Broken\n");
  const std::string outcome = load_outcome(bad);
  EXPECT_EQ(outcome.rfind("Cannot build domain:" + bad.string() + ":\n", 0), 0u) << outcome;
}

TEST_F(DomainLoader, ANameThatResolvesToNothingIsAnError) {
  DomainFacade facade("nowhere");
  EXPECT_THROW(tir::load_domain(facade, {dir.path().string()}, "nowhere"), tir::Exception);
  EXPECT_EQ(facade.build_time.load(), -1);
}

// A concept's id comes from the table until it is indexed and from the index afterwards: both
// must give the table's answers, the uri a table lacks included, and indexing a changed table
// again must forget what it no longer holds. A concept's pooled name gets the same answers as its
// text, also when the table or the concept holds a name too long for the pool.
TEST(ConceptIds, TheIndexAnswersAsTheTable) {
  DomainFacade facade("ids");
  struct Case {
    std::string uri;
    int id;  // -1: not in the table
  };
  const auto check = [&facade](const std::vector<Case>& cases, const char* when) {
    for (const Case& c : cases) {
      const tir::PooledName name(c.uri);
      for (const unsigned* id : {facade.concept_id(c.uri), facade.concept_id(name)}) {
        if (c.id < 0) {
          EXPECT_EQ(id, nullptr) << when << ' ' << c.uri;
        } else {
          ASSERT_NE(id, nullptr) << when << ' ' << c.uri;
          EXPECT_EQ(*id, static_cast<unsigned>(c.id)) << when << ' ' << c.uri;
        }
      }
    }
  };
  const std::string long_name(100, 'L');
  facade.concept_group_ids = {{"Person", 7}, {"$tmp", 9}, {"vex::f", 3}};
  const std::vector<Case> first = {{"Person", 7},  {"$tmp", 9}, {"vex::f", 3},
                                   {"person", -1}, {"", -1},    {"Place", -1}};
  check(first, "before indexing");
  facade.index_concept_ids();
  check(first, "indexed");
  facade.concept_group_ids = {{"Place", 1}};
  facade.index_concept_ids();
  check({{"Place", 1}, {"Person", -1}, {"$tmp", -1}, {long_name, -1}}, "indexed again");
  facade.concept_group_ids = {{"Place", 1}, {long_name, 4}};
  facade.index_concept_ids();
  check({{"Place", 1}, {long_name, 4}, {"Person", -1}}, "with a name the pool does not take");
}

}  // namespace

// The engine's domain store: collections in dependency order, cached and reloaded facades,
// purges on count and idle time, and the engine's reports of what it holds and which languages
// its data folders offer. Domains are compiled by the project's builder.
#include "engine/domain_store.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/domain_facade.h"
#include "domain/domain_loader.h"
#include "engine/engine.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "rules/rule_ids.h"
#include "rules/rule_interface.h"
#include "rules/token_stream_encoder.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;
using tir::DomainCollection;
using tir::DomainFacade;
using tir::testing::CapturedLog;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// Two rules, one inside a namespace and one outside it. Tests that count rules or match the words
// b, c and d depend on this text.
const char* const kRules =
    "namespace grammar { rule:{ <\"b\"> <\"c\"> } = Pair; }\n"
    "rule:{ <\"d\"> } = Single;\n";

// Googletest builds a new fixture for each test, so every test has its own folder and its own
// compiled domain. Tests place copies of that domain under trimel, then create an engine over
// them.
class DomainStoreTest : public ::testing::Test {
 protected:
  DomainStoreTest() : root(dir.path() / "root"), trimel(root / "trimel") {
    fs::create_directories(trimel);
    compiled = tir::testing::compile_domain(dir.path() / "src", {{"rules.vex", kRules}});
  }

  // The resource configuration is JSON text carried as a string inside the outer JSON options, so
  // dump() escapes it. Each call creates a separate engine, which lets a test start again with an
  // empty store.
  std::shared_ptr<tir::Engine> make(const std::string& resource_config = "{}") const {
    const nlohmann::json options{{"root_path", root.string()},
                                 {"trimel", trimel.string()},
                                 {"resource_manager_config", resource_config}};
    return std::shared_ptr<tir::Engine>(
        new tir::Engine(tir::convert_string_to_api_options(options.dump())));
  }

  // trimel/<name>.dom, a copy of the compiled domain, described with these dependencies.
  std::string place(const std::string& name, const nlohmann::json& dependencies = nullptr) const {
    // An existing file of that name is overwritten, so a test can call this again to put the
    // original domain back.
    const fs::path dom = trimel / (name + ".dom");
    fs::copy_file(compiled, dom, fs::copy_options::overwrite_existing);
    nlohmann::json description = nlohmann::json::object();
    // Without dependencies the key is left out and the description is an empty object. Otherwise
    // the value goes in as given, either a single text or an array.
    if (!dependencies.is_null()) description["dependencies"] = dependencies;
    dir.write("root/trimel/" + name + ".dom_info", description.dump());
    // canonical() needs an existing file, hence the copy first. The resolved path is what tests
    // compare with the engine's file names and store keys.
    return fs::canonical(dom).string();
  }

  // The stems of the collection's domain files, in order.
  static std::vector<std::string> stems(const DomainCollection& collection) {
    std::vector<std::string> names;
    for (const auto& entry : collection) {
      // The facade's file is used rather than entry.first, because the key may be a bare name or a
      // full path, depending on the request.
      names.push_back(fs::path(entry.second->get_sqlite_filename()).stem().string());
    }
    return names;
  }

  // Must stay declared before root and trimel, since members are initialised in declaration order
  // and those paths are built from it.
  TempDir dir;
  fs::path root;
  fs::path trimel;
  fs::path compiled;
  ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
};

TEST_F(DomainStoreTest, ACachedDomainIsLoadedOnceAndShared) {
  const std::string file = place("main");
  const auto engine = make();
  CapturedLog log;
  const auto first = engine->get_domains(file, true);
  const auto second = engine->get_domains(file, true);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].first, file);
  EXPECT_EQ(first[0].second, second[0].second);
  EXPECT_EQ(engine->domain_store->domains.at(file), first[0].second);
  EXPECT_GT(tir::count_rule(*first[0].second), 0u);
  EXPECT_NE(first[0].second->last_access(), -1);
  // The first fetch loads and the second finds the stored facade, so exactly one message about a
  // cached domain is expected.
  int cached = 0;
  for (const auto& text : log.texts(tir::wlog::info)) {
    if (text == "[Domain] [Engine]: using cached : " + file) ++cached;
  }
  EXPECT_EQ(cached, 1);

  // A facade whose build time was never recorded is loaded again.
  first[0].second->build_time = -1;
  const auto third = engine->get_domains(file, true);
  // first still holds the old facade, so its address cannot be reused and different pointers do
  // mean a new load.
  EXPECT_NE(third[0].second, first[0].second);
  EXPECT_EQ(engine->domain_store->domains.at(file), third[0].second);
}

TEST_F(DomainStoreTest, DomainNamesResolveToTheirFiles) {
  const std::string file = place("main");
  const auto engine = make();
  EXPECT_EQ(engine->get_domain_filename(file), file);
  // A bare name resolves to the .dom file of that stem in the trimel folder; a full path comes
  // back unchanged.
  EXPECT_EQ(engine->get_domain_filename("main"), file);
  try {
    engine->get_domain_filename("missing");
    ADD_FAILURE() << "resolved";
  } catch (const tir::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Domain file not found. missing");
  }
  // A name that resolves to nothing stores nothing.
  EXPECT_THROW(engine->get_domains("missing", true), tir::Exception);
  EXPECT_TRUE(engine->domain_store->domains.empty());
}

TEST_F(DomainStoreTest, AnUncachedRequestStoresOnlyItsDependencies) {
  const std::string dependency = place("base");
  const std::string file = place("main", "base");
  const auto engine = make();
  const auto collection = engine->get_domains(file, false);
  EXPECT_EQ(stems(collection), (std::vector<std::string>{"base", "main"}));
  EXPECT_EQ(engine->domain_store->domains.count(file), 0u);
  // The description says only "base", yet the store keeps the dependency under its resolved path.
  // The requested domain itself stays out because of the false argument.
  EXPECT_EQ(engine->domain_store->domains.count(dependency), 1u);
}

TEST_F(DomainStoreTest, DependenciesComeFirstInTheirListedOrder) {
  struct Case {
    const char* name;
    std::map<std::string, nlohmann::json> domains;  // name to its dependencies
    std::vector<std::string> expected;
  };
  // In "shared", d lists x before a, but x needs a, so the order is a, x, d and the second mention
  // of a adds nothing. In "cycle", a and b name each other; the walk still ends, with one entry
  // for each.
  const std::vector<Case> cases = {
      {"none", {{"d", nullptr}}, {"d"}},
      {"two", {{"a", nullptr}, {"b", nullptr}, {"d", {"a", "b"}}}, {"a", "b", "d"}},
      {"single text", {{"a", nullptr}, {"d", "a"}}, {"a", "d"}},
      {"shared", {{"a", nullptr}, {"x", {"a"}}, {"d", {"x", "a"}}}, {"a", "x", "d"}},
      {"cycle", {{"a", {"b"}}, {"b", {"a"}}, {"d", {"a"}}}, {"a", "b", "d"}},
      {"named twice", {{"a", nullptr}, {"d", {"a", "a"}}}, {"a", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the previous case would otherwise remain available as dependencies. The new engine
    // below does the same for cached facades.
    for (const auto& entry : fs::directory_iterator(trimel)) fs::remove(entry.path());
    for (const auto& [name, dependencies] : c.domains) place(name, dependencies);
    const auto engine = make();
    const auto collection = engine->get_domains((trimel / "d.dom").string(), true);
    EXPECT_EQ(stems(collection), c.expected);
  }
}

TEST_F(DomainStoreTest, InsertionFollowsTheLastDependencyFound) {
  // add_domain is called directly here, so these facades need only a name and no file on disk.
  auto facade = [](const std::string& file) {
    auto made = std::make_shared<DomainFacade>(file);
    made->sqlite_filename = file;
    return made;
  };
  struct Case {
    const char* name;
    std::vector<std::string> collection;
    std::set<std::string> dependencies;
    std::vector<std::string> expected;
  };
  // A new entry goes right behind the last dependency found, or to the front if there is none:
  // with a, b, r and the dependency a, it lands at index 1. The final entry does not count as a
  // found dependency, so with a, r and the dependency r it lands at index 0, keeping r last.
  const std::vector<Case> cases = {
      {"empty", {}, {"a"}, {"n"}},
      {"no dependencies go first", {"a", "r"}, {}, {"n", "a", "r"}},
      {"after its dependency", {"a", "b", "r"}, {"a"}, {"a", "n", "b", "r"}},
      {"after the last found", {"a", "b", "r"}, {"a", "b"}, {"a", "b", "n", "r"}},
      {"never after the last entry", {"a", "r"}, {"r"}, {"n", "a", "r"}},
      {"absent ones change nothing", {"a", "r"}, {"q", "z"}, {"n", "a", "r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DomainCollection collection;
    for (const auto& name : c.collection) collection.emplace_back(name, facade(name));
    tir::add_domain(collection, "n", facade("n"), c.dependencies);
    std::vector<std::string> names;
    for (const auto& entry : collection) names.push_back(entry.first);
    EXPECT_EQ(names, c.expected);
  }
}

TEST_F(DomainStoreTest, StalenessInWholeSecondsAndOnlyDirectSources) {
  const fs::path folder = dir.path() / "sources";
  fs::create_directories(folder / "sub");
  const fs::path dom = folder / "domain.dom";
  fs::copy_file(compiled, dom);
  const fs::path source = dir.write("sources/a.vex", "x");
  const fs::path nested = dir.write("sources/sub/b.vex", "x");
  const fs::path other = dir.write("sources/notes.txt", "x");
  const auto now = fs::file_time_type::clock::now();
  // Equal times give a starting point where nothing is stale, so each later change has a single
  // cause.
  for (const fs::path& path : {dom, source, nested, other}) fs::last_write_time(path, now);
  DomainFacade facade(folder.string());
  facade.sqlite_filename = dom.string();
  // Comes after the file name and the file's time are set, since the recorded build time has to
  // match the domain file as it now stands.
  facade.update_build_time();
  facade.build_stamp = tir::read_build_stamp(dom.string());
  // Times are compared in whole seconds, so the step must be larger than one second to be certain
  // to show.
  const auto later = now + std::chrono::seconds(5);

  EXPECT_FALSE(tir::domains_need_to_be_recompiled(facade, folder.string()));
  // Neither a source in a subfolder nor a file with another extension makes the domain stale.
  fs::last_write_time(nested, later);
  fs::last_write_time(other, later);
  EXPECT_FALSE(tir::domains_need_to_be_recompiled(facade, folder.string()));
  EXPECT_FALSE(tir::domains_need_to_be_recompiled(facade, dom.string()));
  fs::last_write_time(source, later);
  // Asked about the folder, the check looks at the sources in it. Asked about the .dom path on the
  // next line, it ignores them and looks at the domain file alone.
  EXPECT_TRUE(tir::domains_need_to_be_recompiled(facade, folder.string()));
  EXPECT_FALSE(tir::domains_need_to_be_recompiled(facade, dom.string()));
  fs::last_write_time(dom, later);
  EXPECT_TRUE(tir::domains_need_to_be_recompiled(facade, dom.string()));
  // The file's time lies five seconds ahead, yet this call settles the check, so the recorded
  // build time follows the file and not the clock.
  facade.update_build_time();
  EXPECT_FALSE(tir::domains_need_to_be_recompiled(facade, dom.string()));
  // A build time of -1 means none was recorded, which counts as stale although nothing changed on
  // disk.
  facade.build_time = -1;
  EXPECT_TRUE(tir::domains_need_to_be_recompiled(facade, dom.string()));
  // Restores a valid build time first, so that the missing file is the only reason left for the
  // next result.
  facade.update_build_time();
  fs::remove(dom);
  EXPECT_TRUE(tir::domains_need_to_be_recompiled(facade, dom.string()));
}

// A domain rebuilt or replaced after it was loaded is loaded again, however little time passed:
// whole seconds cannot tell a rebuild within the second of the load, nor a copy that keeps an
// older time, from the file that was loaded.
TEST_F(DomainStoreTest, AnyOtherFileInPlaceOfTheLoadedOneIsReloaded) {
  const fs::path other = tir::testing::compile_domain(
      dir.path() / "other", {{"rules.vex", std::string(kRules) + "rule:{ <\"e\"> } = Third;\n" +
                                               "rule:{ <\"f\"> <\"g\"> } = Fourth;\n"}});
  // Built from the same rules as the fixture's domain, so that the two builds differ in neither
  // rule count nor size.
  const fs::path rebuilt =
      tir::testing::compile_domain(dir.path() / "rebuilt", {{"rules.vex", kRules}});
  const std::size_t loaded_rules = 2;
  const std::size_t other_rules = 4;
  // The loaded file's time: a whole second and a fraction of it.
  const auto second = std::chrono::time_point_cast<std::chrono::seconds>(
      fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The fraction matters: 100 ms and the 600 ms used in a case below fall within the same whole
  // second.
  const auto loaded_time = second + std::chrono::milliseconds(100);
  // One way of replacing a loaded file. reloaded tells whether the next fetch must return another
  // facade, and rules how many rules that facade must hold.
  struct Case {
    const char* what;
    const fs::path* source;  // copied over the loaded file; none when null
    bool renamed;            // copied beside it and renamed over it, so another inode
    fs::file_time_type time;
    bool reloaded;
    std::size_t rules;
  };
  const std::vector<Case> cases = {
      {"untouched", nullptr, false, loaded_time, false, loaded_rules},
      {"rebuilt within the same second", &other, false, second + std::chrono::milliseconds(600),
       true, other_rules},
      {"same time, other size", &other, false, loaded_time, true, other_rules},
      {"same time and size, another file", &compiled, true, loaded_time, true, loaded_rules},
      {"an older file copied over it", &other, true, second - std::chrono::seconds(10), true,
       other_rules},
      // The builder's whole-second times, equal sizes of equal builds and a reused inode leave
      // only the build stamp to tell the builds apart.
      {"same inode, time and size, another build", &rebuilt, false, loaded_time, true,
       loaded_rules},
  };
  // The cases rest on these sizes: "same time, other size" needs them to differ, and the cases
  // that keep the size need them equal. A change to the rule texts that upsets this should fail
  // here.
  ASSERT_NE(fs::file_size(compiled), fs::file_size(other));
  ASSERT_EQ(fs::file_size(compiled), fs::file_size(rebuilt));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = place("main");
    // Set before the engine loads the file, so that the facade records this time and not that of
    // the copy.
    fs::last_write_time(file, loaded_time);
    const auto engine = make();
    const auto first = engine->get_domains(file, true)[0].second;
    ASSERT_EQ(tir::count_rule(*first), loaded_rules);
    if (c.source != nullptr && c.renamed) {
      // The new file exists next to the old one until the rename, so the two cannot have the same
      // inode.
      const fs::path beside = fs::path(file).replace_extension(".new");
      fs::copy_file(*c.source, beside, fs::copy_options::overwrite_existing);
      fs::rename(beside, file);
    } else if (c.source != nullptr) {
      fs::copy_file(*c.source, file, fs::copy_options::overwrite_existing);
    }
    // Copying gives the file a fresh modification time, so the time of the case has to be set
    // last.
    fs::last_write_time(file, c.time);
    const auto again = engine->get_domains(file, true)[0].second;
    // first is still held, so comparing pointers is sound. It is also needed: where the
    // replacement has the same two rules, the count below cannot reveal a reload.
    EXPECT_EQ(again != first, c.reloaded);
    EXPECT_EQ(tir::count_rule(*again), c.rules);
  }
}

// A domain file replaced by something that cannot be opened: neither its reload nor a first
// load as a dependency may put a facade without rules into the store or a collection.
TEST_F(DomainStoreTest, ALoadThatFindsNoDomainFileStoresNothing) {
  const std::string file = place("main");
  // Described concepts, so that the loader reaches the opening of the file.
  dir.write("root/trimel/main.dom_info", R"({"concepts":"Pair"})");
  // A dependency under a path longer than SQLite opens.
  const fs::path deep =
      dir.path() / std::string(200, 'a') / std::string(200, 'b') / std::string(200, 'c');
  // Each of the three folder names has 200 characters, within the usual limit of 255 for one name,
  // while the whole path exceeds 600.
  fs::create_directories(deep);
  const std::string dependency = (deep / "base.dom").string();
  // A valid domain is copied there, so the length of the path is the only thing that keeps it from
  // opening.
  fs::copy_file(compiled, dependency);
  dir.write((deep / "base.dom_info").lexically_relative(dir.path()).string(),
            R"({"concepts":"Pair"})");
  place("user", dependency);
  const auto engine = make();
  // This first load works and stores the facade under the requested name "main", not under the
  // file's path.
  const auto stored = engine->get_domains("main", true);
  ASSERT_EQ(stored.size(), 1u);

  // A folder in place of the file, which SQLite cannot open either.
  fs::remove(file);
  fs::create_directory(file);
  // Without a recorded build time the stored facade cannot be served as cached, so the next fetch
  // has to try the file.
  stored[0].second->build_time = -1;
  try {
    engine->get_domains("main", true);
    ADD_FAILURE() << "the reload succeeded";
  } catch (const tir::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot find domain file main");
  }
  // The failed reload leaves the earlier facade in its place; it is replaced only once a new one
  // has loaded.
  EXPECT_EQ(engine->domain_store->domains.at("main"), stored[0].second);

  try {
    engine->get_domains("user", true);
    ADD_FAILURE() << "the dependency loaded";
  } catch (const tir::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot find domain file " + dependency);
  }
  EXPECT_EQ(engine->domain_store->domains.count(dependency), 0u);
  // The error in the dependency ends the whole request, so the domain that asked for it is not
  // stored either.
  EXPECT_EQ(engine->domain_store->domains.count("user"), 0u);
}

TEST_F(DomainStoreTest, ADamagedDomainFileFailsAloneAndTheEngineGoesOn) {
  const std::string good = place("good");
  // 3000 equal bytes have no SQLite header at all, whereas the truncated file below starts like a
  // real domain and then breaks off after a third of its bytes.
  const fs::path garbage = dir.write("root/trimel/garbage.dom", std::string(3000, '\x7f'));
  const std::string bytes = [&] {
    std::ifstream in(compiled, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  const fs::path truncated =
      dir.write("root/trimel/truncated.dom", bytes.substr(0, bytes.size() / 3));
  const auto engine = make();
  ASSERT_EQ(engine->get_domains(good, true).size(), 1u);
  for (const fs::path& bad : {garbage, truncated}) {
    SCOPED_TRACE(bad.filename().string());
    try {
      engine->get_domains(bad.string(), true);
      ADD_FAILURE() << "loaded";
    } catch (const tir::Exception& e) {
      // The wording of the error may vary with the damage, so only the file's path is required in
      // it.
      EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(engine->domain_store->domains.count(bad.string()), 0u);
  }
  // The good domain can still be fetched after both failures, so an error in one file does not
  // affect the others.
  EXPECT_EQ(engine->get_domains(good, true).size(), 1u);
  EXPECT_NO_THROW(engine->info());
}

TEST_F(DomainStoreTest, PurgesKeepTheMostRecentAndDropTheIdle) {
  const std::vector<std::string> files = {place("one"), place("two"), place("three")};
  struct Case {
    const char* name;
    const char* config;
    std::vector<std::int64_t> access;  // per file
    std::vector<std::string> kept;
  };
  const std::int64_t now = std::time(nullptr);
  // "top two" keeps ages 10 and 20 and drops 30. "idle" drops age 30 and the -1 entry, and keeps
  // age 10, which is under 15. With a life time of 0, an age of 0 already counts as idle, so only
  // the access time that lies ahead of now survives.
  const std::vector<Case> cases = {
      {"no limits", "{}", {now, now, now}, {"one", "three", "two"}},
      {"top two", R"({"domains":{"top":2}})", {now - 30, now - 10, now - 20}, {"three", "two"}},
      {"top zero", R"({"domains":{"top":0}})", {now, now, now}, {}},
      {"idle", R"({"domains":{"life_time":15}})", {now - 30, now - 10, -1}, {"two"}},
      {"later than now", R"({"domains":{"life_time":0}})", {now + 100, now - 1, now}, {"one"}},
      {"languages only", R"({"languages":{"top":0}})", {now, now, now}, {"one", "three", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto engine = make();
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto facade = engine->get_domains(files[i], true)[0].second;
      // Set after the fetch, because fetching records an access time of its own.
      facade->last_access_time = c.access[i];
    }
    // The result is true even when the configuration gives no limit for domains and nothing is
    // dropped.
    EXPECT_TRUE(engine->purge_domains(c.config));
    std::vector<std::string> kept;
    // The store yields its entries sorted by path, so the expected lists are alphabetical and not
    // ordered by access time.
    for (const auto& [name, facade] : engine->domain_store->domains) {
      kept.push_back(fs::path(name).stem().string());
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(DomainStoreTest, AnAutomaticPurgeRunsAfterAFetch) {
  const std::string first = place("one");
  const std::string second = place("two");
  // An interval of 0 lets the purge run with the very next fetch, without waiting; a top of 1
  // leaves room for a single domain.
  const auto engine = make(R"({"interval":0,"domains":{"top":1}})");
  const auto held = engine->get_domains(first, true)[0].second;
  // An access time of 1 makes this domain by far the oldest, so the choice between the two does
  // not depend on how fast the test runs.
  held->last_access_time = 1;
  engine->get_domains(second, true);
  ASSERT_EQ(engine->domain_store->domains.size(), 1u);
  EXPECT_EQ(engine->domain_store->domains.count(second), 1u);
  // The evicted facade lives on with its holder.
  EXPECT_GT(tir::count_rule(*held), 0u);
}

// A document keeps the facade it runs with: purges and reloads on another thread drop only the
// store's reference.
TEST_F(DomainStoreTest, EvictionNeverFreesADomainInUse) {
  const std::string file = place("main");
  const auto engine = make();
  std::atomic<bool> done{false};
  std::atomic<int> runs{0};
  std::thread reader([&] {
    for (int round = 0; round < 20; ++round) {
      const auto collection = engine->get_domains(file, true);
      // Dependencies come first in a collection, so the last entry is the requested domain. This
      // shared pointer keeps the facade alive when the other thread evicts it.
      const std::shared_ptr<DomainFacade> facade = collection.back().second;
      tir::testing::BlackboardFactory factory;
      auto blackboard = factory.make();
      tir::testing::DocumentBuilder builder(*blackboard->annotations);
      // The words suit kRules: "b c" fits the first rule and "d" the second, so both have
      // something to match.
      tir::Sentence* sentence = builder.add_sentence("a b c d");
      for (int pass = 0; pass < 5; ++pass) {
        // Updates the access time while the main thread may be purging or reporting on the same
        // facade.
        facade->touch();
        ASSERT_TRUE(tir::encode_stream(*blackboard, facade));
        for (const auto& [cluster, rules] : facade->rule_collections) {
          for (const auto& rule : rules.rules) {
            // Rules that cannot apply to the sentence are passed over, as not every rule need be
            // tried on it.
            if (!rule->is_candidate(sentence)) continue;
            // A matcher is requested for each attempt and belongs to this thread, while the rule
            // itself comes from the shared facade.
            auto matcher = rule->get_matcher();
            matcher->match(tir::matcher::make_position(sentence->annotations.front()),
                           tir::matcher::make_position(nullptr));
          }
        }
        ++runs;
      }
    }
    done = true;
  });
  while (!done) {
    // A top of 0 empties the store as often as possible, so the reader's fetches keep meeting a
    // store that has just lost its domain.
    engine->purge_domains(R"({"domains":{"top":0}})");
    engine->info();
    std::this_thread::yield();
  }
  // The reader uses engine, runs and done by reference, so it must finish before they go out of
  // scope and before runs is checked.
  reader.join();
  // 20 rounds of 5 passes give 100; a pass that stopped early would leave the count lower.
  EXPECT_EQ(runs.load(), 100);
}

TEST_F(DomainStoreTest, InfoReportsWhatTheEngineHolds) {
  const auto engine = make();
  const auto fresh = nlohmann::json::parse(engine->info());
  // An engine that has loaded nothing reports empty arrays, not null or missing keys.
  EXPECT_EQ(fresh.at("domains"), nlohmann::json::array());
  EXPECT_EQ(fresh.at("languages"), nlohmann::json::array());
  EXPECT_EQ(fresh.at("options").at("root_path"), root.string());
  EXPECT_EQ(fresh.at("sdk_version"), "3.1.2");
  EXPECT_EQ(fresh.at("type"), "release");

  const std::string file = place("main");
  const auto facade = engine->get_domains(file, true)[0].second;
  // A fixed access time makes the exact text below predictable; it has to follow the fetch, which
  // sets its own.
  facade->last_access_time = 1234;
  const std::string text = engine->info();
  // The report is compact JSON. The check covers the paths in it too, so it relies on a temporary
  // folder without spaces in its name.
  EXPECT_EQ(text.find(' '), std::string::npos);
  // Searching backwards from position 0 can only match at the start, so this tests a prefix. It
  // also fixes the order of the keys, which parsed JSON would not show.
  EXPECT_EQ(text.rfind("{\"domains\":[{\"last_access\":1234,\"name\":\"" + file + "\"}],", 0), 0u)
      << text;
}

TEST_F(DomainStoreTest, LanguagesListsTheConfigurationsOfTheDataFolders) {
  // The derived "vexlan" folder of the data folder does not exist here.
  ASSERT_FALSE(fs::exists(trimel / "vexlan"));
  // The German file in this subfolder is missing from the expected result, because only files
  // directly in the data folder are listed.
  fs::create_directories(trimel / "nested");
  dir.write("root/trimel/english.language", R"({"tokenizer":"t","tokenizer_locale":"l",
                                                "morph_chain":[]})");
  // The name is split at each @: "dutch" is the language, "1.2.3" the version, and the final "x"
  // does not appear in the listing. Files without a version are listed under "none".
  dir.write("root/trimel/dutch@1.2.3@x.language", R"({"tokenizer_locale":"nl"})");
  dir.write("root/trimel/plain.language", R"({"other":1})");
  dir.write("root/trimel/listed.txt", "{}");
  dir.write("root/trimel/nested/german.language", R"({"tokenizer":"t"})");
  const auto engine = make();
  // Both sides are parsed, so the order of keys does not matter, though the order within support
  // does. English has a tokenizer as well as a locale and lists only "tokenizer"; the locale shows
  // up for Dutch, which has nothing else. A file with no known key gives null.
  EXPECT_EQ(nlohmann::json::parse(engine->languages()), nlohmann::json::parse(R"({
              "english":{"none":{"support":["tokenizer","morphology"]}},
              "dutch":{"1.2.3":{"support":["tokenizer_locale"]}},
              "plain":{"none":null}})"));

  // One unreadable configuration makes the whole listing throw, even though the three valid files
  // are still there.
  dir.write("root/trimel/broken.language", "{");
  EXPECT_THROW(engine->languages(), nlohmann::json::parse_error);
  // The lock was let go.
  EXPECT_NO_THROW(engine->info());
}

}  // namespace

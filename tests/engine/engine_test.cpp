/*
 * Builds engines over a throwaway data root and pins down construction, configuration, the release
 * and purge of cached languages and domains, and the handling of plug-ins. The fixture turns JSON
 * members into options for the engine; a test then often puts entries straight into the engine's
 * public maps, calls an operation, and reads back the maps, the captured log or the calls noted by
 * a recording plug-in. Order matters: a log capture has to exist before the action that logs, and
 * a recording plug-in must either outlive the engine or be taken out of its map first.
 */
#include "engine/engine.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/domain_store.h"
#include "engine/resource_manager.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "language/language_module.h"
#include "plugins/plugin_collection.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_plugin.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::testing::CapturedLog;
using tir::testing::RecordingPlugin;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// A data root per test: <tmp>/root with its data folder <tmp>/root/trimel; no environment.
class EngineTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir has to come before root and root before
  // trimel; each path is built from the one before.
  EngineTest() : root(dir.path() / "root"), trimel(root / "trimel") {
    fs::create_directories(trimel);
  }

  // The options of an engine over this root, with `extra` members added.
  std::shared_ptr<tir::IOptions> options(nlohmann::json extra = nlohmann::json::object()) const {
    // The root overrides a caller's value, while the data folder is filled in only when the key is
    // absent: a test that passes an empty trimel keeps it empty and gets an engine with no data
    // folder.
    extra["root_path"] = root.string();
    if (!extra.contains("trimel")) extra["trimel"] = trimel.string();
    return tir::convert_string_to_api_options(extra.dump());
  }

  std::shared_ptr<tir::Engine> make(nlohmann::json extra = nlohmann::json::object()) const {
    // shared_from_this() needs a shared_ptr owner, and NothingIsLoadedAtConstruction relies on it.
    return std::shared_ptr<tir::Engine>(new tir::Engine(options(std::move(extra))));
  }

  std::string construction_error(nlohmann::json extra) const {
    try {
      make(std::move(extra));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no exception";
  }

  static std::shared_ptr<tir::LanguageModuleData> module_data(const std::string& path,
                                                              std::int64_t last_access) {
    // Sets just the two fields that the release and purge tests need: they store the entry under
    // the same path, and the purge ranks entries by last_access.
    auto data = std::make_shared<tir::LanguageModuleData>();
    data->config_path = path;
    data->last_access = last_access;
    return data;
  }

  TempDir dir;
  fs::path root;
  fs::path trimel;
  // Held as members so that they last through the test body. A test that needs a variable set
  // declares its own ScopedEnv in a narrower scope.
  ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
};

TEST_F(EngineTest, DataFoldersAreCanonicalWithTheDerivedSubfolderLast) {
  const fs::path second = dir.path() / "more";
  fs::create_directories(second / "sub");
  // The link's own name does not end in trimel, yet its case expects the derived folder, so the
  // ending is judged on the resolved path.
  fs::create_symlink(trimel, dir.path() / "link");
  const std::string canonical_trimel = fs::canonical(trimel).string();
  const std::string canonical_second = fs::canonical(second).string();
  struct Case {
    const char* name;
    std::string trimel;
    std::vector<std::string> expected;
  };
  // The list is colon-separated and keeps its order; the vexlan folder derived from the one ending
  // in trimel comes after the given folders, though the test does not create it on disk.
  const std::vector<Case> cases{
      {"first ends in trimel",
       trimel.string() + ":" + second.string(),
       {canonical_trimel, canonical_second, canonical_trimel + "/vexlan"}},
      {"second ends in trimel",
       second.string() + ":" + trimel.string(),
       {canonical_second, canonical_trimel, canonical_trimel + "/vexlan"}},
      {"link and dot segments",
       (dir.path() / "link").string() + ":" + (second / "sub" / "..").string(),
       {canonical_trimel, canonical_second, canonical_trimel + "/vexlan"}},
      {"no folder ending in trimel", second.string(), {canonical_second}},
      {"no data folder", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    const auto engine = make({{"trimel", c.trimel}});
    EXPECT_EQ(engine->data_paths, c.expected);
    std::vector<std::string> logged;
    for (const std::string& folder : c.expected) logged.push_back("TRIMEL_PATH:[" + folder + "]");
    std::vector<std::string> paths_logged;
    for (const std::string& text : log.texts(tir::wlog::info))
      if (text.rfind("TRIMEL_PATH:[", 0) == 0) paths_logged.push_back(text);
    EXPECT_EQ(paths_logged, logged);
    std::string joined;
    for (const std::string& folder : c.expected) joined += (joined.empty() ? "" : ":") + folder;
    // The constructor writes the resolved list back into the options, derived folder included, so
    // later readers of trimel see the same folders as data_paths.
    EXPECT_EQ(engine->options->get("trimel"), joined);
    EXPECT_EQ(engine->root_path, root.string());
  }
}

TEST_F(EngineTest, ConstructionFailsOnMissingFoldersAndBadConfigurations) {
  const std::string missing = (dir.path() / "missing").string();
  struct Case {
    nlohmann::json options;
    std::string expected;
  };
  // Each row is matched against the whole message. Several numbers sit just outside their type:
  // 4294967296 is one more than a 32-bit unsigned top can hold, and 2147483648 and -2147483649.0
  // are one past either end of a signed 32-bit interval. A string is refused even when it spells a
  // number, as with "2".
  const std::vector<Case> cases{
      {{{"trimel", missing}}, "trimel data path is not valid [" + missing + "]"},
      {{{"resource_manager_config", "{\"colours\":1}"}},
       "Unkown section [colours] in purge info option:"},
      {{{"resource_manager_config", "{\"languages\":{\"size\":1}}"}},
       "Unkown section in [languages][size]  in purge info option:"},
      {{{"resource_manager_config", "{\"domains\":{\"top\":\"2\"}}"}},
       "Purge [domains][top] should be a integer."},
      // Limits that do not fit their type: converted, they would wrap or be undefined (0 on x86,
      // which empties the caches).
      {{{"resource_manager_config", "{\"domains\":{\"top\":1e30}}"}},
       "Purge [domains][top] should be a integer."},
      {{{"resource_manager_config", "{\"domains\":{\"life_time\":1e30}}"}},
       "Purge [domains][life_time] should be a integer."},
      {{{"resource_manager_config", "{\"languages\":{\"top\":4294967296}}"}},
       "Purge [languages][top] should be a integer."},
      {{{"resource_manager_config", "{\"languages\":{\"life_time\":-1}}"}},
       "Purge [languages][life_time] should be a integer."},
      {{{"resource_manager_config", "{\"languages\":{\"top\":18446744073709551615}}"}},
       "Purge [languages][top] should be a integer."},
      {{{"resource_manager_config", "{\"languages\":{\"top\":-0.5e10}}"}},
       "Purge [languages][top] should be a integer."},
      {{{"resource_manager_config", "{\"interval\":1e30}"}},
       "Purge [interval] should be a integer."},
      {{{"resource_manager_config", "{\"interval\":2147483648}"}},
       "Purge [interval] should be a integer."},
      {{{"resource_manager_config", "{\"interval\":-2147483649.0}"}},
       "Purge [interval] should be a integer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.dump());
    EXPECT_EQ(construction_error(c.options), c.expected);
  }
  EXPECT_NE(construction_error({{"resource_manager_config", "{not json"}}), "no exception");
}

TEST_F(EngineTest, ResourceManagerConfiguration) {
  const auto plain = make();
  ASSERT_TRUE(plain->resource_manager);
  EXPECT_FALSE(plain->resource_manager->has_interval());
  EXPECT_EQ(plain->resource_manager->languages_section, nullptr);
  EXPECT_EQ(plain->resource_manager->domains_section, nullptr);

  const auto configured = make({{"resource_manager_config",
                                 "{\"interval\":true,\"languages\":{\"top\":2,\"life_time\":9}}"}});
  EXPECT_EQ(configured->resource_manager->interval, 1);
  ASSERT_NE(configured->resource_manager->languages_section, nullptr);
  // The library keeps object keys sorted, so life_time is dumped first although the text gives top
  // first.
  EXPECT_EQ(configured->resource_manager->languages_section->dump(), "{\"life_time\":9,\"top\":2}");

  // The extremes of each type still fit; fractions are cut off.
  const auto extremes =
      make({{"resource_manager_config",
             "{\"interval\":-2147483648,\"domains\":{\"top\":4294967295,\"life_time\":0},"
             "\"languages\":{\"top\":4294967295.5,\"life_time\":2.9}}"}});
  EXPECT_EQ(extremes->resource_manager->interval, -2147483648);
  // The range test applies to the value after the cut: 2147483647.9 exceeds the largest int but
  // becomes 2147483647, which fits.
  EXPECT_EQ(make({{"resource_manager_config", "{\"interval\":2147483647.9}"}})
                ->resource_manager->interval,
            2147483647);
}

TEST_F(EngineTest, PropertyIsTheOptionOrAnError) {
  const auto engine = make({{"colour", "blue"}, {"empty", ""}});
  EXPECT_EQ(engine->property("colour"), "blue");
  EXPECT_EQ(engine->property("root_path"), root.string());
  // An option that is absent and one that is set to an empty string are the same to property():
  // both throw, and the message ends in a space.
  for (const std::string name : {"language", "empty"}) {
    try {
      engine->property(name);
      ADD_FAILURE() << name;
    } catch (const tir::Exception& e) {
      EXPECT_STREQ(e.what(), ("Unkown attribute. [" + name + "] ").c_str());
    }
  }
}

TEST_F(EngineTest, RegexesAreCaseSensitiveAndCached) {
  const auto engine = make();
  EXPECT_TRUE(engine->get_regex("ab+").regex_match("abb"));
  EXPECT_FALSE(engine->get_regex("ab+").regex_match("ABB"));
  EXPECT_EQ(engine->regex_factory.size(), 1u);
}

TEST_F(EngineTest, ReleasingLanguages) {
  const auto engine = make();
  engine->language_modules["/data/english.language"] = module_data("/data/english.language", 5);
  // Watches the data without owning it, so that expired() below proves the map held the last
  // reference.
  std::weak_ptr<tir::LanguageModuleData> data = engine->language_modules.begin()->second;

  CapturedLog log;
  EXPECT_FALSE(engine->release_language("/data/dutch.language"));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(engine->release_language("/data/english.language"));
  EXPECT_TRUE(engine->language_modules.empty());
  EXPECT_TRUE(data.expired());
  const std::vector<std::pair<unsigned short, std::string>> expected{
      {tir::wlog::debug, "[Language] Release language: /data/english.language"}};
  EXPECT_EQ(log.lines(), expected);
}

TEST_F(EngineTest, ReleasingDomains) {
  const auto engine = make();
  auto& stored = engine->domain_store->domains;
  stored["/d/a.dom"] = nullptr;
  stored["/d/b.dom"] = nullptr;

  CapturedLog log;
  // Keys are full paths and are matched whole, so the bare file name finds nothing and, as the log
  // comparison below shows, logs nothing either.
  EXPECT_FALSE(engine->release_domain("a.dom"));
  EXPECT_TRUE(engine->release_domain("/d/a.dom"));
  EXPECT_EQ(stored.count("/d/a.dom"), 0u);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"[Domain] Purge domain/d/a.dom"});

  stored["/d/c.dom"] = nullptr;
  engine->release_domains();
  EXPECT_TRUE(stored.empty());
}

// An engine whose no-lock release reports whether the caller held the engine mutex.
class ObservedEngine : public tir::Engine {
 public:
  using tir::Engine::Engine;
  bool release_language_no_lock(const std::string& key) const override {
    held = !mutex.try_lock();
    if (!held) mutex.unlock();
    seen.push_back(key);
    return true;
  }
  mutable bool held = false;
  mutable std::vector<std::string> seen;
};

TEST_F(EngineTest, ReleaseTakesTheMutexAndGoesThroughTheInterface) {
  ObservedEngine engine(options());
  // release_language() passes the key unchanged to the virtual no-lock method, so an override sees
  // every release made this way and runs with the mutex taken.
  EXPECT_TRUE(engine.release_language("/x.language"));
  EXPECT_TRUE(engine.held);
  EXPECT_EQ(engine.seen, std::vector<std::string>{"/x.language"});
  EXPECT_EQ(engine.get_mutex(), &engine.mutex);
}

TEST_F(EngineTest, ForcedPurges) {
  struct Case {
    const char* config;
    std::vector<std::string> left;
  };
  // Worked through for top 1: by last_access the order is c (INT64_MAX), b (200), a (100), so c
  // alone stays. With life_time 0, a and b were last used minutes after the epoch and are long
  // idle, while c lies in the future. Without a languages section nothing is removed.
  const std::vector<Case> cases{
      {"{}", {"/a.language", "/b.language", "/c.language"}},
      {"{\"languages\":{\"top\":0}}", {}},
      // The most recently used stay.
      {"{\"languages\":{\"top\":1}}", {"/c.language"}},
      {"{\"languages\":{\"top\":2}}", {"/b.language", "/c.language"}},
      {"{\"languages\":{\"life_time\":0}}", {"/c.language"}},
      // A forced purge ignores the interval.
      {"{\"interval\":3600,\"languages\":{\"top\":1}}", {"/c.language"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    const auto engine = make();
    engine->language_modules["/a.language"] = module_data("/a.language", 100);
    engine->language_modules["/b.language"] = module_data("/b.language", 200);
    // Accessed in the future: the most recent, and never idle.
    engine->language_modules["/c.language"] = module_data("/c.language", INT64_MAX);
    engine->domain_store->domains["/d.dom"] = nullptr;
    EXPECT_TRUE(engine->purge_domains(c.config));
    std::vector<std::string> left;
    for (const auto& entry : engine->language_modules) left.push_back(entry.first);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(engine->domain_store->domains.size(), 1u);
    // The configuration passed to purge_domains() serves that call alone; even the row with
    // interval 3600 leaves the engine's own manager as it was built.
    EXPECT_FALSE(engine->resource_manager->has_interval()) << "the engine's own manager";
  }
}

TEST_F(EngineTest, BadPurgeConfigurationFailsBeforeThePluginWarmUp) {
  const auto engine = make();
  CapturedLog log;
  EXPECT_THROW(engine->purge_domains("{\"sizes\":{}}"), tir::Exception);
  EXPECT_EQ(log.count_prefix("[PLUGIN]:get_plugin :"), 0u);
  EXPECT_TRUE(engine->purge_domains("{}"));
  // One capture spans both calls, so a count of 1 here belongs to the second. The lookup is logged
  // although no python plug-in is registered.
  EXPECT_EQ(log.count_prefix("[PLUGIN]:get_plugin :python"), 1u);
}

TEST_F(EngineTest, WarmUpCallsThePythonPluginWhenThereIsOne) {
  const auto engine = make();
  engine->init_plugins();  // none: nothing happens

  RecordingPlugin python;
  python.answer = "ignored";
  engine->plugins->emplace("python", python.share());
  engine->init_plugins();
  EXPECT_TRUE(engine->purge_domains("{}"));
  // One call comes from init_plugins() with the plug-in in place and one from purge_domains(); the
  // earlier init_plugins() had nothing to call.
  EXPECT_EQ(python.calls,
            (std::vector<std::string>{"call vexlan.plugin::warmup", "call vexlan.plugin::warmup"}));
  EXPECT_EQ(python.freed, 2);
  // python is declared after the engine and so is destroyed before it. Emptying the map first
  // keeps the engine's destructor from calling into a recorder that is gone.
  engine->plugins->clear();
}

TEST_F(EngineTest, PluginFolderIsTheRootLibFolderOrTheVariable) {
  const fs::path lib = root / "lib";
  const fs::path variable = dir.path() / "plugins";
  fs::create_directories(variable);
  struct Case {
    const char* name;
    bool make_lib;
    const char* environment;
    std::string expected;
    bool logs_missing;
  };
  const std::vector<Case> cases{
      {"lib folder", true, nullptr, lib.string(), false},
      {"an existing lib folder wins over the variable", true, variable.c_str(), lib.string(),
       false},
      {"variable without a lib folder", false, variable.c_str(), variable.string(), true},
      {"neither", false, nullptr, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.make_lib) {
      fs::create_directories(lib);
    } else {
      fs::remove_all(lib);
    }
    // Has to be set before make(), because plugin_folder is settled during construction.
    ScopedEnv plugin_dir("VEXLAN_PLUGIN_DIR", c.environment);
    CapturedLog log;
    const auto engine = make();
    EXPECT_EQ(engine->plugin_folder, c.expected);
    EXPECT_TRUE(log.has("[PLUGIN]:TIR root : [" + root.string() + "]"));
    // The missing lib folder is logged even when the variable then supplies a folder.
    EXPECT_EQ(log.has("[PLUGIN]:cannot find plugin folder while loading: [" + lib.string() + "]"),
              c.logs_missing);
  }
}

TEST_F(EngineTest, LookingUpPluginsWithoutLoadingAny) {
  const auto engine = make();
  RecordingPlugin geo;
  engine->plugins->emplace("geo", geo.share());
  {
    CapturedLog log;
    EXPECT_EQ(engine->get_plugin("geo").get(), &geo);
    // These two lines are the whole log: a plug-in already in the map is returned without a search
    // of the folders.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[PLUGIN]:get_plugin :geo",
                                                     "[PLUGIN]:found !! plugin :geo"}));
  }
  {
    // No plug-in folder at all.
    CapturedLog log;
    EXPECT_FALSE(engine->get_plugin("nowhere"));
    EXPECT_TRUE(log.has("[PLUGIN]:cannot find plugin folder: "));
  }
  {
    // An empty folder: no file.
    fs::create_directories(root / "lib");
    CapturedLog log;
    EXPECT_FALSE(engine->get_plugin("nothing"));
    // The folder was made after construction, when plugin_folder was still empty; the lookup works
    // it out again and stores it.
    EXPECT_EQ(engine->plugin_folder, (root / "lib").string());
    EXPECT_TRUE(log.has("[PLUGIN]:exists :" + (root / "lib").string()));
    EXPECT_TRUE(log.has("[PLUGIN]:cannot find plugin file: "));
  }
  {
    // The variable wins over the root's lib folder when a plug-in is looked for.
    const std::string missing = (dir.path() / "missing").string();
    // The folder named here does not exist, while lib does. The lookup still stops at the named
    // one and does not fall back to lib, the reverse of the order used at construction.
    ScopedEnv plugin_dir("VEXLAN_PLUGIN_DIR", missing.c_str());
    CapturedLog log;
    EXPECT_FALSE(engine->get_plugin("nothing"));
    EXPECT_TRUE(log.has("[PLUGIN]:cannot find plugin folder: " + missing));
  }
  engine->plugins->clear();
}

TEST_F(EngineTest, DestructionAsksPluginsToReleaseThenFinalizes) {
  // Declared outside the block so that they outlive the engine and can be read after its
  // destructor has run.
  RecordingPlugin geo;
  RecordingPlugin python;
  {
    const auto engine = make();
    engine->plugins->emplace("geo", geo.share());
    engine->plugins->emplace("python", python.share());
  }
  EXPECT_EQ(geo.calls, (std::vector<std::string>{"release_document", "finalize"}));
  // The Python bridge keeps no per-engine document state; it is only finalized.
  EXPECT_EQ(python.calls, std::vector<std::string>{"finalize"});
}

TEST_F(EngineTest, ReleaseErrorsDoNotEscapeTheDestructor) {
  RecordingPlugin geo;
  // Makes the recorder report an error from release_document; finalize still has to follow, so the
  // failure does not cut the plug-in's shutdown short.
  geo.release_error_type = 1;
  geo.release_error_message = "cannot release";
  // Opened before the block, because the line is written by the destructor at its closing brace.
  CapturedLog log;
  {
    const auto engine = make();
    engine->plugins->emplace("geo", geo.share());
  }
  EXPECT_EQ(geo.calls, (std::vector<std::string>{"release_document", "finalize"}));
  EXPECT_TRUE(log.has("[PLUGIN]:release_document failed: cannot release"));
}

TEST_F(EngineTest, NothingIsLoadedAtConstruction) {
  const auto engine = make();
  EXPECT_TRUE(engine->language_modules.empty());
  EXPECT_TRUE(engine->domain_store->domains.empty());
  EXPECT_EQ(engine->domain_store->name, "Engine");
  EXPECT_EQ(engine->domain_store->parent, nullptr);
  EXPECT_TRUE(engine->plugins->empty());
  EXPECT_TRUE(engine->afst_cache.empty());
  EXPECT_EQ(engine->lid_data, nullptr);
  EXPECT_EQ(engine->shared_from_this(), engine);
}

}  // namespace

/*
 * Exercises the road from a language name to a loaded module, plus small helpers for keys, names
 * and fallbacks. A fetch finds the configuration, compares its write time with that of a cached
 * copy, loads word lists, networks and tables if needed, and hands back a new module that shares
 * the cached data. The cache is keyed by the configuration's path, and the resource manager runs
 * as part of the fetch. Tests write their files, build an engine and fetch; one that rewrites a
 * configuration already loaded must also move its write time on, or the cached copy may be served.
 */
#include "engine/language_modules.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "language/language_module.h"
#include "language/lookup_conditions.h"
#include "language/token_splits.h"
#include "tests/support/log_capture.h"
#include "tests/support/lookup_networks.h"
#include "tests/support/tagger_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_language.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tir::testing::CapturedLog;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

// Moves the file's write time by whole seconds, so a reload check sees it change at once.
void shift_write_time(const fs::path& path, int seconds) {
  // The shift is relative to the file's present time, so it has to follow the last write; writing
  // again would reset it.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

TEST(RelativeToPaths, ShortKeys) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<fs::path> folders;
    std::string expected;
  };
  // Folders are tried in order as plain text prefixes, and the first match wins, not the longest.
  // The folder's length plus one byte is cut from the front and the nine bytes of .language from
  // the end. For /d/trimel2/x.language and /d/trimel that is ten bytes, the 2 included, which
  // leaves /x. An empty folder matches too and costs one byte. A path that fails a condition comes
  // back whole, ending included.
  const Case cases[] = {
      {"directly in a folder", "/d/trimel/english.language", {"/d/trimel"}, "english"},
      {"in a subfolder", "/d/trimel/sub/english.language", {"/d/trimel"}, "sub/english"},
      {"the first folder that qualifies",
       "/d/trimel/en.language",
       {"/x", "/d", "/d/trimel"},
       "trimel/en"},
      {"no folder is a prefix", "/e/english.language", {"/d/trimel"}, "/e/english.language"},
      {"not a configuration", "/d/trimel/english.lang", {"/d/trimel"}, "/d/trimel/english.lang"},
      {"one byte of name is enough", "/d/trimel/x.language", {"/d/trimel"}, "x"},
      {"no name at all", "/d/trimel/.language", {"/d/trimel"}, "/d/trimel/.language"},
      {"no separator check", "/d/trimel2/x.language", {"/d/trimel"}, "/x"},
      {"an empty folder drops the first byte", "/a/b.language", {"/d", ""}, "a/b"},
      {"relative paths", "trimel/en.language", {"trimel"}, "en"},
      {"no folders", "/d/en.language", {}, "/d/en.language"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tir::relative_to_paths(c.path, c.folders), c.expected) << c.name;
  }
}

TEST(IsAlreadyLoaded, ComparesNamesExactly) {
  // Null facades suffice, as the test is about the names. A bare file name does not match a stored
  // path, and case counts.
  std::vector<std::pair<std::string, std::shared_ptr<tir::DomainFacade>>> loaded{
      {"a.dom", nullptr}, {"/x/b.dom", nullptr}};
  EXPECT_TRUE(tir::is_already_loaded("a.dom", loaded));
  EXPECT_TRUE(tir::is_already_loaded("/x/b.dom", loaded));
  EXPECT_FALSE(tir::is_already_loaded("b.dom", loaded));
  EXPECT_FALSE(tir::is_already_loaded("A.dom", loaded));
  loaded.clear();
  EXPECT_FALSE(tir::is_already_loaded("a.dom", loaded));
}

TEST(GenericFallback, CoversTheListedLanguagesOnly) {
  // Names are compared as spelled and with case: slovac is on the list while slovak and Basque are
  // not.
  for (const char* name : {"albanian", "basque", "chinese", "slovac", "slovene", "vietnamese"}) {
    EXPECT_TRUE(tir::has_generic_fallback(name)) << name;
  }
  for (const char* name : {"english", "dutch", "german", "slovak", "generic", "Basque", ""}) {
    EXPECT_FALSE(tir::has_generic_fallback(name)) << name;
  }
}

// An engine over <tmp>/root with the data folder <tmp>/root/trimel; no environment.
class LanguageModulesTest : public ::testing::Test {
 protected:
  LanguageModulesTest() : root(dir.path() / "root"), trimel(root / "trimel") {
    fs::create_directories(trimel);
    // The engine resolves its data folders to canonical form, so the paths the tests compare with
    // have to be resolved as well, or they would differ wherever the temporary folder is reached
    // through a link.
    trimel = fs::canonical(trimel);
  }

  std::shared_ptr<tir::Engine> make(json extra = json::object()) const {
    extra["root_path"] = root.string();
    if (!extra.contains("trimel")) extra["trimel"] = trimel.string();
    return std::shared_ptr<tir::Engine>(
        new tir::Engine(tir::convert_string_to_api_options(extra.dump())));
  }

  // Writes a file under the data folder (subfolders created) and returns its path.
  fs::path write(const std::string& name, const std::string& contents) const {
    const fs::path path = trimel / name;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
  }
  fs::path write_config(const std::string& name, const json& config) const {
    return write(name + ".language", config.dump());
  }

  static std::shared_ptr<tir::IOptions> options(const json& value) {
    return tir::convert_string_to_api_options(value.dump());
  }

  TempDir dir;
  fs::path root;
  fs::path trimel;
  ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
};

TEST_F(LanguageModulesTest, ALanguageMustBeNamed) {
  const auto engine = make();
  // A missing key and an empty name count as the same mistake; the call below takes the name
  // directly and has to agree.
  for (const json& request : {json::object(), json{{"language", ""}}}) {
    EXPECT_EQ(error_of([&] { engine->get_language_module(options(request)); }),
              "Language has not been set.")
        << request.dump();
  }
  EXPECT_EQ(error_of([&] { engine->get_language_module(std::string()); }),
            "Language has not been set.");
}

TEST_F(LanguageModulesTest, ALanguageIsLoadedOnceAndSharedByItsModules) {
  const fs::path config = write_config("english", {{"morph_chain", json::array()}});
  const auto engine = make();

  CapturedLog log;
  const auto first = engine->get_language_module(std::string("english"));
  EXPECT_EQ(first->name, "english");
  EXPECT_EQ(first->key, "english");
  ASSERT_NE(first->data, nullptr);
  EXPECT_EQ(first->data->config_path, config.string());
  EXPECT_EQ(first->data->source, config.string());
  EXPECT_EQ(first->data->config_time, tir::get_file_time(config.string()));
  EXPECT_EQ(log.count_prefix("[Language] Load: english"), 1u);
  EXPECT_TRUE(log.has("[Language] ADDING : english wts=" +
                      std::to_string(tir::get_file_time(config.string()))));
  ASSERT_EQ(engine->language_modules.size(), 1u);
  // The key is the path of the configuration, not the language name, which is why the tests give
  // release_language() a path.
  EXPECT_EQ(engine->language_modules.begin()->first, config.string());

  CapturedLog again;
  const auto second = engine->get_language_module(options({{"language", "english"}}));
  EXPECT_NE(second, first);
  // Each fetch builds its own module, but both point at one data object; a change through either
  // is seen by the other.
  EXPECT_EQ(second->data, first->data);
  EXPECT_EQ(again.count_prefix("[Language] Load: "), 0u);
  EXPECT_EQ(again.count_prefix("[Language] ADDING : "), 0u);
  EXPECT_TRUE(again.has("[Language] Get: english"));
  EXPECT_EQ(engine->language_modules.size(), 1u);
}

TEST_F(LanguageModulesTest, EveryFetchRecordsItsTime) {
  write_config("english", json::object());
  const auto engine = make();
  const auto module = engine->get_language_module(std::string("english"));
  // An old value set through the shared data, so that the refreshed time can be told from the one
  // left by the first fetch in the same second.
  module->data->last_access = 5;
  const std::int64_t before = std::time(nullptr);
  engine->get_language_module(std::string("english"));
  EXPECT_GE(module->data->last_access, before);
  EXPECT_LE(module->data->last_access, static_cast<std::int64_t>(std::time(nullptr)));
}

TEST_F(LanguageModulesTest, KeysOfLanguagesInSubfoldersNameTheSubfolder) {
  const fs::path config = write_config("sub/english", json::object());
  const auto engine = make();
  const auto module = engine->get_language_module(std::string("sub/english"));
  // The subfolder is part of both name and key, so languages of one name in different subfolders
  // stay apart.
  EXPECT_EQ(module->name, "sub/english");
  EXPECT_EQ(module->key, "sub/english");
  EXPECT_EQ(module->data->config_path, config.string());
}

TEST_F(LanguageModulesTest, ANewerConfigurationIsLoadedAfresh) {
  const fs::path config = write_config("english", {{"detect_headers", true}});
  const auto engine = make();
  const auto old_module = engine->get_language_module(std::string("english"));

  write_config("english", {{"detect_headers", false}});
  shift_write_time(config, 5);
  CapturedLog log;
  const auto new_module = engine->get_language_module(std::string("english"));
  EXPECT_TRUE(log.has("[Language]  Newer version of " + config.string()));
  EXPECT_TRUE(log.has("[Language] Release language: " + config.string()));
  EXPECT_EQ(log.count_prefix("[Language] Load: english"), 1u);
  EXPECT_NE(new_module->data, old_module->data);
  // The old module still owns the data it was given, so a reload does not alter a module in use.
  // The cache holds the new data under the same path.
  EXPECT_TRUE(old_module->data->detect_headers);
  EXPECT_FALSE(new_module->data->detect_headers);
  EXPECT_EQ(engine->language_modules.at(config.string()), new_module->data);
}

TEST_F(LanguageModulesTest, AnOlderOrMissingConfigurationKeepsTheLoadedCopy) {
  const fs::path config = write_config("english", json::object());
  const auto engine = make();
  const auto loaded = engine->get_language_module(std::string("english"))->data;

  // A differing time is not enough for a reload; it has to be later. Set five seconds back, the
  // file leaves the cached copy in place, and the log gives both times in whole seconds,
  // config_time and config_time - 5.
  shift_write_time(config, -5);
  {
    CapturedLog log;
    EXPECT_EQ(engine->get_language_module(std::string("english"))->data, loaded);
    EXPECT_TRUE(log.has(
        "[Language]  language_data->last_write_time_stamp=" + std::to_string(loaded->config_time) +
        ", ondisk_timestamp=" + std::to_string(loaded->config_time - 5)));
  }

  fs::remove(config);
  // check_language_file() is called with the mutex already held by its caller. The lock lasts to
  // the end of the test, so nothing after it may lock again, as release_language() does.
  std::lock_guard<std::mutex> lock(*engine->get_mutex());
  engine->check_language_file(config.string());
  EXPECT_EQ(engine->language_modules.at(config.string()), loaded);
  // A path that no entry has is left alone.
  engine->check_language_file((trimel / "other.language").string());
  EXPECT_EQ(engine->language_modules.size(), 1u);
}

TEST_F(LanguageModulesTest, AReleasedLanguageIsLoadedAgainWhileOldModulesKeepTheirData) {
  const fs::path config = write_config("english", json::object());
  const auto engine = make();
  const auto first = engine->get_language_module(std::string("english"));
  EXPECT_TRUE(engine->release_language(config.string()));
  EXPECT_TRUE(engine->language_modules.empty());
  const auto second = engine->get_language_module(std::string("english"));
  // first keeps the released data alive, so the new data cannot land at the same address and the
  // comparison is reliable.
  EXPECT_NE(second->data, first->data);
  EXPECT_EQ(first->data->config_path, config.string());
}

TEST_F(LanguageModulesTest, AConfigurationPathOutsideTheDataFolders) {
  TempDir elsewhere;
  const fs::path config = elsewhere.write("mine.language", "{}");
  const auto engine = make();

  const auto module = engine->get_language_module(std::string(config.string()));
  EXPECT_EQ(module->name, config.string());
  // Only the empty project folder matches, which drops the first byte.
  EXPECT_EQ(module->key, config.string().substr(1, config.string().size() - 10));
  EXPECT_EQ(module->data->config_path, config.string());

  const auto in_project = engine->get_language_module(
      options({{"language", config.string()}, {"project_path", elsewhere.path().string()}}));
  // With the project folder known, the key is shortened against it. The data object is the same as
  // before, since the key belongs to the module and the cache goes by path.
  EXPECT_EQ(in_project->key, "mine");
  EXPECT_EQ(in_project->data, module->data);
}

TEST_F(LanguageModulesTest, LanguagesThatCannotBeFound) {
  write_config("english", json::object());
  const auto engine = make();
  struct Case {
    std::string language;
    std::string expected;
  };
  const Case cases[] = {
      {"klingon", "Language file not found. klingon"},
      // Known languages with a generic fallback are not found either when the expansion finds
      // nothing: the fallback is only for files that the expansion names but are not there.
      {"basque", "Language file not found. basque"},
      {"english@2.0.0", "Language file not found. english@2.0.0"},
      {(dir.path() / "none" / "x.language").string(),
       "Language file not found. " + (dir.path() / "none" / "x.language").string()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { engine->get_language_module(c.language); }), c.expected) << c.language;
  }
  EXPECT_TRUE(engine->language_modules.empty());
}

TEST_F(LanguageModulesTest, ConfigurationErrorsLeaveTheCacheUnchanged) {
  const auto engine = make();
  // Two texts that differ by one comma in the second bracket. The first goes with a bad status or
  // an element that is too short, the second with a later item that is no string, so they cannot
  // be merged.
  const std::string mapper_format =
      "\n - Format : \"tokenizer_mapper\" : [ [int,string,...,string],[int,string,...,string] ]";
  const std::string later_format =
      "\n - Format : \"tokenizer_mapper\" : [ [int,string,...,string],[int,string...,string] ]";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // with {file} for the quoted path and {text} for the file's text
  };
  // A status must not be negative, and it needs at least one string after it: [300] is too short,
  // while [300,"a",2] fails at its third item. For hmm_lowered_initials neither the string "true"
  // nor the number 1 passes as a boolean.
  const Case cases[] = {
      {"detect_headers holds a string", R"({"detect_headers":"yes"})",
       "Invalid type for the field 'detect_headers' for the language [english] in {file}\n{text}"},
      {"a negative rule status", R"({"tokenizer_mapper":[[-1,"x"]]})",
       "Invalid config file format in the tokenizer_mapper :\n - file:{file}" + mapper_format},
      {"a mapper element with one item", R"({"tokenizer_mapper":[[300]]})",
       "Invalid config file format in the tokenizer_mapper :\n - file:{file}" + mapper_format},
      {"a later item that is no string", R"({"tokenizer_mapper":[[300,"a",2]]})",
       "Invalid config file format in the tokenizer_mapper :\n - file:{file}" + later_format},
      {"a missing lexicon", R"({"morph_chain":[{"file":"none.fst","lookup":"plain"}]})",
       "Cannot find morph file:[none.fst]"},
      {"hmm_lowered_initials holds a string", R"({"hmm_lowered_initials":"true"})",
       "Invalid type for the field 'hmm_lowered_initials' for the language [english], expected "
       "a boolean."},
      {"hmm_lowered_initials holds a number", R"({"hmm_lowered_initials":1})",
       "Invalid type for the field 'hmm_lowered_initials' for the language [english], expected "
       "a boolean."},
  };
  for (const Case& c : cases) {
    // Every row overwrites one file for one engine. No write time needs shifting, because a failed
    // load caches nothing and the next fetch reads the file anew.
    const fs::path config = write("english.language", c.text);
    std::string expected = c.expected;
    const std::string quoted = "\"" + config.string() + "\"";
    if (const auto at = expected.find("{file}"); at != std::string::npos) {
      expected.replace(at, 6, quoted);
    }
    if (const auto at = expected.find("{text}"); at != std::string::npos) {
      expected.replace(at, 6, c.text);
    }
    EXPECT_EQ(error_of([&] { engine->get_language_module(std::string("english")); }), expected)
        << c.name;
    EXPECT_TRUE(engine->language_modules.empty()) << c.name;
  }

  write("english.language", "{\"morph_chain\": [}");
  EXPECT_THROW(engine->get_language_module(std::string("english")), nlohmann::json::parse_error);
  EXPECT_TRUE(engine->language_modules.empty());
}

TEST_F(LanguageModulesTest, LoweredInitialsFollowTheirBooleanSetting) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"absent", R"({"detect_headers":false})", false},
      {"true", R"({"hmm_lowered_initials":true})", true},
      {"false", R"({"hmm_lowered_initials":false})", false},
  };
  for (const Case& c : cases) {
    write("english.language", c.text);
    // Built anew for each row, so that no row gets data cached from the row before.
    const auto engine = make();
    CapturedLog log;
    const auto module = engine->get_language_module(std::string("english"));
    EXPECT_EQ(module->data->hmm.lowered_initials, c.expected) << c.name;
  }
}

TEST_F(LanguageModulesTest, AMissingMorphChainOnlyWarns) {
  const std::string text = R"({"detect_headers":false})";
  const fs::path config = write("english.language", text);
  const auto engine = make();
  CapturedLog log;
  const auto module = engine->get_language_module(std::string("english"));
  EXPECT_FALSE(module->data->detect_headers);
  EXPECT_TRUE(module->data->morph_chain.empty());
  // front() takes the first warning, so later ones would not disturb the test. The file's text
  // follows the quoted path with nothing between.
  EXPECT_EQ(log.texts(tir::wlog::warning).front(),
            "Missing morph_chain file in \"" + config.string() + "\"" + text);
}

TEST_F(LanguageModulesTest, ATableOfFormsToSplitIsLoadedOrFailsTheLanguage) {
  struct Case {
    const char* name;
    const char* file;      // the table's text; null: no file is written
    std::string expected;  // the load's error, with {file} for the table's path; empty: it loads
  };
  // The comment line is skipped, so the table has two entries. In the bad row the first line is
  // well formed and the second has no tab, hence the :2: in the message.
  const Case cases[] = {
      {"a table", "# fused\ndont\tdo nt=n't\ncannot\tcan not\n", ""},
      {"the named file is missing", nullptr,
       "The splits file of the language [english] was not found: \"english.splits\""},
      {"a bad line", "dont\tdo nt\ngonna gon na\n",
       "{file}:2: expected the form, a tab and its parts"},
  };
  for (const Case& c : cases) {
    // Takes away the table left by the row before; otherwise the missing-file row would find it.
    fs::remove(trimel / "english.splits");
    fs::path table;
    if (c.file != nullptr) table = write("english.splits", c.file);
    write_config("english", json{{"splits", "english.splits"}, {"morph_chain", json::array()}});
    const auto engine = make();
    std::string expected = c.expected;
    if (const auto at = expected.find("{file}"); at != std::string::npos) {
      expected.replace(at, 6, table.string());
    }
    if (expected.empty()) {
      const auto module = engine->get_language_module(std::string("english"));
      ASSERT_TRUE(module->data->splits) << c.name;
      EXPECT_EQ(module->data->splits->size(), 2u) << c.name;
    } else {
      EXPECT_EQ(error_of([&] { engine->get_language_module(std::string("english")); }), expected)
          << c.name;
      EXPECT_TRUE(engine->language_modules.empty()) << c.name;
    }
  }

  // Without the key no table is looked for, even beside a file of the default name.
  write_config("english", json{{"morph_chain", json::array()}});
  // The file still on disk is the one with the bad line, so this load would fail if the table were
  // read.
  EXPECT_FALSE(make()->get_language_module(std::string("english"))->data->splits);
}

TEST_F(LanguageModulesTest, WordListsBecomeCheckedExpressions) {
  write("lists/english.abbrev", "Dr\\.\n# comment\nMr\\.\n");
  write("lists/english.abbrev.user", "Prof\\.\n");
  write("lists/english.apostrophe", "'s\n");
  write("lists/english.measure", "km\ncm\n");
  write("lists/english.language", json{{"abbreviations", "english.abbrev"},
                                       {"apostrophe", "english.apostrophe"},
                                       {"measure", "english.measure"},
                                       {"morph_chain", json::array()}}
                                      .dump());
  const auto engine = make();
  const auto module = engine->get_language_module(std::string("lists/english"));
  // Lines are joined with | into one expression. The # line is dropped, and the lines of the .user
  // file next to the list come last.
  EXPECT_EQ(module->data->abbreviations, "Dr\\.|Mr\\.|Prof\\.");
  EXPECT_EQ(module->data->apostrophes, "'s");
  EXPECT_EQ(module->data->measures, "km|cm");
  EXPECT_TRUE(module->get_measures().regex_match("cm"));

  // An opening bracket alone makes the joined km|( invalid.
  write("lists/english.measure", "km\n(\n");
  // A reload is decided by the configuration's write time, which is why that file is shifted and
  // not the changed list.
  shift_write_time(trimel / "lists/english.language", 5);
  const std::string message =
      error_of([&] { engine->get_language_module(std::string("lists/english")); });
  EXPECT_EQ(message.rfind("Could not load regex pattern invalid expression: ", 0), 0u) << message;
  EXPECT_NE(message.find("in [" + (trimel / "lists/english.measure").string() + ", ]"),
            std::string::npos)
      << message;
  // The stale copy was released before the failed load, and nothing replaced it.
  EXPECT_TRUE(engine->language_modules.empty());
}

TEST_F(LanguageModulesTest, LexiconsTaggerTablesAndPostaggerComeFromTheConfigurationsFolder) {
  const fs::path folder = trimel / "english";
  fs::create_directories(folder);
  const auto lexicon = tir::testing::lexicon_network({"house:house[+Nn-Std]"});
  ASSERT_TRUE(lexicon->Write((folder / "words.fst").string()));
  tir::testing::write_postagger(folder / "english.pos", {"0 1 N", "1"});
  // Emission keys join a word and a tag with ^^, transition keys two tags with a space.
  const tir::testing::HmmTables tables{
      {{"Nn-Std", "0.5"}}, {{"house^^Nn-Std", "0.25"}}, {{"Nn-Std Nn-Std", "0.75"}}};
  tir::testing::write_hmm_container(folder / "tables.hmm", tables);
  // The names are bare and the files lie in the english subfolder, not in the data folder itself,
  // so they are found only if resolved against the configuration's own folder.
  write("english/english.language",
        json{{"morph_chain", {{{"file", "words.fst"}, {"lookup", "plain"}}}},
             {"not_found", json::array()},
             {"property_chain", {{"props", {{{"file", "words.fst"}, {"lookup", "plain"}}}}}},
             {"hmm", "tables.hmm"},
             {"postagger", "english.pos"}}
            .dump());
  const auto engine = make();
  const auto module = engine->get_language_module(std::string("english/english"));
  const auto& data = *module->data;

  ASSERT_EQ(data.morph_chain.size(), 1u);
  EXPECT_EQ(data.morph_chain[0].filename, (folder / "words.fst").string());
  ASSERT_NE(data.morph_chain[0].fst, nullptr);
  // The network comes from the engine's cache.
  EXPECT_EQ(data.morph_chain[0].fst, engine->afst_cache.at((folder / "words.fst").string()));
  EXPECT_TRUE(data.not_found.empty());
  ASSERT_EQ(data.property_chain.count("props"), 1u);
  EXPECT_EQ(data.property_chain.at("props").size(), 1u);
  // The kept configuration stays as written; the descriptors hold the resolved paths.
  EXPECT_EQ((*data.config)["morph_chain"][0]["file"], "words.fst");

  // The expected values go through the support code's own conversion, so the test does not depend
  // on how probabilities are stored.
  EXPECT_EQ(data.hmm.start, tir::testing::hmm_resource(tables).start);
  for (const auto& [key, probability] : tables.emission) {
    EXPECT_EQ(tir::testing::emission_score(data.hmm, key),
              tir::testing::emission_score(tir::testing::hmm_resource(tables), key))
        << key;
  }
  EXPECT_EQ(data.hmm.transition, tir::testing::hmm_resource(tables).transition);
  EXPECT_NE(data.postagger, nullptr);
}

TEST_F(LanguageModulesTest, MissingOrUnreadableOptionalFilesLeaveTheirPartsEmpty) {
  write("english.pos", "not a network");
  // A missing hmm file and a postagger file that cannot be read leave empty members and no error,
  // unlike a missing lexicon of the morph chain, which fails the load.
  write_config(
      "english",
      {{"morph_chain", json::array()}, {"hmm", "missing.hmm"}, {"postagger", "english.pos"}});
  const auto engine = make();
  const auto module = engine->get_language_module(std::string("english"));
  EXPECT_TRUE(module->data->hmm.start.empty());
  EXPECT_TRUE(module->data->hmm.emission.empty());
  EXPECT_EQ(module->data->postagger, nullptr);
  EXPECT_TRUE(module->data->abbreviations.empty());
}

TEST_F(LanguageModulesTest, TheTestLanguageLoadsAsTheSupportLoaderLoadsIt) {
  tir::testing::TestLanguage language;
  // The test language lies in the second folder, so its key is cut against that one and comes out
  // as plain test.
  const auto engine = make({{"trimel", trimel.string() + ":" + language.folder().string()}});
  const auto module = engine->get_language_module(std::string("test"));
  const auto expected = tir::testing::load_language_module(language.config_path());

  EXPECT_EQ(module->key, "test");
  const auto& data = *module->data;
  EXPECT_EQ(data.abbreviations, expected->data->abbreviations);
  EXPECT_EQ(data.apostrophes, expected->data->apostrophes);
  EXPECT_EQ(data.measures, expected->data->measures);
  // Guards the comparisons above: two loaders that both found nothing would agree as well.
  EXPECT_FALSE(data.abbreviations.empty());
  EXPECT_EQ(data.token_map, expected->data->token_map);
  EXPECT_EQ(data.conditions.size(), 1u);
  EXPECT_EQ(data.detect_headers, expected->data->detect_headers);
  ASSERT_NE(data.tokenizer_rules, nullptr);
  EXPECT_EQ(data.tokenizer_rules_size, expected->data->tokenizer_rules_size);
  EXPECT_NE(module->get_tokenizer(), nullptr);
}

TEST_F(LanguageModulesTest, TheResourceManagerRunsAfterEveryFetch) {
  const fs::path english = write_config("english", json::object());
  write_config("dutch", json::object());
  // With top 1 and interval 0, loading dutch makes two entries, and the purge within that fetch
  // removes the one with the smaller last_access: 1000 for english against the present time for
  // dutch.
  const auto engine =
      make({{"resource_manager_config", R"({"languages":{"top":1},"interval":0})"}});
  const auto first = engine->get_language_module(std::string("english"));
  first->data->last_access = 1000;  // long ago: the first to go
  const auto second = engine->get_language_module(std::string("dutch"));
  ASSERT_EQ(engine->language_modules.size(), 1u);
  EXPECT_EQ(engine->language_modules.begin()->second, second->data);
  // The purged data lives on through the module that holds it.
  EXPECT_EQ(first->data->config_path, english.string());
}

}  // namespace

/*
 * Checks how compiled networks are read from disk and kept in memory. The loader tests write good
 * or damaged files to a temporary folder and pin the error text, log lines and time stamp of
 * tir::load_afst. The engine tests go through Engine::get_afst, which keeps a shared network per
 * path string and reloads it once the file's whole-second time passes the cached stamp. The last
 * group covers get_language_identifier_data, which searches several folders and holds on to the
 * first network it can read. Networks are compared by state count or by pointer.
 */
#include "core-afst/network_file.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "engine/engine.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "lookup/word_lookup.h"
#include "tests/support/log_capture.h"
#include "tests/support/lookup_networks.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tir::testing::CapturedLog;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// Networks told apart by their number of states.
std::shared_ptr<fst::StdVectorFst> network(const std::vector<std::string>& entries) {
  return tir::testing::lexicon_network(entries);
}

// ASSERT_TRUE needs a void function and leaves only this helper, so the calling test runs on after
// a failed write, though it is marked as failed.
void write(const fs::path& path, const fst::StdVectorFst& net) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(net.Write(path.string()));
}

// Drops the output symbol table, and the input table too unless keep_input is set. load_afst
// refuses such files, while the language identification search accepts one with neither table.
void write_without_tables(const fs::path& path, bool keep_input) {
  fst::StdVectorFst copy(*network({"house:house[+Nn]"}));
  if (!keep_input) copy.SetInputSymbols(nullptr);
  copy.SetOutputSymbols(nullptr);
  write(path, copy);
}

// Moves the file's time by `shift` from the start of its current second.
void set_time(const fs::path& path, fs::file_time_type::duration shift) {
  // floor, not a cast: the file clock's epoch may lie after the file's time.
  const auto whole =
      std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path).time_since_epoch());
  // For a file time of -3.4 s floor gives -4 s, where a cast would give -3 s and land in the next
  // second. With the fraction gone, a shift of 900ms stays within the second and 1s reaches the
  // next.
  fs::last_write_time(path, fs::file_time_type(whole) + shift);
}

// Other exception types escape from here and so fail the calling test.
std::string load_error(const std::string& path) {
  try {
    tir::load_afst(path);
  } catch (const tir::Exception& e) {
    return e.what();
  }
  return "no exception";
}

TEST(LoadAfst, ReadsNetworksWithBothSymbolTables) {
  TempDir dir;
  const fs::path path = dir.path() / "lexicon.fst";
  write(path, *network({"house:house[+Nn]", "tree:tree[+Nn]"}));
  const auto loaded = tir::load_afst(path.string());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->network->NumStates(),
            network({"house:house[+Nn]", "tree:tree[+Nn]"})->NumStates());
  // The file was written moments ago, so its stamp must be close to the system clock. A stamp
  // counted from the file clock's own epoch could be off by far more than five seconds.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(std::abs(loaded->time_stamp - now), 5) << "seconds since 1970";

  // If the first stamp is S, the file's time is now S + 2.7 s. Expecting S + 2 shows that the
  // fraction is cut off, as rounding would give S + 3.
  set_time(path, 2s + 700ms);
  EXPECT_EQ(tir::load_afst(path.string())->time_stamp, loaded->time_stamp + 2)
      << "whole seconds of the file's time";
}

TEST(LoadAfst, RejectsWhatIsNoUsableNetwork) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.fst").string();
  const std::string folder = dir.path().string();
  const std::string garbage = dir.write("garbage.fst", "this is no network").string();
  const std::string empty = dir.write("empty.fst", "").string();
  const fs::path no_tables = dir.path() / "no_tables.fst";
  const fs::path no_output_table = dir.path() / "no_output_table.fst";
  write_without_tables(no_tables, false);
  write_without_tables(no_output_table, true);
  struct Case {
    std::string path;
    std::string expected;
  };
  // A path with no regular file behind it, here a missing one and a folder, gets the get_afst
  // message. A file that exists but holds no network with both tables gets the get_fst one, and an
  // empty file belongs to this second group.
  const std::vector<Case> cases{
      {missing, "morph file not found :(get_afst)[" + missing + "]"},
      {folder, "morph file not found :(get_afst)[" + folder + "]"},
      {garbage, "Invalid/Corrupt morph file:(get_fst)[" + garbage + "]"},
      {empty, "Invalid/Corrupt morph file:(get_fst)[" + empty + "]"},
      {no_tables.string(), "Invalid/Corrupt morph file:(get_fst)[" + no_tables.string() + "]"},
      {no_output_table.string(),
       "Invalid/Corrupt morph file:(get_fst)[" + no_output_table.string() + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(load_error(c.path), c.expected);
  }
}

// Files whose header or body would make OpenFst's reader reserve gigabytes, point arcs past the
// last state, or name labels the tables lack: each is refused with the loader's own message, and
// nothing but tir::Exception leaves it.
TEST(LoadAfst, RefusesCorruptAndHostileFiles) {
  TempDir dir;
  auto good_network = network({"house:house[+Nn]"});
  std::ostringstream out;
  good_network->Write(out, fst::FstWriteOptions("test"));
  const std::string good = out.str();
  // A state takes 12 bytes, a 4-byte final weight and an 8-byte arc count, and each arc 16: input
  // label, output label, weight and target state at 4 bytes each. Counting back from the end of
  // the file avoids having to know how long the symbol tables between header and states are.
  std::size_t body = 0;
  for (fst::StateIterator<fst::StdVectorFst> it(*good_network); !it.Done(); it.Next()) {
    body += 12 + 16 * good_network->NumArcs(it.Value());
  }
  const std::size_t first_arc_count = good.size() - body + 4;
  // 24 is the first state's 12 bytes plus the 12 bytes of labels and weight that precede the
  // target. The first state must have an arc for this to hold.
  const std::size_t first_target = good.size() - body + 24;
  // Changes bytes in a copy, so the length and the other fields stay intact. The type of `value`
  // decides how many bytes are overwritten: the cases pass std::int64_t for counts and the start
  // state, but std::int32_t for an arc's target.
  const auto patched = [&](std::size_t offset, auto value) {
    std::string data = good;
    std::memcpy(&data[offset], &value, sizeof value);
    return data;
  };
  // OpenFst copies share their states until one is changed. The mutable iterator gives this copy
  // states of its own, so good_network keeps its labels.
  auto relabelled = std::make_shared<fst::StdVectorFst>(*good_network);
  {
    fst::MutableArcIterator<fst::StdVectorFst> arcs(relabelled.get(), relabelled->Start());
    fst::StdArc arc = arcs.Value();
    arc.ilabel = 5000;
    arcs.SetValue(arc);
  }
  std::ostringstream relabelled_out;
  relabelled->Write(relabelled_out, fst::FstWriteOptions("test"));

  struct Case {
    const char* name;
    std::string data;
  };
  // The start state sits at offset 42 and the state count at 50: magic number 4, "vector" 4 + 6,
  // "standard" 4 + 8, version 4, flags 4 and properties 8 add up to 42. The type name in the first
  // case claims 0x7FFFFFF0 bytes, though only ten follow. Cutting 7 bytes leaves the last record
  // incomplete.
  const Case cases[] = {
      {"18 bytes naming a 2 GB type",
       good.substr(0, 4) + std::string("\xF0\xFF\xFF\x7F", 4) + "vectorabcd"},
      {"2^40 states", patched(50, std::int64_t(1) << 40)},
      {"2^40 arcs in the first state", patched(first_arc_count, std::int64_t(1) << 40)},
      {"arc past the last state", patched(first_target, std::int32_t(100000))},
      {"start past the last state", patched(42, std::int64_t(100000))},
      {"truncated", good.substr(0, good.size() - 7)},
      {"input label past the table", relabelled_out.str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("corrupt.fst", c.data).string();
    std::string error = "no exception";
    // An oversized reservation would surface as std::bad_alloc or std::length_error. Turned into
    // text, it fails the comparison below with its own message and the remaining cases still run.
    try {
      tir::load_afst(path);
    } catch (const tir::Exception& e) {
      error = e.what();
    } catch (const std::exception& e) {
      error = std::string("foreign exception: ") + e.what();
    }
    EXPECT_EQ(error, "Invalid/Corrupt morph file:(get_fst)[" + path + "]");
  }

  // What the last refusal spares the lookups.
  tir::afst::WordLookup lookup(relabelled, nullptr);
  // This network comes straight from memory, past the loader's check, so the lookup meets label
  // 5000 and throws.
  EXPECT_THROW(lookup.up("house"), std::out_of_range);
}

TEST(LoadAfst, LogsTheReasonOfARefusal) {
  TempDir dir;
  const std::string path = dir.write("text.fst", "this is no network").string();
  CapturedLog log;
  EXPECT_THROW(tir::load_afst(path), tir::Exception);
  // The load line comes ahead of the refusal, so refused files are logged as well. The log names
  // the reason, which the exception's general message leaves out.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"[afst] load" + path,
                                                   "[afst] refused " + path + ": not a network"}));
}

TEST(LoadAfst, LogsEachRead) {
  TempDir dir;
  const fs::path path = dir.path() / "lexicon.fst";
  write(path, *network({"a:b"}));
  CapturedLog log;
  tir::load_afst(path.string());
  EXPECT_EQ(log.texts(), std::vector<std::string>{"[afst] load" + path.string()});
}

// An engine over a fresh data root, and one network file in it.
class NetworkCache : public ::testing::Test {
 protected:
  NetworkCache() : root(dir.path() / "root"), file(dir.path() / "lexicon.fst") {
    fs::create_directories(root);
    write(file, *network({"house:house[+Nn]"}));
  }

  // Each call gives an engine with caches of its own. `trimel` is a colon-separated list of search
  // folders, and the empty default means none.
  std::shared_ptr<tir::Engine> make(const std::string& trimel = "") const {
    nlohmann::json options{{"root_path", root.string()}, {"trimel", trimel}};
    return std::shared_ptr<tir::Engine>(
        new tir::Engine(tir::convert_string_to_api_options(options.dump())));
  }

  std::string cache_error(const tir::Engine& engine, const std::string& path) const {
    try {
      engine.get_afst(path);
    } catch (const tir::Exception& e) {
      return e.what();
    }
    return "no exception";
  }

  // Must stay declared before root and file, which are initialised from its path.
  TempDir dir;
  fs::path root;
  fs::path file;
  // Lives as long as the fixture, so it is in force whenever a test body calls make().
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
};

TEST_F(NetworkCache, SameFileSameNetworkUntilItBecomesNewer) {
  set_time(file, 0s);
  // The whole second the cached copy carries.
  fs::file_time_type cached_second = fs::last_write_time(file);
  const auto engine = make();
  const auto first = engine->get_afst(file.string());
  // Shared pointers compare by address, so this holds only if the second call returns the very
  // same object.
  EXPECT_EQ(engine->get_afst(file.string()), first);

  struct Step {
    const char* name;
    std::vector<std::string> entries;  // rewritten content
    fs::file_time_type::duration shift;
    bool reloaded;
  };
  // With the cached stamp at second T, T + 0.9 floors to T and T - 10 lies before it, so neither
  // counts as newer although the content has changed. T + 1 is newer and causes a reload, and the
  // last step repeats that same time.
  const std::vector<Step> steps{
      {"rewritten within the same second", {"tree:tree[+Nn]"}, 900ms, false},
      {"made older", {"tree:tree[+Nn]"}, -10s, false},
      {"rewritten a second later", {"house:house[+Nn]", "tree:tree[+Nn]"}, 1s, true},
      {"unchanged since", {"house:house[+Nn]", "tree:tree[+Nn]"}, 0s, false},
  };
  std::shared_ptr<tir::afst::AFst> current = first;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    write(file, *network(step.entries));
    fs::last_write_time(file, cached_second + step.shift);
    const auto now = engine->get_afst(file.string());
    EXPECT_EQ(now != current, step.reloaded);
    // Later shifts count from the stamp of the copy now cached, so the last step's 0s means T + 1.
    if (step.reloaded) cached_second += step.shift;
    current = now;
  }
  EXPECT_EQ(current->network->NumStates(),
            network({"house:house[+Nn]", "tree:tree[+Nn]"})->NumStates());
  EXPECT_EQ(current->time_stamp, first->time_stamp + 1);
  // A holder of the replaced network can go on using it.
  EXPECT_EQ(first->network->NumStates(), network({"house:house[+Nn]"})->NumStates());
  // The reload took over the existing key instead of adding a second entry.
  EXPECT_EQ(engine->afst_cache.size(), 1u);
}

TEST_F(NetworkCache, VanishedFileKeepsItsNetwork) {
  const auto engine = make();
  const auto first = engine->get_afst(file.string());
  fs::remove(file);
  // With no file time left to compare, the cached copy is returned instead of an error.
  EXPECT_EQ(engine->get_afst(file.string()), first);
}

TEST_F(NetworkCache, EachSpellingOfAPathIsItsOwnEntry) {
  const auto engine = make();
  const auto absolute = engine->get_afst(file.string());
  // Both strings name one file, but the key is the path as given, so the file is loaded twice into
  // separate objects.
  const auto relative = engine->get_afst(fs::relative(file).string());
  EXPECT_NE(absolute, relative);
  EXPECT_EQ(engine->afst_cache.size(), 2u);
}

TEST_F(NetworkCache, FileWithoutNetworkIsNeverCached) {
  const auto engine = make();
  const std::string path = dir.write("broken.fst", "no network here").string();
  const std::string expected = "Invalid/Corrupt morph file:(get_fst)[" + path + "]";
  EXPECT_EQ(cache_error(*engine, path), expected);
  EXPECT_EQ(engine->afst_cache.count(path), 0u);
  EXPECT_EQ(cache_error(*engine, path), expected) << "asked again, read again";

  // No time shift is needed: without a cached entry there is no stamp to compare, so the file is
  // read even if it was repaired within the same second.
  write(path, *network({"house:house[+Nn]"}));
  const auto repaired = engine->get_afst(path);
  ASSERT_NE(repaired, nullptr);
  EXPECT_EQ(engine->afst_cache.at(path), repaired);
}

TEST_F(NetworkCache, NewerBrokenFileKeepsTheCachedNetwork) {
  const auto engine = make();
  const auto first = engine->get_afst(file.string());
  // Taken before the rewrite, so the shifts below count from the time of the cached file.
  const auto stamped = fs::last_write_time(file);
  dir.write("lexicon.fst", "broken");
  fs::last_write_time(file, stamped + 2s);
  EXPECT_EQ(cache_error(*engine, file.string()),
            "Invalid/Corrupt morph file:(get_fst)[" + file.string() + "]");
  // The failed reload leaves the old entry in place, but the caller gets the exception and not the
  // old network as a fallback.
  EXPECT_EQ(engine->afst_cache.at(file.string()), first);

  write(file, *network({"tree:tree[+Nn]"}));
  fs::last_write_time(file, stamped + 3s);
  EXPECT_NE(engine->get_afst(file.string()), first);
}

TEST_F(NetworkCache, MissingFileIsReportedAndNotCached) {
  const auto engine = make();
  const std::string missing = (dir.path() / "missing.fst").string();
  EXPECT_EQ(cache_error(*engine, missing), "morph file not found :(get_afst)[" + missing + "]");
  EXPECT_TRUE(engine->afst_cache.empty());
}

class LanguageIdentificationData : public NetworkCache {
 protected:
  LanguageIdentificationData() : first(dir.path() / "first"), second(dir.path() / "second") {
    fs::create_directories(first);
    fs::create_directories(second);
  }

  std::string folders() const { return first.string() + ":" + second.string(); }

  std::string lid_error(const tir::Engine& engine) const {
    try {
      engine.get_language_identifier_data();
    } catch (const tir::Exception& e) {
      return e.what();
    }
    return "no exception";
  }

  fs::path first;
  fs::path second;
  // Four networks of different sizes.
  const std::vector<std::vector<std::string>> sizes{
      {"a:a"}, {"a:a", "bb:bb"}, {"a:a", "bb:bb", "ccc:ccc"}, {"a:a", "bb:bb", "ccc:ccc", "d:d"}};
};

TEST_F(LanguageIdentificationData, FirstReadableCandidateWins) {
  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, int>> files;  // file and network size; -1 writes garbage
    int expected;
  };
  const fs::path under_root = root / "trimel" / "lid.fst";
  const std::vector<Case> cases{
      {"the root's data folder first", {{under_root, 0}, {first / "lid.fst", 1}}, 0},
      {"then the search paths in order", {{first / "lid.fst", 1}, {second / "lid.fst", 2}}, 1},
      {"unreadable candidates are passed over",
       {{under_root, -1}, {first / "lid.fst", -1}, {second / "lid.fst", 3}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the previous case's candidates have to go first. Both remove
    // calls accept paths that do not exist.
    fs::remove_all(root / "trimel");
    fs::remove(first / "lid.fst");
    fs::remove(second / "lid.fst");
    for (const auto& [path, size] : c.files) {
      if (size < 0) {
        fs::create_directories(path.parent_path());
        dir.write(fs::relative(path, dir.path()).string(), "garbage");
      } else {
        write(path, *network(sizes[static_cast<std::size_t>(size)]));
      }
    }
    // An engine keeps the data it has found, so each case needs a new one.
    const auto engine = make(folders());
    const auto lid = engine->get_language_identifier_data();
    ASSERT_NE(lid, nullptr);
    // In the last case two garbage files are passed over, and the state count must be that of
    // sizes[3], the network with four entries.
    EXPECT_EQ(lid->network->NumStates(),
              network(sizes[static_cast<std::size_t>(c.expected)])->NumStates());
    EXPECT_EQ(engine->lid_data, lid);
  }
}

TEST_F(LanguageIdentificationData, SymbolTablesAreNotRequired) {
  write_without_tables(second / "lid.fst", false);
  const auto engine = make(folders());
  EXPECT_NE(engine->get_language_identifier_data(), nullptr);
}

TEST_F(LanguageIdentificationData, NothingReadableFailsAndLaterCallsSearchAgain) {
  const auto engine = make(folders());
  // The engine logs its search folders resolved, which matters when the temporary folder lies
  // behind a symbolic link. The root is expected as it was spelled.
  const std::string a = fs::canonical(first).string();
  const std::string b = fs::canonical(second).string();
  {
    CapturedLog log;
    EXPECT_EQ(lid_error(*engine), "Could not load language identification data. [lid.fst]");
    // The root's folder is tried first, then each search folder in order. The closing line puts a
    // colon after every folder, so its list also ends in one.
    const std::vector<std::string> expected{
        "get_language_identifier_data " + (root / "trimel" / "lid.fst").string(),
        "get_language_identifier_data " + a + "/lid.fst",
        "get_language_identifier_data " + b + "/lid.fst",
        "Could not load language identification data. [lid.fst] in [" + a + ":" + b + ":]",
    };
    EXPECT_EQ(log.texts(tir::wlog::debug), expected);
  }
  EXPECT_EQ(engine->lid_data, nullptr);
  EXPECT_EQ(lid_error(*engine), "Could not load language identification data. [lid.fst]");

  // The failure was not remembered, so the same engine finds a file that appears later.
  write(second / "lid.fst", *network(sizes[1]));
  EXPECT_EQ(lid_error(*engine), "no exception");
}

TEST_F(LanguageIdentificationData, NoSearchPathsLeaveTheListEmpty) {
  const auto engine = make();
  CapturedLog log;
  EXPECT_EQ(lid_error(*engine), "Could not load language identification data. [lid.fst]");
  // An empty option yields no search folder at all, hence nothing between the brackets.
  EXPECT_TRUE(log.has("Could not load language identification data. [lid.fst] in []"));
}

TEST_F(LanguageIdentificationData, LoadedOnceForTheEngineLife) {
  write(first / "lid.fst", *network(sizes[0]));
  const auto engine = make(folders());
  const auto loaded = engine->get_language_identifier_data();
  const auto stamped = fs::last_write_time(first / "lid.fst");
  // The replacement is larger and gets a time five seconds newer, which would make get_afst
  // reload. This data is not checked against the file's time.
  write(first / "lid.fst", *network(sizes[2]));
  fs::last_write_time(first / "lid.fst", stamped + 5s);
  CapturedLog log;
  EXPECT_EQ(engine->get_language_identifier_data(), loaded);
  EXPECT_TRUE(log.lines().empty()) << "no candidate is read again";
}

}  // namespace

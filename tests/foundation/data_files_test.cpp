/*
 * Checks how a data file name becomes a path. generate_filename first tries the name as given and
 * then searches a list of folders, either for the plain name or, for "@latest", for the highest
 * version present; an empty path means not found. filename_generator takes the name from a section
 * of a JSON configuration and resolves it in the same manner. The fixture makes an otherwise empty
 * folder the working directory, so a relative name exists as given only when a test puts it there.
 */
#include "foundation/data_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/current_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::core::filename_generator;
using tir::core::generate_filename;
using tir::testing::CapturedLog;
using tir::testing::CaptureStderr;
using tir::testing::CaptureStdout;
using tir::testing::ScopedCurrentDir;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;


// A temporary data root that is also the working directory, so relative names never hit files
// of the build tree.
class DataFiles : public ::testing::Test {
 protected:
  DataFiles() : cwd_(make_work()) {}

  fs::path make_work() {
    fs::create_directories(tmp.path() / "work");
    return tmp.path() / "work";
  }
  fs::path at(const std::string& relative) const { return tmp.path() / relative; }
  // Returns the full path of the new file, so a test can create it and use its name in one step.
  fs::path file(const std::string& relative) const { return tmp.write(relative, "x"); }
  std::vector<fs::path> folders(const std::vector<std::string>& names) const {
    std::vector<fs::path> out;
    for (const auto& name : names) out.push_back(at(name));
    return out;
  }

  // Must stay declared before cwd_. Members are initialised in declaration order, and make_work()
  // needs tmp while cwd_ is being set up; on destruction cwd_ goes first, while the folder still
  // exists.
  TempDir tmp;

 private:
  ScopedCurrentDir cwd_;
};

TEST_F(DataFiles, NameThatExistsAsGivenIsReturnedUnchanged) {
  file("A/english.language");
  // This copy lies in the working directory, so the relative name exists as given and wins over
  // the one in A. The result stays relative and is not made absolute.
  file("work/english.language");
  EXPECT_EQ(generate_filename("english.language", folders({"A"})), fs::path("english.language"));

  const fs::path absolute = file("elsewhere/lexicon.fst");
  EXPECT_EQ(generate_filename(absolute.string(), folders({"A"})), absolute);
}

TEST_F(DataFiles, PlainNameTakesTheFirstFolderThatHoldsIt) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string name;
    std::string expected;  // relative to the data root; empty for not found
  };
  const std::vector<Case> cases = {
      {"first folder wins",
       {"A/english.language", "B/english.language"},
       {"A", "B"},
       "english.language",
       "A/english.language"},
      {"later folder",
       {"B/english.language"},
       {"A", "B"},
       "english.language",
       "B/english.language"},
      {"missing folder is passed over",
       {"B/english.language"},
       {"missing", "B"},
       "english.language",
       "B/english.language"},
      {"directory part joined too",
       {"A/english.language", "B/sub/english.language"},
       {"A", "B"},
       "sub/english.language",
       "B/sub/english.language"},
      {"versioned name searched as written",
       {"A/english@1.0.0.language"},
       {"A"},
       "english@1.0.0.language",
       "A/english@1.0.0.language"},
      {"not found", {"A/english.language"}, {"A"}, "dutch.language", ""},
      {"no folders", {"A/english.language"}, {}, "english.language", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh root for each row keeps the files of one case out of the next.
    TempDir root;
    std::vector<fs::path> search;
    for (const auto& f : c.files) root.write(f, "x");
    // Search folders are only named here, not created. A folder that receives no file, such as
    // "missing", does not exist on disk.
    for (const auto& f : c.folders) search.push_back(root.path() / f);
    const fs::path expected = c.expected.empty() ? fs::path() : root.path() / c.expected;
    EXPECT_EQ(generate_filename(c.name, search), expected);
  }
}

// The "@latest" search works in two steps: it finds the highest version among the matching files
// of all folders, then rebuilds a name from that version and looks for it. When the rebuilt name
// does not exist the answer is an empty path, not the next lower version.
TEST_F(DataFiles, LatestResolvesToTheHighestVersionPresent) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string name;
    std::string expected;  // relative to the data root; empty for not found
  };
  const std::vector<Case> cases = {
      {"numbers compare as numbers",
       {"A/english@1.2.0.language", "B/english@1.10.0.language"},
       {"A", "B"},
       "english@latest.language",
       "B/english@1.10.0.language"},
      {"highest within one folder",
       {"A/english@1.9.0.language", "A/english@1.10.0.language", "A/english@0.9.9.language"},
       {"A"},
       "english@latest.language",
       "A/english@1.10.0.language"},
      {"a tie goes to the later folder",
       {"A/english@1.2.0.language", "B/english@1.2.0.language"},
       {"A", "B"},
       "english@latest.language",
       "B/english@1.2.0.language"},
      {"two-number version is rebuilt with three numbers and not found",
       {"A/english@1.2.language"},
       {"A"},
       "english@latest.language",
       ""},
      {"dev build when no numbered version",
       {"A/english@dev.language"},
       {"A"},
       "english@latest.language",
       "A/english@dev.language"},
      {"any numbered version beats dev",
       {"A/english@dev.language", "B/english@0.1.0.language"},
       {"A", "B"},
       "english@latest.language",
       "B/english@0.1.0.language"},
      {"0.0.0 counts as no version",
       {"A/english@0.0.0.language"},
       {"A"},
       "english@latest.language",
       ""},
      {"the prefix may occur anywhere in the path",
       {"A/old-english@3.0.0.language", "A/english@1.0.0.language"},
       {"A"},
       "english@latest.language",
       ""},
      {"other extensions take no part",
       {"A/english@9.0.0.dom", "A/english@1.0.0.language"},
       {"A"},
       "english@latest.language",
       "A/english@1.0.0.language"},
      {"text between marker and extension is dropped",
       {"A/english@2.0.0.language"},
       {"A"},
       "english@latest-beta.language",
       "A/english@2.0.0.language"},
      {"no extension: every file takes part, the name is rebuilt without one",
       {"A/english@2.0.0", "A/english@1.0.0", "A/english@5.0.0.language"},
       {"A"},
       "english@latest",
       "A/english@2.0.0"},
      {"missing folders are skipped",
       {"B/english@1.0.0.language"},
       {"missing", "B"},
       "english@latest.language",
       "B/english@1.0.0.language"},
      {"an at sign in a folder name is not a version",
       {"data@2/english@1.2.3.language"},
       {"data@2"},
       "english@latest.language",
       "data@2/english@1.2.3.language"},
      {"only the folders themselves are listed",
       {"A/deeper/english@7.0.0.language", "A/english@1.0.0.language"},
       {"A"},
       "english@latest.language",
       "A/english@1.0.0.language"},
      {"nothing present", {"A/dutch@1.0.0.language"}, {"A"}, "english@latest.language", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir root;
    std::vector<fs::path> search;
    for (const auto& f : c.files) root.write(f, "x");
    for (const auto& f : c.folders) search.push_back(root.path() / f);
    const fs::path expected = c.expected.empty() ? fs::path() : root.path() / c.expected;
    EXPECT_EQ(generate_filename(c.name, search), expected);
  }
}

TEST_F(DataFiles, LatestIgnoresFoldersWithTheVersionedName) {
  // With its version 9.0.0 this folder would win if folders counted as candidates.
  fs::create_directories(at("A/english@9.0.0.language"));
  file("A/english@1.0.0.language");
  EXPECT_EQ(generate_filename("english@latest.language", folders({"A"})),
            at("A/english@1.0.0.language"));
}

TEST_F(DataFiles, LatestOverASearchFolderThatIsAFileRaises) {
  file("plain");
  // The "@latest" search has to list each folder, and listing a plain file fails. Only a path that
  // does not exist is skipped quietly.
  EXPECT_THROW(generate_filename("english@latest.language", folders({"plain"})),
               fs::filesystem_error);
  // The plain search only asks for status, which reports such a path as missing.
  EXPECT_EQ(generate_filename("english.language", folders({"plain"})), fs::path());
}

TEST_F(DataFiles, TracesEachStepOfThePlainSearch) {
  file("B/english.language");
  CapturedLog log;
  generate_filename("english.language", folders({"A", "B"}));
  const std::string a = at("A/english.language").string();
  const std::string b = at("B/english.language").string();
  // Each candidate is logged before it is tested, so the line for A appears although that folder
  // was never created. Candidate paths are in quotes and the found path is not; the comparison is
  // exact, so any rewording or reordering of the messages fails here.
  const std::vector<std::string> expected = {
      "-- checking filename: english.language",
      "-- stem has @latest version: stem=english",
      "-- checking filename: \"" + a + "\"",
      "-- checking filename: \"" + b + "\"",
      "-- found filename: " + b,
  };
  EXPECT_EQ(log.texts(), expected);
}

TEST_F(DataFiles, TracesTheDevBuildOfTheLatestSearch) {
  // With only a dev build present, the search reports it as such, then checks it and accepts it
  // like a numbered version.
  file("A/english@dev.language");
  CapturedLog log;
  generate_filename("english@latest.language", folders({"A"}));
  const std::string dev = at("A/english@dev.language").string();
  const std::vector<std::string> expected = {
      "-- checking filename: english@latest.language",
      "-- stem has @latest version: stem=english@latest",
      "-- found DEV filename: " + dev + "for english@latest.language",
      "-- checking filename 1: " + dev + "for english@latest.language",
      "-- found filename: " + dev + "for english@latest.language",
  };
  EXPECT_EQ(log.texts(), expected);
}

TEST_F(DataFiles, TracesOnlyAtTraceLevel) {
  file("A/english.language");
  CapturedLog log;
  EXPECT_EQ(generate_filename("english.language", folders({"A"})), at("A/english.language"));
  // A successful lookup adds nothing at debug level; its steps are visible only to someone who
  // asks for trace.
  EXPECT_TRUE(log.received_at(tir::wlog::debug).empty());
}

TEST_F(DataFiles, GeneratorFindsTheConfiguredFile) {
  // Each section takes a different route: "hmm" is found in the config folder before the data
  // folder, "abbreviations" is an absolute path used as it stands despite a file of the same name
  // in data, "measure" exists relative to the working directory, and "apostrophe" is nowhere and
  // gives an empty path.
  const nlohmann::json config = {
      {"hmm", "english.hmm"},
      {"abbreviations", at("abs/english.abbrev").string()},
      {"measure", "local.measure"},
      {"apostrophe", "nowhere.apostrophe"},
  };
  const std::string base = "english";
  file("config/english.hmm");
  file("data/english.hmm");
  file("abs/english.abbrev");
  file("data/english.abbrev");
  file("work/local.measure");
  const filename_generator generator(at("config"), at("data"), config, base);

  EXPECT_EQ(generator(".hmm", "hmm"), at("config/english.hmm"));
  EXPECT_EQ(generator(".abbrev", "abbreviations"), at("abs/english.abbrev"));
  EXPECT_EQ(generator(".measure", "measure"), fs::path("local.measure"));
  EXPECT_EQ(generator(".apostrophe", "apostrophe"), fs::path());

  // The second constructor takes the search folders as a list, in order of preference; "missing"
  // is passed over and the copy in data is found.
  const filename_generator data_only(folders({"missing", "data"}), config, base);
  EXPECT_EQ(data_only(".hmm", "hmm"), at("data/english.hmm"));
}

TEST_F(DataFiles, GeneratorGivesNothingForAMissingSection) {
  const std::string base = "english";
  // The file exists under the base name, yet it must not be found: without a section in the
  // configuration the generator does not fall back on base name and extension.
  file("data/english.postagger");
  // An object without the key, an array that merely contains the word and a null document all
  // count as a missing section, and none of them may throw.
  for (const nlohmann::json& config :
       {nlohmann::json::object(), nlohmann::json::array({"postagger"}), nlohmann::json()}) {
    SCOPED_TRACE(config.dump());
    const filename_generator generator(folders({"data"}), config, base);
    {
      ScopedEnv strict("VEXLAN_STRICT_CONFIG", nullptr);
      CaptureStderr err;
      EXPECT_EQ(generator(".postagger", "postagger"), fs::path());
      EXPECT_EQ(err.finish(), "");
    }
    {
      // The presence of the variable decides, not its value: set to an empty text it already turns
      // the warning on. The result is the same empty path in both modes, and stderr stays quiet
      // because the warning goes to the log.
      ScopedEnv strict("VEXLAN_STRICT_CONFIG", "");
      CaptureStderr err;
      tir::testing::CapturedLog log;
      EXPECT_EQ(generator(".postagger", "postagger"), fs::path());
      EXPECT_EQ(err.finish(), "");
      EXPECT_EQ(log.texts(tir::wlog::warning),
                std::vector<std::string>{
                    "-- [language.config] `postagger` section missing in config file."});
    }
  }
}

TEST_F(DataFiles, GeneratorRefusesAValueThatIsNotText) {
  const std::string base = "english";
  // A section that is present with the wrong type is an error, unlike a missing one. This includes
  // null: {"hmm": null} throws, while {} gives an empty path.
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nullptr, "null"},
      {nlohmann::json::object(), "object"},
      {nlohmann::json::array(), "array"},
      {true, "boolean"},
      {3, "number"},
  };
  for (const auto& [value, type] : cases) {
    SCOPED_TRACE(type);
    const nlohmann::json config = {{"hmm", value}};
    // Built outside the try block, because construction must succeed; the type is only checked
    // when the section is asked for.
    const filename_generator generator(folders({"data"}), config, base);
    try {
      generator(".hmm", "hmm");
      ADD_FAILURE() << "no error";
    } catch (const nlohmann::json::type_error& error) {
      EXPECT_EQ(error.id, 302);
      EXPECT_EQ(std::string(error.what()),
                "[json.exception.type_error.302] type must be string, but is " + type);
    }
  }
}

TEST(DataFileNames, ChangeExtensionReplacesOrRemovesIt) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  // Only the last extension is replaced, so "english.tar.gz" becomes "english.tar.zip". A missing
  // dot is added to the new extension, an empty one removes the old, and the dot in the folder
  // name "data.d" is not taken for an extension.
  const Case cases[] = {
      {"data/english.dom_info", ".dom", "data/english.dom"},
      {"data/english", ".dom", "data/english.dom"},
      {"data/english.dom", "", "data/english"},
      {"data/english.tar.gz", ".zip", "data/english.tar.zip"},
      {"data.d/english", "dom", "data.d/english.dom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path original(c.path);
    EXPECT_EQ(std::filesystem::change_extension(original, c.extension).string(), c.expected);
    // The argument must be left as it was; the new path is a separate result.
    EXPECT_EQ(original.string(), c.path);
  }
}

TEST(DataFileNames, TestHookOnlyLogsTheName) {
  CaptureStdout out;
  tir::testing::CapturedLog log;
  // The name must come back as written, with "@latest" unresolved, in a single debug line.
  tir::core::test_generate_filename("english@latest.language");
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(log.texts(tir::wlog::debug),
            std::vector<std::string>{"--->>>>>>>>>>english@latest.language"});
}

}  // namespace

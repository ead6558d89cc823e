/*
 * Checks how the installation root and the data folders are settled before the engine starts work.
 * fill_in_sdk_paths reads both from an option store, fills gaps from the environment and from
 * default places, writes what it finds back into the same store, logs its steps and throws when a
 * path does not exist. The root is settled first because the default data folders are looked for
 * inside and beside it. The remaining tests cover the helpers that derive folders from an
 * installed library or from the running program.
 */
#include "foundation/data_roots.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::testing::CapturedLog;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// Each test case needs its own store, because fill_in_sdk_paths changes the one it is given. The
// default gives a store in which no option is set.
std::shared_ptr<tir::IOptions> store(const std::string& json = "") {
  return tir::convert_string_to_api_options(json);
}

// Adds quotes but escapes nothing, so the text must not contain quotes or backslashes.
std::string json_text(const std::string& text) { return "\"" + text + "\""; }

// Turns success and failure into a text, so that tables can compare both in the same way. Only
// tir::Exception is caught; any other exception type fails the test.
std::string message_of(const std::shared_ptr<tir::IOptions>& options) {
  try {
    tir::fill_in_sdk_paths(options);
  } catch (const tir::Exception& e) {
    return e.what();
  }
  return "no exception";
}

// The installation folder this very test program gets when nothing else names a root.
fs::path program_root() {
  // On Linux /proc/self/exe links to the running executable. The expected value goes through
  // sdk_of_program, whose own rules are checked by the InstallationFolder tests below.
  return tir::system::path::sdk_of_program(fs::read_symlink("/proc/self/exe"));
}

// A root folder with or without data folders inside and beside it, and no environment.
class DataRoots : public ::testing::Test {
 protected:
  // The initialiser uses dir, so dir must stay declared before root.
  DataRoots() : root(dir.path() / "root") { fs::create_directories(root); }

  fs::path make(const fs::path& folder) const {
    fs::create_directories(folder);
    return folder;
  }

  TempDir dir;
  fs::path root;
  // Both variables are unset for each test, so settings of the calling shell cannot change a
  // result. Tests that need a value set it with a further ScopedEnv in an inner scope.
  ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
};

TEST_F(DataRoots, ValuesGivenInTheOptionsAreOnlyCheckedAndLogged) {
  const fs::path trimel = make(root / "trimel");
  const std::string json = "{\"root_path\":" + json_text(root.string()) +
                           ",\"trimel\":" + json_text(trimel.string()) + "}";
  const auto options = store(json);
  CapturedLog log;
  tir::fill_in_sdk_paths(options);

  // When both values are given, the store must read back character for character as it was:
  // nothing added, reordered or rewritten.
  EXPECT_EQ(options->str(), json);
  const std::vector<std::pair<unsigned short, std::string>> expected{
      {tir::wlog::trace, "Engine Options check_sdk_filesystem [" + json + "]"},
      {tir::wlog::info, "VEXLAN_ROOT : [" + root.string() + "]"},
      {tir::wlog::info, "TRIMEL_ROOT : [" + trimel.string() + "]"},
      {tir::wlog::trace, " TRIMEL_PATH : [" + trimel.string() + "]"},
  };
  EXPECT_EQ(log.lines(), expected);
}

TEST_F(DataRoots, RootComesFromTheFirstSourceThatGivesOne) {
  // Written with a ".." segment: a root from the options or the environment stays as written.
  const std::string spelled = (root / "sub" / "..").string();
  // The path "root/sub/.." resolves only while sub exists, and the chosen root is checked for
  // existence.
  make(root / "sub");
  struct Case {
    const char* name;
    std::string options;
    const char* environment;  // VEXLAN_ROOT, null for unset
    std::string expected;
  };
  const std::vector<Case> cases{
      {"option", "{\"root_path\":" + json_text(spelled) + "}", nullptr, spelled},
      {"option wins over environment", "{\"root_path\":" + json_text(spelled) + "}", "/elsewhere",
       spelled},
      {"empty option counts as absent", "{\"root_path\":\"\"}", spelled.c_str(), spelled},
      {"environment", "", spelled.c_str(), spelled},
      // A statically linked program has no library folder, so the program's folder decides.
      {"program folder", "", nullptr, program_root().string()},
      {"empty environment falls through to the program folder", "", "", program_root().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overrides the unset variable of the fixture for this row only.
    ScopedEnv variable("VEXLAN_ROOT", c.environment);
    const auto options = store(c.options);
    tir::fill_in_sdk_paths(options);
    EXPECT_EQ(options->get("root_path"), c.expected);
  }
}

TEST_F(DataRoots, RootFromTheProgramFolderLogsEachStep) {
  const std::string root_line = "VEXLAN_ROOT : [" + program_root().string() + "]";
  struct Case {
    const char* environment;  // VEXLAN_ROOT, null for unset
    std::vector<std::string> expected;
  };
  // Set but empty and unset are different here: an empty variable skips the attempt with the
  // library folder, so the two lines starting with "Using:" are absent. Both end at the program's
  // folder.
  const std::vector<Case> cases{
      {"",
       {"Engine Options check_sdk_filesystem [{\"trimel\":\"\"}]",
        "No root_path option, looking for VEXLAN_ROOT ... ",
        "Still no root_path option, looking for ./vex... ", root_line, "TRIMEL_ROOT : []"}},
      // Unset: the library folder is tried first; this program has none.
      {nullptr,
       {"Engine Options check_sdk_filesystem [{\"trimel\":\"\"}]",
        "No root_path option, looking for VEXLAN_ROOT ... ",
        "Using:", "Engine options{\"trimel\":\"\"}",
        "Still no root_path option, looking for ./vex... ", root_line, "TRIMEL_ROOT : []"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment == nullptr ? "unset" : "empty");
    ScopedEnv variable("VEXLAN_ROOT", c.environment);
    // The empty "trimel" option suppresses the search for data folders, which keeps its messages
    // out of the expected list.
    const auto options = store("{\"trimel\":\"\"}");
    CapturedLog log;
    tir::fill_in_sdk_paths(options);
    EXPECT_EQ(log.texts(), c.expected);
  }
}

TEST_F(DataRoots, RootMustExistButMayBeAnyEntry) {
  // Only existence is checked, so a plain file passes as a root. The empty "trimel" keeps the data
  // folders out of this check.
  const fs::path file = dir.write("a-file", "x");
  EXPECT_EQ(message_of(store("{\"root_path\":" + json_text(file.string()) + ",\"trimel\":\"\"}")),
            "no exception");

  const std::string missing = (dir.path() / "missing").string();
  EXPECT_EQ(message_of(store("{\"root_path\":" + json_text(missing) + "}")),
            "qel root path option is not valid path [" + missing + "]");

  ScopedEnv variable("VEXLAN_ROOT", missing.c_str());
  const auto options = store();
  EXPECT_EQ(message_of(options), "qel root path option is not valid path [" + missing + "]");
  // The value from the environment is stored before it is checked, so a caller that catches the
  // exception holds a store that has already been changed.
  EXPECT_EQ(options->get("root_path"), missing) << "what was added before the failure stays";
}

TEST_F(DataRoots, DataFoldersComeFromTheFirstSourceThatGivesThem) {
  const std::string root_option = "{\"root_path\":" + json_text(root.string());
  const fs::path inside = root / "trimel";
  // The root is a folder named root inside dir, so this is dir/trimel reached through "..". The
  // expected result keeps that spelling.
  const fs::path beside = root / ".." / "trimel";
  const fs::path other = make(dir.path() / "other");
  struct Case {
    const char* name;
    std::string extra_options;      // members after root_path
    const char* environment;        // VEXLAN_TRIMEL, null for unset
    std::vector<fs::path> folders;  // made before the call
    bool has_trimel;
    std::string expected;
    bool warns;
  };
  const std::vector<Case> cases{
      {"option",
       ",\"trimel\":" + json_text(other.string()),
       inside.c_str(),
       {inside},
       true,
       other.string(),
       false},
      {"present but empty option: no default is looked for",
       ",\"trimel\":\"\"",
       nullptr,
       {inside},
       true,
       "",
       false},
      {"environment", "", other.c_str(), {inside}, true, other.string(), false},
      {"inside the root", "", nullptr, {inside, beside}, true, inside.string(), false},
      // Written with the literal "..", not made canonical.
      {"beside the root", "", nullptr, {beside}, true, beside.string(), true},
      {"nowhere", "", nullptr, {}, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one root, so folders left by an earlier row would be found by a later one.
    // Both places are cleared before the row makes its own.
    fs::remove_all(inside);
    fs::remove_all(beside);
    for (const fs::path& folder : c.folders) make(folder);
    ScopedEnv variable("VEXLAN_TRIMEL", c.environment);
    const auto options = store(root_option + c.extra_options + "}");
    CapturedLog log;
    tir::fill_in_sdk_paths(options);
    // has() is needed beside get(), because get() gives an empty text both for an absent option
    // and for one set to empty: the "nowhere" row expects false, the "present but empty" row true.
    EXPECT_EQ(options->has("trimel"), c.has_trimel);
    EXPECT_EQ(options->get("trimel"), c.expected);
    // The warning concerns only the place inside the root. It therefore also appears when the
    // folder beside the root is found afterwards, but not when an option or the environment has
    // supplied the value.
    EXPECT_EQ(log.has("Could not find trimel in default location [" + inside.string() + "]"),
              c.warns);
    EXPECT_EQ(log.has("TRIMEL_ROOT : [" + c.expected + "]"), true);
  }
}

TEST_F(DataRoots, AbsentDataFoldersAreReportedWithTheValueFound) {
  make(root / "trimel");
  // The store names no data folders, so the default is reported even though the folder exists and
  // the call succeeds.
  const auto options = store("{\"root_path\":" + json_text(root.string()) + "}");
  CapturedLog log;
  tir::fill_in_sdk_paths(options);
  EXPECT_TRUE(log.has("The 'trimel' option not set/found using default [" +
                      (root / "trimel").string() + "]"));
}

TEST_F(DataRoots, EveryDataFolderMustExist) {
  const std::string a = make(dir.path() / "a").string();
  const std::string b = make(dir.path() / "b").string();
  const std::string missing = (dir.path() / "missing").string();
  const std::string gone = (dir.path() / "gone").string();
  struct Case {
    std::string trimel;
    std::string expected;
  };
  // The list is checked from left to right and the first bad entry is the one named: with two
  // missing folders only the first appears, and "missing::" fails on the name before it reaches
  // the empty entries.
  const std::vector<Case> cases{
      {a + ":" + b, "no exception"},
      {a + ":" + missing, "trimel data path is not valid [" + missing + "]"},
      {missing + ":" + gone, "trimel data path is not valid [" + missing + "]"},
      // Every ':' separates, so these hold an empty folder.
      {a + "::" + b, "trimel data path is not valid []"},
      {":" + a, "trimel data path is not valid []"},
      {a + ":", "trimel data path is not valid []"},
      {missing + "::", "trimel data path is not valid [" + missing + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trimel);
    const auto options = store("{\"root_path\":" + json_text(root.string()) +
                               ",\"trimel\":" + json_text(c.trimel) + "}");
    CapturedLog log;
    EXPECT_EQ(message_of(options), c.expected);
    // The list stays in the store as written, whether the check passed or threw.
    EXPECT_EQ(options->get("trimel"), c.trimel);
  }
}

TEST_F(DataRoots, EachDataFolderIsLoggedBeforeItIsChecked) {
  const std::string a = make(dir.path() / "a").string();
  const std::string missing = (dir.path() / "missing").string();
  const auto options = store("{\"root_path\":" + json_text(root.string()) +
                             ",\"trimel\":" + json_text(a + ":" + missing + ":" + a) + "}");
  CapturedLog log;
  // Called for its side effect on the log; it also absorbs the exception that the missing folder
  // causes.
  message_of(options);
  EXPECT_EQ(log.texts(tir::wlog::trace).back(), " TRIMEL_PATH : [" + missing + "]");
  // The list has three entries, but the check stops at the second, so the last one is never
  // logged.
  EXPECT_EQ(log.count_prefix(" TRIMEL_PATH : ["), 2u);
}

TEST_F(DataRoots, DefaultDataFolderOfAnEmptyStore) {
  {
    ScopedEnv variable("VEXLAN_ROOT", root.c_str());
    // Finding no data folder gives an empty text here and not an exception. The same call two
    // lines later finds the new folder, so the answer is worked out afresh each time.
    EXPECT_EQ(tir::get_default_trimel(), "") << "no data folder anywhere";
    make(root / "trimel");
    EXPECT_EQ(tir::get_default_trimel(), (root / "trimel").string());
  }
  const std::string other = make(dir.path() / "other").string();
  ScopedEnv root_variable("VEXLAN_ROOT", root.c_str());
  ScopedEnv trimel_variable("VEXLAN_TRIMEL", other.c_str());
  // The folder inside the root still exists at this point, so this shows that VEXLAN_TRIMEL takes
  // precedence over it.
  EXPECT_EQ(tir::get_default_trimel(), other);
}

// The packages `cmake --install` lays down under <prefix>/<datadir>/vexlan, seen from the
// installed library's folder: the full English package first, then the sample.
TEST(InstalledDataFolder, FullPackageFirstThenTheSample) {
  struct Case {
    std::string name;
    std::vector<std::string> packages;  // installed under <prefix>/<datadir>/vexlan
    std::string expected;               // the package found; empty: none
  };
  const std::vector<Case> cases = {
      {"nothing installed", {}, ""},
      {"the sample package", {"trimel"}, "trimel"},
      {"the full English package", {"trimel-english"}, "trimel-english"},
      {"both: the full package wins", {"trimel", "trimel-english"}, "trimel-english"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir prefix;
    // The library and data folder names come from the build's install settings, so the test lays
    // out the same relative positions as a real installation under the temporary prefix.
    const fs::path library_folder = prefix.path() / VEXLAN_INSTALL_LIBDIR;
    fs::create_directories(library_folder);
    const fs::path data = prefix.path() / VEXLAN_INSTALL_DATADIR / "vexlan";
    for (const std::string& package : c.packages) fs::create_directories(data / package);
    const fs::path expected = c.expected.empty() ? fs::path() : data / c.expected;
    // Path equality compares spelling, not the entries on disk, so the result must not keep a ".."
    // from the climb out of the library folder.
    EXPECT_EQ(tir::installed_data_folder(library_folder), expected);
    // The library's folder as the loader reports it, with its trailing separator.
    EXPECT_EQ(tir::installed_data_folder(library_folder.string() + "/"), expected);
  }
  EXPECT_EQ(tir::installed_data_folder(fs::path()), fs::path()) << "no library file";
}

TEST(InstallationFolder, ParentOfTheProgramFolderSkippingBuildTypeFolders) {
  TempDir dir;
  // The temporary folder may be reached through a symbolic link. The canonical form gives the
  // expected paths one fixed spelling to compare with.
  const fs::path top = fs::canonical(dir.path());
  struct Case {
    std::string program;  // relative to the temp folder
    std::string expected;
  };
  // The folder above the program's own is the answer, unless its name starts with lower-case
  // "release" or "debug"; then it is the next one up. So "I/release_x64/bin/prog" gives I, while
  // "Release" and "x-debug" are kept. In the last row ".." is resolved first, which leaves
  // I/tools/prog.
  const std::vector<Case> cases{
      {"I/bin/prog", "I"},
      {"I/release/bin/prog", "I"},
      {"I/debug/bin/prog", "I"},
      {"I/release_x64/bin/prog", "I"},
      {"I/debug-gcc/bin/prog", "I"},
      {"I/Release/bin/prog", "I/Release"},
      {"I/x-debug/bin/prog", "I/x-debug"},
      {"I/bin/../tools/prog", "I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path program = top / c.program;
    // Only the folder is made; the program file itself need not exist.
    fs::create_directories(program.parent_path());
    EXPECT_EQ(tir::system::path::sdk_of_program(program), top / c.expected);
  }
}

TEST(InstallationFolder, RunningProgramDecides) {
  // The argument names no folder that decides anything here: the result is the one derived from
  // the running executable.
  EXPECT_EQ(tir::system::path::sdk("./vex"), program_root());
}

TEST(InstallationFolder, StaticProgramHasNoLibraryFolder) {
  // This is why the root tests above expect the program's folder when neither an option nor the
  // environment gives a root.
  EXPECT_TRUE(tir::system::path::this_function().empty());
}

}  // namespace

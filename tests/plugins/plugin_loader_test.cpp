/*
 * Checks how a plug-in name becomes the path of a library file: which names are accepted and which
 * entry of the folder is chosen. The lookup tests fill a temporary folder with empty files, since
 * the search goes by names and file kinds and loads nothing. An empty result means that no file
 * was found, whereas a folder that cannot be read raises an exception. The name check is tested
 * alone first, then through the lookup.
 */
#include "plugins/plugin_loader.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::testing::TempDir;

TEST(PluginFileName, ExactStemFirstThenOnePluginPrefixedLibrary) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made in the folder; a trailing '/' makes a folder
    std::string expected;            // relative to the folder, empty for none
  };
  // The name "python" is looked up under the stem _vexlan, so python.so is not found. In the
  // second step the name must begin with the stem plus "_plugin." and end in ".so", in that case:
  // geo_plugin.so.2 and geo_plugin.SO both fail.
  const std::vector<Case> cases{
      {"geo", {"geo.so", "geo_plugin.so"}, "geo.so"},
      {"geo", {"geo_plugin.so"}, "geo_plugin.so"},
      {"geo", {"geo_plugin.x86_64.so"}, "geo_plugin.x86_64.so"},
      {"python", {"_vexlan.so", "_vexlan_plugin.so"}, "_vexlan.so"},
      {"python",
       {"_vexlan_plugin.cpython-311-x86_64-linux-gnu.so"},
       "_vexlan_plugin.cpython-311-x86_64-linux-gnu.so"},
      {"python", {"python.so"}, ""},
      {"geo", {"geo_plugin.so.2", "geo_plugin.SO", "geoplugin.so", "sub/geo_plugin.so"}, ""},
      {"geo", {"geo_plugin.so/"}, ""},  // a folder is no library file
      {"geo", {"geo.so/"}, "geo.so"},   // but any entry under the exact name counts
      {"geo", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.files.size()) + " files");
    TempDir dir;
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        fs::create_directories(dir.path() / file);
      } else {
        dir.write(file, "");
      }
    }
    // Joining an empty name would give the folder itself, so "nothing found" is kept apart as an
    // empty string.
    const std::string expected = c.expected.empty() ? "" : (dir.path() / c.expected).string();
    EXPECT_EQ(tir::generate_plugin_filename(dir.path().string(), c.name), expected);
  }
}

TEST(PluginName, OnlyNamesThatStayInsideTheFolderAreValid) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The length limit is inclusive. The explicit length 4 keeps the NUL byte in the name; without
  // it the string would end at "geo" and be valid.
  const std::vector<Case> cases{
      {"geo", true},
      {"python", true},
      {"Geo_2-x.y", true},
      {"a..b", true},  // a file name of its own, not a step up
      {std::string(tir::max_plugin_name_length, 'a'), true},
      {std::string(tir::max_plugin_name_length + 1, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {".geo", false},
      {"../geo", false},
      {"/tmp/geo", false},
      {"geo/x", false},
      {"geo\\x", false},
      {"geo x", false},
      {"geo:x", false},
      {std::string("geo\0", 4), false},
      {"g\xc3\xa9o", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tir::is_valid_plugin_name(c.name), c.valid);
  }
}

// Files lie where these names would lead: from plugins, "../geo" reaches geo.so and "../x" reaches
// x_plugin.so. The empty result therefore comes from the name check, not from a missing file.
TEST(PluginFileName, InvalidNamesFindNothing) {
  TempDir dir;
  dir.write("plugins/geo.so", "");
  dir.write("geo.so", "");
  dir.write("x_plugin.so", "");
  const std::string folder = (dir.path() / "plugins").string();
  for (const char* name : {"../geo", "../x", ".", "/geo", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tir::generate_plugin_filename(folder, name), "");
  }
}

// The path returned is that of the link inside the folder, not of its target.
TEST(PluginFileName, LinksToLibrariesCount) {
  TempDir dir;
  const fs::path target = dir.write("elsewhere/real.so", "");
  fs::create_directories(dir.path() / "plugins");
  fs::create_symlink(target, dir.path() / "plugins" / "geo_plugin.so");
  EXPECT_EQ(tir::generate_plugin_filename((dir.path() / "plugins").string(), "geo"),
            (dir.path() / "plugins" / "geo_plugin.so").string());
}

TEST(PluginFileName, FolderThatCannotBeListedFails) {
  TempDir dir;
  EXPECT_THROW(tir::generate_plugin_filename((dir.path() / "missing").string(), "geo"),
               fs::filesystem_error);
}

}  // namespace

/*
 * Checks the foundation helpers that read environment variables, load files, expand home prefixes,
 * shorten paths and collect comma-separated options. Most tests walk a table of inputs and
 * expected results, with SCOPED_TRACE naming the row that failed. Where a result depends on the
 * environment, a ScopedEnv sets or unsets the variable before the helper runs, so it has to be
 * constructed first and stay in scope during the call. File tests work on a fresh TempDir instead.
 */
#include "foundation/environment.h"

#include <gtest/gtest.h>

#include <climits>
#include <ios>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "foundation/options.h"
#include "tests/support/temp_dir.h"

namespace {

using tir::testing::ScopedEnv;
using tir::testing::TempDir;

constexpr const char* kVariable = "VEXLAN_TEST_ENVIRONMENT_VALUE";

TEST(Environment, TextValues) {
  struct Case {
    const char* value;  // null: unset
    const char* expected;
  };
  const Case cases[] = {{nullptr, "fallback"}, {"", ""}, {"x y", "x y"}, {"0", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env(kVariable, c.value);
    EXPECT_EQ(tir::system::get_environment(kVariable, "fallback"), c.expected);
  }
}

// The fallback 7 is expected only for an unset variable. Text that is set but holds no leading
// number gives 0, as "abc" and "" do, and "0x10" stops after its first 0.
TEST(Environment, IntegerValues) {
  struct Case {
    const char* value;  // null: unset
    int expected;
  };
  const Case cases[] = {
      {nullptr, 7},
      {"42", 42},
      {"  -17", -17},
      {"+5", 5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"0x10", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      // Limits out of range saturate instead of wrapping to the other sign.
      {"3000000000", INT_MAX},
      {"-3000000000", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env(kVariable, c.value);
    EXPECT_EQ(tir::system::get_environment_int(kVariable, 7), c.expected);
  }
}

TEST(FileLoad, ReturnsEveryByte) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string contents;
  };
  // Rows holding NUL bytes pass an explicit length, because building a std::string from a plain
  // literal stops at the first NUL. The large row is 1048576 + 3 bytes, and its "end" tail shows
  // up a load that is cut short.
  const Case cases[] = {
      {"empty", ""},
      {"text", "line one\r\nline two\n"},
      {"nul bytes", std::string("a\0b\0\0c", 6)},
      {"binary", std::string("\xff\xfe\x00\x80\n", 5)},
      {"large", std::string(1 << 20, 'x') + "end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.write(c.name, c.contents);
    EXPECT_EQ(tir::file::load(path.c_str()), c.contents);
  }
}

TEST(FileLoad, FailuresAreStreamFailures) {
  TempDir dir;
  const auto missing = dir.path() / "missing.vex";
  EXPECT_THROW(tir::file::load(missing.c_str()), std::ios_base::failure);
  // A directory exists but cannot be read as a file, and it has to fail with the same exception
  // type as a missing path.
  EXPECT_THROW(tir::file::load(dir.path().c_str()), std::ios_base::failure);
}

TEST(HomePaths, PrefixesAreExpanded) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"~/x/y", "/home/u/x/y"},
      {"$HOME/x", "/home/u/x"},
      {"${HOME}\\x", "/home/u/x"},
      {"$(HOME)/a/b", "/home/u/a/b"},
      {"~\\a", "/home/u/a"},
      // A prefix alone, with only a separator, or followed by anything but a separator.
      {"~", "~"},
      {"~/", "~/"},
      {"$HOME", "$HOME"},
      {"~user/x", "~user/x"},
      {"$HOMEDIR/x", "$HOMEDIR/x"},
      {"/abs/~/x", "/abs/~/x"},
      {"x/~/y", "x/~/y"},
      // The rest is taken as it is: no further expansion, and an absolute rest wins.
      {"~/$HOME/x", "/home/u/$HOME/x"},
      {"~//etc/x", "/etc/x"},
  };
  ScopedEnv home("HOME", "/home/u");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(std::filesystem::resolve_home(c.input).string(), c.expected);
  }
  // The helper takes the prefix as its second argument and replaces it with HOME, so this call too
  // depends on the ScopedEnv above.
  EXPECT_EQ(std::filesystem::__resolve_name_offset("~/q", "~").string(), "/home/u/q");
}

TEST(HomePaths, WithoutHomeNothingChanges) {
  ScopedEnv home("HOME", nullptr);
  for (const char* input : {"~/x", "$HOME/x", "${HOME}/x"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(std::filesystem::resolve_home(input).string(), input);
  }
}

TEST(ChopFilename, KeepsTheLastComponents) {
  struct Case {
    const char* file;
    int n;
    const char* expected;
  };
  // The root and a trailing separator each count as a component. "/a/b" is "/", "a", "b", so 3
  // keeps it whole and 2 gives "a/b"; "a/b/c/" ends in an empty component, so 3 gives "b/c/". A
  // doubled separator comes back single.
  const Case cases[] = {
      {"/a/b/c/d.vex", 3, "b/c/d.vex"},
      {"c/d.vex", 3, "c/d.vex"},
      {"d.vex", 3, "d.vex"},
      {"a//b/c", 3, "a/b/c"},
      {"/a/b", 3, "/a/b"},
      {"/a/b", 2, "a/b"},
      {"/a/b/c", 1, "c"},
      {"a/b/c/", 3, "b/c/"},
      {"a/b/c", 0, ""},
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.n));
    EXPECT_EQ(std::filesystem::chop_filename(c.file, c.n), c.expected);
  }
}

TEST(OptionCollection, AddsCommaSeparatedItems) {
  struct Case {
    const char* name;
    const char* options;
    const char* fallback;
    std::set<std::string> expected;  // starting from {"z"}
  };
  // The default applies only when the key is absent; a present but empty option suppresses it and
  // adds nothing. In ",a,a,z" the leading comma does add an empty item, and the set merges the
  // repeats.
  const Case cases[] = {
      {"option set", R"({"hooks":"b,a"})", "", {"a", "b", "z"}},
      {"option wins over default", R"({"hooks":"b"})", "x,y", {"b", "z"}},
      {"present but empty", R"({"hooks":""})", "x,y", {"z"}},
      {"absent, default used", R"({"other":"q"})", "x,y", {"x", "y", "z"}},
      {"absent, no default", "", "", {"z"}},
      {"duplicates and empty items", R"({"hooks":",a,a,z"})", "", {"", "a", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = tir::convert_string_to_api_options(c.options);
    // Starting with "z" proves that items are added to the caller's set rather than replacing it.
    std::set<std::string> out{"z"};
    tir::args::parse_option_collection(out, options, "hooks", c.fallback);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(OptionCollection, NonTextOptionFails) {
  const auto options = tir::convert_string_to_api_options(R"({"hooks":["a"]})");
  std::set<std::string> out{"z"};
  EXPECT_THROW(tir::args::parse_option_collection(out, options, "hooks", "x"),
               nlohmann::json::type_error);
  // The type error must come before anything is inserted, so neither the default "x" nor a partial
  // result reaches the set.
  EXPECT_EQ(out, std::set<std::string>{"z"});
}

}  // namespace

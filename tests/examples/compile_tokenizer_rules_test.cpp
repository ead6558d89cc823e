// The program that compiles a package's tokenizer rules ahead of the package: what it writes is
// the engine's own cache of the same rules, and a failure writes nothing and says why.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/environment.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::testing::TempDir;

const fs::path kPackage = VEXLAN_SAMPLE_TRIMEL;
const fs::path kSources = VEXLAN_SAMPLE_SOURCES;

tir::testing::ProgramRun compile_rules(const fs::path& err_file,
                                       const std::vector<std::string>& arguments) {
  std::string command = tir::testing::shell_quoted(VEXLAN_COMPILE_TOKENIZER_RULES);
  for (const std::string& argument : arguments) {
    command += " " + tir::testing::shell_quoted(argument);
  }
  return tir::testing::run_program(command, err_file);
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(CompileTokenizerRules, WritesTheCacheTheEngineCompilesFromTheSameRules) {
  TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const fs::path cache = out / "english.rules_cache";
  const auto run =
      compile_rules(dir.path() / "stderr", {(kSources / "english.rules").string(), cache.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  // The sample package's cache was compiled by the engine when the build generated it.
  EXPECT_EQ(tir::file::load(cache.c_str()),
            tir::file::load((kPackage / "english.rules_cache").c_str()));
  EXPECT_EQ(names_in(out), std::set<std::string>{"english.rules_cache"});
}

TEST(CompileTokenizerRules, FailuresSayWhyAndWriteNothing) {
  TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const std::string cache = (out / "cache").string();
  const std::string good = (kSources / "english.rules").string();
  const std::string broken = dir.write("broken.rules", "$x = [a-z];\n$x $y {200};\n").string();
  const std::string empty = dir.write("empty.rules", "").string();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string message;  // part of what the program prints on standard error
  };
  const std::vector<Case> cases = {
      {"too few arguments", {good}, 2, "usage: compile_tokenizer_rules"},
      {"no rule file", {(dir.path() / "missing.rules").string(), cache}, 1, "cannot read"},
      {"a folder for the rules", {dir.path().string(), cache}, 1, "cannot read"},
      {"an empty rule file", {empty, cache}, 1, "no rules in"},
      {"rules that do not compile", {broken, cache}, 1, broken + ":2:"},
      {"a cache in no folder", {good, (dir.path() / "none" / "cache").string()}, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = compile_rules(dir.path() / "stderr", c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(names_in(out).empty());
  }
}

}  // namespace

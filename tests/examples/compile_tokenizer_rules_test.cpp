// The program that compiles a package's tokenizer rules ahead of the package: what it writes is
// the engine's own cache of the same rules, and a failure writes nothing and says why.
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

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

// What the full English package's rules make of runs of hexadecimal digits: the rules that say
// "a commit's identifier" are written for the rule compiler's speed, and a rewrite of them must
// keep every status, also where such a run is only the end of a longer token and the rules chain
// into it from the character before ("0x1234abcd", "g1a2b3c4d" of `git describe`).
TEST(CompileTokenizerRules, TheFullPackageReadsCommitIdentifiersAsCodeWhereverTheRunStarts) {
  const std::string cache = VEXLAN_ENGLISH_RULES_CACHE;
  if (cache.empty()) GTEST_SKIP() << "the full English package is not built";
  const std::string bytes = tir::file::load(cache.c_str());
  ASSERT_FALSE(bytes.empty());
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedBreakIterator rules(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<uint32_t>(bytes.size()), status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  using Tokens = std::vector<std::pair<std::string, int>>;  // each token and its status
  const auto tokens = [&rules](const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    rules.setText(unicode);
    Tokens found;
    int32_t start = rules.first();
    for (int32_t end = rules.next(); end != icu::BreakIterator::DONE;
         start = end, end = rules.next()) {
      std::string token;
      unicode.tempSubStringBetween(start, end).toUTF8String(token);
      found.emplace_back(token, rules.getRuleStatus());
    }
    return found;
  };
  struct Case {
    const char* name;
    std::string text;
    Tokens expected;
  };
  const std::vector<Case> cases = {
      {"digits first", "19344efa78", {{"19344efa78", 524}}},
      {"a letter first", "b1a8c0fe022e", {{"b1a8c0fe022e", 524}}},
      {"seven characters", "a868bac", {{"a868bac", 524}}},
      {"six are letters and digits", "a868ba", {{"a868ba", 523}}},
      {"six digits and a letter", "123456a", {{"123456a", 524}}},
      {"five digits and a letter are a number with a unit", "12345a", {{"12345a", 511}}},
      {"digits alone are a number", "1234567", {{"1234567", 100}}},
      {"letters alone are a word", "defaced", {{"defaced", 200}}},
      {"capitals are no hexadecimal letters", "A1234567", {{"A1234567", 523}}},
      {"the digit last", "deadbee1", {{"deadbee1", 524}}},
      {"after a number's letter", "0x1234abcd", {{"0x1234abcd", 524}}},
      {"after a word's letter", "g1a2b3c4d", {{"g1a2b3c4d", 524}}},
      {"... six characters after it", "g1a2b3c", {{"g1a2b3c", 523}}},
      {"a version's suffix",
       "v1.2-3-g1a2b3c4d",
       {{"v1.2", 200}, {"-", 506}, {"3", 100}, {"-", 506}, {"g1a2b3c4d", 524}}},
      {"after a number's comma", "1,234567a", {{"1,234567a", 524}}},
      {"after a mail domain's full stop", "x@y.g1234567a", {{"x@y.g1234567a", 524}}},
      {"after a clock time, from its last digit", "12:34abcdef", {{"12:34abcdef", 524}}},
      {"... which leaves six", "12:34abcde", {{"12:34abcde", 511}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.text), c.expected) << c.text;
  }
}

}  // namespace

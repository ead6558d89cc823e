// Whole builds through the library's own passes: sources in a folder become a domain file whose
// rows the runtime reads; a changed source is rebuilt alone.
#include "compiler/builder/build_driver.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/build_language.h"
#include "compiler/builder/domain_database.h"
#include "compiler/builder/result_store.h"
#include "core-afst/serialization.h"
#include "domain/stored_types.h"
#include "foundation/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_language.h"

namespace {

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;
using nlohmann::json;

std::vector<std::string> keys_with_prefix(const fs::path& dom, const std::string& prefix) {
  auto db = serialization::open_shared_db_read(dom.string());
  std::vector<std::string> keys;
  serialization::foreach_rule(
      db,
      [&keys, &prefix](const std::tuple<std::string, std::string>& row) {
        if (std::get<0>(row).rfind(prefix, 0) == 0) keys.push_back(std::get<0>(row));
        return true;
      },
      "%");
  return keys;
}

bool has_row(const fs::path& dom, const std::string& key) {
  auto db = serialization::open_shared_db_read(dom.string());
  return serialization::has_binary_data_exact(db.get(), key);
}

class BuildDomain : public testing::Test {
 protected:
  BuildDomain() {
    const auto sample =
        tir::testing::test_language_sources().parent_path() / "sources" / "sample.vex";
    // The sample names a plug-in function, which a build refuses without plug-in calls; the
    // rest of it is the domain.
    std::string text = tir::file::load(sample.c_str());
    text.replace(text.find("::geo::places::lookup, "),
                 std::string("::geo::places::lookup, ").size(), "");
    write("sample.vex", text);
    write("extra.vex", "rule:{ <\"b\"> <\"c\"> } = Extra;\n");
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_.path() / name) << text;
  }

  json build(json options = json::object()) const {
    options["domains"] = folder_.path().string();
    return json::parse(tir::compiler::build_domain(options.dump()));
  }

  // A newer time than the domain file's, so the next build takes the source as changed.
  void touch(const std::string& name) const {
    fs::last_write_time(folder_.path() / name,
                        fs::last_write_time(dom()) + std::chrono::seconds(5));
  }

  std::string read_dom() const { return tir::file::load(dom().c_str()); }

  fs::path dom() const { return folder_.path() / "domain.dom"; }

  tir::testing::TempDir folder_;
};

TEST_F(BuildDomain, SourcesBecomeRuleRowsMapsAndTheTokenEncoder) {
  const json result = build();
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  // Six rules in the sample, one in the extra source; each has its candidate row.
  EXPECT_EQ(keys_with_prefix(dom(), "rule_").size(), 7u);
  EXPECT_EQ(keys_with_prefix(dom(), "bitset_").size(), 7u);
  for (const char* row : {"token_encoder", tir::compiler::rows::token_map,
                          tir::compiler::rows::concept_map, tir::compiler::rows::capture_map}) {
    EXPECT_TRUE(has_row(dom(), row)) << row;
  }
  EXPECT_FALSE(has_row(dom(), tir::compiler::rows::busy));
  auto db = serialization::open_shared_db_read(dom().string());
  const auto concepts = serialization::get_object_exact<tir::compiler::Id2Info>(
      db.get(), tir::compiler::rows::concept_map);
  for (const char* name : {"Person", "City", "Meeting", "Greeting", "Extra"}) {
    EXPECT_EQ(concepts.count(name), 1u) << name;
  }
}

TEST_F(BuildDomain, AChangedSourceIsRebuiltAloneAndKeepsTheNumbers) {
  ASSERT_TRUE(build()["return"].get<bool>());
  auto db = serialization::open_shared_db_read(dom().string());
  const auto tokens_before = serialization::get_object_exact<tir::compiler::Id2Info>(
      db.get(), tir::compiler::rows::token_map);
  db.reset();

  write("extra.vex", "rule:{ <\"b\"> <\"d\"> } = Extra;\nrule:{ <\"e\"> } = Extra;\n");
  fs::last_write_time(folder_.path() / "extra.vex",
                      fs::last_write_time(dom()) + std::chrono::seconds(5));
  const json result = build();
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();

  EXPECT_EQ(keys_with_prefix(dom(), "rule_").size(), 8u);
  db = serialization::open_shared_db_read(dom().string());
  const auto tokens_after = serialization::get_object_exact<tir::compiler::Id2Info>(
      db.get(), tir::compiler::rows::token_map);
  for (const auto& [token, id] : tokens_before) {
    ASSERT_EQ(tokens_after.count(token), 1u) << token;
    EXPECT_EQ(tokens_after.at(token), id) << token;
  }
  EXPECT_GT(tokens_after.size(), tokens_before.size());
  EXPECT_FALSE(has_row(dom(), tir::compiler::rows::busy));
}

// A source gone from the build used to keep its rules, which still fired; a renamed and edited
// source had its rules twice.
TEST_F(BuildDomain, ASourceGoneFromTheBuildTakesItsRulesAlong) {
  ASSERT_TRUE(build()["return"].get<bool>());
  ASSERT_EQ(keys_with_prefix(dom(), "rule_").size(), 7u);

  fs::rename(folder_.path() / "extra.vex", folder_.path() / "renamed.vex");
  write("renamed.vex", "rule:{ <\"b\"> <\"d\"> } = Renamed;\n");
  touch("renamed.vex");
  json result = build();
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  EXPECT_EQ(keys_with_prefix(dom(), "rule_").size(), 7u);

  fs::remove(folder_.path() / "renamed.vex");
  result = build();
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  EXPECT_EQ(keys_with_prefix(dom(), "rule_").size(), 6u);
  auto db = serialization::open_shared_db_read(tir::compiler::companion_path(dom()).string());
  const auto files = serialization::get_object_exact<tir::compiler::StringStringMap>(
      db.get(), tir::compiler::rows::id_to_filename);
  for (const auto& [key, path] : files) {
    EXPECT_EQ(fs::path(path).filename(), "sample.vex") << key;
  }
}

// A source copied in with the time it had (cp -p, tar x) is older than the domain it joins; an
// incremental build used to leave it out, report success and publish a domain without it.
TEST_F(BuildDomain, ASourceNewToTheDomainIsBuiltWhateverItsTime) {
  ASSERT_TRUE(build()["return"].get<bool>());
  const auto entries = [this] {
    auto db = serialization::open_shared_db_read(dom().string());
    const auto data = serialization::get_binary_data_exact(db.get(), "lexicon_info").second;
    return json::parse(std::string(data.begin(), data.end()))["literal"].get<int>();
  };
  const int entries_before = entries();
  write("copied_rule.vex", "rule:{ <\"f\"> } = Copied;\n");
  write("copied_lexicon.vex", "lexicon:{ Oslo, Bergen }=Norwegian;\n");
  // Every source older than the domain: the ones built already (a source written in the second
  // the build read it counts as newer) and, by far, the copies.
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    if (entry.path().extension() != ".vex") continue;
    const bool copy = entry.path().filename().string().rfind("copied_", 0) == 0;
    fs::last_write_time(
        entry.path(),
        fs::last_write_time(dom()) - (copy ? std::chrono::hours(24 * 365) : std::chrono::hours(1)));
  }

  const json result = build();
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();

  EXPECT_EQ(keys_with_prefix(dom(), "rule_").size(), 8u);
  EXPECT_EQ(entries(), entries_before + 2);
  auto db = serialization::open_shared_db_read(dom().string());
  const auto concepts = serialization::get_object_exact<tir::compiler::Id2Info>(
      db.get(), tir::compiler::rows::concept_map);
  for (const char* name : {"Copied", "Norwegian"}) EXPECT_EQ(concepts.count(name), 1u) << name;
  db.reset();
  // Built once: the next build finds nothing new and leaves the domain as it is.
  const std::string built = read_dom();
  ASSERT_TRUE(build()["return"].get<bool>());
  EXPECT_TRUE(read_dom() == built);
}

// How a build ran in a child process whose files may not grow past a size (as `ulimit -f`
// with SIGXFSZ ignored, or a disk that fills): "ok " or "failed " and the result text, or
// "threw " and the exception's text.
std::string build_with_file_size_limit(const std::function<json()>& build, rlim_t limit) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    std::string outcome;
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) {
      outcome = "no limit";
    } else {
      try {
        const json result = build();
        outcome = (result["return"].get<bool>() ? "ok " : "failed ") + result.dump();
      } catch (const std::exception& error) {
        outcome = std::string("threw ") + error.what();
      }
    }
    const char* data = outcome.data();
    std::size_t left = outcome.size();
    while (left > 0) {
      const ssize_t written = ::write(pipe_ends[1], data, left);
      if (written <= 0) break;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string outcome;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    outcome.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return outcome;
}

// A forced build whose writes failed used to report success and put a 16 KB file holding only
// its busy row over a good domain: the result of COMMIT went unchecked. Under every limit below
// the size of the domain some write fails; whichever it is, the build fails and the domain and
// its companion stay as they were, byte for byte. Above it a build either fails so or publishes a
// whole domain.
TEST_F(BuildDomain, ABuildWhoseWritesFailFailsAndKeepsTheDomain) {
  ASSERT_TRUE(build()["return"].get<bool>());
  const fs::path companion = tir::compiler::companion_path(dom());
  const auto names = [this] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> names_before = names();
  const std::size_t size = read_dom().size();
  int failed = 0;
  for (const char* force : {"true", "false"}) {
    for (rlim_t limit = 0; limit < 2 * size; limit += 4096) {
      SCOPED_TRACE(std::string("force ") + force + ", limit " + std::to_string(limit));
      touch("extra.vex");
      const std::string dom_before = read_dom();
      const std::string inc_before = tir::file::load(companion.c_str());
      const auto forced = [&] { return build(json{{"force", force}}); };
      const std::string outcome = build_with_file_size_limit(forced, limit);
      if (outcome.rfind("ok ", 0) == 0) {
        EXPECT_GE(limit + 4096, size) << "a domain built in less room than it takes";
        EXPECT_EQ(keys_with_prefix(dom(), "rule_").size(), 7u);
        EXPECT_FALSE(has_row(dom(), tir::compiler::rows::busy));
      } else {
        ++failed;
        EXPECT_TRUE(outcome.rfind("failed ", 0) == 0 || outcome.rfind("threw ", 0) == 0) << outcome;
        EXPECT_TRUE(read_dom() == dom_before);
        EXPECT_TRUE(tir::file::load(companion.c_str()) == inc_before);
      }
      EXPECT_EQ(names(), names_before);
    }
  }
  EXPECT_GT(failed, 0);
  // With room the forced build goes through.
  const auto forced = [&] { return build(json{{"force", "true"}}); };
  const std::string outcome = build_with_file_size_limit(forced, 4 * size + (1 << 20));
  EXPECT_EQ(outcome.rfind("ok ", 0), 0u) << outcome;
}

// The rule tests need a language: without one a full build used to delete the domain it had
// just built, and an incremental one published and then threw out of the build.
TEST_F(BuildDomain, RuleTestsWithoutALanguageAreACompilerErrorAndChangeNothing) {
  // The tests run in the environment the C interface installs, as in the library's own builds.
  tir::api::install_build_language();
  ASSERT_TRUE(build()["return"].get<bool>());
  const std::string before = read_dom();
  for (const char* force : {"true", "false"}) {
    SCOPED_TRACE(force);
    touch("extra.vex");
    const json result = build(json{{"unit_test", "true"}, {"force", force}});
    EXPECT_FALSE(result["return"].get<bool>());
    EXPECT_NE(result.dump().find("The rule tests need a usable language: Language has not been "
                                 "set."),
              std::string::npos)
        << result.dump();
    EXPECT_EQ(read_dom(), before);
  }
}

// Faults of a source come back in the result document as compiler errors at their place in the
// source as written, never as an exception of a later step.
TEST(BuildDomainErrors, SourceFaultsAreCompilerErrorsAtTheirPlace) {
  struct Case {
    std::string source;
    std::string error;  // "line:column: message" of the first error
  };
  const std::vector<Case> cases{
      {"rule:{ <\"\\ud800\"> } = Person;",
       "1:10: Invalid unicode escape sequence. [0xd800] names no Unicode character in '\\ud800'"},
      {"rule:{ (Person){99999999999999999999999999} } = Out;",
       "1:16: Invalid closure value: not a 32-bit integer. [{99999999999999999999999999}]"},
      {"define: alts = Aa | Bb | Cc;\nrule:{ ( ${alts} ) ] } = Out;",
       "2:20: Missing closing bracket '}', or maybe you used a operator without round brackets. ( "
       "left %% right )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    tir::testing::TempDir folder;
    std::ofstream(folder.path() / "a.vex") << c.source;
    const json result =
        json::parse(tir::compiler::build_domain(json{{"domains", folder.path().string()}}.dump()));
    EXPECT_FALSE(result["return"].get<bool>());
    std::string first_error;
    for (const auto& [file, reports] : result["sink"].items()) {
      for (const auto& report : reports) {
        if (report["type"] != "error" || !first_error.empty()) continue;
        first_error = std::to_string(report["line"].get<int>()) + ":" +
                      std::to_string(report["column"].get<int>()) + ": " +
                      report["msg"].get<std::string>();
      }
    }
    EXPECT_EQ(first_error, c.error) << result.dump();
  }
}

}  // namespace

/*
 * Exercises the pair of SQLite files that a build writes, the domain file and its companion, from
 * opening to publishing. Most tests open a DomainDatabase, put rows through its two connections,
 * close it and then read both files with a separate connection, which sees committed rows alone.
 * Together they fix the order a build has to keep: take the lock, write the busy mark, write the
 * rows in one transaction, then on closing drop the mark and let go of the lock. Others cover
 * leftovers of an earlier build, rival builds, and keys or names with characters special to SQL.
 */
#include "compiler/builder/domain_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compiler/builder/file_guards.h"
#include "compiler/frontend/blackboard.h"
#include "core-afst/serialization.h"
#include "foundation/exception.h"
#include "tests/support/temp_dir.h"

namespace tir::compiler {
namespace {

namespace fs = std::filesystem;
namespace ser = tir::afst::serialization;

// Every row of a FILES container as key -> (attributes, data), read with a connection of its
// own, but the random build stamp; an absent file reads as no rows.
std::map<std::string, std::pair<std::string, std::string>> rows_of(const fs::path& file,
                                                                   bool with_stamp = false) {
  std::map<std::string, std::pair<std::string, std::string>> rows;
  if (!fs::exists(file)) return rows;
  auto db = ser::open_file(file);
  ser::foreach_rule(
      db,
      [&](const std::tuple<std::string, std::string>& row) {
        // The stamp differs from build to build, so it cannot stand in an expected table.
        // Returning true goes on to the next row.
        if (!with_stamp && std::get<0>(row) == rows::build_stamp) return true;
        // The listing gives key and attributes; the data is fetched by exact key, so a '%' or '_'
        // in a key does not bring in another row.
        const auto data = ser::get_binary_data_exact(db.get(), std::get<0>(row)).second;
        rows[std::get<0>(row)] = {std::get<1>(row), std::string(data.begin(), data.end())};
        return true;
      },
      "%");
  return rows;
}

using Rows = std::map<std::string, std::pair<std::string, std::string>>;

// Stores with empty attributes, which is why expected rows have the form {"", data}.
void put(const std::shared_ptr<sqlite3>& db, const std::string& key, const std::string& data) {
  ser::store_binary_data(db.get(), key, std::string(), data.data(), data.size());
}

// A previous build's pair: a domain file and a companion with one row each.
void previous_build(const fs::path& domain) {
  // Written without DomainDatabase, so neither file carries a build stamp. Both connections close
  // when the function returns.
  auto dom = open_result_db(domain.string());
  put(dom, "old_dom_row", "x");
  auto inc = open_result_db(companion_path(domain).string());
  put(inc, "old_inc_row", "y");
}

class DomainDatabaseTest : public ::testing::Test {
 protected:
  fs::path domain() const { return dir_.path() / "domain.dom"; }
  fs::path companion() const { return companion_path(domain()); }

  // With full set, the build starts from empty files; otherwise it keeps what it finds. The
  // pointer lets a test end the build at a chosen moment through reset or close.
  std::unique_ptr<DomainDatabase> open(bool full, long timestamp = -1) {
    return std::make_unique<DomainDatabase>(bb_, domain().string(), timestamp, full);
  }

  tir::testing::TempDir dir_;
  Blackboard bb_;
};

TEST_F(DomainDatabaseTest, MarksTheDomainBusyWhileOpenAndLeavesOnlyTheVersionRow) {
  auto db = open(true, 1234);
  EXPECT_EQ(db->filename, domain().string());
  EXPECT_EQ(db->timestamp, 1234);
  // An open build shows exactly these two rows to others. The stamp is left out by rows_of and
  // checked in a test of its own.
  EXPECT_EQ(rows_of(domain()), (Rows{{"_BUSY_", {"", "{}"}}, {"sdk_version", {"", "3.1.2"}}}));
  EXPECT_EQ(rows_of(companion()), Rows{});
  EXPECT_TRUE(ser::has_table(db->inc_db.get(), "FILES"));
  put(db->domain_db, "row", "data");
  // The busy mark is on disk at once; the build's rows are one transaction, seen when it closes.
  EXPECT_EQ(rows_of(domain()), (Rows{{"_BUSY_", {"", "{}"}}, {"sdk_version", {"", "3.1.2"}}}));
  // Destroying the database closes it: the pending row is committed, the busy mark goes and the
  // lock is released, without a call to close.
  db.reset();
  EXPECT_EQ(rows_of(domain()), (Rows{{"row", {"", "data"}}, {"sdk_version", {"", "3.1.2"}}}));
  EXPECT_EQ(rows_of(companion()), Rows{});
  EXPECT_FALSE(DomainLock::held(domain()));
}

// The busy mark used to follow the version row, so a build that died between the two left a
// domain file with nothing but a version row, which the next build took as a finished domain.
TEST_F(DomainDatabaseTest, TheBusyMarkIsTheFirstRowABuildWrites) {
  previous_build(domain());
  fs::remove(companion());
  // A folder with something in it stands where the companion file belongs, so opening the
  // companion fails after the domain file was opened.
  fs::create_directories(companion() / "in_the_way");
  // An incremental build is used, so the domain file with its old row is kept and the failure
  // comes from the companion.
  EXPECT_THROW(open(false), tir::FatalException);
  // The mark must outlast the failed build, as it is what tells the next build that this domain
  // file was not finished.
  EXPECT_EQ(rows_of(domain()).count(rows::busy), 1u);
}

// Both files of one build carry one stamp, so that a domain file published next to the
// companion of another build (a crash between the renames) shows.
TEST_F(DomainDatabaseTest, BothFilesOfABuildCarryOneStamp) {
  // Each case makes a pair of files, lets change disturb it and asks same_build whether the two
  // still belong together.
  struct Case {
    const char* name;
    bool stamped;  // built through DomainDatabase rather than by hand
    std::function<void()> change;
    bool same;
  };
  const fs::path saved = dir_.path() / "saved_inc";
  const Case cases[] = {
      {"one build", true, [] {}, true},
      {"files of older builds carry no stamp", false, [] {}, true},
      {"no companion beside an unstamped domain file", false, [&] { fs::remove(companion()); },
       true},
      {"no companion beside a stamped domain file", true, [&] { fs::remove(companion()); }, false},
      {"the companion of the build before", true,
       [&] {
         // The first build's companion is set aside, a second build stamps both files anew, and
         // the old companion is moved back over the new one. The domain file then has the second
         // stamp and the companion the first.
         fs::copy_file(companion(), saved);
         open(false)->close();
         fs::rename(saved, companion());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from nothing. Removing a file that is not there is no error, which matters
    // after the cases that delete the companion.
    fs::remove(domain());
    fs::remove(companion());
    previous_build(domain());
    if (c.stamped) open(false)->close();
    c.change();
    EXPECT_EQ(same_build(domain().string()), c.same);
  }
  // Uses the domain file left by the last case, which was stamped. The flag is needed because
  // rows_of hides the stamp otherwise.
  EXPECT_NE(rows_of(domain(), true).at(rows::build_stamp).second, "");
}

TEST_F(DomainDatabaseTest, WhatABuildFindsOfThePreviousPair) {
  struct Case {
    const char* name;
    bool full;
    bool remove_domain;
    Rows domain_rows;
    Rows companion_rows;
  };
  const Rows version{{"sdk_version", {"", "3.1.2"}}};
  const Case cases[] = {
      {"full build starts from empty files", true, false, version, {}},
      {"incremental build keeps both",
       false,
       false,
       {{"old_dom_row", {"", "x"}}, {"sdk_version", {"", "3.1.2"}}},
       {{"old_inc_row", {"", "y"}}}},
      {"a companion without its domain file is dropped", false, true, version, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(domain());
    fs::remove(companion());
    previous_build(domain());
    // Leaves the companion alone on disk. Its rows describe a domain that no longer exists, so
    // even an incremental build must not take them over.
    if (c.remove_domain) fs::remove(domain());
    // Opening and closing without adding a row shows what the build itself keeps, drops and
    // writes.
    open(c.full)->close();
    EXPECT_EQ(rows_of(domain()), c.domain_rows);
    EXPECT_EQ(rows_of(companion()), c.companion_rows);
  }
}

TEST_F(DomainDatabaseTest, FileThatCannotBeADatabaseFailsClearly) {
  struct Case {
    const char* name;
    fs::path file;
    bool full;
  };
  std::ofstream(dir_.path() / "text.dom") << "not a database, just some text of a file";
  const Case cases[] = {
      {"a text file", dir_.path() / "text.dom", false},
      {"a missing folder", dir_.path() / "missing" / "domain.dom", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DomainDatabase db(bb_, c.file.string(), -1, c.full);
      ADD_FAILURE() << "opened";
    } catch (const tir::FatalException& error) {
      // Both causes give the same message with the path in it, whether the file holds something
      // else or its folder is missing.
      EXPECT_EQ(std::string(error.what()), "Can not create database: " + c.file.string());
    }
    // The constructor threw, so no destructor of the database ran; the lock must be free all the
    // same, or later builds of this path would be refused.
    EXPECT_FALSE(DomainLock::held(c.file));
  }
}

// Keys made from file names hold quotes, '%' and '_'. Single rows are matched exactly, and
// patterns match their literal parts literally.
TEST_F(DomainDatabaseTest, KeysFromFileNamesMatchOnlyThemselves) {
  auto db = open(true);
  // The keys come in near pairs that a loose match would mix up. As a LIKE pattern, "_BUSY_"
  // matches "aBUSYz", "a_b" matches "aXb", and "50%_off" matches "50xyoff", with '%' taking the x
  // and '_' the y.
  const std::vector<std::string> keys = {
      "aBUSYz",
      "uniq_lexicon_hash/src/o'brien.vex",
      "uniq_lexicon_hash/src/a_b.vex",
      "uniq_lexicon_hash/src/aXb.vex",
      "rule_$MCF:0_50%_off.vex_l1rule:x",
      "rule_$MCF:0_50xyoff.vex_l1rule:x",
      "rule_$MCF:0_back\\slash.vex_l1rule:x",
  };
  // The data of each row is its own key, so a lookup that finds the wrong row is noticed.
  for (const auto& key : keys) put(db->domain_db, key, key);

  struct Lookup {
    std::string key;
    bool present;
  };
  // The absent keys would find rows under LIKE, through '%' or because LIKE ignores ASCII case;
  // the last one holds SQL text and must be taken as a plain key.
  const Lookup lookups[] = {
      {"uniq_lexicon_hash/src/o'brien.vex", true}, {"uniq_lexicon_hash/src/a_b.vex", true},
      {"uniq_lexicon_hash/src/a%.vex", false},     {"UNIQ_LEXICON_HASH/src/aXb.vex", false},
      {"'; DELETE FROM FILES; --", false},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.key);
    const auto row = ser::get_binary_data_exact(db->domain_db.get(), lookup.key);
    EXPECT_EQ(ser::has_binary_data_exact(db->domain_db.get(), lookup.key), lookup.present);
    EXPECT_EQ(std::string(row.second.begin(), row.second.end()),
              lookup.present ? lookup.key : std::string());
  }

  // The '%' signs added here stay wildcards, while those from the file name are escaped: the name
  // becomes $MCF:0\_50\%\_off.vex. The pattern then fits the key with 50%_off and not the one with
  // 50xyoff.
  const std::string pattern = "rule\\_%" + ser::escape_like("$MCF:0_50%_off.vex") + "\\_l%";
  EXPECT_TRUE(ser::delete_binary_data_escaped(db->domain_db.get(), pattern));
  EXPECT_TRUE(ser::delete_binary_data_exact(db->domain_db.get(), "uniq_lexicon_hash/src/a_b.vex"));
  db->close();

  Rows expected{{"sdk_version", {"", "3.1.2"}}};
  for (const auto& key : keys) {
    // Just the two deleted keys are missing; "aBUSYz" has to survive the removal of the busy mark
    // on closing.
    if (key != "rule_$MCF:0_50%_off.vex_l1rule:x" && key != "uniq_lexicon_hash/src/a_b.vex") {
      expected[key] = {"", key};
    }
  }
  EXPECT_EQ(rows_of(domain()), expected);
}

TEST(EscapeLike, PrefixesEveryWildcardAndTheEscapeCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a%b_c", "a\\%b\\_c"},
      {"back\\slash", "back\\\\slash"},
      {"%%_\\", "\\%\\%\\_\\\\"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(ser::escape_like(text), escaped) << text;
}

// Two builds of one domain file at the same time: the second fails clearly instead of
// deleting and rewriting the file the first one is writing.
TEST_F(DomainDatabaseTest, SecondBuildOfTheSameDomainFailsWhileTheFirstRuns) {
  const std::string busy = "Domain file is being built by another build: " + domain().string();
  auto first = open(true);
  put(first->domain_db, "first", "1");
  // Both kinds of build have to be refused. A full one would otherwise start by emptying the file
  // that the first build is writing.
  for (const bool full : {true, false}) {
    std::string error;
    // The exception is caught inside the thread, as one that leaves a thread ends the program. The
    // join right after makes error ready to read.
    std::thread([&] {
      try {
        DomainDatabase second(bb_, domain().string(), -1, full);
        put(second.domain_db, "second", "2");
      } catch (const tir::FatalException& e) {
        error = e.what();
      }
    }).join();
    EXPECT_EQ(error, busy) << "full " << full;
  }
  try {
    // Making a working copy is refused too, because the copy would be taken from a half-built
    // file.
    TempFileGuard copy(domain());
    ADD_FAILURE() << "copied a domain file that is being built";
  } catch (const tir::FatalException& e) {
    EXPECT_EQ(std::string(e.what()), busy);
  }
  // The refused attempts must not have disturbed the first build, which still writes and whose two
  // rows are both found after it closes.
  put(first->domain_db, "first_again", "1");
  first.reset();
  EXPECT_EQ(
      rows_of(domain()),
      (Rows{{"first", {"", "1"}}, {"first_again", {"", "1"}}, {"sdk_version", {"", "3.1.2"}}}));
  EXPECT_NO_THROW(open(false)->close());
}

// Racing full builds: whichever runs, the file ends as exactly one build wrote it.
TEST_F(DomainDatabaseTest, RacingBuildsLeaveOneBuildsRows) {
  constexpr int kBuilds = 4;
  constexpr int kRows = 50;
  // Each thread counts itself in and waits for the others, so that the builds open the file as
  // close together as possible.
  std::atomic<int> ready{0};
  // Sized before the threads start; each thread writes its own element, so no lock is needed.
  std::vector<std::string> outcome(kBuilds);
  std::vector<std::thread> threads;
  for (int b = 0; b < kBuilds; ++b) {
    // The number b is captured by value because the loop goes on changing it while the threads
    // run.
    threads.emplace_back([&, b] {
      ++ready;
      while (ready.load() < kBuilds) std::this_thread::yield();
      try {
        DomainDatabase db(bb_, domain().string(), -1, true);
        // All builds use the same keys 0 to 49 and write their own number as data, so a file mixed
        // from two builds would show two numbers.
        for (int r = 0; r < kRows; ++r) put(db.domain_db, std::to_string(r), std::to_string(b));
        outcome[b] = "built";
      } catch (const tir::FatalException& e) {
        outcome[b] = e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  int built = 0;
  for (const auto& text : outcome) {
    if (text == "built") {
      ++built;
    } else {
      EXPECT_EQ(text, "Domain file is being built by another build: " + domain().string());
    }
  }
  // More than one may succeed: a build that opens after another has closed is not refused and
  // starts the file afresh.
  EXPECT_GE(built, 1);
  const Rows rows = rows_of(domain());
  // The 50 rows of one build and the version row.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows + 1));
  EXPECT_EQ(rows.count("_BUSY_"), 0u);
  const std::string writer = rows.at("0").second;
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(rows.at(std::to_string(r)).second, writer);
}

// An incremental build publishes its working copy only after its database let go of it, so
// the published domain file never carries the "_BUSY_" row.
TEST_F(DomainDatabaseTest, PublishedDomainCarriesNoBusyRow) {
  tir::testing::ScopedEnv tmpdir("TMPDIR", dir_.path().c_str());
  previous_build(domain());
  open(false)->close();
  TempFileGuard guard(domain());
  auto db = std::make_shared<DomainDatabase>(bb_, guard.copy_to_work_on().string(), 0, false);
  put(db->domain_db, "new_dom_row", "n");
  put(db->inc_db, "new_inc_row", "m");
  try {
    // Saving has to fail while the working copy is open, since its rows are not committed yet and
    // the busy mark is still in it.
    guard.save();
    ADD_FAILURE() << "published while the database is open";
  } catch (const tir::FatalException& e) {
    EXPECT_EQ(std::string(e.what()),
              "The working file is still open for building: " + guard.copy_to_work_on().string());
  }
  EXPECT_EQ(rows_of(domain()).count("new_dom_row"), 0u);
  // With a second owner the database object would outlive a reset of db, so it is close itself
  // that must release the files before save.
  auto other_holder = db;
  db->close();
  guard.save();
  EXPECT_EQ(rows_of(domain()), (Rows{{"new_dom_row", {"", "n"}},
                                     {"old_dom_row", {"", "x"}},
                                     {"sdk_version", {"", "3.1.2"}}}));
  EXPECT_EQ(rows_of(companion()), (Rows{{"new_inc_row", {"", "m"}}, {"old_inc_row", {"", "y"}}}));
}

TEST_F(DomainDatabaseTest, LexiconTableTakesOnlyPlainNames) {
  auto db = open(true);
  EXPECT_TRUE(create_lexicon_table(db->domain_db.get(), "stem_2"));
  EXPECT_TRUE(ser::has_table(db->domain_db.get(), "entities_stem_2"));
  EXPECT_TRUE(ser::has_table(db->domain_db.get(), "entities_stem_2_idx"));
  // Creating the same table a second time succeeds and changes nothing that matters to the caller.
  EXPECT_TRUE(create_lexicon_table(db->domain_db.get(), "stem_2")) << "again";
  // A table name cannot be bound as a parameter in SQL, so its characters are restricted instead.
  // The list has an empty name, a space, a quote, a whole statement and a letter outside ASCII.
  for (const std::string name : {"", "a b", "a'b", "x(a);DROP TABLE FILES;--", "é"}) {
    SCOPED_TRACE(name);
    try {
      create_lexicon_table(db->domain_db.get(), name);
      ADD_FAILURE() << "accepted";
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Lexicon table name must be ASCII letters, digits and '_' [" + name + "]");
    }
  }
  // The name that contained DROP TABLE FILES was refused before any of it ran.
  EXPECT_TRUE(ser::has_table(db->domain_db.get(), "FILES"));
}

}  // namespace
}  // namespace tir::compiler

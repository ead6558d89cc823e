/*
 * Checks, by what is left on disk, how builds lock a domain file, work on separate files and
 * publish them over the domain file and its companion. The tests write through the paths a guard
 * hands out, then call save() or simply let the guard go. StagedFileGuard works beside the domain
 * file and takes its lock on construction, while TempFileGuard works on copies in the temporary
 * folder and needs the domain to be free both when it is made and when it saves. Working names
 * carry a random UUID, which is how leftovers are told from other people's files. Clean-up is
 * checked after a guard's scope ends, because the guards keep locks or copies until then.
 */
#include "compiler/builder/file_guards.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exception.h"
#include "tests/support/temp_dir.h"

namespace tir::compiler {
namespace {

namespace fs = std::filesystem;

// Throws on a file that cannot be opened, so a missing file is never mistaken for an empty one in
// a comparison.
std::string guarded_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the content in place, so an existing file keeps its permissions. A failed open leaves
// the stream in a failed state that the insertion does not clear, so the test after writing
// reports it too.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Sorted because directory_iterator gives no fixed order, and the tests compare the result with
// whole lists. Everything directly in the folder is listed, so a forgotten lock or half-written
// file shows up as an extra name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses stat rather than fs::last_write_time to get seconds since the Unix epoch, which can be
// compared with the number given to set_sources_time. A file that cannot be examined gives -1.
std::int64_t file_seconds(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtime);
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A domain folder "out" and a temporary folder "tmp" that TMPDIR points at, so that every
// file a guard leaves behind can be seen.
class FileGuardsTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, not of this list: root_ must exist
  // before the folders in it, and tmp_ before TMPDIR is pointed at it.
  FileGuardsTest()
      : out_(made(root_.path() / "out")),
        tmp_(made(root_.path() / "tmp")),
        tmpdir_("TMPDIR", tmp_.c_str()) {}

  // Returns the folder it creates, so that the constructor can create and store it in one
  // initialiser.
  static fs::path made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
  }

  // Puts the companion where companion_path expects it, so for domain.dom the second file is
  // domain.dom_inc.
  fs::path domain_with_companion(const std::string& dom, const std::string& inc) {
    const fs::path domain = out_ / "domain.dom";
    write_bytes(domain, dom);
    write_bytes(companion_path(domain), inc);
    return domain;
  }

  // The order of these fields matters: tmpdir_ comes last, so it is destroyed first, while tmp_
  // and the folders under root_ still exist.
  tir::testing::TempDir root_;
  fs::path out_;
  fs::path tmp_;
  tir::testing::ScopedEnv tmpdir_;
};

// The expected length is 1 for the prefix, 36 for the UUID and 2 for the suffix, 39 in all; the
// suffix therefore starts at index 37.
TEST(UniqueNames, AreVersionFourUuidTextBetweenPrefixAndSuffix) {
  const std::string name = generate_uniq_name("p", ".s");
  ASSERT_EQ(name.size(), 39u);
  EXPECT_EQ(name.front(), 'p');
  EXPECT_EQ(name.substr(37), ".s");
  const std::string uuid = name.substr(1, 36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // The text is grouped 8-4-4-4-12, which puts the dashes at 8, 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(uuid[i], '-') << uuid;
    } else {
      EXPECT_TRUE(is_lower_hex(uuid[i])) << uuid;
    }
  }
  // Index 14 opens the third group and holds the version. Index 19 opens the fourth, whose top two
  // bits are fixed at 10, leaving only 8, 9, a or b.
  EXPECT_EQ(uuid[14], '4') << uuid;
  EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
}

// A set drops duplicates, so a single repeated name among the 4 * 2000 would leave fewer than
// 8000.
TEST(UniqueNames, DoNotRepeatAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::mutex mutex;
  std::set<std::string> names;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<std::string> mine;
      for (int i = 0; i < kPerThread; ++i) mine.push_back(generate_uniq_name("", ""));
      // The lock covers only the merge. Taken around the generation, it would make the threads run
      // one after another and hide a generator that shares state badly.
      std::lock_guard<std::mutex> lock(mutex);
      names.insert(mine.begin(), mine.end());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

// Appending, rather than replacing the extension, keeps the companion of a working file apart from
// that of the domain: x.tmp pairs with x.tmp_inc.
TEST(CompanionPath, AppendsIncToTheWholeName) {
  EXPECT_EQ(companion_path("/out/domain.dom"), fs::path("/out/domain.dom_inc"));
  EXPECT_EQ(companion_path("domain"), fs::path("domain_inc"));
}

// A full build used to write the domain file in place: a failed build lost the previous domain
// and a reader meanwhile took the half-built file as complete.
TEST_F(FileGuardsTest, FullBuildWorksBesideTheDomainFileAndPublishesByRename) {
  // The permissions set here belong to the old file. A rename brings in a different file with its
  // own mode, so the guard has to carry 0640 over for the check at the end to hold.
  const fs::path domain = domain_with_companion("old dom", "old inc");
  fs::permissions(domain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The first pass drops the guard without saving and the second publishes. The folder listing
  // after the loop covers both, since files left by the abandoned pass would still be there.
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save);
    StagedFileGuard guard(domain);
    EXPECT_TRUE(DomainLock::held(domain));
    EXPECT_EQ(guard.dom(), domain);
    const fs::path& work = guard.copy_to_work_on();
    // The working file has to share the domain's folder because a rename replaces a file in one
    // step only within a single file system.
    EXPECT_EQ(work.parent_path(), out_);
    const std::string name = work.filename().string();
    EXPECT_EQ(name.substr(0, 15), "domain.dom.mdc-") << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
    EXPECT_EQ(guard.copy_inc_to_work_on(), companion_path(work));
    write_bytes(work, "new dom");
    write_bytes(guard.copy_inc_to_work_on(), "new inc");
    // A time far in the past cannot come from the clock when the file is written, so finding it on
    // the published file shows that save() kept it.
    guard.set_sources_time(1000000000);
    if (save) {
      guard.save();
      EXPECT_TRUE(guard.saved());
    }
  }
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"domain.dom", "domain.dom_inc"}));
  EXPECT_EQ(guarded_bytes(domain), "new dom");
  EXPECT_EQ(guarded_bytes(companion_path(domain)), "new inc");
  EXPECT_EQ(file_seconds(domain), 1000000000);
  EXPECT_EQ(fs::status(domain).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(DomainLock::held(domain));
  EXPECT_EQ(names_in(tmp_), std::vector<std::string>{});
}

// Builds killed before publishing used to leave their files for ever: beside the domain file
// (a full build's new files, a publishing step's copies) and in the temporary folder (an
// incremental build's copies, their journals and locks).
TEST_F(FileGuardsTest, GuardsRemoveTheFilesOfKilledBuildsAndKeepThoseOfRunningOnes) {
  const fs::path domain = domain_with_companion("dom", "inc");
  // One generated name is shared by all the suffixes below, as the files of a single build would
  // share it.
  const std::string killed = generate_uniq_name("mdc-", "");
  for (const char* suffix : {".dom", ".dom-journal", ".dom.lock", ".dom_inc", ".lock"}) {
    write_bytes(tmp_ / (killed + suffix), "left");
  }
  // Has the prefix and the ending of a working copy but no UUID between them, so it must survive.
  write_bytes(tmp_ / "mdc-not-a-build.dom", "other");
  write_bytes(tmp_ / "unrelated", "other");
  const std::string staged = generate_uniq_name("domain.dom.mdc-", "");
  const std::string published = generate_uniq_name("domain.dom.mdc-", "");
  for (const std::string& name :
       {staged + ".tmp", staged + ".tmp_inc", staged + ".tmp-journal", published + "_inc.tmp"}) {
    write_bytes(out_ / name, "left");
  }
  // A well-formed staged name, but for another domain in the same folder: a guard on domain.dom
  // has no say over it.
  const std::string other = generate_uniq_name("other.dom.mdc-", ".tmp");
  write_bytes(out_ / other, "other");

  // Stays alive to the end of the test, so its copies stand for a build in progress while the
  // later guards clean up around it.
  TempFileGuard running(domain);
  const fs::path running_copy = running.copy_to_work_on();
  {
    TempFileGuard next(domain);
    // Two foreign files, plus a copy, a companion copy and a lock for each of the two live guards:
    // 8. A missed leftover raises the number, and a removed running copy lowers it.
    EXPECT_EQ(names_in(tmp_).size(), 2u + 2u * 3u) << ::testing::PrintToString(names_in(tmp_));
    EXPECT_TRUE(fs::exists(running_copy));
    EXPECT_FALSE(fs::exists(tmp_ / (killed + ".dom")));
  }
  {
    StagedFileGuard full(domain);
    // The four names checked below plus the new guard's working file and its companion make 6; the
    // files of the killed staged and publishing builds are gone.
    EXPECT_EQ(names_in(out_).size(), 6u) << ::testing::PrintToString(names_in(out_));
    for (const std::string& name : {std::string("domain.dom"), std::string("domain.dom.lock"),
                                    std::string("domain.dom_inc"), other}) {
      EXPECT_TRUE(fs::exists(out_ / name)) << name;
    }
    for (const fs::path& file : {full.copy_to_work_on(), full.copy_inc_to_work_on()}) {
      EXPECT_TRUE(fs::exists(file)) << file;
    }
  }
  EXPECT_TRUE(fs::exists(running_copy));
}

// Builds used to remove every file whose name began like one of theirs, and the lock file on
// release whoever had made it: a source "domain.dom.mdc-notes.vex" or "domain.dom.lock" went with
// the next build of domain.dom.
TEST_F(FileGuardsTest, GuardsRemoveOnlyFilesThatBuildsMade) {
  // The names below are near misses: an extra extension after a valid name, one character too many
  // after the UUID, a UUID cut to 35 characters, or words in its place. A match on the prefix
  // alone would delete them.
  const fs::path domain = domain_with_companion("old dom", "old inc");
  const std::string uuid = generate_uniq_name("", "");
  const std::string text = "rule:{ <\"a\"> } = A;\n";
  const std::vector<fs::path> others{
      out_ / "domain.dom.lock",
      out_ / "domain.dom.mdc-notes.vex",
      out_ / ("domain.dom.mdc-" + uuid + ".tmp.vex"),
      out_ / ("domain.dom.mdc-" + uuid + "x.tmp"),
      out_ / ("domain.dom.mdc-" + uuid.substr(0, 35) + ".tmp"),
      tmp_ / ("mdc-" + uuid + ".dom.vex"),
      tmp_ / ("mdc-" + uuid + "-notes.vex"),
      tmp_ / "mdc-notes.lock",
  };
  // Has to come before the lock file is made read-only, because write_bytes opens its target for
  // writing.
  for (const auto& path : others) write_bytes(path, text);
  // A lock file that is not ours may not even be writable.
  fs::permissions(out_ / "domain.dom.lock", fs::perms::owner_read);
  // Runs the guards abandoned first and then saved, since both ways out have their own clean-up.
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save);
    {
      StagedFileGuard full(domain);
      write_bytes(full.copy_to_work_on(), "full dom");
      write_bytes(full.copy_inc_to_work_on(), "full inc");
      if (save) full.save();
    }
    {
      // Nothing is written to these copies, so saving publishes what the staged build has just put
      // there. That is why the domain file ends as "full dom".
      TempFileGuard incremental(domain);
      if (save) incremental.save();
    }
    { const DomainLock lock(domain); }
    for (const auto& path : others) EXPECT_EQ(guarded_bytes(path), text) << path;
    // The domain file and its companion beside the five others.
    EXPECT_EQ(names_in(out_).size(), 7u) << ::testing::PrintToString(names_in(out_));
    // Only the three foreign files remain in the temporary folder; the incremental guard's copies
    // and lock went with it.
    EXPECT_EQ(names_in(tmp_).size(), 3u) << ::testing::PrintToString(names_in(tmp_));
  }
  EXPECT_EQ(guarded_bytes(domain), "full dom");
  EXPECT_FALSE(DomainLock::held(domain));
}

// The lock file that a killed build left goes with the next holder; a file of that name that no
// build made is locked and left as it was.
TEST_F(FileGuardsTest, ALockFileIsRemovedOnlyWhenABuildMadeIt) {
  const fs::path domain = out_ / "domain.dom";
  const fs::path lock_file = out_ / "domain.dom.lock";
  const pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    // Deliberately never deleted: _exit ends the child without running destructors, so the lock
    // file stays behind as it would after a kill.
    new DomainLock(domain);
    ::_exit(0);
  }
  int status = 0;
  // Waiting makes sure the child has taken the lock and died before its leftovers are examined.
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(fs::exists(lock_file));
  // The file still exists here, so held() must judge by a living holder and not by the file being
  // there.
  EXPECT_FALSE(DomainLock::held(domain));
  {
    const DomainLock next(domain);
    EXPECT_TRUE(DomainLock::held(domain));
  }
  EXPECT_EQ(names_in(out_), std::vector<std::string>{});

  // The empty content matters as much as the text: an empty file of that name must not be taken
  // for a build's own lock file and removed.
  for (const std::string& foreign : {std::string("a source\n"), std::string()}) {
    write_bytes(lock_file, foreign);
    {
      const DomainLock lock(domain);
      EXPECT_TRUE(DomainLock::held(domain));
      // The braces are needed. With round brackets, DomainLock(domain) as a statement would
      // declare a new variable called domain instead of trying to lock the path.
      EXPECT_THROW(DomainLock{domain}, tir::FatalException);
    }
    EXPECT_FALSE(DomainLock::held(domain));
    EXPECT_EQ(guarded_bytes(lock_file), foreign);
  }
}

// The out folder is never created, so the answer has to come from the path alone, including the
// case that goes through "sub" and "..".
TEST(WorkingFileNames, AreThoseOfTheFilesBuildsMakeAndNoOthers) {
  const tir::testing::TempDir root;
  const tir::testing::ScopedEnv tmpdir("TMPDIR", root.path().c_str());
  const fs::path out = root.path() / "out";
  const fs::path domain = out / "s.dom";
  const std::string uuid = generate_uniq_name("", "");
  struct Case {
    fs::path file;
    bool working;
  };
  // Form and folder must both fit. The same staged name counts in the domain's folder but not in
  // the temporary one, and the reverse holds for the mdc- names; a staged name for t.dom does not
  // count for s.dom.
  const Case cases[] = {
      {out / ("s.dom.mdc-" + uuid + ".tmp"), true},
      {out / ("s.dom.mdc-" + uuid + ".tmp_inc"), true},
      {out / ("s.dom.mdc-" + uuid + ".tmp-journal"), true},
      {out / ("s.dom.mdc-" + uuid + ".tmp.lock"), true},
      {out / ("s.dom.mdc-" + uuid + "_inc.tmp"), true},
      {out / "sub" / ".." / ("s.dom.mdc-" + uuid + ".tmp"), true},
      {root.path() / ("mdc-" + uuid + ".dom"), true},
      {root.path() / ("mdc-" + uuid + ".dom_inc-journal"), true},
      {root.path() / ("mdc-" + uuid + ".lock"), true},
      {out / "s.dom.lock", false},
      {out / "s.dom", false},
      {out / "s.dom.mdc-notes.vex", false},
      {out / ("s.dom.mdc-" + uuid + ".tmp.vex"), false},
      {out / ("t.dom.mdc-" + uuid + ".tmp"), false},
      {root.path() / ("s.dom.mdc-" + uuid + ".tmp"), false},
      {out / ("mdc-" + uuid + ".dom"), false},
      {root.path() / ("mdc-" + uuid + ".vex"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_working_file_name(domain, c.file), c.working) << c.file;
}

TEST_F(FileGuardsTest, IncrementalBuildWorksOnTemporaryCopiesRemovedWithTheGuard) {
  const fs::path domain = domain_with_companion("dom bytes", "inc bytes");
  {
    // Two guards on one domain can live side by side because neither keeps the domain locked
    // between its construction and its save().
    TempFileGuard first(domain);
    TempFileGuard second(domain);
    for (const TempFileGuard* guard : {&first, &second}) {
      const fs::path& work = guard->copy_to_work_on();
      EXPECT_EQ(work.parent_path(), tmp_);
      const std::string name = work.filename().string();
      // The name is "mdc-", a UUID and ".dom", 44 characters in all, so the ending starts at 4 +
      // 36 = 40.
      EXPECT_EQ(name.size(), 4u + 36u + 4u) << name;
      EXPECT_EQ(name.substr(0, 4), "mdc-");
      EXPECT_EQ(name.substr(40), ".dom");
      EXPECT_EQ(guard->copy_inc_to_work_on(), companion_path(work));
      EXPECT_EQ(guarded_bytes(work), "dom bytes");
      EXPECT_EQ(guarded_bytes(guard->copy_inc_to_work_on()), "inc bytes");
      EXPECT_EQ(guard->dom(), domain);
    }
    EXPECT_NE(first.copy_to_work_on(), second.copy_to_work_on());
    // Each guard's copies and the lock that marks them as a running build's.
    EXPECT_EQ(names_in(tmp_).size(), 6u);
  }
  EXPECT_EQ(names_in(tmp_), std::vector<std::string>{});
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"domain.dom", "domain.dom_inc"}));
  EXPECT_EQ(guarded_bytes(domain), "dom bytes");
}

// The destructor of an object whose constructor throws does not run, so anything made before the
// failure must be undone on the way out. Both folders are checked for that.
TEST_F(FileGuardsTest, IncrementalBuildNeedsTheDomainFile) {
  EXPECT_THROW(TempFileGuard(out_ / "missing.dom"), fs::filesystem_error);
  EXPECT_EQ(names_in(tmp_), std::vector<std::string>{});
  EXPECT_EQ(names_in(out_), std::vector<std::string>{});
}

TEST_F(FileGuardsTest, SaveReplacesBothFilesAndKeepsTheirAccessRights) {
  const fs::path domain = domain_with_companion("old dom", "old inc");
  fs::permissions(domain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    TempFileGuard guard(domain);
    write_bytes(guard.copy_to_work_on(), "new dom, longer than before");
    write_bytes(guard.copy_inc_to_work_on(), "new inc");
    guard.save();
    // Read while the guard is still alive, which shows that save() itself publishes and does not
    // leave it to the destructor.
    EXPECT_EQ(guarded_bytes(domain), "new dom, longer than before");
    EXPECT_EQ(guarded_bytes(companion_path(domain)), "new inc");
  }
  EXPECT_EQ(fs::status(domain).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"domain.dom", "domain.dom_inc"}));
  EXPECT_EQ(names_in(tmp_), std::vector<std::string>{});
}

// The guard gives a path for the working companion even when there was nothing to copy, and the
// build may create the file there. The domain copy is untouched, so publishing it leaves the same
// bytes.
TEST_F(FileGuardsTest, DomainWithoutCompanionPublishesTheCompanionTheBuildWrote) {
  const fs::path domain = out_ / "domain.dom";
  write_bytes(domain, "old dom");
  TempFileGuard guard(domain);
  EXPECT_FALSE(fs::exists(guard.copy_inc_to_work_on()));
  write_bytes(guard.copy_inc_to_work_on(), "new inc");
  guard.save();
  EXPECT_EQ(guarded_bytes(domain), "old dom");
  EXPECT_EQ(guarded_bytes(companion_path(domain)), "new inc");
}

// A publish that fails part of the way must leave the domain file and its companion as they
// were: copying over them in place would leave a torn domain file, or a new domain file with
// the old companion.
TEST_F(FileGuardsTest, FailedSaveLeavesTheDomainFilesAsTheyWere) {
  struct Case {
    const char* name;
    int failing_copy;  // 1: the domain file, 2: the companion; 0: none injected
    bool write_working_companion;
  };
  const Case cases[] = {
      {"disk full while copying the domain file", 1, true},
      {"disk full while copying the companion", 2, true},
      {"no working companion", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty folder, so a companion from the case before cannot stand in
    // for a missing one.
    fs::remove_all(out_);
    fs::create_directories(out_);
    const fs::path domain = out_ / "domain.dom";
    write_bytes(domain, "old dom");
    if (c.write_working_companion) write_bytes(companion_path(domain), "old inc");
    int calls = 0;
    // Stands in for the copy step of publishing. The guard's first copies must not go through it,
    // or call 1 would throw from the constructor, outside the EXPECT_THROW around save().
    auto half_way = [&](const fs::path& from, const fs::path& to) {
      // Counting starts at 1, so a failing_copy of 0 never matches and every copy is a real one.
      if (++calls != c.failing_copy) return copy_file_durably(from, to);
      const std::string bytes = guarded_bytes(from);
      // Leaves a torn target as a full disk would: "new dom" has 7 bytes, 7 / 2 is 3, and only
      // "new" is written.
      write_bytes(to, bytes.substr(0, bytes.size() / 2));
      throw fs::filesystem_error("no space left", from, to,
                                 std::make_error_code(std::errc::no_space_on_device));
    };
    {
      TempFileGuard guard(domain, half_way);
      write_bytes(guard.copy_to_work_on(), "new dom");
      if (c.write_working_companion) {
        write_bytes(guard.copy_inc_to_work_on(), "new inc");
      } else {
        // There may be no file to remove, as this domain has no companion; fs::remove then just
        // returns false. With no failure injected, save() has to refuse by itself.
        fs::remove(guard.copy_inc_to_work_on());
      }
      EXPECT_THROW(guard.save(), fs::filesystem_error);
    }
    // In the second case the domain file was copied successfully before the companion failed, yet
    // the old content must still stand: nothing may be replaced until both copies are complete.
    EXPECT_EQ(guarded_bytes(domain), "old dom");
    if (c.write_working_companion) {
      EXPECT_EQ(guarded_bytes(companion_path(domain)), "old inc");
      EXPECT_EQ(names_in(out_), (std::vector<std::string>{"domain.dom", "domain.dom_inc"}));
    } else {
      EXPECT_EQ(names_in(out_), std::vector<std::string>{"domain.dom"});
    }
    EXPECT_EQ(names_in(tmp_), std::vector<std::string>{});
  }
}

TEST_F(FileGuardsTest, WorkingFileStillOpenForBuildingIsNotPublished) {
  const fs::path domain = domain_with_companion("old dom", "old inc");
  TempFileGuard guard(domain);
  write_bytes(guard.copy_to_work_on(), "half built");
  {
    // Locks the working copy and not the domain, as a build still writing to it would.
    DomainLock building(guard.copy_to_work_on());
    try {
      guard.save();
      ADD_FAILURE() << "published a working file that is still being built";
    } catch (const tir::FatalException& error) {
      EXPECT_EQ(std::string(error.what()),
                "The working file is still open for building: " + guard.copy_to_work_on().string());
    }
  }
  EXPECT_EQ(guarded_bytes(domain), "old dom");
  // A refused save() leaves the guard usable: once the lock is gone the same call publishes.
  guard.save();
  EXPECT_EQ(guarded_bytes(domain), "half built");
}

TEST_F(FileGuardsTest, GuardsRefuseToCopyOrPublishDuringAnotherBuild) {
  const fs::path domain = domain_with_companion("old dom", "old inc");
  const std::string busy = "Domain file is being built by another build: " + domain.string();
  // Made before the other build takes its lock, because the constructor would be refused
  // afterwards.
  TempFileGuard guard(domain);
  write_bytes(guard.copy_to_work_on(), "new dom");
  {
    // Another build (here another thread) writes the domain file in place.
    std::unique_ptr<DomainLock> other;
    // Joining first makes sure the lock is taken before the steps run. It belongs to the object
    // and not to the thread, so it outlives the thread and ends with the unique_ptr.
    std::thread([&] { other = std::make_unique<DomainLock>(domain); }).join();
    EXPECT_TRUE(DomainLock::held(domain));
    // Step 0 tries to copy the domain file while it may be half written, and step 1 tries to
    // publish over it; both must fail with the same message.
    for (int step = 0; step < 2; ++step) {
      try {
        if (step == 0) {
          TempFileGuard second(domain);
        } else {
          guard.save();
        }
        ADD_FAILURE() << "step " << step << " ran during another build";
      } catch (const tir::FatalException& error) {
        EXPECT_EQ(std::string(error.what()), busy);
      }
    }
    EXPECT_EQ(guarded_bytes(domain), "old dom");
  }
  EXPECT_FALSE(DomainLock::held(domain));
  guard.save();
  EXPECT_EQ(guarded_bytes(domain), "new dom");
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"domain.dom", "domain.dom_inc"}));
}

TEST_F(FileGuardsTest, LockInAMissingFolderFailsClearly) {
  const fs::path domain = out_ / "no such folder" / "domain.dom";
  try {
    DomainLock lock(domain);
    ADD_FAILURE() << "locked in a missing folder";
  } catch (const tir::FatalException& error) {
    EXPECT_EQ(std::string(error.what()), "Can not lock domain file: " + domain.string());
  }
}

TEST_F(FileGuardsTest, TemporarySourcesHoldTheTextAndAreRemovedWithTheirOwner) {
  std::vector<std::string> paths;
  {
    VexCachFiles files;
    paths.push_back(files.add_vex("abc"));
    paths.push_back(files.add_base64("YWJj"));
    paths.push_back(files.add_vex(""));
    // The first two sources hold the same text, yet they must get separate paths, or the set would
    // have fewer than three members.
    EXPECT_EQ(files.files(), std::set<std::string>(paths.begin(), paths.end()));
    for (const auto& path : paths) {
      const fs::path file(path);
      EXPECT_EQ(file.parent_path(), tmp_);
      const std::string name = file.filename().string();
      EXPECT_EQ(name.size(), 8u + 36u + 4u) << name;
      EXPECT_EQ(name.substr(0, 8), "tmp-vex-");
      EXPECT_EQ(name.substr(44), ".vex");
    }
    // A newline is added to the text in each case, so even the empty source gives a file of one
    // byte.
    EXPECT_EQ(guarded_bytes(paths[0]), "abc\n");
    EXPECT_EQ(guarded_bytes(paths[1]), "abc\n");
    EXPECT_EQ(guarded_bytes(paths[2]), "\n");
    // A single base64 character carries only 6 bits and cannot make a byte. The failed call must
    // neither add an entry nor leave a file, which the count here and the empty folder at the end
    // confirm.
    EXPECT_THROW(files.add_base64("a"), std::exception);
    EXPECT_EQ(files.files().size(), 3u);
  }
  EXPECT_EQ(names_in(tmp_), std::vector<std::string>{});
}

}  // namespace
}  // namespace tir::compiler

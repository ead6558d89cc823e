// Where a build writes and how the result reaches the domain file the caller asked for, and
// the temporary source files of sources that do not come from files. A guard and a
// VexCachFiles live for one build and are used from the build's thread only.
//
// A domain file is written by one build at a time: whoever writes the domain file itself, or
// copies it or publishes over it, holds its DomainLock while doing so, and a second build that
// asks for the lock meanwhile fails with tir::FatalException instead of waiting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tir::compiler {

// prefix + a random version-4 UUID in its 36-character lower-case text form + suffix. Safe to
// call from several threads; the randomness comes from the operating system.
std::string generate_uniq_name(std::string prefix, std::string suffix);

// The companion of a domain file: its path text followed by "_inc".
std::filesystem::path companion_path(const std::filesystem::path& domain);

// Exclusive advisory lock on one domain path, held through the file path + ".lock" (flock, so
// it also excludes other threads of this process and dies with a crashed process). On release
// the lock file is removed when a build made it (this one or a killed one, told by the text
// builds write into it); a file of that name that no build made is locked and left in place.
class DomainLock {
 public:
  // Throws tir::FatalException "Domain file is being built by another build: " + path when
  // another holder has the lock, and `failure` + path when the lock file cannot be made (for
  // instance in a missing folder).
  explicit DomainLock(const std::filesystem::path& domain,
                      const char* failure = "Can not lock domain file: ");
  ~DomainLock();
  DomainLock(const DomainLock&) = delete;
  DomainLock& operator=(const DomainLock&) = delete;

  const std::filesystem::path& lock_path() const { return lock_path_; }
  // True while some holder has the lock of `domain`; never takes it.
  static bool held(const std::filesystem::path& domain);

 private:
  std::filesystem::path lock_path_;
  int fd_ = -1;
  bool created_ = false;
};

// Names the domain file of a build, the working file the build writes into and how the
// working file reaches the domain file.
class FileGuard {
 public:
  explicit FileGuard(std::filesystem::path domain);
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

  // Brings the working files to the domain files.
  virtual void save() = 0;
  virtual const std::filesystem::path& dom() const;
  virtual const std::filesystem::path& copy_to_work_on() const = 0;
  virtual const std::filesystem::path& copy_inc_to_work_on() const = 0;
  virtual ~FileGuard();

  // The time (seconds since 1970) the published domain file carries; -1, the default, leaves
  // the time of publishing. A build gives the time it read its sources, so that a source saved
  // while it ran is newer than the domain and is rebuilt by the next build.
  void set_sources_time(std::int64_t seconds) { sources_time_ = seconds; }

 protected:
  // Renames the finished pair over the domain file and its companion, the domain file first,
  // stamped with the sources' time, and makes the renames durable.
  void publish(const std::filesystem::path& dom, const std::filesystem::path& inc) const;

  std::filesystem::path domain_;
  std::filesystem::path companion_;
  std::int64_t sources_time_ = -1;
};

// A full build: the build writes a new domain file beside the domain file ("<name>.mdc-" + UUID
// + ".tmp" and its "_inc"), which replaces the domain file and its companion only through save,
// so a failed build leaves the previous domain as it was and a reader never sees a half-built
// one. The guard holds the domain's lock from construction to destruction and removes first what
// builds killed before it left beside the domain; its own files go when it dies unless save ran.
class StagedFileGuard : public FileGuard {
 public:
  // Throws tir::FatalException while another build holds the domain's lock.
  explicit StagedFileGuard(std::filesystem::path domain);
  ~StagedFileGuard() override;

  // Throws tir::FatalException when the working file is still open for building.
  void save() override;
  const std::filesystem::path& copy_to_work_on() const override;
  const std::filesystem::path& copy_inc_to_work_on() const override;
  bool saved() const { return saved_; }

 private:
  DomainLock lock_;
  std::filesystem::path work_;
  std::filesystem::path work_inc_;
  bool saved_ = false;
};

// An incremental build: works on copies of the domain file and its companion in the temporary
// folder ("mdc-" + UUID + ".dom" and its "_inc"), which replace the originals only through save.
// The copies are removed when the guard dies, whether or not save ran. While the guard lives it
// holds the lock of "mdc-" + UUID, which tells its copies from those of a killed build: those
// are removed by the next guard.
class TempFileGuard : public FileGuard {
 public:
  // One step of publishing: makes `to`, which does not exist yet, a durable copy of `from`, or
  // throws. The default is copy_file_durably; tests put a failing step here.
  using CopyStep =
      std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

  // Throws std::filesystem::filesystem_error when the domain file is missing or cannot be
  // copied; a missing companion is no error. Throws tir::FatalException while another build
  // holds the domain's lock.
  explicit TempFileGuard(std::filesystem::path domain);
  TempFileGuard(std::filesystem::path domain, CopyStep publish_copy);
  ~TempFileGuard() override;

  // Replaces the domain file and its companion by the working files. Both are first copied
  // beside their destination under temporary names and only then renamed over it, so a failed
  // copy (a full disk, a missing working companion) throws and leaves both as they were, and a
  // crash never leaves a torn domain file. A crash between the two renames leaves a pair from
  // two builds, which the build stamp both files carry shows to the next build.
  // Throws tir::FatalException when the working file is still open for building (its
  // DomainDatabase must be closed first, or its "_BUSY_" row would be published) or another
  // build holds the domain's lock.
  void save() override;
  const std::filesystem::path& copy_to_work_on() const override;
  const std::filesystem::path& copy_inc_to_work_on() const override;

 private:
  std::filesystem::path work_;
  std::filesystem::path work_inc_;
  CopyStep publish_copy_;
  std::unique_ptr<DomainLock> work_lock_;
};

// True when `file` has the name of a file that a build of `domain` makes and removes again (its
// working files beside the domain file or in the temporary folder, their journals and locks),
// which the next build also removes when a killed build left it: such a file cannot be a source.
// The domain's lock file is not among them: a file of that name that no build made stays.
bool is_working_file_name(const std::filesystem::path& domain, const std::filesystem::path& file);

// Removes the working copies ("mdc-" + UUID + ...) in `folder` whose build no longer runs.
void remove_abandoned_work_copies(const std::filesystem::path& folder);

// Creates `to` exclusively (an existing file or link there is an error) as a copy of `from`'s
// bytes and flushes it to the disk. Throws std::filesystem::filesystem_error; a partial `to`
// is removed again.
void copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// The temporary source files of one build ("tmp-vex-" + UUID + ".vex" in the temporary
// folder), removed when the object dies.
class VexCachFiles {
 public:
  VexCachFiles() = default;
  VexCachFiles(const VexCachFiles&) = delete;
  VexCachFiles& operator=(const VexCachFiles&) = delete;
  ~VexCachFiles();

  // Writes `text` and a newline to a new temporary source file and returns its path text. A
  // file that cannot be written is not reported: the path is returned all the same and the
  // parse of that source fails.
  std::string add_vex(const std::string& text);
  // Decodes the base64 text first; bad base64 throws the decoder's error and writes nothing.
  std::string add_base64(const std::string& base64_text);

  const std::set<std::string>& files() const { return files_; }

 private:
  std::set<std::string> files_;
};

}  // namespace tir::compiler

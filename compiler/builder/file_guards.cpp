#include "compiler/builder/file_guards.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/base64.h"
#include "foundation/exception.h"

namespace fs = std::filesystem;

namespace tir::compiler {

namespace {

[[noreturn]] void throw_fatal(const std::string& text, const fs::path& path) {
  throw tir::FatalException(text + path.string());
}

[[noreturn]] void throw_file_error(const char* what, const fs::path& from, const fs::path& to,
                                   int error) {
  throw fs::filesystem_error(what, from, to, std::error_code(error, std::generic_category()));
}

// Closes a descriptor on every path out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now, so that a failing close (delayed write errors on some file systems) is seen.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Exclusive creation refuses a file or a planted link at the target, which matters in the
// shared temporary folder.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
// Read and write: a lock is read back to tell a build's lock file from another file.
constexpr int kCreateLockFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

void copy_exclusive(const fs::path& from, const fs::path& to, bool durable) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw_file_error("cannot open the file to copy", from, to, errno);
  Descriptor out(::open(to.c_str(), kCreateFlags, 0666));
  if (out.get() < 0) throw_file_error("cannot create the copy", from, to, errno);
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || (got > 0 && !write_all(out.get(), buffer, static_cast<std::size_t>(got)))) {
      error = errno;
      break;
    }
    if (got == 0) break;
  }
  if (error == 0 && durable && ::fsync(out.get()) != 0) error = errno;
  if (out.close() != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(to.c_str());
    throw_file_error("cannot copy the file", from, to, error);
  }
}

// A file made under a temporary name that is removed unless it was handed on.
class StagedFile {
 public:
  explicit StagedFile(fs::path path) : path_(std::move(path)) {}
  ~StagedFile() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove(path_, ignored);
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const fs::path& path() const { return path_; }
  void handed_on() { path_.clear(); }

  // Runs a copy step that makes the file; a file that was at the name before is not ours.
  template <typename Step>
  void make_with(const Step& step, const fs::path& from) {
    try {
      step(from, path_);
    } catch (const fs::filesystem_error& error) {
      if (error.code() == std::errc::file_exists) handed_on();
      throw;
    }
  }

 private:
  fs::path path_;
};

// The published file keeps the access rights of the file it replaces, as an in-place copy
// would.
void keep_permissions(const fs::path& replaced, const fs::path& staged) {
  std::error_code error;
  const auto status = fs::status(replaced, error);
  if (!error && fs::exists(status)) fs::permissions(staged, status.permissions(), error);
}

// Makes finished renames durable; a folder that cannot be synced is not worth failing a build.
void sync_folder(const fs::path& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

fs::path lock_path_of(const fs::path& domain) { return fs::path(domain.native() + ".lock"); }

// What a build writes into the lock files it makes, so that the lock file a killed build left
// can be told from a file of the same name that no build made.
constexpr char kLockSignature[] = "vexlan domain build lock\n";
constexpr std::size_t kLockSignatureSize = sizeof kLockSignature - 1;

bool holds_lock_signature(int fd) {
  char buffer[kLockSignatureSize + 1];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t got = ::pread(fd, buffer + size, sizeof buffer - size, static_cast<off_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  return size == kLockSignatureSize && std::memcmp(buffer, kLockSignature, size) == 0;
}

// Makes a new lock file at `path` holding the signature and returns its descriptor, or -1 with
// errno set (EEXIST when a file is there already, which is then left as it was). The file is
// written under a name of its own and linked into place, so no other build ever sees it
// half-written; where the file system has no hard links it is made at `path` directly.
int create_signed_lock(const fs::path& path) {
  const fs::path staged(path.native() + "-" + generate_uniq_name("", ".new"));
  Descriptor fd(::open(staged.c_str(), kCreateLockFlags, 0666));
  if (fd.get() < 0) {
    // A folder where nothing can be made says so at the lock path itself.
    Descriptor direct(::open(path.c_str(), kCreateLockFlags, 0666));
    if (direct.get() >= 0) write_all(direct.get(), kLockSignature, kLockSignatureSize);
    return direct.release();
  }
  // A lock that cannot carry its text (a full disk) still locks; a killed build then leaves a
  // file that the next builds keep.
  write_all(fd.get(), kLockSignature, kLockSignatureSize);
  if (::link(staged.c_str(), path.c_str()) == 0) {
    ::unlink(staged.c_str());
    return fd.release();
  }
  const int error = errno;
  ::unlink(staged.c_str());
  if (error == EEXIST) {
    errno = EEXIST;
    return -1;
  }
  Descriptor direct(::open(path.c_str(), kCreateLockFlags, 0666));
  if (direct.get() >= 0) write_all(direct.get(), kLockSignature, kLockSignatureSize);
  return direct.release();
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The time of a file whose time cannot be set is the time of publishing, which only makes the
// next build redo work.
void set_file_time(const fs::path& path, std::int64_t seconds) {
  if (seconds < 0) return;
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

constexpr const char* kWorkPrefix = "mdc-";
constexpr std::size_t kUuidLength = 36;

bool is_uuid_at(const std::string& name, std::size_t at) {
  if (name.size() < at + kUuidLength) return false;
  for (std::size_t k = 0; k < kUuidLength; ++k) {
    const char c = name[at + k];
    const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// True when `ending` is one of `bases` followed by nothing or by what SQLite and the lock of the
// build that writes the file put beside it.
bool is_work_file_ending(const std::string& ending, std::initializer_list<const char*> bases) {
  for (const char* base : bases) {
    for (const char* extra : {"", "-journal", "-wal", "-shm", ".lock"}) {
      if (ending == std::string(base) + extra) return true;
    }
  }
  return false;
}

// "mdc-" + UUID for the name of a file of one incremental build's working copy ("mdc-" + UUID
// + ".dom", its companion, their journals and locks, and the lock of the copy); empty for every
// other name, so that nobody's file is taken for a build's just because it begins alike.
std::string work_copy_stem(const std::string& name) {
  const std::size_t prefix = std::char_traits<char>::length(kWorkPrefix);
  if (name.compare(0, prefix, kWorkPrefix) != 0 || !is_uuid_at(name, prefix)) return {};
  const std::string ending = name.substr(prefix + kUuidLength);
  if (ending != ".lock" && !is_work_file_ending(ending, {".dom", ".dom_inc"})) return {};
  return name.substr(0, prefix + kUuidLength);
}

bool is_staged_file_name(const fs::path& domain, const std::string& name) {
  const std::string prefix = domain.filename().string() + "." + kWorkPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0 || !is_uuid_at(name, prefix.size())) return false;
  return is_work_file_ending(name.substr(prefix.size() + kUuidLength),
                             {".tmp", ".tmp_inc", "_inc.tmp"});
}

// What a full build or a publishing step killed before left beside the domain file: names of
// exactly the shape those steps make, and no other file (a source named after the domain file,
// say). Only holders of the domain's lock write such files, so the caller, holding it, owns them.
void remove_abandoned_staged_files(const fs::path& domain) {
  fs::path folder = domain.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  std::vector<fs::path> abandoned;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (is_staged_file_name(domain, it->path().filename().string())) {
      abandoned.push_back(it->path());
    }
  }
  for (const auto& path : abandoned) remove_quietly(path);
}

// Makes `path` as a new empty file, so that the guard knows the file it later removes is its
// own; SQLite takes an empty file for an empty database.
void claim_new_file(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), kCreateFlags, 0666));
  if (fd.get() < 0) throw_fatal("Can not create the working file: ", path);
}

// The working file and what SQLite leaves beside it when a build fails.
void remove_work_files(const fs::path& work) {
  for (const char* extra : {"", "-journal", "-wal", "-shm"}) {
    remove_quietly(fs::path(work.native() + extra));
  }
}

fs::path staged_name(const fs::path& domain, const char* suffix) {
  fs::path folder = domain.parent_path();
  if (folder.empty()) folder = ".";
  return folder / generate_uniq_name(domain.filename().string() + "." + kWorkPrefix, suffix);
}

}  // namespace

std::string generate_uniq_name(std::string prefix, std::string suffix) {
  // One generator per thread: the generator is not safe to share, and lexicon bucket threads
  // ask for names too.
  thread_local boost::uuids::random_generator generator;
  prefix += boost::uuids::to_string(generator());
  prefix += suffix;
  return prefix;
}

fs::path companion_path(const fs::path& domain) { return fs::path(domain.native() + "_inc"); }

DomainLock::DomainLock(const fs::path& domain, const char* failure)
    : lock_path_(lock_path_of(domain)) {
  // The lock file is unlinked on release, so a descriptor won on a file that a previous holder
  // has just unlinked locks nothing: retry until the locked file is the one at the path. The
  // bound only keeps a file system that never settles from holding the build for ever.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Descriptor made(create_signed_lock(lock_path_));
    if (made.get() >= 0) {
      // Nobody else can hold a file that was not at the path until now.
      if (::flock(made.get(), LOCK_EX | LOCK_NB) != 0) throw_fatal(failure, domain);
      fd_ = made.release();
      created_ = true;
      return;
    }
    if (errno != EEXIST) throw_fatal(failure, domain);
    // A file that is not ours may not be writable; read-only is enough for flock on local file
    // systems (NFS wants write access for an exclusive lock).
    int existing = ::open(lock_path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (existing < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      existing = ::open(lock_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    Descriptor fd(existing);
    if (fd.get() < 0) {
      if (errno == ENOENT) continue;  // released between our two looks
      throw_fatal(failure, domain);
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK)
        throw_fatal("Domain file is being built by another build: ", domain);
      throw_fatal(failure, domain);
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0) throw_fatal(failure, domain);
    if (::stat(lock_path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      // A file with a build's lock text is one a killed build left: ours to remove on release.
      // Any other file of that name belongs to someone else (a source, say) and stays.
      created_ = holds_lock_signature(fd.get());
      fd_ = fd.release();
      return;
    }
  }
  throw_fatal(failure, domain);
}

DomainLock::~DomainLock() {
  // Unlinking before closing keeps a waiter from locking the old file after we let go.
  if (created_) ::unlink(lock_path_.c_str());
  ::close(fd_);
}

bool DomainLock::held(const fs::path& domain) {
  Descriptor fd(::open(lock_path_of(domain).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return false;
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

FileGuard::FileGuard(fs::path domain)
    : domain_(std::move(domain)), companion_(companion_path(domain_)) {}

FileGuard::~FileGuard() = default;

const fs::path& FileGuard::dom() const { return domain_; }

void FileGuard::publish(const fs::path& dom, const fs::path& inc) const {
  set_file_time(dom, sources_time_);
  fs::rename(dom, domain_);
  fs::rename(inc, companion_);
  fs::path folder = domain_.parent_path();
  sync_folder(folder.empty() ? fs::path(".") : folder);
}

StagedFileGuard::StagedFileGuard(fs::path domain)
    : FileGuard(std::move(domain)),
      lock_(domain_),
      work_(staged_name(domain_, ".tmp")),
      work_inc_(companion_path(work_)) {
  remove_abandoned_staged_files(domain_);
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (!error) remove_abandoned_work_copies(temporary);
  claim_new_file(work_);
  try {
    claim_new_file(work_inc_);
  } catch (...) {
    remove_quietly(work_);
    throw;
  }
}

StagedFileGuard::~StagedFileGuard() {
  if (saved_) return;
  remove_work_files(work_);
  remove_work_files(work_inc_);
}

void StagedFileGuard::save() {
  if (DomainLock::held(work_)) throw_fatal("The working file is still open for building: ", work_);
  keep_permissions(domain_, work_);
  keep_permissions(companion_, work_inc_);
  publish(work_, work_inc_);
  saved_ = true;
}

const fs::path& StagedFileGuard::copy_to_work_on() const { return work_; }

const fs::path& StagedFileGuard::copy_inc_to_work_on() const { return work_inc_; }

TempFileGuard::TempFileGuard(fs::path domain) : TempFileGuard(std::move(domain), CopyStep()) {}

TempFileGuard::TempFileGuard(fs::path domain, CopyStep publish_copy)
    : FileGuard(std::move(domain)),
      work_(fs::temp_directory_path() / generate_uniq_name("mdc-", ".dom")),
      work_inc_(companion_path(work_)),
      publish_copy_(publish_copy ? std::move(publish_copy) : CopyStep(copy_file_durably)) {
  if (!fs::is_regular_file(domain_)) {
    throw fs::filesystem_error("cannot copy the domain file to work on", domain_, work_,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  work_lock_ = std::make_unique<DomainLock>(fs::path(work_).replace_extension());
  remove_abandoned_work_copies(work_.parent_path());
  // A build publishing the domain file must not be copied half-way.
  DomainLock lock(domain_);
  // A copy that fails removes what it made itself, and a file that was at its name is not ours.
  copy_exclusive(domain_, work_, false);
  try {
    if (fs::exists(companion_)) copy_exclusive(companion_, work_inc_, false);
  } catch (...) {
    remove_quietly(work_);
    throw;
  }
}

TempFileGuard::~TempFileGuard() {
  remove_work_files(work_);
  remove_work_files(work_inc_);
  // Last: until the lock goes, another build takes the copies as this build's.
  work_lock_.reset();
}

void TempFileGuard::save() {
  if (DomainLock::held(work_)) throw_fatal("The working file is still open for building: ", work_);
  DomainLock lock(domain_);
  remove_abandoned_staged_files(domain_);
  StagedFile staged_dom(staged_name(domain_, ".tmp"));
  StagedFile staged_inc(staged_name(domain_, "_inc.tmp"));
  staged_dom.make_with(publish_copy_, work_);
  staged_inc.make_with(publish_copy_, work_inc_);
  keep_permissions(domain_, staged_dom.path());
  keep_permissions(companion_, staged_inc.path());
  publish(staged_dom.path(), staged_inc.path());
  staged_dom.handed_on();
  staged_inc.handed_on();
}

const fs::path& TempFileGuard::copy_to_work_on() const { return work_; }

const fs::path& TempFileGuard::copy_inc_to_work_on() const { return work_inc_; }

void copy_file_durably(const fs::path& from, const fs::path& to) { copy_exclusive(from, to, true); }

bool is_working_file_name(const fs::path& domain, const fs::path& file) {
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(file, error).parent_path();
  if (error) return false;
  const std::string name = file.filename().string();
  const fs::path domain_folder = fs::weakly_canonical(domain, error).parent_path();
  if (!error && folder == domain_folder && is_staged_file_name(domain, name)) return true;
  if (work_copy_stem(name).empty()) return false;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return false;
  return folder == fs::weakly_canonical(temporary, error) && !error;
}

void remove_abandoned_work_copies(const fs::path& folder) {
  std::error_code error;
  std::map<std::string, std::vector<fs::path>> copies;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string stem = work_copy_stem(it->path().filename().string());
    if (!stem.empty()) copies[stem].push_back(it->path());
  }
  for (const auto& [stem, paths] : copies) {
    if (DomainLock::held(folder / stem)) continue;
    for (const auto& path : paths) remove_quietly(path);
  }
}

VexCachFiles::~VexCachFiles() {
  for (const auto& file : files_) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

std::string VexCachFiles::add_vex(const std::string& text) {
  const fs::path folder = fs::temp_directory_path();
  std::string path;
  // Only a file made here is recorded, and so removed later: a file already at a name is
  // someone else's, whatever its name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = (folder / generate_uniq_name("tmp-vex-", ".vex")).string();
    Descriptor out(::open(path.c_str(), kCreateFlags, 0666));
    if (out.get() < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    files_.insert(path);
    if (write_all(out.get(), text.data(), text.size())) write_all(out.get(), "\n", 1);
    break;
  }
  return path;
}

std::string VexCachFiles::add_base64(const std::string& base64_text) {
  return add_vex(tir::string::base64::decode(base64_text));
}

}  // namespace tir::compiler

// The two SQLite files of a compiled domain, each one FILES container: the domain file (what
// the runtime runs) and its companion, the domain path + "_inc" (what only incremental builds
// and the rule profiler read). One DomainDatabase serves one build; every pass that writes
// rows reaches the files through it, and the lexicon tasks share its handles.
//
// Keys that hold file names or paths may contain '%', '_' and quotes: read, test and delete
// single rows with the exact forms of the FILES container (get_binary_data_exact, ...), and
// build patterns with escape_like for delete_binary_data_escaped.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "compiler/builder/file_guards.h"

namespace tir::compiler {

class Blackboard;

namespace rows {
// Row keys and values of the domain file written here.
inline constexpr const char* sdk_version = "sdk_version";
inline constexpr const char* sdk_version_value = "3.1.2";
inline constexpr const char* busy = "_BUSY_";
// The "_BUSY_" row holds the JSON text of an empty identifier map.
inline constexpr const char* busy_value = "{}";
// In both files: one random text per build, so that a domain file published with the companion
// of another build (a crash between the two renames of publishing) is told from a pair.
inline constexpr const char* build_stamp = "uniq_build_stamp";
// In the companion file: a hash of the `define` names and values the build saw.
inline constexpr const char* define_hash = "uniq_define_hash";
}  // namespace rows

class DomainDatabase {
  // Declared first so that it is released last, after the handles, also when construction
  // fails half-way.
  std::unique_ptr<DomainLock> lock_;

 public:
  // Opens (or creates) the domain file `dom_path` and its companion, holding the lock of
  // `dom_path` (see DomainLock) until close. A companion without its domain file is deleted
  // first; with `full` both files are deleted first, so the build starts from empty files.
  // Then marks the domain file busy, on disk at once and before any other row, and opens one
  // transaction per file for the build's rows. `timestamp` is the output domain file's time for
  // an incremental build, -1 for a full one.
  // Throws tir::FatalException "Can not create database: " + path for a file that cannot be
  // deleted, opened or made a FILES container, and DomainLock's errors while another build
  // holds the lock.
  DomainDatabase(Blackboard& bb, const std::string& dom_path, const long& timestamp, bool full);
  // As close, without reporting a failure.
  ~DomainDatabase();
  DomainDatabase(const DomainDatabase&) = delete;
  DomainDatabase& operator=(const DomainDatabase&) = delete;

  // Creates the FILES table in `db` and writes "sdk_version" into the domain file (whichever
  // database is passed: the companion never holds a version row).
  void create_lexicon_tables(std::shared_ptr<sqlite3> db);

  // Ends the build's hold: stamps both files with one new build stamp, deletes "_BUSY_",
  // commits both files' transactions, lets go of both handles and releases the lock.
  // Publishing a working copy must come after this. A second call does nothing. Throws
  // tir::Exception "Could not write the domain file " + path + ... when any of these writes
  // fails (a full disk, a file size limit): the build's rows are then rolled back, the handles
  // and the lock let go, and the working files are no domain to publish. The files close when
  // the last other holder of a handle lets go.
  void close();

  std::string filename;
  std::int64_t timestamp;
  std::shared_ptr<sqlite3> domain_db;
  std::shared_ptr<sqlite3> inc_db;

 private:
  // Rolls back what the build wrote since the busy row and lets go of handles and lock.
  void drop();
};

// True when the domain file and its companion carry the same build stamp (or neither carries
// one, as files of older builds do); false for a companion missing beside a stamped domain
// file. Files that cannot be read count as one build: the build that opens them reports them.
bool same_build(const std::string& dom_path);

// Opens or creates one database file with its FILES table; tir::FatalException
// "Can not create database: " + path when either fails.
std::shared_ptr<sqlite3> open_result_db(std::string path);
// The FILES table and its index; throws tir::afst::serialization::FileFormatException when
// they cannot be made (for instance in a file that is not an SQLite database).
void create_cbf_tables(std::shared_ptr<sqlite3> db);
// An SQL table (Literal, Uri, Canonical) for the entries of one lexicon stream, named
// "entities_" + name. Table names cannot be bound, so a name other than ASCII letters, digits
// and '_' is refused with tir::Exception. True when both statements ran.
bool create_lexicon_table(sqlite3* db, const std::string& name);

}  // namespace tir::compiler

#include "compiler/builder/domain_database.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include "core-afst/serialization.h"
#include "foundation/exception.h"
#include "foundation/logging.h"

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;

namespace tir::compiler {

namespace {

[[noreturn]] void cannot_create(const std::string& path) {
  throw tir::FatalException("Can not create database: " + path);
}

void remove_database_file(const std::string& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error) cannot_create(path);
}

// A write that did not reach the file fails the build: a domain file is only good when every
// row of the build is in it.
[[noreturn]] void throw_write_failure(sqlite3* db, const std::string& path, const char* step) {
  std::ostringstream message;
  message << "Could not write the domain file " << path << ": " << step;
  if (db != nullptr) message << ": " << sqlite3_errmsg(db);
  throw tir::Exception(message);
}

void begin(sqlite3* db, const std::string& path) {
  if (!serialization::sql_exec(db, "BEGIN")) throw_write_failure(db, path, "BEGIN");
}

void commit_one(sqlite3* db, const std::string& path) {
  if (sqlite3_get_autocommit(db) != 0) {
    throw_write_failure(db, path, "the build's transaction ended early");
  }
  if (!serialization::sql_exec(db, "COMMIT")) throw_write_failure(db, path, "COMMIT");
}

bool is_table_name_part(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

DomainDatabase::DomainDatabase(Blackboard& /*bb*/, const std::string& dom_path,
                               const long& domain_time, bool full)
    : filename(dom_path), timestamp(domain_time) {
  wlog::write(wlog::compiler_channel, wlog::trace,
              [&](std::ostream& out) { out << "domain_timestamp :" << timestamp; });
  if (!serialization::tir_sqlite3_initialize()) {
    wlog::write(wlog::compiler_channel, wlog::error,
                [](std::ostream& out) { out << "Failed to initialize library"; });
  }
  const std::string companion = companion_path(filename).string();
  wlog::write(wlog::compiler_channel, wlog::trace,
              [&](std::ostream& out) { out << "DB :" << filename; });
  wlog::write(wlog::compiler_channel, wlog::trace,
              [&](std::ostream& out) { out << "DBINC :" << companion; });

  // Taken before anything is deleted: a second build must not delete files this one writes.
  lock_ = std::make_unique<DomainLock>(filename, "Can not create database: ");

  // A companion is never used without its domain file.
  std::error_code error;
  if (!fs::exists(filename, error)) remove_database_file(companion);
  if (full) {
    remove_database_file(filename);
    remove_database_file(companion);
  }

  // The busy mark comes before every other row: a domain file that a killed build left with
  // its version row but no mark would pass for a finished, empty domain.
  domain_db = open_result_db(filename);
  serialization::store_binary_data(domain_db.get(), rows::busy, std::string(), rows::busy_value,
                                   std::char_traits<char>::length(rows::busy_value));
  create_lexicon_tables(domain_db);
  inc_db = open_result_db(companion);
  create_lexicon_tables(inc_db);

  // The busy row is on disk; the build's own rows go in one transaction per file, so they are
  // synced once at the end instead of once per row.
  begin(domain_db.get(), filename);
  begin(inc_db.get(), companion);
}

DomainDatabase::~DomainDatabase() {
  try {
    close();
  } catch (const std::exception&) {
    // Nothing to report to from here; the files hold no finished build.
  }
}

void DomainDatabase::close() {
  if (!domain_db && !inc_db) return;
  if (!domain_db || !inc_db) {
    drop();
    throw_write_failure(nullptr, filename, "the build's database is half closed");
  }
  try {
    const std::string stamp = generate_uniq_name("", "");
    for (sqlite3* db : {domain_db.get(), inc_db.get()}) {
      serialization::store_binary_data(db, rows::build_stamp, std::string(), stamp.data(),
                                       stamp.size());
    }
    // An exact key: as a LIKE pattern "_BUSY_" also matches any other six-character key with
    // BUSY in its middle.
    if (!serialization::delete_binary_data_exact(domain_db.get(), rows::busy)) {
      throw_write_failure(domain_db.get(), filename, "deleting the busy row");
    }
    // A transaction that SQLite ended on a failed write would let COMMIT report nothing to do.
    commit_one(inc_db.get(), companion_path(filename).string());
    commit_one(domain_db.get(), filename);
  } catch (...) {
    drop();
    throw;
  }
  inc_db.reset();
  domain_db.reset();
  lock_.reset();
}

void DomainDatabase::drop() {
  for (sqlite3* db : {inc_db.get(), domain_db.get()}) {
    if (db != nullptr && sqlite3_get_autocommit(db) == 0) serialization::sql_exec(db, "ROLLBACK");
  }
  inc_db.reset();
  domain_db.reset();
  lock_.reset();
}

void DomainDatabase::create_lexicon_tables(std::shared_ptr<sqlite3> db) {
  create_cbf_tables(std::move(db));
  serialization::store_binary_data(domain_db.get(), rows::sdk_version, std::string(),
                                   rows::sdk_version_value,
                                   std::char_traits<char>::length(rows::sdk_version_value));
}

bool same_build(const std::string& dom_path) {
  const auto stamp_of = [](const std::string& path) {
    auto db = serialization::open_shared_db_read(path);
    if (!db || !serialization::has_binary_data_exact(db.get(), rows::build_stamp)) {
      return std::string();
    }
    const auto data = serialization::get_binary_data_exact(db.get(), rows::build_stamp).second;
    return std::string(data.begin(), data.end());
  };
  try {
    const std::string domain_stamp = stamp_of(dom_path);
    const std::string companion = companion_path(dom_path).string();
    std::error_code error;
    if (!fs::exists(companion, error)) return domain_stamp.empty();
    return stamp_of(companion) == domain_stamp;
  } catch (const std::exception&) {
    return true;  // not a domain file: the incremental build reports what is wrong with it
  }
}

std::shared_ptr<sqlite3> open_result_db(std::string path) {
  try {
    auto db = serialization::open_file(path);
    create_cbf_tables(db);
    return db;
  } catch (const serialization::FileFormatException&) {
    cannot_create(path);
  }
}

void create_cbf_tables(std::shared_ptr<sqlite3> db) {
  if (!serialization::create_cbf_table(db.get())) {
    throw serialization::FileFormatException("Can not create the FILES table.");
  }
}

bool create_lexicon_table(sqlite3* db, const std::string& name) {
  bool plain = !name.empty();
  for (const char c : name) plain = plain && is_table_name_part(c);
  if (!plain) {
    throw tir::Exception("Lexicon table name must be ASCII letters, digits and '_' [" + name + "]");
  }
  const std::string table = "entities_" + name;
  const std::string create = "CREATE TABLE IF NOT EXISTS " + table +
                             "(Literal VARCHAR(255),Uri VARCHAR(255),Canonical TEXT);";
  const std::string index =
      "CREATE UNIQUE INDEX IF NOT EXISTS entities_" + name + "_idx ON " + table + "(Literal,Uri);";
  return serialization::create_table(db, "Lexicon", create, index);
}

}  // namespace tir::compiler

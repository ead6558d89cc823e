/*
 * Stores compiled networks and other blobs as rows of one SQLite table and reads them back.
 * Handles come from open_checked as shared pointers that close the database with their last
 * holder. Reads, tests and deletes share three helpers that differ by the SQL passed in, while
 * writes end in store_binary_data, which replaces the row with the same URI. Networks are first
 * serialized to a memory buffer and then stored, and on the way back the row's bytes go through
 * the checking reader. The FILES table must exist, for instance through create_cbf_table, before a
 * write succeeds.
 */
#include "core-afst/serialization.h"

#include <cstdio>

#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "core-afst/network_reader.h"
#include "foundation/attribute_text.h"
#include "foundation/logging.h"

DECLARE_bool(fst_align);

namespace tir::afst::serialization {

namespace {

// URI as primary key is what lets INSERT OR REPLACE in store_binary_data overwrite a row instead
// of adding a second one. IF NOT EXISTS makes the statement repeatable on a filled container.
constexpr const char* kCreateFilesTable =
    "CREATE TABLE IF NOT EXISTS FILES(URI            TEXT PRIMARY KEY,ATTRIBUTES     "
    "TEXT,DATA           BLOB);";
constexpr const char* kCreateFilesIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS files_idx ON FILES(URI);";

// Finalizes on every way out, exceptions included. This matters beyond memory: sqlite3_close
// refuses to close a handle that still has unfinalized statements.
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A prepared statement with its first parameter bound to text, or null when either step
// fails (no table, not a database, ...).
Statement prepare_with_text(sqlite3* db, const char* sql, const std::string& text) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  Statement statement(raw);
  // SQLITE_STATIC means SQLite keeps the pointer and takes no copy, so `text` must stay alive and
  // unchanged until the last step of the returned statement. The length is passed explicitly, so a
  // key with an embedded zero byte is bound whole.
  if (sqlite3_bind_text(raw, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
      SQLITE_OK) {
    return nullptr;
  }
  return statement;
}

// Fetches the value as a blob with its length, so embedded zero bytes survive. The blob call comes
// first because it can convert the value, and the length must describe the result. NULL and
// zero-length values both become an empty string.
std::string column_text(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (bytes == nullptr || size <= 0) return std::string();
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// Shared by all opening functions; `flags` counts only when `with_flags` is set, otherwise
// sqlite3_open applies its own read-write-create default.
std::shared_ptr<sqlite3> open_checked(const char* path, bool with_flags, int flags) {
  if (!tir_sqlite3_initialize()) throw FileFormatException("Cannot initialize fileformat engine.");
  sqlite3* db = nullptr;
  const int rc = with_flags ? sqlite3_open_v2(path, &db, flags, nullptr) : sqlite3_open(path, &db);
  // SQLite usually hands out a handle even when opening fails, and it must still be closed. The
  // error text belongs to that handle, so it is copied into the message before close_file. With no
  // handle at all, the text comes from the result code.
  if (rc != SQLITE_OK) {
    std::string message = "Can't open database ";
    message += path == nullptr ? "" : path;
    message += ":";
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    message += "\n";
    close_file(db);
    throw FileFormatException(message);
  }
  return std::shared_ptr<sqlite3>(db, close_file);
}

std::shared_ptr<fst::VectorFst<fst::StdArc>> read_network(const std::vector<char>& bytes,
                                                          LabelRule rule) {
  // A missing row arrives here as an empty vector, so an absent network and an empty DATA value
  // both give null.
  if (bytes.empty()) return nullptr;
  return afst::read_network(bytes.data(), bytes.size(), rule);
}

void store_stream(sqlite3* db, const std::string& uri, const std::string& attributes,
                  const std::string& data) {
  store_binary_data(db, uri, attributes, data.data(), data.size());
}

}  // namespace

bool tir_sqlite3_initialize() { return sqlite3_initialize() == SQLITE_OK; }

void close_file(sqlite3* db) {
  if (db != nullptr) sqlite3_close(db);
}

std::shared_ptr<sqlite3> open_file(const char* path) { return open_checked(path, false, 0); }
std::shared_ptr<sqlite3> open_file(const std::string& path) { return open_file(path.c_str()); }
std::shared_ptr<sqlite3> open_file(const std::filesystem::path& path) {
  return open_file(path.native());
}

std::shared_ptr<sqlite3> open_shared_db(const char* path, int flags) {
  return open_checked(path, true, flags);
}
std::shared_ptr<sqlite3> open_shared_db(const char* path) {
  return open_shared_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                  SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_WAL);
}
std::shared_ptr<sqlite3> open_shared_db(const std::string& path) {
  return open_shared_db(path.c_str());
}
std::shared_ptr<sqlite3> open_shared_db_read(const char* path) {
  return open_shared_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                                  SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_WAL);
}
std::shared_ptr<sqlite3> open_shared_db_read(const std::string& path) {
  return open_shared_db_read(path.c_str());
}

int callback(void* /*unused*/, int column_count, char** values, char** column_names) {
  for (int i = 0; i < column_count; ++i) {
    wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
      out << column_names[i] << " = " << (values[i] != nullptr ? values[i] : "NULL");
    });
  }
  // Any other value would make sqlite3_exec stop and report SQLITE_ABORT, which sql_exec would
  // return as false.
  return 0;
}

bool sql_exec(sqlite3* db, const std::string& sql) {
  if (db == nullptr) return false;
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), callback, nullptr, &error);
  // SQLite allocates the error text and the caller has to free it; freeing null does nothing, so
  // success needs no separate branch.
  sqlite3_free(error);
  return rc == SQLITE_OK;
}

bool create_table(sqlite3* db, const std::string& /*name*/, const std::string& create_statement,
                  const std::string& index_statement) {
  bool ok = sql_exec(db, create_statement);
  // The index statement stands left of && so that it runs even when the table statement failed.
  // The result is true only if both succeeded: a failed table with a good index still gives false.
  if (!index_statement.empty()) ok = sql_exec(db, index_statement) && ok;
  return ok;
}

bool create_cbf_table(sqlite3* db) {
  return create_table(db, "Result", kCreateFilesTable, kCreateFilesIndex);
}

// Names are compared with '=', so case matters: after create_cbf_table, "FILES" is found and
// "files" is not.
bool has_table(sqlite3* db, const std::string& name) {
  if (db == nullptr) return false;
  Statement statement =
      prepare_with_text(db, "SELECT name from sqlite_master WHERE name = ?1;", name);
  return statement && sqlite3_step(statement.get()) == SQLITE_ROW;
}

void store_binary_data(sqlite3* db, const std::string& uri, const std::string& attributes,
                       const char* data, unsigned long size) {
  if (db == nullptr) throw std::runtime_error("database not loaded");
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(
          db, "INSERT OR REPLACE INTO FILES ( URI,ATTRIBUTES,DATA) VALUES( ?1, ?2 , ?3 )", -1, &raw,
          nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db));
  }
  Statement statement(raw);
  // An empty value is bound as a zero-length blob, never as NULL.
  static const char nothing = 0;
  // The three values are bound without copying. That holds because the statement is stepped and
  // finalized before this function returns, while the caller's buffers are still alive.
  if (sqlite3_bind_text(raw, 1, uri.data(), static_cast<int>(uri.size()), SQLITE_STATIC) !=
          SQLITE_OK ||
      sqlite3_bind_text(raw, 2, attributes.data(), static_cast<int>(attributes.size()),
                        SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_bind_blob64(raw, 3, data != nullptr ? data : &nothing, size, SQLITE_STATIC) !=
          SQLITE_OK) {
    throw std::runtime_error(std::string("bind failed: ") + sqlite3_errmsg(db));
  }
  if (sqlite3_step(raw) != SQLITE_DONE) {
    throw std::runtime_error(std::string("execution failed: ") + sqlite3_errmsg(db));
  }
}

namespace {

// The row reads, tests and deletes differ only in how the key matches: LIKE, =, or LIKE with
// an escape character. `sql` binds the key as ?1.
std::pair<std::string, std::vector<char>> read_row(sqlite3* db, const char* sql,
                                                   const std::string& key) {
  std::pair<std::string, std::vector<char>> row;
  if (db == nullptr) return row;
  Statement statement = prepare_with_text(db, sql, key);
  // Only the first step is taken, so further matches of a pattern are ignored. Both columns are
  // copied out, since SQLite's pointers die with the statement.
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return row;
  row.first = column_text(statement.get(), 0);
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement.get(), 1));
  const int size = sqlite3_column_bytes(statement.get(), 1);
  if (data != nullptr && size > 0) row.second.assign(data, data + size);
  return row;
}

bool has_row(sqlite3* db, const char* sql, const std::string& key) {
  if (db == nullptr) return false;
  Statement statement = prepare_with_text(db, sql, key);
  // count() yields one row even when nothing matches, so getting a row is not enough; the number
  // in it has to be non-zero.
  return statement && sqlite3_step(statement.get()) == SQLITE_ROW &&
         sqlite3_column_int64(statement.get(), 0) != 0;
}

bool delete_rows(sqlite3* db, const char* sql, const std::string& key) {
  if (db == nullptr) return false;
  Statement statement = prepare_with_text(db, sql, key);
  // A DELETE returns no rows, so a single step carries out the whole deletion and ends with
  // SQLITE_DONE.
  return statement && sqlite3_step(statement.get()) == SQLITE_DONE;
}

}  // namespace

std::pair<std::string, std::vector<char>> get_binary_data(sqlite3* db, const std::string& uri) {
  return read_row(db, "SELECT ATTRIBUTES,DATA from FILES WHERE FILES.URI LIKE ?1;", uri);
}

bool has_binary_data(sqlite3* db, const std::string& uri) {
  return has_row(db, "SELECT count() from FILES WHERE FILES.URI LIKE ?1;", uri);
}

// The key is a pattern: "rule_1" also deletes "ruleX1" and "RULE_1". Use the exact form for a
// literal key.
bool delete_binary_data(sqlite3* db, const std::string& uri) {
  return delete_rows(db, "DELETE FROM FILES WHERE FILES.URI LIKE ?1;", uri);
}

std::pair<std::string, std::vector<char>> get_binary_data_exact(sqlite3* db,
                                                                const std::string& uri) {
  return read_row(db, "SELECT ATTRIBUTES,DATA from FILES WHERE FILES.URI = ?1;", uri);
}

bool has_binary_data_exact(sqlite3* db, const std::string& uri) {
  return has_row(db, "SELECT count() from FILES WHERE FILES.URI = ?1;", uri);
}

bool delete_binary_data_exact(sqlite3* db, const std::string& uri) {
  return delete_rows(db, "DELETE FROM FILES WHERE FILES.URI = ?1;", uri);
}

// In SQL the clause reads ESCAPE with a single backslash; the doubling is C++ only. Wildcards that
// the caller leaves unescaped still match freely, so one call can delete a whole group of rows.
bool delete_binary_data_escaped(sqlite3* db, const std::string& pattern) {
  return delete_rows(db, "DELETE FROM FILES WHERE FILES.URI LIKE ?1 ESCAPE '\\';", pattern);
}

// "50%_a" becomes "50\%\_a". The backslash is escaped too, or one in the text would swallow the
// character after it. The result fits only statements with an ESCAPE clause; in the plain LIKE
// queries a backslash is an ordinary character.
std::string escape_like(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// `db` is held by value, so the database stays open during the walk even if the visitor drops the
// caller's handle, and the local statement is finalized before that reference goes.
void foreach_rule(std::shared_ptr<sqlite3> db,
                  boost::function<bool(const std::tuple<std::string, std::string>&)> visitor,
                  const std::string& uri) {
  if (!db || !visitor) return;
  Statement statement = prepare_with_text(
      db.get(), "SELECT uri,attributes from FILES WHERE FILES.URI LIKE ?1 ORDER BY uri;", uri);
  if (!statement) return;
  // An error in mid-walk ends the loop just as the last row does, so the caller cannot tell a
  // partial walk from a full one.
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL) continue;
    visitor(std::make_tuple(column_text(statement.get(), 0), column_text(statement.get(), 1)));
  }
}

std::pair<std::string, std::vector<char>> get_binary_test(const std::string& /*unused*/) {
  return {};
}

// `builder` must not be null, as it is used unchecked. A null `db` is noticed only after
// serialization, when store_binary_data throws.
void store_fsm(std::shared_ptr<tir::afst::Builder> builder, std::shared_ptr<sqlite3> db,
               const std::string& uri, const std::string& attributes) {
  init_fst_flags();
  std::ostringstream stream(std::ios_base::out | std::ios_base::binary);
  builder->write(stream);
  store_stream(db.get(), uri, attributes, stream.str());
}

void store_fsm(std::shared_ptr<tir::afst::Builder> builder, std::shared_ptr<sqlite3> db,
               const std::string& uri,
               const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::ostringstream text;
  text << attributes;
  store_fsm(std::move(builder), std::move(db), uri, text.str());
}

void store_fsm(const fst::VectorFst<fst::StdArc>& network, std::shared_ptr<sqlite3> db,
               const std::string& uri, const std::string& attributes) {
  init_fst_flags();
  std::ostringstream stream(std::ios_base::out | std::ios_base::binary);
  // Asks for the header and both symbol tables along with the states; without the tables, a later
  // read under LabelRule::in_tables would refuse the network.
  const fst::FstWriteOptions options("<unspecifed>", true, true, true, FLAGS_fst_align);
  // The network is written to memory first, so a failure here throws before the database is
  // touched and an existing row stays as it was.
  if (!network.Write(stream, options)) {
    throw std::runtime_error("Could not write the network [" + uri + "]");
  }
  store_stream(db.get(), uri, attributes, stream.str());
}

std::shared_ptr<fst::VectorFst<fst::StdArc>> get_fsm(std::shared_ptr<sqlite3> db,
                                                     const std::string& uri, LabelRule labels) {
  return read_network(get_binary_data(db.get(), uri).second, labels);
}

// The attributes are returned even when the network is refused, so a null network beside non-empty
// attributes means that the row exists but its DATA is empty or unusable.
std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_fsm_attr(
    std::shared_ptr<sqlite3> db, const std::string& uri, LabelRule labels) {
  auto row = get_binary_data(db.get(), uri);
  return {std::move(row.first), read_network(row.second, labels)};
}

}  // namespace tir::afst::serialization

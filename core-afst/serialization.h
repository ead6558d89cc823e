// The FILES container: one SQLite table FILES(URI, ATTRIBUTES, DATA) holding every compiled
// artefact as a row (networks in OpenFst's binary form, objects as JSON text, raw blobs).
// Writes and opening throw; reads, tests, deletes and walks report every failure, a file
// that is not a container included, as a missing row. URI arguments of reads, tests, deletes
// and walks are SQL LIKE patterns ('%', '_', ASCII case ignored); all values are bound, so no
// URI can change a statement.
#pragma once

#include <sqlite3.h>

#include <boost/function.hpp>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/network_reader.h"

namespace tir::afst {
class Builder;
}

namespace tir::afst::serialization {

// SQLite cannot be initialised or a file cannot be opened.
class FileFormatException : public std::runtime_error {
 public:
  explicit FileFormatException(const std::string& message) : std::runtime_error(message) {}
};

// Opening. Every form closes the file when its last holder lets go of the handle.
std::shared_ptr<sqlite3> open_file(const char* path);  // read-write, created when missing
std::shared_ptr<sqlite3> open_file(const std::string& path);
std::shared_ptr<sqlite3> open_file(const std::filesystem::path& path);
std::shared_ptr<sqlite3> open_shared_db(const char* path, int flags);
// Read-write, created when missing, no mutex, shared cache, WAL.
std::shared_ptr<sqlite3> open_shared_db(const char* path);
std::shared_ptr<sqlite3> open_shared_db(const std::string& path);
// As open_shared_db without creating the file (it is still opened for writing).
std::shared_ptr<sqlite3> open_shared_db_read(const char* path);
std::shared_ptr<sqlite3> open_shared_db_read(const std::string& path);
void close_file(sqlite3* db);
bool tir_sqlite3_initialize();

// Runs the caller's SQL text, logging every result row through callback; true on success.
bool sql_exec(sqlite3* db, const std::string& sql);
// Logs one "name = value" line per column, at debug level on the general channel.
int callback(void* unused, int column_count, char** values, char** column_names);
bool create_table(sqlite3* db, const std::string& name, const std::string& create_statement,
                  const std::string& index_statement);
// Creates the FILES table and its URI index when they do not exist yet.
bool create_cbf_table(sqlite3* db);
bool has_table(sqlite3* db, const std::string& name);

// Raw rows. A null database reads as empty; a write to it throws "database not loaded".
// Storing a URI again replaces its row.
void store_binary_data(sqlite3* db, const std::string& uri, const std::string& attributes,
                       const char* data, unsigned long size);
// (ATTRIBUTES, DATA) of the first matching row in storage order, or two empty values.
std::pair<std::string, std::vector<char>> get_binary_data(sqlite3* db, const std::string& uri);
bool has_binary_data(sqlite3* db, const std::string& uri);
// True when the statement ran, whether or not anything matched.
bool delete_binary_data(sqlite3* db, const std::string& uri);
// Calls visitor with (URI, ATTRIBUTES) of every matching row in URI order; its result is not
// consulted. Exceptions of the visitor propagate.
void foreach_rule(std::shared_ptr<sqlite3> db,
                  boost::function<bool(const std::tuple<std::string, std::string>&)> visitor,
                  const std::string& uri);
std::pair<std::string, std::vector<char>> get_binary_test(const std::string& unused);

// Keys that come from outside (file names, paths, rule texts) may hold '%', '_' and quotes.
// The exact forms compare URI with '=' (every byte significant); the escaped form takes a
// LIKE pattern whose literal parts went through escape_like (a backslash is the escape
// character); LIKE still ignores ASCII case.
std::pair<std::string, std::vector<char>> get_binary_data_exact(sqlite3* db,
                                                                const std::string& uri);
bool has_binary_data_exact(sqlite3* db, const std::string& uri);
bool delete_binary_data_exact(sqlite3* db, const std::string& uri);
bool delete_binary_data_escaped(sqlite3* db, const std::string& pattern);
// `text` with '%', '_' and the backslash each preceded by a backslash, so that it matches
// itself inside an escaped pattern.
std::string escape_like(const std::string& text);

// Network rows. The Builder forms have the Builder finish its network (Builder::write).
void store_fsm(std::shared_ptr<tir::afst::Builder> builder, std::shared_ptr<sqlite3> db,
               const std::string& uri, const std::string& attributes);
void store_fsm(std::shared_ptr<tir::afst::Builder> builder, std::shared_ptr<sqlite3> db,
               const std::string& uri,
               const std::vector<std::pair<std::string, std::string>>& attributes);
void store_fsm(const fst::VectorFst<fst::StdArc>& network, std::shared_ptr<sqlite3> db,
               const std::string& uri, const std::string& attributes);
// Null when nothing matches, DATA is empty or read_network (core-afst/network_reader.h) refuses
// it: truncated or corrupt data, or labels that break `labels`. Rule rows carry raw labels, so
// only readers of lexicon rows ask for LabelRule::in_tables.
std::shared_ptr<fst::VectorFst<fst::StdArc>> get_fsm(std::shared_ptr<sqlite3> db,
                                                     const std::string& uri,
                                                     LabelRule labels = LabelRule::raw_allowed);
std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_fsm_attr(
    std::shared_ptr<sqlite3> db, const std::string& uri, LabelRule labels = LabelRule::raw_allowed);

// Object rows: T is default-constructible and has `void ostream(std::ostream&) const` and
// `void istream(std::istream&)`. What T::istream raises for bad DATA propagates.
template <typename T>
T get_object(sqlite3* db, const std::string& uri) {
  T object;
  auto row = get_binary_data(db, uri);
  if (!row.second.empty()) {
    std::istringstream in(std::string(row.second.data(), row.second.size()));
    object.istream(in);
  }
  return object;
}

// As get_object, for the row whose URI is exactly `uri`.
template <typename T>
T get_object_exact(sqlite3* db, const std::string& uri) {
  T object;
  auto row = get_binary_data_exact(db, uri);
  if (!row.second.empty()) {
    std::istringstream in(std::string(row.second.data(), row.second.size()));
    object.istream(in);
  }
  return object;
}

// The attributes argument is not stored: object rows always have empty ATTRIBUTES.
template <typename T>
void store_object(sqlite3* db, const std::string& uri, const T& object,
                  const std::string& /*attributes*/) {
  std::ostringstream out;
  object.ostream(out);
  const std::string text = out.str();
  store_binary_data(db, uri, std::string(), text.data(), text.size());
}

}  // namespace tir::afst::serialization

/*
 * Reads one rule's row, its attributes text and its network, by exact URI from the SQLite
 * database. The free function fetches a single row through the serialization helper; the reader
 * class keeps one prepared statement and binds, steps and resets it for each read. A mutex spans
 * the whole read because the bindings and the current row belong to that shared statement. Without
 * a statement, the reader falls back to the free function.
 */
#include "rules/rule_rows.h"

#include <sqlite3.h>

#include "core-afst/network_reader.h"
#include "core-afst/serialization.h"

namespace tir {

std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_rule_network_row(
    const std::shared_ptr<sqlite3>& database, const std::string& uri) {
  auto row = afst::serialization::get_binary_data_exact(database.get(), uri);
  if (row.second.empty()) return {std::move(row.first), nullptr};
  return {std::move(row.first),
          afst::read_network(row.second.data(), row.second.size(), afst::LabelRule::raw_allowed)};
}

RuleRowReader::RuleRowReader(std::shared_ptr<sqlite3> database) : database_(std::move(database)) {
  if (database_ == nullptr) return;
  if (sqlite3_prepare_v2(database_.get(), "SELECT ATTRIBUTES,DATA from FILES WHERE FILES.URI = ?1;",
                         -1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

// Runs before database_ gives up its share, so the statement is finalized while its connection is
// still held.
RuleRowReader::~RuleRowReader() { sqlite3_finalize(statement_); }

std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> RuleRowReader::network_row(
    const std::string& uri) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (statement_ == nullptr) return get_rule_network_row(database_, uri);
  // Reset on every way out, so that the statement holds no read open between rules.
  struct Reset {
    sqlite3_stmt* statement;
    ~Reset() {
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
    }
  } reset{statement_};
  std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> row;
  // SQLITE_STATIC makes SQLite keep the pointer into uri, which holds because the bindings are
  // cleared before this call returns.
  if (sqlite3_bind_text(statement_, 1, uri.data(), static_cast<int>(uri.size()), SQLITE_STATIC) !=
          SQLITE_OK ||
      sqlite3_step(statement_) != SQLITE_ROW) {
    return row;
  }
  const void* text = sqlite3_column_blob(statement_, 0);
  const int text_size = sqlite3_column_bytes(statement_, 0);
  if (text != nullptr && text_size > 0) {
    row.first.assign(static_cast<const char*>(text), static_cast<std::size_t>(text_size));
  }
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, 1));
  const int size = sqlite3_column_bytes(statement_, 1);
  if (data != nullptr && size > 0) {
    // The network must be read here: the column's bytes belong to the statement and end with its
    // reset.
    row.second =
        afst::read_network(data, static_cast<std::size_t>(size), afst::LabelRule::raw_allowed);
  }
  return row;
}

}  // namespace tir

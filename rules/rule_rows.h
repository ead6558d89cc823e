// Rows of a compiled domain read by their exact URI. Rule names carry LIKE wildcards: '_' joins
// their parts and '%' comes with the unordered-group operators of the rule text, so a pattern
// read of one rule's row may return the row of another rule whose name the pattern also fits.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <fst/vector-fst.h>

struct sqlite3;
struct sqlite3_stmt;

namespace tir {

// (ATTRIBUTES, network) of the row whose URI is exactly `uri`; a null network when there is no
// such row or its data is no network.
std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_rule_network_row(
    const std::shared_ptr<sqlite3>& database, const std::string& uri);

// The same reads through one prepared statement, for a domain load that reads two rows for each
// of thousands of rules: preparing a statement per row cost more than reading the row. Reads
// the data where SQLite holds it, without a copy. Rules loaded with their stored facts share it
// to read their rows on first use, from any thread: one read at a time.
class RuleRowReader {
 public:
  explicit RuleRowReader(std::shared_ptr<sqlite3> database);
  ~RuleRowReader();
  RuleRowReader(const RuleRowReader&) = delete;
  RuleRowReader& operator=(const RuleRowReader&) = delete;

  // As get_rule_network_row(database, uri).
  std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> network_row(
      const std::string& uri);
  const std::shared_ptr<sqlite3>& database() const { return database_; }
  // What a rule read on its first use puts before the reason it cannot be read: the loader's
  // words naming the file, so that the failure reads as the load's would have.
  void set_failure_prefix(std::string prefix) { failure_prefix_ = std::move(prefix); }
  const std::string& failure_prefix() const { return failure_prefix_; }

 private:
  std::shared_ptr<sqlite3> database_;
  // Null when the statement could not be prepared: each read then goes the single-row way.
  sqlite3_stmt* statement_ = nullptr;
  std::mutex mutex_;
  std::string failure_prefix_;
};

}  // namespace tir

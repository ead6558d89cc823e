// Which lexicon streams changed since the domain was built. A stream's network holds the
// entries of every source, so it is rebuilt from all of them or left alone; this pass hashes
// the lexicon statements of each visited source per stream, compares the hashes with those the
// previous build stored in the companion file, and lists the streams that differ. After a
// successful build pass its finalize stores the new hashes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/builder/build_driver.h"
#include "compiler/frontend/ast.h"

namespace tir::compiler {

class Blackboard;
class DomainDatabase;

namespace rows {
// + the source's canonical path, in the companion file.
inline constexpr const char* lexicon_hash = "uniq_lexicon_hash";
}  // namespace rows

// Hash per stream name of one source's lexicon statements.
struct HashInfoType {
  std::map<std::string, std::uint64_t> hashes;

  // Compact JSON object {"<stream>":<hash>,...}; a field width pretty-prints with that indent.
  void ostream(std::ostream& stream) const;
  // One JSON object of numbers; the JSON library's errors for anything else.
  void istream(std::istream& stream);
};

std::ostream& operator<<(std::ostream& out, const HashInfoType& info);

// A 64-bit hash of an ordered sequence of texts; each text is length-prefixed, so no two
// different sequences run into each other ("ab","c" differs from "a","bc").
class OrderedHash {
 public:
  void add(const std::string& text);
  std::uint64_t value() const { return state_; }

 private:
  void add_bytes(const unsigned char* bytes, std::size_t count);
  std::uint64_t state_ = 14695981039346656037ull;
};

// The stream of one statement (its first "input" option, unquoted; "literal" without one).
// Feeds the statement into `hash`: input, uri, attributes, then every entry's text and stem in
// order. Each entry is tied to its statement's capture and position, so an entry moved to
// another statement, a swapped stem or uri, or a reordering all change the stream's hash.
void hash_lexicon(const ast::node::Lexicon& lexicon, OrderedHash& hash);
// The hash of one statement on its own.
std::uint64_t lexicon_hasher(const ast::node::Lexicon& lexicon);

class LexiconChangeDetector : public ChangeDetectingPass {
 public:
  explicit LexiconChangeDetector(Blackboard& bb);

  void open(const std::string& file) override;
  void collect(const ast::node::Root& root) override;
  void close(const std::string& file) override;
  void finalize() override;
  const std::vector<std::string>& changed_names() const override { return changed_streams; }

  void add_lexicon(const ast::node::Lexicon& lexicon);

  std::shared_ptr<DomainDatabase> database;
  HashInfoType stored_hashes;
  HashInfoType file_hashes;
  std::vector<std::string> changed_streams;
  std::vector<std::pair<std::string, HashInfoType>> pending_records;

 private:
  std::map<std::string, OrderedHash> running_;
};

std::shared_ptr<ChangeDetectingPass> get_visitor_detect_incremental_changes(Blackboard& bb);

}  // namespace tir::compiler

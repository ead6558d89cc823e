/*
 * Hashes lexicon statements per stream with FNV-1a and compares the result with the hashes kept in
 * the companion database. For each source the order is open, collect, close: open resets the
 * running state and loads the stored row, collect walks the syntax tree and feeds add_lexicon, and
 * close compares both maps. Changed names and rows to write pile up over the sources, and finalize
 * writes those rows in the end.
 */
#include "compiler/builder/lexicon_changes.h"

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

#include <istream>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "compiler/builder/domain_database.h"
#include "compiler/builder/lexicon_entries.h"
#include "compiler/frontend/blackboard.h"
#include "core-afst/serialization.h"
#include "foundation/attribute_text.h"
#include "foundation/exception.h"

namespace tir::compiler {

namespace node = ast::node;
namespace serialization = afst::serialization;

namespace {

constexpr std::uint64_t fnv_prime = 1099511628211ull;

class StatementWalk : public boost::static_visitor<void> {
 public:
  explicit StatementWalk(LexiconChangeDetector& detector) : detector_(detector) {}

  void operator()(const node::Lexicon& lexicon) const { detector_.add_lexicon(lexicon); }
  void operator()(const node::Namespace& space) const {
    for (const auto& statement : space.statements) boost::apply_visitor(*this, statement);
  }
  void operator()(const node::PriorityGroup& group) const {
    for (const auto& statement : group.statements) boost::apply_visitor(*this, statement);
  }
  // Catches the statement kinds without lexicons, since a variant visitor must accept every
  // alternative. Overload resolution prefers the exact non-template operators above, so a new
  // container kind needs its own operator or its nested lexicons are silently skipped.
  template <typename Other>
  void operator()(const Other&) const {}

 private:
  LexiconChangeDetector& detector_;
};

}  // namespace

void HashInfoType::ostream(std::ostream& stream) const {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, hash] : hashes) object[name] = hash;
  const auto width = static_cast<int>(stream.width());
  // The width is used up as the indent here; left set, it would also pad the text, so that an
  // empty object at width 4 came out with two leading spaces.
  stream.width(0);
  stream << (width > 0 ? object.dump(width) : object.dump());
}

void HashInfoType::istream(std::istream& stream) {
  nlohmann::json object;
  stream >> object;
  if (!object.is_object()) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be object, but is ") + object.type_name(), nullptr);
  }
  // Filled apart and swapped in last, so an error halfway leaves hashes as it was.
  std::map<std::string, std::uint64_t> read;
  for (const auto& [name, value] : object.items()) {
    if (!value.is_number()) {
      throw nlohmann::json::type_error::create(
          302, std::string("type must be number, but is ") + value.type_name(), nullptr);
    }
    read[name] = value.is_number_float() ? static_cast<std::uint64_t>(value.get<double>())
                                         : value.get<std::uint64_t>();
  }
  hashes.swap(read);
}

std::ostream& operator<<(std::ostream& out, const HashInfoType& info) {
  for (const auto& [name, hash] : info.hashes) out << name << ':' << hash << ';';
  return out;
}

void OrderedHash::add_bytes(const unsigned char* bytes, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    // Xor before multiply is the FNV-1a order, and the product wraps modulo 2^64. Changing either
    // step or the prime makes stored hashes differ from new ones.
    state_ ^= bytes[k];
    state_ *= fnv_prime;
  }
}

void OrderedHash::add(const std::string& text) {
  std::uint64_t size = text.size();
  unsigned char length[8];
  // Low byte first whatever the host's byte order: a length of 258 gives 2, 1 and six zeros.
  for (unsigned char& byte : length) {
    byte = static_cast<unsigned char>(size & 0xff);
    size >>= 8;
  }
  add_bytes(length, sizeof(length));
  add_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void hash_lexicon(const node::Lexicon& lexicon, OrderedHash& hash) {
  std::ostringstream attributes;
  attributes << lexicon.annotation.attributes();
  hash.add(lexicon_input(lexicon));
  hash.add(lexicon.annotation.uri());
  hash.add(attributes.str());
  // The entry count marks where a statement ends, because several statements of one stream run
  // into the same hash.
  hash.add(std::to_string(lexicon.entries.size()));
  for (const auto& entry : lexicon.entries) {
    hash.add(entry.text);
    hash.add(entry.stem());
  }
}

std::uint64_t lexicon_hasher(const node::Lexicon& lexicon) {
  OrderedHash hash;
  hash_lexicon(lexicon, hash);
  return hash.value();
}

LexiconChangeDetector::LexiconChangeDetector(Blackboard& bb) : database(bb.database) {}

void LexiconChangeDetector::add_lexicon(const node::Lexicon& lexicon) {
  const std::string stream = lexicon_input(lexicon);
  // A stream met again in the same source continues its earlier hash, so the order of its
  // statements counts; the map entry is overwritten with the latest value.
  OrderedHash& hash = running_[stream];
  hash_lexicon(lexicon, hash);
  file_hashes.hashes[stream] = hash.value();
}

void LexiconChangeDetector::open(const std::string& file) {
  file_hashes.hashes.clear();
  running_.clear();
  if (!database || !database->inc_db) return;
  try {
    stored_hashes = serialization::get_object_exact<HashInfoType>(database->inc_db.get(),
                                                                  rows::lexicon_hash + file);
  } catch (const nlohmann::json::exception& error) {
    // A runtime error, so that an incremental build asked to retry falls back to a full one.
    throw tir::Exception("The companion row [" + std::string(rows::lexicon_hash) + file +
                         "] of the domain file is damaged: " + error.what());
  }
}

void LexiconChangeDetector::collect(const node::Root& root) {
  const StatementWalk walk(*this);
  for (const auto& statement : root.statements) boost::apply_visitor(walk, statement);
}

void LexiconChangeDetector::close(const std::string& file) {
  const auto& now = file_hashes.hashes;
  const auto& before = stored_hashes.hashes;
  for (const auto& [name, hash] : now) {
    const auto found = before.find(name);
    if (found == before.end() || found->second != hash) changed_streams.push_back(name);
  }
  // Finds streams that vanished from the source. With before {a:1, b:2} and now {b:3, c:4}, the
  // first loop adds b and c, this one a and b, so names in changed_streams can repeat.
  for (const auto& [name, hash] : before) {
    const auto found = now.find(name);
    if (found == now.end() || found->second != hash) changed_streams.push_back(name);
  }
  // Stores a copy, as the next open clears file_hashes. A source that lost its last lexicon gets
  // an empty record, which replaces the old hashes.
  if (now != before) pending_records.emplace_back(rows::lexicon_hash + file, file_hashes);
}

void LexiconChangeDetector::finalize() {
  if (!database || !database->inc_db) return;
  for (const auto& [key, hashes] : pending_records) {
    serialization::store_object(database->inc_db.get(), key, hashes, "");
  }
}

std::shared_ptr<ChangeDetectingPass> get_visitor_detect_incremental_changes(Blackboard& bb) {
  return std::make_shared<LexiconChangeDetector>(bb);
}

}  // namespace tir::compiler

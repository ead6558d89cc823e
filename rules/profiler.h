// The rule profiler of a document: present only when the document option "profiler" is true.
// The document owns it; rule matching and the lexicon lookup time their work under named keys
// and report the concepts they produce, and the host asks for the whole as one JSON text. One
// thread at a time, like its document.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tir {
class Concept;
class DomainInterface;
struct RuleCollectionBase;
}  // namespace tir

namespace tir::profiler {

// One rule location that produced a concept.
struct HitRuleInfo {
  std::string rule;
  bool operator<(const HitRuleInfo& other) const { return rule < other.rule; }
};

struct Hit {
  std::uint64_t count = 0;  // concepts counted under a key
  // Covered text -> the rule locations that produced the uri over it.
  std::map<std::string, std::set<HitRuleInfo>> texts;
};

// One timed key.
struct Info {
  std::string key;
  std::int64_t start = 0;           // system-clock ticks (nanoseconds) at the last start; 0 before
  double nanosec = 0;               // accumulated between start and stop
  int triggered = 0;                // starts after the record existed
  std::map<std::string, Hit> hits;  // concept uri -> concepts produced under the key
};

// A rule id or rule location split into its source file, line and the rest of the id.
struct ParseRuleIDType {
  std::string filename;
  std::int64_t line = 0;
  std::string rest;
};

class ProfilerInterface {
 public:
  // Loads the source-file names of the domain and registers the collection's rules.
  virtual void init(DomainInterface* domain, const RuleCollectionBase& collection) = 0;
  virtual void start(const std::string& key) = 0;
  virtual void stop(const std::string& key) = 0;
  virtual void hit(const std::string& key, const Concept* concept) = 0;
  // The JSON report of everything gathered so far; valid until the next call.
  virtual const std::string& report() const = 0;
  // Forgets the timed keys; the concept hits and file names stay.
  virtual void clear() = 0;
  virtual ~ProfilerInterface();
};

// Source-file id -> file name, as the domain's builder stored it beside the domain.
using FileMap = std::map<std::string, std::string>;

// The file map of a domain file: the "uniq_id_2_filename_map" row of its ".dom_inc" companion.
// Empty when the companion does not exist; the companion is only ever opened read-only. The
// map is kept per companion while the file keeps its inode, size and modification time (a
// rebuild publishes a new file), so asking again does not reopen it. Safe from any thread.
// Throws afst::serialization::FileFormatException when the companion exists but is not a
// file, cannot be opened, or its row does not hold a file map.
std::shared_ptr<const FileMap> domain_file_map(const std::string& domain_file);

class Profiler : public ProfilerInterface {
 public:
  Profiler();
  ~Profiler() override;
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

  // Merges the domain's file names into `files` (names already there stay) and creates a
  // record, without a start, for every rule of the collection that has none.
  void init(DomainInterface* domain, const RuleCollectionBase& collection) override;
  // The first start of a key creates its record without counting it.
  void start(const std::string& key) override;
  // Adds the time since the key's start; a key without a record is ignored.
  void stop(const std::string& key) override;
  // Counts a concept under the key (creating the record) and notes its covered text with the
  // concept's "_rule" values; concepts whose uri begins with '$' are not counted.
  void hit(const std::string& key, const Concept* concept) override;
  // Throws std::invalid_argument / std::out_of_range for a rule id or location whose line is not
  // a number, and nlohmann::json's type error for text that is not UTF-8; the previous report
  // text then stays.
  const std::string& report() const override;
  void clear() override;

  // A rule id "rule_..$MCF:<file id>__l<line>_<rest>" with its file id resolved through
  // `files` (kept as it is when unknown); any other key is the file name itself, line 0.
  ParseRuleIDType parse_rule_id(const std::string& id) const;
  // A rule location "<file id>:<line>" whose file id `files` knows; anything else is returned
  // whole as the file name, line 0.
  ParseRuleIDType resolve_filename(const std::string& location) const;

  std::map<std::string, Info> records;
  std::map<std::string, Hit> concept_hits;
  std::map<std::string, std::string> files;  // source-file id -> file name
  mutable std::string report_text;
};

}  // namespace tir::profiler

// The rule profiler of a document: present only when the document option "profiler" is true.
// The document owns it; rule matching and the lexicon lookup time their work under named keys
// and report the concepts they produce. One thread at a time, like its document.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace tir {
class Concept;
}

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

class Profiler {
 public:
  Profiler();
  virtual ~Profiler();
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

  // The first start of a key creates its record without counting it.
  void start(const std::string& key);
  // Adds the time since the key's start; a key without a record is ignored.
  void stop(const std::string& key);
  // Counts a concept under the key (creating the record) and notes its covered text with the
  // concept's "_rule" values; concepts whose uri begins with '$' are not counted.
  void hit(const std::string& key, const Concept* concept);

  std::map<std::string, Info> records;
  std::map<std::string, Hit> concept_hits;
  std::map<std::string, std::string> files;  // source-file id -> file name
  std::string report_text;
};

}  // namespace tir::profiler
